// The host's widescreen projection. The display aspect is the host's (4:3 unless a mod selects
// a fixed or adaptive one); the field of view is set once per session at start-up.
#include "host/ws_refresh.h"

#include <cstdio>
#include <string>

#include "core/fntrace.h"
#include "osd/host_osd.h"
#include "gte/gte_controls.h"
#include "gl/sw_present.h"
#include "widescreen/widescreen.h"

extern "C" {

int g_ws_engaged = 0;
int g_ws_projection_mode = -1;
int g_ws_projection_num = 4, g_ws_projection_den = 3;
int g_ws_native_wide = 0, g_ws_hud_sprt = 0;
uint32_t g_ws_anchor_addr = 0;

namespace {
int s_title_native_wide = 0;
constexpr const char* kNoGameConfig = "no game.toml describes this disc";
std::string s_title_refusal = kNoGameConfig;
}  // namespace

int host_ws_title_native_wide(void) { return s_title_native_wide; }

const char* host_ws_title_native_wide_refusal(void) { return s_title_native_wide ? nullptr : s_title_refusal.c_str(); }

void host_ws_set_title_native_wide_refusal(const char* why) { s_title_refusal = why ? why : kNoGameConfig; }

void host_ws_set_title_native_wide(int allowed, const char* why) {
    s_title_native_wide = allowed != 0;
    s_title_refusal = why ? why : kNoGameConfig;
}

void host_ws_set_title(int native_wide, int hud_sprt, uint32_t anchor_addr) {
    g_ws_native_wide = native_wide != 0;
    s_title_native_wide = native_wide != 0;
    s_title_refusal = kNoGameConfig;
    g_ws_hud_sprt = hud_sprt != 0;
    g_ws_anchor_addr = anchor_addr;
}

void refresh_widescreen_projection(void) {
    if (g_ws_engaged && !fntrace_is_game_started()) {
        g_ws_engaged = 0;
        g_ws_projection_mode = -1;
        gte_set_display_aspect(4, 3);
        gpu_ws_configure(4, 3, static_cast<int>(g_ws_anchor_addr), 0, 0);
    }
    if (!g_ws_engaged) return;
    const int num = g_video_aspect_num > 0 ? g_video_aspect_num : 4;
    const int den = g_video_aspect_den > 0 ? g_video_aspect_den : 3;
    int mode;
    if (num * 3 == den * 4) mode = 0;
    else if (g_ws_native_wide) mode = 2;
    else mode = gpu_ws_local_view_only() ? 0 : 1;
    if (mode == g_ws_projection_mode && num == g_ws_projection_num && den == g_ws_projection_den) return;
    g_ws_projection_mode = mode;
    g_ws_projection_num = num;
    g_ws_projection_den = den;
    if (mode == 1) gte_set_display_aspect(num, den);
    else gte_set_display_aspect(4, 3);
    gpu_ws_configure(num, den, static_cast<int>(g_ws_anchor_addr), g_ws_hud_sprt, mode);
}

namespace {
// Frames in a row that a wide aspect was asked for and the picture was shown at 4:3. Five seconds
// of them with not one widened frame is a disc whose picture the layer cannot widen: nothing
// counts as gameplay (no 3D through the GTE where game.toml asks for it, no gameplay gate, no
// full 2D), and the player is told once instead of seeing bars with no word.
constexpr int kUnwidenedNoticeFrames = 300;
int s_unwidened_frames = 0;
bool s_widened_seen = false;
bool s_unwidened_told = false;

void note_unwidened_picture(void) {
    if (s_widened_seen || s_unwidened_told || g_ws_projection_mode <= 0) return;
    if (!gpu_ws_present_native_43()) {
        s_widened_seen = true;
        return;
    }
    if (++s_unwidened_frames < kUnwidenedNoticeFrames) return;
    s_unwidened_told = true;
    std::printf("corvantix: widescreen: this disc's picture cannot be widened, so it is shown at 4:3 (no frame "
                "counted as gameplay: a 3D game through the GTE needs [widescreen] gte_game_mode = true in its "
                "game.toml, a 2D one full_2d = true)\n");
    std::fflush(stdout);
    host_osd_push_about("widescreen", "Widescreen: this picture cannot be widened; shown at 4:3", 6000);
}
}  // namespace

void host_ws_frame(void) {
    psx_ws_dbg_gate_frame_snapshot();
    if (!g_ws_engaged) {
        if (!fntrace_is_game_started()) return;
        g_ws_engaged = 1;
        g_ws_projection_mode = -1;
    }
    refresh_widescreen_projection();
    note_unwidened_picture();
}

void host_ws_reset(void) {
    s_unwidened_frames = 0;
    s_widened_seen = false;
    s_unwidened_told = false;
    g_ws_engaged = 0;
    g_ws_projection_mode = -1;
    g_ws_projection_num = 4;
    g_ws_projection_den = 3;
}
}
