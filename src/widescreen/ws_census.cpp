// The widescreen census dump and the layer's debug record. The GPU core records one census row
// per executed drawing command (src/gpu/gpu_gp0.cpp) into a ring of 2^21 rows allocated on first
// use; the dump writes the newest rows of a frame range as CSV.
#include <cstdio>

#include "machine/debug_hooks.h"
#include "gpu/gpu.h"
#include "widescreen/ws_draw.h"

using namespace cvx_ws;

extern "C" {

// Turns the recording of rows on for any nonzero value and returns the stored 0 or 1; rows already
// in the ring remain available to the dump.
int gpu_ws_census_set(int on) { return ws_census_on = on != 0; }

uint64_t gpu_ws_census_seq(void) { return ws_census_seq; }

// Both frame limits are inclusive. Returns the number of rows written, 0 when the ring was never
// allocated, in which case no file is created, and -1 for a null path or a file that cannot be
// opened.
long long gpu_ws_census_dump(uint32_t first, uint32_t last, const char* path) {
    if (!ws_census) return 0;
    if (!path) return -1;
    FILE* f = std::fopen(path, "w");
    if (!f) return -1;
    std::fputs("frame,src_addr,cam_x,cam_y,x,y,xmin,xmax,base_x,opcode,tagged\n", f);
    const uint64_t n = ws_census_seq < GPU_CENSUS_CAPACITY ? ws_census_seq : GPU_CENSUS_CAPACITY;
    long long written = 0;
    // The sequence number keeps counting and is reduced only to index the ring. After 2097162 rows
    // the walk starts at sequence 10, the oldest row not yet overwritten.
    for (uint64_t i = ws_census_seq - n; i < ws_census_seq; ++i) {
        const GpuCensusRecord& r = ws_census[i % GPU_CENSUS_CAPACITY];
        if (r.frame < first || r.frame > last) continue;
        // Coordinates are printed as signed 16-bit values, so a position left of or above the
        // origin reads as -16 rather than 65520.
        std::fprintf(f, "%u,0x%08X,%d,%d,%d,%d,%d,%d,%d,0x%02X,%u\n", r.frame, r.src_addr, (int16_t)r.cam_x,
                     (int16_t)r.cam_y, (int16_t)r.x, (int16_t)r.y, (int16_t)r.xmin, (int16_t)r.xmax,
                     (int16_t)r.draw_left, r.opcode, r.tagged);
        ++written;
    }
    std::fclose(f);
    return written;
}

// Clears the record first, then fills it from the current state; a null pointer is ignored.
void gpu_ws_get_debug(WsDebugInfo* d) {
    if (!d) return;
    *d = WsDebugInfo{};
    d->configured = squash_configured();
    d->active = squash_active();
    d->game_mode = ws_game_mode();
    d->present_native_43 = ws_mode == 0 ? 0 : gpu_ws_present_native_43();
    d->x_margin = psx_ws_x_margin();
    // The activation margin is asked for only when there is a horizontal margin of at least one
    // pixel; otherwise it is reported as 0.
    d->activation_margin = d->x_margin >= 1 ? psx_ws_activation_margin() : 0;
    d->squash[0] = ws_xnum;
    d->squash[1] = ws_xden;
    d->mode = ws_mode;
    d->nw_extra = ws_nw_extra();
    // The same condition as view_anchored_any in the 2D background code, which is local to that
    // file; the two must change together or the record will misreport the anchor.
    const bool anchored = g_opt.view_manual || (g_opt.view_camera && g_opt.view_min && g_opt.view_max && g_opt.view_active);
    d->view_anchor = anchored && ws_native_wide_active() && ws_disp_w() <= 384;
    WsView v;
    ws_view_current(&v);
    d->view_left = v.left;
    d->view_right = v.right;
    d->view_shift = v.shift;
    d->view_padding[0] = v.pad_left;
    d->view_padding[1] = v.pad_right;
    d->cur_frame = s_frame_count;
    d->bg2d_generations = g_bg2d_host_generation;
    ws_scene_debug_stamps(&d->gte_verts, &d->last_world3d_frame, &d->last_tag_frame);
    d->last_3d_frame = ws_last_3d_stamp;
    d->ovh_prims = ws_ovh_prev;
    d->last_ovh_frame = ws_sust_ovh_stamp;
    d->auto_ui.configured = g_opt.auto_ui_squash;
    d->auto_ui.in_place = g_opt.auto_ui_in_place;
    d->auto_ui.dense = ws_auto_ui_dense;
    // 0xFFFF stands for no rank and is reported as -1.
    d->auto_ui.ot_rank = ws_ui_prepass_rank == 0xFFFF ? -1 : static_cast<int32_t>(ws_ui_prepass_rank);
    d->auto_ui.candidates = ws_auto_ui_candidate_count;
    d->auto_ui.transforms = ws_auto_ui_transform_count;
    // The counters arrive as a plain array, so their order must match the field assignments below.
    uint64_t c[8];
    gpu_ws_aspect_cone_counters(c);
    d->aspect_cone.calls = c[0];
    d->aspect_cone.identity_43 = c[1];
    d->aspect_cone.vanilla_keep = c[2];
    d->aspect_cone.visible_keep = c[3];
    d->aspect_cone.guard_keep = c[4];
    d->aspect_cone.hysteresis_keep = c[5];
    d->aspect_cone.outside_reject = c[6];
    d->aspect_cone.queue_reject = c[7];
    gpu_ws_aspect_cone_queue_highwater(d->aspect_cone.queue_highwater);
    gpu_ws_angle_counters(&d->terrain_angle.calls, &d->terrain_angle.identity_43, &d->terrain_angle.max_vanilla,
                          &d->terrain_angle.max_widened);
    gpu_ws_get_backdrop_debug(&d->backdrop);
}

}  // extern "C"
