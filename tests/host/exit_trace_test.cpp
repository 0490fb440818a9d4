// The exit trace file: its fixed layout, the tail window of the call trace and the stack read.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "core/fntrace.h"
#include "host/exit_trace.h"
#include "support/machine_fixture.h"

namespace {

// Checks the JSON that psx_host_write_exit_trace makes from a processor state and the global
// call-trace ring. write() fills both, writes t.json and keeps its text for exact layout checks;
// Trace::view() has Python parse the same file, so write() must come first. The fake memory read
// returns the inverted address, making every stack value predictable.
uint32_t fake_read(uint32_t addr) { return addr ^ 0xFFFFFFFFu; }

std::string slurp(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

struct Trace {
    cvx_test::TempDir tmp;
    std::string text;
    // Parses the trace with Python and prints the given expression of the parsed value `d`.
    std::string view(const std::string& expr) {
        // The temporary stream closes at the end of this statement, so the script is complete
        // before Python starts.
        std::ofstream(tmp / "v.py") << "import json, sys\nd = json.load(open(sys.argv[1]))\nprint(" << expr << ")\n";
        std::string out;
        EXPECT_EQ(cvx_test::run_command("python3 " + (tmp / "v.py").string() + " " + (tmp / "t.json").string(), &out), 0)
            << text;
        return out;
    }
};

void write(Trace& t, uint64_t seq, uint32_t sp) {
    CPUState cpu{};
    cpu.pc = 0x80012345u;
    cpu.gpr[31] = 0x8001ABCDu;
    cpu.gpr[29] = sp;
    cpu.read_word = fake_read;
    g_fntrace_seq = seq;
    // The newest entry is seq - 1: with seq 5 that is entry 4, frame 8, target 0x80010004.
    for (uint64_t s = 0; s < seq && s < 2000; ++s) {
        g_fntrace_ring[s % FNTRACE_RING].frame = static_cast<uint32_t>(s * 2);
        g_fntrace_ring[s % FNTRACE_RING].target = 0x80010000u + static_cast<uint32_t>(s);
    }
    ASSERT_EQ(psx_host_write_exit_trace(&cpu, (t.tmp / "t.json").c_str()), 1);
    t.text = slurp(t.tmp / "t.json");
    g_fntrace_seq = 0;
}

TEST(ExitTrace, LayoutAndEmptyTail) {
    Trace t;
    write(t, 0, 0x801FFF00u);
    EXPECT_EQ(t.text.rfind("{\n  \"final_pc\": \"0x80012345\",\n  \"final_ra\": \"0x8001ABCD\",\n  \"final_sp\": \"0x801FFF00\",\n", 0),
              0u)
        << t.text;
    // The stack dump starts 0x40 below sp: 0x801FFF00 - 0x40 = 0x801FFEC0, which inverts to
    // 0x7FE0013F.
    EXPECT_NE(t.text.find("  \"fntrace_seq\": 0,\n  \"tail\": [\n  ],\n  \"stack\": [\n    {\"addr\":\"0x801FFEC0\",\"val\":\"0x7FE0013F\"},\n"),
              std::string::npos)
        << t.text;
    EXPECT_EQ(t.text.substr(t.text.size() - 6), "  ]\n}\n");
    EXPECT_EQ(t.view("len(d['tail']), len(d['stack'])"), "0 40\n");
}

TEST(ExitTrace, TailWindowAndStackWrap) {
    Trace a;
    write(a, 5, 0x10u);
    EXPECT_EQ(a.view("[e['seq'] for e in d['tail']], d['tail'][4]['target'], d['tail'][4]['frame']"),
              "[0, 1, 2, 3, 4] 0x80010004 8\n");
    // Addresses wrap at 32 bits: 0x10 - 0x40 gives 0xFFFFFFD0, and 39 words (0x9C) further is
    // 0x6C.
    EXPECT_EQ(a.view("d['stack'][0]['addr'], d['stack'][39]['addr']"), "0xFFFFFFD0 0x0000006C\n");
    Trace b;
    write(b, 1000, 0x801FFF02u);
    // Only the last 128 entries are kept, from 1000 - 128 = 872; the stack start 0x801FFEC2 is
    // rounded down to a word.
    EXPECT_EQ(b.view("d['tail'][0]['seq'], d['tail'][-1]['seq'], len(d['tail']), d['stack'][0]['addr']"),
              "872 999 128 0x801FFEC0\n");
}

TEST(ExitTrace, UnwritablePlaceIsSkipped) {
    CPUState cpu{};
    EXPECT_EQ(psx_host_write_exit_trace(&cpu, "/nonexistent-folder/x/t.json"), 0);
}

}  // namespace
