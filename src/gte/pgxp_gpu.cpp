// PGXP lookups for the GPU: each vertex word of a drawing command gets its precise position from
// the memory shadow or the geometry-correction table, checked against the integer coordinates
// the GPU would otherwise use.
#include "gte/pgxp_gpu.h"

#include "gte/gte_correction.h"
#include "gte/pgxp_internal.h"

using namespace pgxp_detail;

namespace {

// Supplies sub-pixel vertex positions in 16.16 for the words of drawing commands. The shared
// decision takes a candidate from the memory shadow at the word's address or, failing that, from
// the geometry-correction table keyed by the word, and keeps it only if it agrees with the GPU's
// integer coordinates. Lookup and probe both run through it and differ in what they count and
// return. The loaders at the end read the shadow without those coordinate checks, but still
// require its stored value to equal the caller's word.
struct Candidate {
    int32_t x, y;
    uint16_t z, flags;
    int result;
};

// The GPU keeps only bits 0-10 of each half: move a precise half along with the GPU's coordinate
// when the word carries other bits above them.
int32_t adjust_11bit(int32_t p, int coord, uint16_t half) {
    const int32_t as11 = (int32_t)((uint32_t)half << 21) >> 21;
    const int32_t as16 = (int16_t)half;
    // Half 0x1005 is 5 in its low 11 bits but 4101 as a signed 16-bit number, so with coord 5 a
    // precise 4101.5 moves down 4096 pixels to 5.5. The unsigned arithmetic wraps instead of
    // overflowing.
    if (coord == as11 && coord != as16 && (as16 < -2048 || as16 > 2047))
        return (int32_t)((uint32_t)p + (uint32_t)(coord - as16) * 65536u);
    return p;
}

bool consistent_vertex(int32_t p, int coord, uint16_t word_half, bool fraction) {
    const int64_t d = (int64_t)p - (int64_t)coord * 65536;
    // A half with its own fraction may lie from just under one pixel below the coordinate to just
    // under two above it.
    if (fraction) return d >= -0xFFFF && d <= 0x1FFFF;
    // Projection preservation widens the window to just under 4 pixels below and 5 above. It needs
    // bits 11-12 of the half to match the coordinate's sign, and leaves out -1024 and 1023, where
    // the GTE clamps screen positions.
    if (s_preserve_projection && coord >= -1023 && coord <= 1022 &&
        ((word_half >> 11) & 3u) == (coord < 0 ? 3u : 0u))
        return d >= -0x3FFFF && d <= 0x4FFFF;
    return (p >> 16) == coord;
}

// Shared decision of the lookup and the probe; counts only when `count`.
int decide(uint32_t addr, uint32_t word, int x, int y, bool count, int32_t* ox, int32_t* oy, uint16_t* oz) {
    Candidate c{};
    bool have = false;
    if (s_enabled && addr != 0xFFFFFFFFu) {
        const PGXPValue* s = slot_of(addr);
        if (s && current(*s) && (s->flags & (PGXP_X_VALID | PGXP_Y_VALID))) {
            // Both halves must be valid for a hit. A slot with just one valid half therefore lands
            // in the mismatch count too, even when its value equals the word.
            if (s->value == word && (s->flags & (PGXP_X_VALID | PGXP_Y_VALID)) == (PGXP_X_VALID | PGXP_Y_VALID)) {
                c = Candidate{s->x, s->y, (uint16_t)((s->flags & PGXP_Z_VALID) ? s->z : 0), s->flags, 2};
                have = true;
            } else if (count) {
                ++s_stats[S_VALUE_MISMATCH];
            }
        }
    }
    if (!have && s_position_fallback) {
        int32_t fx = 0, fy = 0;
        const int found = count ? gte_geometry_correction_lookup(word, &fx, &fy)
                                : gte_geometry_correction_lookup_probe(word, &fx, &fy);
        if (found) {
            c = Candidate{fx, fy, 0, 0, 1};
            have = true;
        }
    }
    // The outputs get the native position before any early return, so a result of 0 still leaves
    // usable coordinates.
    if (ox) *ox = (int32_t)((uint32_t)x << 16);
    if (oy) *oy = (int32_t)((uint32_t)y << 16);
    if (oz) *oz = 0;
    if (!have) {
        if (count) ++s_stats[S_NATIVE];
        return 0;
    }
    const uint16_t lo = (uint16_t)word, hi = (uint16_t)(word >> 16);
    c.x = adjust_11bit(c.x, x, lo);
    c.y = adjust_11bit(c.y, y, hi);
    // An unclamped position may lie far from the clamped integer, so the window test would reject
    // it. Table candidates carry no flags and are always tested.
    const bool skip_consistency = s_preserve_projection && (c.flags & PGXP_UNCLAMPED);
    if (!skip_consistency && (!consistent_vertex(c.x, x, lo, c.flags & PGXP_X_FRACTION) ||
                              !consistent_vertex(c.y, y, hi, c.flags & PGXP_Y_FRACTION))) {
        if (count) {
            ++s_stats[S_TRUNC_REJECT];
            ++s_stats[S_NATIVE];
        }
        return 0;
    }
    if (!tolerable(c.x, (int16_t)x, c.flags & PGXP_X_FRACTION) || !tolerable(c.y, (int16_t)y, c.flags & PGXP_Y_FRACTION)) {
        if (count) {
            ++s_stats[S_TOLERANCE_REJECT];
            ++s_stats[S_NATIVE];
            if (c.result == 2 && c.z) ++s_stats[S_DEPTH_ONLY];
        }
        // A shadow whose position is out of tolerance still hands over its depth, so the caller
        // can get result 0 with a nonzero depth.
        if (c.result == 2 && oz) *oz = c.z;
        return 0;
    }
    if (count) {
        ++s_stats[c.result == 2 ? S_DATAFLOW_HIT : S_FALLBACK_HIT];
        if (c.z) ++s_stats[S_W_VALID];
    }
    if (ox) *ox = c.x;
    if (oy) *oy = c.y;
    if (oz) *oz = c.z;
    return c.result;
}

}  // namespace

extern "C" {

int pgxp_get_precise_vertex(uint32_t source, uint32_t word, int x, int y, int32_t* fx, int32_t* fy, uint16_t* depth) {
    ++s_stats[S_LOOKUPS];
    return decide(source, word, x, y, true, fx, fy, depth);
}

int pgxp_probe_precise_vertex(uint32_t source, uint32_t word, int x, int y) {
    return decide(source, word, x, y, false, nullptr, nullptr, nullptr);
}

// The tests run from untracked to missing depth, and the first that fails sets the single counter
// and the reason code of the miss.
int pgxp_load_precise_word(uint32_t addr, uint32_t value, int32_t* x16, int32_t* y16, uint16_t* z) {
    if (!s_enabled) return 0;
    ++s_stats[S_WORD_LOOKUPS];
    const PGXPValue* s = slot_of(addr);
    if (!s || !current(*s)) {
        ++s_stats[S_WORD_UNTRACKED];
        miss_note(addr, value, s, 1);
        return 0;
    }
    if (s->value != value) {
        ++s_stats[S_WORD_MISMATCH];
        miss_note(addr, value, s, 2);
        return 0;
    }
    if ((s->flags & (PGXP_X_VALID | PGXP_Y_VALID)) != (PGXP_X_VALID | PGXP_Y_VALID)) {
        ++s_stats[S_WORD_PARTIAL];
        miss_note(addr, value, s, 3);
        return 0;
    }
    const uint16_t depth = (s->flags & PGXP_Z_VALID) ? s->z : 0;
    // Written before the depth test: a word without depth returns 0 but still fills in its
    // position.
    if (x16) *x16 = s->x;
    if (y16) *y16 = s->y;
    if (z) *z = depth;
    if (depth) {
        ++s_stats[S_WORD_HIT];
        return 1;
    }
    ++s_stats[S_WORD_NO_Z];
    miss_note(addr, value, s, 4);
    return 0;
}

// Returns 0 when there is no usable depth. The value comes from the third projection float, where
// pgxp_gte_mark_unclamped puts it.
float pgxp_get_unclamped_depth(uint32_t key, uint32_t word) {
    if (!g_pgxp_active || !s_preserve_projection) return 0.0f;
    const PGXPValue* s = slot_of(key);
    const uint16_t need = PGXP_Z_VALID | PGXP_UNCLAMPED;
    if (!s || !current(*s) || s->value != word || (s->flags & need) != need) return 0.0f;
    return s->projection[2];
}

// A null record turns this into a plain test for a complete projection.
int pgxp_load_projection(uint32_t addr, uint32_t value, float record[4]) {
    if (!s_enabled || !s_projection_tracking) return 0;
    const PGXPValue* s = slot_of(addr);
    const uint16_t need = PGXP_X_VALID | PGXP_Y_VALID | PGXP_PROJECTION;
    if (!s || !current(*s) || s->value != value || (s->flags & need) != need) return 0;
    if (record)
        for (int i = 0; i < 4; ++i) record[i] = s->projection[i];
    return 1;
}

}  // extern "C"
