// Polygons, rectangles and lines: decode, size limit, widescreen adjustment, drawing offset,
// drawing-area cull, then the backend through gr_. Clipping to the drawing area is the
// backend's; here a primitive is only dropped when it lies wholly outside.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "machine/debug_hooks.h"
#include "gpu/ext/gl_renderer_hooks.h"
#include "gpu/ext/neighbour_defaults.h"
#include "gpu/ext/widescreen_hooks.h"
#include "gpu/gpu.h"
#include "gpu/gpu_internal.h"
#include "gpu/gpu_render.h"
#include "gte/pgxp_gpu.h"

extern "C" {
// Filled by exec_polygon with untextured shaded quads that survive the cull. Coordinates are
// stored after widescreen adjustment and drawing offset, colours as 24-bit values straight from
// the packet.
GpuShadedQuadCapture sq_cap_buf[32];
// exec_polygon only raises the count and stops at 32 without wrapping, so the first 32 quads are
// kept and a new capture needs the count lowered first.
int sq_cap_armed = 0, sq_cap_count = 0;
// Outcome counters of prepare_texture_triangle, indexed by the TEXCORR_ enum below. A call raises
// TEXCORR_PREPARED and exactly one of the other four, so the first slot equals the sum of the
// rest.
uint64_t s_texcorr[5];
// Besides turning on perspective weights, this makes textured_quad_as_rect look for precise
// vertices before it collapses a quad into a rectangle.
int s_texture_correction_enabled = 0;
}

namespace {

// The order fixes the slot numbers in s_texcorr, whose size of 5 must grow with a new entry.
enum { TEXCORR_PREPARED, TEXCORR_CORRECTED, TEXCORR_OFF, TEXCORR_NO_SOURCE, TEXCORR_NO_DEPTH };

// One decoded polygon. x and y begin as the packet's coordinates and are then changed in place by
// the widescreen steps and the drawing offset, while gp0_cmd_buf keeps the raw words. The precise
// lookups need both, so `word` leads from a vertex back to its packet word.
struct Poly {
    int n = 3;
    bool quad = false, textured = false, shaded = false, semi = false, raw = false;
    int32_t x[4], y[4];
    int u[4] = {0, 0, 0, 0}, v[4] = {0, 0, 0, 0};
    uint32_t c24[4] = {0, 0, 0, 0};
    uint16_t c15[4] = {0, 0, 0, 0};
    int word[4];  // vertex word index of each vertex
    // clut_x is in VRAM pixels, a multiple of 16; page holds the packet's nine page bits unsplit,
    // as apply_page and the backend take them.
    uint16_t clut_x = 0, clut_y = 0, page = 0;
};

// Fills p from gp0_cmd_buf, which must hold the whole packet. Untextured polygons keep zero
// texture fields, and the fourth vertex of a triangle stays unset, so loops over vertices must
// stop at p.n.
void decode_polygon(uint32_t opcode, Poly& p) {
    p.quad = opcode & 0x08u;
    p.textured = opcode & 0x04u;
    p.shaded = opcode & 0x10u;
    p.semi = (gp0_cmd_buf[0] >> 25) & 1u;
    p.raw = (gp0_cmd_buf[0] >> 24) & 1u;
    p.n = p.quad ? 4 : 3;
    // Words per vertex. Shaded and textured gives 3, with vertices in words 1, 4, 7, 10 and
    // texture words right after them; textured alone gives 2, with vertices in 1, 3, 5, 7; a plain
    // polygon gives 1.
    const int stride = 1 + (p.textured ? 1 : 0) + (p.shaded ? 1 : 0);
    for (int i = 0; i < p.n; ++i) {
        const int base = i * stride;  // colour word of vertex i (shaded) or the previous uv word
        const int vw = 1 + base;
        p.word[i] = vw;
        parse_vertex(gp0_cmd_buf[vw], &p.x[i], &p.y[i]);
        // Vertex 0 takes its colour from the command word itself, whose top byte is the opcode,
        // hence the 24-bit mask below. An unshaded polygon repeats that colour for all its
        // vertices.
        uint32_t colour = (p.shaded && i > 0) ? gp0_cmd_buf[base] : gp0_cmd_buf[0];
        p.c24[i] = colour & 0xFFFFFFu;
        p.c15[i] = gpu_color15(colour);
        if (p.textured) {
            uint32_t uv = gp0_cmd_buf[vw + 1];
            p.u[i] = (int)(uv & 0xFFu);
            p.v[i] = (int)((uv >> 8) & 0xFFu);
            // The upper half of the first texture word carries the palette position, that of the
            // second the texture page. An upper half of 0x0042 gives clut_x = 2 * 16 = 32 and
            // clut_y = 1.
            if (i == 0) {
                p.clut_x = (uint16_t)(((uv >> 16) & 0x3Fu) * 16u);
                p.clut_y = (uint16_t)((uv >> 22) & 0x1FFu);
            } else if (i == 1) {
                p.page = (uint16_t)((uv >> 16) & 0x1FFu);
            }
        }
    }
}

// A textured polygon's page goes into the environment even when the polygon is then dropped.
void apply_page(uint16_t page) {
    // Splits the page bits into the drawing environment, where later rectangles find them through
    // environment_page. Page 0xAB gives x 11, y 0, semi-transparency 1 and colours 1.
    texpage_x = page & 15;
    texpage_y = (page >> 4) & 1;
    semi_transparency = (page >> 5) & 3;
    texpage_colors = (page >> 7) & 3;
    // Has to follow the four writes: the status word is kept between reads, and these fields are
    // part of it.
    gpustat_fields_changed();
}

// Tests the bounding box of all n vertices, which must already include the drawing offset. A quad
// is judged as a whole, so one half may lie outside and still be submitted.
bool culled(const int32_t* x, const int32_t* y, int n) {
    int32_t xmin = *std::min_element(x, x + n), xmax = *std::max_element(x, x + n);
    int32_t ymin = *std::min_element(y, y + n), ymax = *std::max_element(y, y + n);
    return draw_area_out_bbox(xmin, ymin, xmax, ymax) != 0;
}

// Runs once, after the widescreen steps, which work in vertex coordinates, and before the cull,
// which works in VRAM coordinates.
void offset_all(Poly& p) {
    for (int i = 0; i < p.n; ++i) {
        p.x[i] += draw_offset_x;
        p.y[i] += draw_offset_y;
    }
}

// Guest address of a word of the current packet, used to look up precise vertices. All ones means
// the source is unknown and is passed on unchanged; adding to it would wrap, word 1 giving address
// 3.
uint32_t word_source(int word_index) {
    return gp0_cmd_source_addr == 0xFFFFFFFFu ? 0xFFFFFFFFu : gp0_cmd_source_addr + 4u * (uint32_t)word_index;
}

// Tells the OpenGL renderer about a triangle kept in native wide although its raw span exceeds
// the GPU's limits (the oversized-triangle rescue). Without projection correction nothing is
// rescued, so the renderer is not asked.
void note_wide_triangle_recovery(const int* words) {
    if (!s_native_wide_projection_correction || gr_backend() != 1) return;
    // The raw words are parsed again because the polygon's own coordinates already carry
    // widescreen shifts and the offset, and the limit applies to what the game sent.
    int32_t xs[3], ys[3];
    for (int k = 0; k < 3; ++k) parse_vertex(gp0_cmd_buf[words[k]], &xs[k], &ys[k]);
    const int32_t w = std::max({xs[0], xs[1], xs[2]}) - std::min({xs[0], xs[1], xs[2]});
    const int32_t h = std::max({ys[0], ys[1], ys[2]}) - std::min({ys[0], ys[1], ys[2]});
    // Zero is sent as well as one, so that a note left by an earlier triangle is replaced. A width
    // of 1023 is within the limit, 1024 is beyond it.
    gl_renderer_note_wide_triangle_recovery(ws_nw_projection_rescue_active() && (w > 1023 || h > 511) ? 1 : 0);
}

// `vertices` are the triangle's vertex numbers within its polygon (for the debug ring).
void prepare_precise_triangle(const int* words, const int* vertices, const int32_t* x, const int32_t* y) {
    note_wide_triangle_recovery(words);
    // Clears the perspective of the previous triangle. Untextured triangles never reach
    // prepare_texture_triangle, so this is the call that resets it for them.
    gr_set_perspective_triangle(0, 0, 0, 0);
    // The depth triangle is only worth its lookups when the renderer draws with it (depth buffer,
    // colour perspective, seams or the 3D bloom mark); a stale one must never outlive its triangle.
    const bool depth_wanted = gr_backend() == 1 && gl_renderer_pgxp_render_wanted() != 0;
    if (depth_wanted) gr_set_depth_triangle(0, 0, 0, 0);
    const bool geometry = gte_geometry_correction_enabled() != 0;
    const bool rescue = s_native_wide_projection_correction && ws_nw_projection_rescue_active();
    // With neither correction on, the backend draws from the integer coordinates; the precise
    // triangle is still switched off explicitly so that an earlier one is not reused.
    if (!geometry && !rescue) {
        gr_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
        return;
    }
    int32_t fx[3], fy[3];
    float z[3] = {0.0f, 0.0f, 0.0f};
    bool any = false;
    // The debug ring's record of a PGXP triangle, filled as the vertices are looked up (the ring
    // stamps seq and pass itself); only geometry-corrected triangles are noted.
    PGXPTriRecord rec;
    if (geometry) {
        rec = PGXPTriRecord{};
        rec.frame = (uint32_t)s_frame_count;
        rec.address = word_source(0);
        rec.op = (uint8_t)(gp0_cmd_buf[0] >> 24);
    }
    for (int k = 0; k < 3; ++k) {
        uint32_t word = gp0_cmd_buf[words[k]];
        int32_t rx, ry;
        parse_vertex(word, &rx, &ry);
        // Fallback position: the raw coordinate in 16.16 fixed point, kept when no lookup finds
        // better. The shift goes through unsigned because the coordinate may be negative; -2
        // becomes 0xFFFE0000.
        int32_t ex = (int32_t)((uint32_t)rx << 16), ey = (int32_t)((uint32_t)ry << 16);
        uint16_t depth = 0;
        // With geometry correction off the lookup is skipped and depth stays 0, so a triangle
        // handled only for the rescue never gets a depth triangle.
        const bool precise =
            geometry && pgxp_get_precise_vertex(word_source(words[k]), word, rx, ry, &ex, &ey, &depth);
        if (precise) any = true;
        z[k] = static_cast<float>(depth);
        // A depth the GTE clamped at its limit keeps the real distance where PGXP saw one.
        if (depth == 0xFFFF && word_source(words[k]) != 0xFFFFFFFFu) {
            const float unclamped = pgxp_get_unclamped_depth(psx_gpu_packet_key(word_source(words[k])), word);
            if (unclamped > 0) z[k] = unclamped;
        }
        if (geometry) {
            PGXPTriVertex& v = rec.v[k];
            v.word = word;
            v.nx = (int16_t)rx;
            v.ny = (int16_t)ry;
            v.x16 = ex;
            v.y16 = ey;
            v.z = depth;
            v.index = (uint8_t)vertices[k];
            v.precise = precise ? 1 : 0;
        }
        // A vertex the game clamped at the coordinate limit takes its precise x from beyond it.
        if (rescue && ws_nw_rescue_clamped_vertex(word_source(words[k]), word, rx, ry, &ex)) any = true;
        // x[k] - rx is the whole-pixel distance the vertex was moved by widescreen and drawing
        // offset, and it is added to the precise position. With rx 100, x 420 and a precise
        // 100.25, the result is 320 + 100.25 = 420.25 in 16.16.
        fx[k] = (int32_t)((uint32_t)(x[k] - rx) << 16) + ex;
        fy[k] = (int32_t)((uint32_t)(y[k] - ry) << 16) + ey;
    }
    if (geometry) {
        pgxp_note_triangle(1);
        pgxp_note_triangle_detail(&rec);
    }
    // Depth is used only when all three vertices have one. The fixed-point positions are then sent
    // even if none was precise, in which case they equal the integer coordinates.
    if (depth_wanted && z[0] > 0 && z[1] > 0 && z[2] > 0) {
        gr_set_precise_triangle(1, fx[0], fy[0], fx[1], fy[1], fx[2], fy[2]);
        gr_set_depth_triangle(1, z[0], z[1], z[2]);
        return;
    }
    // One improved vertex is enough to send the triangle; the others go along at their integer
    // position in 16.16. With none, zeros and a cleared flag turn the feature off.
    gr_set_precise_triangle(any ? 1 : 0, any ? fx[0] : 0, any ? fy[0] : 0, any ? fx[1] : 0, any ? fy[1] : 0,
                            any ? fx[2] : 0, any ? fy[2] : 0);
}

// Derives perspective weights from the depths of the three vertices. It is all or nothing: one
// vertex without a depth leaves the triangle without correction. Call it after
// prepare_precise_triangle, which clears the perspective it sets.
void prepare_texture_triangle(const int* words) {
    gr_set_perspective_triangle(0, 0, 0, 0);
    s_texcorr[TEXCORR_PREPARED] += 1;
    if (!s_texture_correction_enabled) {
        s_texcorr[TEXCORR_OFF] += 1;
        return;
    }
    // Depths are found by the guest address of the vertex word, so a packet of unknown origin has
    // nothing to look up.
    if (gp0_cmd_source_addr == 0xFFFFFFFFu) {
        s_texcorr[TEXCORR_NO_SOURCE] += 1;
        return;
    }
    float w[3];
    for (int k = 0; k < 3; ++k) {
        uint32_t word = gp0_cmd_buf[words[k]];
        uint32_t key = psx_gpu_packet_key(word_source(words[k]));
        int32_t px, py;
        uint16_t z = 0;
        // A depth of zero counts as missing, which also keeps the division below away from zero.
        if (!gte_precision_load_word(key, word, &px, &py, &z) || z == 0) {
            s_texcorr[TEXCORR_NO_DEPTH] += 1;
            return;
        }
        float depth = (float)z;
        if (z == 0xFFFF) {
            float unclamped = pgxp_get_unclamped_depth(key, word);
            if (unclamped > 0) depth = unclamped;
        }
        w[k] = 1.0f / depth;
    }
    // Scales the weights so that the nearest vertex gets 1. Depths 100, 200 and 400 give 0.01,
    // 0.005 and 0.0025, sent as 1, 0.5 and 0.25.
    float m = std::max({w[0], w[1], w[2]});
    if (m <= 0) {
        s_texcorr[TEXCORR_NO_DEPTH] += 1;
        return;
    }
    gr_set_perspective_triangle(1, w[0] / m, w[1] / m, w[2] / m);
    s_texcorr[TEXCORR_CORRECTED] += 1;
}

// One triangle of a polygon (vertex indices a, b, c of p), after the cull.
void draw_triangle(const Poly& p, int a, int b, int c) {
    const int idx[3] = {a, b, c};
    const int words[3] = {p.word[a], p.word[b], p.word[c]};
    // Coordinates are copied into triangle order, since the second half of a quad is vertices 2,
    // 1, 3 and the prepare functions expect arrays matching `words`.
    int32_t x[3], y[3];
    for (int k = 0; k < 3; ++k) {
        x[k] = p.x[idx[k]];
        y[k] = p.y[idx[k]];
    }
    // The order matters: this call clears the perspective weights and the next one may set them.
    prepare_precise_triangle(words, idx, x, y);
    if (p.textured) prepare_texture_triangle(words);
    // Shaded textured triangles pass 24-bit colours and the raw flag with the call. Textured ones
    // without shading rely on set_modulation, which exec_polygon has called by then.
    if (p.textured && p.shaded) {
        gr_draw_shaded_textured_triangle(x[0], y[0], p.u[a], p.v[a], p.c24[a], x[1], y[1], p.u[b], p.v[b], p.c24[b],
                                         x[2], y[2], p.u[c], p.v[c], p.c24[c], p.clut_x, p.clut_y, p.page, p.raw);
    } else if (p.textured) {
        gr_draw_textured_triangle(x[0], y[0], p.u[a], p.v[a], x[1], y[1], p.u[b], p.v[b], x[2], y[2], p.u[c],
                                  p.v[c], p.clut_x, p.clut_y, p.page);
    } else if (p.shaded) {
        gr_draw_gouraud_triangle(x[0], y[0], p.c15[a], x[1], y[1], p.c15[b], x[2], y[2], p.c15[c]);
    } else {
        gr_draw_flat_triangle(x[0], y[0], x[1], y[1], x[2], y[2], p.c15[0]);
    }
}

// A shaded textured triangle whose packet a mod tagged with a texture bank. Only the OpenGL
// renderer holds banks; anywhere else, or when the bank cannot be bound, the triangle is dropped
// rather than drawn with whatever VRAM holds at its coordinates.
void draw_banked_triangle(const Poly& p, int bank) {
    if (gr_backend() != 1 || !gl_renderer_select_texture_bank(bank)) return;
    // Set here because exec_polygon branches off to this function before its own semi-transparency
    // call.
    gr_set_semi_transparency(p.semi, semi_transparency);
    const int words[3] = {p.word[0], p.word[1], p.word[2]};
    static const int kFirstThree[3] = {0, 1, 2};
    prepare_precise_triangle(words, kFirstThree, p.x, p.y);
    prepare_texture_triangle(words);
    float persp[3], pos[6];
    // Positions and weights supplied with the packet replace what the two prepare calls just set,
    // so this must come after them.
    if (mod_texture_packet_precision(gp0_cmd_source_addr, persp, pos)) {
        int32_t f[6];
        for (int k = 0; k < 3; ++k) {
            // Converts to 16.16 with the drawing offset added: a position of 10.5 with no offset
            // becomes 688128.
            f[2 * k] = (int32_t)std::lround(((double)pos[2 * k] + draw_offset_x) * 65536.0);
            f[2 * k + 1] = (int32_t)std::lround(((double)pos[2 * k + 1] + draw_offset_y) * 65536.0);
        }
        gr_set_precise_triangle(1, f[0], f[1], f[2], f[3], f[4], f[5]);
        gr_set_perspective_triangle(1, persp[0], persp[1], persp[2]);
    }
    gr_draw_shaded_textured_triangle(p.x[0], p.y[0], p.u[0], p.v[0], p.c24[0], p.x[1], p.y[1], p.u[1], p.v[1],
                                     p.c24[1], p.x[2], p.y[2], p.u[2], p.v[2], p.c24[2], p.clut_x, p.clut_y, p.page,
                                     p.raw);
    // Bank 0 ends the selection; without it the following primitives would still sample from this
    // bank.
    gl_renderer_select_texture_bank(0);
}

// Hands over the command word's colour, 8 bits per channel, and its raw-texture bit. Textured
// draws that take no vertex colours need this beforehand.
void set_modulation(uint32_t word0) {
    gr_set_color_modulation((int)(word0 & 0xFFu), (int)((word0 >> 8) & 0xFFu), (int)((word0 >> 16) & 0xFFu),
                            (int)((word0 >> 24) & 1u));
}

int display_height_or_240() {
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    // A display height of zero would make the full-screen test in exec_polygon pass for quads of
    // almost any height, so 240 stands in.
    return info.height ? info.height : 240;
}

// Expects the usual order of left, right, left, right over two rows. Mirrored quads pass, and so
// do empty ones; a quad rotated by a quarter turn does not.
bool axis_rect(const Poly& p) {
    return p.x[0] == p.x[2] && p.x[1] == p.x[3] && p.y[0] == p.y[1] && p.y[2] == p.y[3];
}

// Textured quad drawn as one rectangle when it is axis-aligned with its texture lined up.
bool textured_quad_as_rect(const Poly& p) {
    if (!axis_rect(p)) return false;
    // Texture coordinates must follow the same pattern as the corners; a rotated or skewed texture
    // cannot be expressed as a rectangle and stays two triangles.
    if (!(p.u[0] == p.u[2] && p.u[1] == p.u[3] && p.v[0] == p.v[1] && p.v[2] == p.v[3])) return false;
    int w = std::abs(p.x[1] - p.x[0]), h = std::abs(p.y[2] - p.y[0]);
    if (w == 0 || h == 0) return false;
    // A rectangle has whole-pixel corners only. If all four vertices have an exact precise
    // position, the quad is left to the triangle path, which can use the fractions; with one to
    // three the rectangle is kept and merely noted.
    if ((gte_geometry_correction_enabled() || s_texture_correction_enabled) && gp0_cmd_source_addr != 0xFFFFFFFFu) {
        int exact = 0;
        // Vertex words of a textured quad without shading, matching the stride of 2 in
        // decode_polygon. The caller admits no other kind.
        static const int kQuadWords[4] = {1, 3, 5, 7};
        for (int k = 0; k < 4; ++k) {
            uint32_t word = gp0_cmd_buf[kQuadWords[k]];
            int32_t rx, ry;
            parse_vertex(word, &rx, &ry);
            if (pgxp_probe_precise_vertex(word_source(kQuadWords[k]), word, rx, ry) == 2) ++exact;
        }
        if (exact == 4) {
            pgxp_note_rect_bypass(1);
            return false;
        }
        if (exact > 0) pgxp_note_rect_bypass(0);
    }
    // Sorts the texture edges by screen position, so that a mirrored quad has its larger
    // coordinate on the left or top.
    bool left_is_p0 = p.x[0] <= p.x[1], top_is_p0 = p.y[0] <= p.y[2];
    int u_left = left_is_p0 ? p.u[0] : p.u[1], u_right = left_is_p0 ? p.u[1] : p.u[0];
    int v_top = top_is_p0 ? p.v[0] : p.v[2], v_bottom = top_is_p0 ? p.v[2] : p.v[0];
    int x = std::min(p.x[0], p.x[1]), y = std::min(p.y[0], p.y[2]);
    // One texel per pixel takes the plain call. x 10 to 50 with u 0 to 40 matches its width of 40;
    // the mirrored form gives -40 and goes through the scaled call.
    if (u_right - u_left == w && v_bottom - v_top == h)
        gr_draw_textured_rect(x, y, w, h, u_left, v_top, p.clut_x, p.clut_y, p.page);
    else
        gr_draw_textured_rect_scaled(x, y, w, h, u_left, v_top, u_right, v_bottom, p.clut_x, p.clut_y, p.page);
    return true;
}

// Native-wide margin pieces of a reveal-edge or screen-mask quad (vertex coordinates), drawn
// before the quad: flat in its colour, or textured from its single texture coordinate.
void draw_margin_pieces(const int32_t* pieces, int n, const Poly& p) {
    // `pieces` holds n groups of x, y, width and height. Blend mode and modulation are set here
    // because exec_polygon sets its own only later, after the cull.
    gr_set_semi_transparency(p.semi, semi_transparency);
    if (p.textured) set_modulation(gp0_cmd_buf[0]);
    for (int i = 0; i < n; ++i) {
        const int x = pieces[4 * i] + draw_offset_x, y = pieces[4 * i + 1] + draw_offset_y;
        const int w = pieces[4 * i + 2], h = pieces[4 * i + 3];
        // Both texture corners are the same point, so the whole piece takes a single texel.
        if (p.textured) gr_draw_textured_rect_scaled(x, y, w, h, p.u[0], p.v[0], p.u[0], p.v[0], p.clut_x, p.clut_y, p.page);
        else gr_draw_flat_rect(x, y, w, h, p.c15[0]);
    }
}

// Works in two coordinate spaces: size limits and widescreen steps use vertex coordinates, while
// everything after offset_all uses VRAM coordinates. New steps must be placed on the matching side
// of that call.
void exec_polygon(uint32_t opcode) {
    Poly p;
    decode_polygon(opcode, p);
    if (p.textured && native_wide_projective_draw()) return;
    if (p.textured) apply_page(p.page);

    const bool flat_quad = p.quad && !p.textured && !p.shaded;
    if (flat_quad && axis_rect(p) && ws_local_viewport_divider(p.x[0], p.y[0], p.x[1], p.y[2], p.c15[0], p.semi)) {
        // The split-screen divider is drawn flat, outside any wide surface.
        gr_wide_disable_target();
        // The divider is drawn opaque whatever the packet's blend bit says.
        gr_set_semi_transparency(0, semi_transparency);
        gr_draw_flat_rect(p.x[0] + draw_offset_x, p.y[0] + draw_offset_y, p.x[1] - p.x[0], p.y[2] - p.y[0], p.c15[0]);
        // Undoes the disabling above, so that the next primitive finds the wide target in step
        // again.
        ws_nw_sync_target();
        return;
    }

    // The size limit is judged on the coordinates the game sent, before widescreen can stretch or
    // squash them. The two halves are judged separately, so a quad can lose one and still draw the
    // other.
    bool first_ok = !gpu_triangle_rejected(p.x, p.y, 0, 2);
    bool second_ok = p.quad && !gpu_triangle_rejected(p.x, p.y, 2, 3);
    if (!first_ok && !second_ok) return;

    // Widescreen adjustments (identity while widescreen is off).
    if (!p.quad) {
        ws_auto_ui_transform_part(p.x, p.y);
        ws_nw_hud_shift_vertices(p.x, p.y, 3);
    } else if (!p.textured && !p.shaded) {
        // Radial mask, screen mask and reveal edge exclude one another in that order. Each of them
        // also keeps the quad out of the HUD, backdrop and automatic UI steps further down.
        bool radial = ws_nw_radial_mask_transform(p.x, p.y) != 0;
        int32_t pieces[8];
        int n_pieces = 0;
        bool mask = !radial && ws_mode == 2 && ws_nw_screen_mask_tagged();
        if (mask) n_pieces = ws_nw_screen_mask_pieces(p.x, p.y, pieces);
        int sides = (radial || mask) ? 0 : ws_nw_reveal_edges(5);
        if (sides) n_pieces = ws_nw_reveal_pieces(p.x, p.y, sides, pieces);
        bool reveal = mask || sides != 0;
        // Drawn before the quad's own transform, from the coordinates the pieces were computed
        // with.
        if (n_pieces) draw_margin_pieces(pieces, n_pieces, p);
        if (!radial && !reveal) ws_auto_ui_transform_quad(p.x, p.y);
        ws_screen_transform_quad(p.x, p.y);
        if (axis_rect(p)) {
            int xmin = std::min(p.x[0], p.x[1]), xmax = std::max(p.x[0], p.x[1]);
            int ymin = std::min(p.y[0], p.y[2]), ymax = std::max(p.y[0], p.y[2]);
            // A quad covering the whole display is filled as one rectangle, without the cull or
            // the split into triangles.
            if (xmin <= 0 && xmax >= ws_disp_w() && ymin <= 0 && ymax >= display_height_or_240()) {
                gr_set_semi_transparency(p.semi, semi_transparency);
                gr_draw_flat_rect(xmin + draw_offset_x, ymin + draw_offset_y, xmax - xmin, ymax - ymin, p.c15[0]);
                return;
            }
        }
        if (!radial && !reveal) {
            // The stretch function takes texture coordinates; four zeros fill that place for an
            // untextured quad.
            static const int32_t kNoTexture[4] = {0, 0, 0, 0};
            ws_nw_backdrop_stretch_quad(p.x, kNoTexture);
            ws_nw_hud_shift_vertices(p.x, p.y, 4);
        }
    } else if (p.textured && !p.shaded) {
        int anchor = 0;
        if (ws_tagged_anchor(&anchor) && ws_xnum != ws_xden) {
            // Squash toward the anchor, rounding half away from zero.
            for (int i = 0; i < 4; ++i) {
                long long d = (long long)ws_xnum * (p.x[i] - anchor);
                // With a ratio of 3/4 and anchor 160, x = 10 gives d = -450, and (-450 - 2) / 4 =
                // -113, so 47. x = 310 gives +113, so 273: both sides move alike, which plain
                // truncation would not ensure with one fixed bias.
                long long half = d < 0 ? -(ws_xden / 2) : ws_xden / 2;
                p.x[i] = anchor + (int32_t)((d + half) / ws_xden);
            }
        }
        // On a reveal edge the quad keeps its own place and only the margins are added; shifting
        // it as well would part it from pieces computed from its present coordinates.
        if (int sides = ws_nw_reveal_edges(9)) {
            int32_t pieces[8];
            if (int n = ws_nw_reveal_pieces(p.x, p.y, sides, pieces)) draw_margin_pieces(pieces, n, p);
        } else {
            ws_auto_ui_transform_quad(p.x, p.y);
            ws_nw_backdrop_stretch_quad(p.x, p.u);
            ws_nw_hud_shift_vertices(p.x, p.y, 4);
        }
    } else if (!p.textured && p.shaded) {
        // A quad taken as a radial mask is already placed, so the remaining steps are skipped.
        if (!ws_nw_radial_mask_transform(p.x, p.y)) {
            ws_screen_transform_quad(p.x, p.y);
            ws_auto_ui_transform_quad(p.x, p.y);
            static const int32_t kNoTexture[4] = {0, 0, 0, 0};
            ws_nw_backdrop_stretch_quad(p.x, kNoTexture);
            ws_nw_hud_shift_vertices(p.x, p.y, 4);
        }
    } else {
        ws_screen_transform_quad(p.x, p.y);
        ws_auto_ui_transform_quad(p.x, p.y);
        ws_nw_hud_shift_vertices(p.x, p.y, 4);
    }

    offset_all(p);
    if (culled(p.x, p.y, p.n)) return;

    if (p.textured && p.shaded && !p.quad) {
        // Nine words is the full length of a shaded textured triangle, three per vertex.
        const int bank = mod_texture_packet_bank(gp0_cmd_source_addr, gp0_cmd_buf, 9);
        if (bank != 0) {
            draw_banked_triangle(p, bank);
            return;
        }
    }

    if (p.quad && !p.textured && p.shaded && sq_cap_armed && sq_cap_count < 32) {
        GpuShadedQuadCapture& c = sq_cap_buf[sq_cap_count++];
        for (int i = 0; i < 4; ++i) {
            c.x[i] = p.x[i];
            c.y[i] = p.y[i];
            // Colour words sit at 0, 2, 4 and 6 in this layout; the mask removes the opcode from
            // word 0.
            c.color[i] = gp0_cmd_buf[2 * i] & 0xFFFFFFu;
        }
    }

    // Must come before the textured draws below, the rectangle included. Shaded polygons carry a
    // colour per vertex instead.
    if (p.textured && !p.shaded) set_modulation(gp0_cmd_buf[0]);
    gr_set_semi_transparency(p.semi, semi_transparency);

    if (p.quad && !p.textured && !p.shaded && p.semi && ws_axis_aligned_quad(p.x, p.y)) {
        // One rectangle, so the two halves do not blend twice along the diagonal.
        int xmin = *std::min_element(p.x, p.x + 4), xmax = *std::max_element(p.x, p.x + 4);
        int ymin = *std::min_element(p.y, p.y + 4), ymax = *std::max_element(p.y, p.y + 4);
        if (xmax > xmin && ymax > ymin) {
            gr_draw_flat_rect(xmin, ymin, xmax - xmin, ymax - ymin, p.c15[0]);
            return;
        }
    }
    if (p.quad && p.textured && !p.shaded && textured_quad_as_rect(p)) return;

    if (first_ok) draw_triangle(p, 0, 1, 2);
    // Shares the edge between vertices 1 and 2 with the first half and, in this order, keeps the
    // same winding.
    if (second_ok) draw_triangle(p, 2, 1, 3);
}

// Bounds are inclusive on all sides. Only the box of the line is tested, so a diagonal that passes
// a corner outside the area is still submitted. The horizontal limits come from the host and need
// not equal the drawing area's.
bool line_culled(int x0, int y0, int x1, int y1) {
    int l, r;
    draw_area_host_x_bounds(&l, &r);
    return std::max(x0, x1) < l || std::min(x0, x1) > r || std::max(y0, y1) < draw_area_top ||
           std::min(y0, y1) > draw_area_bottom;
}

void exec_line(uint32_t opcode) {
    const bool shaded = opcode & 0x10u;
    const uint32_t w0 = gp0_cmd_buf[0];
    int32_t x[2], y[2];
    parse_vertex(gp0_cmd_buf[1], &x[0], &y[0]);
    // A shaded line has a second colour in word 2, which pushes its end point to word 3.
    parse_vertex(gp0_cmd_buf[shaded ? 3 : 2], &x[1], &y[1]);
    // An overlong line is dropped whole, judged before offset and widescreen shift.
    if (std::abs(x[1] - x[0]) > 1023 || std::abs(y[1] - y[0]) > 511) return;
    uint16_t c0 = gpu_color15(w0), c1 = shaded ? gpu_color15(gp0_cmd_buf[2]) : c0;
    int semi = (int)((w0 >> 25) & 1u);
    // A vertical line can also be the split-screen divider. It is offered as a box one pixel wide
    // with exclusive right and bottom edges, so y 0 to 239 becomes 0 to 240.
    if (!shaded && x[0] == x[1] &&
        ws_local_viewport_divider(x[0], std::min(y[0], y[1]), x[0] + 1, std::max(y[0], y[1]) + 1, c0, semi)) {
        gr_wide_disable_target();
        gr_set_semi_transparency(0, semi_transparency);
        gr_draw_line(x[0] + draw_offset_x, y[0] + draw_offset_y, x[0] + draw_offset_x, y[1] + draw_offset_y, c0);
        ws_nw_sync_target();
        return;
    }
    ws_nw_hud_shift_vertices(x, y, 2);
    for (int i = 0; i < 2; ++i) {
        x[i] += draw_offset_x;
        y[i] += draw_offset_y;
    }
    if (line_culled(x[0], y[0], x[1], y[1])) return;
    gr_set_semi_transparency(semi, semi_transparency);
    if (shaded) gr_draw_shaded_line(x[0], y[0], c0, x[1], y[1], c1);
    else gr_draw_line(x[0], y[0], x[1], y[1], c0);
}

// A host 2D-background column packet is drawn where the host placed it: no HUD transform.
bool host_column_packet() { return g_bg2d_host_size != 0 && ws_bg2d_host_packet() != 0; }

// The reverse of apply_page. Rectangle packets carry no page of their own, so they use the one
// last set in the environment.
uint16_t environment_page() {
    return (uint16_t)(texpage_x | texpage_y << 4 | semi_transparency << 5 | texpage_colors << 7);
}

void exec_mono_variable_rect() {
    int32_t x, y;
    parse_vertex(gp0_cmd_buf[1], &x, &y);
    const uint32_t size = gp0_cmd_buf[2];
    int w = (int)(size & 0xFFFFu), h = (int)(size >> 16);
    // Oversized values are limited instead of wrapped: a width field of 1024 becomes 1023, and a
    // height field of 512 or more becomes 511.
    if (size & 0xFC00u) w = 1023;
    if (size >= 0x02000000u) h = 511;
    uint16_t colour = gpu_color15(gp0_cmd_buf[0]);
    int semi = (int)((gp0_cmd_buf[0] >> 25) & 1u);
    if (ws_local_viewport_divider(x, y, x + w, y + h, colour, semi)) {
        gr_wide_disable_target();
        gr_set_semi_transparency(0, semi_transparency);
        gr_draw_flat_rect(x + draw_offset_x, y + draw_offset_y, w, h, colour);
        ws_nw_sync_target();
        return;
    }
    if (!host_column_packet()) {
        // The shift below is computed from the width this transform leaves, so the two cannot be
        // swapped.
        if (ws_xnum != ws_xden && !gpu_ws_present_native_43() && w > 0) ws_auto_ui_transform_rect(&x, &y, &w, &h);
        x += ws_nw_hud_shift(x, w);
    }
    x += draw_offset_x;
    y += draw_offset_y;
    if (draw_area_out_rect(x, y, w, h)) return;
    gr_set_semi_transparency(semi, semi_transparency);
    gr_draw_flat_rect(x, y, w, h, colour);
}

void exec_textured_variable_rect() {
    int32_t x, y;
    parse_vertex(gp0_cmd_buf[1], &x, &y);
    const uint32_t uv = gp0_cmd_buf[2];
    int u = (int)(uv & 0xFFu), v = (int)((uv >> 8) & 0xFFu);
    uint16_t clut_x = (uint16_t)(((uv >> 16) & 0x3Fu) * 16u), clut_y = (uint16_t)((uv >> 22) & 0x1FFu);
    // Here the size is masked, not limited: a width field of 1024 becomes 0.
    int w = (int)(gp0_cmd_buf[3] & 0x3FFu), h = (int)((gp0_cmd_buf[3] >> 16) & 0x1FFu);
    // dw and dh are the size on screen, which widescreen may change; w and h remain the extent in
    // the texture.
    int dw = w, dh = h;
    bool squashed = false;
    if (!host_column_packet()) {
        if (ws_xnum != ws_xden && !gpu_ws_present_native_43())
            squashed = ws_auto_ui_transform_rect(&x, &y, &dw, &dh) != 0;
        x += ws_nw_hud_shift(x, dw);
    }
    x += draw_offset_x;
    y += draw_offset_y;
    if (dh < 1 || (squashed && dw < 1)) return;
    // The box takes inclusive corners, hence the -1.
    if (draw_area_out_bbox(x, y, x + dw - 1, y + dh - 1)) return;
    set_modulation(gp0_cmd_buf[0]);
    gr_set_semi_transparency((int)((gp0_cmd_buf[0] >> 25) & 1u), semi_transparency);
    uint16_t page = environment_page();
    if (ws_mode == 2 && ws_nw_black_reveal_tagged()) {
        // Limits the cleared margin rows to the drawing area. draw_area_bottom is inclusive, so 1
        // is added to get an exclusive end; the clearing comes before the rectangle itself.
        const int top = std::max(y, (int)draw_area_top), bottom = std::min(y + dh, (int)draw_area_bottom + 1);
        if (bottom > top) gr_wide_clear_margins(draw_area_left, top, bottom - top, 0, 3);
    }
    if (dw == w && dh == h) gr_draw_textured_rect(x, y, w, h, u, v, clut_x, clut_y, page);
    else gr_draw_textured_rect_scaled(x, y, dw, dh, u, v, u + w, v + h, clut_x, clut_y, page);
    if (ws_mode == 2) {
        ws_repeat_textured_rect_reveal(x, y, dw, dh, u, v, clut_x, clut_y);
        ws_nw_feedback_after_rect(x, y, dw, dh, u, v);
    }
}

// Expects kind 1 to 3; gp0_exec_rect sends kind 0 to the variable-size functions, and here it
// would be treated as 16x16.
void exec_fixed_rect(uint32_t opcode) {
    const bool textured = opcode & 0x04u;
    const int kind = (int)((opcode >> 3) & 3u);  // 1: 1x1, 2: 8x8, 3: 16x16
    const int n = kind == 1 ? 1 : kind == 2 ? 8 : 16;
    int32_t x, y;
    parse_vertex(gp0_cmd_buf[1], &x, &y);
    uint16_t colour = gpu_color15(gp0_cmd_buf[0]);
    int semi = (int)((gp0_cmd_buf[0] >> 25) & 1u);
    int u = 0, v = 0;
    uint16_t clut_x = 0, clut_y = 0;
    if (textured) {
        uint32_t uv = gp0_cmd_buf[2];
        u = (int)(uv & 0xFFu);
        v = (int)((uv >> 8) & 0xFFu);
        clut_x = (uint16_t)(((uv >> 16) & 0x3Fu) * 16u);
        clut_y = (uint16_t)((uv >> 22) & 0x1FFu);
    }
    int w = n, h = n;
    if (!host_column_packet()) {
        if (n > 1) {
            // A result of zero, or of n itself, leaves the width alone; the height may be changed
            // through the pointer.
            int nw = ws_sprt_fixed_transform(&x, &y, n, &h);
            if (nw != 0 && nw != n) w = nw;
        }
        x += ws_nw_hud_shift(x, n);
    }
    x += draw_offset_x;
    y += draw_offset_y;
    uint16_t page = environment_page();
    // The drawing-area test differs by size and texturing. Combinations without a branch here go
    // on to the backend, which does the clipping.
    if (n == 1) {
        if (!textured) {
            int l, r;
            draw_area_host_x_bounds(&l, &r);
            if (x < l || x > r || y < draw_area_top || y > draw_area_bottom) return;
        }
    } else if (kind == 2 && textured) {
        if (draw_area_out_rect(x, y, w, h)) return;
    } else if (kind == 2 || (kind == 3 && textured)) {
        if (h < 1 || w < 0 || draw_area_out_bbox(x, y, x + w - 1, y + h - 1)) return;
    }
    // A host backdrop sprite may take its indices from a texture bank, its colours from the
    // live CLUT; only the OpenGL renderer holds banks, and one it cannot bind drops the sprite.
    const int bank = textured && kind == 3 && host_column_packet() ? ws_bg2d_host_packet_bank() : 0;
    // Selected only after the cull tests, so an early return there leaves no bank bound.
    if (bank != 0 && (gr_backend() != 1 || !gl_renderer_select_texture_bank_live_clut(bank))) return;
    if (textured) set_modulation(gp0_cmd_buf[0]);
    gr_set_semi_transparency(semi, semi_transparency);
    if (!textured) {
        gr_draw_flat_rect(x, y, w, h, colour);
    } else if (w == n && h == n) {
        gr_draw_textured_rect(x, y, n, n, u, v, clut_x, clut_y, page);
    } else {
        gr_draw_textured_rect_scaled(x, y, w, h, u, v, u + n, v + n, clut_x, clut_y, page);
    }
    // Releases the bank before the reveal repeat and later primitives, which do not expect one.
    if (bank != 0) gl_renderer_select_texture_bank(0);
    if (textured && ws_mode == 2) ws_repeat_textured_rect_reveal(x, y, w, h, u, v, clut_x, clut_y);
}

}  // namespace

extern "C" {

void gp0_exec_polygon(uint32_t opcode) { exec_polygon(opcode); }
void gp0_exec_line(uint32_t opcode) { exec_line(opcode); }

// Size bits of zero mean the packet carries its own width and height; the other values select a
// fixed size.
void gp0_exec_rect(uint32_t opcode) {
    const int kind = (int)((opcode >> 3) & 3u);
    if (kind != 0) exec_fixed_rect(opcode);
    else if (opcode & 0x04u) exec_textured_variable_rect();
    else exec_mono_variable_rect();
}

}  // extern "C"
