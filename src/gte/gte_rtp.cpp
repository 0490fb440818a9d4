// Perspective transformation (RTPS, RTPT): the console's integer arithmetic and its divider,
// with the projection-level extensions applied around it in a fixed order.
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdio>

#include "gte/ws_gte_notes.h"
#include "gte/gpu_switches.h"
#include "gte/gte_internal.h"
#include "gte/pgxp.h"
#include "machine/host_polls.h"

namespace Corvantix::GTE {

namespace {

bool s_netplay_warned = false;

// Three Newton-Raphson steps from 0x300 - i land exactly on this closed form.
constexpr std::array<uint8_t, 257> make_div_table() {
    std::array<uint8_t, 257> t{};
    for (int i = 0; i <= 256; ++i) {
        const int v = (0x40000 / (i + 0x100) + 1) / 2 - 0x101;
        t[i] = static_cast<uint8_t>(v < 0 ? 0 : v);
    }
    return t;
}
constexpr std::array<uint8_t, 257> kDivTable = make_div_table();

constexpr int64_t kMax44 = (int64_t{1} << 43) - 1;
constexpr int64_t kMin44 = -(int64_t{1} << 43);

inline int64_t wrap44(int64_t v) { return static_cast<int64_t>(static_cast<uint64_t>(v) << 20) >> 20; }

// One compare for the usual case of a sum inside the 44 bits.
inline void test44(uint32_t& flag, int row, int64_t v) {
    if (static_cast<uint64_t>(v) - static_cast<uint64_t>(kMin44) > static_cast<uint64_t>(kMax44 - kMin44))
        flag |= v > kMax44 ? 0x40000000u >> row : 0x08000000u >> row;
}

inline int16_t sat_ir(uint32_t& flag, int64_t v, int64_t lower, uint32_t bit) {
    if (v < lower) { flag |= bit; return static_cast<int16_t>(lower); }
    if (v > 0x7FFF) { flag |= bit; return 0x7FFF; }
    return static_cast<int16_t>(v);
}

inline int64_t sat_from_128(__int128 v) {
    if (v > INT64_MAX) return INT64_MAX;
    if (v < INT64_MIN) return INT64_MIN;
    return static_cast<int64_t>(v);
}

inline uint32_t divide(uint32_t h, uint32_t sz3, uint32_t& flag) {
    if (!(h < 2u * sz3)) {
        flag |= 1u << 17;
        return 0x1FFFF;
    }
    const int z = __builtin_clz(sz3) - 16;
    uint64_t d = static_cast<uint64_t>(sz3) << z;
    const uint64_t q = static_cast<uint64_t>(h) << z;
    const uint64_t u = static_cast<uint64_t>(kDivTable[((d & 0x7FFF) + 0x40) >> 7]) + 0x101;
    d = (0x2000080u - d * u) >> 8;
    d = (0x80 + d * u) >> 8;
    const uint64_t n = (q * d + 0x8000) >> 16;
    return n > 0x1FFFF ? 0x1FFFFu : static_cast<uint32_t>(n);
}

}  // namespace

const uint8_t* gte_div_table() { return kDivTable.data(); }

uint32_t gte_divide(uint32_t h, uint32_t sz3, uint32_t* flag) { return divide(h, sz3, *flag); }

namespace detail {

uint32_t scaled_h(uint32_t h) {
    if (s_h_scale_num == s_h_scale_den) return h;
    if (h == 0) return 0;
    if (psx_netplay_active()) {
        if (!s_netplay_warned) {
            s_netplay_warned = true;
            std::fprintf(stderr, "corvantix: fov_scale ignored while netplay is active\n");
        }
        return h;
    }
    int64_t hs = static_cast<int64_t>(h) * s_h_scale_num / s_h_scale_den;
    if (hs < 1) hs = 1;
    if (hs > 0xFFFF) hs = 0xFFFF;
    return static_cast<uint32_t>(hs);
}

}  // namespace detail

namespace {

// The steps both paths share, so the lean path computes exactly what the full one does.

// Step 2's transform of v by the rotation and translation tr in the 44-bit accumulator, the
// flags of the first two partial sums set on the way.
inline void transform44(const GTEState* s, const int64_t* tr, const int16_t* v, int64_t* raw, uint32_t& flag) {
    const int16_t* rt[3] = {&s->RT11, &s->RT21, &s->RT31};
#pragma GCC unroll 3
    for (int r = 0; r < 3; ++r) {
        const int16_t* m = rt[r];
        int64_t sum = tr[r] * 0x1000 + int64_t{m[0]} * v[0];
        test44(flag, r, sum);
        sum = wrap44(sum) + int64_t{m[1]} * v[1];
        test44(flag, r, sum);
        raw[r] = wrap44(sum) + int64_t{m[2]} * v[2];
    }
}

// Steps 3 and 4: MAC and IR, then the depth FIFO; answers SZ3.
inline uint32_t store_mac_ir_depth(GTEState* s, const int64_t* raw, int sh, int64_t lower, uint32_t& flag) {
#pragma GCC unroll 3
    for (int r = 0; r < 3; ++r) test44(flag, r, raw[r]);

    // IR3's flag follows the depth, not the shifted value. IR saturates from MAC as stored (32
    // bits), as the console does when an sf-clear sum leaves 32 bits.
    s->MAC1 = static_cast<int32_t>(raw[0] >> sh);
    s->MAC2 = static_cast<int32_t>(raw[1] >> sh);
    s->MAC3 = static_cast<int32_t>(raw[2] >> sh);
    s->IR1 = sat_ir(flag, s->MAC1, lower, 1u << 24);
    s->IR2 = sat_ir(flag, s->MAC2, lower, 1u << 23);
    {
        // IR3 saturates silently; bit 22 tests the depth instead.
        uint32_t quiet = 0;
        s->IR3 = sat_ir(quiet, s->MAC3, lower, 1u << 22);
        const int64_t z12 = raw[2] >> 12;
        if (z12 < -0x8000 || z12 > 0x7FFF) flag |= 1u << 22;
    }

    // The depth comes from the z sum wrapped to the accumulator's 44 bits, as the console's
    // datapath holds it; the unwrapped sum only drives the flag tests above.
    s->SZ0 = s->SZ1;
    s->SZ1 = s->SZ2;
    s->SZ2 = s->SZ3;
    {
        int64_t z = wrap44(raw[2]) >> 12;
        if (z < 0) { z = 0; flag |= 1u << 18; }
        else if (z > 0xFFFF) { z = 0xFFFF; flag |= 1u << 18; }
        s->SZ3 = static_cast<uint16_t>(z);
    }
    return s->SZ3;
}

// Steps 11 and 12: the 16.16 screen position saturated into the screen FIFO; answers (SX, SY).
inline void store_screen(GTEState* s, int64_t sx, int64_t sy, int64_t* out_sx, int64_t* out_sy, uint32_t& flag) {
    if (sx > INT32_MAX) flag |= 1u << 16;
    else if (sx < INT32_MIN) flag |= 1u << 15;
    if (sy > INT32_MAX) flag |= 1u << 16;
    else if (sy < INT32_MIN) flag |= 1u << 15;
    int64_t SX = sx >> 16, SY = sy >> 16;
    if (SX < -0x400) { SX = -0x400; flag |= 1u << 14; }
    else if (SX > 0x3FF) { SX = 0x3FF; flag |= 1u << 14; }
    if (SY < -0x400) { SY = -0x400; flag |= 1u << 13; }
    else if (SY > 0x3FF) { SY = 0x3FF; flag |= 1u << 13; }
    s->SXY0 = s->SXY1;
    s->SXY1 = s->SXY2;
    s->SXY2 = s->SXYP = (static_cast<uint32_t>(SY) << 16) | (static_cast<uint32_t>(SX) & 0xFFFFu);
    *out_sx = SX;
    *out_sy = SY;
}

// Step 17, after the last vertex: the depth cue from the divide's result.
inline void depth_cue(GTEState* s, uint32_t n, uint32_t& flag) {
    const int64_t m0 = int64_t{n} * s->DQA + s->DQB;
    s->MAC0 = static_cast<int32_t>(m0);
    if (m0 > INT32_MAX) {
        flag |= (1u << 16) | (1u << 12);
        s->IR0 = 0x1000;
    } else if (m0 < INT32_MIN) {
        flag |= (1u << 15) | (1u << 12);
        s->IR0 = 0;
    } else {
        int32_t ir0 = s->MAC0 >> 12;
        if (ir0 < 0) { ir0 = 0; flag |= 1u << 12; }
        else if (ir0 > 0x1000) { ir0 = 0x1000; flag |= 1u << 12; }
        s->IR0 = static_cast<int16_t>(ir0);
    }
}

}  // namespace

void gte_rtps_internal(GTEState* s, const int16_t* v, bool last, uint32_t cmd) {
    using namespace detail;
    const bool sf = (cmd >> 19) & 1u;
    const bool lm = (cmd >> 10) & 1u;
    const int sh = sf ? 12 : 0;
    const int64_t lower = lm ? 0 : -0x8000;
    const bool outside = !s_gte_replay_sandbox;
    const GteRenderPose& pose = s_render_pose;

    // 1. Pose of an extra view.
    const bool projective = pose.projective != 0 && gpu_render_projective_enabled() != 0;
    const bool float_pose = projective && pose.float_pose != 0;
    const bool rotate = s_render_rotate;
    int64_t tr[3] = {s->TRX, s->TRY, s->TRZ};
    if (!float_pose && !rotate)
        for (int i = 0; i < 3; ++i) tr[i] += s_render_view[i];

    // 2. Transform with the 44-bit accumulator.
    int64_t raw[3];
    transform44(s, tr, v, raw, s->FLAG);
    if (rotate) {
        const int32_t* m = pose.m;
        const int32_t view[3] = {s_render_view[0], s_render_view[1], s_render_view[2]};
        int64_t out[3];
        for (int r = 0; r < 3; ++r) {
            const __int128 acc = static_cast<__int128>(m[r * 3]) * raw[0] + static_cast<__int128>(m[r * 3 + 1]) * raw[1] +
                                 static_cast<__int128>(m[r * 3 + 2]) * raw[2];
            out[r] = sat_from_128((acc >> 12) + static_cast<__int128>(view[r]) * 0x1000);
        }
        for (int r = 0; r < 3; ++r) raw[r] = out[r];
    }
    if (float_pose) {
        const double x = static_cast<double>(raw[0]), y = static_cast<double>(raw[1]), z = static_cast<double>(raw[2]);
        int64_t out[3];
        for (int r = 0; r < 3; ++r) {
            const double* d = &pose.d[r * 3];
            out[r] = std::llround(((d[0] * x + 4096.0 * pose.t[r]) + d[1] * y) + d[2] * z);
        }
        for (int r = 0; r < 3; ++r) raw[r] = out[r];
    }
    // 3-4. MAC, IR and the depth FIFO.
    const uint32_t sz3 = store_mac_ir_depth(s, raw, sh, lower, s->FLAG);

    // 5-6. Field of view and the divide.
    const uint32_t hs = scaled_h(s->H);
    const uint32_t n = divide(hs, sz3, s->FLAG);

    // 7-8. Screen accumulators and the widescreen horizontal scale.
    int64_t hx = int64_t{s->IR1} * n;
    const int64_t hy = int64_t{s->IR2} * n;
    int64_t g = 1, h = 1;
    bool aspect_applied = false;
    bool depth_counted = false;
    {
        const bool aspect = s_ws_xnum != s_ws_xden;
        const uint32_t site = (s_gte_caller_ra - 8u) & 0x1FFFFFFFu;
        bool site_match = false;
        for (int i = 0; i < s_ws_dome_call_sites_n; ++i)
            if (s_ws_dome_call_sites[i] == site) site_match = true;
        bool dome_rule = true;
        if (aspect && !site_match && gpu_ws_present_native_43() == 0) {
            if (!s_ws_suppress) {
                hx = hx * s_ws_xnum / s_ws_xden;
                aspect_applied = true;
                dome_rule = false;
            } else {
                if (outside) { ws_note_depth(sz3); depth_counted = true; }
                if (static_cast<int64_t>(sz3) < s_ws_far_threshold) {
                    hx = hx * s_ws_xnum / s_ws_xden;
                    aspect_applied = true;
                    dome_rule = false;
                }
            }
        }
        if (aspect_applied) { g = s_ws_xnum; h = s_ws_xden; }
        if (dome_rule && s_ws_dome_on && s_ws_dome_num != s_ws_dome_den && gpu_ws_present_native_43() == 0) {
            if (outside && !depth_counted) ws_note_depth(sz3);
            if (static_cast<int64_t>(sz3) >= s_ws_far_threshold) {
                hx = hx * s_ws_dome_num / s_ws_dome_den;
                g = s_ws_dome_num;
                h = s_ws_dome_den;
            }
        }
    }

    // 9. Probe and post-effect publication.
    if (outside) {
        dome_probe_note(sz3);
        postfx_publish(s->H, s->OFX, s->OFY);
    }

    // 10. Screen position, 16.16.
    int64_t sx = int64_t{s->OFX} + hx;
    int64_t sy = int64_t{s->OFY} + hy;
    const bool mapped = pose.projective != 0 && sz3 != 0;
    if (mapped) {
        int64_t qx = int64_t{s->IR1} * pose.fx / static_cast<int64_t>(sz3);
        int64_t qy = int64_t{s->IR2} * pose.fy / static_cast<int64_t>(sz3);
        if (pose.href != 0) {
            qx = qx * hs / pose.href;
            qy = qy * hs / pose.href;
        }
        sx = int64_t{s->OFX} + pose.off_x + qx;
        sy = int64_t{s->OFY} + pose.off_y + qy;
    }
    const double k = pose.href != 0 ? static_cast<double>(hs) / static_cast<double>(pose.href) : 1.0;
    if (raw[2] >= 0x1000 && projective && sf && !lm) {
        sx = std::llround(pose.fx * static_cast<double>(raw[0]) / static_cast<double>(raw[2]) * k) + s->OFX + pose.off_x;
        sy = std::llround(pose.fy * static_cast<double>(raw[1]) / static_cast<double>(raw[2]) * k) + s->OFY + pose.off_y;
    }

    // 11-12. Saturation and the screen FIFO.
    int64_t SX = 0, SY = 0;
    store_screen(s, sx, sy, &SX, &SY, s->FLAG);

    // 13. Presentation capture.
    if (outside && s_presentation_capture) {
        const double fh = static_cast<double>(hs);
        presentation_push(static_cast<double>(g) * fh / static_cast<double>(h), fh, s->OFX / 65536.0, s->OFY / 65536.0,
                          fh / 2.0 > 1.0 ? fh / 2.0 : 1.0, s->SXY2, sz3, sf && !lm && !mapped);
    }

    // 14. Widescreen point tracking, also inside the window.
    gpu_ws_note_gte_sxy(static_cast<int>(SX), static_cast<int>(SY));

    // 15. Precise vertex and correction record.
    if (outside) {
        auto clampc = [](int64_t c) -> int32_t {
            if (c < -0x10000000) return -0x10000000;
            if (c > 0x0FFFFFFF) return 0x0FFFFFFF;
            return static_cast<int32_t>(c);
        };
        const int32_t sxc = clampc(sx), syc = clampc(sy);
        const uint16_t z16 = static_cast<uint16_t>(sz3);
        if (mapped) {
            pgxp_gte_push_sxy(sxc, syc, z16, s->SXY2);
        } else {
            if (pgxp_preserve_projection() && pgxp_active()) {
                int32_t px = 0, py = 0;
                const int r = pgxp_project_precise(raw[0], raw[1], raw[2], sh, s->IR1, s->IR2, static_cast<int32_t>(sz3),
                                                   hs, s->OFX, s->OFY, g, h, &px, &py);
                if (r == 2) {
                    pgxp_gte_push_sxy(px, py, z16, s->SXY2);
                    pgxp_gte_mark_unclamped(static_cast<uint32_t>(raw[2] >> 12));
                } else if (r == 1 && pgxp_ppp_accept(px, py, s->SXY2)) {
                    pgxp_gte_push_sxy(px, py, z16, s->SXY2);
                } else {
                    pgxp_gte_push_sxy(sxc, syc, z16, s->SXY2);
                }
            } else {
                pgxp_gte_push_sxy(sxc, syc, z16, s->SXY2);
            }
            if (pgxp_projection_tracking() && sf && !lm) {
                double ratio = 1.0;
                if (aspect_applied) ratio = static_cast<double>(s_ws_xnum) / static_cast<double>(s_ws_xden);
                else if (s_ws_dome_on && s_ws_dome_num != s_ws_dome_den && gpu_ws_present_native_43() == 0 &&
                         static_cast<int64_t>(sz3) >= s_ws_far_threshold)
                    ratio = static_cast<double>(s_ws_dome_num) / static_cast<double>(s_ws_dome_den);
                const float z = static_cast<float>(raw[2] >> 12);
                const float rec[4] = {
                    static_cast<float>(s->OFX / 65536.0 * z + static_cast<double>(s->MAC1) * hs * ratio),
                    static_cast<float>(s->OFY / 65536.0 * z + static_cast<double>(s->MAC2) * hs), z,
                    static_cast<float>(hs / 2.0)};
                pgxp_gte_set_projection(rec);
            }
            if (s_speculative_depth == 0 && s_geom_enabled && geom_cache_present() && pgxp_position_fallback())
                geom_record(static_cast<int32_t>(sx), static_cast<int32_t>(sy), s->SXY2);
        }
    }

    // 16. Projection record of the projective mapping.
    if (projective && outside && pgxp_projection_tracking() && sf && !lm) {
        const double zf = static_cast<double>(raw[2]) / 4096.0;
        const float rec[4] = {
            static_cast<float>((pose.off_x + static_cast<double>(s->OFX)) / 65536.0 * zf +
                               k * pose.fx / 65536.0 * static_cast<double>(raw[0]) / 4096.0),
            static_cast<float>((pose.off_y + static_cast<double>(s->OFY)) / 65536.0 * zf +
                               k * pose.fy / 65536.0 * static_cast<double>(raw[1]) / 4096.0),
            static_cast<float>(zf), 1.0f};
        pgxp_gte_set_projection(rec);
    }

    // 17. Depth cue.
    if (last) depth_cue(s, n, s->FLAG);
}

namespace {

inline void summary(GTEState* s) {
    if (s->FLAG & kFlagErrorMask) s->FLAG |= 0x80000000u;
}

// Whether every projection-level extension is off: no extra view, pose or projective mapping,
// no field-of-view scale, no widescreen or dome scale, no precise vertices, no presentation
// capture, no geometry correction. The transformation is then the console's alone, and a
// command takes the lean path (decided once for RTPT's three vertices).
inline bool extensions_off() {
    using namespace detail;
    const uint32_t views = s_render_pose.projective | static_cast<uint32_t>(s_render_rotate) |
                           static_cast<uint32_t>(s_render_view[0] | s_render_view[1] | s_render_view[2]);
    const bool dome = s_ws_dome_on && s_ws_dome_num != s_ws_dome_den;
    return views == 0 && s_h_scale_num == s_h_scale_den && s_ws_xnum == s_ws_xden && !dome && g_pgxp_active == 0 &&
           !s_presentation_capture && s_geom_enabled == 0;
}

// One vertex's transformation while extensions_off(): what gte_rtps_internal computes there,
// without the steps that are off, its flags gathered in `flag`; answers the divide's result for
// the depth cue.
[[gnu::always_inline]] inline uint32_t rtps_lean(GTEState* s, const int16_t* v, uint32_t cmd, bool probe, bool note_sxy, uint32_t& flag) {
    const bool sf = (cmd >> 19) & 1u;
    const bool lm = (cmd >> 10) & 1u;
    const int64_t tr[3] = {s->TRX, s->TRY, s->TRZ};
    int64_t raw[3];
    transform44(s, tr, v, raw, flag);
    const uint32_t sz3 = store_mac_ir_depth(s, raw, sf ? 12 : 0, lm ? 0 : -0x8000, flag);
    const uint32_t n = divide(s->H, sz3, flag);
    if (probe) detail::dome_probe_note(sz3);
    int64_t SX = 0, SY = 0;
    store_screen(s, int64_t{s->OFX} + int64_t{s->IR1} * n, int64_t{s->OFY} + int64_t{s->IR2} * n, &SX, &SY, flag);
    if (note_sxy) gpu_ws_note_gte_sxy(static_cast<int>(SX), static_cast<int>(SY));
    return n;
}

// The notes the full path makes on the lean path's road: the dome probe and the post-effect
// publication outside the replay window (H and the offsets are the same for every vertex of a
// command, so one publication stands for each vertex's), and the widescreen point tracking,
// which has nothing to note while the two widths agree.
struct LeanNotes {
    bool outside, probe, note_sxy;
};
inline LeanNotes lean_notes() {
    const bool outside = !detail::s_gte_replay_sandbox;
    return LeanNotes{outside, outside && detail::s_dome_probe_on != 0, ws_xnum != ws_xden};
}

// Runs `count` vertices from V0 on the lean path, the last one depth-cued.
inline void rtp_lean(GTEState* s, int count, uint32_t cmd) {
    const LeanNotes notes = lean_notes();
    // V0, V1 and V2 lie a data word pair apart (VXn, VYn in one word, VZn in the next).
    static_assert(offsetof(GTEState, VX1) - offsetof(GTEState, VX0) == 4 * sizeof(int16_t) &&
                      offsetof(GTEState, VX2) - offsetof(GTEState, VX1) == 4 * sizeof(int16_t),
                  "vertices 4 halfwords apart");
    uint32_t flag = s->FLAG;
    uint32_t n = 0;
    for (int i = 0; i < count; ++i) n = rtps_lean(s, &s->VX0 + 4 * i, cmd, notes.probe, notes.note_sxy, flag);
    if (notes.outside) detail::postfx_publish(s->H, s->OFX, s->OFY);
    depth_cue(s, n, flag);
    s->FLAG = flag;
}

}  // namespace

void gte_rtps_lean(GTEState* s, const int16_t* v, bool last, uint32_t cmd) {
    const LeanNotes notes = lean_notes();
    uint32_t flag = s->FLAG;
    const uint32_t n = rtps_lean(s, v, cmd, notes.probe, notes.note_sxy, flag);
    if (notes.outside) detail::postfx_publish(s->H, s->OFX, s->OFY);
    if (last) depth_cue(s, n, flag);
    s->FLAG = flag;
}

void gte_rtps(GTEState* s, uint32_t cmd) {
    s->FLAG = 0;
    if (extensions_off()) rtp_lean(s, 1, cmd);
    else gte_rtps_internal(s, &s->VX0, true, cmd);
    summary(s);
}

void gte_rtpt(GTEState* s, uint32_t cmd) {
    s->FLAG = 0;
    if (extensions_off()) {
        rtp_lean(s, 3, cmd);
    } else {
        gte_rtps_internal(s, &s->VX0, false, cmd);
        gte_rtps_internal(s, &s->VX1, false, cmd);
        gte_rtps_internal(s, &s->VX2, true, cmd);
    }
    summary(s);
}

}  // namespace Corvantix::GTE
