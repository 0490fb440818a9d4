// Overlay capture: a DMA over executed code preserves a snapshot of the outgoing overlay (pages
// either side included) as a capture file python's json and base64 read back against a RAM dump;
// the store keeps a content-addressed history, one addendum line per distinct capture, and a
// latest file that only moves forward.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/fntrace.h"
#include "machine/interp_evidence.h"
#include "machine/dirty_ram.h"
#include "machine/memory.h"
#include "overlay/overlay_autocapture.h"
#include "overlay/overlay_capture.h"
#include "dma/overlay_dma_capture.h"
#include "overlay/overlay_loader.h"
#include "support/machine_fixture.h"

namespace fs = std::filesystem;

namespace {

// One bit stands for one 4-byte instruction and one 32-bit entry for 128 bytes of RAM. Offset
// 0x5010 gives entry 0xA0 and bit 4.
void mark_executed(uint32_t ram_off) { g_dirty_ram_exec_pc_bitmap[ram_off >> 7] |= 1u << ((ram_off >> 2) & 31); }
// Marks a dispatch target twice: in the bitmap shared by all segments and in the plane of the
// segment it was called through. Planes 1 and 2 are reported as kseg0 and kseg1. The executed
// bitmap is left alone, so callers mark that as well.
void mark_entry(uint32_t ram_off, int plane) {
    g_dirty_ram_dispatch_pc_bitmap[ram_off >> 7] |= 1u << ((ram_off >> 2) & 31);
    g_dirty_ram_dispatch_seg_bitmap[plane * DIRTY_RAM_DISPATCH_WORDS + (ram_off >> 7)] |= 1u << ((ram_off >> 2) & 31);
}

class OverlayCapture : public ::testing::Test {
protected:
    void SetUp() override {
        cvx_test::boot_memory();
        overlay_capture_reset_for_tests();
        // The evidence bitmaps are process globals; bits left by an earlier test would add
        // addresses or pages to the captures here.
        std::memset(g_dirty_ram_exec_pc_bitmap, 0, sizeof g_dirty_ram_exec_pc_bitmap);
        std::memset(g_dirty_ram_dispatch_pc_bitmap, 0, sizeof g_dirty_ram_dispatch_pc_bitmap);
        std::memset(g_dirty_ram_dispatch_seg_bitmap, 0, sizeof g_dirty_ram_dispatch_seg_bitmap);
        fntrace_set_game_range(0x80010000u, 0);  // clears the started marker
        // The store has its own folder so that a test can list it without meeting check.py or the
        // RAM dump.
        store = (dir.path() / "store" / "overlay_captures.json").string();
        fs::create_directories(dir.path() / "store");
        ASSERT_EQ(overlay_capture_set_path(store.c_str()), 1);
        overlay_capture_set_enabled(1);
        // Fills 0x80003000 to 0x8000AFFF with words that all differ, so a capture shifted by whole
        // words cannot compare equal.
        for (uint32_t i = 0; i < 0x8000; i += 4) psx_write_word(0x80003000u + i, 0x01020304u * (i + 1));
    }
    void TearDown() override { overlay_capture_reset_for_tests(); }
    // Runs a check script. A failed assert ends python with a non-zero status, and its traceback
    // reaches the failure text because stderr is joined to stdout. The temporary stream is closed,
    // and so flushed, before python starts.
    std::string python(const std::string& script) {
        const fs::path py = dir.path() / "check.py";
        std::ofstream(py) << script;
        std::string out;
        EXPECT_EQ(cvx_test::run_command("python3 " + py.string() + " 2>&1", &out), 0) << out;
        return out;
    }
    cvx_test::TempDir dir;
    std::string store;
};

TEST_F(OverlayCapture, DmaOverExecutedCodePreservesItsPagesAndNeighbours) {
    // The DMA covers page 5 only. The other two marks sit at its edges: the last word of page 4
    // and the first of page 6. All three pages are therefore saved, from 0x4000 to 0x6FFF plus 4
    // guard bytes, 12292 bytes in all.
    mark_executed(0x5010);
    mark_executed(0x4FFC);
    mark_executed(0x6000);
    mark_entry(0x5010, 1);
    // The plane keeps how the entry was called: this address appears as 0x80006000 in the plain
    // list and as 0xA0006000 under kseg1.
    mark_entry(0x6000, 2);
    // Nothing is captured before the game started.
    uint8_t dummy[4] = {};
    overlay_capture_on_dma(0x5000, 4, dummy);
    overlay_capture_before_dma(0x5000, 0x1000);
    EXPECT_FALSE(fs::exists(store));
    EXPECT_EQ(overlay_capture_count(), 0u);

    CPUState cpu{};
    fntrace_mark_game_started(&cpu);
    overlay_capture_on_dma(0x5000, 4, dummy);
    overlay_capture_on_dma(0x5000, 4, dummy);
    EXPECT_EQ(overlay_capture_count(), 1u) << "the same bytes at the same address: one row";
    const fs::path ram_dump = dir.path() / "ram.bin";
    // Dumped before the DMA hook runs, so it is an independent copy of what the capture should
    // hold.
    std::ofstream(ram_dump, std::ios::binary).write(reinterpret_cast<const char*>(g_psx_ram), g_psx_ram_size);
    overlay_capture_before_dma(0x80005000u, 0x1000);
    overlay_capture_wait_pending();  // the preserve writer commits it off the emulation thread
    ASSERT_TRUE(fs::exists(store));
    // The file holds the preserved snapshot alone; the row counted for the incoming DMA at 0x5000
    // is not in it.
    const std::string out = python(
        "import json, base64\n"
        "ram = open('" + ram_dump.string() + "', 'rb').read()\n"
        "caps = json.load(open('" + store + "'))\n"
        "assert len(caps) == 1, caps\n"
        "c = caps[0]\n"
        "assert c['schema'] == 'corvantix overlay capture v3'\n"
        "assert c['load_addr'] == '0x80004000', c['load_addr']\n"
        "assert c['size'] == 3 * 4096 + 4 and c['guard_bytes'] == 4\n"
        "b = base64.b64decode(c['bytes_b64'])\n"
        "assert b == ram[0x4000:0x4000 + c['size']]\n"
        "assert c['executed_pcs'] == ['0x80004FFC', '0x80005010', '0x80006000'], c['executed_pcs']\n"
        "assert c['dispatch_entry_pcs'] == ['0x80005010', '0x80006000'] == c['seeds']\n"
        "assert c['dispatch_entry_segments'] == {'kuseg': [], 'kseg0': ['0x80005010'], 'kseg1': ['0xA0006000']}\n"
        "assert c['function_entry_pcs'] == []\n"
        "print('ok')\n");
    EXPECT_NE(out.find("ok"), std::string::npos) << out;
    // Page 5's evidence is gone; its neighbours' stays.
    EXPECT_EQ(g_dirty_ram_exec_pc_bitmap[0x5010 >> 7], 0u);
    EXPECT_NE(g_dirty_ram_exec_pc_bitmap[0x4FFC >> 7], 0u);
    EXPECT_NE(g_dirty_ram_exec_pc_bitmap[0x6000 >> 7], 0u);
    // A DMA where nothing ran writes nothing more.
    const auto before = fs::last_write_time(store);
    overlay_capture_before_dma(0x80009000u, 0x1000);
    EXPECT_EQ(fs::last_write_time(store), before);
}

TEST_F(OverlayCapture, StoreKeepsHistoryAddendumAndForwardLatest) {
    // The blank and the slash in the game label become underscores: the addendum shows my_game_2.
    overlay_capture_configure_history(1, nullptr, "my game/2");
    auto temp = [&](const std::string& text, int n) {
        const std::string p = store + ".t" + std::to_string(n);
        std::ofstream(p) << text;
        return p;
    };
    const std::string a = "[\n  {\"x\": \"a b\"}\n]\n", b = "[\n]\n";
    const uint64_t sig = capture_commit_temp(temp(a, 1).c_str(), "autocap", 1);
    ASSERT_NE(sig, 0u);
    // The same bytes under a later sequence give the same signature and add neither a history file
    // nor an addendum line, which is why four commits leave three of each.
    EXPECT_EQ(capture_commit_temp(temp(a, 2).c_str(), "autocap", 2), sig);
    EXPECT_NE(capture_commit_temp(temp(b, 3).c_str(), "autocap", 5), 0u);
    // Sequence 4 finishes after 5: history only, the latest file stays.
    const std::string c = "[\n  {\"late\": 1}\n]\n";
    EXPECT_NE(capture_commit_temp(temp(c, 4).c_str(), "preserve-outgoing", 4), 0u);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(std::ifstream(store).rdbuf())), {}), b);
    int history = 0, temps = 0;
    for (const auto& e : fs::directory_iterator(store + ".d")) {
        ++history;
        EXPECT_EQ(e.path().filename().string().size(), 21u) << e.path();
    }
    // Whatever is not the latest file, the history folder or the addendum is a leftover temporary;
    // the duplicate's file must be gone too.
    for (const auto& e : fs::directory_iterator(dir.path() / "store")) {
        const std::string name = e.path().filename().string();
        if (name != "overlay_captures.json" && name != "overlay_captures.json.d" && name != "overlay_captures.addendum.jsonl")
            ++temps;
    }
    EXPECT_EQ(history, 3);
    EXPECT_EQ(temps, 0) << "every temporary file was consumed";
    char sig_text[20];
    std::snprintf(sig_text, sizeof sig_text, "%016llX", static_cast<unsigned long long>(sig));
    // Dictionaries keep file order in python, so the key list also checks the field order. The
    // capture is folded onto one line: the break between [ and { disappears while the blank inside
    // the string stays.
    const std::string out = python(
        "import json\n"
        "lines = open('" + (dir.path() / "store" / "overlay_captures.addendum.jsonl").string() + "').read().splitlines()\n"
        "assert len(lines) == 3, lines\n"
        "first = json.loads(lines[0])\n"
        "assert list(first) == ['schema', 'game', 'session', 'sequence', 'reason', 'fnv64', 'captures'], list(first)\n"
        "assert first['schema'] == 'corvantix overlay capture addendum v1'\n"
        "assert first['game'] == 'my_game_2' and first['sequence'] == 1 and first['fnv64'] == '" + std::string(sig_text) + "'\n"
        "assert first['captures'] == [{'x': 'a b'}]\n"
        "assert '\"a b\"' in lines[0] and '[{' in lines[0]\n"
        "print('ok')\n");
    EXPECT_NE(out.find("ok"), std::string::npos) << out;
}

TEST_F(OverlayCapture, PreserveWriterCommitsQueuedSnapshotsOffTheEmulationThread) {
    overlay_capture_configure_history(1, nullptr, "G");
    CPUState cpu{};
    fntrace_mark_game_started(&cpu);
    uint8_t dummy[4] = {};
    overlay_capture_on_dma(0x5000, 4, dummy);
    mark_executed(0x3010);
    overlay_capture_before_dma(0x80003000u, 0x100);
    mark_executed(0x8010);
    // Pages 3 and 8 are far enough apart to share no neighbour, so the two hooks queue separate
    // snapshots. Page 7 holds no evidence and is left out, so the second capture loads at
    // 0x80008000.
    overlay_capture_before_dma(0x80008000u, 0x100);
    // Checked before the wait: the bits describe the outgoing code and must not be taken for the
    // bytes the DMA brings in.
    EXPECT_EQ(g_dirty_ram_exec_pc_bitmap[0x3010 >> 7], 0u) << "the evidence is cleared when queued";
    testing::internal::CaptureStdout();
    overlay_capture_wait_pending();
    const std::string summary = testing::internal::GetCapturedStdout();
    EXPECT_NE(summary.find("2 outgoing snapshots queued"), std::string::npos) << summary;
    EXPECT_NE(summary.find("cap 64), 0 committed on the emulation thread at the cap, 0 dropped and 0 given up"),
              std::string::npos)
        << summary;
    OverlayPreserveStats st{};
    overlay_capture_preserve_stats(&st);
    EXPECT_EQ(st.held, 0u);
    EXPECT_EQ(st.enqueued, 2u);
    // Both went through the writer, in order: two addendum lines with its reason, and the latest
    // file is the second one.
    const std::string out = python(
        "import json\n"
        "lines = open('" + (dir.path() / "store" / "overlay_captures.addendum.jsonl").string() + "').read().splitlines()\n"
        "assert [json.loads(l)['reason'] for l in lines] == ['preserve-outgoing'] * 2, lines\n"
        "caps = json.load(open('" + store + "'))\n"
        "assert [c['load_addr'] for c in caps] == ['0x80008000'], caps\n"
        "print('ok')\n");
    EXPECT_NE(out.find("ok"), std::string::npos) << out;
}

TEST_F(OverlayCapture, PreserveWriterGivesUpAfterBoundedRetriesAtShutdown) {
    // A file where the history folder should be: every commit fails.
    std::ofstream(store + ".d") << "in the way";
    CPUState cpu{};
    fntrace_mark_game_started(&cpu);
    uint8_t dummy[4] = {};
    overlay_capture_on_dma(0x5000, 4, dummy);
    mark_executed(0x3010);
    // stderr is captured before the snapshot is queued, since the writer works on its own thread
    // and may report a failure before the wait begins.
    testing::internal::CaptureStderr();
    overlay_capture_before_dma(0x80003000u, 0x100);
    testing::internal::CaptureStdout();
    overlay_capture_wait_pending();
    const std::string summary = testing::internal::GetCapturedStdout();
    const std::string errors = testing::internal::GetCapturedStderr();
    OverlayPreserveStats st{};
    overlay_capture_preserve_stats(&st);
    // A snapshot given up at shutdown is counted as abandoned, not lost, and is no longer held.
    // The first try and four retries make up the 5 failures.
    EXPECT_EQ(st.abandoned, 1u);
    EXPECT_EQ(st.write_failures, 5u) << "four retries once stopping, then given up";
    EXPECT_EQ(st.held, 0u);
    EXPECT_EQ(st.lost, 0u);
    EXPECT_NE(errors.find("could not be retained after shutdown retries"), std::string::npos) << errors;
    EXPECT_NE(summary.find("0 dropped and 1 given up at quit"), std::string::npos) << summary;
}

TEST_F(OverlayCapture, WhileAReplayWatchesOnlyAutocapturesReplaceTheLatestFile) {
    overlay_capture_configure_history(1, nullptr, "G");
    auto temp = [&](const std::string& text, int n) {
        const std::string p = store + ".t" + std::to_string(n);
        std::ofstream(p) << text;
        return p;
    };
    // State 2 is a replay being watched. The reason then decides, not only the sequence: the
    // preserve snapshot is newer than the autocapture yet does not replace it.
    overlay_autocapture_replay_set(2);
    ASSERT_NE(capture_commit_temp(temp("[\n]\n", 1).c_str(), "autocap", 1), 0u);
    ASSERT_NE(capture_commit_temp(temp("[\n  {}\n]\n", 2).c_str(), "preserve-outgoing", 2), 0u);
    EXPECT_EQ(cvx_test::read_text(store), "[\n]\n") << "the preserve snapshot went to the history only";
    EXPECT_EQ(std::distance(fs::directory_iterator(store + ".d"), fs::directory_iterator()), 2);
    overlay_autocapture_replay_set(0);
    // The text equals the second commit's, so its content is already in the history; the latest
    // file moves to it all the same.
    ASSERT_NE(capture_commit_temp(temp("[\n  {}\n]\n", 3).c_str(), "preserve-sync-fallback", 3), 0u);
    EXPECT_EQ(cvx_test::read_text(store), "[\n  {}\n]\n");
}

}  // namespace
