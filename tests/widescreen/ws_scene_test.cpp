// Scene classification as sequences of frames.
#include "machine/psx_cycles.h"
#include "mdec/mdec_internal.h"
#include "ws_fixture.h"

using ws_test::WsTest;

TEST_F(WsTest, ModeZeroIsNeverPresentedAt43) {
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
    gpu_ws_configure(4, 3, 0, 0, 0);
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
}

TEST_F(WsTest, GameplayGateDecidesPerFrame) {
    gpu_ws_configure(16, 9, 0, 0, 1);
    const int32_t values[] = {3, 7};
    gpu_ws_set_gameplay_state_gate(0x80002000u, values, 2);
    gpu_ws_set_full_2d(1);  // the gate wins over the flag
    struct Step {
        uint32_t word;
        int game, native43;
    } steps[] = {{7, 1, 0}, {5, 0, 1}, {3, 1, 0}, {0, 0, 1}};
    for (const Step& s : steps) {
        psx_write_word(0x80002000u, s.word);
        next_frame();
        EXPECT_EQ(ws_game_mode(), s.game) << s.word;
        EXPECT_EQ(gpu_ws_present_native_43(), s.native43) << s.word;
    }
    // A gate at an address outside RAM and the scratchpad reads as 0, never a device.
    gpu_ws_set_gameplay_state_gate(0x1F801814u, values, 2);
    EXPECT_EQ(ws_game_mode(), 0);
}

TEST_F(WsTest, SpriteTagCountsForTwoFrames) {
    gpu_ws_configure(16, 9, 0, 0, 1);
    ws_note_sprite_tag();
    const int want[] = {1, 1, 1, 0, 0};
    for (int age = 0; age < 5; ++age) {
        EXPECT_EQ(ws_game_mode(), want[age]) << age;
        next_frame();
    }
}

TEST_F(WsTest, GteProjectionsAsGameplayEvidence) {
    gpu_ws_configure(16, 9, 0, 0, 1);
    gpu_ws_set_gte_game_mode(1);
    psx_ws_note_gte_project(1);
    psx_ws_note_gte_project(1);
    EXPECT_EQ(ws_game_mode(), 0) << "two vertices do not stamp gameplay";
    psx_ws_note_gte_project(1);
    EXPECT_EQ(ws_game_mode(), 1);
    next_frame(45);
    EXPECT_EQ(ws_game_mode(), 1) << "valid for 45 frames";
    next_frame();
    EXPECT_EQ(ws_game_mode(), 0);
    // An RTPT counts three at once; gameplay with the GTE option is a world scene: widened.
    psx_ws_note_gte_project(3);
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
}

TEST_F(WsTest, MovieDecodingForcesThe43Picture) {
    gpu_ws_configure(16, 9, 0, 0, 1);
    gpu_ws_set_full_2d(1);
    const int64_t saved = mdec_last_color_decode_cycle;
    const uint64_t saved_cycles = psx_cycle_count;
    psx_cycle_count = 100000000u;
    mdec_last_color_decode_cycle = static_cast<int64_t>(psx_cycle_count) - 338688 * 10;  // 10 frames ago
    next_frame();
    EXPECT_EQ(gpu_ws_present_native_43(), 1);
    mdec_last_color_decode_cycle = static_cast<int64_t>(psx_cycle_count) - 338688 * 40;  // 40 frames ago
    EXPECT_EQ(gpu_ws_present_native_43(), 1) << "the verdict is taken once per frame";
    next_frame();
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
    mdec_last_color_decode_cycle = saved;
    psx_cycle_count = saved_cycles;
}

TEST_F(WsTest, A24BitDisplayForcesThe43Picture) {
    gpu_ws_configure(16, 9, 0, 0, 1);
    gpu_ws_set_full_2d(1);
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
    next_frame();
    display_depth = 1;
    EXPECT_EQ(gpu_ws_present_native_43(), 1);
    next_frame();
    display_depth = 0;
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
}

// Overhang evidence is what the GPU core counts while drawing; the latch needs more than three
// overhanging polygons on two consecutive frames. The sustained stamp refreshes it for six
// frames, and the latch holds six frames past its last refresh.
TEST_F(WsTest, OverhangLatch) {
    gpu_ws_configure(16, 9, 0, 0, 2);
    ws_note_sprite_tag();  // gameplay without a world-scene flag
    auto overhang_frame = [](int polys) {
        const int64_t f = static_cast<int64_t>(s_frame_count);
        for (int i = 1; i <= polys; ++i) {
            // The same bookkeeping the GPU core does per overhanging polygon.
            if (ws_ovh_frame != f) {
                ws_ovh_prev = ws_ovh_frame == f - 1 ? ws_ovh_count : 0;
                ws_ovh_frame = f;
                ws_ovh_count = 1;
            } else {
                ws_ovh_count += 1;
            }
            if (ws_ovh_count == 4) {
                if (ws_last_ovh_stamp == f - 1) ws_sust_ovh_stamp = f;
                ws_last_ovh_stamp = f;
            }
        }
    };
    overhang_frame(5);
    EXPECT_EQ(gpu_ws_present_native_43(), 1) << "one frame of overhang is not enough";
    next_frame();
    ws_note_sprite_tag();
    overhang_frame(3);
    EXPECT_EQ(gpu_ws_present_native_43(), 1) << "three polygons do not count";
    next_frame();
    ws_note_sprite_tag();
    overhang_frame(4);
    next_frame();
    ws_note_sprite_tag();
    overhang_frame(4);
    EXPECT_EQ(gpu_ws_present_native_43(), 0) << "two consecutive frames set the latch";
    for (int i = 1; i <= 12; ++i) {
        next_frame();
        ws_note_sprite_tag();
        EXPECT_EQ(gpu_ws_present_native_43(), 0) << "held, frame " << i;
    }
    next_frame();
    ws_note_sprite_tag();
    EXPECT_EQ(gpu_ws_present_native_43(), 1) << "released";
}

TEST_F(WsTest, ResetForgetsTheEvidence) {
    gpu_ws_configure(16, 9, 0, 0, 1);
    ws_note_sprite_tag();
    EXPECT_EQ(ws_game_mode(), 1);
    gpu_ws_reset_frame_state();
    EXPECT_EQ(ws_game_mode(), 0);
}

TEST_F(WsTest, RenderPassCheckpointKeepsTheEvidence) {
    gpu_init();
    ws_test::display_320x240();
    gpu_ws_configure(16, 9, 0, 0, 1);
    ASSERT_EQ(gpu_pass_checkpoint_save(), 1);
    // The pass replays the frame: a sprite tag and GTE projections are seen again.
    ws_note_sprite_tag();
    psx_ws_note_gte_project(3);
    EXPECT_EQ(ws_game_mode(), 1);
    ASSERT_EQ(gpu_pass_checkpoint_restore(), 1);
    EXPECT_EQ(ws_game_mode(), 0) << "the replay's evidence is gone";
}
