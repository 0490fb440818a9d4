// NCLIP: the console's signed area, the geometry-correction override, exact evaluation on
// precise vertices with the facts of the last two NCLIPs, extra-view orientation, statistics.
#include <cstring>

#include "machine/native_contract.h"
#include "machine/debug_hooks.h"
#include "gte/ws_gte_notes.h"
#include "gte/gpu_switches.h"
#include "gte/gte_internal.h"
#include "gte/gte_nclip.h"
#include "gte/pgxp.h"
#include "gte/pgxp_debug.h"
#include "gte/pgxp_gpu.h"
#include "gte/mod_counter_add.h"
#include "gte/overlay_shadow_diff.h"

namespace Corvantix::GTE {

namespace {

struct Facts {
    int32_t native = 0;
    bool precise_valid = false;
    int8_t precise_sign = 0;
    bool horizontal_saturated = false;
    uint32_t generation = 0;
};

int s_nclip_exact_enabled = 1;
Facts s_last;
Facts s_previous;
uint64_t s_nclip_precise_hits = 0, s_nclip_fallbacks = 0, s_nclip_disagreements = 0;
GteNclipStat s_nclip_func[256];
GteNclipStat s_nclip_site[256];
uint32_t s_nclip_func_dropped = 0, s_nclip_site_dropped = 0;

inline int sign_of(int64_t v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

inline bool window_open() { return detail::s_speculative_depth != 0 || detail::s_gte_replay_sandbox != 0; }

GteNclipStat* stat_entry(GteNclipStat* table, uint32_t* dropped, uint32_t key) {
    uint32_t slot = (key * 0x9E3779B1u) >> 24;
    for (int probe = 0; probe < 256; ++probe, slot = (slot + 1) & 255u) {
        GteNclipStat& e = table[slot];
        if (e.key == key) return &e;
        if (e.key == 0) {
            e.key = key;
            return &e;
        }
    }
    ++*dropped;
    return nullptr;
}

inline uint32_t frame_stamp() { return static_cast<uint32_t>(s_frame_count); }

int copy_stats(const GteNclipStat* table, GteNclipStat* out, int capacity) {
    int n = 0;
    for (int i = 0; i < 256 && n < capacity; ++i)
        if (table[i].key != 0) {
            if (out) out[n] = table[i];
            ++n;
        }
    return n;
}

inline int16_t sx_of(uint32_t w) { return static_cast<int16_t>(w & 0xFFFFu); }
inline int16_t sy_of(uint32_t w) { return static_cast<int16_t>(w >> 16); }

}  // namespace

namespace detail {
bool s_nclip_last_zero_safe = false;

void nclip_generation_changed() {
    s_last.precise_valid = false;
    s_nclip_last_zero_safe = false;
    s_previous.precise_valid = false;
}
}  // namespace detail

void gte_nclip(GTEState* s, uint32_t) {
    using namespace detail;
    s->FLAG = 0;
    const uint32_t sxy[3] = {s->SXY0, s->SXY1, s->SXY2};
    const int64_t x0 = sx_of(sxy[0]), y0 = sy_of(sxy[0]);
    const int64_t x1 = sx_of(sxy[1]), y1 = sy_of(sxy[1]);
    const int64_t x2 = sx_of(sxy[2]), y2 = sy_of(sxy[2]);
    const int64_t sum = x0 * (y1 - y2) + x1 * (y2 - y0) + x2 * (y0 - y1);
    if (sum > INT32_MAX) s->FLAG |= 1u << 16;
    else if (sum < INT32_MIN) s->FLAG |= 1u << 15;
    int32_t m = static_cast<int32_t>(sum);

    const bool windows = window_open();

    // Geometry-correction override from the precise vertices.
    if (s_geom_enabled && !windows && psx_overlay_shadow_diff_active() == 0) {
        int64_t p = 0;
        if (pgxp_gte_nclip_precise(sxy, &p) && p != 0 && sign_of(p) != sign_of(m)) {
            const int culling = pgxp_culling();
            if (culling) {
                const uint64_t mag = p < 0 ? static_cast<uint64_t>(-(p + 1)) + 1 : static_cast<uint64_t>(p);
                uint64_t q = (mag + 0x80000000ull) >> 32;
                if (q > 0x7FFFFFFF) q = 0x7FFFFFFF;
                if (q < 1) q = 1;
                m = sign_of(p) * static_cast<int32_t>(q);
            }
            pgxp_note_nclip(1, culling);
        }
    }

    // History.
    s_previous = s_last;
    s_previous.precise_valid = s_last.precise_valid && !windows;
    s_last.native = m;
    s_last.precise_valid = false;
    s_last.horizontal_saturated = false;
    s_nclip_last_zero_safe = false;

    // Exact evaluation.
    if (gpu_ws_precise_nclip_enabled() && !windows) {
        int32_t px[3], py[3];
        bool all = true;
        for (uint32_t i = 0; i < 3 && all; ++i) all = pgxp_get_gte_sxy_checked(i, sxy[i], 1, &px[i], &py[i]) != 0;
        if (!all) {
            ++s_nclip_fallbacks;
        } else {
            ++s_nclip_precise_hits;
            const int64_t e = (int64_t{px[1]} - px[0]) * (int64_t{py[2]} - py[0]) -
                              (int64_t{px[2]} - px[0]) * (int64_t{py[1]} - py[0]);
            s_last.precise_sign = static_cast<int8_t>(sign_of(e));
            s_last.precise_valid = true;
            s_last.generation = s_geom_generation;

            const uint32_t hs = scaled_h(s->H);
            const uint32_t depth[3] = {s->SZ1, s->SZ2, s->SZ3};
            bool agree = true, zero_ok = true, touching = false;
            for (int i = 0; i < 3; ++i) {
                const int32_t nsx = sx_of(sxy[i]), nsy = sy_of(sxy[i]);
                const int32_t ix = px[i] >> 16, iy = py[i] >> 16;
                bool ok = iy == nsy && ix >= -4095 && ix <= 4095 && depth[i] != 0 && depth[i] >= (hs >> 1);
                if ((nsx == 1023 && ix > 1023) || (nsx == -1024 && ix < -1024)) touching = true;
                else ok = ok && ix == nsx;
                agree = agree && ok;
                zero_ok = zero_ok && nsx >= -1023 && nsx <= 1022 && nsy >= -1023 && nsy <= 1022 && hs < 2u * depth[i];
            }
            s_last.horizontal_saturated = touching && agree;
            s_nclip_last_zero_safe = m == 0 && agree && !touching && zero_ok;

            const bool disagree = (e > 0 && m <= 0) || (e < 0 && m >= 0);
            if (disagree) ++s_nclip_disagreements;
            const uint32_t key = g_debug_last_store_pc ? g_debug_last_store_pc : 1u;
            if (GteNclipStat* st = stat_entry(s_nclip_func, &s_nclip_func_dropped, key)) {
                ++st->count;
                if (disagree) ++st->a;
                bool edge = false;
                for (int i = 0; i < 3; ++i) {
                    const int32_t a = sx_of(sxy[i]), b = sy_of(sxy[i]);
                    if (a == -1024 || a == 1023 || b == -1024 || b == 1023) edge = true;
                }
                if (edge) ++st->b;
                st->last_frame = frame_stamp();
            }
        }
    }

    // Orientation of projective extra views.
    if (s_render_pose.projective != 0 && gpu_render_projective_enabled()) {
        psx_mod_counter_add("vr.nclip.render.total", 1);
        float P[3][4];
        bool all = true;
        for (uint32_t i = 0; i < 3 && all; ++i) all = pgxp_get_gte_projection(i, sxy[i], P[i]) != 0;
        if (all) {
            psx_mod_counter_add("vr.nclip.render.precise", 1);
            const double a0 = P[0][0], a1 = P[0][1], a2 = P[0][2];
            const double b0 = P[1][0], b1 = P[1][1], b2 = P[1][2];
            const double c0 = P[2][0], c1 = P[2][1], c2 = P[2][2];
            const double D = a0 * (b1 * c2 - b2 * c1) - a1 * (b0 * c2 - b2 * c0) + a2 * (b0 * c1 - b1 * c0);
            const int sd = D > 0 ? 1 : (D < 0 ? -1 : 0);
            if (sd != 0 && sd != sign_of(m)) {
                psx_mod_counter_add("vr.nclip.render.corrected", 1);
                m = sd;
            }
        } else {
            psx_mod_counter_add("vr.nclip.render.miss", 1);
        }
        psx_mod_counter_add(m > 0 ? "vr.nclip.render.positive" : (m < 0 ? "vr.nclip.render.negative" : "vr.nclip.render.zero"), 1);
    }

    s->MAC0 = m;
    if (s->FLAG & kFlagErrorMask) s->FLAG |= 0x80000000u;
}

}  // namespace Corvantix::GTE

using namespace Corvantix::GTE;

extern "C" {

int gte_nclip_exact_sign(int32_t native, uint32_t site) {
    int r = sign_of(native);
    const bool exact = s_nclip_exact_enabled && s_last.precise_valid && native == s_last.native;
    if (exact) r = s_last.precise_sign;
    if (window_open()) return r;
    if (GteNclipStat* st = stat_entry(s_nclip_site, &s_nclip_site_dropped, site)) {
        ++st->count;
        if (exact) {
            if (r != sign_of(native)) ++st->a;
        } else {
            ++st->b;
        }
        st->last_frame = frame_stamp();
    }
    return r;
}

static int wide_sign(const Facts& f, int32_t native, int* out) {
    if (f.precise_valid && f.horizontal_saturated && native == f.native && f.generation == detail::s_geom_generation &&
        !window_open()) {
        if (out) *out = f.precise_sign;
        return 1;
    }
    return 0;
}

int gte_nclip_native_wide_sign(int32_t native, int* out_sign) { return wide_sign(s_last, native, out_sign); }
int gte_nclip_native_wide_previous_sign(int32_t native, int* out_sign) { return wide_sign(s_previous, native, out_sign); }

int gte_nclip_zero_positive(int32_t native, uint32_t site) {
    if (window_open()) return 0;
    bool taken = native == 0 && s_last.native == 0 && s_nclip_exact_enabled && gpu_ws_precise_nclip_enabled() &&
                 s_last.precise_valid && detail::s_nclip_last_zero_safe && s_last.generation == detail::s_geom_generation;
    if (psx_overlay_shadow_diff_active()) taken = false;
    const int answer = taken && s_last.precise_sign > 0 ? 1 : 0;
    if (GteNclipStat* st = stat_entry(s_nclip_site, &s_nclip_site_dropped, site)) {
        ++st->count;
        if (taken && answer) ++st->a;
        if (!taken) ++st->b;
        st->last_frame = frame_stamp();
    }
    return answer;
}

void gte_nclip_precise_stats(uint64_t* hits, uint64_t* fallbacks, uint64_t* disagreements) {
    if (hits) *hits = s_nclip_precise_hits;
    if (fallbacks) *fallbacks = s_nclip_fallbacks;
    if (disagreements) *disagreements = s_nclip_disagreements;
}

int gte_nclip_func_stats(GteNclipStat* out, int capacity) { return copy_stats(s_nclip_func, out, capacity); }
int gte_nclip_site_stats(GteNclipStat* out, int capacity) { return copy_stats(s_nclip_site, out, capacity); }

void gte_nclip_stats_reset(void) {
    std::memset(s_nclip_func, 0, sizeof s_nclip_func);
    std::memset(s_nclip_site, 0, sizeof s_nclip_site);
    s_nclip_func_dropped = s_nclip_site_dropped = 0;
}

void gte_nclip_dropped(uint32_t* func_dropped, uint32_t* site_dropped) {
    if (func_dropped) *func_dropped = s_nclip_func_dropped;
    if (site_dropped) *site_dropped = s_nclip_site_dropped;
}

void gte_nclip_exact_set_enabled(int on) { s_nclip_exact_enabled = on ? 1 : 0; }
int gte_nclip_exact_enabled(void) { return s_nclip_exact_enabled; }

}  // extern "C"
