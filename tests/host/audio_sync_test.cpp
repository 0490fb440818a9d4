// Audio sync values.
#include <gtest/gtest.h>

#include "host/audio_sync.h"

namespace {

TEST(AudioSync, TargetIsTwentyToOneEightyInStepsOfFive) {
    psx_audio_sync_set_enabled(1);
    for (unsigned ok : {20u, 25u, 175u, 180u}) {
        EXPECT_EQ(psx_audio_sync_set_target(ok), 1) << ok;
        // While sync is on, the argument is ignored, so passing 0 still reads back the stored
        // target.
        EXPECT_EQ(psx_audio_sync_target(0), static_cast<int>(ok));
    }
    // 182 is within range but off the five step; the 180 expected below is the last value accepted
    // above.
    for (unsigned bad : {15u, 182u, 185u, 0u}) {
        EXPECT_EQ(psx_audio_sync_set_target(bad), 0) << bad;
        EXPECT_EQ(psx_audio_sync_target(0), 180) << "a refusal keeps the previous target";
    }
    psx_audio_sync_set_diagnostics(1);
    EXPECT_EQ(psx_audio_sync_diagnostics(), 1);
    psx_audio_sync_set_enabled(0);
    EXPECT_EQ(psx_audio_sync_diagnostics(), 0);
    EXPECT_EQ(psx_audio_sync_set_target(50), 1);
    EXPECT_EQ(psx_audio_sync_target(120), 120) << "off: the caller's value";
    // Sync is already off here, yet this repeated call must still drop the 50 just accepted.
    psx_audio_sync_set_enabled(0);
    psx_audio_sync_set_enabled(1);
    EXPECT_EQ(psx_audio_sync_target(120), 70) << "turning sync off restores the default target";
    psx_audio_sync_set_enabled(0);
}

}  // namespace
