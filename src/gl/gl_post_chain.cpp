// The post-effect chain: four parsed "pfx 1" chains kept side by side (bloom, the player's preset,
// FXAA, high-quality FXAA), compiled pass by pass on first use and run over the output rectangle
// of framebuffer 0 after the picture is drawn and before the swap. Also the settings that switch
// the built-in stages on, the player's preset setting with its diagnostics, and live uniform
// overrides.
#include <SDL.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gl/gl_debug_knobs.h"
#include "gl/gl_internal.h"
#include "gl/gl_rt.h"
#include "gl/gl_post.h"
#include "gte/gte_views.h"
#include "gl/post_preset.h"

namespace glr {

// Doubles as the on/off switch: stage_enabled runs the bloom stage when this is above 0, and
// pfx_run hands the same value to the chain as "u_strength".
float s_bloom = 0.0f;
// 0 is off, 1 picks the FXAA stage and 2 the high-quality one, so at most one of the two runs in a
// present.
int s_post_aa = 0;

// No vertex buffer is read: gl_VertexID 0, 1, 2 gives p = (0,0), (2,0), (0,2), hence clip
// positions (-1,-1), (3,-1), (-1,3), one triangle that covers the whole viewport. With the
// rectangle (0, 1, 1, 0) that run_stage sets, v_uv.y = mix(1, 0, 1 - p.y) = p.y, so v_uv equals p
// and runs from 0 to 1 upwards like GL texture coordinates.
const char* const PFX_POST_VS =
    "#version 330\n"
    "uniform vec4 u_uv_rect;\n"
    "out vec2 v_uv;\n"
    "void main() {\n"
    "    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));\n"
    "    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);\n"
    "    v_uv = vec2(mix(u_uv_rect.x, u_uv_rect.z, p.x), mix(u_uv_rect.y, u_uv_rect.w, 1.0 - p.y));\n"
    "}\n";

namespace {

float s_bloom_thr = 0.55f;

// GL side of one pass, plain data so that memset can clear it. Uniform locations are -1 when the
// program does not use the name. Each stored size tells run_stage when its texture must be
// allocated again; zero sizes force that on the next run. The out texture stays unused for the
// last pass, which draws to the window.
struct PassGl {
    GLuint prog;
    GLint u_rcp, u_size, u_org, u_uv_rect, u_time, u_proj;
    GLint u_in[PFX_MAX_INPUTS];
    GLint u_uni[PFX_MAX_UNIFORMS];
    GLuint out_tex, out_fbo;
    GLuint down_tex, down_fbo;
    int down_w, down_h, out_w, out_h;
    GLuint hist_tex, hist_fbo;
    int hist_w, hist_h;
    // Derived from the parsed chain by pfx_stage_load, not from GL, so it has to survive a context
    // change that keeps the chain.
    int wants_history;
};

// Both flags can be set at once: a chain that parsed but whose pass later failed to compile has
// loaded = 1 and failed = 1, so readers have to test both.
struct Stage {
    PfxChain chain;
    int loaded, failed;
    // Performance counter at the stage's first run, the zero point of u_time; 0 means it has not
    // run yet.
    uint64_t build_time;
    PassGl pass[PFX_MAX_PASSES];
};

Stage s_pfx[PFX_STAGES];
const char* const k_stage_name[PFX_STAGES] = {"bloom", "", "fxaa", "fxaa_hq"};

// One copy of the output rectangle shared by the stages. That works because they run one after
// another at the same size and each stage takes a fresh copy when it needs one.
GLuint s_post_copy_tex = 0;
int s_post_copy_w = 0, s_post_copy_h = 0;

std::string s_pfx_user_path;  // whole: a path cut to fit would load another file
// Once 1, the path came from PSX_POST_SHADER and later calls of gl_renderer_set_post_shader no
// longer replace it.
int s_pfx_user_env = 0;
std::string s_pfx_user_status;  // whole: a load failure quotes the shader's path

// The name holds 31 characters and its terminator; psx_host_set_post_uniform refuses longer ones.
struct LiveUniform {
    char name[32];
    float v[4];
};
LiveUniform s_pfx_live[16];
int s_pfx_nlive = 0;
// Guards s_pfx_live and s_pfx_nlive, which the host's setter writes while run_stage and the debug
// reply read them.
std::atomic_flag s_pfx_live_lock = ATOMIC_FLAG_INIT;

uint64_t s_pfx_builds = 0, s_bloom_passes = 0, s_paa_passes = 0;
/* GPU time of the post anti-aliasing passes: timestamp pairs around each pass in a ring of four,
 * each read once its result is in (never waiting for the GPU); the last result in microseconds. */
constexpr int kPaaSlots = 4;
GLuint s_paa_q[kPaaSlots][2] = {};
int s_paa_q_pending[kPaaSlots] = {}, s_paa_q_next = 0, s_paa_q_made = 0;
double s_paa_gpu_us = 0.0;

// Testing the end timestamp is enough: it was issued after the start one, so once its result is
// available the start's is too. Results are in nanoseconds, so a difference of 250000 is stored as
// 250.0 microseconds.
void paa_timer_collect() {
    for (int i = 0; i < kPaaSlots; ++i) {
        if (!s_paa_q_pending[i]) continue;
        GLuint64 ready = 0;
        p_glGetQueryObjectui64v(s_paa_q[i][1], GL_QUERY_RESULT_AVAILABLE, &ready);
        if (!ready) continue;
        GLuint64 a = 0, b = 0;
        p_glGetQueryObjectui64v(s_paa_q[i][0], GL_QUERY_RESULT, &a);
        p_glGetQueryObjectui64v(s_paa_q[i][1], GL_QUERY_RESULT, &b);
        if (b >= a) s_paa_gpu_us = static_cast<double>(b - a) / 1000.0;
        s_paa_q_pending[i] = 0;
    }
}

/* The slot that times the next pass, -1 without timer queries or a free slot. */
int paa_timer_begin() {
    if (!p_glQueryCounter || !p_glGenQueries || !p_glGetQueryObjectui64v) return -1;
    // The query names need a live context, so they are made at the first timed pass. The flag also
    // tells gl_renderer_post_aa_gpu_us whether there is anything to collect.
    if (!s_paa_q_made) {
        for (auto& q : s_paa_q) p_glGenQueries(2, q);
        s_paa_q_made = 1;
    }
    paa_timer_collect();
    const int i = s_paa_q_next;
    // The oldest slot is still waiting, so all four are in flight. The pass then goes untimed,
    // because reusing the slot would overwrite a result not yet read.
    if (s_paa_q_pending[i]) return -1;
    s_paa_q_next = (i + 1) % kPaaSlots;
    p_glQueryCounter(s_paa_q[i][0], GL_TIMESTAMP);
    return i;
}

// Takes the value of paa_timer_begin as it is, so -1 for an untimed pass is a no-op. The slot
// counts as pending from here on, once both timestamps have been issued.
void paa_timer_end(int i) {
    if (i < 0) return;
    p_glQueryCounter(s_paa_q[i][1], GL_TIMESTAMP);
    s_paa_q_pending[i] = 1;
}

// Drops the names without deleting them, for a context that no longer exists. The last measured
// time is kept.
void paa_timer_forget() {
    std::memset(s_paa_q, 0, sizeof s_paa_q);
    std::memset(s_paa_q_pending, 0, sizeof s_paa_q_pending);
    s_paa_q_next = s_paa_q_made = 0;
}
uint64_t s_bloom_us_n = 0, s_bloom_us_sum = 0, s_bloom_gus_n = 0, s_bloom_gus_sum = 0, s_pfx_reused = 0;

// A spin lock: keep the code under it down to short copies and never take it twice on one thread,
// which would spin forever. Acquire here pairs with the release in live_unlock, so a reader sees
// whole entries.
void live_lock() {
    while (s_pfx_live_lock.test_and_set(std::memory_order_acquire)) {
    }
}
void live_unlock() { s_pfx_live_lock.clear(std::memory_order_release); }

bool stage_enabled(int stage) {
    switch (stage) {
        case PFX_STAGE_BLOOM: return s_bloom > 0.0f;
        case PFX_STAGE_USER: return !s_pfx_user_path.empty();
        case PFX_STAGE_FXAA: return s_post_aa == 1;
        case PFX_STAGE_FXAA_HQ: return s_post_aa == 2;
        default: return false;
    }
}

// Leaves the framebuffer bound for both drawing and reading; the history clear in run_stage relies
// on that.
void gen_fbo_with(GLuint* fbo, GLuint tex) {
    if (!*fbo) p_glGenFramebuffers(1, fbo);
    p_glBindFramebuffer(GL_FRAMEBUFFER, *fbo);
    p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
}

void delete_pass(PassGl& p) {
    // Without a context there is nothing to delete, and the record is just cleared.
    if (s_ctx) {
        if (p.prog) p_glDeleteProgram(p.prog);
        const GLuint tex[3] = {p.out_tex, p.down_tex, p.hist_tex};
        const GLuint fbo[3] = {p.out_fbo, p.down_fbo, p.hist_fbo};
        for (int i = 0; i < 3; ++i) {
            if (tex[i]) glDeleteTextures(1, &tex[i]);
            if (fbo[i]) p_glDeleteFramebuffers(1, &fbo[i]);
        }
    }
    // Zeroing the sizes along with the names makes run_stage allocate again; a name of 0 beside an
    // old size would look like a texture that is ready.
    std::memset(&p, 0, sizeof p);
}

// Clearing failed as well gives the stage a fresh start, so a preset that did not load or compile
// before can be tried again.
void release_stage(Stage& st) {
    for (PassGl& p : st.pass) delete_pass(p);
    pfx_chain_free(&st.chain);
    std::memset(&st.chain, 0, sizeof st.chain);
    st.loaded = st.failed = 0;
    st.build_time = 0;
}

/* Compiles pass i of a stage and looks up its uniform locations; 0 when it does not build. */
int build_pass(Stage& st, int i) {
    const PfxPass& ps = st.chain.passes[i];
    PassGl& p = st.pass[i];
    // Counts attempts, including those that fail.
    ++s_pfx_builds;
    const std::string fs = pfx_pass_fragment_text(&st.chain, i);
    p.prog = build_program_ex(PFX_POST_VS, fs.c_str(), 0);
    if (!p.prog) return 0;
    const GLuint g = p.prog;
    p.u_rcp = p_glGetUniformLocation(g, "u_rcp");
    p.u_size = p_glGetUniformLocation(g, "u_size");
    p.u_org = p_glGetUniformLocation(g, "u_org");
    p.u_uv_rect = p_glGetUniformLocation(g, "u_uv_rect");
    p.u_time = p_glGetUniformLocation(g, "u_time");
    p.u_proj = p_glGetUniformLocation(g, "u_proj");
    // Slots past the pass's own inputs get -1, the value GL itself returns for a name the program
    // does not use, so one test covers both cases.
    for (int j = 0; j < PFX_MAX_INPUTS; ++j)
        p.u_in[j] = j < ps.input_count ? p_glGetUniformLocation(g, ps.inputs[j].sampler) : -1;
    for (int k = 0; k < PFX_MAX_UNIFORMS; ++k)
        p.u_uni[k] = k < ps.uniform_count ? p_glGetUniformLocation(g, ps.uniforms[k].name) : -1;
    return 1;
}

void set_uniform(GLint loc, int count, const float* v) {
    switch (count) {
        case 1: p_glUniform1f(loc, v[0]); break;
        case 2: p_glUniform2f(loc, v[0], v[1]); break;
        case 3: p_glUniform3f(loc, v[0], v[1], v[2]); break;
        default: p_glUniform4f(loc, v[0], v[1], v[2], v[3]); break;
    }
}

/* The game's projection as view-ray parameters: (240 / H, horizontal centre, vertical centre,
 * aspect). */
void projection(int cw, int ch, float out[4]) {
    // Defaults for when no projection can be read: H = 256 and the centre (160, 120) in 16.16
    // fixed point. They give 240 / 256 = 0.9375 and a centre of (0.5, 0.5).
    int32_t v[3] = {256, 160 << 16, 120 << 16};
    int32_t got[3];
    if (gte_postfx_projection_read(got)) std::memcpy(v, got, sizeof v);
    const float aspect = static_cast<float>(cw) / static_cast<float>(ch);
    const float H = static_cast<float>(v[0]);
    const float ofx = static_cast<float>(v[1]) / 65536.0f, ofy = static_cast<float>(v[2]) / 65536.0f;
    // H is a divisor, so 0 or less falls back to the value of the default H.
    out[0] = H > 0.0f ? 240.0f / H : 0.9375f;
    // Offsets are measured in units of a picture 240 high and 240 x aspect wide. At aspect 4:3 the
    // width is 320, so ofx = 184 gives 0.5 + 24 / 320 = 0.575. The vertical centre is flipped, as
    // the game counts downwards and GL upwards.
    out[1] = 0.5f + (ofx - 160.0f) / (240.0f * aspect);
    out[2] = ofy > 0.0f ? 1.0f - ofy / 240.0f : 0.5f;
    out[3] = aspect;
}

/* Runs one loaded stage; 0 when a pass failed to compile (the stage is then off). */
int run_stage(int stage, int cx, int cy, int cw, int ch) {
    // Each pass first prepares its targets and copies, then binds its inputs. The order matters:
    // allocating a texture binds it on the active unit and would displace an input already bound
    // there.
    Stage& st = s_pfx[stage];
    if (st.build_time == 0) st.build_time = SDL_GetPerformanceCounter();
    int source_copied = 0;
    const int n = st.chain.pass_count;
    for (int i = 0; i < n; ++i) {
        const PfxPass& ps = st.chain.passes[i];
        PassGl& p = st.pass[i];
        const int last = i == n - 1;
        // Compiled on first use, and again after post_gl_forget has cleared the program name.
        if (!p.prog && !build_pass(st, i)) {
            // The player's preset by its whole path (the chain keeps only a short name).
            std::printf("corvantix: post effect '%s' pass '%s' did not compile; effect off\n",
                        stage == PFX_STAGE_USER ? s_pfx_user_path.c_str() : st.chain.name, ps.name);
            std::fflush(stdout);
            if (stage == PFX_STAGE_USER)
                s_pfx_user_status = std::string("pass '") + ps.name + "' did not compile";
            // The flag makes pfx_stage_load refuse the stage from the next present on. The window
            // is still untouched at this point, since just the last pass draws to it and that pass
            // has not run.
            st.failed = 1;
            return 0;
        }
        int w, h;
        pfx_pass_size(cw, ch, ps.scale, last, &w, &h);
        // The last pass needs no target of its own. On the first run the stored size is 0 x 0 and
        // w and h are at least 1, so the texture is always created before use.
        if (!last && (w != p.out_w || h != p.out_h)) {
            pfx_tex_alloc(&p.out_tex, w, h, ps.format, ps.filter);
            gen_fbo_with(&p.out_fbo, p.out_tex);
            p.out_w = w;
            p.out_h = h;
        }
        for (int j = 0; j < ps.input_count; ++j) {
            const int src = ps.inputs[j].source;
            if (src == PFX_SRC_SOURCE && !source_copied) {
                // Every "source" of one stage sees the window as it was before the stage ran.
                p_glActiveTexture(GL_TEXTURE0);
                if (!s_post_copy_tex) glGenTextures(1, &s_post_copy_tex);
                glBindTexture(GL_TEXTURE_2D, s_post_copy_tex);
                // Storage is specified again when the output size changes; otherwise the copy
                // below reuses it.
                if (cw != s_post_copy_w || ch != s_post_copy_h) {
                    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, cw, ch, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
                    tex_params(GL_LINEAR);
                    s_post_copy_w = cw;
                    s_post_copy_h = ch;
                }
                p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
                glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, cx, cy, cw, ch);
                source_copied = 1;
            } else if (src == PFX_SRC_SOURCE_DOWN) {
                // A shrunken copy of the window, made per pass because its size follows the pass's
                // scale. It too shows the picture from before the stage, as no earlier pass of the
                // stage has drawn to the window.
                if (w != p.down_w || h != p.down_h) {
                    pfx_tex_alloc(&p.down_tex, w, h, 0, 0);
                    gen_fbo_with(&p.down_fbo, p.down_tex);
                    p.down_w = w;
                    p.down_h = h;
                }
                p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
                p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, p.down_fbo);
                p_glBlitFramebuffer(cx, cy, cx + cw, cy + ch, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_LINEAR);
            }
        }
        // A new or resized history starts as transparent black, so the first frame reads zeros and
        // not undefined texels. The clear hits the history framebuffer because gen_fbo_with has
        // just bound it, and covers all of it because pfx_run turned the scissor test off.
        if (p.wants_history && (w != p.hist_w || h != p.hist_h)) {
            pfx_tex_alloc(&p.hist_tex, w, h, ps.format, ps.filter);
            gen_fbo_with(&p.hist_fbo, p.hist_tex);
            p.hist_w = w;
            p.hist_h = h;
            // The clear colour is global GL state that other drawing may depend on, so it is put
            // back afterwards.
            GLfloat cc[4];
            glGetFloatv(GL_COLOR_CLEAR_VALUE, cc);
            glClearColor(0, 0, 0, 0);
            glClear(GL_COLOR_BUFFER_BIT);
            glClearColor(cc[0], cc[1], cc[2], cc[3]);
        }
        if (last) {
            p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
            glViewport(cx, cy, cw, ch);
        } else {
            p_glBindFramebuffer(GL_FRAMEBUFFER, p.out_fbo);
            glViewport(0, 0, w, h);
        }
        p_glUseProgram(p.prog);
        for (int j = 0; j < ps.input_count; ++j) {
            const int src = ps.inputs[j].source;
            // A pass can read the output of earlier passes of its stage; a source that matches
            // none of the cases leaves 0, which binds no texture.
            GLuint tex = 0;
            if (src == PFX_SRC_SOURCE) tex = s_post_copy_tex;
            else if (src == PFX_SRC_SOURCE_DOWN) tex = p.down_tex;
            else if (src == PFX_SRC_MASK) tex = s_mask_tex;
            else if (src == PFX_SRC_DEPTH) tex = s_depth_tex;
            else if (src == PFX_SRC_HISTORY) tex = p.hist_tex;
            else if (src >= 0 && src < i) tex = st.pass[src].out_tex;
            // Input j sits on texture unit j, and the sampler uniform is given that same number.
            p_glActiveTexture(GL_TEXTURE0 + j);
            glBindTexture(GL_TEXTURE_2D, tex);
            if (p.u_in[j] >= 0) p_glUniform1i(p.u_in[j], j);
        }
        if (p.u_rcp >= 0) p_glUniform2f(p.u_rcp, 1.0f / static_cast<float>(w), 1.0f / static_cast<float>(h));
        if (p.u_size >= 0) p_glUniform2f(p.u_size, static_cast<float>(w), static_cast<float>(h));
        // The last pass draws at (cx, cy) inside the window, so its fragment coordinates start
        // there; the other passes start at 0.
        if (p.u_org >= 0) p_glUniform2i(p.u_org, last ? cx : 0, last ? cy : 0);
        if (p.u_proj >= 0) {
            float pr[4];
            projection(cw, ch, pr);
            p_glUniform4f(p.u_proj, pr[0], pr[1], pr[2], pr[3]);
        }
        if (p.u_time >= 0)
            p_glUniform1f(p.u_time, static_cast<float>(static_cast<double>(SDL_GetPerformanceCounter() - st.build_time) /
                                                       static_cast<double>(SDL_GetPerformanceFrequency())));
        // The preset's value is taken first and a live override of the same name replaces it, for
        // this draw alone: the chain keeps its own value. Names the compiler dropped have location
        // -1 and are skipped.
        for (int k = 0; k < ps.uniform_count; ++k) {
            if (p.u_uni[k] < 0) continue;
            const PfxUniform& u = ps.uniforms[k];
            float v[4];
            std::memcpy(v, u.values, sizeof v);
            live_lock();
            for (int e = 0; e < s_pfx_nlive; ++e)
                if (std::strcmp(s_pfx_live[e].name, u.name) == 0) std::memcpy(v, s_pfx_live[e].v, sizeof v);
            live_unlock();
            set_uniform(p.u_uni[k], u.count, v);
        }
        // Blending is left to the last pass. Intermediate targets are not cleared between frames,
        // so blending there would mix in the previous frame.
        const int screen = last && ps.blend == 1;
        if (screen) {
            // The window keeps its alpha and receives src + dst x (1 - src).
            glcap_blend(1);
            p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
            // Worked for one channel: src 0.5 over dst 0.5 gives 0.5 + 0.5 x (1 - 0.5) = 0.75, so
            // the sum never passes 1 for inputs within 0..1.
            p_glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_COLOR, GL_ZERO, GL_ONE);
        }
        if (p.u_uv_rect >= 0) p_glUniform4f(p.u_uv_rect, 0.0f, 1.0f, 1.0f, 0.0f);
        // The shader reads no attributes, but a core profile still requires a bound vertex array
        // for a draw.
        p_glBindVertexArray(s_present_vao);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        if (screen) glcap_blend(0);
        // Saved after the draw, so the next present reads this pass's finished result. For the
        // last pass that is the window's rectangle, including what blending added. Both sides have
        // the same size, hence nearest filtering.
        if (p.wants_history) {
            p_glBindFramebuffer(GL_READ_FRAMEBUFFER, last ? 0 : p.out_fbo);
            p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, p.hist_fbo);
            const int sx = last ? cx : 0, sy = last ? cy : 0;
            p_glBlitFramebuffer(sx, sy, sx + w, sy + h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        }
    }
    // Counts down so that unit 0 is the active one when the loop ends.
    for (int u = 3; u >= 0; --u) {
        p_glActiveTexture(GL_TEXTURE0 + u);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    p_glBindVertexArray(0);
    p_glUseProgram(0);
    // Both counters go up once per completed run of a stage, however many passes its chain has.
    if (stage == PFX_STAGE_BLOOM) ++s_bloom_passes;
    if (stage == PFX_STAGE_FXAA || stage == PFX_STAGE_FXAA_HQ) ++s_paa_passes;
    return 1;
}

void json_escape(std::string* out, const char* text) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        const unsigned c = *p;
        if (c == '"' || c == '\\') {
            *out += '\\';
            *out += static_cast<char>(c);
            ++p;
            continue;
        }
        if (c < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            *out += esc;
            ++p;
            continue;
        }
        // Plain ASCII is copied as it is.
        if (c < 0x80) {
            *out += static_cast<char>(c);
            ++p;
            continue;
        }
        // A path need not be UTF-8: a byte that does not start a well-formed sequence becomes
        // U+FFFD, so the reply stays valid JSON.
        int len = 0;
        unsigned cp = 0, min = 0;
        // The lead byte fixes the length, its payload bits and the smallest code point that length
        // may encode. C0, C1 and F5 to FF match no range, so len stays 0 and the byte is replaced.
        if (c >= 0xC2 && c <= 0xDF) len = 2, cp = c & 0x1F, min = 0x80;
        else if (c >= 0xE0 && c <= 0xEF) len = 3, cp = c & 0x0F, min = 0x800;
        else if (c >= 0xF0 && c <= 0xF4) len = 4, cp = c & 0x07, min = 0x10000;
        int ok = len > 0;
        for (int k = 1; ok && k < len; ++k) {
            // The terminator is not a continuation byte either, so a sequence cut off by the end
            // of the string stops here and is not read past.
            if ((p[k] & 0xC0) != 0x80) ok = 0;
            else cp = (cp << 6) | (p[k] & 0x3F);
        }
        // Rejects overlong forms, values past the Unicode range and surrogates. C3 A9 gives (3 <<
        // 6) | 0x29 = 0xE9, at least 0x80, and is kept; E0 80 80 gives 0, below 0x800, and is not.
        if (ok && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = 0;
        if (ok) {
            out->append(reinterpret_cast<const char*>(p), static_cast<size_t>(len));
            p += len;
        } else {
            *out += "\\ufffd";
            // Moves on by a single byte, so a valid character right after a bad byte is still
            // found.
            ++p;
        }
    }
}

}  // namespace

void pfx_pass_size(int out_w, int out_h, float scale, int last, int* w, int* h) {
    if (last) {
        *w = out_w;
        *h = out_h;
        return;
    }
    // An output 1279 wide at scale 0.5 gives 639. A tiny output that truncates to 0 is raised to
    // 1, since a target needs at least one pixel.
    const int sw = static_cast<int>(static_cast<float>(out_w) * scale);
    const int sh = static_cast<int>(static_cast<float>(out_h) * scale);
    *w = sw > 1 ? sw : 1;
    *h = sh > 1 ? sh : 1;
}

int pfx_clip_rect(int W, int H, int* x, int* y, int* w, int* h) {
    // Cutting the left or bottom edge shortens the extent by the same amount: x = -10, w = 100
    // becomes x = 0, w = 90. This has to come before the far-edge tests, which use the corrected
    // origin.
    if (*x < 0) {
        *w += *x;
        *x = 0;
    }
    if (*y < 0) {
        *h += *y;
        *y = 0;
    }
    if (*x + *w > W) *w = W - *x;
    if (*y + *h > H) *h = H - *y;
    // 8 pixels either way is the smallest accepted size. The outputs are changed even when the
    // result is 0, and an extent may then be negative.
    return *w > 7 && *h > 7;
}

unsigned pfx_enabled_stages() {
    unsigned m = 0;
    for (int s = 0; s < PFX_STAGES; ++s)
        if (stage_enabled(s)) m |= 1u << s;
    return m;
}

void pfx_tex_alloc(GLuint* tex, int w, int h, int kind, int nearest) {
    // Keeps an existing name and just specifies new storage, so the old contents are lost on a
    // resize. The texture stays bound on the active unit.
    if (!*tex) glGenTextures(1, tex);
    glBindTexture(GL_TEXTURE_2D, *tex);
    if (kind == 1) glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA16F, w, h, 0, GL_RGBA, GL_FLOAT, nullptr);
    else if (kind == PFX_TEX_R8) glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, w, h, 0, GL_RED, GL_UNSIGNED_BYTE, nullptr);
    else if (kind == PFX_TEX_R32F) glTexImage2D(GL_TEXTURE_2D, 0, GL_R32F, w, h, 0, GL_RED, GL_FLOAT, nullptr);
    else glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    tex_params(nearest ? GL_NEAREST : GL_LINEAR);
}

int pfx_stage_load(int stage) {
    Stage& st = s_pfx[stage];
    // A failure sticks until the stage is released or reset; otherwise a broken preset would be
    // read and reported again on every present.
    if (st.failed) return 0;
    if (st.loaded) return 1;
    std::string msg;
    int ok;
    if (stage == PFX_STAGE_USER) {
        ok = pfx_chain_load_file(s_pfx_user_path.c_str(), &st.chain, &msg);
        if (!ok) {
            std::printf("corvantix: post effect '%s' not loaded: %s\n", s_pfx_user_path.c_str(), msg.c_str());
            s_pfx_user_status = "not loaded: " + msg;
        }
    } else {
        ok = pfx_chain_builtin(k_stage_name[stage], &st.chain, &msg);
        if (!ok) std::printf("corvantix: post effect '%s' not loaded: %s\n", "built-in", msg.c_str());
    }
    if (!ok) {
        std::fflush(stdout);
        st.failed = 1;
        return 0;
    }
    // Parsed, not compiled: the programs are built by run_stage, so errors in the shader text show
    // up at the first run.
    st.loaded = 1;
    for (int i = 0; i < st.chain.pass_count; ++i) {
        const PfxPass& ps = st.chain.passes[i];
        st.pass[i].wants_history = 0;
        for (int j = 0; j < ps.input_count; ++j)
            if (ps.inputs[j].source == PFX_SRC_HISTORY) st.pass[i].wants_history = 1;
    }
    if (stage == PFX_STAGE_USER) {
        std::printf("corvantix: post shader '%s' (%d passes%s)\n", s_pfx_user_path.c_str(), st.chain.pass_count,
                    st.chain.uses_mask ? ", mask" : "");
        std::fflush(stdout);
        s_pfx_user_status = "parsed: " + std::to_string(st.chain.pass_count) + " passes";
    }
    return 1;
}

// Indexing an empty std::string at 0 yields its terminator, so no path gives 0.
int s_pfx_user_path_set() { return s_pfx_user_path[0] != 0; }

int pfx_stage_uses(int stage, int depth) {
    const Stage& st = s_pfx[stage];
    // A stage not parsed yet reports no need for either map, so the answer is meaningful after
    // pfx_stage_load.
    if (!st.loaded || st.failed) return 0;
    return depth ? st.chain.uses_depth : st.chain.uses_mask;
}

// Stages run in index order, each on the window as the one before left it: bloom, then the
// player's preset, then anti-aliasing over the result. GL state changed for the passes is saved
// first and restored after the last stage.
void pfx_run(int path, int x, int y, int w, int h) {
    if (path != 0 && path != 1 && path != 4 && path != 6) return;
    if (!pfx_enabled_stages()) return;
    int W = 0, H = 0;
    if (s_win) SDL_GL_GetDrawableSize(s_win, &W, &H);
    int cx = x, cy = y, cw = w, ch = h;
    // Without a window W and H stay 0 and the clip fails, so this also covers that case. The noted
    // sources belong to this present and are dropped.
    if (!s_ctx || !pfx_clip_rect(W, H, &cx, &cy, &cw, &ch)) {
        pfx_sources_clear();
        return;
    }
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    const int had_blend = glcap_blend_enabled(), had_stencil = glcap_stencil_enabled();
    const GLboolean had_depth = glIsEnabled(GL_DEPTH_TEST), had_scissor = glIsEnabled(GL_SCISSOR_TEST);
    // Any of these tests could discard part of the full-viewport triangle, and the scissor would
    // also cut the clears and blits in run_stage.
    glcap_blend(0);
    glcap_stencil(0);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_SCISSOR_TEST);
    // Each map is built at most once per present and shared by the stages that read it; a failed
    // attempt is not repeated either.
    int mask_tried = 0, mask_ok = 0, depth_tried = 0, depth_ok = 0;
    for (int s = 0; s < PFX_STAGES; ++s) {
        if (!stage_enabled(s) || !pfx_stage_load(s)) continue;
        Stage& st = s_pfx[s];
        if (st.chain.uses_mask) {
            if (!mask_tried) mask_ok = pfx_prepare_mask(cw, ch), mask_tried = 1;
            // The stage sits out this present without being marked failed, so it can run again
            // once the map is available.
            if (!mask_ok) continue;
        }
        if (st.chain.uses_depth) {
            if (!depth_tried) depth_ok = pfx_prepare_depth(cw, ch), depth_tried = 1;
            if (!depth_ok) continue;
        }
        // Written into the chain on each present, so a changed setting takes effect without
        // loading again. A live override of the same name still wins in run_stage.
        if (s == PFX_STAGE_BLOOM) {
            pfx_chain_set_uniform(&st.chain, "u_strength", 1, &s_bloom);
            pfx_chain_set_uniform(&st.chain, "u_thr", 1, &s_bloom_thr);
        }
        const bool aa = s == PFX_STAGE_FXAA || s == PFX_STAGE_FXAA_HQ;
        // Started after the maps are ready, so the measurement covers the anti-aliasing stage
        // alone.
        const int timer = aa ? paa_timer_begin() : -1;
        run_stage(s, cx, cy, cw, ch);
        paa_timer_end(timer);
    }
    pfx_sources_clear();
    glcap_blend(had_blend);
    glcap_stencil(had_stencil);
    if (had_depth) glEnable(GL_DEPTH_TEST);
    if (had_scissor) glEnable(GL_SCISSOR_TEST);
    glViewport(vp[0], vp[1], vp[2], vp[3]);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    p_glActiveTexture(GL_TEXTURE0);
}

// The names belonged to a context that is gone, so they are cleared and not deleted. build_time is
// kept, so u_time runs on across the change.
void post_gl_forget() {
    for (Stage& st : s_pfx)
        for (PassGl& p : st.pass) {
            // The chain stays loaded and pfx_stage_load will not work this flag out again, so it
            // is carried over the memset.
            const int wants = p.wants_history;
            std::memset(&p, 0, sizeof p);
            p.wants_history = wants;
        }
    s_post_copy_tex = 0;
    s_post_copy_w = s_post_copy_h = 0;
    paa_timer_forget();
    post_masks_reset();
}

void post_state_reset() {
    for (Stage& st : s_pfx) {
        // Here wants_history may go too: loaded drops to 0 below, and the next parse sets it
        // again.
        for (PassGl& p : st.pass) std::memset(&p, 0, sizeof p);
        pfx_chain_free(&st.chain);
        std::memset(&st.chain, 0, sizeof st.chain);
        st.loaded = st.failed = 0;
        st.build_time = 0;
    }
    s_post_copy_tex = 0;
    s_post_copy_w = s_post_copy_h = 0;
    paa_timer_forget();
    post_masks_reset();
}

// Has to run while s_ctx is still set, because delete_pass makes no GL calls without it. The
// parsed chains are left alone.
void post_free_all() {
    for (Stage& st : s_pfx)
        for (PassGl& p : st.pass) delete_pass(p);
    if (s_post_copy_tex) glDeleteTextures(1, &s_post_copy_tex);
    s_post_copy_tex = 0;
    post_masks_free();
}

}  // namespace glr

using namespace glr;

extern "C" {

void gl_renderer_set_bloom(float strength) {
    GL_RTH_HOLD("set_bloom");
    // Read on every call, so the variable also overrides later changes. Text that is not a number
    // becomes 0 through atof and switches bloom off.
    if (const char* e = std::getenv("PSX_BLOOM"))
        if (*e) strength = static_cast<float>(std::atof(e));
    // NaN needs its own test: it fails both range comparisons and would be stored as it is.
    // Otherwise -1 becomes 0 and 3.5 becomes 2.
    s_bloom = (std::isnan(strength) || strength < 0.0f) ? 0.0f : strength > 2.0f ? 2.0f : strength;
    pfx_mask_wanted_update();
}

float gl_renderer_get_bloom(void) { return s_bloom; }

void gl_renderer_bloom_debug(float strength, float threshold, int, GlBloomReport* report) {
    GL_RTH_HOLD("bloom_debug");
    // A strength outside 0..2 or a threshold of 0 or less leaves that setting as it is, so a
    // caller can ask for the report alone. PSX_BLOOM is not consulted here.
    if (strength >= 0.0f && strength <= 2.0f) {
        s_bloom = strength;
        pfx_mask_wanted_update();
    }
    if (threshold > 0.0f) s_bloom_thr = threshold;
    if (!report) return;
    *report = GlBloomReport{};
    report->strength = s_bloom;
    report->threshold = s_bloom_thr;
    report->passes = s_bloom_passes;
    report->timed = s_bloom_us_n;
    report->us_mean = s_bloom_us_n ? static_cast<double>(s_bloom_us_sum) / static_cast<double>(s_bloom_us_n) : 0.0;
    report->gen_us_mean =
        s_bloom_gus_n ? static_cast<double>(s_bloom_gus_sum) / static_cast<double>(s_bloom_gus_n) : 0.0;
    report->gen_timed = s_bloom_gus_n;
    report->reused = s_pfx_reused;
    s_bloom_us_n = s_bloom_us_sum = s_bloom_gus_n = s_bloom_gus_sum = 0;
}

void gl_renderer_set_post_aa(int mode) {
    GL_RTH_HOLD("post_aa");
    // The unsigned cast turns a negative mode into a huge number, so one comparison sends both -1
    // and 3 to 0.
    const unsigned m = static_cast<unsigned>(mode);
    s_post_aa = m <= 2 ? static_cast<int>(m) : 0;
}
int gl_renderer_post_aa(void) { return s_post_aa; }
uint64_t gl_renderer_post_aa_passes(void) {
    GL_RTH_HOLD("post_aa_stats");
    return s_paa_passes;
}
double gl_renderer_post_aa_gpu_us(void) {
    GL_RTH_HOLD("post_aa_stats");
    // Picks up results that arrived since the last timed pass; if none did, the previous value is
    // returned.
    if (s_ctx && s_paa_q_made) paa_timer_collect();
    return s_paa_gpu_us;
}

void gl_renderer_set_post_shader(const char* path) {
    GL_RTH_HOLD("post_shader");
    if (!s_pfx_user_env) {
        if (const char* e = std::getenv("PSX_POST_SHADER")) {
            s_pfx_user_path = e;
            s_pfx_user_env = 1;
        }
    }
    if (!s_pfx_user_env) {
        // Releasing the old preset deletes GL objects, which needs the context current on this
        // thread.
        if (s_ctx) SDL_GL_MakeCurrent(s_win, static_cast<SDL_GLContext>(s_ctx));
        release_stage(s_pfx[PFX_STAGE_USER]);
        s_pfx_user_path = path ? path : "";
        s_pfx_user_status.clear();  // the last preset's words are not this one's
    }
    // Parsed right away and not at the next present, so the status text is ready and the mask
    // update below sees a parsed chain.
    if (!s_pfx_user_path.empty()) pfx_stage_load(PFX_STAGE_USER);
    pfx_mask_wanted_update();
}

int gl_renderer_post_shader_loaded(void) {
    // A pass that does not compile sets failed at the first run, so this can turn from 1 to 0
    // after a preset was accepted.
    return s_pfx[PFX_STAGE_USER].loaded && !s_pfx[PFX_STAGE_USER].failed;
}

int gl_renderer_post_shader_debug(char* buffer, size_t capacity) {
    GL_RTH_HOLD("post_shader_debug");
    if (!buffer || capacity == 0) return 0;
    // Copied under the lock and formatted afterwards, so the slow text work does not keep the
    // lock.
    LiveUniform live[16];
    live_lock();
    const int n = s_pfx_nlive;
    std::memcpy(live, s_pfx_live, sizeof live);
    live_unlock();
    // Builds the members of a JSON object without the outer braces, which are left to the caller.
    std::string text = "\"path\":\"";
    json_escape(&text, s_pfx_user_path.c_str());
    text += "\",\"status\":\"";
    json_escape(&text, s_pfx_user_status.c_str());
    text += "\",\"uniforms\":{";
    for (int i = 0; i < n; ++i) {
        char v[160];
        // Nine significant digits bring a float back exactly, and the setter accepts finite values
        // alone, so no "nan" or "inf" can end up in the JSON.
        std::snprintf(v, sizeof v, "[%.9g,%.9g,%.9g,%.9g]", live[i].v[0], live[i].v[1], live[i].v[2], live[i].v[3]);
        if (i) text += ",";
        text += "\"";
        json_escape(&text, live[i].name);
        text += "\":";
        text += v;
    }
    text += "}";
    // All or nothing: a cut reply would not be valid JSON, so a buffer too small for the text and
    // its terminator gets an empty string and 0.
    if (text.size() + 1 > capacity) {
        buffer[0] = '\0';
        return 0;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<int>(text.size());
}

void psx_host_set_post_uniform(const char* name, float x, float y, float z, float w) {
    // A name too long is refused and not shortened, as a cut name could match a different uniform.
    if (!name || !*name || std::strlen(name) > 31) return;
    const float v[4] = {x, y, z, w};
    for (float f : v)
        if (!std::isfinite(f)) return;
    live_lock();
    int i = 0;
    while (i < s_pfx_nlive && std::strcmp(s_pfx_live[i].name, name) != 0) ++i;
    // With 16 names stored, a new one fails this test and the one below and is dropped, while a
    // known name can still be updated.
    if (i == s_pfx_nlive && s_pfx_nlive < 16) {
        std::snprintf(s_pfx_live[i].name, sizeof s_pfx_live[i].name, "%s", name);
        ++s_pfx_nlive;
    }
    if (i < s_pfx_nlive) std::memcpy(s_pfx_live[i].v, v, sizeof v);
    live_unlock();
}

}  // extern "C"
