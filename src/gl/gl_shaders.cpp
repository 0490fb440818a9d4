// The GLSL of the renderer core's programs.
#include <string>

#include "gl/gl_internal.h"

namespace glr {
namespace {

/* The step along a span of the CPU rasteriser's triangle walk, for triangles drawn exactly at 1x:
 * the batch works out each walked row's edges and end attributes with the walker's integer steps
 * and single-precision operations, and the programs take the span parameter with the same
 * rounding, so both renderers write the same words where plane interpolation would round
 * differently. Prepended to the programs that walk triangles. */
const char kExactWalk[] = R"(
/* Whether the batch holds exactly walked triangles: a branch on it is skipped as a whole. */
uniform int u_exact;
uniform uint u_nf;
/* A product kept apart from the sum after it (u_nf is 0): the CPU adds a rounded product. */
float nf(float v) { return uintBitsToFloat(floatBitsToUint(v) ^ u_nf); }
int msb_of(int v) { return int(floatBitsToUint(float(v)) >> 23u) - 127; }
/* n / d rounded to nearest even in single precision, 0 <= n <= d <= 65536: the GPU's divide
   (which need not round correctly) gives the mantissa m within a few units, and the exact
   remainder n * 2^s - m * d (small, so exact modulo 2^32) moves it to the right one. */
float ex_div(int n, int d) {
    if (n <= 0) return 0.0;
    int e = msb_of(d) - msb_of(n);
    if ((uint(n) << uint(e)) < uint(d)) ++e;  // n / d in [2^-e, 2^(1-e))
    int s = e + 23;
    int m = int(float(n) / float(d) * uintBitsToFloat(uint(127 + s) << 23) + 0.5);
    uint ns = s >= 32 ? 0u : uint(n) << uint(s);
    int diff = int(ns - uint(m) * uint(d));
    for (int i = 0; i < 4; ++i) {
        if (2 * diff > d || (2 * diff == d && (m & 1) != 0)) {
            ++m;
            diff -= d;
        } else if (2 * diff < -d || (2 * diff == -d && (m & 1) != 0)) {
            --m;
            diff += d;
        } else {
            break;
        }
    }
    return float(m) * uintBitsToFloat(uint(127 - s) << 23);
}
)";

// The source corners arrive packed, x in the low 16 bits and y in the high 16, both signed. Since
// area2 / per is the inradius, scaling about the incentre by 1 + 2 / r moves each edge from
// distance r to r + 2: r = 4 gives k = 1.5 and edges 6 away. Slivers (r at most 0.25, coincident
// points included) and triangles whose grown area would not be smaller take a right triangle from
// lo with legs twice the box, whose long side passes through hi. Corners (0,0), (10,0), (0,10)
// give grown area 142 against 338, so they are grown.
const char kExactCover[] = R"(
/* For the vertex programs: an exactly walked triangle is drawn as a larger triangle holding
   every pixel the walker may draw (the fragment program keeps exactly those), so GL's own
   coverage rule decides nothing. The triangle grown about its incentre until each edge lies
   2 pixels further out, or, for a sliver, a triangle holding its bounding box: the corner of
   that triangle for vertex `corner` of the primitive. */
vec2 ex_cover(ivec3 packed_xy, int corner) {
    ivec2 q[3] = ivec2[3](ivec2((packed_xy.x << 16) >> 16, packed_xy.x >> 16),
                          ivec2((packed_xy.y << 16) >> 16, packed_xy.y >> 16),
                          ivec2((packed_xy.z << 16) >> 16, packed_xy.z >> 16));
    ivec2 lo = min(min(q[0], q[1]), q[2]) - 1, hi = max(max(q[0], q[1]), q[2]) + 2;
    vec2 p0 = vec2(q[0]), p1 = vec2(q[1]), p2 = vec2(q[2]);
    float a = length(p1 - p2), b = length(p2 - p0), c = length(p0 - p1), per = a + b + c;
    float area2 = abs((p1.x - p0.x) * (p2.y - p0.y) - (p2.x - p0.x) * (p1.y - p0.y));
    float r = per > 0.0 ? area2 / per : 0.0;  // the inradius
    if (r > 0.25) {
        float k = 1.0 + 2.0 / r;
        vec2 box = vec2(hi - lo);
        if (k * k * area2 * 0.5 < 2.0 * box.x * box.y) {
            vec2 inc = (a * p0 + b * p1 + c * p2) / per;
            vec2 v = corner == 0 ? p0 : (corner == 1 ? p1 : p2);
            return inc + (v - inc) * k;
        }
    }
    ivec2 far = lo + 2 * (hi - lo);
    return vec2(float(corner == 1 ? far.x : lo.x), float(corner == 2 ? far.y : lo.y));
}
)";

// a_col.a carries mask, flags and depth together. From 0 up it is 2 * code + m, where code adds
// 131072 for d and 65536 for c to z: 133073 gives m 1, c 1, z 1000, hence w 1000 / 1024 and depth
// 1 - 512 / 1256, about 0.59. Below -1.5 the low three bits of the negated float hold m, c, d and
// the rest is z + 2, which keeps z = 0 clear of the depth-clear range. x and y are multiplied by
// w, so the divide restores the screen position and w affects just v_col_p. Clamping zb to 1 keeps
// depth above -1, inside the clip volume.
const char* kGeoVsBody = R"(
/* Variants name the parts their batch takes, as for the fragment program; they never draw the
   native-wide passes, so the wide placement (u_xscale, u_xcenter) is left out of them too. */
#ifndef GEO_EXACT
#define GEO_EXACT 1
#endif
#ifndef GEO_PLACED
#define GEO_PLACED 1
#endif
layout(location = 0) in vec2 a_pos;
layout(location = 1) in vec4 a_col;
layout(location = 2) in ivec4 a_ex;
layout(location = 3) in int a_ex2;
uniform float u_shift;
uniform float u_xoff;
uniform float u_xhalf;
uniform float u_xscale;
uniform float u_xcenter;
uniform float u_zbias;
noperspective out vec4 v_col;
out vec4 v_col_p;
noperspective out vec2 v_dpos;
flat out float v_c;
flat out float v_d;
flat out float v_3d;
flat out ivec4 v_ex;
flat out int v_ex2;
void main() {
#if GEO_EXACT
    vec2 pos = (a_ex2 & 0x8000) != 0 ? ex_cover(a_ex.xyz, (a_ex2 >> 16) & 3) : a_pos;
#else
    vec2 pos = a_pos;
#endif
    v_dpos = pos;
    v_ex = a_ex;
    v_ex2 = a_ex2;
    float a = a_col.a;
    float m = 0.0, z = 0.0, c = 0.0, d = 0.0, depth = 0.0;
    bool far_code = false;
    if (a >= 0.0) {
        float code = floor(a / 2.0);
        m = a - 2.0 * code;
        if (code >= 131072.0) { d = 1.0; code -= 131072.0; }
        if (code >= 65536.0) { c = 1.0; z = code - 65536.0; } else { z = code; }
    } else if (a < -1.5) {
        uint bits = floatBitsToUint(-a);
        m = float(bits & 1u);
        c = float((bits >> 1) & 1u);
        d = float((bits >> 2) & 1u);
        z = uintBitsToFloat(bits & ~7u) - 2.0;
        far_code = true;
    } else {
        depth = 1.0;  // a depth-clear vertex
    }
    float w = 1.0;
    if (z > 0.5) {
        float zb = z * (1.0 - u_zbias) - (u_zbias > 0.0 ? 48.0 : 0.0);
        depth = 1.0 - 512.0 / (max(zb, 1.0) + 256.0);
        if (c > 0.5) w = z / 1024.0;
    }
    v_col = vec4(a_col.rgb, m);
    v_col_p = v_col;
    v_c = c;
    v_d = d;
    v_3d = ((a >= 0.0 || far_code) && z > 0.5) ? 1.0 : 0.0;
    float x = pos.x;
#if GEO_PLACED
    if (u_xscale < 0.0) {
        float s = -u_xscale;
        float half_w = u_xhalf / s;
        float lo = u_xcenter - half_w, hi = u_xcenter + half_w;
        if (x < lo) x = lo - (lo - x) * s;
        else if (x > hi) x = hi + (x - hi) * s;
    } else {
        x = (x - u_xcenter) * u_xscale + u_xcenter;
    }
#endif
    gl_Position = vec4(((x + u_shift + u_xoff) / u_xhalf - 1.0) * w, ((pos.y + u_shift) / 256.0 - 1.0) * w,
                       depth * w, w);
}
)";

// The walk runs before the classification branch, so both kinds of pass cover the same pixels. A
// row's left end is drawn and its right end is not: left 10, right 14 draws 10 to 13, and at pixel
// 12 the factor is 2 / 4, so a channel going from 4 to 20 gives 4 + 8 = 12. The int conversion
// cuts towards zero, for falling channels too. The row index is clamped before the fetch, which
// keeps it within the triangle's own rows even for pixels about to be discarded. With u_bcls set,
// survivors write zero, and value 1 keeps 3D pixels unless u_badd admits the others.
const char* kGeoFsBody = R"(
/* The exact walk, left out of the variant for batches that hold no exactly walked triangle, and
   the dither, left out for batches without a dithered vertex. */
#ifndef GEO_EXACT
#define GEO_EXACT 1
#endif
#ifndef GEO_DITHER
#define GEO_DITHER 1
#endif
/* Whether some exactly walked triangle of the batch is shaded: the rows of flat ones hold one
   colour at both ends, so their pixels need no step along the span. */
#ifndef GEO_SHADED
#define GEO_SHADED 1
#endif
noperspective in vec4 v_col;
in vec4 v_col_p;
noperspective in vec2 v_dpos;
flat in float v_c;
flat in float v_d;
flat in float v_3d;
/* Untextured triangles drawn exactly: the packed positions of the three vertices (16-bit x, y,
   for the covering triangle), the first of their rows in u_rows (v_ex.w) and, in v_ex2, the
   top row + 16384 (bits 0-14), the mark (bit 15), the corner (bits 16-17) and the row count
   (from bit 18). A row of u_rows: left | right << 16, then the 15-bit colours at its ends
   (left | right << 15). */
flat in ivec4 v_ex;
flat in int v_ex2;
uniform usamplerBuffer u_rows;
uniform int u_bcls;
uniform int u_badd;
uniform int u_dither;
uniform int u_accurate;
layout(location = 0) out vec4 frag;
const float kDither[16] = float[16](-4.0, 0.0, -3.0, 1.0, 2.0, -2.0, 3.0, -1.0,
                                    -3.0, 1.0, -4.0, 0.0, 3.0, -1.0, 2.0, -2.0);
void main() {
    vec3 col = v_c != 0.0 ? v_col_p.rgb : v_col.rgb;
#if GEO_EXACT
    if (u_exact != 0 && (v_ex2 & 0x8000) != 0) {
        // The walker's span and end colours of this pixel's row, worked out once per row
        // when the triangle was batched; only the step along the span is left to do here.
        ivec2 px = ivec2(floor(gl_FragCoord.xy));
        int ry = px.y - ((v_ex2 & 0x7FFF) - 16384), rows = (v_ex2 >> 18) & 0xFFF;
        uvec2 row = texelFetch(u_rows, v_ex.w + clamp(ry, 0, rows - 1)).xy;
        int left = int(row.x << 16) >> 16, right = int(row.x) >> 16;
        if (ry < 0 || ry >= rows || px.x < left || px.x >= right) discard;
        int e = int(row.y);
        ivec3 l = ivec3(e & 31, (e >> 5) & 31, (e >> 10) & 31);
#if GEO_SHADED
        ivec3 r = ivec3((e >> 15) & 31, (e >> 20) & 31, (e >> 25) & 31);
        // Discarded pixels too keep the divide's inputs in its range (0 <= n <= d, d >= 1).
        int span = max(right - left, 1);
        ivec3 k = clamp(l + ivec3(vec3(r - l) * ex_div(clamp(px.x - left, 0, span), span)), 0, 31);
#else
        ivec3 k = l;
#endif
        col = vec3(k) * (8.0 / 255.0);
    }
#endif
    if (u_bcls != 0) {
        if (u_bcls == 1 && !(v_3d > 0.999 || u_badd != 0)) discard;
        frag = vec4(0.0);
        return;
    }
#if GEO_DITHER
    if (u_dither != 0 && v_d > 0.5) {
        ivec2 p = (u_dither == 2) ? ivec2(gl_FragCoord.xy) : ivec2(floor(v_dpos));
        p &= 3;
        float off = kDither[p.y * 4 + p.x];
        vec3 k = clamp(floor((col * 255.0 + off) / 8.0), 0.0, 31.0);
        col = (u_accurate != 0) ? k * 8.0 / 255.0 : k / 31.0;
    }
#endif
    frag = vec4(col, v_col.a);
}
)";

// Positions are in VRAM units: 0 to 1024 across and 0 to 512 down map to -1 to 1, so (512, 256)
// lands on (0, 0). y is not flipped, so VRAM row 0 becomes row 0 of the target, which is what lets
// kBlitFs work out its source texel from gl_FragCoord alone. u_shift is added in VRAM units on
// both axes before the mapping, so its size in target pixels grows with the target's scale. Depth
// is 0 and w is 1 for each vertex.
const char* kBlitVs = R"(#version 330 core
layout(location = 0) in vec2 a_pos;
uniform float u_shift;
void main() {
    gl_Position = vec4((a_pos.x + u_shift) / 512.0 - 1.0, (a_pos.y + u_shift) / 256.0 - 1.0, 0.0, 1.0);
}
)";

// The horizontal range here is 2 * u_xhalf units wide and starts at -u_xoff, while the vertical
// mapping stays 512 rows. With u_xhalf 512 and u_xoff 0 the result equals kBlitVs. The x formula
// is the one that ends the geometry and textured vertex programs, so with the same uniforms and a
// u_xscale of 1 there, a copied rectangle lands on the same pixels as a primitive at those
// coordinates. Change one of these formulas and the others have to follow. u_xhalf must not be 0,
// since it is a divisor.
const char* kBlitHiVs = R"(#version 330 core
layout(location = 0) in vec2 a_pos;
uniform float u_shift;
uniform float u_xoff;
uniform float u_xhalf;
void main() {
    gl_Position = vec4((a_pos.x + u_shift + u_xoff) / u_xhalf - 1.0, (a_pos.y + u_shift) / 256.0 - 1.0, 0.0, 1.0);
}
)";

// The source texel comes from the pixel's own position, with no interpolated coordinate that could
// round to a neighbour. The division is on integers: with u_src_div 4, target columns 8 to 11 all
// read column 2 plus u_src_off.x, and 1 copies texel for texel. It has to be at least 1. Passes 1
// and 2 split the pixels by the stored bit, so running both over one rectangle draws each pixel
// once, and another value draws both kinds together. The alpha test uses the source bit, before
// u_maskset forces the written one to 1. The all-zero word is copied like the rest.
const char* kBlitFs = R"(#version 330 core
uniform sampler2D u_src;
uniform int u_stp_pass;
uniform int u_maskset;
uniform int u_src_div;
uniform ivec2 u_src_off;
layout(location = 0) out vec4 frag;
void main() {
    ivec2 p = ivec2(floor(gl_FragCoord.xy)) / u_src_div + u_src_off;
    vec4 t = texelFetch(u_src, p, 0);
    bool set = t.a >= 0.5;
    if (u_stp_pass == 1 && set) discard;
    if (u_stp_pass == 2 && !set) discard;
    frag = vec4(t.rgb, (set || u_maskset != 0) ? 1.0 : 0.0);
}
)";

// The corners are built from gl_VertexID, so a draw of three vertices needs no vertex attributes.
// IDs 0, 1 and 2 give p = (0,0), (2,0), (0,2) and so clip positions (-1,-1), (3,-1), (-1,3). That
// one triangle contains the whole clip square, and unlike two triangles it has no diagonal seam.
// Nothing is passed on to the fragment stage, so a program paired with it has to find its texel
// from gl_FragCoord, as kPackFs and kStencilFs do. The viewport or scissor decides which pixels
// are covered.
const char* kFullVs = R"(#version 330 core
void main() {
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

// Each output word takes one texel of its u_scale block, the one with the lowest coordinates,
// without averaging: at scale 4, pixel (10, 3) reads (40, 12). Rounding to a byte comes before the
// shift, since a value sampled just under a step would otherwise drop to the next lower 5-bit
// value. Both stored forms of a channel, k * 8 / 255 and k / 31, come back as k this way. Bytes
// 255, 128, 0 with alpha 1 pack to 31, 16, 0 plus the top bit, 0x821F. The output is an unsigned
// integer, so the target needs an unsigned integer format, and blending does not apply.
const char* kPackFs = R"(#version 330 core
uniform sampler2D u_hr;
uniform int u_scale;
layout(location = 0) out uint frag;
void main() {
    vec4 c = texelFetch(u_hr, ivec2(floor(gl_FragCoord.xy)) * u_scale, 0);
    uvec3 k = uvec3(round(c.rgb * 255.0)) >> 3u;
    frag = k.r | (k.g << 5u) | (k.b << 10u) | (c.a >= 0.5 ? 0x8000u : 0u);
}
)";

const char* kStencilFs = R"(#version 330 core
uniform sampler2D u_src;
uniform ivec2 u_off;
layout(location = 0) out vec4 frag;
void main() {
    vec4 t = texelFetch(u_src, ivec2(floor(gl_FragCoord.xy)) - u_off, 0);
    if (t.a < 0.5) discard;
    frag = vec4(0.0);
}
)";

/* The textured program: PS1 texel rules on raw 16-bit VRAM words (window, sampling bounds, CLUT
 * lookup, transparent texel 0, STP), the filters and HD replacement chosen per primitive,
 * modulation, dithering and the per-texel semi-transparency factor for dual-source blending. */
const char* kTexVsBody = R"(
/* Variants name the parts their batch takes, as for the fragment program. */
#ifndef TEX_EXACT
#define TEX_EXACT 1
#endif
#ifndef TEX_PERSP
#define TEX_PERSP 1
#endif
/* The native-wide placement (u_xscale, u_xcenter), left out of the variants: they never draw
   the wide passes. */
#ifndef TEX_PLACED
#define TEX_PLACED 1
#endif
layout(location = 0) in vec2 a_pos;
layout(location = 1) in vec2 a_uv;
layout(location = 2) in vec4 a_col;
/* The primitive's small integers, packed on the CPU as the fragment program reads them (see
   there), without the two bits this program adds from a_q and a_col.a. */
layout(location = 3) in ivec4 a_pk;
layout(location = 5) in float a_q;
layout(location = 6) in vec4 a_hd_source;
layout(location = 14) in ivec4 a_ex;
layout(location = 15) in ivec4 a_ex2;
uniform float u_shift;
uniform float u_xoff;
uniform float u_xhalf;
uniform float u_xscale;
uniform float u_xcenter;
uniform float u_zbias;
noperspective out vec2 v_uv;
out vec2 v_uv_p;
noperspective out vec4 v_col;
out vec3 v_col_p;
noperspective out vec2 v_npos;
noperspective out float v_b3d;
flat out ivec4 v_pk;
flat out vec4 v_hd_src;
flat out ivec4 v_ex;
flat out ivec4 v_ex2;
void main() {
#if TEX_EXACT
    vec2 pos = (a_ex2.w & 1) != 0 ? ex_cover(a_ex.xyz, (a_ex2.w >> 8) & 3) : a_pos;
    v_ex = a_ex;
    v_ex2 = a_ex2;
#else
    // A batch without an exactly walked triangle: its two integer vectors are never fetched.
    vec2 pos = a_pos;
    v_ex = ivec4(0);
    v_ex2 = ivec4(0);
#endif
    v_uv = a_uv;
    v_uv_p = a_uv;
    v_col = vec4(a_col.rgb, 1.0);
    v_col_p = a_col.rgb;
    v_npos = pos;
    v_hd_src = a_hd_source;
#if TEX_PERSP
    float w = a_q > 0.0 ? 1.0 / a_q : 1.0;
    float a = a_col.a, sz = 0.0, cp = 0.0, zn = 0.0;
    if (a < 0.0) {
        float pz = -a;
        cp = pz >= 65536.0 ? 1.0 : 0.0;
        sz = pz - 65536.0 * cp;
    } else if (a > 1.5) {
        uint bits = floatBitsToUint(a);
        cp = float((bits >> 1) & 1u);
        sz = uintBitsToFloat(bits & ~7u) - 2.0;
    }
    if (sz > 0.5) {
        zn = 1.0 - 512.0 / (max(sz * (1.0 - u_zbias) - (u_zbias > 0.0 ? 48.0 : 0.0), 1.0) + 256.0);
        if (a_q <= 0.0 && cp > 0.5) w = sz / 1024.0;
    }
    v_pk = ivec4(a_pk.x | (a_q > 0.0 ? 1 << 26 : 0) | (cp > 0.5 ? 1 << 27 : 0), a_pk.yzw);
    v_b3d = sz > 0.5 ? 1.0 : 0.0;
#else
    // No vertex of the batch carries a PGXP w or a depth: w 1 and depth 0 everywhere.
    const float w = 1.0, zn = 0.0;
    v_pk = a_pk;
    v_b3d = 0.0;
#endif
    float x = pos.x;
#if TEX_PLACED
    if (u_xscale < 0.0) {
        float sc = -u_xscale;
        float h = u_xhalf / sc;
        float l = u_xcenter - h, r = u_xcenter + h;
        if (x < l) x = l + (x - l) * sc;
        else if (x > r) x = r + (x - r) * sc;
    } else {
        x = (x - u_xcenter) * u_xscale + u_xcenter;
    }
#endif
    gl_Position = vec4(((x + u_shift + u_xoff) / u_xhalf - 1.0) * w, ((pos.y + u_shift) / 256.0 - 1.0) * w, zn * w, w);
}
)";

// The derivatives are taken first, before a branch or discard could make them undefined. Then a
// texel is found (exact, HD or filtered), classification and the semi-transparency pass drop
// pixels, and modulation, dither and the blend factor follow in that order. Word 0 is discarded
// before the passes look at STP. Accurate modulation works in whole 5-bit steps: texel 20 with
// colour byte 128 gives 20 * 16 / 16 = 20, byte 64 gives 10, and byte 255 gives 38, held to 31.
// The 0.001 stops a product just under a whole number from losing a step. With u_semimode 4,
// frag_factor.a carries each pixel's own destination weight.
const char* kTexFsBody = R"(
/* Which parts a batch needs (all of them unless a variant names fewer): llvmpipe and other
   SIMD rasterisers run both sides of every branch, so code no primitive of the batch takes
   still costs each pixel. */
#ifndef TEX_EXACT
#define TEX_EXACT 1
#endif
#ifndef TEX_FILTERS
#define TEX_FILTERS 1
#endif
#ifndef TEX_HD
#define TEX_HD 1
#endif
/* Dithering, the semi-transparency factor and the bloom classification, left out for batches in
   which no primitive dithers, none is semi-transparent, or no classification pass runs. */
#ifndef TEX_DITHER
#define TEX_DITHER 1
#endif
#ifndef TEX_SEMI
#define TEX_SEMI 1
#endif
#ifndef TEX_BLOOM
#define TEX_BLOOM 1
#endif
/* The perspective-correct texture coordinate and colour, left out for batches whose triangles
   carry neither a PGXP w nor depths (their interpolants then drop out of the program). */
#ifndef TEX_PERSP
#define TEX_PERSP 1
#endif
/* The texture depths the batch samples (4-bit, 8-bit CLUT, 15-bit direct), whether some
   primitive is modulated and some raw, whether some has a texture window: one depth is fetched
   in one way instead of all three, and the modulation or the window leave out what no primitive
   takes. TEX_ACCURATE fixes the accurate blending rules for the batch's variant (left undefined,
   it follows u_accurate). */
#ifndef TEX_DEPTH4
#define TEX_DEPTH4 1
#endif
#ifndef TEX_DEPTH8
#define TEX_DEPTH8 1
#endif
#ifndef TEX_DEPTH15
#define TEX_DEPTH15 1
#endif
#ifndef TEX_MOD
#define TEX_MOD 1
#endif
#ifndef TEX_RAW
#define TEX_RAW 1
#endif
#ifndef TEX_WINDOW
#define TEX_WINDOW 1
#endif
#ifndef TEX_ACCURATE
#define TEX_ACCURATE (u_accurate != 0)
#endif
/* Whether the batch may sample a texture smaller than VRAM (a mod's texture bank): reads past its
   edge give the transparent word. VRAM itself holds every wrapped coordinate. */
#ifndef TEX_SIZED
#define TEX_SIZED 1
#endif
/* Whether some exactly walked triangle of the batch is shaded (its rows then carry colours). */
#ifndef TEX_SHADED
#define TEX_SHADED 1
#endif
noperspective in vec2 v_uv;
in vec2 v_uv_p;
noperspective in vec4 v_col;
in vec3 v_col_p;
noperspective in vec2 v_npos;
noperspective in float v_b3d;
/* The primitive's small integers in one vector (tex_vertex_pack packs them; llvmpipe fetches
   each vertex attribute and sets up each varying of every triangle on the drawing thread, so a
   dozen scalars cost it a dozen where one vector does): x the texture page (10 + 9 bits; texel
   reads wrap VRAM at 1024 x 512, so no higher bit ever mattered), the colour depth (2 bits),
   raw (1), the semi-transparency mode (3), dither (1), and from the vertex program the UV
   weight's presence (1) and colour perspective (1); y the CLUT position (10 + 9 bits), the HD
   kind (8) and the filter (5); z the texture window; w the UV limits, 8 bits each (u-min,
   v-min, u-max, v-max: always inside one 256-texel block). */
flat in ivec4 v_pk;
flat in vec4 v_hd_src;
#define v_page ivec2(v_pk.x & 1023, (v_pk.x >> 10) & 511)
#define v_mode ((v_pk.x >> 19) & 3)
#define v_raw ((v_pk.x >> 21) & 1)
#define v_semi ((v_pk.x >> 22) & 7)
#define v_dith ((v_pk.x >> 25) & 1)
#define v_persp ((v_pk.x >> 26) & 1)
#define v_cpersp ((v_pk.x >> 27) & 1)
#define v_clut ivec2(v_pk.y & 1023, (v_pk.y >> 10) & 511)
#define v_hd_kind ((v_pk.y >> 19) & 255)
#define v_filter ((v_pk.y >> 27) & 31)
#define v_twin v_pk.z
#define v_limits ivec4(v_pk.w & 255, (v_pk.w >> 8) & 255, (v_pk.w >> 16) & 255, (v_pk.w >> 24) & 255)
/* Triangles drawn exactly: the first of their rows in u_tex_rows (v_ex2.x), their top row
   (v_ex2.y), the row count (v_ex2.z) and the marks in v_ex2.w (1 exact, 2 shaded; the corner of
   the covering triangle from bit 8, for the vertex program). */
flat in ivec4 v_ex2;
uniform usamplerBuffer u_tex_rows;
uniform usampler2D u_vram;
uniform usampler2D u_palette;
uniform sampler2D u_hd_texture;
uniform int u_semipass;
uniform int u_semimode;
uniform int u_maskset;
uniform int u_aniso;
uniform float u_shift;
uniform int u_dither;
uniform int u_accurate;
uniform int u_bcls;
layout(location = 0, index = 0) out vec4 frag;
layout(location = 0, index = 1) out vec4 frag_factor;
const float kDither[16] = float[16](-4.0, 0.0, -3.0, 1.0, 2.0, -2.0, 3.0, -1.0,
                                    -3.0, 1.0, -4.0, 0.0, 3.0, -1.0, 2.0, -2.0);

#if TEX_WINDOW
bool window_on() { return (v_twin & 0x3FF) != 0; }
#else
bool window_on() { return false; }
#endif

uint word_at(usampler2D t, ivec2 p) {
    p = ivec2(p.x & 1023, p.y & 511);
#if TEX_SIZED
    ivec2 sz = textureSize(t, 0);
    if (p.x >= sz.x || p.y >= sz.y) return 0u;
#endif
    return texelFetch(t, p, 0).r;
}

/* Window or limits applied to an integer texel coordinate already wrapped to 0..255. */
ivec2 place(ivec2 uv) {
    uv &= 255;
    if (window_on()) {
        ivec2 m = ivec2(v_twin & 31, (v_twin >> 5) & 31) * 8;
        ivec2 o = ivec2((v_twin >> 10) & 31, (v_twin >> 15) & 31) * 8;
        return (uv & ~m) | (o & m);
    }
    return clamp(uv, v_limits.xy, v_limits.zw);
}

/* One VRAM word and, for 4- and 8-bit pages, one palette word: written per depth, the three
   ways would each be fetched for every pixel on a SIMD rasteriser. */
uint fetch_placed(ivec2 uv) {
#if TEX_DEPTH4 && !TEX_DEPTH8 && !TEX_DEPTH15
    uint w4 = word_at(u_vram, v_page + ivec2(uv.x >> 2, uv.y));
    return word_at(u_palette, v_clut + ivec2(int((w4 >> uint((uv.x & 3) * 4)) & 15u), 0));
#elif TEX_DEPTH8 && !TEX_DEPTH4 && !TEX_DEPTH15
    uint w8 = word_at(u_vram, v_page + ivec2(uv.x >> 1, uv.y));
    return word_at(u_palette, v_clut + ivec2(int((w8 >> uint((uv.x & 1) * 8)) & 255u), 0));
#elif TEX_DEPTH15 && !TEX_DEPTH4 && !TEX_DEPTH8
    return word_at(u_vram, v_page + uv);
#endif
    int sh = v_mode == 0 ? 2 : (v_mode == 1 ? 1 : 0);
    uint w = word_at(u_vram, v_page + ivec2(uv.x >> sh, uv.y));
    if (v_mode != 0 && v_mode != 1) return w;
    uint idx = v_mode == 0 ? (w >> uint((uv.x & 3) * 4)) & 15u : (w >> uint((uv.x & 1) * 8)) & 255u;
    return word_at(u_palette, v_clut + ivec2(int(idx), 0));
}

uint texel(ivec2 uv) { return fetch_placed(place(uv)); }

/* The exact walk's texel coordinate and, for a shaded triangle, its 5-bit modulation. The
   walker's edges and the texture coordinates and colours at a row's two ends depend on the row
   alone: worked out once per row when the triangle was batched (u_tex_rows, three texels a row:
   the span's ends, u and v at the left end, their steps to the right end, then the colours and
   their steps), they leave each pixel the step along the span. */
void ex_textured(out ivec2 uv, out ivec3 mod5) {
    ivec2 px = ivec2(floor(gl_FragCoord.xy));
    int rows = v_ex2.z, ry = px.y - v_ex2.y;
    int at = 3 * (v_ex2.x + clamp(ry, 0, max(rows - 1, 0)));
    uvec4 t0 = texelFetch(u_tex_rows, at);
    int left = int(t0.x << 16) >> 16, right = int(t0.x) >> 16;
    if (ry < 0 || ry >= rows || px.x < left || px.x >= right) discard;
    // Discarded pixels too keep the divide's inputs in its range (0 <= n <= d, d >= 1).
    int span = max(right - left, 1);
    float f = ex_div(clamp(px.x - left, 0, span), span);
    uvec4 t1 = texelFetch(u_tex_rows, at + 1);
    vec2 l = uintBitsToFloat(t0.yz), d = uintBitsToFloat(uvec2(t0.w, t1.x));
    uv = ivec2(int(l.x + nf(d.x * f)), int(l.y + nf(d.y * f))) & 255;
    if (window_on()) {
        ivec2 m = ivec2(v_twin & 31, (v_twin >> 5) & 31) * 8;
        ivec2 o = ivec2((v_twin >> 10) & 31, (v_twin >> 15) & 31) * 8;
        uv = (uv & ~m) | (o & m);
    }
    mod5 = ivec3(0);
#if TEX_SHADED
    if ((v_ex2.w & 2) != 0) {
        uvec4 t2 = texelFetch(u_tex_rows, at + 2);
        vec3 lc = uintBitsToFloat(t1.yzw), dc = uintBitsToFloat(t2.xyz);
        mod5 = clamp(ivec3(int(lc.r + nf(dc.r * f)), int(lc.g + nf(dc.g * f)), int(lc.b + nf(dc.b * f))), 0, 31);
    }
#endif
}

/* Bounded fetch: without a window the point is clamped to the limits before it wraps, so a
   footprint left of u = 0 never picks up u = 255. */
uint texel_bounded(ivec2 uv) {
    if (!window_on()) uv = clamp(uv, v_limits.xy, v_limits.zw);
    return texel(uv);
}

vec3 colour_of(uint w) {
    vec3 k = vec3(float(w & 31u), float((w >> 5) & 31u), float((w >> 10) & 31u));
    return TEX_ACCURATE ? k * (8.0 / 255.0) : k / 31.0;
}

float dist(uint a, uint b) {
    vec3 d = colour_of(a) - colour_of(b);
    float y = dot(d, vec3(0.299, 0.587, 0.114));
    float u = dot(d, vec3(-0.169, -0.331, 0.5));
    float v = dot(d, vec3(0.5, -0.419, -0.081));
    return 48.0 * abs(y) + 7.0 * abs(u) + 6.0 * abs(v) + (((a == 0u) != (b == 0u)) ? 64.0 : 0.0);
}

vec3 xbr(vec2 uv, uint E, vec2 dx, vec2 dy) {
    ivec2 e = ivec2(floor(uv));
    vec2 f = fract(uv);
    ivec2 s = ivec2(f.x < 0.5 ? -1 : 1, f.y < 0.5 ? -1 : 1);
    vec2 l = vec2(f.x < 0.5 ? 1.0 - f.x : f.x, f.y < 0.5 ? 1.0 - f.y : f.y);
    float step_len = max(abs(dx.x) + abs(dy.x), abs(dx.y) + abs(dy.y));
    if (step_len >= 0.5) return colour_of(E);
    uint F = texel_bounded(e + ivec2(1, 0) * s), H = texel_bounded(e + ivec2(0, 1) * s);
    if (E == F || E == H) return colour_of(E);
    uint I = texel_bounded(e + ivec2(1, 1) * s), B = texel_bounded(e + ivec2(0, -1) * s);
    uint C = texel_bounded(e + ivec2(1, -1) * s), D = texel_bounded(e + ivec2(-1, 0) * s);
    uint G = texel_bounded(e + ivec2(-1, 1) * s), F4 = texel_bounded(e + ivec2(2, 0) * s);
    uint I4 = texel_bounded(e + ivec2(2, 1) * s), H5 = texel_bounded(e + ivec2(0, 2) * s);
    uint I5 = texel_bounded(e + ivec2(1, 2) * s);
    float we = dist(E, C) + dist(E, G) + dist(I, H5) + dist(I, F4) + 4.0 * dist(H, F);
    float wi = dist(H, D) + dist(H, I5) + dist(F, I4) + dist(F, B) + 4.0 * dist(E, I);
    if (!(we < wi)) return colour_of(E);
    uint cand = dist(E, F) <= dist(E, H) ? F : H;
    if (cand == 0u) return colour_of(E);
    float a = clamp((l.x + l.y - 1.5) / max(abs(dx.x) + abs(dy.x) + abs(dx.y) + abs(dy.y), 0.001) + 0.5, 0.0, 1.0);
    return mix(colour_of(E), colour_of(cand), a);
}

/* One stable-bilinear sample: colour sum in rgb, weight sum in a. */
vec4 stable_sample(vec2 uv, uint base_stp) {
    vec2 p = uv - 0.5;
    vec2 f = fract(p);
    ivec2 b = ivec2(floor(p));
    vec4 acc = vec4(0.0);
    for (int j = 0; j < 2; ++j) {
        for (int i = 0; i < 2; ++i) {
            uint t = texel_bounded(b + ivec2(i, j));
            if (t == 0u || (t & 0x8000u) != base_stp) continue;
            float w = (i == 1 ? f.x : 1.0 - f.x) * (j == 1 ? f.y : 1.0 - f.y);
            acc += vec4(colour_of(t) * w, w);
        }
    }
    return acc;
}

/* Nearest HD texel (placement in v_hd_src: origin u, v, native width, height). */
vec4 hd_nearest(vec2 uv) {
    ivec2 p = ivec2(floor(uv)) & 255;
    vec2 f = fract(uv);
    if (window_on()) {
        p = place(p);
    } else {
        ivec2 q = clamp(p, v_limits.xy, v_limits.zw);
        if (q.x > p.x) f.x = 0.0; else if (q.x < p.x) f.x = 0.999;
        if (q.y > p.y) f.y = 0.0; else if (q.y < p.y) f.y = 0.999;
        p = q;
    }
    vec2 t = (vec2(p) + f - v_hd_src.xy) / v_hd_src.zw;
    ivec2 sz = textureSize(u_hd_texture, 0);
    ivec2 q = clamp(ivec2(floor(t * vec2(sz))), ivec2(0), sz - 1);
    return texelFetch(u_hd_texture, q, 0);
}

vec4 hd_filtered(vec2 uv, vec2 dx, vec2 dy) {
    if (window_on() || any(lessThan(uv, vec2(0.0))) || any(greaterThanEqual(uv, vec2(256.0)))) return hd_nearest(uv);
    vec2 sz = vec2(textureSize(u_hd_texture, 0));
    vec2 lo = (vec2(v_limits.xy) - v_hd_src.xy) / v_hd_src.zw + 0.5 / sz;
    vec2 hi = (vec2(v_limits.zw) + 1.0 - v_hd_src.xy) / v_hd_src.zw - 0.5 / sz;
    vec2 t = clamp((uv - v_hd_src.xy) / v_hd_src.zw, lo, max(lo, hi));
    return textureGrad(u_hd_texture, t, dx / v_hd_src.zw, dy / v_hd_src.zw);
}

void main() {
#if TEX_PERSP
    vec2 uv = v_persp != 0 ? v_uv_p : v_uv;
#else
    vec2 uv = v_uv;
#endif
    vec2 dx = dFdx(uv), dy = dFdy(uv);
    vec2 uv0 = uv, dx0 = dx, dy0 = dy;
    int mode = v_filter & 15;
    bool exact = false;
    ivec2 ex_uv = ivec2(0);
    ivec3 ex_mod = ivec3(0);
#if TEX_EXACT
    if (u_exact != 0) {
        exact = (v_ex2.w & 1) != 0;
        if (exact) ex_textured(ex_uv, ex_mod);
    }
#endif
    vec3 col;
    uint stp;
    uint base = 0u;
#if TEX_HD
    if (v_hd_kind == 5) {
        vec2 hs = vec2(textureSize(u_hd_texture, 0)) / v_hd_src.zw;
        float fp = max(abs(dx.x) * hs.x + abs(dy.x) * hs.x, abs(dx.y) * hs.y + abs(dy.y) * hs.y);
        int n = clamp(int(ceil(max(fp, 1.0))), 1, 4);
        vec3 sum = vec3(0.0);
        int hits = 0;
        stp = 0u;
        for (int j = 0; j < n; ++j) {
            for (int i = 0; i < n; ++i) {
                vec2 tp = uv + dx * ((float(i) + 0.5) / float(n) - 0.5) + dy * ((float(j) + 0.5) / float(n) - 0.5);
                vec4 h = hd_nearest(tp);
                if (h.a < 0.5) continue;
                uint w = word_at(u_palette, v_clut + ivec2(int(round(h.r * 255.0)), 0));
                if (w == 0u) continue;
                if (hits == 0) stp = w & 0x8000u;
                sum += colour_of(w);
                ++hits;
            }
        }
        if (hits * 2 < n * n) discard;
        col = sum / float(hits);
    } else if (v_hd_kind != 0) {
        vec4 h = mode != 0 ? hd_filtered(uv, dx, dy) : hd_nearest(uv);
        col = h.rgb;
        if (v_hd_kind == 1) {
            if (h.a == 0.0) discard;
            stp = texel(ivec2(floor(uv))) & 0x8000u;
        } else if (v_hd_kind == 2) {
            if (h.a < 128.0 / 255.0) discard;
            stp = 0u;
        } else if (v_hd_kind == 4) {
            if (h.a == 0.0) discard;
            stp = h.a < 1.0 ? 0x8000u : 0u;
        } else {
            stp = h.a <= 242.0 / 255.0 ? 0x8000u : 0u;
            if (all(equal(h, vec4(0.0))) || (stp == 0u && all(equal(h.rgb, vec3(0.0))))) discard;
        }
    } else
#endif
#if TEX_FILTERS
    if (mode == 0)
#endif
    {
        // An exactly walked triangle is plain sampled (mode 0, no HD): one fetch serves both.
        base = fetch_placed(exact ? ex_uv : place(ivec2(floor(uv))));
        if (base == 0u) discard;
        stp = base & 0x8000u;
        col = colour_of(base);
    }
#if TEX_FILTERS
    else if (mode == 3) {
        base = texel_bounded(ivec2(floor(uv)));
        if (base == 0u) discard;
        stp = base & 0x8000u;
        col = xbr(uv, base, dx, dy);
    } else if (mode == 2) {
        uv += u_shift;
        base = texel_bounded(ivec2(floor(uv)));
        if (base == 0u) discard;
        stp = base & 0x8000u;
        int nx = clamp(int(ceil(length(dx))), 1, 4), ny = clamp(int(ceil(length(dy))), 1, 4);
        if (length(dx) > 8.0) dx *= 8.0 / length(dx);
        if (length(dy) > 8.0) dy *= 8.0 / length(dy);
        vec4 acc = vec4(0.0);
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x)
                acc += stable_sample(uv + dx * ((float(x) + 0.5) / float(nx) - 0.5) +
                                     dy * ((float(y) + 0.5) / float(ny) - 0.5), stp);
        col = acc.a > 0.00001 ? acc.rgb / acc.a : colour_of(base);
    } else {
        uv += u_shift;
        ivec2 i0 = ivec2(floor(uv));
        vec2 fr = uv - vec2(i0) - 0.5;
        ivec2 sd = ivec2(fr.x < 0.0 ? -1 : 1, fr.y < 0.0 ? -1 : 1);
        fr = abs(fr);
        base = texel(i0);
        if (base == 0u) discard;
        ivec2 n10 = i0 + ivec2(sd.x, 0), n01 = i0 + ivec2(0, sd.y), n11 = i0 + sd;
        if (!window_on()) {
            ivec2 blk = i0 - (i0 & 255);
            ivec2 lo = blk + v_limits.xy, hi = blk + v_limits.zw;
            n10 = clamp(n10, lo, hi);
            n01 = clamp(n01, lo, hi);
            n11 = clamp(n11, lo, hi);
        }
        uint t[4] = uint[4](base, texel(n10), texel(n01), texel(n11));
        float w[4] = float[4]((1.0 - fr.x) * (1.0 - fr.y), fr.x * (1.0 - fr.y), (1.0 - fr.x) * fr.y, fr.x * fr.y);
        vec3 sum = vec3(0.0);
        float tot = 0.0, semi = 0.0;
        for (int i = 0; i < 4; ++i) {
            if (t[i] == 0u) continue;
            sum += colour_of(t[i]) * w[i];
            tot += w[i];
            if ((t[i] & 0x8000u) != 0u) semi += w[i];
        }
        col = sum / tot;
        stp = (semi / tot) >= 0.5 ? 0x8000u : 0u;
    }
    if ((v_filter & 16) != 0 && v_hd_kind == 0) {
        float lx = length(dx0), ly = length(dy0);
        vec2 major_axis = lx >= ly ? dx0 : dy0;
        float major = max(lx, ly), minor = max(min(lx, ly), 1.0);
        if (major > 1.0) {
            int n = clamp(int(ceil(major / minor)), 1, max(u_aniso, 1));
            float box = max(minor, major / float(n));
            int k = clamp(int(ceil(box)), 1, 8);
            while (k > 1 && n * k * k > 64) --k;
            vec2 bx = lx < 1e-6 ? vec2(box, 0.0) : normalize(dx0) * box;
            vec2 by = ly < 1e-6 ? vec2(0.0, box) : normalize(dy0) * box;
            vec3 sum = vec3(0.0);
            int cnt = 0;
            for (int t = 0; t < n; ++t) {
                vec2 c = uv0 + major_axis * ((float(t) + 0.5) / float(n) - 0.5);
                for (int j = 0; j < k; ++j) {
                    for (int i = 0; i < k; ++i) {
                        vec2 p = c + bx * ((float(i) + 0.5) / float(k) - 0.5) + by * ((float(j) + 0.5) / float(k) - 0.5);
                        uint w = texel_bounded(ivec2(floor(p)));
                        if (w == 0u || (w & 0x8000u) != stp) continue;
                        sum += colour_of(w);
                        ++cnt;
                    }
                }
            }
            if (cnt > 0) col = sum / float(cnt);
        }
    }
#endif
    bool stp1 = stp != 0u;
#if TEX_BLOOM
    if (u_bcls != 0) {
        if (u_bcls == 1 && !(v_b3d > 0.999 || ((v_semi == 2 || v_semi == 4) && stp1))) discard;
        if (u_bcls == 2 && v_semi != 0 && stp1) discard;
        frag = vec4(0.0);
        frag_factor = vec4(0.0);
        return;
    }
#endif
    if (u_semipass == 1 && stp1) discard;
    if (u_semipass == 2 && !stp1) discard;
#if TEX_DITHER
    bool dith = u_dither != 0 && v_dith != 0;
#else
    const bool dith = false;
#endif
#if TEX_MOD && TEX_RAW
    if (v_raw == 0) {
#elif TEX_MOD
    {
#else
    if (false) {
#endif
#if TEX_PERSP
        vec3 m = v_cpersp != 0 ? v_col_p : v_col.rgb;
#else
        vec3 m = v_col.rgb;
#endif
        if (exact && (v_ex2.w & 2) != 0) m = (vec3(ex_mod) * 8.0 + 4.0) / 255.0;
        if (TEX_ACCURATE && !dith) {
            // Five bits of the product are kept, truncated, with the colour byte's top five
            // bits: min((texel * (byte >> 3)) >> 4, 31), as the CPU rasteriser writes it.
            vec3 k = col * (255.0 / 8.0);
            vec3 c = vec3(ivec3(round(m * 255.0)) >> 3);
            col = min(floor(k * c / 16.0 + 0.001), vec3(31.0)) * (8.0 / 255.0);
        } else {
            col = clamp(col * m * (255.0 / 128.0), 0.0, 1.0);
        }
    }
    if (dith) {
        ivec2 p = (u_dither == 2) ? ivec2(gl_FragCoord.xy) : ivec2(floor(v_npos));
        p &= 3;
        float off = kDither[p.y * 4 + p.x];
        vec3 k = clamp(floor((col * 255.0 + off) / 8.0), 0.0, 31.0);
        col = TEX_ACCURATE ? k * 8.0 / 255.0 : k / 31.0;
    }
    float factor = 0.0;
#if TEX_SEMI
    if (u_semimode == 4 && v_semi != 0 && stp1) {
        factor = v_semi == 1 ? 0.5 : 1.0;
        if (v_semi == 1) col *= 0.5;
        else if (v_semi == 4) col *= 0.25;
    }
#endif
    frag = vec4(col, (stp1 || u_maskset == 1) ? 1.0 : 0.0);
    frag_factor = vec4(0.0, 0.0, 0.0, factor);
}
)";

/* The programs that walk triangles exactly take the shared functions after their version line. */
std::string with_lib(const char* lib, const char* body) { return std::string("#version 330 core\n") + lib + body; }
// with_lib puts the version line first because GLSL allows nothing but comments and blank space
// before it, and the library next because ex_cover has to be declared before main calls it. The
// bodies passed here therefore must not carry a version line of their own, unlike the blit, pack
// and present texts. A feature define for a variant has to stand after the version line and ahead
// of the body's #ifndef blocks, or the default of 1 is taken. These strings are built at static
// initialisation, from top to bottom, ahead of the pointers taken from them below.
const std::string kGeoVsText = with_lib(kExactCover, kGeoVsBody);
// The corner number sits in bits 8 and 9 of a_ex2.w here, where the geometry program has it in
// bits 16 and 17 of its single word. When ex_cover replaces the position, a_uv and a_col still
// belong to the original corners, so v_uv and v_col stretched over the larger triangle no longer
// fit the pixels. That is why the fragment program reads coordinates and shading from the row
// buffer for such triangles. v_npos does stay right, because it is set from the replaced position,
// and a flat triangle interpolates its own position correctly at any size.
const std::string kTexVsText = with_lib(kExactCover, kTexVsBody);
// ex_div is the part of the walk library this program calls. For 1 / 3 it finds e = 2 and s = 25.
// The mantissa 11184811 leaves a remainder of 2^25 - 3 * 11184811 = -1, and twice that is within
// 3, so it is the nearest. A shift of 32 or more is undefined in GLSL, and such a multiple of 2^32
// is 0 in the modular remainder anyway, hence the explicit 0. The colour step needs no nf: the
// product is cut to an integer before it is added, so the compiler has no float sum to fuse it
// with.
const std::string kGeoFsText = with_lib(kExactWalk, kGeoFsBody);
// This program needs nf as well as ex_div, since l.x + d.x * f is a float sum: a fused
// multiply-add would round once where the CPU rounds twice, and the truncated texel could differ
// by one. The XOR with a uniform the compiler cannot foresee keeps the two steps apart. Each row
// takes three texels of u_tex_rows, so first row 7 and ry 2 start at 3 * 9 = 27. With left 10,
// right 14, u 8.0 and step 16.0, pixel 12 has f = 0.5 and u = 16. The window is applied after the
// wrap to 0..255, and the limits are not applied.
const std::string kTexFsText = with_lib(kExactWalk, kTexFsBody);
// The pointer refers to the string's own buffer, so it stays valid as long as kGeoVsText lives
// unchanged, which its const and static storage give it until the program ends. The four strings
// have to be defined above these pointers, and the pointers above kTexts, because initialisers
// that run at start-up go in order of definition within a source file. Moving a pointer above its
// string would call c_str on an object not yet constructed.
const char* kGeoVs = kGeoVsText.c_str();
// Its a_col.a uses another code than the geometry program's. A negative value is the depth, with
// 65536 added for colour perspective: -66536 gives cp 1 and sz 1000. Above 1.5, bit 1 of the float
// is cp and the rest is sz + 2. Values from 0 to 1.5 mean no depth. A positive a_q sets w = 1 /
// a_q and takes precedence over the w = sz / 1024 that cp alone would give. The two facts found
// here go into bits 26 and 27 of v_pk.x, so a_pk has to arrive with those bits clear.
const char* kTexVs = kTexVsText.c_str();
// The varyings have to agree with kGeoVs in name, type and interpolation qualifier, or the two
// fail to link or read wrong values. v_col and v_col_p hold the same colour, interpolated linearly
// on screen and with perspective, and v_c picks one for each primitive. The mask in alpha comes
// from v_col whichever colour is picked. A dither mode other than 2 indexes the 4 x 4 table by the
// unscaled position, so the pattern grows with the internal scale. Byte 100 with offset -4 gives
// 96 / 8 = 12, as does offset 3 with 103 / 8.
const char* kGeoFs = kGeoFsText.c_str();
// The low four bits of v_filter choose the sampler and bit 4 adds the anisotropic average, which
// skips HD primitives. In the plain bilinear case, transparent neighbours are left out and the sum
// is divided by the weight that remains. The base texel is opaque there and weighs at least 0.25,
// as both distances are at most 0.5, so tot cannot be 0. Mode 2 falls back to the base colour when
// hardly any weight remains. HD kind 5 discards unless half its samples hit, so hits is at least 1
// at the division. The anisotropic loop shrinks k to hold n * k * k to 64 samples.
const char* kTexFs = kTexFsText.c_str();

/* The output program: one full-viewport triangle sampling a rectangle of a texture, with sharp
 * bilinear, bicubic (Catmull-Rom in nine bilinear taps) and area-resolve sampling, chroma
 * smoothing of 24-bit frames, scanlines and output gamma. */
const char* kPresentVs = R"(#version 330 core
uniform vec4 u_uv_rect;
out vec2 v_uv;
void main() {
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    v_uv = vec2(mix(u_uv_rect.x, u_uv_rect.z, p.x), mix(u_uv_rect.y, u_uv_rect.w, 1.0 - p.y));
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

// The order matters: the sample is widened from 5 bits first, then chroma, scanlines and gamma
// work on the widened colour. A stored k = 20 shows as 160 + 5 = 165 and 31 as 255. Sharp mode at
// scale 4 has a band of 0.375, so a texel stays flat except for a blend one output pixel wide.
// Area mode at scale 0.25 covers 4 texels with 2 bilinear taps per axis, and stops at 8 taps. The
// chroma weights add up to 16. Scanlines fade in between scale 1 and 2. Variant defines have to
// follow the version line.
const char* kPresentFs = R"(#version 330 core
/* A present variant fixes its features at compile time (the presenter builds one per combination
   in use): a uniform branch still costs every pixel both sides on a software rasteriser. Left
   undefined, each feature follows its uniform. */
#ifndef PRESENT_SHARP
#define PRESENT_SHARP u_sharp
#endif
#ifndef PRESENT_CHROMA
#define PRESENT_CHROMA (u_chroma != 0)
#endif
#ifndef PRESENT_SCANLINE
#define PRESENT_SCANLINE (u_scanline != 0)
#endif
#ifndef PRESENT_EXPAND5
#define PRESENT_EXPAND5 u_expand5
#endif
#ifndef PRESENT_GAMMA
#define PRESENT_GAMMA (u_gamma > 0.0 && u_gamma != 1.0)
#endif
#ifndef PRESENT_CLAMP
#define PRESENT_CLAMP (u_clamp_rect.z > u_clamp_rect.x)
#endif
#ifndef PRESENT_SCREEN
#define PRESENT_SCREEN (u_screen != 0)
#endif
uniform sampler2D u_tex;
uniform int u_screen;
uniform sampler2D u_screen_table;
uniform vec4 u_uv_rect;
uniform vec2 u_tex_size;
uniform vec2 u_sharp_scale;
uniform int u_sharp;
uniform float u_gamma;
uniform int u_chroma;
uniform int u_scanline;
uniform float u_scanline_strength;
uniform float u_scanline_lines;
uniform float u_scanline_scale;
uniform int u_expand5;
uniform vec4 u_clamp_rect;
in vec2 v_uv;
out vec4 frag;
/* Samples stay inside the source rectangle inset by half a texel (u_clamp_rect, when set), so
   filtering never reaches texels beyond it while the rectangle's edges map exactly to the
   output's edges. */
vec2 rect_clamp(vec2 uv) {
    vec4 r = u_clamp_rect.z > u_clamp_rect.x ? u_clamp_rect : u_uv_rect;
    vec2 lo = min(r.xy, r.zw), hi = max(r.xy, r.zw);
    return clamp(uv, lo, hi);
}
/* With the player's screen model, a filtered sample blends the shown colours of the texels it
   covers, as the software window maps each pixel before it scales the picture: the table gives
   the shown colour of a stored 5-bit colour only, so a blend looked up afterwards would fall
   back onto the 5-bit steps. The texels are fetched and mapped one by one (clamped to the
   texture's edge, as its sampler is) and blended bilinearly. */
#define SCREEN_FILTERED (PRESENT_SCREEN && PRESENT_EXPAND5 == 1)
/* The shown colour of a stored texel. Above 1x a surface keeps shading finer than the 5-bit
   steps (a 5-bit channel k is stored as k * 8): a value between two steps takes the table between
   their entries (red and blue through the table's linear filter, green from two rows), so smooth
   shading keeps its gradient; a stored 5-bit colour lands on its entry's centre and takes it
   exactly. */
vec3 screen_colour(vec3 t) {
    vec3 k = clamp(round(t * 255.0) / 8.0, 0.0, 31.0);
    float g0 = min(floor(k.g), 30.0);
    float x = k.r + 32.0 * g0 + 0.5, y = (k.b + 0.5) / 32.0;
    vec3 lo = textureLod(u_screen_table, vec2(x / 1024.0, y), 0.0).rgb;
    vec3 hi = textureLod(u_screen_table, vec2((x + 32.0) / 1024.0, y), 0.0).rgb;
    return mix(lo, hi, k.g - g0);
}
vec4 screen_texel(ivec2 p) {
    vec4 t = texelFetch(u_tex, clamp(p, ivec2(0), textureSize(u_tex, 0) - 1), 0);
    return vec4(screen_colour(t.rgb), t.a);
}
vec4 src_tex(vec2 uv) {
    if (!SCREEN_FILTERED) return texture(u_tex, uv);
    vec2 sp = uv * vec2(textureSize(u_tex, 0)) - 0.5;
    vec2 fl = floor(sp), f = sp - fl;
    ivec2 p = ivec2(fl);
    vec4 a = screen_texel(p), b = screen_texel(p + ivec2(1, 0));
    vec4 c = screen_texel(p + ivec2(0, 1)), d = screen_texel(p + ivec2(1, 1));
    return mix(mix(a, b, f.x), mix(c, d, f.x), f.y);
}
vec4 bicubic(vec2 uv) {
    vec2 sp = uv * u_tex_size;
    vec2 t1 = floor(sp - 0.5) + 0.5;
    vec2 f = sp - t1;
    vec2 w0 = f * (-0.5 + f * (1.0 - 0.5 * f));
    vec2 w1 = 1.0 + f * f * (-2.5 + 1.5 * f);
    vec2 w2 = f * (0.5 + f * (2.0 - 1.5 * f));
    vec2 w3 = f * f * (-0.5 + 0.5 * f);
    vec2 w12 = w1 + w2;
    vec2 t0 = (t1 - 1.0) / u_tex_size, t12 = (t1 + w2 / w12) / u_tex_size, t3 = (t1 + 2.0) / u_tex_size;
    vec2 tx[3] = vec2[3](t0, t12, t3);
    vec2 wx[3] = vec2[3](w0, w12, w3);
    vec4 c = vec4(0.0);
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) c += src_tex(vec2(tx[i].x, tx[j].y)) * wx[i].x * wx[j].y;
    return c;
}
vec4 area(vec2 uv) {
    vec2 fp = 1.0 / max(u_sharp_scale, vec2(1e-6));
    ivec2 n = clamp(ivec2(ceil(fp * 0.5)), ivec2(1), ivec2(8));
    vec2 st = fp / vec2(n);
    vec2 base = uv * u_tex_size - 0.5 * fp + 0.5 * st;
    vec4 c = vec4(0.0);
    for (int j = 0; j < n.y; ++j)
        for (int i = 0; i < n.x; ++i) c += src_tex(rect_clamp((base + vec2(i, j) * st) / u_tex_size));
    return c / float(n.x * n.y);
}
vec4 sharp(vec2 uv) {
    vec2 s = max(u_sharp_scale, vec2(1.0));
    vec2 t = uv * u_tex_size;
    vec2 tf = floor(t);
    vec2 cd = (t - tf) - 0.5;
    vec2 band = 0.5 - 0.5 / s;
    vec2 f = (cd - clamp(cd, -band, band)) * s + 0.5;
    return src_tex(rect_clamp((tf + f) / u_tex_size));
}
void main() {
    vec4 c;
    if (PRESENT_SHARP == 2) c = bicubic(v_uv);
    else if (PRESENT_SHARP == 3) c = area(v_uv);
    else if (PRESENT_SHARP == 1) c = sharp(v_uv);
    else c = src_tex(PRESENT_CLAMP ? rect_clamp(v_uv) : v_uv);
    if (PRESENT_EXPAND5 != 0 && !SCREEN_FILTERED) {
        // VRAM surfaces hold a 5-bit channel k as k * 8; the picture shows it at full range,
        // k * 8 + k / 4 as the CPU read-out does (filtered values scale to match).
        // Sampled nearest (2), the texel is a stored 15-bit colour and is shown as the 5-bit
        // value the pack-back reads from it; filtered samples keep their blend.
        vec3 k = c.rgb * (255.0 / 8.0);
        vec3 kr = round(k);
        if (PRESENT_EXPAND5 == 2 || all(lessThan(abs(k - kr), vec3(0.02)))) {
            if (PRESENT_EXPAND5 == 2) kr = floor(round(c.rgb * 255.0) / 8.0);
            c.rgb = (kr * 8.0 + floor(kr / 4.0)) / 255.0;
        } else {
            c.rgb = clamp(c.rgb * (255.0 / 248.0), 0.0, 1.0);
            kr = round(c.rgb * 31.0);
        }
        // The player's screen model: the shown colour of the 5-bit colour, from its table
        // (a blended sample takes the nearest 5-bit colour's).
        if (PRESENT_SCREEN) {
            ivec3 i = clamp(ivec3(kr), ivec3(0), ivec3(31));
            c.rgb = texelFetch(u_screen_table, ivec2(i.r + 32 * i.g, i.b), 0).rgb;
        }
    }
    if (PRESENT_CHROMA) {
        vec2 c0 = (floor(v_uv * u_tex_size) + 0.5) / u_tex_size;
        float cb = 0.0, cr = 0.0;
        for (int j = -1; j <= 1; ++j)
            for (int i = -1; i <= 1; ++i) {
                vec3 t = texture(u_tex, rect_clamp(c0 + vec2(i, j) / u_tex_size)).rgb;
                float w = float((2 - abs(i)) * (2 - abs(j)));
                cb += w * dot(t, vec3(-0.168736, -0.331264, 0.5));
                cr += w * dot(t, vec3(0.5, -0.418688, -0.081312));
            }
        cb /= 16.0;
        cr /= 16.0;
        float y = dot(c.rgb, vec3(0.299, 0.587, 0.114));
        c.rgb = clamp(vec3(y + 1.402 * cr, y - 0.344136 * cb - 0.714136 * cr, y + 1.772 * cb), 0.0, 1.0);
    }
    if (PRESENT_SCANLINE) {
        float gate = clamp(u_scanline_scale - 1.0, 0.0, 1.0);
        if (gate > 0.0) {
            float ph = fract(v_uv.y * u_scanline_lines);
            float beam = sin(3.14159265 * ph);
            c.rgb *= 1.0 - (u_scanline_strength * gate) * (1.0 - beam);
        }
    }
    if (PRESENT_GAMMA) c.rgb = pow(max(c.rgb, vec3(0.0)), vec3(1.0 / u_gamma));
    frag = c;
}
)";

/* The native-wide feedback copy: a rectangle of one wide surface into another, truncated to
 * 5 bits like the pack-back, with the sprite's modulation; the transparent word is skipped. */
const char* kFeedbackVs = R"(#version 330 core
uniform vec4 u_rect;
uniform vec2 u_size;
void main() {
    vec2 c = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1));
    vec2 p = mix(u_rect.xy, u_rect.zw, c);
    gl_Position = vec4(p / u_size * 2.0 - 1.0, 0.0, 1.0);
}
)";

// Positions pass through native units: a target pixel centre is divided by u_dst_scale, moved by
// u_src_delta and multiplied by the source's own scale, its height over 512. The two surfaces may
// therefore differ in scale. With target scale 2, pixel centre 21.5, delta 4 and a source 2048
// high, that is 10.75, 14.75, then texel 59. The zero test looks at the stored values, so opaque
// black (alpha 1) is copied. Byte 167 truncates to k = 20. u_mod is in byte units, where 128
// leaves the colour about unchanged. Each pixel written gets alpha 1.
const char* kFeedbackFs = R"(#version 330 core
uniform sampler2D u_src;
uniform float u_dst_scale;
uniform vec2 u_src_delta;
uniform vec3 u_mod;
uniform int u_raw;
uniform int u_accurate;
layout(location = 0) out vec4 frag;
void main() {
    vec2 n = gl_FragCoord.xy / u_dst_scale + u_src_delta;
    float ss = float(textureSize(u_src, 0).y) / 512.0;
    vec4 t = texelFetch(u_src, ivec2(floor(n * ss)), 0);
    if (t.a < 0.5 && t.r == 0.0 && t.g == 0.0 && t.b == 0.0) discard;
    vec3 k = floor(floor(t.rgb * 255.0 + 0.5) / 8.0);
    vec3 c = u_accurate != 0 ? k * 8.0 / 255.0 : k / 31.0;
    if (u_raw == 0) c = clamp(c * (u_mod / 255.0 * 2.0), 0.0, 1.0);
    frag = vec4(c, 1.0);
}
)";

// Each entry pairs a name with a pointer to text that lives until the program ends, so the table
// owns nothing. Since it copies pointers set at start-up, it has to stay below all of them. The
// geo, tex and present programs have to be paired vertex with fragment, as they share varyings.
// The blit, pack, stencil and feedback fragment programs take no inputs beyond gl_FragCoord and
// uniforms, so the vertex program affects just which pixels they cover. feedback.vert numbers its
// corners (0,0), (1,0), (0,1), (1,1), the order of a four-vertex triangle strip.
const ShaderText kTexts[] = {
    {"feedback.vert", kFeedbackVs}, {"feedback.frag", kFeedbackFs},
    {"geo.vert", kGeoVs},         {"geo.frag", kGeoFs},       {"blit.vert", kBlitVs},   {"blit_hi.vert", kBlitHiVs},
    {"blit.frag", kBlitFs},       {"full.vert", kFullVs},     {"pack.frag", kPackFs},   {"stencil.frag", kStencilFs},
    {"tex.vert", kTexVs},         {"tex.frag", kTexFs},       {"present.vert", kPresentVs},
    {"present.frag", kPresentFs},
};

}  // namespace

// Hands out the table itself rather than a copy: the caller gets a pointer to const entries, must
// not free it, and may keep it for the life of the program. out is written without a check, so it
// must not be null. The return value is the one bound for a loop, as no empty entry marks the end.
// Call it after static initialisation, because the entries built by with_lib are not filled in
// before that.
int shader_texts(const ShaderText** out) {
    *out = kTexts;
    // The count follows the initialiser, now 14, so a new entry needs no change here. This works
    // because kTexts is an array in this scope. With a pointer in its place, sizeof would measure
    // the pointer and the division would give a wrong count.
    return static_cast<int>(sizeof(kTexts) / sizeof(kTexts[0]));
}

}  // namespace glr
