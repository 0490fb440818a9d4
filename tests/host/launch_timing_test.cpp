// Launch timing ring: nesting, label cuts and the snapshot window after wrap-around.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mods/launch_timing.h"

namespace {

using namespace CorvantixV4;

// A record is written when its scope is destroyed, so nested scopes appear in the ring in closing
// order and the child comes before its parent.
TEST(LaunchTiming, NestedScopesAndLabels) {
    // The ring is the process's: earlier tests may have filled it, so counts are relative.
    uint64_t before = 0;
    host_launch_timing_snapshot(nullptr, 0, &before, nullptr);
    {
        HostLaunchTimingScope outer(HOST_LAUNCH_RUNTIME_COMMIT, "pkg", nullptr);
        outer.ok = 1;
        // Labels hold 63 characters: the 64-character one is cut and marked, the 63-character one
        // fits. Both strings die at the end of this statement, so the scope has to keep its own
        // copy.
        HostLaunchTimingScope inner(HOST_LAUNCH_DISC_HASH, std::string(64, 'p').c_str(), std::string(63, 'f').c_str());
    }
    HostLaunchTimingRecord r[2];
    // The nonzero starting values show that the call really writes both counters.
    uint64_t total = 9, over = 9;
    ASSERT_EQ(host_launch_timing_snapshot(r, 2, &total, &over), 2u);
    EXPECT_EQ(total, before + 2u);
    EXPECT_EQ(over, before + 2u > 256u ? before + 2u - 256u : 0u);
    // the inner scope closes first
    EXPECT_EQ(r[0].seq, before + 1u);
    EXPECT_EQ(r[0].stage, HOST_LAUNCH_DISC_HASH);
    EXPECT_EQ(r[0].parent_id, r[1].scope_id);
    EXPECT_EQ(r[0].labels_truncated, 1u);
    EXPECT_EQ(std::string(r[0].package).size(), 63u);
    // Parent 0 marks an outermost scope.
    EXPECT_EQ(r[1].parent_id, 0u);
    EXPECT_EQ(r[1].ok, 1u);
    EXPECT_EQ(r[1].labels_truncated, 0u);
    EXPECT_STREQ(host_launch_timing_stage_name(r[1].stage), "runtime_commit");
    EXPECT_STREQ(host_launch_timing_stage_name(16), "unknown");
    EXPECT_EQ(host_launch_timing_snapshot(nullptr, 4, nullptr, nullptr), 0u);
}

// The ring holds 256 records. Of these 300, the first 44 are overwritten, so the oldest one left
// is number before + 45.
TEST(LaunchTiming, SnapshotAfterWrapKeepsTheNewest) {
    uint64_t before = 0;
    host_launch_timing_snapshot(nullptr, 0, &before, nullptr);
    for (int i = 0; i < 300; ++i) HostLaunchTimingScope s(HOST_LAUNCH_COMMIT, nullptr, nullptr);
    std::vector<HostLaunchTimingRecord> r(300);
    uint64_t total = 0, over = 0;
    ASSERT_EQ(host_launch_timing_snapshot(r.data(), 300, &total, &over), 256u);
    EXPECT_EQ(total, before + 300u);
    EXPECT_EQ(over, before + 44u);
    EXPECT_EQ(r[0].seq, before + 45u);
    EXPECT_EQ(r[255].seq, before + 300u);
    // A smaller buffer receives the newest records, still oldest first: 298, 299 and 300.
    ASSERT_EQ(host_launch_timing_snapshot(r.data(), 3, nullptr, nullptr), 3u);
    EXPECT_EQ(r[0].seq, before + 298u);
}

}  // namespace
