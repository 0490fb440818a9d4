// The readers that join the memory-side traces to the freeze dump and the frame commands: the
// dump's ring sections against the wtrace commands, gp1_dump and frame_fingerprint against the
// rings the bus fills, and byte watchpoints reported from the store path.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>
#include <vector>

#include "debug/debug_history.h"
#include "machine/debug_hooks.h"
#include "debug/debug_input.h"
#include "debug/debug_server.h"
#include "debug/freeze_dump_sections.h"
#include "machine/watchpoints.h"
#include "debug/write_trace.h"
#include "machine/memory.h"
#include "debug_client.h"
#include "support/machine_fixture.h"

namespace {

using nlohmann::json;

// Fits only replies of a single line: json::parse throws on a second document, so a command that
// may carry event lines needs ask_lines.
json ask_json(const json& request) {
    std::string r = cvx_test::ask(cvx_test::test_server_port(), request.dump() + "\n");
    return json::parse(r);
}

// Every line of a reply (event lines come ahead of the command's own line).
std::vector<json> ask_lines(const json& request) {
    const std::string r = cvx_test::ask(cvx_test::test_server_port(), request.dump() + "\n");
    std::vector<json> out;
    size_t at = 0;
    // Cuts at each newline and moves past it. Text after the last newline would be dropped, so a
    // reply must end in one.
    for (size_t nl; (nl = r.find('\n', at)) != std::string::npos; at = nl + 1) out.push_back(json::parse(r.substr(at, nl - at)));
    return out;
}

// Runs a section writer against a stream in memory and parses what it printed. A writer that
// printed nothing would make the parse throw, so an empty section must still print an array.
json section(void (*writer)(FILE*, uint32_t), uint32_t cap) {
    char* text = nullptr;
    size_t len = 0;
    FILE* f = open_memstream(&text, &len);
    writer(f, cap);
    // Closing flushes the stream and settles text and len, so it must come before they are read.
    // The buffer then belongs to the caller, hence the free.
    std::fclose(f);
    json j = json::parse(std::string(text, len));
    std::free(text);
    return j;
}

class FreezeDumpSections : public ::testing::Test {
protected:
    void SetUp() override {
        cvx_test::test_server_port();
        cvx_test::boot_memory();
        // The write traces and the all-writes ring start with the first command reading them.
        ask_json({{"cmd", "wtrace_all_stats"}, {"id", 0}});
        // Every test below relies on stores being traced, so there is no point going on unarmed.
        ASSERT_EQ(g_debug_write_trace_armed, 1);
    }
};

TEST_F(FreezeDumpSections, WriteSectionsHoldTheNewestRecordsOfTheTracesOldestFirst) {
    // The traces live as long as the process, so records left by earlier tests have to go before
    // the empty checks.
    ask_json({{"cmd", "wtrace_all_reset"}, {"id", 1}});
    ask_json({{"cmd", "wtrace_clear"}, {"id", 1}});
    EXPECT_EQ(section(debug_server_freeze_dump_wtrace_all_json, 262144), json::array());
    EXPECT_EQ(section(debug_server_freeze_dump_wtrace_json, 65536), json::array());
    // The range is given as physical addresses, while the stores below use the 0x80000000 mirror;
    // both reach the same trace entries.
    ASSERT_TRUE(ask_json({{"cmd", "wtrace_add"}, {"id", 2}, {"lo", "0x97420"}, {"hi", "0x97430"}})["ok"]);
    s_frame_count = 11;
    // Six stores over four words: i = 4 and i = 5 come back to the first two. The last one puts
    // 0xA0000005 at 0x80097424, over the 0xA0000001 stored by i = 1, which is the old value
    // checked further down.
    for (uint32_t i = 0; i < 6; ++i) psx_write_word(0x80097420u + 4 * (i % 4), 0xA0000000u + i);
    psx_write_byte(0x80060001u, 0x5A);  // outside the watched range: only the all-writes trace

    // A cap of 4 keeps the newest records, here the word stores i = 3, 4 and 5 followed by the
    // byte store, still printed oldest first.
    const json all = section(debug_server_freeze_dump_wtrace_all_json, 4);
    const json dump = ask_json({{"cmd", "wtrace_all_dump"}, {"id", 3}, {"count", 4}, {"newest", 1}});
    ASSERT_EQ(all.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        const json& d = dump["entries"][3 - i];  // the command lists newest first
        EXPECT_EQ(all[i]["seq"], d["seq"]);
        EXPECT_EQ(all[i]["addr"], d["addr"]);
        EXPECT_EQ(all[i]["new"], d["new"]);
        EXPECT_EQ(all[i]["frame"], 11);
    }
    EXPECT_EQ(all[3]["addr"], "0x00060001");
    EXPECT_EQ(all[3]["w"], 1);
    // A cap of 0 means no records, not an unlimited number.
    EXPECT_EQ(section(debug_server_freeze_dump_wtrace_all_json, 0), json::array());

    const json watched = section(debug_server_freeze_dump_wtrace_json, 65536);
    // Six and not seven, because the byte store fell outside the watched range.
    ASSERT_EQ(watched.size(), 6u);
    EXPECT_EQ(watched[5]["addr"], "0x00097424");
    EXPECT_EQ(watched[5]["old"], "0xA0000001");
    EXPECT_EQ(watched[5]["new"], "0xA0000005");
    EXPECT_EQ(watched[5]["dma_ch"], -1);
    for (const char* key : {"ra", "func", "pc", "cpu_pc", "sp", "v0", "s5"}) EXPECT_TRUE(watched[0].contains(key)) << key;
    // The watched records are numbered without gaps, so the first and the sixth are 5 apart.
    EXPECT_EQ(watched[0]["seq"].get<uint64_t>() + 5, watched[5]["seq"].get<uint64_t>());
    EXPECT_EQ(section(debug_server_freeze_dump_wtrace_json, 2).size(), 2u);
    ask_json({{"cmd", "wtrace_clear"}, {"id", 4}});
}

// Holds only while nothing in the same test process has filled these rings, since the test does
// not clear them first.
TEST_F(FreezeDumpSections, RingsWithoutRecordsPrintEmptyArrays) {
    EXPECT_EQ(section(debug_server_freeze_dump_sio_pc_json, 65536), json::array());
    EXPECT_EQ(section(debug_server_freeze_dump_thread_trace_json, 65536), json::array());
    EXPECT_EQ(section(debug_server_freeze_dump_restore_trace_json, 65536), json::array());
    EXPECT_EQ(section(debug_server_freeze_dump_fn_entry_json, 65536), json::array());
    EXPECT_EQ(section(debug_server_freeze_dump_dirty_block_json, 262144), json::array());
}

TEST_F(FreezeDumpSections, Gp1DumpListsTheGp1WritesOfTheMmioTrace) {
    s_frame_count = 40;
    psx_write_word(0x1F801070u, 0xFFFFFFFFu);  // an MMIO write of another register: numbers part
    psx_write_word(0x1F801814u, 0x08000001u);
    s_frame_count = 41;
    psx_write_word(0x1F801814u, 0x03000000u);
    // Asking for the newest single record must give the second write, from frame 41.
    const json last = ask_json({{"cmd", "gp1_dump"}, {"id", 5}, {"newest", 1}, {"count", 1}});
    ASSERT_EQ(last["emitted"], 1);
    EXPECT_EQ(last["entries"][0]["val"], "0x03000000");
    EXPECT_EQ(last["entries"][0]["frame"], 41);
    const json mmio = ask_json({{"cmd", "mmio_dump"}, {"id", 6}, {"newest", 1}, {"count", 1}});
    EXPECT_EQ(mmio["entries"][0]["addr"], "0x1F801814");
    // Both commands show the same write under different numbers: the GP1 list counts its own
    // writes, while the MMIO trace also counted the store to 0x1F801070.
    EXPECT_NE(mmio["entries"][0]["seq"], last["entries"][0]["seq"]);
    // The frame bounds are inclusive, so 40 to 40 selects the first GP1 write alone.
    const json framed = ask_json({{"cmd", "gp1_dump"}, {"id", 7}, {"frame_lo", 40}, {"frame_hi", 40}, {"count", 0}});
    ASSERT_EQ(framed["emitted"], 1);  // count 0 counts as 1
    EXPECT_EQ(framed["entries"][0]["val"], "0x08000001");
    // Equal as long as no record has been overwritten.
    EXPECT_EQ(framed["available"], framed["total"]);
}

TEST_F(FreezeDumpSections, FrameFingerprintListsOldestFirstAndResetsAtTheNextLoad) {
    debug_history_fp_ring_reset();
    for (uint64_t f = 100; f < 110; ++f) {
        // Each pass sets the frame number, makes one store and then closes the frame. The stored
        // value changes with the frame, which is what makes the wr fingerprints of neighbouring
        // frames differ.
        s_frame_count = f;
        psx_write_word(0x80097500u, static_cast<uint32_t>(f));
        debug_server_history_frame();
    }
    // Without newest, the count takes from the old end: frames 100, 101 and 102 of the ten held.
    const json all = ask_json({{"cmd", "frame_fingerprint"}, {"id", 8}, {"count", 3}});
    EXPECT_EQ(all["total"], 10);
    EXPECT_EQ(all["available"], 10);
    ASSERT_EQ(all["entries"].size(), 3u);
    EXPECT_EQ(all["entries"][0]["frame"], 100);
    EXPECT_NE(all["entries"][0]["wr"], all["entries"][1]["wr"]);
    // Eighteen characters are 0x and sixteen hex digits, the full width of 64 bits.
    EXPECT_EQ(all["entries"][0]["wr"].get<std::string>().size(), 18u);
    // A bound of -1 leaves that side open, and a given bound is included. A range past the held
    // frames gives an empty list, not an error.
    const struct {
        int lo, hi;
        std::vector<int> frames;
    } cases[] = {{105, -1, {105, 106, 107, 108, 109}}, {-1, 101, {100, 101}}, {103, 104, {103, 104}}, {200, -1, {}}};
    for (const auto& c : cases) {
        const json r = ask_json({{"cmd", "frame_fingerprint"}, {"id", 9}, {"frame_lo", c.lo}, {"frame_hi", c.hi}});
        std::vector<int> got;
        for (const json& e : r["entries"]) got.push_back(e["frame"]);
        EXPECT_EQ(got, c.frames) << c.lo << ".." << c.hi;
    }
    EXPECT_EQ(ask_json({{"cmd", "frame_fingerprint"}, {"id", 10}, {"reset_on_load", 1}}),
              json::parse(R"({"id":10,"ok":true,"armed":1})"));
    // Arming alone clears nothing; the ring is emptied only when the load is reported.
    EXPECT_EQ(debug_history_fp_total(), 10u);
    debug_server_note_savestate_loaded();
    EXPECT_EQ(debug_history_fp_total(), 0u);
    // A return of 0 means no reset is due any more, so a second load would leave the ring alone
    // until it is armed again.
    EXPECT_EQ(write_trace_note_savestate_loaded(), 0) << "the flag is spent by one load";
}

TEST_F(FreezeDumpSections, WatchpointsReportStoreChangesOnlyWhereALineCanCarryThem) {
    // Stored before the watch is set, so the watch starts from a known 0x11 and the first event
    // can name it as the old value.
    psx_write_byte(0x80098000u, 0x11);
    EXPECT_EQ(g_debug_watchpoints_armed, 0);
    ASSERT_TRUE(ask_json({{"cmd", "watch"}, {"id", 11}, {"addr", "0x80098000"}})["ok"]);
    EXPECT_EQ(g_debug_watchpoints_armed, 1);
    // A store made by a command reports at once, ahead of the command's reply.
    s_frame_count = 77;
    // Two lines are expected, the event and then the reply, so ask_json would not do here.
    const std::vector<json> lines = ask_lines({{"cmd", "write_ram"}, {"id", 12}, {"addr", "0x80098000"}, {"val", "0x22"}});
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], json::parse(R"({"event":"watchpoint","addr":"0x80098000","old":"0x11","new":"0x22","frame":77})"));
    EXPECT_EQ(lines[1], json::parse(R"({"id":12,"ok":true})"));
    // A guest store between commands is kept until the next command carries it; storing the
    // same byte again changes nothing.
    psx_write_byte(0x80098000u, 0x33);
    psx_write_byte(0x80098000u, 0x33);
    const std::vector<json> next = ask_lines({{"cmd", "dirty_break_state"}, {"id", 13}});
    // One event and one reply: the first store changed 0x22 to 0x33, and the second changed
    // nothing and left no event.
    ASSERT_EQ(next.size(), 2u);
    EXPECT_EQ(next[0]["old"], "0x22");
    EXPECT_EQ(next[0]["new"], "0x33");
    EXPECT_EQ(next[1]["id"], 13);
    // The kept event was handed over once, so this command gets only its own reply.
    EXPECT_EQ(ask_lines({{"cmd", "dirty_break_state"}, {"id", 14}}).size(), 1u);
    ASSERT_TRUE(ask_json({{"cmd", "unwatch"}, {"id", 15}, {"addr", "0x80098000"}})["ok"]);
    // With the last watchpoint gone the flag drops, and the store below leaves nothing for the
    // next command to carry.
    EXPECT_EQ(g_debug_watchpoints_armed, 0);
    psx_write_byte(0x80098000u, 0x44);
    EXPECT_EQ(ask_lines({{"cmd", "dirty_break_state"}, {"id", 16}}).size(), 1u);
}

}  // namespace
