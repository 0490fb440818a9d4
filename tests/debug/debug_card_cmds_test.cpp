// The serial-port and memory-card commands and the two card recorders: the read summary keeps
// the first 32 reads, the data-write recorder follows one armed byte to its first matching store,
// and card image bytes come back as a python read of the card file shows them.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sio/card_recorders.h"
#include "machine/debug_hooks.h"
#include "debug_json_client.h"
#include "sio/memcard.h"
#include "support/machine_fixture.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

using cvx_test::InTempDir;
using cvx_test::request;

// Writes a full-size image whose bytes tell their offset: 7 is odd, so the pattern repeats only
// every 256 bytes and a read from a slightly wrong offset shows. Byte 2, for example, is 2 * 7 + 3
// = 17. The first two bytes are then replaced by the caller's magic. The temporary stream closes
// at the end of its statement, so the file is complete on return.
void write_card(const fs::path& path, uint8_t b0, uint8_t b1) {
    std::vector<char> image(MEMCARD_IMAGE_BYTES);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>((i * 7 + 3) & 0xFF);
    image[0] = static_cast<char>(b0);
    image[1] = static_cast<char>(b1);
    std::ofstream(path, std::ios::binary).write(image.data(), static_cast<std::streamsize>(image.size()));
}

TEST(DebugCardCmds, EveryCommandAnswersOneJsonLineWithDefaults) {
    for (const char* name : {"sio_state", "mc_status", "sio_burst_stats", "sio_arm_audit", "card_read_summary",
                             "card_read_summary_reset", "card_data_writes", "card_data_writes_reset",
                             "card_buffer_dump", "sio_trace", "sio_trace_window", "sio_irq_dump", "card_txn_dump",
                             "card_handoff", "sio_irq_window", "sio_pc_trace", "sio_pc_window", "chain_trace",
                             "sio_ctrl_reg_trace", "sio_ctrl_reg_window", "sio_ctrl_reg_clear", "card_mgr_trace",
                             "card_mgr_clear"}) {
        const json j = request(std::string("{\"cmd\":\"") + name + "\",\"id\":3}");
        // A discarded value is a reply that did not parse as JSON. The test stops here because the
        // lookups below need an object.
        ASSERT_FALSE(j.is_discarded()) << name;
        EXPECT_EQ(j["id"], 3) << name;
        // Only the presence of ok is checked, since some commands refuse to run without their
        // arguments, as the window commands below do.
        EXPECT_TRUE(j.contains("ok")) << name;
    }
    EXPECT_EQ(request("{\"cmd\":\"sio_arm_audit\"}")["by_device"].size(), 3u);
    EXPECT_EQ(request("{\"cmd\":\"sio_trace_window\"}")["error"], "missing seq");
    for (const char* name : {"sio_irq_window", "sio_pc_window", "sio_ctrl_reg_window"})
        EXPECT_EQ(request(std::string("{\"cmd\":\"") + name + "\"}")["error"], "missing byte_seq") << name;
    // Negative margins must not widen the window or turn it round: at most the entry with sequence
    // 5 itself may come back.
    const json w = request("{\"cmd\":\"sio_trace_window\",\"seq\":5,\"before\":-3,\"after\":-1}");
    EXPECT_EQ(w["seq"], 5);
    EXPECT_LE(w["entries"].size(), 1u);
}

TEST(DebugCardCmds, ReadSummaryKeepsTheFirst32Reads) {
    // The summary is shared by the whole process, so it is emptied here and again at the end to
    // keep the tests independent of their order.
    card_read_summary_reset();
    uint8_t data[128];
    for (int i = 0; i < 40; ++i) {
        for (int b = 0; b < 128; ++b) data[b] = static_cast<uint8_t>(i + b);
        // The command goes in as 0xD2 and is listed as 0x52, without its top bit. Of the 40 reads
        // the last 8 are dropped, so the final entry is read 31 with sector 100 + 31 = 131.
        card_read_summary_record(static_cast<uint8_t>(i & 1), 0xD2, static_cast<int16_t>(100 + i), 0x5A, 128, data);
    }
    const json j = request("{\"cmd\":\"card_read_summary\"}");
    ASSERT_EQ(j["count"], 32);
    ASSERT_EQ(j["entries"].size(), 32u);
    EXPECT_EQ(j["entries"][0]["sector"], 100);
    EXPECT_EQ(j["entries"][31]["sector"], 131);
    EXPECT_EQ(j["entries"][31]["seq"], 31);
    EXPECT_EQ(j["entries"][0]["cmd"], "0x52");
    // Byte b of read i holds i + b, so read 1 starts 01, 02 and so on. The peek shows the first 16
    // of the 128 bytes.
    EXPECT_EQ(j["entries"][1]["data_peek"], "0102030405060708090A0B0C0D0E0F10");
    EXPECT_EQ(request("{\"cmd\":\"card_read_summary_reset\"}")["ok"], true);
    // A null data pointer must be accepted, and the numbering starts again at 0 after a reset.
    card_read_summary_record(0, 0x52, 7, 0, 128, nullptr);
    const json after = request("{\"cmd\":\"card_read_summary\"}");
    EXPECT_EQ(after["count"], 1);
    EXPECT_EQ(after["entries"][0]["seq"], 0);
    card_read_summary_reset();
}

TEST(DebugCardCmds, DataWriteRecorderFollowsTheArmedByte) {
    card_data_writes_reset();
    EXPECT_EQ(request("{\"cmd\":\"card_data_writes\",\"count\":0}")["avail"], 0);
    card_data_writes_check(0x1000, 0x41, 1);  // not armed: nothing
    card_data_writes_arm(0x41, 10, 5, 0);
    // There is a single arming, not a queue: from here on byte 0x41 no longer matches and the
    // record will carry index 6 and slot 1.
    card_data_writes_arm(0x42, 10, 6, 1);     // replaces the first arming
    card_data_writes_check(0x2000, 0x41, 1);  // the old byte: still armed
    EXPECT_EQ(g_card_data_write_armed, 1);
    // A wide store is matched by its low byte: 0x12345642 ends in the armed 0x42. The recorder
    // then disarms itself, so one arming yields one record.
    card_data_writes_check(0x2004, 0x12345642, 4);
    EXPECT_EQ(g_card_data_write_armed, 0);
    card_data_writes_check(0x2008, 0x42, 1);  // disarmed after the record
    const json one = request("{\"cmd\":\"card_data_writes\",\"count\":0}");
    ASSERT_EQ(one["entries"].size(), 1u) << one.dump();
    EXPECT_EQ(one["entries"][0]["addr"], "0x00002004");
    EXPECT_EQ(one["entries"][0]["width"], 4);
    EXPECT_EQ(one["entries"][0]["mc_idx"], 6);
    EXPECT_EQ(one["entries"][0]["slot"], 1);
    // With the record above this makes 4101, numbered 0 to 4100, while 4096 are kept. A count of 3
    // returns the newest three, oldest first: 4098, 4099, 4100.
    for (int i = 0; i < 4100; ++i) {
        card_data_writes_arm(i & 0xFF, 11, 0, 0);
        card_data_writes_check(0x3000u + static_cast<uint32_t>(i), static_cast<uint32_t>(i & 0xFF), 1);
    }
    const json many = request("{\"cmd\":\"card_data_writes\",\"count\":3}");
    EXPECT_EQ(many["total_seq"], 4101);
    EXPECT_EQ(many["avail"], 4096);
    ASSERT_EQ(many["entries"].size(), 3u);
    EXPECT_EQ(many["entries"][2]["seq"], 4100);
    EXPECT_EQ(many["entries"][0]["seq"], 4098);
    EXPECT_EQ(request("{\"cmd\":\"card_data_writes_reset\"}")["ok"], true);
    EXPECT_EQ(request("{\"cmd\":\"card_data_writes\"}")["total_seq"], 0);
}

// A sector read's destination is learned from the data bytes the game stored: the sector's low
// byte (read at data index 0) and stores before the read began do not count, and a full summary
// keeps the destination of its newest entry.
TEST(DebugCardCmds, ReadSummaryLearnsWhereTheSectorWent) {
    // One byte the game stored: the state and data index it was armed with, and the address it
    // went to.
    struct Store {
        int state, idx;
        uint32_t addr;
    };
    // The destination is the store address less its index minus one: index 5 at 0x4004 gives
    // 0x4004 - 4 = 0x4000, and index 128 at 0x407F gives 0x407F - 127 = 0x4000. A dest of 0 means
    // that none was learned. In the fourth case the state 12 store does not count either, or the
    // answer would be 0x4F81.
    struct Case {
        const char* what;
        std::vector<Store> before, during;
        uint32_t dest;
    } cases[] = {
        {"first data byte", {}, {{10, 0, 0x9000}, {10, 1, 0x4000}, {10, 2, 0x4001}}, 0x4000},
        {"from a later byte", {}, {{10, 5, 0x4004}, {10, 6, 0x4005}}, 0x4000},
        {"last byte only", {}, {{11, 128, 0x407F}}, 0x4000},
        {"stores of an earlier read", {{10, 1, 0x7000}}, {{12, 128, 0x5000}}, 0},
        {"nothing stored", {}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        card_read_summary_reset();
        card_data_writes_reset();
        // Arms and matches in one go, so each call leaves exactly one record and no arming behind
        // for the next.
        auto store = [](const Store& s) {
            card_data_writes_arm(0x5A, s.state, s.idx, 0);
            card_data_writes_check(s.addr, 0x5A, 1);
        };
        for (const Store& s : c.before) store(s);
        uint64_t since = 0;
        // The running total at this moment divides the two groups: records numbered from it on
        // belong to the read under test, the earlier ones to a previous read.
        card_data_writes_get(nullptr, &since, nullptr);
        for (const Store& s : c.during) store(s);
        card_read_summary_record_sector(0, 0x52, 3, 0, 128, nullptr, since);
        char want[16];
        std::snprintf(want, sizeof want, "0x%08X", c.dest);
        EXPECT_EQ(request("{\"cmd\":\"card_read_summary\"}")["entries"][0]["dest_ram"], want);
    }
    card_read_summary_reset();
    card_data_writes_reset();
    // Fills the summary with no stores recorded, so all 32 entries have destination 0. The store
    // at 0x6000 and the read after it would show up in entry 31 if a refused read still updated
    // the newest entry.
    for (int i = 0; i < 32; ++i) card_read_summary_record_sector(0, 0x52, 1, 0, 128, nullptr, 0);
    card_data_writes_arm(0x11, 10, 1, 0);
    card_data_writes_check(0x6000, 0x11, 1);
    card_read_summary_record_sector(0, 0x52, 2, 0, 128, nullptr, 0);  // not taken: 32 held
    EXPECT_EQ(request("{\"cmd\":\"card_read_summary\"}")["entries"][31]["dest_ram"], "0x00000000");
    card_read_summary_reset();
    card_data_writes_reset();
}

TEST(DebugCardCmds, CardImagesThroughStatusAndBufferDump) {
    cvx_test::TempDir dir;
    // The second card lies past a thousand bytes deep: its name comes back whole all the same.
    fs::path deep = dir.path();
    // Six folder names of 200 characters add 6 * 201 = 1206 bytes to the path, while each name
    // stays within the usual 255 byte limit of a file system.
    for (int i = 0; i < 6; ++i) deep /= std::string(200, 'f');
    fs::create_directories(deep);
    const fs::path a = dir / "card \"a\".mcd", b = deep / "b.mcd";
    write_card(a, 'M', 'C');
    write_card(b, 0x00, 0xFF);
    // The slot specs hold bare character pointers, so these strings own the text and have to
    // outlive the use of specs.
    const std::string pa = a.string(), pb = b.string();
    const MemcardSlotSpec specs[2] = {{pa.c_str(), 1}, {pb.c_str(), 1}};
    memcard_init_slots(nullptr, specs);
    const json st = request("{\"cmd\":\"mc_status\"}");
    ASSERT_FALSE(st.is_discarded());
    EXPECT_EQ(st["slot0"]["magic"], "MC");
    EXPECT_EQ(st["slot0"]["magic_hex"], "4D43");
    // The file's name only (escaped): the host's folders stay the host's.
    EXPECT_EQ(st["slot0"]["path"], "card \"a\".mcd");
    EXPECT_EQ(st["slot1"]["path"], "b.mcd");
    // Neither 0x00 nor 0xFF is printable, so each is shown as a question mark and only the hex
    // form tells the real bytes.
    EXPECT_EQ(st["slot1"]["magic"], "??");
    EXPECT_EQ(st["slot1"]["magic_hex"], "00FF");

    struct Case {
        const char* request;
        const char* error;
    };
    const Case refusals[] = {
        {"{\"cmd\":\"card_buffer_dump\",\"slot\":2}", "bad slot"},
        {"{\"cmd\":\"card_buffer_dump\",\"offset\":-1}", "bad offset"},
        {"{\"cmd\":\"card_buffer_dump\",\"len\":0}", "bad len"},
    };
    for (const Case& c : refusals) EXPECT_EQ(request(c.request)["error"], c.error) << c.request;
    // An image is 131072 bytes, so from offset 131000 only 72 remain. An excessive length is cut
    // to that, whereas the requests above are refused.
    const json tail = request("{\"cmd\":\"card_buffer_dump\",\"slot\":0,\"offset\":131000,\"len\":200000}");
    EXPECT_EQ(tail["len"], 72);
    // Python reads the same file independently of the card code. The path is passed as an argument
    // in single quotes because it holds double quotes itself.
    const std::string want =
        cvx_test::command_output("python3 -c \"import sys; print(open(sys.argv[1],'rb').read()[131000:].hex(), end='')\" '" + pa + "'");
    EXPECT_EQ(tail["hex"], want);

    const MemcardSlotSpec none[2] = {{nullptr, 0}, {nullptr, 0}};
    // Empties both slots, which checks the refusal below and leaves no slot on a file in the
    // temporary folder when that is removed.
    memcard_init_slots(nullptr, none);
    EXPECT_EQ(request("{\"cmd\":\"card_buffer_dump\",\"slot\":1}")["error"], "slot empty or read failed");
}

}  // namespace
