/*
 * Remembers how a headless session started, so that a later request can raise its drawing scale
 * while it runs. headless_scale_start stores the inputs and must come first, or a request returns
 * 0. The request then repeats the same decision with the asked flag set, and carries VRAM across
 * the change of surface.
 */
#include "host/headless_scale.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "gl/sw_present.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "host/capture.h"

namespace {

bool s_started = false;  // a headless software run remembered its player's scale
int s_player_scale = 1;
int s_env = 0;
int s_asked = 0;

}  // namespace

extern "C" {

int headless_draw_scale(int player_scale, int internal_res_env, int scaled_pictures_asked) {
    if (internal_res_env || scaled_pictures_asked) return player_scale < 1 ? 1 : player_scale;
    return psx_capture_headless_scale(player_scale);
}

int headless_scale_start(int player_scale, int internal_res_env) {
    s_started = true;
    s_player_scale = player_scale;
    s_env = internal_res_env;
    s_asked = 0;
    return headless_draw_scale(player_scale, internal_res_env, 0);
}

int headless_scale_want_scaled_pictures(void) {
    if (!s_started || s_asked) return 0;
    // Set before the comparison, so a request that finds the scale already in force uses up the
    // chance too, until headless_scale_start clears it.
    s_asked = 1;
    const int scale = headless_draw_scale(s_player_scale, s_env, 1);
    if (scale == gr_scale()) return 0;
    // The new surface starts as the 1x picture enlarged; the next frames are drawn at the scale.
    const uint16_t* vram = gpu_get_vram();
    std::vector<uint16_t> copy;
    if (vram) copy.assign(vram, vram + 1024 * 512);
    gr_set_scale(scale);
    if (!copy.empty()) gr_vram_transfer_in(0, 0, 1024, 512, copy.data());
    g_video_scale = gr_scale();
    std::printf("corvantix: headless run draws at %dx from now on (a debug client asked for a scaled picture)\n",
                g_video_scale);
    std::fflush(stdout);
    return 1;
}

}  // extern "C"
