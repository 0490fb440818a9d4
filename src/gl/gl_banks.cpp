// Mod texture banks on GL: one R16UI texture per bank id, uploaded on first selection from the
// mod layer's pixels, selected around the textured primitive that names it and dropped when the
// mod layer forgets the bank.
#include <cstdint>

#include "gl/gl_hiw.h"
#include "gl/gl_internal.h"
#include "gl/gl_rt.h"
#include "gpu/ext/gl_renderer_hooks.h"
#include "gpu/mod_texture_banks.h"

namespace glr {

namespace {

constexpr uint32_t kBankIds = 65536;
GLuint s_bank_tex[kBankIds];  // 0: not uploaded; id 0 is "no bank"
GLuint s_selected_bank_tex = 0;
int s_selected_bank_live_clut = 0;

/* A bank replaces VRAM as texel source, so it needs GL drawing to be the VRAM authority: with HD
 * texture mode or the dual raster the CPU copy would be drawn from VRAM instead. */
bool banks_usable() { return s_raster_ok && !s_hd_native_authority && !s_cpu_auth_dual; }

/* The bank's texture, uploading it from the mod layer's pixels on first use; 0 when the bank
 * has no pixels or GL refuses the upload. */
GLuint bank_texture(uint32_t id) {
    if (s_bank_tex[id]) return s_bank_tex[id];
    const uint16_t* pixels = nullptr;
    int w = 0, h = 0;
    if (!mod_texture_bank_pixels(static_cast<int>(id), &pixels, &w, &h) || !pixels || w <= 0 || h <= 0) return 0;
    gl_drain_errors();
    GLint prev_align = 4, prev_row = 0;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &prev_align);
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &prev_row);
    GLuint tex = 0;
    glGenTextures(1, &tex);
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, tex);
    tex_params(GL_NEAREST);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R16UI, w, h, 0, GL_RED_INTEGER, GL_UNSIGNED_SHORT, pixels);
    const GLenum err = glGetError();
    glPixelStorei(GL_UNPACK_ALIGNMENT, prev_align);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, prev_row);
    glBindTexture(GL_TEXTURE_2D, 0);
    if (err != GL_NO_ERROR) {
        glDeleteTextures(1, &tex);
        return 0;
    }
    s_bank_tex[id] = tex;
    return tex;
}

int select_bank(int id, int live_clut) {
    s_selected_bank_live_clut = 0;
    const uint32_t bank = static_cast<uint32_t>(id) & 0xFFFFu;
    if (id == 0) {
        s_selected_bank_tex = 0;
        return 1;
    }
    if (id < 0 || static_cast<uint32_t>(id) != bank || !banks_usable()) return 0;
    const GLuint tex = bank_texture(bank);
    if (!tex) return 0;
    s_selected_bank_tex = tex;
    s_selected_bank_live_clut = live_clut;
    return 1;
}

}  // namespace

GLuint selected_bank_texture(int* live_clut) {
    if (live_clut) *live_clut = s_selected_bank_tex ? s_selected_bank_live_clut : 0;
    return s_selected_bank_tex;
}

void banks_release_all() {
    for (GLuint& t : s_bank_tex) {
        if (t && s_ctx) glDeleteTextures(1, &t);
        t = 0;
    }
    s_selected_bank_tex = 0;
    s_selected_bank_live_clut = 0;
}

}  // namespace glr

using namespace glr;

extern "C" {

int gl_renderer_texture_banks_supported(void) { return banks_usable() ? 1 : 0; }

int gl_renderer_select_texture_bank(int id) {
    GL_RTH_HOLD("select_texture_bank");
    return select_bank(id, 0);
}

int gl_renderer_select_texture_bank_live_clut(int id) {
    GL_RTH_HOLD("select_texture_bank_live_clut");
    return select_bank(id, 1);
}

void gl_renderer_forget_texture_bank_range(uint32_t first, uint32_t count) {
    GL_RTH_HOLD("forget_texture_bank_range");
    if (first == 0 || count == 0 || uint64_t{first} + count > kBankIds) return;
    if (s_ctx && s_raster_ok) {
        // A queued draw may still sample one of these textures.
        batch_site_note(0, 6605);
        flush_flat_batch();
        batch_site_note(1, 6605);
        flush_tex_batch();
        hiw_flush_queue();
    }
    for (uint32_t id = first; id < first + count; ++id) {
        GLuint& t = s_bank_tex[id];
        if (!t) continue;
        if (s_selected_bank_tex == t) {
            s_selected_bank_tex = 0;
            s_selected_bank_live_clut = 0;
        }
        tex_batch_forget_bank(t);
        if (s_ctx) glDeleteTextures(1, &t);
        t = 0;
    }
}

}  // extern "C"
