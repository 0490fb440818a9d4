// Scene classification: whether this frame counts as gameplay and whether a widened mode
// presents it at plain 4:3, from explicit signals (predicates, a gameplay word, options) and the
// evidence gathered while the frame is drawn (GTE projections, sprite tags, overhanging polygons,
// the display depth and MDEC activity).
#include <cstdlib>
#include <cstring>

#include "machine/debug_hooks.h"
#include "gpu/gpu.h"
#include "mdec/mdec.h"
#include "widescreen/ws_draw.h"

extern "C" {
// Written by ws_bg_phase_note: the flag turns 1 when an opcode from 0x30 to 0x3F is noted, and the
// first note of another frame clears it.
int s_bg_phase_frame = -1, s_bg_phase_over = 0;
// Starting at -1000 makes a stamp 1000 frames old at frame 0, beyond the widest window tested here
// (45), so nothing counts as recent before it happens.
int64_t ws_last_3d_stamp = -1000;
int64_t ws_ovh_frame = -1, ws_ovh_prev = -1, ws_last_ovh_stamp = -1000, ws_sust_ovh_stamp = -1000;
int ws_ovh_count = 0;
}

namespace cvx_ws {
namespace {

int64_t s_gte_frame = -1;
// Running total of projected vertices for s_gte_frame, and the total of the frame before it, or 0
// if that frame projected nothing.
int64_t s_gte_count = 0, s_gte_prev_verts = 0;
int64_t s_last_gte_stamp = -1000;
// The last frame that reached 48 vertices, and the last one that did so directly after another
// such frame.
int64_t s_last_world3d = -1000, s_sust_world3d = -1000;
// The same pair for 512 vertices: [0] is the latest frame, [1] the latest that followed one
// directly.
int64_t s_world_scale[2] = {-1000, -1000};
int64_t s_last_tag_stamp = -1000;

// Remembers a world-scene verdict across short gaps in the evidence: last is the frame of the
// latest decision, since the frame whose evidence last confirmed it.
struct Latch {
    int64_t last = 0, since = 0;
    int valid = 0, active = 0;
} s_latch;

int64_t s_fmv_frame = -1;
int s_fmv_cached = 0;

// The verdict carried while a retained scene is up. A result of 1 means plain 4:3, and key is the
// display origin it was taken at.
struct Hold {
    int valid = 0, result = 1, retained = 0;
    uint32_t key = 0;
} s_hold;

int force_2d() {
    // The variable is read once, so changing it while the program runs has no effect.
    static int cached = -1;
    if (cached < 0) {
        const char* e = std::getenv("PSX_WS_FORCE_2D");
        cached = e && e[0] == '1';
    }
    return cached;
}

// Frame differences against stamps are taken as unsigned 32-bit numbers.
uint32_t age(int64_t now, int64_t stamp) { return static_cast<uint32_t>(now - stamp); }

bool split_recent() { return split_recent_left_age <= 8 && split_recent_right_age <= 8; }

bool local_native_world() { return g_lv.cfg && g_lv.native && split_recent() && local_gate_passes(); }

// The native-wide backdrop detector's veto (the game's backdrop falls short of the margins).
bool backdrop_veto() { return backdrop_veto_holds(); }

// Step 7: at most once per frame. Answers 1 when a 24-bit display forces 4:3 at once.
int refresh_video_verdict(int64_t now, bool hold_mode) {
    // A second call in the same frame answers 0 even for a video frame. Callers must therefore
    // still consult s_fmv_cached, as finish_hold does.
    if (s_fmv_frame == now) return 0;
    s_fmv_frame = now;
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    if (info.depth24) {
        s_fmv_cached = 1;
        if (hold_mode) s_hold = Hold{1, 1, 0, s_hold.key};
        return 1;
    }
    s_fmv_cached = mdec_recently_active(30) ? 1 : 0;
    return 0;
}

// Step 8.
int finish_hold(int u, int r, uint32_t key) {
    // Video wins over any held verdict and also ends the retention.
    if (s_fmv_cached) {
        s_hold.valid = 1;
        s_hold.result = 1;
        s_hold.retained = 0;
        return 1;
    }
    // Answer 1 from the predicate keeps the earlier verdict: with a held result of 1 and a fresh u
    // of 0, the answer stays 1.
    if (r == 1) {
        s_hold.retained = 1;
        s_hold.key = key;
        if (s_hold.valid) return s_hold.result;
        s_hold.valid = 1;
        s_hold.result = u;
        return u;
    }
    // Answer 2 continues a retention but cannot start one, and it needs the display origin to be
    // unchanged.
    if (r == 2 && s_hold.retained && s_hold.key == key) {
        if (s_hold.valid) return s_hold.result;
        s_hold.valid = 1;
        s_hold.result = u;
        return u;
    }
    s_hold.retained = 0;
    s_hold.valid = 1;
    s_hold.result = u;
    return u;
}

// Step 5: gameplay is established; is this a world scene?
bool world_scene(int64_t now) {
    if (ws_mode == 2 && g_opt.world_scene && g_opt.world_scene()) return true;
    if (local_native_world()) return true;
    if (force_2d() || g_opt.full_2d || g_opt.gte_game_mode) return true;
    if (backdrop_veto()) {
        // Under the veto, both a sustained overhang in the last 6 frames and sustained 512-vertex
        // frames in the last 2 are needed to call this a world.
        if (age(now, ws_sust_ovh_stamp) > 6 || age(now, s_world_scale[1]) > 2) {
            s_latch.active = 0;
            return false;
        }
        s_latch = Latch{now, now, 1, 1};
        return true;
    }
    // The signed difference catches a frame counter that has moved back; a latch from the later
    // time is dropped.
    if (s_latch.valid && static_cast<int32_t>(now - s_latch.last) < 0) s_latch.active = 0;
    s_latch.valid = 1;
    if (age(now, ws_sust_ovh_stamp) <= 6) {
        s_latch.active = 1;
        s_latch.last = s_latch.since = now;
        return true;
    }
    // Without recent projections an active latch coasts for 6 frames. With since = 100, frame 106
    // still answers true and frame 107 turns the latch off.
    if (age(now, s_last_world3d) > 2) {
        s_latch.last = now;
        if (s_latch.active && age(now, s_latch.since) <= 6) return true;
        s_latch.active = 0;
        return false;
    }
    s_latch.last = now;
    // Projections keep an active latch alive but cannot switch one on; that takes an overhang.
    if (s_latch.active) {
        s_latch.since = now;
        return true;
    }
    return false;
}

}  // namespace
}  // namespace cvx_ws

using namespace cvx_ws;

extern "C" {

int ws_game_mode(void) {
    const int64_t now = frame_now();
    if (ws_mode == 2 && g_opt.world_scene && g_opt.world_scene()) return 1;
    // A failing gate does not decide anything here; control falls through to the signals below.
    if (g_lv.cfg && g_lv.native && split_recent()) {
        if (local_gate_passes()) return 1;
    }
    // Once an address and values are configured, this word is final: a mismatch answers 0 without
    // looking at the 2D options, projections or sprite tags.
    if (g_opt.gameplay_addr && g_opt.gameplay_count) {
        const int32_t v = static_cast<int32_t>(peek_word(g_opt.gameplay_addr));
        for (int i = 0; i < g_opt.gameplay_count; ++i)
            if (g_opt.gameplay_values[i] == v) return 1;
        return 0;
    }
    if (force_2d() || g_opt.full_2d) return 1;
    if (g_opt.gte_game_mode && age(now, s_last_gte_stamp) <= 45) return 1;
    return age(now, s_last_tag_stamp) <= 2;
}

// Answers 1 for plain 4:3. It also advances the latch, the hold and the video verdict, so calling
// it is not a pure query.
int gpu_ws_present_native_43(void) {
    if (ws_mode == 0) return 0;
    const int64_t now = frame_now();
    if (g_opt.native_scene && g_opt.native_scene()) return 1;
    const bool hold_mode = ws_mode == 2 && g_opt.retained_scene != nullptr;
    int r = 0;
    uint32_t key = 0;
    if (hold_mode) {
        r = g_opt.retained_scene();
        GpuDisplayInfo info;
        gpu_get_display_info(&info);
        // Packs the display origin into one number: x = 320, y = 240 gives 240 * 1024 + 320 =
        // 246080.
        key = static_cast<uint32_t>(info.display_y) * 1024u + static_cast<uint32_t>(info.display_x);
    }
    const bool gameplay = ws_game_mode() != 0;
    auto no_gameplay = [&]() -> int {
        s_latch.active = 0;
        if (!hold_mode) return 1;
        if (refresh_video_verdict(now, true)) return 1;
        return finish_hold(1, r, key);
    };
    if (hold_mode) {
        const bool full = s_hold.valid && s_hold.result == 1 && s_hold.retained;
        const bool continues = full && (r == 1 || (r == 2 && key == s_hold.key));
        // When a retained 4:3 scene ends, the evidence is aged by 1000 frames so that leftovers
        // from before it cannot widen the next scene. This must happen before world_scene reads
        // the stamps.
        if (full && !continues) {
            s_latch.active = 0;
            ws_ovh_count = 0;
            ws_sust_ovh_stamp = ws_last_ovh_stamp = now - 1000;
            s_world_scale[0] = s_world_scale[1] = now - 1000;
            s_sust_world3d = s_last_world3d = now - 1000;
        }
    }
    if (!gameplay) return no_gameplay();
    if (!world_scene(now)) {
        if (!hold_mode) return 1;
        if (refresh_video_verdict(now, true)) return 1;
        return finish_hold(1, r, key);
    }
    // Even an established world scene yields to video; otherwise the fresh verdict is 0, widened.
    if (refresh_video_verdict(now, hold_mode)) return 1;
    if (!hold_mode) return s_fmv_cached;
    return finish_hold(0, r, key);
}

void psx_ws_note_gte_project(int n) {
    const int64_t now = frame_now();
    if (s_gte_frame != now) {
        // A gap of a frame or more makes the previous total 0 instead of an older count.
        s_gte_prev_verts = s_gte_frame == now - 1 ? s_gte_count : 0;
        s_gte_frame = now;
        s_gte_count = 0;
    }
    s_gte_count += n;
    // Notes add up within a frame: three calls of 20 give 20, 40, then 60, and the third passes 48
    // and stamps the world evidence.
    if (s_gte_count < 512) {
        if (g_opt.gte_game_mode && s_gte_count >= 3) s_last_gte_stamp = now;
        if (s_gte_count < 48) return;
    } else {
        // The test against the previous frame must come before [0] is overwritten, or two frames
        // in a row could not be seen.
        if (s_world_scale[0] == now - 1) s_world_scale[1] = now;
        s_world_scale[0] = now;
        if (g_opt.gte_game_mode) s_last_gte_stamp = now;
    }
    if (s_last_world3d == now - 1) s_sust_world3d = now;
    s_last_world3d = now;
}

void ws_note_sprite_tag(void) { s_last_tag_stamp = frame_now(); }

void ws_scene_debug_stamps(int64_t* gte_prev_verts, int64_t* sust_world3d, int64_t* last_tag) {
    *gte_prev_verts = s_gte_prev_verts;
    *sust_world3d = s_sust_world3d;
    *last_tag = s_last_tag_stamp;
}

void psx_mod_set_world_scene_predicate(int (*fn)(void)) { g_opt.world_scene = fn; }

void psx_mod_set_retained_scene_predicate(int (*fn)(void)) {
    // A verdict held for the old predicate means nothing to the new one. Passing null also
    // switches hold mode off.
    s_hold = Hold{};
    s_world_scale[0] = s_world_scale[1] = frame_now() - 1000;
    g_opt.retained_scene = fn;
}

namespace {
// The scene state a render pass's replay of the frame must not disturb.
struct SceneCheckpoint {
    int64_t gte_frame, gte_count, gte_prev, last_gte, last_world3d, sust_world3d, world_scale[2], last_tag;
    Latch latch;
    int64_t fmv_frame;
    int fmv_cached;
    Hold hold;
} s_checkpoint;
}  // namespace

// There is one slot, so a second save replaces the first and saves do not nest.
void gpu_ws_scene_checkpoint_save(void) {
    save_draw_tags();
    // The values are matched by position, so their order must follow the field order of
    // SceneCheckpoint.
    s_checkpoint = SceneCheckpoint{s_gte_frame,    s_gte_count,        s_gte_prev_verts, s_last_gte_stamp,
                                   s_last_world3d, s_sust_world3d,     {s_world_scale[0], s_world_scale[1]},
                                   s_last_tag_stamp, s_latch,          s_fmv_frame,      s_fmv_cached,
                                   s_hold};
}

void gpu_ws_scene_checkpoint_restore(void) {
    restore_draw_tags();
    const SceneCheckpoint& c = s_checkpoint;
    s_gte_frame = c.gte_frame;
    s_gte_count = c.gte_count;
    s_gte_prev_verts = c.gte_prev;
    s_last_gte_stamp = c.last_gte;
    s_last_world3d = c.last_world3d;
    s_sust_world3d = c.sust_world3d;
    s_world_scale[0] = c.world_scale[0];
    s_world_scale[1] = c.world_scale[1];
    s_last_tag_stamp = c.last_tag;
    s_latch = c.latch;
    s_fmv_frame = c.fmv_frame;
    s_fmv_cached = c.fmv_cached;
    s_hold = c.hold;
}

void gpu_ws_reset_frame_state(void) {
    reset_draw_tags();
    reset_backdrop_detector();
    const int64_t stamp = frame_now() - 1000;
    ws_last_3d_stamp = ws_last_ovh_stamp = ws_sust_ovh_stamp = stamp;
    s_last_gte_stamp = s_last_world3d = s_sust_world3d = s_last_tag_stamp = stamp;
    s_world_scale[0] = s_world_scale[1] = stamp;
    ws_ovh_frame = ws_ovh_prev = -1;
    s_gte_frame = -1;
    s_gte_count = s_gte_prev_verts = 0;
    s_bg_phase_frame = -1;
    s_bg_phase_over = 0;
    ws_ovh_count = 0;
    s_latch = Latch{};
    s_hold = Hold{};
    s_fmv_frame = -1;
    s_fmv_cached = 0;
    std::memset(&split_trace_this, 0, sizeof split_trace_this);
    std::memset(&split_trace_last, 0, sizeof split_trace_last);
    split_recent_display_w = split_recent_display_h = 0;
    // An age of 255 is beyond the limit of 8 in split_recent, so no split counts as recent after a
    // reset.
    split_recent_left_age = split_recent_right_age = 255;
}

}  // extern "C"
