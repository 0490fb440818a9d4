// The memory-side traces fed by real guest code: a store loop assembled by the cross tools runs
// through the interpreter with the in-process server listening, and a loopback client reads the
// write, MMIO and read traces back.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "machine/interp_evidence.h"
#include "core/interp/interp_fast.h"
#include "machine/native_contract.h"
#include "core/interp_iface.h"
#include "machine/lockstep.h"
#include "debug/debug_history.h"
#include "machine/debug_hooks.h"
#include "debug/debug_server.h"
#include "debug/write_trace.h"
#include "debug/debug_session.h"
#include "machine/dispatch_trace.h"
#include "machine/interrupt_diag.h"
#include "debug/function_trace_cmds.h"
#include "disc/disc_boot_image.h"
#include "kernel/bios_hle.h"
#include "kernel/native_bios_boot.h"
#include "machine/bios_registry.h"
#include "machine/interrupts.h"
#include "machine/dirty_ram.h"
#include "machine/memory.h"
#include "machine/psx_cycles.h"
#include "machine/timers.h"
#include "mods/func_override.h"

#include <filesystem>

#include <algorithm>
#include "debug_client.h"
#include "support/machine_fixture.h"
#include "support/mips_asm.h"

namespace {

using nlohmann::json;

// run() writes the assembled program here and starts cpu.pc at it, so the first instruction has PC
// 0x80010000 and the sixth, the loop's first store, 0x80010014.
constexpr uint32_t kCode = 0x80010000u;
// The guest builds this address itself at the end of kStoreLoop, as 0x8000 shifted up by lui plus
// the offset 0x108. Changing one without the other makes run() wait out its dispatch limit and
// fail.
constexpr uint32_t kMarker = 0x80000108u;

// Sends one command line to the in-process server and parses its reply. A reply that isn't JSON
// makes json::parse throw, which fails the test that asked.
json ask_json(const std::string& line) {
    // Some replies span several lines that together form one object.
    std::string r = cvx_test::ask(cvx_test::test_server_port(), line + "\n");
    // The line breaks are dropped before parsing, so a reply is handled as one object however many
    // lines it came in.
    std::erase(r, '\n');
    return json::parse(r);
}

// Stores of every width into the traced range 0x97420..0x9742F (one of them repeating its
// value), a scratchpad store, a GP1 write and three register reads; then the done marker.
const char* kStoreLoop = R"(
    lui   $t0, 0x8009
    ori   $t0, $t0, 0x7420
    lui   $s0, 0x1234
    ori   $s0, $s0, VALUE
    li    $s1, 0x3
store:
    sw    $s0, 0($t0)
    li    $t3, 0xBEEF
    sh    $t3, 4($t0)
    li    $t3, 0x5A
    sb    $t3, 8($t0)
    sw    $s0, 0($t0)
    addiu $s1, $s1, -1
    bnez  $s1, store
    sw    $s0, 12($t0)
    lui   $t1, 0x1F80
    sw    $s0, 0x10($t1)
    li    $t3, 0x03000001
    sw    $t3, 0x1814($t1)
    lhu   $t4, 0x1802($t1)
    lw    $t4, 0x1074($t1)
    lw    $t4, 0x1078($t1)
    lui   $t2, 0x8000
    lui   $t5, 0x600D
    ori   $t5, $t5, 0xF00D
    sw    $t5, 0x108($t2)
done:
    b     done
    nop
)";

// Fixture for the tests that drive the traces. SetUp boots fresh memory and lends the test's own
// CPUState to the server; run() then assembles kStoreLoop, puts it in guest RAM and interprets it
// until the marker appears. The server and its traces live in the process, not in the fixture, so
// tests clear the rings they count and put back ranges and switches they change.
class MemoryTraces : public ::testing::Test {
protected:
    void SetUp() override {
        cvx_test::test_server_port();
        cvx_test::boot_memory();
        psx_cpu_state_init(&cpu);
        // With the next service time at the largest 64-bit value, the cycle counter doesn't reach
        // it while the short guest loop runs.
        psx_next_service_cycle = UINT64_MAX;
        // The server gets a pointer to a member of this fixture, not a copy of it made here.
        // TearDown has to take it back before the fixture is destroyed.
        debug_server_set_cpu(&cpu);
        // The traces start with the first command that reads them, as for a client.
        ask_json(R"({"cmd":"wtrace_all_stats","id":0})");
    }
    void TearDown() override {
        debug_server_set_cpu(nullptr);
        dirty_ram_ld_delay_discard();
    }
    // Runs the store loop once from its start. The argument is pasted as text into the low half of
    // $s0, so the default gives 0x12345678. The ASSERTs inside return from run() only: the calling
    // test goes on after a failure here.
    void run(const char* value = "0x5678") {
        std::string src = kStoreLoop;
        // VALUE occurs once in the source, as the immediate of an ori, so the text put in its
        // place must be a number of at most 16 bits.
        src.replace(src.find("VALUE"), 5, value);
        const std::vector<uint32_t> words = cvx_test::assemble_mips_words(src);
        ASSERT_FALSE(words.empty());
        // The program is placed with ordinary traced word writes. They fall outside the range
        // 0x97420..0x9742F, so they don't add to the counts taken there, but the all-writes ring
        // and the fingerprints do see them.
        for (size_t i = 0; i < words.size(); ++i) psx_write_word(kCode + 4 * static_cast<uint32_t>(i), words[i]);
        // A second run() in the same test would still find the marker of the first one, and the
        // loop below would end before a single guest instruction ran.
        psx_write_word(kMarker, 0);
        // The range is given as a physical address: masking 0x80010000 with 0x1FFFFFFF leaves
        // 0x00010000. The length is in bytes, hence the factor 4.
        dirty_ram_mark_executable_range(kCode & 0x1FFFFFFFu, static_cast<uint32_t>(words.size() * 4));
        cpu.pc = kCode;
        // One dispatch may return before the program is through, so it is called again from
        // wherever cpu.pc stands. After the marker the guest circles in its done loop, which gives
        // the last dispatch something to run until it returns. The limit of 200 turns a guest that
        // gets lost into a failure instead of a hang.
        for (int i = 0; i < 200 && psx_read_word(kMarker) != 0x600DF00Du; ++i)
            ASSERT_EQ(dirty_ram_dispatch(&cpu, cpu.pc, 0), 1) << std::hex << cpu.pc;
        ASSERT_EQ(psx_read_word(kMarker), 0x600DF00Du);
    }
    CPUState cpu;
};

// Runs the loop once and compares four views of the same 15 stores: the main trace, the boot
// trace, the transition trace and the per-address summary. Then it freezes the main trace and runs
// again.
TEST_F(MemoryTraces, GuestStoresReachTheWriteTracesWithTheirContext) {
    ASSERT_EQ(g_debug_write_trace_armed, 1);
    // An arbitrary frame number that the entries must carry; the frame check on the first entry
    // looks for this 7.
    s_frame_count = 7;
    ask_json(R"({"cmd":"wtrace_clear","id":1})");
    ask_json(R"({"cmd":"wtrace_trans_reset","id":1})");
    ask_json(R"({"cmd":"wtrace_boot_reset","id":1})");
    // The host-side stores placing the program were traced too; clear what they left.
    run();
    const json main = ask_json(R"({"cmd":"wtrace_dump","id":2,"addr_lo":"0x97420","addr_hi":"0x97430"})");
    ASSERT_TRUE(main["ok"]);
    // 3 rounds of 5 stores (the last one in the branch delay slot).
    ASSERT_EQ(main["emitted"], 15) << main.dump();
    // Without "newest" the dump runs from the oldest entry on, so entry 0 is the first store of
    // round one.
    const json& e0 = main["entries"][0];
    EXPECT_EQ(e0["addr"], "0x00097420");
    EXPECT_EQ(e0["new"], "0x12345678");
    EXPECT_EQ(e0["w"], 4);
    EXPECT_EQ(e0["frame"], 7);
    // Five instructions come before the store label, so its PC is 0x80010000 + 5 * 4 = 0x80010014.
    EXPECT_EQ(e0["pc"], "0x80010014");
    EXPECT_EQ(e0["s0"], "0x12345678");
    // -1 stands for a store that came from the program and not from a DMA channel.
    EXPECT_EQ(e0["dma_ch"], -1);
    EXPECT_EQ(main["entries"][1]["w"], 2);
    EXPECT_EQ(main["entries"][1]["new"], "0x0000BEEF");
    EXPECT_EQ(main["entries"][2]["w"], 1);
    EXPECT_EQ(main["entries"][2]["new"], "0x0000005A");
    EXPECT_EQ(main["entries"][3]["old"], "0x12345678");  // the same value stored again
    EXPECT_EQ(main["entries"][3]["new"], "0x12345678");

    const json boot = ask_json(R"({"cmd":"wtrace_boot_dump","id":3,"count":5000})");
    // This dump has no address filter and still holds 15, which shows that the writes placing the
    // program and the marker don't enter the boot trace.
    EXPECT_EQ(boot["stored"], 15);
    EXPECT_EQ(boot["emitted"], 15);
    // The transition trace drops stores that change nothing: the repeats and the later rounds.
    const json trans = ask_json(R"({"cmd":"wtrace_trans_dump","id":4})");
    // The four entries are the first changes of 0x97420, 0x97424, 0x97428 and 0x9742C in round
    // one. The count relies on fresh memory holding other values there than the loop stores.
    EXPECT_EQ(trans["emitted"], 4) << trans.dump();
    for (const json& e : trans["entries"]) EXPECT_NE(e["old"], e["new"]);

    const json newest = ask_json(R"({"cmd":"wtrace_dump","id":5,"newest":1,"count":1})");
    // The store in the branch delay slot runs after the branch itself, so the last traced store of
    // round three is the one to offset 12.
    EXPECT_EQ(newest["entries"][0]["addr"], "0x0009742C");
    const json summary = ask_json(R"({"cmd":"wtrace_boot_summary","id":6})");
    EXPECT_EQ(summary["distinct"], 4);
    // Offset 0 is stored to twice a round, which makes 2 * 3 = 6 writes, and only the first of
    // them changes the word.
    EXPECT_EQ(summary["entries"][0]["writes"], 6);
    EXPECT_EQ(summary["entries"][0]["transition_count"], 1);

    // The capture freeze stops the main trace; the all-writes ring goes on.
    s_frame_count = 100;
    // The frame counter already stands at 100, past the requested 50, so the freeze takes hold at
    // once. The request with frame 0 at the end of the test lifts it again; left in place it would
    // keep the main trace still for later tests in this process.
    EXPECT_EQ(ask_json(R"({"cmd":"capture_freeze","id":7,"frame":50})")["frozen"], 1);
    const uint64_t main_total = ask_json(R"({"cmd":"wtrace_stats","id":8})")["total"];
    const uint64_t all_total = ask_json(R"({"cmd":"wtrace_all_stats","id":8})")["total"];
    run();
    EXPECT_EQ(ask_json(R"({"cmd":"wtrace_stats","id":8})")["total"], main_total);
    EXPECT_GT(ask_json(R"({"cmd":"wtrace_all_stats","id":8})")["total"].get<uint64_t>(), all_total);
    EXPECT_EQ(ask_json(R"({"cmd":"capture_freeze","id":9,"frame":0})")["frozen"], 0);
}

// The traces a guest's stores leave are the same whichever interpreter road ran them: the
// plain one, the pre-decoded one, or the pre-decoded one checked against a replay on the plain
// road (whose copies of the stores must not reach the traces a second time).
TEST_F(MemoryTraces, StoreTracesAreTheSameOnEveryInterpreterRoad) {
    // One row per interpreter road: the name for failure messages, then the values for the two
    // global switches. Row 0 is the reference the other rows are compared with.
    struct Road {
        const char* name;
        int fast, verify;
    } roads[] = {{"plain", 0, 0}, {"fast", 1, 0}, {"fast checked", 1, 1}};
    std::vector<json> dumps;
    std::vector<uint64_t> stores;
    for (const Road& r : roads) {
        g_psx_interp_fast = r.fast;
        g_psx_interp_fast_verify = r.verify;
        // Each road starts from the same machine: registers, the traced words, empty traces.
        psx_cpu_state_init(&cpu);
        // These writes land in the traced range themselves, so they must come before the two
        // clears. Without them the second road would find 0x12345678 already at 0x97420, and the
        // "old" values would differ from the first road's.
        for (uint32_t a = 0x80097420u; a < 0x80097430u; a += 4) psx_write_word(a, 0);
        ask_json(R"({"cmd":"wtrace_clear","id":1})");
        ask_json(R"({"cmd":"wtrace_boot_reset","id":1})");
        // The store counter keeps running across roads, so each road is measured by the
        // difference. On the checked road, a replay that counted its stores again would show up as
        // a larger difference.
        const uint64_t stores0 = g_guest_store_count;
        run();
        stores.push_back(g_guest_store_count - stores0);
        json d = ask_json(R"({"cmd":"wtrace_dump","id":2,"addr_lo":"0x97420","addr_hi":"0x97430","count":100})");
        // The boot trace's count is folded into the same object, so the key-by-key comparison
        // below covers it too.
        d["boot_stored"] = ask_json(R"({"cmd":"wtrace_boot_dump","id":3,"count":100})")["stored"];
        d.erase("id");
        dumps.push_back(d);
    }
    // Both switches go back to -1, a value none of the roads sets, before the results are checked,
    // so that the last road's choice doesn't carry over to the next test.
    g_psx_interp_fast = -1;
    g_psx_interp_fast_verify = -1;
    EXPECT_EQ(dumps[0]["emitted"], 15) << dumps[0].dump();
    EXPECT_EQ(dumps[0]["boot_stored"], 15);
    for (size_t i = 1; i < dumps.size(); ++i) {
        // The loop below walks the plain road's keys only. The size check catches a key that
        // exists only in the other dump, and a key missing there is read as null and fails the
        // comparison.
        EXPECT_EQ(dumps[i].size(), dumps[0].size()) << roads[i].name;
        for (auto it = dumps[0].begin(); it != dumps[0].end(); ++it)
            EXPECT_EQ(dumps[i][it.key()], it.value()) << roads[i].name << ": " << it.key();
        EXPECT_EQ(stores[i], stores[0]) << roads[i].name << ": guest store count";
    }
}

// Covers the limits of wtrace_dump, the error texts of the range and watch commands, and the list
// of traced ranges through its whole life: emptied, added to, deleted from, filled up and put
// back.
TEST_F(MemoryTraces, DumpClampsAndRangeCommands) {
    ask_json(R"({"cmd":"wtrace_clear","id":1})");
    // 3000 writes are more than one dump returns, so total and emitted come apart: 3000 counted,
    // 2048 sent for a request of 5000.
    for (int i = 0; i < 3000; ++i) psx_write_word(0x80097420u, static_cast<uint32_t>(i));
    const json big = ask_json(R"({"cmd":"wtrace_dump","id":2,"count":5000})");
    EXPECT_EQ(big["emitted"], 2048);
    EXPECT_EQ(big["total"], 3000);
    const json first = ask_json(R"({"cmd":"wtrace_dump","id":2,"count":1,"newest":1})");
    // The last value written is 2999, which is 0xBB7.
    EXPECT_EQ(first["entries"][0]["new"], "0x00000BB7");
    // A frame window whose low end is above its high end is answered with no entries, not with an
    // error.
    EXPECT_EQ(ask_json(R"({"cmd":"wtrace_dump","id":2,"frame_lo":5,"frame_hi":4})")["emitted"], 0);

    // Each line lacks a key or gives a bad value and must come back with ok false and this exact
    // text. Slot 64 is one past the end, because the list holds 64 ranges, slots 0 to 63. Equal
    // bounds are an error for dirty_break_range, unlike for wtrace_range below.
    struct Case {
        const char* line;
        const char* error;
    } cases[] = {
        {R"({"cmd":"wtrace_range","id":3,"hi":"0x10"})", "missing lo"},
        {R"({"cmd":"wtrace_add","id":3,"lo":"0x10"})", "missing hi"},
        {R"({"cmd":"wtrace_del","id":3,"slot":64})", "invalid slot"},
        {R"({"cmd":"wtrace_del","id":3})", "invalid slot"},
        {R"({"cmd":"rtrace_arm","id":3,"lo":"0x10"})", "missing hi"},
        {R"({"cmd":"dirty_break_range","id":3,"lo":"0x100","hi":"0x100"})", "invalid range"},
        {R"({"cmd":"dirty_break_range","id":3,"hi":"0x100"})", "missing lo"},
        {R"({"cmd":"unwatch","id":3,"addr":"0x80001234"})", "watchpoint not found"},
        {R"({"cmd":"watch","id":3})", "missing addr"},
    };
    for (const Case& c : cases) {
        const json r = ask_json(c.line);
        EXPECT_EQ(r["ok"], false) << c.line;
        EXPECT_EQ(r["error"], c.error) << c.line;
    }

    // lo equal to hi empties the list; add and delete move the later ranges down.
    EXPECT_EQ(ask_json(R"({"cmd":"wtrace_range","id":4,"lo":"0x100","hi":"0x100"})")["ok"], true);
    EXPECT_EQ(ask_json(R"({"cmd":"wtrace_ranges","id":4})")["count"], 0);
    // The main trace records only inside its ranges. With the list empty this write leaves the
    // total at 3000.
    psx_write_word(0x80097420u, 1);
    EXPECT_EQ(ask_json(R"({"cmd":"wtrace_stats","id":4})")["total"], 3000);
    // Ranges are kept as physical addresses: 0x80000100 comes back as 0x00000100, and so matches
    // writes through other address segments.
    EXPECT_EQ(ask_json(R"({"cmd":"wtrace_add","id":4,"lo":"0x80000100","hi":"0x200"})")["lo"], "0x00000100");
    ask_json(R"({"cmd":"wtrace_add","id":4,"lo":"0x300","hi":"0x400"})");
    ask_json(R"({"cmd":"wtrace_del","id":4,"slot":0})");
    const json ranges = ask_json(R"({"cmd":"wtrace_ranges","id":4})");
    EXPECT_EQ(ranges["count"], 1);
    EXPECT_EQ(ranges["ranges"][0]["lo"], "0x00000300");
    // 0x80000304 is inside the one range left, 0x300 to 0x400, so the total goes from 3000 to
    // 3001.
    psx_write_word(0x80000304u, 9);
    EXPECT_EQ(ask_json(R"({"cmd":"wtrace_stats","id":4})")["total"], 3001);
    // One range is already there and 63 more make 64. Identical ranges aren't merged, so they are
    // enough to fill the list, and the next add must be refused.
    for (int i = 1; i < 64; ++i) ask_json(R"({"cmd":"wtrace_add","id":4,"lo":"0x300","hi":"0x400"})");
    EXPECT_EQ(ask_json(R"({"cmd":"wtrace_add","id":4,"lo":"0x300","hi":"0x400"})")["ok"], false);
    ask_json(R"({"cmd":"wtrace_disarm_all","id":4})");
    EXPECT_EQ(ask_json(R"({"cmd":"wtrace_stats","id":4})")["ranges"], 0);
    // The other tests count stores in this range, so it must be armed again after the list was
    // emptied.
    ask_json(R"({"cmd":"wtrace_range","id":4,"lo":"0x97420","hi":"0x97430"})");
}

// A full MMIO ring asked for whole makes a reply past the server's 64 MiB limit: the client is
// told so (and what to ask instead), not sent an empty reply; a count that fits is answered.
TEST_F(MemoryTraces, ADumpPastTheReplyLimitIsRefusedWithItsReason) {
    ask_json(R"({"cmd":"mmio_clear","id":1})");
    // Writing ones to the interrupt status register acknowledges nothing, so these writes fill the
    // MMIO ring without changing which interrupts are pending.
    for (uint32_t i = 0; i < 262144; ++i) psx_write_word(0x1F801070u, 0xFFFFFFFFu);
    // 64 MiB over 262144 entries leaves 256 bytes for each, less than an entry takes as text. The
    // later request for 100000 leaves about 671 bytes for each and fits.
    const json whole = ask_json(R"({"cmd":"mmio_dump","id":7,"count":262144})");
    // The refusal still carries the id of the request, so a client can match it to what it asked.
    EXPECT_EQ(whole["id"], 7);
    EXPECT_EQ(whole["ok"], false);
    // value() gives an empty string when there is no error key, so the check below fails with a
    // readable message instead of an exception.
    const std::string why = whole.value("error", "");
    EXPECT_NE(why.find("passes the 64 MiB reply limit: ask for less"), std::string::npos) << why;
    const json part = ask_json(R"({"cmd":"mmio_dump","id":8,"count":100000})");
    EXPECT_EQ(part["ok"], true);
    EXPECT_EQ(part["emitted"], 100000);
    ask_json(R"({"cmd":"mmio_clear","id":1})");
}

// The loop runs at frame 100 and one more GP1 write follows at frame 101, which lets the address
// filter and the frame filter be told apart.
TEST_F(MemoryTraces, DeviceAccessesReachTheMmioAndReadTraces) {
    ask_json(R"({"cmd":"mmio_clear","id":1})");
    ask_json(R"({"cmd":"rtrace_clear","id":1})");
    s_frame_count = 100;
    run();
    s_frame_count = 101;
    psx_write_word(0x1F801814u, 0x03000000u);
    const json gp1 = ask_json(R"({"cmd":"mmio_dump","id":2,"addr":"0x1F801814"})");
    // One write comes from the guest, 0x03000001 at frame 100, and one from the test, 0x03000000
    // at frame 101.
    ASSERT_EQ(gp1["emitted"], 2) << gp1.dump();
    EXPECT_EQ(gp1["entries"][0]["val"], "0x03000001");
    EXPECT_EQ(gp1["entries"][0]["frame"], 100);
    // Both ends of the frame window are included: 100 to 100 selects frame 100, and 101 to 101
    // finds the single write made by the test.
    const json f100 = ask_json(R"({"cmd":"mmio_dump","id":2,"frame_lo":100,"frame_hi":100})");
    for (const json& e : f100["entries"]) EXPECT_EQ(e["frame"], 100);
    EXPECT_EQ(ask_json(R"({"cmd":"mmio_dump","id":2,"frame_lo":101,"frame_hi":101})")["emitted"], 1);

    // Default read ranges: the CD-ROM registers and I_STAT/I_MASK; 0x1F801078 is outside.
    const json reads = ask_json(R"({"cmd":"rtrace_dump","id":3})");
    ASSERT_EQ(reads["emitted"], 2) << reads.dump();
    EXPECT_EQ(reads["entries"][0]["addr"], "0x1F801802");
    // The width is that of the guest's load, here the two bytes of an lhu.
    EXPECT_EQ(reads["entries"][0]["w"], 2);
    EXPECT_EQ(reads["entries"][1]["addr"], "0x1F801074");

    const json ranges = ask_json(R"({"cmd":"rtrace_ranges","id":4})");
    const int n = ranges["count"];
    // The arming starts from however many default ranges there are and goes up to the limit of
    // eight. As with the write ranges, equal ones take a slot each.
    for (int i = n; i < 8; ++i) EXPECT_EQ(ask_json(R"({"cmd":"rtrace_arm","id":5,"lo":"0x1F801100","hi":"0x1F801104"})")["ok"], true);
    const json ninth = ask_json(R"({"cmd":"rtrace_arm","id":5,"lo":"0x1F801100","hi":"0x1F801104"})");
    EXPECT_EQ(ninth["error"], "max ranges reached");
    EXPECT_EQ(ask_json(R"({"cmd":"rtrace_stats","id":6})")["ranges"], 8);
    // No command takes a read range back: give the next test in this process the ranges it had.
    *debug_history_trace_stores().rtrace_range_count = n;
}

// Fills the eight watch slots, checks that a freed slot is used again, and then arms and clears
// the dirty break range.
TEST_F(MemoryTraces, WatchSlotsAndDirtyBreak) {
    std::vector<int> slots;
    // The same address may be watched more than once, and each request takes its own slot.
    for (int i = 0; i < 8; ++i) {
        const json r = ask_json(R"({"cmd":"watch","id":1,"addr":"0x80001000"})");
        ASSERT_EQ(r["ok"], true);
        slots.push_back(r["slot"]);
    }
    EXPECT_EQ(ask_json(R"({"cmd":"watch","id":1,"addr":"0x80001004"})")["error"], "all watchpoint slots full (max 8)");
    EXPECT_EQ(ask_json(R"({"cmd":"unwatch","id":2,"addr":"0x80001000"})")["ok"], true);
    // Slot 0 is handed out again, so unwatch freed the first match and a new watch goes into the
    // lowest free slot.
    EXPECT_EQ(ask_json(R"({"cmd":"watch","id":1,"addr":"0x80001004"})")["slot"], 0);
    // Seven watches on this address can be left at most, so eight requests are enough. Those that
    // find nothing more answer with an error, which is ignored here.
    for (int i = 0; i < 8; ++i) ask_json(R"({"cmd":"unwatch","id":2,"addr":"0x80001000"})");
    ask_json(R"({"cmd":"unwatch","id":2,"addr":"0x80001004"})");

    const json armed = ask_json(R"({"cmd":"dirty_break_range","id":3,"lo":"0x80010000","hi":"0x80010100"})");
    EXPECT_EQ(armed["active"], true);
    const json state = ask_json(R"({"cmd":"dirty_break_state","id":4})");
    EXPECT_EQ(state["active"], true);
    // The break was armed by a range and no guest code has run since, so there is no target
    // address yet and nothing is paused.
    EXPECT_EQ(state["target"], "0x00000000");
    EXPECT_EQ(state["paused"], false);
    // The range contains kCode, where run() starts, so it has to be disarmed before another test
    // runs guest code.
    ask_json(R"({"cmd":"dirty_break_clear","id":5})");
    EXPECT_EQ(ask_json(R"({"cmd":"dirty_break_state","id":4})")["active"], false);
}

// The nine fingerprints against an independent python implementation over the stores the
// all-writes ring recorded.
TEST_F(MemoryTraces, FingerprintsMatchAnIndependentImplementation) {
    // The request only marks the reset; the call after it, standing in for a loaded savestate,
    // carries it out and returns 1. From there the fingerprints start at their initial values, the
    // same ones the script's list h starts with.
    debug_server_request_fp_reset_on_load();
    ASSERT_EQ(write_trace_note_savestate_loaded(), 1);
    const uint64_t before = ask_json(R"({"cmd":"wtrace_all_stats","id":1})")["total"];
    run();
    const uint64_t after = ask_json(R"({"cmd":"wtrace_all_stats","id":1})")["total"];
    uint64_t fp[9];
    // The fingerprints are read straight after the run with no store in between, so they cover the
    // same stores as the entries counted from before to after.
    write_trace_fingerprints(fp);
    // One dump returns at most 2048 entries. With more stores than that, the resize below would
    // pad the list with nulls instead of cutting it.
    ASSERT_LE(after - before, 2048u);
    const json all = ask_json("{\"cmd\":\"wtrace_all_dump\",\"id\":2,\"count\":2048,\"newest\":1}");
    std::vector<json> stores(all["entries"].begin(), all["entries"].end());
    // The dump is newest first, so the run's own stores are at the front and cutting the tail
    // removes what the ring held from earlier.
    stores.resize(after - before);
    cvx_test::TempDir dir;
    std::string list;
    // Most of the values are chained hashes that depend on the order of the stores, so the list is
    // turned round to oldest first.
    for (auto it = stores.rbegin(); it != stores.rend(); ++it)
        list += (*it)["addr"].get<std::string>() + " " + (*it)["new"].get<std::string>() + " " +
                (*it)["pc"].get<std::string>() + "\n";
    cvx_test::write_text(dir / "stores.txt", list);
    // RAM stores below 0x200000 feed values 0 to 3: a hash of address and value, a hash of PCs, a
    // count, and a sum of mixed pairs that doesn't depend on order. Scratchpad stores feed 6 and
    // 7. Python integers don't wrap, hence the masks with M; & binds tighter than ^ there, so a
    // product is cut to 64 bits before the next value is mixed in. Other addresses are skipped and
    // values 4, 5 and 8 aren't printed.
    cvx_test::write_text(dir / "fp.py", R"(import sys
M = (1 << 64) - 1
P = 0x100000001B3
def mix(z):
    z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & M
    z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & M
    return z ^ (z >> 31)
h = [0x14650FB0739D0383, 0x14650FB0739D0383, 0, 0, 0x14650FB0739D0383, 0, 0x14650FB0739D0383, 0, 0]
for line in open(sys.argv[1]):
    a, v, pc = (int(x, 16) for x in line.split())
    if 0x1F800000 <= a < 0x1F800400:
        h[6] = ((((h[6] ^ a) * P & M ^ v) * P & M ^ pc) * P) & M
        h[7] += 1
    elif a < 0x200000:
        h[0] = (((h[0] ^ a) * P & M ^ v) * P) & M
        h[1] = ((h[1] ^ pc) * P) & M
        h[2] += 1
        h[3] = (h[3] + mix(((a << 32 | v) + 0x9E3779B97F4A7C15) & M)) & M
print(" ".join("%x" % x for x in h[:4] + h[6:8]))
)");
    std::string out;
    ASSERT_EQ(cvx_test::run_command("python3 " + (dir / "fp.py").string() + " " + (dir / "stores.txt").string(), &out), 0);
    char want[512];
    // The format has to equal the script's print: lower-case hex without leading zeros, single
    // spaces and a closing newline.
    std::snprintf(want, sizeof want, "%llx %llx %llx %llx %llx %llx\n", (unsigned long long)fp[0], (unsigned long long)fp[1],
                  (unsigned long long)fp[2], (unsigned long long)fp[3], (unsigned long long)fp[6], (unsigned long long)fp[7]);
    EXPECT_EQ(out, want);
    // The loop makes one scratchpad store, at offset 0x10 from 0x1F800000, and it is outside the
    // three rounds.
    EXPECT_EQ(fp[7], 1u);
    EXPECT_GT(fp[5], 0u);  // the GP1 write
}

}  // namespace

namespace {

// Asks the DMA, event timing, video, timer and pacing commands for their state, after causing the
// DMA and the video change they should report.
TEST_F(MemoryTraces, DeviceStatusCommands) {
    // A real DMA: an OTC clear of 16 words on channel 6 leaves start and complete records.
    psx_write_word(0x1F8010F0u, 0x0F000000u);  // DPCR: channel 6 enabled
    // Channel 6 clears downwards from this address: 16 words from 0x1040 end at 0x1004. The
    // control register is written last because that write starts the transfer, and address and
    // count must be in place by then.
    psx_write_word(0x1F8010E0u, 0x00001040u);
    psx_write_word(0x1F8010E4u, 16);
    psx_write_word(0x1F8010E8u, 0x11000002u);
    const json one = ask_json(R"({"cmd":"dma_trace_dump","id":1,"count":0})");
    EXPECT_GT(one["total"].get<uint64_t>(), 0u);
    // A count of 0 may be raised to one entry, but no further.
    EXPECT_LE(one["emitted"].get<int>(), 1);
    const json all = ask_json(R"({"cmd":"dma_trace_dump","id":1,"count":16384})");
    // The entries run from oldest to newest, so the transfer just made is the last one.
    EXPECT_EQ(all["entries"][all["emitted"].get<int>() - 1]["ch"], 6) << all.dump();
    ask_json(R"({"cmd":"dma_trace_clear","id":2})");
    const json cleared = ask_json(R"({"cmd":"dma_trace_dump","id":3})");
    EXPECT_EQ(cleared["total"], 0);
    EXPECT_EQ(cleared["oldest"], 0);
    EXPECT_EQ(cleared["emitted"], 0);
    EXPECT_EQ(ask_json(R"({"cmd":"dma_hold_ring","id":4,"frame_lo":10,"frame_hi":5})")["emitted"], 0);
    EXPECT_EQ(ask_json(R"({"cmd":"dma_state","id":4})")["channels"].size(), 7u);

    psx_write_word(0x1F801074u, 0);
    const json ev = ask_json(R"({"cmd":"cycles_to_next_event","id":5})");
    EXPECT_EQ(ev["i_mask"], "0x00000000");
    // The summary figure must be the smallest of the four device figures in the same reply, even
    // with the interrupt mask at zero.
    const uint32_t least = std::min({ev["timers"].get<uint32_t>(), ev["cdrom"].get<uint32_t>(), ev["dma"].get<uint32_t>(),
                                     ev["sio"].get<uint32_t>()});
    EXPECT_EQ(ev["cycles_to_next_event"].get<uint32_t>(), least);

    // Setting the standard to non-PAL first makes the next call a real change whatever an earlier
    // test left, so the change counter must grow by exactly one.
    psx_video_timing_set_pal(0);
    const uint32_t changes = ask_json(R"({"cmd":"vblank_rate","id":6})")["video_standard_changes"];
    psx_video_timing_set_pal(1);
    const json pal = ask_json(R"({"cmd":"vblank_rate","id":6})");
    EXPECT_EQ(pal["video_standard"], "PAL");
    EXPECT_EQ(pal["video_standard_changes"], changes + 1);
    psx_video_timing_set_pal(0);
    EXPECT_EQ(ask_json(R"({"cmd":"timers_state","id":7})")["timers"].size(), 3u);
    EXPECT_EQ(ask_json(R"({"cmd":"pace_state","id":8})")["bus_owner"], "none");
}

}  // namespace

namespace {

// Dispatches are recorded only while the watched thread is the current one, until the trigger
// address is dispatched; the watch slots follow memory writes on whichever thread makes them.
TEST_F(MemoryTraces, ParityTraceFollowsTheWatchedThreadAndFreezesAtItsTrigger) {
    const uint32_t watch[6] = {0x801FEB78u, 0x8006D9ACu, 0x800CD3F8u, 0x800CD3FCu, 0x800CD404u, 0x800200F4u};
    // The thread block to watch, the trigger address, and the offset in the thread block where the
    // saved EPC is read: the test puts 0x80040000 at block + 136 and finds it as "epc".
    parity_trace_config(0xA000E35Cu, 0x800CD3F8u, 136, 0, watch, 6);  // the start-up's defaults
    parity_trace_arm(1);
    ask_json(R"({"cmd":"parity_ctl","id":1,"reset":1})");
    psx_write_word(0x108, 0x80001000u);      // process block -> current TCB
    psx_write_word(0x80001000u, 0xA000E400u);  // another thread runs
    debug_server_trace_dispatch(0x80012345u);
    // The write below comes from the test and not from guest code, so the PC it should be credited
    // to is set by hand.
    g_debug_last_store_pc = 0x80055550u;
    psx_write_word(0x8006D9ACu, 0x77);  // watch slots still follow writes
    EXPECT_EQ(ask_json(R"({"cmd":"parity_ctl","id":2})")["total"], 0);

    // The watched thread becomes current and gets its EPC before the dispatches, since the entries
    // must already show both.
    psx_write_word(0x80001000u, 0xA000E35Cu);
    psx_write_word(0xA000E35Cu + 136, 0x80040000u);
    for (int i = 0; i < 100; ++i) debug_server_trace_dispatch(0x80012345u);
    const json runs = ask_json(R"({"cmd":"parity_dump","id":3,"transitions":1})");
    // "transitions" folds equal neighbours into one entry with a repeat count, so 100 equal
    // dispatches come back as one. The later request without it gets five single entries from the
    // same ring.
    ASSERT_EQ(runs["emitted"], 1) << runs.dump();
    const json& r = runs["entries"][0];
    EXPECT_EQ(r["reps"], 100);
    EXPECT_EQ(r["kind"], "dispatch");
    EXPECT_EQ(r["cur_tcb"], "0xA000E35C");
    EXPECT_EQ(r["epc"], "0x80040000");
    EXPECT_EQ(r["w"][1], "0x00000077");
    EXPECT_EQ(r["wwpc"][1], "0x80055550");
    // The slot remembers the thread that was current at the write, 0xA000E400, though the entry
    // itself belongs to 0xA000E35C.
    EXPECT_EQ(r["wwt"][1], "0xA000E400");
    EXPECT_EQ(ask_json(R"({"cmd":"parity_dump","id":3,"count":5})")["emitted"], 5);

    debug_server_trace_dispatch(0x800CD3F8u);
    debug_server_trace_dispatch(0x80012345u);  // frozen: not recorded
    const json last = ask_json(R"({"cmd":"parity_dump","id":4,"count":1})");
    EXPECT_EQ(last["entries"][0]["kind"], "trigger");
    EXPECT_EQ(last["frozen"], 1);
    // 100 dispatches and the trigger itself make 101; the one after the trigger isn't counted.
    EXPECT_EQ(last["total"], 101);
    // An arm value of 2 changes nothing: the trace stays armed, and stays frozen as well.
    const json same = ask_json(R"({"cmd":"parity_ctl","id":5,"arm":2})");
    EXPECT_EQ(same["armed"], 1);
    EXPECT_EQ(same["frozen"], 1);
    ask_json(R"({"cmd":"parity_ctl","id":6,"arm":0,"reset":1})");
    EXPECT_EQ(g_parity_trace_armed, 0);
}

// Three raises while armed and one after disarming: the last must not be recorded.
TEST_F(MemoryTraces, DeviceTraceKeepsInterruptRaises) {
    ask_json(R"({"cmd":"devtrace_ctl","id":1,"arm":1,"reset":1})");
    psx_irq_raise(0, 0);
    psx_irq_raise(2, 5);
    psx_irq_raise(0, 0);
    ask_json(R"({"cmd":"devtrace_ctl","id":1,"arm":0})");
    psx_irq_raise(0, 0);
    const json v = ask_json(R"({"cmd":"devtrace_dump","id":2,"src":0})");
    // The total counts the recorded raises of both sources, while emitted counts those left by the
    // source filter: 3 and 2.
    EXPECT_EQ(v["total"], 3);
    ASSERT_EQ(v["emitted"], 2);
    for (const json& e : v["events"]) EXPECT_EQ(e["src"], "vblank");
    const json cd = ask_json(R"({"cmd":"devtrace_dump","id":2,"src":2})");
    EXPECT_EQ(cd["events"][0]["detail"], 5);
    EXPECT_EQ(ask_json(R"({"cmd":"devtrace_dump","id":3,"cyc_lo":"100","cyc_hi":"100"})")["emitted"], 0);
}

}  // namespace

namespace {

// Goes through the readers of the function, dispatch and kernel call records, first while they are
// empty and then with records put in by hand.
TEST_F(MemoryTraces, FunctionAndDispatchReaders) {
    const json empty = ask_json(R"({"cmd":"fn_entry_dump","id":1})");
    EXPECT_EQ(empty["emitted"], 0);
    EXPECT_TRUE(empty["entries"].empty());
    // An address without 0x is read as hex too. The second command gives only hi and must leave lo
    // as it was, as the stats below show.
    ask_json(R"({"cmd":"fn_filter","id":2,"lo":"80010000","hi":"0x80020000"})");
    ask_json(R"({"cmd":"fn_filter","id":2,"hi":"0x80030000"})");
    const json st = ask_json(R"({"cmd":"fn_stats","id":3})");
    EXPECT_EQ(st["recorded"], false);
    EXPECT_EQ(st["filter_lo"], "0x80010000");
    EXPECT_EQ(st["filter_hi"], "0x80030000");
    EXPECT_EQ(st["active"], 1);
    ask_json(R"({"cmd":"fn_disable","id":3})");

    EXPECT_EQ(ask_json(R"({"cmd":"fntrace_arm","id":4})")["error"], "missing target");
    EXPECT_EQ(ask_json(R"({"cmd":"fntrace_arm","id":4,"target":"0x80012340"})")["armed"], 1);
    ask_json(R"({"cmd":"fntrace_arm","id":4,"target":"0xFFFFFFFF"})");
    ask_json(R"({"cmd":"fntrace_arm","id":4,"target":"0"})");
    // The targets 0xFFFFFFFF and 0 don't become entries of their own, and after them the target
    // armed before is gone too.
    EXPECT_EQ(ask_json(R"({"cmd":"fntrace_armed","id":5})")["count"], 0);

    // The dispatcher's own tail: as many addresses as it holds, and no "recorded":false.
    const json tail = ask_json(R"({"cmd":"dispatch_tail","id":6})");
    EXPECT_FALSE(tail.contains("recorded"));
    EXPECT_EQ(tail["addrs"].size(), tail["count"].get<size_t>());
    EXPECT_EQ(tail["count"].get<uint64_t>(), std::min<uint64_t>(tail["total"].get<uint64_t>(), 128));
    EXPECT_EQ(ask_json(R"({"cmd":"dispatch_check","id":7,"addr":"0"})")["found"], false);

    // Five records of one address and one of another: the summary puts the more frequent first,
    // while tail 1 returns the newest, which is the other one. Asking twice must give the same
    // order.
    for (int i = 0; i < 5; ++i) psx_unknown_dispatch_record(0x80050000u, 0x50000u, 0, 0, 0);
    psx_unknown_dispatch_record(0x80060000u, 0x60000u, 0, 0, 0);
    const json s1 = ask_json(R"({"cmd":"unknown_dispatch_log","id":8})");
    const json s2 = ask_json(R"({"cmd":"unknown_dispatch_log","id":8})");
    EXPECT_EQ(s1["summary"], s2["summary"]);
    EXPECT_EQ(s1["summary"][0]["phys"], "0x00050000");
    // At least five, since the log belongs to the process and may hold earlier records of this
    // address.
    EXPECT_GE(s1["summary"][0]["count"].get<int>(), 5);
    EXPECT_EQ(ask_json(R"({"cmd":"unknown_dispatch_log","id":8,"tail":1})")["entries"][0]["phys"], "0x00060000");

    const json b0 = ask_json(R"({"cmd":"bioscall_dump","id":9,"tail":5})");
    // The reply's tail is the number of calls it can show, not the 5 asked for.
    EXPECT_EQ(b0["tail"], 0);
    EXPECT_TRUE(b0["entries"].empty());
    psx_bioscall_record(0xA0, 0x3F, 0x80001234u, 1, 2, 3, 4, 0x80010000u);
    psx_bioscall_record(0xA0, 0x3F, 0x80001234u, 1, 2, 3, 4, 0x80010000u);
    psx_bioscall_record(0xB0, 0x12, 0x80001238u, 1, 2, 3, 4, 0x80010000u);
    const json counts = ask_json(R"({"cmd":"bioscall_dump","id":9,"table":"0xA0"})");
    ASSERT_EQ(counts["counts"].size(), 1u);
    EXPECT_EQ(counts["counts"][0]["count"], 2);
    // The index filter is decimal here: 18 is the 0x12 of the B0 call, so one of the three records
    // matches.
    EXPECT_EQ(ask_json(R"({"cmd":"bioscall_dump","id":9,"tail":5,"index":18})")["entries"].size(), 1u);
    EXPECT_EQ(ask_json(R"({"cmd":"ce_profile","id":10})")["ce"]["cur_frame"], 4294967295u);
    EXPECT_TRUE(ask_json(R"({"cmd":"stack_profile","id":10})")["sp"].contains("samples"));
}

}  // namespace

namespace {

TEST_F(MemoryTraces, ProbeArmingAndTheCycleWatchOverRealBlocks) {
    // The expected counts show the rules of the list: commas and spaces both separate, a repeated
    // address counts once, 17 addresses are cut to 16, and an nd_intro value adds addresses of its
    // own.
    struct Case {
        const char* line;
        int n_pcs;
    } cases[] = {
        {R"({"cmd":"pc_probe_arm","id":1,"nd_intro":7})", 9},
        {R"({"cmd":"pc_probe_arm","id":1,"pcs":"0x80010000,0x80010000"})", 1},
        {R"({"cmd":"pc_probe_arm","id":1,"pcs":"1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17"})", 16},
        {R"({"cmd":"pc_probe_arm","id":1,"nd_intro":2,"pcs":"0x80044580 0x80099999"})", 9},
    };
    for (const Case& c : cases) EXPECT_EQ(ask_json(c.line)["n_pcs"], c.n_pcs) << c.line;
    // A list past 511 bytes is read whole: its last address is probed, not the cut start of it.
    const json padded = ask_json(R"({"cmd":"pc_probe_arm","id":1,"pcs":"0x80010000)" + std::string(600, ' ') +
                                 R"(0x80012344"})");
    EXPECT_EQ(padded["n_pcs"], 2) << padded.dump();
    EXPECT_EQ(ask_json(R"({"cmd":"pc_probe_dump","id":2})")["slots"][1]["pc"], "0x00012344");
    EXPECT_EQ(ask_json(cases[3].line)["n_pcs"], 9);  // armed as the checks below expect
    // Bit 2 of the block interest mask belongs to the PC probe and bit 1 to the cycle watch. Each
    // must be dropped with its own command, as checked further down.
    EXPECT_EQ(g_psx_debug_block_interest & 2, 2);
    // An arm request with nothing to probe is an error, and it also disarms what was armed before:
    // the next two checks see the probe off and its bit clear.
    EXPECT_EQ(ask_json(R"({"cmd":"pc_probe_arm","id":1})")["error"], "pc_probe_arm needs pcs=... and/or nd_intro=1..5");
    EXPECT_EQ(ask_json(R"({"cmd":"pc_probe_dump","id":2})")["armed"], 0);
    EXPECT_EQ(g_psx_debug_block_interest & 2, 0);

    EXPECT_EQ(ask_json(R"({"cmd":"cyc_watch","id":3})")["error"], "cyc_watch requires pc");
    const json big = ask_json(R"({"cmd":"cyc_watch","id":3,"pc":"0x80010000","end":"0","n":5000})");
    // 5000 hits are cut to 1024, and an end of 0 means a single address, not a region.
    EXPECT_EQ(big["max_hits"], 1024);
    EXPECT_EQ(big["region"], 0);
    run();
    const json hits = ask_json(R"({"cmd":"cyc_watch_dump","id":4})");
    ASSERT_GE(hits["hits"].get<int>(), 1) << hits.dump();
    // run() enters at kCode, so the first hit is the entry block, given as a physical address.
    EXPECT_EQ(hits["entries"][0]["pc"], "0x00010000");
    ask_json(R"({"cmd":"cyc_watch_clear","id":5})");
    EXPECT_EQ(g_psx_debug_block_interest & 1, 0);
    EXPECT_TRUE(ask_json(R"({"cmd":"probe_trace","id":6,"count":0})")["entries"].empty());
    EXPECT_EQ(ask_json(R"({"cmd":"xprobe_watch","id":7})")["count"], 0);
}

}  // namespace

namespace {

// Only listed, not run: the test that registers it executes no guest code.
int override_stub(CPUState*) { return 0; }

TEST_F(MemoryTraces, InterpreterAndCodeStatusCommands) {
    const json block = ask_json(R"({"cmd":"dirty_block_log","id":1})");
    EXPECT_EQ(block["total"], 0);
    EXPECT_EQ(block["emitted"], 0);
    // A window of 0 is raised to 1.
    EXPECT_EQ(ask_json(R"({"cmd":"freeze_check","id":2,"window":0})")["window"], 1);
    EXPECT_EQ(ask_json(R"({"cmd":"guest_tty_dump","id":3,"tail":0})")["hex"], "");

    const std::filesystem::path old = std::filesystem::current_path();
    cvx_test::TempDir dir;
    // The server runs in this process and writes its dumps below the current directory, so
    // changing the directory here sends the file into the temporary one. It is put back before the
    // checks and before the temporary directory goes out of scope.
    std::filesystem::current_path(dir.path());
    const json file = ask_json(R"({"cmd":"dirty_insn_dump_file","id":4})");
    const std::string text = cvx_test::read_text(dir / "debug_dumps" / "dirty_insn_log.json");
    // A path that climbs out of the dump directory must be refused.
    const json refused = ask_json(R"({"cmd":"dirty_block_dump_file","id":4,"path":"../x.json"})");
    std::filesystem::current_path(old);
    EXPECT_EQ(file["ok"], true);
    EXPECT_FALSE(text.empty());
    EXPECT_TRUE(json::parse(text).is_array());
    EXPECT_EQ(refused["ok"], false);

    // Three requests that don't arm the watch: equal bounds, the old spelling with lo 0, and lo
    // without hi. Each explains itself in the note and reports armed false.
    struct Case {
        const char* line;
        const char* want;
    } callret[] = {
        {R"({"cmd":"callret_watch","id":5,"lo":"0x80010000","hi":"0x80010000"})", "empty window (hi <= lo) - NOT recording"},
        {R"({"cmd":"callret_watch","id":5,"lo":"0"})", "disarmed (legacy lo=0 spelling; prefer disarm=true)"},
        {R"({"cmd":"callret_watch","id":5,"lo":"0x80010000"})",
         "pass BOTH lo and hi (hi > lo) to arm, or disarm=true to stop; window left unchanged"},
    };
    for (const Case& c : callret) {
        const json r = ask_json(c.line);
        EXPECT_EQ(r["note"], c.want) << c.line;
        EXPECT_EQ(r["armed"], false) << c.line;
    }
    ask_json(R"({"cmd":"callret_watch","id":5,"lo":"0x80010000","hi":"0x80020000"})");
    EXPECT_EQ(ask_json(R"({"cmd":"callret_watch","id":5,"disarm":1})")["armed"], false);
    EXPECT_EQ(ask_json(R"({"cmd":"callret_watch","id":5})")["total"], 0);

    // The list is emptied first so that the two overrides are entries 0 and 1, and again
    // afterwards so that the stub doesn't stay registered for later tests.
    func_override_reset_for_tests();
    func_override_add("self_timed", 0x80030000u, override_stub, -1);
    func_override_add("fixed", 0x80030100u, override_stub, 40);
    const json ov = ask_json(R"({"cmd":"func_override","id":6})");
    // A credit of -1 is shown as "self"; a number from 0 up, like the 40 of the second entry, is
    // shown as it is.
    EXPECT_EQ(ov["overrides"][0]["credit"], "self");
    EXPECT_EQ(ov["overrides"][1]["credit"], 40);
    func_override_reset_for_tests();

    EXPECT_EQ(ask_json(R"({"cmd":"insn_freeze","id":7,"addr":"0x80011000","nth":3})")["freeze_addr"], "0x00011000");
    const json keep = ask_json(R"({"cmd":"insn_freeze","id":7})");
    EXPECT_EQ(keep["freeze_addr"], "0x00011000");
    // Without an address the command keeps the old one, but nth isn't kept: it goes from 3 back to
    // 1.
    EXPECT_EQ(keep["nth"], 1);
    EXPECT_EQ(ask_json(R"({"cmd":"s3_smear_watch","id":8,"lo":"0x10"})")["armed"], false);
    EXPECT_EQ(ask_json(R"({"cmd":"insn_freeze_snapshot","id":9})")["regs"].size(), 32u);
    ask_json(R"({"cmd":"insn_freeze","id":7,"addr":"0"})");
}

}  // namespace

namespace {

// Reads the thread, restore, register and interrupt traces while they are empty, then the
// interrupt ring at its widest, the event table in guest RAM, and finally the replies without a
// CPU.
TEST_F(MemoryTraces, ThreadRestoreAndIrqReaders) {
    for (const char* line : {R"({"cmd":"thread_trace","id":1})", R"({"cmd":"thread_trace","id":1,"tcb":"0xA000E35C","newest":1})",
                             R"({"cmd":"thread_trace","id":1,"seq_lo":"5","kind":"8"})"}) {
        const json r = ask_json(line);
        EXPECT_EQ(r["total"], 0) << line;
        EXPECT_EQ(r["emitted"], 0) << line;
        EXPECT_EQ(r["oldest_seq"], 0) << line;
        EXPECT_TRUE(r["entries"].empty()) << line;
    }
    EXPECT_EQ(ask_json(R"({"cmd":"restore_trace_window","id":2})")["error"], "missing byte_seq");
    EXPECT_EQ(ask_json(R"({"cmd":"restore_trace_window","id":2,"byte_seq":0})")["emitted"], 0);
    EXPECT_EQ(ask_json(R"({"cmd":"sreg_trace_find","id":3})")["found"], false);
    EXPECT_EQ(ask_json(R"({"cmd":"sreg_trace_stats","id":3})")["capacity"], 262144);
    EXPECT_EQ(ask_json(R"({"cmd":"irqctx_ring","id":4,"frame_lo":10,"frame_hi":5})")["emitted"], 0);
    {
        // A full default window of entries at their widest numbers: every one comes back whole
        // (the reply's room once ran out inside the last of 128 typical ones).
        const uint64_t saved_seq = g_irqctx_seq;
        for (uint32_t i = 0; i < PSX_IRQCTX_RING_SIZE; ++i) {
            PsxIrqCtxEntry& e = g_irqctx_ring[i];
            // All ones give unsigned fields their longest decimal form but make signed ones -1,
            // only two characters. The four signed fields therefore get the smallest int, which
            // prints as 11 characters.
            std::memset(&e, 0xFF, sizeof e);
            e.seq = ~0ull - 1;
            e.dma_depth = e.cdrom_dma_active = e.vblank = e.pump_site = -2147483647 - 1;
        }
        // The reader goes by this counter, so 1000 makes it take the hand-filled ring as recorded
        // and return a full window of 128. Both ring and counter are reset below.
        g_irqctx_seq = 1000;
        const json wide = ask_json(R"({"cmd":"irqctx_ring","id":4})");
        EXPECT_EQ(wide["emitted"], 128);
        EXPECT_EQ(wide["entries"].size(), 128u);
        std::memset(g_irqctx_ring, 0, sizeof(PsxIrqCtxEntry) * PSX_IRQCTX_RING_SIZE);
        g_irqctx_seq = saved_seq;
    }

    psx_write_word(0x120, 0x80001000u);
    // This word is the table's size in bytes and an entry takes 28: 1000 / 28 gives 35, which is
    // cut to 32. The later size of 20 is less than one entry and gives none.
    psx_write_word(0x124, 1000);
    // The second entry starts 28 bytes into the table, and its first word is the class.
    psx_write_word(0x80001000u + 28, 0xF0000011u);
    const json big = ask_json(R"({"cmd":"evcb_snapshot","id":5})");
    EXPECT_EQ(big["snapshot"]["entry_count"], 32);
    EXPECT_EQ(big["snapshot"]["entries"][1]["class"], "0xF0000011");
    psx_write_word(0x124, 20);
    const json small = ask_json(R"({"cmd":"evcb_snapshot","id":5})");
    EXPECT_EQ(small["snapshot"]["entry_count"], 0);
    EXPECT_TRUE(small["snapshot"]["entries"].empty());

    // Only the exact lower-case "conservative" selects that mode. Other text, including a capital
    // C, falls to normal, so the last row also leaves the setting at normal.
    struct Case {
        const char* mode;
        const char* want;
    } modes[] = {{"conservative", "conservative"}, {"Conservative", "normal"}, {"normal", "normal"}, {"fast", "normal"}};
    for (const Case& c : modes) {
        const std::string line = std::string(R"({"cmd":"overlay_native_event_granularity","id":6,"mode":")") + c.mode + "\"}";
        EXPECT_EQ(ask_json(line)["event_granularity"], c.want) << c.mode;
    }
    EXPECT_EQ(ask_json(R"({"cmd":"overlay_native_event_granularity","id":6})")["error"], "missing mode (conservative|normal)");

    // With the CPU pointer taken away, irq_state still answers, with zeros for the registers,
    // while evcb_snapshot answers with an error.
    debug_server_set_cpu(nullptr);
    const json st = ask_json(R"({"cmd":"irq_state","id":7})");
    EXPECT_EQ(st["cop0_sr"], "0x00000000");
    EXPECT_EQ(st["IEc"], 0);
    EXPECT_EQ(ask_json(R"({"cmd":"evcb_snapshot","id":5})")["error"], "no cpu ptr");
    EXPECT_EQ(ask_json(R"({"cmd":"evcb_walk_stats","id":8})")["ring_cap"], 4096);
}

}  // namespace

namespace {

// While a movie plays (the host frame sets the quiet flag) stores reach no trace and only the
// quiet count grows.
TEST_F(MemoryTraces, QuietWhileAMoviePlays) {
    uint64_t before[9], after[9];
    write_trace_fingerprints(before);
    const uint64_t all = ask_json(R"({"cmd":"wtrace_all_stats","id":1})")["total"];
    const uint64_t main = ask_json(R"({"cmd":"wtrace_stats","id":1})")["total"];
    ASSERT_EQ(debug_server_set_fmv_quiet(1), 1);
    for (int i = 0; i < 10; ++i) psx_write_word(0x80097420u, static_cast<uint32_t>(i + 1));
    psx_write_word(0x1F801814u, 0x03000001u);
    debug_server_set_fmv_quiet(0);
    write_trace_fingerprints(after);
    // The ten RAM writes and the GP1 write make 11. Value 8 is the quiet count; the eight before
    // it are the hashes and counts that must stand still.
    EXPECT_EQ(after[8], before[8] + 11);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(after[i], before[i]) << i;
    EXPECT_EQ(ask_json(R"({"cmd":"wtrace_all_stats","id":2})")["total"], all);
    EXPECT_EQ(ask_json(R"({"cmd":"wtrace_stats","id":2})")["total"], main);
}

}  // namespace

namespace {

// The kernel call ring behind hle_dump, filled past its 16,384 entries by real native-kernel
// calls (a native boot of an empty executable, then B0 calls with changing arguments, which the
// ring does not fold together).
class HleRing : public ::testing::Test {
protected:
    // Boots the native kernel with a program of two nops and gives it an event table, so that the
    // test can call B0 functions without a guest program making the calls.
    void SetUp() override {
        cvx_test::test_server_port();
        cvx_test::boot_memory();
        psx_cpu_state_init(&cpu);
        ASSERT_EQ(psx_bios_activate(&OpenBIOS_psx_bios_backend), 1);
        PsxDiscBootHeader h;
        h.initial_pc = h.text_addr = 0x80010000u;
        h.text_size = 8;
        const PsxDiscSystemConfig cnf;
        const std::vector<uint8_t> text(8, 0);
        std::string err;
        ASSERT_TRUE(psx_native_bios_boot_from(cpu, h, cnf, text.data(), 8, err)) << err;
        psx_bios_hle_configure_native();
        psx_host_write_word(0x80000120u, 0x80030000u);  // an event table of two empty blocks
        // The size is in bytes: two entries of 28 make 56, which are the 14 words cleared below.
        psx_host_write_word(0x80000124u, 56);
        for (uint32_t i = 0; i < 14; ++i) psx_host_write_word(0x80030000u + 4 * i, 0);
    }
    void TearDown() override {
        // The kernel backend and its settings are global, so they are taken down here; the other
        // fixture doesn't set them itself.
        psx_bios_hle_configure(0, 0);
        psx_bios_active = nullptr;
        dirty_ram_ld_delay_discard();
    }
    // Makes the call as a guest would: the event in register 4, the function number 0x0B in
    // register 9 and the return address in register 31. Register 6 isn't an argument of TestEvent,
    // so changing it alters the record and not the result.
    void test_event(uint32_t n) {  // TestEvent(0xF1000000), the third argument changing
        cpu.gpr[4] = 0xF1000000u;
        cpu.gpr[6] = n;
        cpu.gpr[9] = 0x0B;
        cpu.gpr[31] = 0x80010000u;
        ASSERT_EQ(bios_hle_dispatch(&cpu, 0xB0u), 1);
    }
    CPUState cpu;
};

TEST_F(HleRing, DumpStartsWhereTheRingStillReaches) {
    // 100 calls more than the ring holds push out whatever the boot recorded, so each entry still
    // in it is a TestEvent and even the oldest must show function 0x0B.
    for (uint32_t i = 0; i < PSX_HLE_RING_SIZE + 100; ++i) test_event(i);
    const uint64_t total = psx_hle_ring_seq();
    ASSERT_GT(total, PSX_HLE_RING_SIZE + 99);
    // The oldest entry still held is total - PSX_HLE_RING_SIZE. A "since" before that, or a tail
    // longer than the ring, is moved up to it; a shorter tail starts that many entries before
    // total.
    struct Case {
        const char* keys;
        uint64_t start, entries;
    } cases[] = {
        {R"("tail":1,"since":0)", total - PSX_HLE_RING_SIZE, PSX_HLE_RING_SIZE},  // older than the ring reaches
        {R"("tail":1,"since":50)", total - PSX_HLE_RING_SIZE, PSX_HLE_RING_SIZE},
        {R"("tail":1,"since":)", 0, 0},  // since = total - 5, filled in below
        {R"("tail":3)", total - 3, 3},
        {R"("tail":100000)", total - PSX_HLE_RING_SIZE, PSX_HLE_RING_SIZE},
    };
    for (Case& c : cases) {
        std::string keys = c.keys;
        // A row ending in a colon is completed here, because its number depends on the total:
        // since total - 5 must return the five entries up to total - 1.
        if (keys.back() == ':') {
            keys += std::to_string(total - 5);
            c.start = total - 5;
            c.entries = 5;
        }
        const json r = ask_json(R"({"cmd":"hle_dump","id":1,)" + keys + "}");
        EXPECT_EQ(r["total"], total) << keys;
        EXPECT_EQ(r["start"], c.start) << keys;
        ASSERT_EQ(r["entries"].size(), c.entries) << keys;
        EXPECT_EQ(r["truncated"], 0) << keys;
        EXPECT_EQ(r["entries"][0]["seq"], c.start) << keys;
        EXPECT_EQ(r["entries"][0]["fn"], "0x0B") << keys;
        EXPECT_EQ(r["entries"].back()["seq"], total - 1) << keys;
    }
    const json summary = ask_json(R"({"cmd":"hle_dump","id":2})");
    EXPECT_EQ(summary["total"], total);
    EXPECT_EQ(summary["backend"], "HLE (native kernel)");
}

}  // namespace

// Emptying a ring gives its whole pages back and writes its partial end pages: every byte of
// the ring reads 0 afterwards, and the bytes around it are left alone, wherever it starts and ends.
TEST(RingRelease, EveryByteOfTheRingIsZeroAndNothingAroundItChanges) {
    const size_t page = 4096;
    std::vector<uint8_t> arena(page * 8);
    const struct {
        // The rows range from four pages' length down to 50 bytes, and include 16 bytes across a
        // 4096 mark of the arena and ranges with odd ends. The last one runs from offset 4097 to
        // 16391, so partial pieces lie on both sides of the whole pages.
        size_t offset, bytes;
    } rows[] = {{0, page * 4}, {16, page * 4}, {16, page * 4 - 32}, {100, 50}, {page - 8, 16}, {page + 1, page * 3 + 7}};
    for (const auto& r : rows) {
        // Refilled for each row, because the row before left zeros, and a byte that was already
        // zero couldn't show whether the release reached it.
        std::fill(arena.begin(), arena.end(), 0xA5);
        debug_ring_zero_release(arena.data() + r.offset, r.bytes);
        for (size_t i = 0; i < arena.size(); ++i) {
            const bool inside = i >= r.offset && i < r.offset + r.bytes;
            ASSERT_EQ(arena[i], inside ? 0 : 0xA5) << "offset " << r.offset << " bytes " << r.bytes << " at " << i;
        }
        // It records again afterwards.
        arena[r.offset] = 7;
        EXPECT_EQ(arena[r.offset], 7);
    }
}
