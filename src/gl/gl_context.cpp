// The OpenGL context, entry points, internal scale, programs and VRAM surfaces.
#include <SDL.h>

#include <algorithm>
#include <mutex>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gl/gl_hiw.h"
#include "gl/gl_internal.h"
#include "gl/gl_openxr.h"
#include "gl/gl_pass.h"
#include "gl/gl_pass_internal.h"
#include "gl/gl_rt.h"
#include "gl/gl_post.h"
#include "gl/gl_presentation_gpu.h"
#include "gl/gl_wide.h"
#include "gpu/ext/gl_renderer_hooks.h"
#include "hd/gpu_fmv_hd.h"
#include "gl/gl_scale.h"
#include "gl/gl_scale_live.h"
#include "gpu/sw/sw_renderer.h"

namespace glr {

// Supplied by the caller of gl_renderer_init_context. Shutdown deletes the context made on it but
// neither destroys the window nor clears this pointer.
SDL_Window* s_win = nullptr;
void* s_ctx = nullptr;
// Becomes 1 as the last act of a successful init and drops to 0 on failure or shutdown. A non-null
// s_ctx alone does not mean that the programs and surfaces exist.
int s_raster_ok = 0;
int s_vendor_nvidia = 0;
std::atomic<int> s_swap_interval{1};
uint16_t* s_vram = nullptr;
// s_req_scale is the wish, s_hr_scale the scale of the full-VRAM surface and s_hr_alloc the scale
// it was really allocated at. s_out_scale equals s_hr_scale except in windowed mode, where the
// full surface stays at 1x and s_out_scale holds the window's scale.
int s_req_scale = 1, s_out_scale = 1, s_hr_scale = 1, s_hr_alloc = 0, s_gl_max_dim = 0;
uint64_t s_vram_budget = 0;
int s_scale_clamp_reason = 0, s_scale_alloc_retries = 0, s_hiw = 0;
float s_shift_hr = 0.484375f, s_shift_hi = 0.484375f;

GLuint s_raw_tex = 0, s_raw_fbo = 0, s_hr_tex = 0, s_hr_rb = 0, s_hr_fbo = 0, s_up_tex = 0;
GLuint s_scratch_tex = 0, s_scratch_fbo = 0;
int s_scratch_w = 0, s_scratch_h = 0;
GLuint s_present_tex = 0;
uint8_t* s_conv = nullptr;
GLuint s_present_prog = 0, s_geo_prog = 0, s_tex_prog = 0, s_blit_prog = 0, s_blit_hi_prog = 0, s_pack_prog = 0,
       s_stencil_prog = 0;
GLuint s_tex_vao = 0, s_tex_vbo = 0;
int (*s_set_interval)(int) = SDL_GL_SetSwapInterval;
GLuint s_geo_vao = 0, s_geo_vbo = 0, s_blit_vao = 0, s_blit_vbo = 0, s_present_vao = 0, s_empty_vao = 0;
GeoUniforms s_geo_u{};
BlitUniforms s_blit_u{};
GLint s_pack_uHr = -1, s_pack_uScale = -1, s_stencil_uSrc = -1, s_stencil_uOff = -1;

namespace {
int s_glcap_on = -1;
// Last known state of each capability; -1 means unknown, so the next query has to ask the driver.
signed char s_glcap_stencil = -1, s_glcap_blend = -1;
int s_fail_alloc_at = 0;
int s_scratch_refused_logged = 0;
GLenum s_last_fbo_status = 0;

// An unknown name yields empty text, so the shader compiler is never handed a null pointer.
const char* text_of(const ShaderText* texts, int n, const char* name) {
    for (int i = 0; i < n; ++i)
        if (std::strcmp(texts[i].name, name) == 0) return texts[i].text;
    return "";
}

// Reads the environment once and keeps the answer. Only a value beginning with '0' turns the cache
// off; unset or empty leaves it on.
int cap_cache_on() {
    if (s_glcap_on < 0) {
        const char* e = std::getenv("PSX_GL_CAP_CACHE");
        s_glcap_on = (e && e[0] == '0') ? 0 : 1;
    }
    return s_glcap_on;
}

// The GL call is always made; the shadow only spares later glIsEnabled queries. Switching blend or
// stencil with a bare glEnable elsewhere would leave the shadow stale.
void cap_set(GLenum cap, signed char* shadow, int on) {
    if (on) glEnable(cap);
    else glDisable(cap);
    if (cap_cache_on()) *shadow = on ? 1 : 0;
}

int cap_query(GLenum cap, signed char* shadow) {
    if (!cap_cache_on() || *shadow < 0) {
        const int on = glIsEnabled(cap) ? 1 : 0;
        if (cap_cache_on()) *shadow = static_cast<signed char>(on);
        return on;
    }
    return *shadow;
}

void* sdl_lookup(const char* name) { return SDL_GL_GetProcAddress(name); }

// Returns 0 so that init can return its result directly. Programs, textures and buffers made so
// far need no separate deletion, because they go with the context.
int fail_after_context() {
    std::printf("corvantix: GL pipeline init failed \xE2\x80\x94 falling back to software renderer\n");
    std::fflush(stdout);
    SDL_GL_DeleteContext(static_cast<SDL_GLContext>(s_ctx));
    s_ctx = nullptr;
    s_raster_ok = 0;
    std::free(s_conv);
    s_conv = nullptr;
    return 0;
}

// Each name is tested because alloc_scaled can stop before either framebuffer exists. It must run
// between two attempts, since alloc_scaled overwrites the names without freeing what they refer
// to.
void delete_scaled() {
    if (s_hr_fbo) p_glDeleteFramebuffers(1, &s_hr_fbo);
    if (s_scratch_fbo) p_glDeleteFramebuffers(1, &s_scratch_fbo);
    if (s_hr_rb) p_glDeleteRenderbuffers(1, &s_hr_rb);
    if (s_hr_tex) glDeleteTextures(1, &s_hr_tex);
    if (s_scratch_tex) glDeleteTextures(1, &s_scratch_tex);
    s_hr_fbo = s_scratch_fbo = s_hr_rb = s_hr_tex = s_scratch_tex = 0;
    s_scratch_w = s_scratch_h = 0;
}

/* Makes the scaled surface, its depth-stencil and the scratch at scale `s`; 1 when complete. */
int alloc_scaled(int s) {
    // An error left over from earlier calls would otherwise be taken below for a failed
    // allocation.
    gl_drain_errors();
    const int w = 1024 * s, h = 512 * s;
    s_hr_tex = make_tex(GL_RGBA8, w, h, GL_RGBA, GL_UNSIGNED_BYTE);
    // The scratch covers all of VRAM up to 2x and is capped at 2048 a side above that: 2x gives
    // 2048x1024, 3x gives 2048x1536, and 4x or more gives 2048x2048.
    s_scratch_w = s <= 2 ? w : 2048;
    s_scratch_h = s <= 2 ? h : (h < 2048 ? h : 2048);
    s_scratch_tex = make_tex(GL_RGBA8, s_scratch_w, s_scratch_h, GL_RGBA, GL_UNSIGNED_BYTE);
    p_glGenRenderbuffers(1, &s_hr_rb);
    p_glBindRenderbuffer(GL_RENDERBUFFER, s_hr_rb);
    p_glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
    p_glBindRenderbuffer(GL_RENDERBUFFER, 0);
    // The test hook fails one chosen scale after the real allocations were made, so the caller's
    // cleanup has real objects to delete.
    const bool injected = s_fail_alloc_at != 0 && s == s_fail_alloc_at;
    // Texture and renderbuffer storage calls return nothing; running out of memory shows up only
    // as a GL error.
    if (glGetError() != GL_NO_ERROR || injected) return 0;
    if (!make_fbo(&s_hr_fbo, s_hr_tex, s_hr_rb)) return 0;
    if (!make_fbo(&s_scratch_fbo, s_scratch_tex, 0)) return 0;
    return glGetError() == GL_NO_ERROR;
}

void lookup_uniforms() {
    s_geo_u = geo_locations(s_geo_prog);
    const GLuint b = s_blit_prog;
    // The last two members are set to -1, a location for which GL silently ignores uniform writes.
    s_blit_u = BlitUniforms{p_glGetUniformLocation(b, "u_src"),     p_glGetUniformLocation(b, "u_stp_pass"),
                            p_glGetUniformLocation(b, "u_maskset"), p_glGetUniformLocation(b, "u_src_div"),
                            p_glGetUniformLocation(b, "u_src_off"), p_glGetUniformLocation(b, "u_shift"),
                            -1, -1};
    s_pack_uHr = p_glGetUniformLocation(s_pack_prog, "u_hr");
    s_pack_uScale = p_glGetUniformLocation(s_pack_prog, "u_scale");
    s_stencil_uSrc = p_glGetUniformLocation(s_stencil_prog, "u_src");
    s_stencil_uOff = p_glGetUniformLocation(s_stencil_prog, "u_off");
}

// Needs lookup_uniforms to have run and s_shift_hr to be final. Uniform values belong to the
// program in use, so each program is bound before its values are set; the samplers all read
// texture unit 0.
void push_program_constants() {
    p_glUseProgram(s_geo_prog);
    geo_resting_uniforms();
    tex_uniforms_push();
    p_glUseProgram(s_tex_prog);
    p_glUseProgram(s_blit_prog);
    p_glUniform1f(s_blit_u.shift, s_shift_hr);
    p_glUniform1i(s_blit_u.src, 0);
    p_glUseProgram(s_pack_prog);
    p_glUniform1i(s_pack_uHr, 0);
    p_glUseProgram(s_stencil_prog);
    p_glUniform1i(s_stencil_uSrc, 0);
    p_glUseProgram(0);
}

void make_vertex_arrays() {
    make_geo_vertex_array();
    p_glGenVertexArrays(1, &s_blit_vao);
    p_glGenBuffers(1, &s_blit_vbo);
    p_glBindVertexArray(s_blit_vao);
    p_glBindBuffer(GL_ARRAY_BUFFER, s_blit_vbo);
    // Two packed floats per vertex, hence the stride of 8. The attribute records the buffer bound
    // at this moment, so s_blit_vbo has to be bound first.
    p_glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 8, reinterpret_cast<void*>(0));
    p_glEnableVertexAttribArray(0);
    // Holds no attributes; a core-profile context needs some vertex array bound even for draws
    // that fetch no vertex data.
    p_glGenVertexArrays(1, &s_empty_vao);
    p_glBindVertexArray(0);
    p_glBindBuffer(GL_ARRAY_BUFFER, 0);
    make_tex_vertex_array();
}

}  // namespace

void gl_drain_errors() {
    // The bound stops an endless loop when glGetError keeps reporting an error, as it may on a
    // lost or missing context.
    for (int i = 0; i < 64 && glGetError() != GL_NO_ERROR; ++i) {
    }
}

void glcap_disable() {
    cap_cache_on();
    glDisable(GL_SCISSOR_TEST);
}
void glcap_blend(int on) { cap_set(GL_BLEND, &s_glcap_blend, on); }
void glcap_stencil(int on) { cap_set(GL_STENCIL_TEST, &s_glcap_stencil, on); }
int glcap_blend_enabled() { return cap_query(GL_BLEND, &s_glcap_blend); }
int glcap_stencil_enabled() { return cap_query(GL_STENCIL_TEST, &s_glcap_stencil); }

// Returns 0 on failure, after printing the log and deleting the shader. The log buffer has one
// byte more than the length passed to GL, which keeps it terminated.
GLuint compile_shader(GLenum type, const char* text) {
    const GLuint sh = p_glCreateShader(type);
    if (!sh) return 0;
    p_glShaderSource(sh, 1, &text, nullptr);
    p_glCompileShader(sh);
    GLint ok = 0;
    p_glGetShaderiv(sh, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1025] = {0};
        p_glGetShaderInfoLog(sh, 1024, nullptr, log);
        std::printf("corvantix: GL shader compile failed: %s\n", log);
        p_glDeleteShader(sh);
        return 0;
    }
    return sh;
}

// Returns 0 when either stage or the link fails, with the shaders freed on each path. The fragment
// stage is not compiled once the vertex stage has failed.
GLuint build_program_ex(const char* vs, const char* fs, int dual) {
    const GLuint v = compile_shader(GL_VERTEX_SHADER, vs);
    const GLuint f = v ? compile_shader(GL_FRAGMENT_SHADER, fs) : 0;
    if (!v || !f) {
        if (v) p_glDeleteShader(v);
        return 0;
    }
    const GLuint p = p_glCreateProgram();
    p_glAttachShader(p, v);
    p_glAttachShader(p, f);
    // Both outputs go to colour buffer 0, as index 0 and index 1, which is what dual-source
    // blending reads. The bindings only take effect at link time, so they must come before
    // glLinkProgram.
    if (dual) {
        p_glBindFragDataLocationIndexed(p, 0, 0, "frag");
        p_glBindFragDataLocationIndexed(p, 0, 1, "blend_factor");
    }
    p_glLinkProgram(p);
    // Shaders still attached are only marked for deletion and live until the program is deleted,
    // so this is right whether or not the link worked.
    p_glDeleteShader(v);
    p_glDeleteShader(f);
    GLint ok = 0;
    p_glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[1025] = {0};
        p_glGetProgramInfoLog(p, 1024, nullptr, log);
        std::printf("corvantix: GL program link failed: %s\n", log);
        if (p_glDeleteProgram) p_glDeleteProgram(p);
        return 0;
    }
    return p;
}

void tex_params(GLint filter) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

// Allocates one level with undefined contents and leaves unit 0 active with no 2D texture bound.
// The filter matters even before drawing: with GL's default mipmapped minification, a texture with
// a single level would be incomplete.
GLuint make_tex(GLint internal_format, int w, int h, GLenum format, GLenum type) {
    GLuint t = 0;
    glGenTextures(1, &t);
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, t);
    tex_params(GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, internal_format, w, h, 0, format, type, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    return t;
}

// The name stays in *fbo even when the check fails, so the caller can still delete it. Framebuffer
// 0 is bound on return, whatever was bound before.
int make_fbo(GLuint* fbo, GLuint tex, GLuint rb) {
    p_glGenFramebuffers(1, fbo);
    p_glBindFramebuffer(GL_FRAMEBUFFER, *fbo);
    p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
    if (rb) p_glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, rb);
    s_last_fbo_status = p_glCheckFramebufferStatus(GL_FRAMEBUFFER);
    const int ok = s_last_fbo_status == GL_FRAMEBUFFER_COMPLETE;
    if (!ok) std::printf("corvantix: GL FBO incomplete (0x%X)\n", s_last_fbo_status);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return ok;
}

// Grows a texture in place, each side on its own and never smaller: 2048x1024 asked for 1000x1536
// becomes 2048x1536. The texture name is kept, but growing discards the pixels. Returns 1 when the
// request fits, or 0 with *w and *h unchanged.
int stage_tex_grow(GLuint tex, int* w, int* h, int need_w, int need_h, const char* label, int* refused_logged) {
    if (*w >= need_w && *h >= need_h) return 1;
    const int nw = need_w > *w ? need_w : *w, nh = need_h > *h ? need_h : *h;
    const int big = nw > nh ? nw : nh;
    // A limit of 0 means unknown, in which case the driver is left to decide.
    if (s_gl_max_dim == 0 || s_gl_max_dim >= big) {
        gl_drain_errors();
        p_glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, tex);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, nw, nh, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        if (glGetError() == GL_NO_ERROR) {
            glBindTexture(GL_TEXTURE_2D, 0);
            *w = nw;
            *h = nh;
            return 1;
        }
        // The failed call may have lost the old storage, so it is specified again at the recorded
        // size; its former pixels are not brought back.
        if (*w > 0 && *h > 0) glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, *w, *h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
        gl_drain_errors();
    }
    // Reports a refusal once per flag, as callers may repeat the same request often.
    if (!*refused_logged) {
        *refused_logged = 1;
        std::printf("corvantix: GL %s %dx%d refused (GPU limit %d); kept at %dx%d\n", label, nw, nh, s_gl_max_dim, *w, *h);
    }
    return 0;
}

int alloc_fails_at(int scale) { return s_fail_alloc_at != 0 && scale == s_fail_alloc_at; }

// On 0 the scratch keeps its old size, so the caller has to stay within s_scratch_w and
// s_scratch_h. The framebuffer on this texture needs no new attachment, since the name does not
// change.
int scratch_grow(int need_w, int need_h) {
    return stage_tex_grow(s_scratch_tex, &s_scratch_w, &s_scratch_h, need_w, need_h, "copy/stencil scratch",
                          &s_scratch_refused_logged);
}

}  // namespace glr

using namespace glr;

extern "C" {

// Returns 1 only when the whole pipeline is ready. On 0 the context is gone and s_ctx is null.
// Calling it again with a live context shuts that one down first.
int gl_renderer_init_context(void* window) {
    if (s_ctx) gl_renderer_shutdown();
    s_win = static_cast<SDL_Window*>(window);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    // The shadows describe the previous context; a new one starts with its own state.
    s_glcap_stencil = s_glcap_blend = -1;
    dyn_context_reset();
    s_ctx = s_win ? SDL_GL_CreateContext(s_win) : nullptr;
    gl_renderer_driver_opened();
    if (!s_ctx) {
        std::printf("corvantix: GL context creation failed (%s)\n", SDL_GetError());
        return 0;
    }
    if (SDL_GL_MakeCurrent(s_win, static_cast<SDL_GLContext>(s_ctx)) != 0) {
        std::printf("corvantix: MakeCurrent failed (%s)\n", SDL_GetError());
        SDL_GL_DeleteContext(static_cast<SDL_GLContext>(s_ctx));
        s_ctx = nullptr;
        return 0;
    }
    // A negative interval asks for adaptive vsync, which drivers may refuse; plain vsync then
    // replaces it, also in the stored setting.
    if (SDL_GL_SetSwapInterval(s_swap_interval) != 0 && s_swap_interval < 0) {
        SDL_GL_SetSwapInterval(1);
        s_swap_interval = 1;
    }
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const char* vendor = reinterpret_cast<const char*>(glGetString(GL_VENDOR));
    std::printf("corvantix: OpenGL context created (%s; %s)\n", version ? version : "?", renderer ? renderer : "?");
    s_vendor_nvidia = vendor && std::strstr(vendor, "NVIDIA") ? 1 : 0;

    // Fills the p_gl pointers that the helpers above call through, so it must precede the first
    // make_tex or shader build and needs the context to be current.
    if (gl_entry_load(sdl_lookup) != 0) return fail_after_context();

    const ShaderText* texts = nullptr;
    const int nt = shader_texts(&texts);
    auto text = [&](const char* name) { return text_of(texts, nt, name); };

    // Step 6: the present texture and program.
    s_present_tex = make_tex(GL_RGBA8, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE);
    s_present_prog = build_program_ex(text("present.vert"), text("present.frag"), 0);
    if (!s_present_prog) return fail_after_context();
    p_glGenVertexArrays(1, &s_present_vao);

    // Step 7: limits.
    gl_drain_errors();
    GLint tex_max = 0, rb_max = 0, vp[2] = {0, 0};
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &tex_max);
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &rb_max);
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, vp);
    int lim = 0;
    // Takes the smallest positive limit, with 0 standing for none found yet: 16384, 16384, 32768
    // and 32768 give 16384.
    for (const GLint v : {tex_max, rb_max, vp[0], vp[1]})
        if (v > 0 && (lim == 0 || v < lim)) lim = v;
    // The variable can lower a known limit but not raise it: with 16384 found, 4096 is taken and
    // 65536 ignored. Text that is not a number parses as 0 and is ignored too.
    if (const char* e = std::getenv("PSX_GL_MAX_DIM")) {
        const int v = std::atoi(e);
        if (v > 0 && (lim == 0 || v < lim)) lim = v;
    }
    s_gl_max_dim = lim;
    // Step 8: budget.
    s_vram_budget = gl_parse_vram_budget(std::getenv("PSX_GL_VRAM_BUDGET_MB"));
    // Steps 9-12: the full-VRAM scale, and the high-resolution window when that stops short.
    const GlScaleChoice choice =
        gl_choose_scale(s_req_scale, s_gl_max_dim, s_vram_budget, std::getenv("PSX_GL_HIRES_WINDOW"));
    s_out_scale = s_hr_scale = choice.full_scale;
    s_scale_clamp_reason = choice.reason;
    s_scale_alloc_retries = 0;
    hiw_reset(0);
    s_hiw = 0;
    if (choice.use_window) {
        gl_note_window_choice(s_req_scale, choice, s_gl_max_dim, s_vram_budget);
        // In windowed mode the full-VRAM surface stays at 1x and only the window is scaled, so the
        // two scales part here.
        s_hiw = 1;
        s_out_scale = choice.window_scale;
        s_hr_scale = 1;
        s_scale_clamp_reason = choice.window_scale < s_req_scale ? 1 : 0;
    } else if (choice.full_scale != s_req_scale && s_req_scale > 1) {
        char words[64];
        std::printf("corvantix: GL internal scale %dx clamped to %dx (%s; GPU max texture %d, budget %llu MiB)\n",
                    s_req_scale, choice.full_scale, gl_clamp_reason_words(choice.reason, words, sizeof words),
                    s_gl_max_dim, static_cast<unsigned long long>(s_vram_budget / (1024ull * 1024ull)));
    }

    // Step 13: programs and the conversion buffer.
    s_geo_prog = build_program_ex(text("geo.vert"), text("geo.frag"), 0);
    // The only program linked with the second blend output, hence the dual flag.
    s_tex_prog = build_program_ex(text("tex.vert"), text("tex.frag"), 1);
    s_blit_prog = build_program_ex(text("blit.vert"), text("blit.frag"), 0);
    s_blit_hi_prog = build_program_ex(text("blit_hi.vert"), text("blit.frag"), 0);
    s_pack_prog = build_program_ex(text("full.vert"), text("pack.frag"), 0);
    s_stencil_prog = build_program_ex(text("full.vert"), text("stencil.frag"), 0);
    if (!s_geo_prog || !s_tex_prog || !s_blit_prog || !s_blit_hi_prog || !s_pack_prog || !s_stencil_prog)
        return fail_after_context();
    // Four bytes for each of the 1024x512 VRAM pixels, 2 MiB in all. Both fail_after_context and
    // shutdown free it.
    s_conv = static_cast<uint8_t*>(std::malloc(1024 * 512 * 4));
    if (!s_conv) return fail_after_context();

    // Step 14: the 1x surfaces, made (and touched) before the large allocation.
    s_up_tex = make_tex(GL_RGBA8, 1024, 512, GL_RGBA, GL_UNSIGNED_BYTE);
    s_raw_tex = make_tex(GL_R16UI, 1024, 512, GL_RED_INTEGER, GL_UNSIGNED_SHORT);
    ++s_pgpu_raw_epoch;
    {
        // Drivers may put off backing a texture until its first use. Writing one pixel to each and
        // waiting in glFinish brings that forward, ahead of the scaled surfaces.
        const uint32_t zero = 0;
        p_glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, s_up_tex);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &zero);
        glBindTexture(GL_TEXTURE_2D, s_raw_tex);
        // Rows of 16-bit texels need only 2-byte alignment; GL's default of 4 is put back
        // afterwards.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RED_INTEGER, GL_UNSIGNED_SHORT, &zero);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glBindTexture(GL_TEXTURE_2D, 0);
        glFinish();
    }

    // Step 15: the scaled surfaces, stepping down when the driver cannot hold them.
    for (;;) {
        // A 4x request that keeps failing tries 3x, 2x and 1x, and gives up only when 1x fails. In
        // windowed mode s_hr_scale is already 1, so the first failure ends init and the window's
        // scale is never overwritten below.
        const int s = s_hr_scale;
        if (alloc_scaled(s)) break;
        delete_scaled();
        gl_drain_errors();
        if (s == 1) return fail_after_context();
        std::printf("corvantix: GL hr surface %dx%d (%dx) failed to allocate; retrying at %dx\n", 1024 * s, 512 * s, s,
                    s - 1);
        ++s_scale_alloc_retries;
        s_hr_scale = s_out_scale = s - 1;
    }
    // Step 16.
    s_hr_alloc = s_hr_scale;
    if (!make_fbo(&s_raw_fbo, s_raw_tex, 0)) return fail_after_context();

    // Step 17.
    s_shift_hr = 0.5f / static_cast<float>(s_hr_scale) - 1.0f / 64.0f;
    s_shift_hi = 0.5f / static_cast<float>(s_out_scale) - 1.0f / 64.0f;
    lookup_uniforms();
    push_program_constants();

    // Step 18.
    make_vertex_arrays();
    p_glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
    // glClear obeys the scissor box and the stencil mask, so scissoring is turned off and the mask
    // opened fully; otherwise parts of the fresh, undefined storage could survive the clear.
    glcap_disable();
    glClearColor(0, 0, 0, 0);
    glClearStencil(0);
    glStencilMask(0xFF);
    glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);

    // Step 19.
    draw_reset();
    wide_reset();
    present_state_reset();
    post_gl_forget();
    coherence_reset();
    gl_perf_init();
    // Set last, so code that tests this flag does not see a half-built renderer.
    s_raster_ok = 1;
    std::printf("corvantix: GL GPU pipeline ready (internal scale %dx%s, mask-bit stencil, texture window, GPU "
                "copy/upload)\n",
                s_out_scale, s_hiw ? " windowed" : "");
    std::fflush(stdout);
    return 1;
}

// Also works without a context: the GL steps are skipped and the remaining state is still reset.
void gl_renderer_shutdown(void) {
    // The render thread first: it drains the ring (no recorded command outlives the renderer) and
    // hands the context back to this thread.
    gl_renderer_render_thread_stop();
    gpu_fmv_hd_shutdown();
    if (s_ctx) {
        // The release calls below act on whichever context is current on this thread, so it is
        // claimed before any of them.
        SDL_GL_MakeCurrent(s_win, static_cast<SDL_GLContext>(s_ctx));
        pgpu_shutdown();
        gl_renderer_clear_hd_texture_cache();
        if (s_raster_ok) ensure_cpu();
        hiw_reset(1);
        banks_release_all();
        wide_free_all();
        pass_release_all();
        post_free_all();
        gl_openxr_release();
        gl_perf_shutdown();
        SDL_GL_DeleteContext(static_cast<SDL_GLContext>(s_ctx));
        s_ctx = nullptr;
    }
    std::free(s_conv);
    s_conv = nullptr;
    s_raster_ok = 0;
    present_state_reset();
    post_state_reset();
    // The VR front end lets go of its surfaces with the renderer; no native-surface copy is owed.
    psx_openxr_shutdown();
    s_native_surface_pending = 0;
    // The objects died with the context. Old names must not linger, because a new context may give
    // the same numbers to other objects.
    s_raw_tex = s_raw_fbo = s_hr_tex = s_hr_rb = s_hr_fbo = s_up_tex = 0;
    s_scratch_tex = s_scratch_fbo = 0;
    s_scratch_w = s_scratch_h = 0;
    s_present_tex = 0;
    s_fb_prog = 0;  // programs die with the context
    s_present_prog = s_geo_prog = s_tex_prog = s_blit_prog = s_blit_hi_prog = s_pack_prog = s_stencil_prog = 0;
    s_geo_vao = s_geo_vbo = s_blit_vao = s_blit_vbo = s_present_vao = s_empty_vao = 0;
    s_tex_vao = s_tex_vbo = 0;
    s_scratch_refused_logged = 0;
    dyn_context_reset();
}

// Without a context the interval is only stored, and the next init applies it. If a negative
// interval is refused, the stored value becomes 1 as well.
void gl_renderer_set_swap_interval(int interval) {
    GL_RTH_HOLD("set_swap_interval");
    if (psx_present_vsync_disabled()) interval = 0;  // the blocked-swap fallback stays in force
    s_swap_interval = interval;
    if (s_ctx && s_set_interval(interval) != 0 && interval < 0) {
        // Adaptive vsync refused by the driver: plain vsync.
        s_set_interval(1);
        s_swap_interval = 1;
    }
}
int gl_renderer_vendor_is_nvidia(void) { return s_vendor_nvidia; }
int gl_renderer_max_texture_size(void) { return s_ctx ? s_gl_max_dim : 0; }
// Only stores the wish, limited to 1..32 (0 becomes 1, 40 becomes 32); init reads it when choosing
// the scale.
void gl_renderer_request_scale(int scale) { s_req_scale = scale <= 0 ? 1 : (scale > 32 ? 32 : scale); }
int gl_renderer_internal_scale(void) { return s_raster_ok ? s_out_scale : 0; }
int gl_renderer_scale_alloc_retries(void) { return s_scale_alloc_retries; }

namespace {

/* The scale report as the render thread last published it (at each frame it ends), so the host
 * reads it without stopping the thread. */
std::mutex s_scale_pub_lock;
GlScaleInfo s_scale_pub{};
// s_scale_pub_ready keeps the return value that belongs to the snapshot, while s_scale_pub_valid
// says whether there is a snapshot at all. Both are guarded by s_scale_pub_lock.
int s_scale_pub_ready = 0, s_scale_pub_valid = 0;

int fill_scale_info(GlScaleInfo* out);

}  // namespace

int gl_renderer_scale_info(GlScaleInfo* out) {
    if (!out) return 0;
    // Only a caller outside the render thread that is not already holding it takes the snapshot;
    // others, or a call before anything was published, compute the report directly.
    if (s_rth_on && !rt_on_render_thread() && !rt_held()) {
        std::lock_guard<std::mutex> g(s_scale_pub_lock);
        if (s_scale_pub_valid) {
            *out = s_scale_pub;
            // The host's own request is newer than the thread's last frame.
            out->requested_scale = s_req_scale;
            return s_scale_pub_ready;
        }
    }
    // The lock guard has ended by now. Keeping the mutex while waiting for the render thread could
    // deadlock with a publish in progress.
    GL_RTH_HOLD("scale_info");
    return fill_scale_info(out);
}

namespace {
int fill_scale_info(GlScaleInfo* out) {
    *out = GlScaleInfo{};
    const int ready = s_raster_ok ? 1 : 0;
    out->requested_scale = s_req_scale;
    out->out_scale = ready ? s_out_scale : 0;
    int max_scale = dyn_fit_scale(32);
    // A window needs all 512 rows but not all 1024 columns, so height alone sets its ceiling: a
    // limit of 8192 allows 8192 / 512 = 16x, where a full surface stops at 8x.
    if (s_gl_max_dim / 512 > max_scale) max_scale = std::min(32, s_gl_max_dim / 512);
    out->max_scale = max_scale;
    out->max_dim = s_gl_max_dim;
    out->clamp_reason = s_scale_clamp_reason;
    out->alloc_retries = s_scale_alloc_retries;
    out->budget_mib = static_cast<int>(std::min<uint64_t>(s_vram_budget >> 20, 0x7FFFFFFF));
    out->fbo_w = ready ? 1024 * s_hr_alloc : 0;
    out->fbo_h = ready ? 512 * s_hr_alloc : 0;
    if (s_win) SDL_GL_GetDrawableSize(s_win, &out->drawable_w, &out->drawable_h);
    out->hr_scale = s_hr_scale;
    out->windowed = s_hiw ? 1 : 0;
    if (s_hiw_n > 0) {
        // Picks the first tile that wholly contains the last range, or tile 0 when none does. A
        // tile from 320 to 960 at 4x reports a 2560x2048 surface.
        int cover = 0;
        for (int i = 0; i < std::min(s_hiw_n, kHiwMaxTiles); ++i)
            if (s_hiw_t[i].x0 <= s_hiw_last_x0 && s_hiw_last_x1 <= s_hiw_t[i].x1) {
                cover = i;
                break;
            }
        const HiwTile& t = s_hiw_t[cover];
        out->hires_window_x = t.x0;
        out->hires_window_w = t.x1 - t.x0;
        out->hires_fbo_w = (t.x1 - t.x0) * s_out_scale;
        out->hires_fbo_h = 512 * s_out_scale;
        uint64_t bytes = 0;
        // Bytes are added over all tiles before the shift to MiB, so fractions of a MiB are not
        // dropped tile by tile.
        for (int i = 0; i < s_hiw_n; ++i) bytes += hiw_tile_bytes(s_hiw_t[i].x0, s_hiw_t[i].x1, s_out_scale);
        out->hires_window_mib = static_cast<int>(std::min<uint64_t>(bytes >> 20, 0x7FFFFFFF));
    }
    out->hires_window_grows = s_hiw_grows;
    out->hires_window_tiles = s_hiw_n;
    out->ceiling = ready ? gl_renderer_dynamic_resolution_ceiling() : 0;
    return ready;
}
}  // namespace
// Takes effect at the next surface allocation; 0 turns the forced failure off.
void gl_renderer_testing_fail_alloc_at(int scale) { s_fail_alloc_at = scale; }

// Returns the number of shaders written, or -1 at the first failure, leaving earlier files in
// place. The directory must already exist, since fopen does not create it.
int gl_renderer_dump_shaders(const char* dir) {
    const ShaderText* texts = nullptr;
    const int n = shader_texts(&texts);
    for (int i = 0; i < n; ++i) {
        const std::string path = std::string(dir) + "/" + texts[i].name;
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return -1;
        const size_t len = std::strlen(texts[i].text);
        const bool ok = std::fwrite(texts[i].text, 1, len, f) == len;
        // fclose comes first in the test so the file is closed even after a short write; it can
        // also report buffered data that failed to reach the disk.
        if (std::fclose(f) != 0 || !ok) return -1;
    }
    return n;
}

// Returns the scale of the copied surface, or 0 when the pipeline is not ready or the buffer is
// too small. At 4x the caller needs 4096 * 2048 * 4 = 33554432 bytes. In windowed mode this reads
// the 1x surface, not the window.
int gl_renderer_read_scaled(uint8_t* out, int capacity) {
    GL_RTH_HOLD("read_scaled");
    if (!s_raster_ok) return 0;
    // Pending draws and uploads have to reach the surface first, or the pixels read would lag
    // behind them.
    flush_all_batches();
    flush_uploads_if_any();
    const int w = 1024 * s_hr_scale, h = 512 * s_hr_scale;
    if (capacity < w * h * 4) return 0;
    p_glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, out);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return s_hr_scale;
}

}  // extern "C"

namespace glr {
void scale_info_publish() {
    // Filled before the lock is taken, so a reader waits only for a short copy.
    GlScaleInfo info{};
    const int ready = fill_scale_info(&info);
    std::lock_guard<std::mutex> g(s_scale_pub_lock);
    s_scale_pub = info;
    s_scale_pub_ready = ready;
    s_scale_pub_valid = 1;
}
// Clearing the flag is enough: later callers skip the old snapshot and compute a fresh report.
void scale_info_unpublish() {
    std::lock_guard<std::mutex> g(s_scale_pub_lock);
    s_scale_pub_valid = 0;
}
}  // namespace glr
