// The plan's main_exe writes in guest RAM: applied all or nothing when the entry is dispatched
// (through any segment), checked again and re-applied after state loads, never brought in by a
// load after the entry guard rejected the plan in the same boot; and the save-state scope.
#include <gtest/gtest.h>

#include <string>

#include "machine/memory.h"
#include "mods/mod_dispatch_hooks.h"
#include "mods/mod_plan_memory.h"
#include "mods/mod_runtime_session.h"
#include "mods/mod_runtime_state.h"
#include "support/machine_fixture.h"

using namespace CorvantixV4;

namespace {

constexpr uint32_t kEntry = 0x80010000;
constexpr uint32_t kAt = 0x80020000;

ModResolution::Write main_write(uint32_t address, std::vector<uint8_t> expected, std::vector<uint8_t> bytes) {
    ModResolution::Write w;
    w.address = address;
    w.expected = std::move(expected);
    w.bytes = std::move(bytes);
    return w;
}

void install(const cvx_test::TempDir& dir, std::vector<ModResolution::Write> writes) {
    std::string error;
    ASSERT_TRUE(mod_runtime_initialize(dir / "mods", "GAME", kEntry, {}, &error)) << error;
    ModResolution plan;
    plan.ok = true;
    plan.fingerprint = std::string(64, 'c');
    plan.writes = std::move(writes);
    ASSERT_TRUE(mod_runtime_install_plan(std::move(plan), false, &error)) << error;
}

void poke(uint32_t a, std::vector<uint8_t> bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) psx_host_write_byte(a + static_cast<uint32_t>(i), bytes[i]);
}
std::vector<uint8_t> peek(uint32_t a, size_t n) {
    std::vector<uint8_t> v;
    for (size_t i = 0; i < n; ++i) v.push_back(psx_read_byte(a + static_cast<uint32_t>(i)));
    return v;
}

// The "applied" line says what the plan changes, so a plan of disc writes does not read as a
// change of RAM, and a rejected disc side is not reported as in force.
TEST(ModPlanMemory, AppliedSummaryNamesWhatThePlanChanges) {
    ModResolution::Write disc = main_write(0x9000, {1}, {2});
    disc.target = ModPatchTarget::disc_user;
    ModResolution::Overlay overlay;
    overlay.bytes = {1};
    const struct {
        std::vector<ModResolution::Write> writes;
        size_t overlays;
        const char* derived;
        bool rejected;
        const char* says;
    } cases[] = {
        {{main_write(kAt, {1}, {2}), main_write(kAt + 4, {1}, {2})}, 0, "", false, "2 RAM writes"},
        {{disc}, 0, "", false, "1 disc write (disc view under the plan)"},
        {{main_write(kAt, {1}, {2}), disc, disc}, 1, "", true,
         "1 RAM write, 2 disc writes, 1 disc overlay (disc side rejected: the disc is read unmodified)"},
        {{}, 0, "/m/cache/abc.bin", false, "derived disc abc.bin"},
    };
    for (const auto& c : cases) {
        RuntimeMods s;
        s.committed.writes = c.writes;
        s.committed.overlays.assign(c.overlays, overlay);
        s.effective_disc_path = c.derived;
        s.disc_plan_rejected = c.rejected;
        EXPECT_EQ(mod_plan_applied_summary(s), c.says);
    }

    // On an image without raw sectors (an .iso) the raw-sector changes reach nothing: they are
    // counted as skipped, with why, never as applied.
    ModResolution::Write raw_write = disc;
    raw_write.target = ModPatchTarget::disc_raw;
    ModResolution::Overlay user_overlay = overlay;
    user_overlay.target = ModPatchTarget::disc_user;
    const char* const why = " (the image holds 2048-byte sectors only, so raw-sector changes reach nothing)";
    const struct {
        std::vector<ModResolution::Write> writes;
        std::vector<ModResolution::Overlay> overlays;
        bool skipped;
        std::string says;
    } raw_cases[] = {
        {{}, {overlay}, true, std::string("nothing; skipped 1 disc_raw overlay") + why},
        {{disc, raw_write}, {overlay, user_overlay}, true,
         std::string("1 disc write, 1 disc overlay (disc view under the plan); skipped 1 disc_raw write and 1 "
                     "disc_raw overlay") + why},
        // An image with raw sectors takes them: applied as any other.
        {{raw_write}, {overlay}, false, "1 disc write, 1 disc overlay (disc view under the plan)"},
    };
    for (const auto& c : raw_cases) {
        RuntimeMods s;
        s.committed.writes = c.writes;
        s.committed.overlays = c.overlays;
        s.raw_changes_skipped = c.skipped;
        EXPECT_EQ(mod_plan_applied_summary(s), c.says);
    }
}

TEST(ModPlanMemory, EntryAppliesAllOrNothingAndLoadsFollowTheVerdict) {
    cvx_test::boot_memory();
    cvx_test::TempDir dir;
    ModResolution::Write sparse = main_write(kAt + 0x10, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0});
    sparse.fields = {{1, {0x77}}, {4, {0x88, 0x99}}};
    install(dir, {main_write(kAt, {1, 2, 3, 4}, {9, 8, 7, 6}), sparse});
    poke(kAt, {1, 2, 3, 4});

    mod_runtime_on_dispatch(kEntry + 4);
    EXPECT_EQ(peek(kAt, 4), (std::vector<uint8_t>{1, 2, 3, 4})) << "not the entry";
    testing::internal::CaptureStdout();
    mod_runtime_on_dispatch(0xA0010000u);  // the uncached mirror of the entry
    EXPECT_NE(testing::internal::GetCapturedStdout().find("corvantix: applied mod plan " + std::string(64, 'c')),
              std::string::npos);
    EXPECT_EQ(peek(kAt, 4), (std::vector<uint8_t>{9, 8, 7, 6}));
    EXPECT_EQ(peek(kAt + 0x10, 6), (std::vector<uint8_t>{0, 0x77, 0, 0, 0x88, 0x99})) << "only the fields";

    // A state loaded after the application: RAM went back to stock, the writes come back.
    poke(kAt, {1, 2, 3, 4});
    testing::internal::CaptureStdout();
    mod_runtime_on_savestate_loaded();
    EXPECT_NE(testing::internal::GetCapturedStdout().find("reapplied mod plan"), std::string::npos);
    EXPECT_EQ(peek(kAt, 4), (std::vector<uint8_t>{9, 8, 7, 6}));

    // A new boot whose state was taken under the plan: the plan's own bytes pass the guard.
    install(dir, {main_write(kAt, {1, 2, 3, 4}, {9, 8, 7, 6})});
    mod_runtime_on_savestate_loaded();
    EXPECT_EQ(peek(kAt, 4), (std::vector<uint8_t>{9, 8, 7, 6}));
    EXPECT_TRUE(mod_runtime_state().entry_writes_done);

    // Another boot whose executable differs: rejected at the entry, and no later load writes.
    install(dir, {main_write(kAt, {1, 2, 3, 4}, {9, 8, 7, 6})});
    poke(kAt, {1, 2, 5, 4});
    testing::internal::CaptureStderr();
    mod_runtime_on_dispatch(kEntry);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "corvantix: mod plan " + std::string(64, 'c') +
                  " rejected at 0x80020002 (expected-byte guard failed; booting unmodified)"),
              std::string::npos);
    EXPECT_EQ(peek(kAt, 4), (std::vector<uint8_t>{1, 2, 5, 4}));
    poke(kAt, {1, 2, 3, 4});
    mod_runtime_on_savestate_loaded();
    EXPECT_EQ(peek(kAt, 4), (std::vector<uint8_t>{1, 2, 3, 4})) << "a load after a rejection writes nothing";

    // A state holding neither the stock nor the plan's bytes is refused.
    install(dir, {main_write(kAt, {1, 2, 3, 4}, {9, 8, 7, 6})});
    poke(kAt, {0, 0, 0, 0});
    testing::internal::CaptureStderr();
    mod_runtime_on_savestate_loaded();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("rejected after savestate restore at 0x80020000"),
              std::string::npos);
    EXPECT_FALSE(mod_runtime_state().entry_writes_done);
}

TEST(ModPlanMemory, SaveStateScope) {
    cvx_test::TempDir dir;
    std::string scope = "x", error = "x";
    mod_runtime_state().manager.root.clear();
    mod_runtime_state().initialized = false;
    EXPECT_TRUE(mod_runtime_savestate_scope(&scope, &error));
    EXPECT_EQ(scope, "");
    ASSERT_TRUE(mod_runtime_initialize(dir / "mods", "GAME", kEntry, {}, &error)) << error;
    EXPECT_FALSE(mod_runtime_savestate_scope(&scope, &error));
    EXPECT_EQ(error, "Save-state content plan has not been committed");
    install(dir, {});
    EXPECT_TRUE(mod_runtime_savestate_scope(&scope, &error));
    EXPECT_EQ(scope, "") << "no isolated package: states stay shared";
}

}  // namespace
