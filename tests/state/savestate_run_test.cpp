// Save states in a running machine: requests made from the host frame are performed by the poll
// at the guest's interrupt check; a loaded slot continues exactly as the original run did.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "machine/memory.h"
#include "state/boot_state.h"
#include "state/frontend_hooks.h"
#include "state/savestate.h"
#include "support/booted_machine.h"
#include "support/machine_fixture.h"

namespace {

namespace fs = std::filesystem;
constexpr uint32_t kBios = 0x0BADF00Du;
constexpr uint32_t kEntry = 0x80010000u;

struct Events {
    std::vector<std::string> log;
    static Events* current;
    static void on(PsxFrontendEvent e, int a, int b, int c, const char* text) {
        if (!current) return;
        char buf[160];
        std::snprintf(buf, sizeof buf, "%d %d %d %d %s", static_cast<int>(e), a, b, c, text ? text : "");
        current->log.push_back(buf);
    }
};
Events* Events::current = nullptr;

class SavestateRun : public ::testing::Test {
protected:
    void SetUp() override {
        savestate_reset_configuration();
        savestate_configure(dir.path().c_str(), kBios, kEntry, "openbios", 0);
        Events::current = &events;
        psx_frontend_set_listener(Events::on);
    }
    void TearDown() override {
        psx_frontend_set_listener(nullptr);
        Events::current = nullptr;
        savestate_reset_configuration();
    }
    cvx_test::TempDir dir;
    Events events;
    cvx_test::BootedMachine m;
};

TEST_F(SavestateRun, ALoadedSlotReplaysTheSameFrames) {
    std::map<uint64_t, std::pair<uint32_t, uint32_t>> seen;  // host frame -> RAM and VRAM CRC
    SavestateStatus st;
    savestate_get_status(&st);
    const uint32_t generation = st.generation;
    m.run_until(185, [&](uint64_t f) {
        seen[f] = {cvx_test::ram_crc(), cvx_test::vram_crc()};
        if (f == 60) {
            ASSERT_EQ(savestate_request_save(3), 1);
        }
        if (f == 121) {
            ASSERT_EQ(savestate_request_load(3), 1);
        }
    });
    char path[600];
    ASSERT_EQ(savestate_slot_path(3, path, sizeof path), 1);
    EXPECT_EQ(fs::path(path), dir.path() / "openbios" / "state_80010000_slot03.pst");
    EXPECT_TRUE(fs::exists(path));
    // Header, 128x96 pixels, and the tag of the blob it was taken with.
    EXPECT_EQ(fs::file_size(dir.path() / "openbios" / "state_80010000_slot03.thumb"), 49164u + 8u);
    EXPECT_EQ(savestate_take_load_completed(), 1);
    // The state was taken right after host frame 60 and loaded right after frame 121: frame
    // 122 onwards repeats frames 61 onwards.
    for (uint64_t f = 61; f <= 120; f += 1) {
        ASSERT_TRUE(seen.count(f + 61)) << f;
        EXPECT_EQ(seen[f + 61].first, seen[f].first) << "RAM at original frame " << f;
        EXPECT_EQ(seen[f + 61].second, seen[f].second) << "VRAM at original frame " << f;
    }
    EXPECT_NE(seen[121].first, seen[122].first) << "the load changed the machine";
    savestate_get_status(&st);
    EXPECT_EQ(st.generation - generation, 2u) << "two operations finished";
    EXPECT_EQ(st.last_ok, 1u);
    EXPECT_EQ(st.last_op, 1u);
    EXPECT_EQ(st.last_slot, 3);
    ASSERT_GE(events.log.size(), 3u);
    EXPECT_EQ(events.log.front(), "0 0 3 1 ") << "save notified";
    EXPECT_EQ(events.log.back(), "0 1 3 1 ") << "load notified";
}

TEST_F(SavestateRun, ACorruptSlotFileLeavesTheGameRunningUnchanged) {
    std::map<uint64_t, uint32_t> ram;
    m.run_until(40, [&](uint64_t f) {
        if (f == 10) {
            ASSERT_EQ(savestate_request_save(5), 1);
        }
    });
    char path[600];
    ASSERT_EQ(savestate_slot_path(5, path, sizeof path), 1);
    std::vector<uint8_t> file = cvx_test::read_file(path);
    // A lying compressed section: the checker refuses before anything is applied.
    file.resize(file.size() - 9);
    cvx_test::write_file(path, file);

    // Two runs from here, one with a failed load in between: identical frames.
    cvx_test::BootedMachine twin;
    std::vector<uint32_t> a, b;
    twin.run_until(60, [&](uint64_t f) {
        if (f > 40) a.push_back(cvx_test::ram_crc());
    });
    cvx_test::BootedMachine again;
    again.run_until(60, [&](uint64_t f) {
        if (f == 40) {
            ASSERT_EQ(savestate_request_load(5), 1);
        }
        if (f > 40) b.push_back(cvx_test::ram_crc());
    });
    EXPECT_EQ(a, b);
    EXPECT_EQ(savestate_take_load_failed(), 1);
    EXPECT_EQ(savestate_take_load_completed(), 0);
    // The player is told why: the slot, what it means to them, and the loader's reason.
    EXPECT_EQ(events.log.back(), std::string("1 1 5 3000 Load failed slot 5: the file is damaged (truncated: section 21 of 21 starts past the end of the ") +
                                     std::to_string(file.size()) + " bytes)");
}

}  // namespace
