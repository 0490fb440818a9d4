// The samplers, counters and reports of the diagnostics, in process: phase sampler, headroom
// counters, guest cycle profile, host spans and frame stamps, the interpreter and BIOS-phase
// reports and the post-load probe. Commands go through the test server with a real client.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "debug/bios_phase_report.h"
#include "machine/debug_hooks.h"
#include "debug/guest_cycle_profile.h"
#include "debug/headroom_counters.h"
#include "machine/host_profiler.h"
#include "debug/interp_report.h"
#include "debug/phase_sampler.h"
#include "debug/post_load_probe.h"
#include "debug_client.h"
#include "debug_json_client.h"

namespace {

using cvx_test::ask;
using cvx_test::test_server_port;
using nlohmann::json;

// Exercises the diagnostics mostly by feeding them directly, with fake clocks and counters in
// place of the real ones, and then reading the result back through both their C functions and the
// debug commands. This helper sends one command line and parses the reply up to its first newline;
// json::parse throws on malformed text, which fails the test. The rings and counters belong to the
// process, so tests either reset them or measure from the total found at the start, and remove
// their fake sources at the end.
json command(const std::string& line) {
    const std::string reply = ask(test_server_port(), line + "\n");
    return json::parse(reply.substr(0, reply.find('\n')));
}

// A plain function reading a global, because the sampler accepts a bare function pointer as its
// clock.
uint64_t g_now_ms = 0;
uint64_t fake_ms() { return g_now_ms; }

TEST(PhaseSampler, WindowsSharesAndHotTables) {
    test_server_port();  // the sampler thread runs from the server's start
    g_now_ms = 5000000;  // the sampler thread's own samples land in this (current) second
    // The clock is replaced before the reset, so that the cleared sampler starts out in the fake
    // second 5000.
    phase_sampler_set_clock_for_test(fake_ms);
    phase_sampler_reset_for_test();
    json r = command(R"({"cmd":"phase_profile","id":1})");
    // The window defaults to 10 seconds and is clamped to 1 to 62, as the next two requests show.
    EXPECT_EQ(r["window_s"], 10);
    EXPECT_EQ(r["samples"], 0);
    EXPECT_EQ(command(R"({"cmd":"phase_profile","id":1,"window":0})")["window_s"], 1);
    EXPECT_EQ(command(R"({"cmd":"phase_profile","id":1,"window":100})")["window_s"], 62);
    // Looks at the raw text, as parsing would lose the four decimals. It also shows that a share
    // of zero samples is written as 0 and not as the result of a division by zero.
    const std::string empty = ask(test_server_port(), "{\"cmd\":\"phase_profile\",\"id\":2}\n");
    EXPECT_NE(empty.find("\"interp_share\":0.0000"), std::string::npos) << empty;

    // Two seconds ago: 3 interpreter, 1 static (in an exception); one second ago: 4 GPU.
    for (int i = 0; i < 3; ++i) phase_sampler_sample(4998000 + i, 1, 0, 0, 0);
    phase_sampler_sample(4998100, 3, 0, 0x80011000, 1);
    for (int i = 0; i < 4; ++i) phase_sampler_sample(4999000 + i, 4, 0, 0, 0);
    r = command(R"({"cmd":"phase_profile","id":3,"window":2})");
    // The window takes in seconds 4998 and 4999 but not the current one, 5000, where the sampler
    // thread's own samples fall: 3 + 1 + 4 = 8.
    EXPECT_EQ(r["samples"], 8);
    EXPECT_EQ(r["interp_samples"], 3);
    EXPECT_EQ(r["static_samples"], 1);
    EXPECT_EQ(r["gpu_samples"], 4);
    EXPECT_EQ(r["exc_samples"], 1);
    EXPECT_DOUBLE_EQ(r["gpu_share"].get<double>(), 0.5);
    // A window of one second reaches back only to 4999, which holds the four GPU samples.
    EXPECT_EQ(command(R"({"cmd":"phase_profile","id":4,"window":1})")["samples"], 4);

    // Seventeen addresses hashing to one slot: the seventeenth is dropped at every sample.
    for (uint32_t j = 0; j < 17; ++j) phase_sampler_count_hot(0, 4u + 16384u * j);
    // Counts the seventeenth address once more. It is 4 + 16384*16 = 0x00040004, and since it
    // found no slot the first time it is dropped again, giving two drops.
    phase_sampler_count_hot(0, 4u + 16384u * 16u);
    r = command(R"({"cmd":"phase_hot","id":5,"set":"static","top":64})");
    EXPECT_EQ(r["set"], "static");
    EXPECT_EQ(r["hash_drops"], 2);
    EXPECT_EQ(r["top"].size(), 17u);  // 16 of the run plus the static sample above
    for (const auto& e : r["top"]) EXPECT_NE(e["addr"], "0x00040004");
    r = command(R"({"cmd":"phase_hot","id":6,"top":3})");
    // With no set named the native table is reported, which none of the samples above reached.
    EXPECT_EQ(r["set"], "native");
    EXPECT_TRUE(r["top"].empty());
    phase_sampler_set_clock_for_test(nullptr);
}

uint64_t g_counter5 = 0;
// Only the counter at index 5 moves; the rest stay at 1000, so their change per frame must be 0
// and any wrong index stands out.
void fake_counters(uint64_t c[PSX_HEADROOM_FIELDS]) {
    for (int i = 0; i < PSX_HEADROOM_FIELDS; ++i) c[i] = 1000;
    c[5] = g_counter5;
}

TEST(Headroom, ResetsAndHistoryWindows) {
    psx_headroom_set_source_for_test(fake_counters);
    psx_headroom_reset_for_test();
    // Frame by frame the counter rises, falls from 30 to 5, rises by 4 and then holds still, which
    // covers growth, a reset and no change.
    const uint64_t values[] = {10, 30, 5, 9, 9};
    for (uint64_t v : values) {
        g_counter5 = v;
        psx_headroom_record_frame();
    }
    HeadroomFrame f;
    ASSERT_EQ(psx_headroom_get(2, &f), 1);
    EXPECT_EQ(f.counts[5], 5u);  // went backwards: the absolute value and the reset bit
    EXPECT_EQ(f.resets[0], 1ull << 5);
    EXPECT_EQ(f.counts[6], 0u);
    ASSERT_EQ(psx_headroom_get(3, &f), 1);
    // The frame after a reset is an ordinary difference again: 9 - 5 = 4.
    EXPECT_EQ(f.counts[5], 4u);
    EXPECT_EQ(f.resets[0], 0u);
    // Five frames were recorded, numbered 0 to 4, so number 5 does not exist yet.
    EXPECT_EQ(psx_headroom_get(5, &f), 0);
    json r = command(R"({"cmd":"hr_counters","id":1,"frames":10})");
    EXPECT_EQ(r["history_from"], 0);
    ASSERT_EQ(r["history"].size(), 5u);
    EXPECT_EQ(r["history"][0]["seq"], 0);
    EXPECT_EQ(r["fields"].size(), 120u);
    // This is the live total and not a difference; 9 identifies index 5, as the other counters
    // read 1000.
    EXPECT_EQ(r["irq_fast_sr"], 9);
    for (int i = 0; i < 200; ++i) psx_headroom_record_frame();
    r = command(R"({"cmd":"hr_counters","id":2,"n":500,"from":0})");
    // There are now 205 frames, yet one reply carries at most 128; history_next tells the client
    // where to continue.
    EXPECT_EQ(r["history"].size(), 128u);
    EXPECT_EQ(r["history_next"], 128);
    psx_headroom_set_source_for_test(nullptr);
}

TEST(GuestCycleProfile, PeriodKeysAndStarvation) {
    // Stderr is captured and thrown away, since only the returned periods matter here.
    testing::internal::CaptureStderr();
    EXPECT_EQ(guest_cycle_profile_period_from(nullptr), 4096u);
    EXPECT_EQ(guest_cycle_profile_period_from(""), 4096u);
    EXPECT_EQ(guest_cycle_profile_period_from("0x1000"), 4096u);
    EXPECT_EQ(guest_cycle_profile_period_from("100"), 100u);
    EXPECT_EQ(guest_cycle_profile_period_from("x"), 4096u);
    testing::internal::GetCapturedStderr();
    guest_cycle_profile_install();
    guest_cycle_profile_reset_for_test();
    // Ten samples, 1000 cycles apart, with weights alternating between 1 and 2, so the total
    // weight is 5*1 + 5*2 = 15.
    for (uint64_t i = 0; i < 10; ++i) gcp_record(1000 * i, 1 + static_cast<uint32_t>(i % 2));
    GcpSample s;
    ASSERT_EQ(guest_cycle_profile_get(9, &s), 1);
    EXPECT_EQ(s.cycle, 9000u);
    EXPECT_EQ(guest_cycle_profile_get(10, &s), 0);
    json r = command(R"({"cmd":"gcp_ring","id":1,"key":"block"})");
    EXPECT_EQ(r["rows"], 10);
    EXPECT_EQ(r["weight"], 15);
    // The ten samples share block address 0, so grouping by block yields a single row that holds
    // the whole weight.
    ASSERT_EQ(r["top"].size(), 1u);
    EXPECT_EQ(r["top"][0]["addr"], "0x00000000");
    EXPECT_EQ(r["top"][0]["share"], 1.0);
    r = command(R"({"cmd":"gcp_ring","id":2})");
    EXPECT_EQ(r["total"], 10);
    EXPECT_EQ(r["newest_cycle"], 9000);
    // Without a key the reply describes the ring only and leaves out the grouping.
    EXPECT_FALSE(r.contains("rows"));
    EXPECT_EQ(command(R"({"cmd":"starv_ring","id":3,"count":5})")["total"], 0);
}

// The CSV goes through the dump folder's writer: a file already at the name is replaced whole
// by a new one (never truncated in place), and a link at the name is refused, not followed.
TEST(GuestCycleProfile, TheCsvReplacesItsFileAndFollowsNoLink) {
    namespace fs = std::filesystem;
    // The relative paths below depend on the working directory being this temporary folder.
    cvx_test::InTempDir tmp;
    guest_cycle_profile_install();
    guest_cycle_profile_reset_for_test();
    for (uint64_t i = 0; i < 4; ++i) gcp_record(1000 * i, 1);
    fs::create_directories("debug_dumps");
    fs::create_directories("outside");
    // The unnamed stream is destroyed at the end of the statement, so the old content is on disk
    // before the command runs.
    std::ofstream("debug_dumps/gcp.csv") << "kept by nobody\n";
    struct stat before {};
    ASSERT_EQ(::stat("debug_dumps/gcp.csv", &before), 0);
    // The link's target is absolute, because a relative one would be resolved from debug_dumps. It
    // does not exist, so writing through the link would create it, which the last check would
    // notice.
    fs::create_symlink(fs::absolute("outside/f.csv"), "debug_dumps/l.csv");
    json r = command(R"({"cmd":"gcp_ring","id":1,"path":"gcp.csv"})");
    EXPECT_EQ(r["rows"], 4) << r.dump();
    std::ifstream csv("debug_dumps/gcp.csv");
    std::string first;
    std::getline(csv, first);
    EXPECT_EQ(first, "seq,cycle,frame,weight,phase,flags,block,fn,ra,native,disp");
    struct stat after {};
    ASSERT_EQ(::stat("debug_dumps/gcp.csv", &after), 0);
    // The inode number tells a replaced file from a rewritten one: truncating in place would keep
    // it, while a new file renamed over the old one brings its own.
    EXPECT_NE(after.st_ino, before.st_ino) << "the file was written in place";
    EXPECT_FALSE(fs::exists("debug_dumps/gcp.csv.tmp"));
    r = command(R"({"cmd":"gcp_ring","id":2,"path":"l.csv"})");
    EXPECT_EQ(r["error"], "path outside the dump folder") << r.dump();
    EXPECT_FALSE(fs::exists("outside/f.csv"));
}

uint64_t g_now_us = 0;
uint64_t fake_us() { return g_now_us; }

TEST(HostSpans, FiftyMicrosecondRuleSaturationAndOverwrite) {
    host_clock_set_for_test(fake_us);
    // Other tests and the server may already have recorded spans, so positions are counted from
    // this total rather than from 0.
    const uint64_t before = host_span_total();
    g_now_us = 1049;
    // 1049 - 1000 is 49 microseconds, one short of the limit, and is dropped; the next call makes
    // it exactly 50 and is kept.
    host_span_end(HOST_SPAN_DISC_READ, 1000, 7);
    EXPECT_EQ(host_span_total(), before);
    g_now_us = 1050;
    host_span_end(HOST_SPAN_DISC_READ, 1000, 7);
    ASSERT_EQ(host_span_total(), before + 1);
    HostSpan s;
    ASSERT_EQ(host_span_get(before, &s), 1);
    EXPECT_EQ(s.dur_us, 50u);
    EXPECT_EQ(s.detail, 7u);
    EXPECT_STREQ(host_span_kind_name(s.kind), "disc_read");
    g_now_us = 5000000000ull;  // more than 71 minutes after the start
    host_span_end(HOST_SPAN_FRAME_PRESENT, 0, 0);
    ASSERT_EQ(host_span_get(before + 1, &s), 1);
    // The duration is stored in 32 bits, and 5000000000 does not fit; it stops at the largest
    // value instead of wrapping to 705032704.
    EXPECT_EQ(s.dur_us, 4294967295u);
    g_now_us = 10;
    host_span_end(HOST_SPAN_FRAME_PRESENT, 20, 0);  // a clock before the start records nothing
    EXPECT_EQ(host_span_total(), before + 2);
    // Writes a full ring's worth of new spans, which pushes out the two kept above: the first can
    // no longer be read, while a recent one can.
    for (uint32_t i = 0; i < HOST_SPAN_RING; ++i) host_span_record(HOST_SPAN_MOD_WORK, 0, 60, i);
    EXPECT_EQ(host_span_get(before, &s), 0);
    EXPECT_EQ(host_span_get(before + HOST_SPAN_RING, &s), 1);
    EXPECT_STREQ(host_span_kind_name(17), "?");
    json r = command(R"({"cmd":"host_span_ring","id":1,"n":3})");
    EXPECT_EQ(r["events"].size(), 3u);
    EXPECT_EQ(r["events"][2][1], "mod_work");
    host_clock_set_for_test(nullptr);

    const uint64_t stamps = host_frame_stamp_total();
    host_frame_stamp(77, 1234, 0);
    uint32_t frame = 0, insns = 0;
    // Outputs the caller does not want may be passed as null.
    ASSERT_EQ(host_frame_stamp_get(stamps, &frame, nullptr, &insns, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(frame, 77u);
    EXPECT_EQ(insns, 1234u);
    r = command(R"({"cmd":"frame_wall_ring","id":2,"n":1,"from":)" + std::to_string(stamps) + "}");
    // The frames come as one flat array with six numbers per frame, the frame number first.
    ASSERT_EQ(r["f"].size(), 6u);
    EXPECT_EQ(r["f"][0], 77);
}

// Builds a table row whose instruction count is three times its hits, so that the two columns
// cannot be mistaken for each other.
DirtyRamPcEntry entry(uint32_t pc, uint64_t hits, uint64_t fresh = 1) {
    DirtyRamPcEntry e{};
    e.phys = pc;
    e.entries = hits;
    e.fresh_entries = fresh;
    e.insns = hits * 3;
    return e;
}

// Describes a machine whose kernel ends at 0x10000, where the text window begins. The input only
// points at the table's storage, so the vector must outlive it and must not grow before the report
// is made.
InterpReportInput report_input(const std::vector<DirtyRamPcEntry>& table) {
    InterpReportInput in{};
    in.kernel_end = 0x10000;
    in.text_lo = 0x10000;
    in.text_hi = 0x98000;
    in.table = table.data();
    in.table_size = static_cast<uint32_t>(table.size());
    in.insns_run = 500;
    in.loader_miss[3] = 7;
    return in;
}

json render(const InterpReportInput& in) {
    static char buf[65536];
    const int n = psx_interp_report_json(buf, sizeof buf, &in);
    EXPECT_GT(n, 0);
    // A failed report returns a negative length. The guard keeps that from turning into a huge
    // size; the empty string then makes the parser throw.
    return json::parse(std::string(buf, static_cast<size_t>(n > 0 ? n : 0)));
}

TEST(InterpReport, Table) {
    std::vector<DirtyRamPcEntry> table;
    json r = render(report_input(table));
    EXPECT_EQ(r["per_address"]["addresses"], 0);
    EXPECT_TRUE(r["per_address"]["hottest"].empty());
    char buf[65536];
    // The cast to a const reference lets the address of the temporary be taken; it lives until the
    // end of this statement, long enough for the call.
    ASSERT_GT(psx_interp_report_json(buf, sizeof buf, &(const InterpReportInput&)report_input(table)), 0);
    EXPECT_NE(std::string(buf).find("\"hottest\": []"), std::string::npos);
    // Before game entry: the after-entry sections are 0 and the preload equals the live counts.
    EXPECT_EQ(r["per_address"]["preload"]["game_started"], 0);
    EXPECT_EQ(r["interpreter_after_game_entry"]["insns_run"], 0);
    EXPECT_EQ(r["loader_miss_after_game_entry"]["above_kernel"]["outside_window"], 0);
    EXPECT_EQ(r["loader_miss_preload"], r["loader_miss"]);
    EXPECT_EQ(r["per_address"]["preload"]["interpreter"]["insns_run"], 500);

    // Places, hottest order (equal hits: lower PC first) and the 33rd hotter entry.
    table = {entry(0x8000FFF0, 5), entry(0x80098000, 5), entry(0x80020000, 5)};
    for (uint32_t i = 0; i < 30; ++i) table.push_back(entry(0x80030000 + 4 * i, 2));
    r = render(report_input(table));
    EXPECT_EQ(r["per_address"]["hottest"].size(), 32u);
    EXPECT_EQ(r["per_address"]["hottest"][0]["pc"], "0x8000FFF0");
    EXPECT_EQ(r["per_address"]["hottest"][0]["place"], "kernel");  // physical below 0x10000
    EXPECT_EQ(r["per_address"]["hottest"][1]["pc"], "0x80020000");
    EXPECT_EQ(r["per_address"]["hottest"][1]["place"], "text");
    EXPECT_EQ(r["per_address"]["hottest"][2]["pc"], "0x80098000");
    EXPECT_EQ(r["per_address"]["hottest"][2]["place"], "overlay");  // equal to text_hi
    // 33 rows compete for 32 places. Three rows with 5 hits come first, then 29 of the 30 with 2
    // hits, so the last one listed is number 28: 0x80030000 + 4*28 = 0x80030070.
    EXPECT_EQ(r["per_address"]["hottest"][31]["pc"], "0x80030070");
    table.push_back(entry(0x80040000, 3));
    r = render(report_input(table));
    // With 3 hits the new row ranks just after the three with 5, which pushes the last listed
    // address back by one step to 0x8003006C.
    EXPECT_EQ(r["per_address"]["hottest"][3]["pc"], "0x80040000");
    EXPECT_EQ(r["per_address"]["hottest"][31]["pc"], "0x8003006C");
    EXPECT_EQ(r["per_address"]["by_place"]["text"]["addresses"], 32);
    // The totals cover the whole table of 34, not just the 32 listed.
    EXPECT_EQ(r["per_address"]["addresses"], 34);

    // A 100-byte buffer gives -1 and an empty text.
    char small[100];
    InterpReportInput in = report_input(table);
    EXPECT_EQ(psx_interp_report_json(small, sizeof small, &in), -1);
    // On overflow the buffer must hold an empty string, never half a report.
    EXPECT_STREQ(small, "");

    // After game entry: the table is folded and cleared; a live counter below its entry value
    // gives 0.
    InterpGameEntryRecord rec{};
    const uint64_t totals[5] = {10, 600, 0, 0, 0};
    psx_interp_preload_counters(&rec, totals, nullptr);
    // Closing the record adds the table's rows to it by place and zeroes their counts, so later
    // reports cover only the time after game entry. The addresses stay in the rows, as the checks
    // below show.
    psx_interp_preload_close(table.data(), static_cast<uint32_t>(table.size()), 0x10000, 0x10000, 0x98000, 42, &rec);
    EXPECT_EQ(rec.addresses[0] + rec.addresses[1] + rec.addresses[2], 34u);
    EXPECT_EQ(table[0].entries, 0u);
    EXPECT_EQ(table[0].phys, 0x8000FFF0u);
    const uint64_t later[5] = {99, 99, 99, 99, 99};
    psx_interp_preload_counters(&rec, later, nullptr);  // a closed record is not overwritten
    EXPECT_EQ(rec.interp[1], 600u);
    in = report_input(table);
    in.game_entry = rec;
    in.blocks_run = 25;
    r = render(in);
    EXPECT_EQ(r["per_address"]["preload"]["game_started"], 1);
    EXPECT_EQ(r["per_address"]["preload"]["frame"], 42);
    // The live count less the one stored at entry: 25 - 10 = 15.
    EXPECT_EQ(r["interpreter_after_game_entry"]["blocks_run"], 15);
    EXPECT_EQ(r["interpreter_after_game_entry"]["insns_run"], 0);  // 500 < 600
    EXPECT_EQ(r["per_address"]["addresses"], 0);
    EXPECT_STREQ(psx_interp_miss_reason_name(9), "mod_entry_hook");
    EXPECT_STREQ(psx_interp_miss_reason_name(10), "unknown");
}

TEST(BiosPhaseReport, AreasLineAndExit) {
    struct Case {
        uint32_t phys;
        int area;
    };
    // The bounds of each area are tried on both sides: below 0x10000 is area 0, 0x30000 to 0x5AFFF
    // is 1, 0x5B000 to 0x97FEF is 2, and the rest tried is 3. The first address carries a segment
    // prefix, which must be ignored.
    const Case cases[] = {{0x8000FFFF, 0}, {0x10000, 3}, {0x2FFFF, 3},  {0x30000, 1},
                          {0x5AFFF, 1},    {0x5B000, 2}, {0x97FEF, 2},  {0x97FF0, 3}};
    for (const Case& c : cases) EXPECT_EQ(bios_phase_place(c.phys), c.area) << std::hex << c.phys;
    std::vector<DirtyRamPcEntry> table = {entry(0x80030000, 2), entry(0x80031FFC, 3), entry(0x80001000, 4),
                                          entry(0x80060000, 1), entry(0, 9)};
    BiosPhaseCounts counts;
    bios_phase_count_table(table.data(), static_cast<uint32_t>(table.size()), &counts);
    char line[384];
    // The row with address 0 counts as unused, so its 9 hits are left out: 4 + 5 + 1 = 10. The
    // shell's two addresses are reported as ROM locations, 0x30000 as 0x1FC18000 and 0x31FFC as
    // 0x1FC19FFC.
    ASSERT_GT(bios_phase_format(line, sizeof line, "game_entry", 12, &counts), 0);
    EXPECT_STREQ(line,
                 "corvantix: bios phase: end=game_entry frame=12 disp_interp=10 kernel=4 shell=5 shell_tail=1 other=0 "
                 "shell_pcs=2 shell_rom=0x1FC18000-0x1FC19FFC");
    // Counts only the kernel row, into the same struct. Zero shell addresses afterwards show that
    // the earlier counts were cleared and not added to.
    bios_phase_count_table(table.data() + 2, 1, &counts);
    ASSERT_GT(bios_phase_format(line, sizeof line, nullptr, 0, &counts), 0);
    EXPECT_NE(std::string(line).find("end=? frame=0 "), std::string::npos);
    EXPECT_NE(std::string(line).find("shell_pcs=0 shell_rom=none"), std::string::npos);
    EXPECT_EQ(bios_phase_format(line, 20, "exit", 1, &counts), -1);
    // Without counts the line stops after the frame number.
    ASSERT_GT(bios_phase_format(line, sizeof line, "latch_without_entry", 3, nullptr), 0);
    EXPECT_STREQ(line, "corvantix: bios phase: end=latch_without_entry frame=3");

    // A child that exits before game entry prints exactly one counted line.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // The report is printed at process exit, so it has to be observed in a child whose stdout is a
    // pipe.
    const pid_t child = fork();
    if (child == 0) {
        dup2(fds[1], STDOUT_FILENO);
        bios_phase_report_install();
        // Installed twice on purpose: the single newline expected below shows that the second call
        // adds no second line.
        bios_phase_report_install();
        // std::exit runs the registered exit handlers; _exit would skip them and the report with
        // them.
        std::exit(0);
    }
    // The parent must close its own copy of the write end, or the read loop would never see the
    // end of the stream.
    close(fds[1]);
    std::string out;
    char buf[512];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(out.rfind("corvantix: bios phase: end=exit_no_game_entry frame=", 0), 0u) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
}

unsigned long long g_gp0 = 0;
// Stands in for the running total of GP0 commands; the probe takes a vblank as stalled when this
// total has not moved since the one before.
unsigned long long fake_gp0() { return g_gp0; }

size_t count_of(const std::string& s, const std::string& what) {
    size_t n = 0;
    for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
    return n;
}

TEST(PostLoadProbe, PrintRuleStallsAndSwitch) {
    post_load_probe_set_gp0_source_for_test(fake_gp0);
    for (const char* off : {"0", "yes", ""}) {
        setenv("PSX_POST_LOAD_PROBE", off, 1);
        // The switch is read from the environment once and remembered, so it has to be forgotten
        // after each change of the variable.
        post_load_probe_forget_switch_for_test();
        post_load_probe_arm();
        EXPECT_EQ(post_load_probe_left(), 0) << off;
    }
    setenv("PSX_POST_LOAD_PROBE", "1", 1);
    post_load_probe_forget_switch_for_test();
    testing::internal::CaptureStderr();
    post_load_probe_arm();
    EXPECT_EQ(post_load_probe_left(), 300);
    const uint32_t func_before = g_debug_current_func_addr;
    // The probe notes this address on stalled vblanks, so the summary should name it five times
    // over.
    g_debug_current_func_addr = 0x80045678u;
    for (int i = 1; i <= 300; ++i) {
        if (i < 40 || i > 44) g_gp0 += 3;  // vblanks 40..44 get no GP0 command
        post_load_probe_on_vblank(0, 1);
    }
    g_debug_current_func_addr = func_before;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count_of(err, "savestate: post_load_probe armed (300 vblanks; PSX_POST_LOAD_PROBE=1; live_pc/ci/adv diag on)\n"),
              1u);
    // Lines appear for the opening vblanks up to 32, for the stalled ones, for the one that ends
    // the stall, and again at 60 and 300. The colon in the search text keeps number 1 from
    // matching inside 10 or 100.
    for (int i : {1, 32, 40, 44, 45, 60, 300}) EXPECT_NE(err.find("post_load_probe #" + std::to_string(i) + ": "), std::string::npos) << i;
    for (int i : {33, 39, 46, 299}) EXPECT_EQ(err.find("post_load_probe #" + std::to_string(i) + ": "), std::string::npos) << i;
    EXPECT_NE(err.find("post_load_probe STALL_END at #45 after 5 vblanks ("), std::string::npos);
    EXPECT_NE(err.find("post_load_probe stall_pcs (end): 0x80045678\u00D75\n"), std::string::npos) << err.substr(0, 200);
    EXPECT_NE(err.find("post_load_probe DONE: n=300 "), std::string::npos);
    // 300 vblanks less the 5 stalled ones, at 3 commands each: 295*3 = 885.
    EXPECT_NE(err.find("gp0_tot=885\n"), std::string::npos);
    EXPECT_EQ(post_load_probe_left(), 0);
    // Clears both the variable and the remembered answer, so that a later test does not find the
    // probe switched on.
    unsetenv("PSX_POST_LOAD_PROBE");
    post_load_probe_forget_switch_for_test();
    post_load_probe_set_gp0_source_for_test(nullptr);
}

}  // namespace
