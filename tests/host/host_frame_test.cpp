// The host frame's result, the frame hooks plugins register, and the player-1 hotkey claim.
#include <gtest/gtest.h>

#include <string>

#include "host/host_frame.h"
#include "host/pad_hotkeys.h"
#include "host/pad_sampling.h"

namespace {

std::string g_calls;
void hook_a() { g_calls += "a"; }
void hook_b() { g_calls += "b"; }

TEST(HostFrame, HooksRunEveryFrameInRegistrationOrderAndTheResultIsFilled) {
    psx_host_frame_reset(0);
    mod_register_frame_hook(hook_a);
    mod_register_frame_hook(nullptr);
    mod_register_frame_hook(hook_b);
    mod_register_frame_hook(hook_a);
    HostFrameResult r = {7, 7, 7};
    sdl_vblank_present_body(&r);
    sdl_vblank_present_body(nullptr);
    EXPECT_EQ(g_calls, "abaaba");
    EXPECT_EQ(r.netplay_active, 0);
    EXPECT_EQ(r.skip_present, 1) << "no presenter: every frame skips its present";
    EXPECT_EQ(r.p1_input_override, -1) << "no override was read";
    EXPECT_EQ(psx_host_frame_count(), 2u);
}

TEST(HostFrame, ClaimedButtonStaysWithheldWhileHeld) {
    CorvantixV4::pad_hotkeys_reset();
    g_hotkey_pad_fast_forward = 1000 + (1 << 9);         // one button: claims it
    g_hotkey_pad_save_state_menu = 1000 + (1 << 4 | 1 << 10);  // a chord: claims nothing
    g_direct_shortcut_allowed = 1u << 1 | 1u << 2;
    g_p1_claim_latched = 0;
    host_frame_claim_hotkeys(0);
    EXPECT_EQ(g_p1_claimed_buttons, 1u << 9);
    EXPECT_EQ(g_p1_claim_latched, 0u) << "latched only while held";
    host_frame_claim_hotkeys(1u << 9 | 1u << 3);
    EXPECT_EQ(g_p1_claim_latched, 1u << 9);
    // The hotkey stops taking part: the held button stays claimed until released.
    g_direct_shortcut_allowed = 0;
    host_frame_claim_hotkeys(1u << 9);
    EXPECT_EQ(g_p1_claimed_buttons, 1u << 9);
    host_frame_claim_hotkeys(0);
    EXPECT_EQ(g_p1_claimed_buttons, 0u);
    // Rewind takes part only while rewind is on.
    g_hotkey_pad_rewind = 1000 + 1;
    g_direct_shortcut_allowed = 1;
    host_frame_claim_hotkeys(0);
    EXPECT_EQ(g_p1_claimed_buttons, 0u);
    g_direct_shortcut_allowed = 0;
    // The in-game menu's chord, Back (4) + left-stick press (7): Back alone is the game's Select;
    // both down, both are the menu's until each is released.
    const uint32_t back = 1u << 4, stick = 1u << 7;
    host_frame_claim_hotkeys(back);
    EXPECT_EQ(g_p1_claimed_buttons, 0u);
    host_frame_claim_hotkeys(back | stick);
    EXPECT_EQ(g_p1_claimed_buttons, back | stick);
    host_frame_claim_hotkeys(back);
    EXPECT_EQ(g_p1_claimed_buttons, back) << "Back stays the menu's until released";
    host_frame_claim_hotkeys(0);
    host_frame_claim_hotkeys(back);
    EXPECT_EQ(g_p1_claimed_buttons, 0u);
    host_frame_claim_hotkeys(0);
    CorvantixV4::pad_hotkeys_reset();
}

}  // namespace
