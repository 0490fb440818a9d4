/* The post-effect preset language. Presets and their shader files are the player's own: every
 * read is capped at 1 MiB and the parser reports the first fault as one message. */
#include "gl/post_preset.h"

#include "base/string_format.h"
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/regular_file.h"

namespace {

// Indexed by a uniform's value count, so 3 gives "vec3". Slot 0 is a filler that spares an offset;
// pfx_pass_fragment_text sends counts outside 1..4 to slot 1.
const char* const kTypes[5] = {"", "float", "vec2", "vec3", "vec4"};

// Pixels whose local contrast is below the threshold return unchanged, which also keeps the later
// division by range away from zero. The others are classed as a horizontal or vertical edge, and
// two probes walk along it until the brightness leaves the edge's average. With the growing steps
// a probe reaches at most 1 + 1 + 3 * 1.5 + 3 * 2 = 12.5 texels at normal quality and 28.5 at
// high. The nearer end decides how far the final sample shifts across the edge.
const char* const FXAA_FS = R"(uniform float u_quality;
float luma(vec3 c) { return dot(c, vec3(0.299, 0.587, 0.114)); }
vec3 at(vec2 p) { return textureLod(u_tex, p, 0.0).rgb; }
void main() {
    bool hq = u_quality > 0.5;
    vec2 r = u_rcp;
    vec3 cm = at(v_uv);
    float M = luma(cm);
    float N = luma(at(v_uv + vec2(0.0, r.y))), S = luma(at(v_uv - vec2(0.0, r.y)));
    float E = luma(at(v_uv + vec2(r.x, 0.0))), W = luma(at(v_uv - vec2(r.x, 0.0)));
    float mx = max(M, max(max(N, S), max(E, W))), mn = min(M, min(min(N, S), min(E, W)));
    float range = mx - mn;
    float thr = hq ? 0.0417 : 0.0625;
    if (range < max(thr, mx * 0.125)) { o = vec4(cm, 1.0); return; }
    float NW = luma(at(v_uv + vec2(-r.x, r.y))), NE = luma(at(v_uv + vec2(r.x, r.y)));
    float SW = luma(at(v_uv + vec2(-r.x, -r.y))), SE = luma(at(v_uv + vec2(r.x, -r.y)));
    bool horz = abs(NW + NE - 2.0 * N) + 2.0 * abs(W + E - 2.0 * M) + abs(SW + SE - 2.0 * S) >=
                abs(NW + SW - 2.0 * W) + 2.0 * abs(N + S - 2.0 * M) + abs(NE + SE - 2.0 * E);
    float l1 = horz ? S : W, l2 = horz ? N : E;
    float g1 = abs(l1 - M), g2 = abs(l2 - M);
    bool neg = g1 >= g2;
    float grad = 0.25 * max(g1, g2);
    float local = 0.5 * (M + (neg ? l1 : l2));
    vec2 step = horz ? vec2(0.0, r.y) : vec2(r.x, 0.0);
    if (neg) step = -step;
    vec2 along = horz ? vec2(r.x, 0.0) : vec2(0.0, r.y);
    vec2 c0 = v_uv + 0.5 * step;
    vec2 p1 = c0 - along, p2 = c0 + along;
    float e1 = luma(at(p1)) - local, e2 = luma(at(p2)) - local;
    bool d1 = abs(e1) >= grad, d2 = abs(e2) >= grad;
    int probes = hq ? 12 : 8;
    for (int i = 1; i < probes && !(d1 && d2); ++i) {
        float s = i < 2 ? 1.0 : (i < 5 ? 1.5 : (i < 8 ? 2.0 : 4.0));
        if (!d1) { p1 -= along * s; e1 = luma(at(p1)) - local; d1 = abs(e1) >= grad; }
        if (!d2) { p2 += along * s; e2 = luma(at(p2)) - local; d2 = abs(e2) >= grad; }
    }
    float dist1 = horz ? (v_uv.x - p1.x) : (v_uv.y - p1.y);
    float dist2 = horz ? (p2.x - v_uv.x) : (p2.y - v_uv.y);
    float dmin = min(dist1, dist2);
    float end = dist1 < dist2 ? e1 : e2;
    float edge = ((end < 0.0) != (M - local < 0.0)) ? 0.5 - dmin / (dist1 + dist2) : 0.0;
    float sub = clamp(abs((2.0 * (N + S + E + W) + NE + NW + SE + SW) / 12.0 - M) / range, 0.0, 1.0);
    sub = (3.0 - 2.0 * sub) * sub * sub;
    sub = 0.75 * sub * sub;
    o = vec4(at(v_uv + max(edge, sub) * step), 1.0);
}
)";

// The threshold has a soft knee of 0.15 on both sides. With u_thr 0.55, a brightness of 0.40 or
// less gives nothing, 0.55 keeps 0.15 * 0.15 / 0.6 = 0.0375, and from 0.70 on the result is simply
// brightness minus threshold, so the two curves meet without a step. The mask is averaged from
// four nearby points, so its borders fade instead of flickering on and off.
const char* const BLOOM_BRIGHT_FS = R"(uniform float u_thr;
void main() {
    vec2 d = vec2(0.25) / u_size;
    float m = 0.25 * (textureLod(u_mask, v_uv + vec2(d.x, d.y), 0.0).r + textureLod(u_mask, v_uv + vec2(-d.x, d.y), 0.0).r +
                      textureLod(u_mask, v_uv + vec2(d.x, -d.y), 0.0).r + textureLod(u_mask, v_uv - d, 0.0).r);
    vec3 c = textureLod(u_tex, v_uv, 0.0).rgb * m;
    float l = max(c.r, max(c.g, c.b));
    const float k = 0.15;
    float s = clamp(l - u_thr + k, 0.0, 2.0 * k);
    s = s * s / (4.0 * k + 0.00001);
    float w = max(s, l - u_thr) / max(l, 0.0001);
    o = vec4(c * w, 1.0);
}
)";

// Five fetches do the work of nine: the fractional offsets land between two texels, and linear
// filtering blends the pair. With nearest filtering the weights would fall on the wrong texels.
// The weights add up to 1 (0.227 + 2 * 0.316 + 2 * 0.070), so repeated passes spread the light
// without brightening it.
const char* const BLUR_FS = R"(uniform vec2 u_dir;
void main() {
    vec2 d = u_dir * u_rcp;
    vec3 c = textureLod(u_tex, v_uv, 0.0).rgb * 0.2270270;
    c += (textureLod(u_tex, v_uv + d * 1.3846154, 0.0).rgb + textureLod(u_tex, v_uv - d * 1.3846154, 0.0).rgb) * 0.3162162;
    c += (textureLod(u_tex, v_uv + d * 3.2307692, 0.0).rgb + textureLod(u_tex, v_uv - d * 3.2307692, 0.0).rgb) * 0.0702703;
    o = vec4(c, 1.0);
}
)";

// The mask is fetched by whole texel, unfiltered, with u_org taken off because gl_FragCoord counts
// from the corner of the window and not of the picture. Pixels outside the mask are discarded, so
// the blend leaves them untouched.
const char* const BLOOM_COMPOSITE_FS = R"(uniform float u_strength;
void main() {
    if (texelFetch(u_mask, ivec2(gl_FragCoord.xy) - u_org, 0).r < 0.5) discard;
    o = vec4(clamp(textureLod(u_bloom, v_uv, 0.0).rgb * u_strength, 0.0, 1.0), 0.0);
}
)";

struct ShaderRow {
    const char* name;
    const char* body;
};
// A new built-in shader needs a row here before a preset can name it; the name is the part after
// "builtin:".
const ShaderRow k_shaders[4] = {{"fxaa", FXAA_FS},
                                {"bloom_bright", BLOOM_BRIGHT_FS},
                                {"blur", BLUR_FS},
                                {"bloom_composite", BLOOM_COMPOSITE_FS}};

// Eight passes, so PFX_MAX_PASSES must be at least 8. The blur runs as three horizontal and
// vertical pairs whose step grows from 1 to 3 texels, each pass reading the one before, all at a
// quarter of the size to widen the glow cheaply. The text goes through the same parser as a
// player's file, so a slip in it shows up only when the preset is loaded.
const char* const BLOOM_PFX =
    "pfx 1\n"
    "# Glow from 3D and additive primitives only: the mask keeps 2D drawing out of it.\n"
    "# On synthesised in-between frames the real frame's bright and blur results are meant to be\n"
    "# reused and only the masked composite run. The bright pass reads the picture already scaled\n"
    "# down, and the composite blends onto the window.\n"
    "pass bright\nshader builtin:bloom_bright\ninput u_tex source_down\ninput u_mask mask\nscale 0.25\n"
    "format rgba16f\nuniform u_thr 0.55\ngenerated reuse\n"
    "pass h1\nshader builtin:blur\ninput u_tex previous\nscale 0.25\nformat rgba16f\nuniform u_dir 1 0\ngenerated reuse\n"
    "pass v1\nshader builtin:blur\ninput u_tex previous\nscale 0.25\nformat rgba16f\nuniform u_dir 0 1\ngenerated reuse\n"
    "pass h2\nshader builtin:blur\ninput u_tex previous\nscale 0.25\nformat rgba16f\nuniform u_dir 2 0\ngenerated reuse\n"
    "pass v2\nshader builtin:blur\ninput u_tex previous\nscale 0.25\nformat rgba16f\nuniform u_dir 0 2\ngenerated reuse\n"
    "pass h3\nshader builtin:blur\ninput u_tex previous\nscale 0.25\nformat rgba16f\nuniform u_dir 3 0\ngenerated reuse\n"
    "pass v3\nshader builtin:blur\ninput u_tex previous\nscale 0.25\nformat rgba16f\nuniform u_dir 0 3\ngenerated reuse\n"
    "pass composite\nshader builtin:bloom_composite\ninput u_bloom previous\ninput u_mask mask\nscale 1\n"
    "format rgba8\nuniform u_strength 1.0\ngenerated run\nblend screen\n";
// Scale, format, filter and blend are left to the defaults that the parser gives a new pass. The
// shader compares u_quality with 0.5, so 0 and 1 choose between its two settings.
const char* const FXAA_PFX = "pfx 1\npass fxaa\nshader builtin:fxaa\ninput u_tex source\nuniform u_quality 0\n";
const char* const FXAA_HQ_PFX = "pfx 1\npass fxaa\nshader builtin:fxaa\ninput u_tex source\nuniform u_quality 1\n";

// The message whole, however long the path it quotes: a reason cut mid-path names no file.
void put(std::string* out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void put(std::string* out, const char* fmt, ...) {
    // A caller that wants no message passes null, and the text is then not even formatted.
    if (!out) return;
    va_list ap;
    va_start(ap, fmt);
    *out = string_vprintf(fmt, ap);
    va_end(ap);
}

void copy_name(char* dst, size_t cap, const char* src) {
    // strncpy writes no terminator when the source fills the space, so the last byte is set by
    // hand. cap must be at least 1.
    std::strncpy(dst, src ? src : "", cap - 1);
    dst[cap - 1] = 0;
}

/* Reads one token at *p (spaces and tabs skipped first) into out (at most max characters kept,
 * the rest skipped). A token ends at the end, a space, a tab, '\n', '\r' or '#'. */
void token(const char** p, char* out, size_t max) {
    const char* s = *p;
    while (*s == ' ' || *s == '\t') ++s;
    size_t n = 0;
    // The stop character is not consumed. Further calls at a line end or a '#' therefore keep
    // returning an empty token, which is how the uniform loop finds its end and why no directive
    // can read into the next line.
    while (*s && *s != ' ' && *s != '\t' && *s != '\n' && *s != '\r' && *s != '#') {
        if (n < max) out[n++] = *s;
        ++s;
    }
    // Written even when n equals max, so out needs max + 1 bytes; callers pass their buffer size
    // less one.
    out[n] = 0;
    *p = s;
}

// The next word whole, however long: a shader's path cut to a buffer would read another file.
std::string token_text(const char** p) {
    const char* s = *p;
    while (*s == ' ' || *s == '\t') ++s;
    // The word ends at the same characters as in token, so a shader path cannot contain a space, a
    // tab or a '#'.
    const char* b = s;
    while (*s && *s != ' ' && *s != '\t' && *s != '\n' && *s != '\r' && *s != '#') ++s;
    *p = s;
    return std::string(b, static_cast<size_t>(s - b));
}

}  // namespace

// Draws one oversized triangle without a vertex buffer. Vertex ids 0, 1 and 2 give p = (0,0),
// (2,0) and (0,2), hence positions (-1,-1), (3,-1) and (-1,3), which cover the whole viewport
// while v_uv runs from 0 to 1 across the visible part.
const char* const PFX_VERTEX_TEXT =
    "#version 330\n"
    "out vec2 v_uv;\n"
    "void main() {\n"
    "    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));\n"
    "    v_uv = p;\n"
    "    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);\n"
    "}\n";

// The result points at constant text and must not be freed; an unknown or null name gives null.
const char* pfx_builtin_shader(const char* name) {
    for (const ShaderRow& r : k_shaders)
        if (name && std::strcmp(r.name, name) == 0) return r.body;
    return nullptr;
}

// Serves as the default loader, and pfx_file_loader also hands it the "builtin:" names. The
// context argument is ignored.
char* pfx_builtin_only(const char* arg, void*, std::string* msg) {
    if (std::strncmp(arg, "builtin:", 8) != 0) {
        put(msg, "built-in presets take built-in shaders only: '%s'", arg);
        return nullptr;
    }
    const char* body = pfx_builtin_shader(arg + 8);
    if (!body) {
        put(msg, "unknown built-in shader '%s'", arg + 8);
        return nullptr;
    }
    // The chain releases its shaders with std::free, so even a constant body has to be handed over
    // as a malloc copy.
    char* copy = static_cast<char*>(std::malloc(std::strlen(body) + 1));
    if (!copy) {
        put(msg, "out of memory");
        return nullptr;
    }
    std::strcpy(copy, body);
    return copy;
}

// Returns a malloc buffer that the caller frees, or null with the reason in msg.
char* pfx_read_file(const char* path, std::string* msg) {
    // Through the bounded regular-file reader: a FIFO named as a shader would hold the thread
    // that loads it until a writer came.
    std::string text, why;
    switch (cvx::platform::read_bounded_file(path, 1048576ull, &text, &why, "a shader file")) {
    case cvx::platform::BoundedRead::kOk: break;
    case cvx::platform::BoundedRead::kRefused:
        // One result code covers both a file of the wrong kind and one above the cap, so the
        // wording of the reason tells them apart. If the reader's text lost the word "regular", a
        // FIFO would be reported as too large.
        if (why.find("regular") != std::string::npos)
            put(msg, "'%s' is not a regular file", path);
        else
            put(msg, "'%s' too large", path);
        return nullptr;
    default: put(msg, "cannot open '%s'", path); return nullptr;
    }
    char* out = static_cast<char*>(std::malloc(text.size() + 1));
    if (!out) {
        put(msg, "out of memory");
        return nullptr;
    }
    std::memcpy(out, text.data(), text.size());
    // The parser and the string functions stop at this terminator; a zero byte inside the file
    // ends the text there.
    out[text.size()] = 0;
    return out;
}

char* pfx_file_loader(const char* arg, void* ctx, std::string* msg) {
    if (std::strncmp(arg, "builtin:", 8) == 0) return pfx_builtin_only(arg, nullptr, msg);
    // ctx is the preset's folder as a C string. With folder "fx", the argument "glow.fs" opens
    // "fx/glow.fs", while "/a/glow.fs" is taken as it stands; a null or empty folder leaves the
    // name relative to the working directory.
    const char* folder = static_cast<const char*>(ctx);
    // Joined whole: a path cut to fit a buffer would read another file.
    const std::string path = (arg[0] == '/' || !folder || !folder[0]) ? std::string(arg)
                                                                      : std::string(folder) + "/" + arg;
    return pfx_read_file(path.c_str(), msg);
}

void pfx_chain_free(PfxChain* chain) {
    if (!chain) return;
    // Walks all slots and not just the first pass_count, so a chain must have been zeroed or
    // parsed before it gets here; a garbage pointer in an unused slot would be freed. The PfxChain
    // itself stays with the caller, and a second call does nothing more.
    for (PfxPass& p : chain->passes) {
        std::free(p.shader);
        p.shader = nullptr;
    }
    chain->pass_count = 0;
}

// Reads the text line by line, each directive changing the most recently opened pass, then checks
// rules that need the whole chain. Returns 1 with a filled chain that the caller releases through
// pfx_chain_free, or 0 with the shaders already freed.
int pfx_chain_parse(const char* text, const char* name, PfxLoader loader, void* ctx, PfxChain* chain, std::string* err) {
    // The old contents are overwritten, not freed. A chain that still owns shader text must go
    // through pfx_chain_free first or that memory is lost.
    std::memset(chain, 0, sizeof *chain);
    copy_name(chain->name, sizeof chain->name, name);
    if (!loader) loader = pfx_builtin_only;
    if (!text) text = "";
    std::string line_err;
    int line = 0, header = 0;
    // Faults found inside a line leave through here, so the line number is added and the shaders
    // loaded so far are released in one place.
    auto fail_line = [&]() {
        put(err, "line %d: %s", line, line_err.c_str());
        pfx_chain_free(chain);
        return 0;
    };
    const char* p = text;
    while (*p) {
        ++line;
        const char* eol = std::strchr(p, '\n');
        // A last line without a newline moves to the terminator, which ends the loop.
        const char* next = eol ? eol + 1 : p + std::strlen(p);
        const char* s = p;
        char dir[32];
        token(&s, dir, 31);
        // p moves on before any continue below, so a skipped line cannot be read again; s keeps
        // the position inside the current line.
        p = next;
        // Blank and comment lines give an empty word. They were already counted, so reported line
        // numbers match the player's editor.
        if (!dir[0]) continue;
        if (!header) {
            char ver[16];
            token(&s, ver, 15);
            if (std::strcmp(dir, "pfx") != 0 || std::strcmp(ver, "1") != 0) {
                put(&line_err, "expected 'pfx 1' first");
                return fail_line();
            }
            header = 1;
            continue;
        }
        if (std::strcmp(dir, "pass") == 0) {
            if (chain->pass_count >= PFX_MAX_PASSES) {
                put(&line_err, "more than %d passes", PFX_MAX_PASSES);
                return fail_line();
            }
            char pname[32];
            // Names are cut to 31 characters, so two passes that differ only after that count as
            // duplicates.
            token(&s, pname, 31);
            if (!pname[0]) {
                put(&line_err, "pass needs a name");
                return fail_line();
            }
            for (int i = 0; i < chain->pass_count; ++i) {
                if (std::strcmp(chain->passes[i].name, pname) == 0) {
                    put(&line_err, "duplicate pass '%s'", pname);
                    return fail_line();
                }
            }
            PfxPass& np = chain->passes[chain->pass_count++];
            // Zero is the default for every choice: rgba8, linear, replace and run. Scale is the
            // exception, since 0 is not a valid scale, and is set just below.
            std::memset(&np, 0, sizeof np);
            std::strcpy(np.name, pname);
            np.scale = 1.0f;
            continue;
        }
        if (chain->pass_count == 0) {
            put(&line_err, "'%s' outside a pass", dir);
            return fail_line();
        }
        PfxPass& ps = chain->passes[chain->pass_count - 1];
        if (std::strcmp(dir, "shader") == 0) {
            const std::string arg = token_text(&s);
            if (arg.empty()) {
                put(&line_err, "shader needs an argument");
                return fail_line();
            }
            // A second shader line in the same pass replaces the first, whose text would otherwise
            // leak.
            std::free(ps.shader);
            ps.shader = nullptr;
            std::string msg;
            // The pass takes ownership of what the loader returns, so a custom loader must
            // allocate with malloc and explain a null result in msg.
            ps.shader = loader(arg.c_str(), ctx, &msg);
            if (!ps.shader) {
                put(&line_err, "%s", msg.c_str());
                return fail_line();
            }
        } else if (std::strcmp(dir, "input") == 0) {
            char sampler[32], src[32];
            token(&s, sampler, 31);
            token(&s, src, 31);
            if (!sampler[0] || !src[0]) {
                put(&line_err, "input <sampler> <source>");
                return fail_line();
            }
            if (ps.input_count >= PFX_MAX_INPUTS) {
                put(&line_err, "more than %d inputs", PFX_MAX_INPUTS);
                return fail_line();
            }
            int code;
            // An input's source is either a PFX_SRC_ code or the index of an earlier pass;
            // "previous" in the third pass (index 2) stores 1.
            const int cur = chain->pass_count - 1;
            if (std::strcmp(src, "source") == 0) code = PFX_SRC_SOURCE;
            else if (std::strcmp(src, "source_down") == 0) code = PFX_SRC_SOURCE_DOWN;
            else if (std::strcmp(src, "mask") == 0) {
                code = PFX_SRC_MASK;
                // Raised for the whole chain as soon as one pass reads the mask; uses_depth works
                // the same way.
                chain->uses_mask = 1;
            } else if (std::strcmp(src, "depth") == 0) {
                code = PFX_SRC_DEPTH;
                chain->uses_depth = 1;
            } else if (std::strcmp(src, "history") == 0) code = PFX_SRC_HISTORY;
            else if (std::strcmp(src, "previous") == 0) {
                if (cur == 0) {
                    put(&line_err, "the first pass has no previous");
                    return fail_line();
                }
                code = cur - 1;
            } else {
                code = -100;
                // The search stops before the current pass, so a pass can read neither itself nor
                // a later one. The fixed words were tested first, so a pass called "mask" cannot
                // be reached by its name.
                for (int i = 0; i < cur; ++i)
                    if (std::strcmp(chain->passes[i].name, src) == 0) code = i;
                if (code == -100) {
                    put(&line_err,
                        "unknown input '%s' (source, mask, depth, history, previous or an earlier pass)", src);
                    return fail_line();
                }
            }
            PfxInput& in = ps.inputs[ps.input_count++];
            // The token has at most 31 characters plus its terminator, so the sampler field must
            // hold 32 bytes. The same goes for the pass and uniform names.
            std::strcpy(in.sampler, sampler);
            in.source = code;
        } else if (std::strcmp(dir, "scale") == 0) {
            char v[32];
            token(&s, v, 31);
            const float f = v[0] ? std::strtof(v, nullptr) : 0.0f;
            // Written as a negated range so that NaN, which fails both comparisons, is refused
            // too. A missing value became 0 above and is also refused.
            if (!(f > 0.0f && f <= 4.0f)) {
                put(&line_err, "scale must be in (0, 4]");
                return fail_line();
            }
            ps.scale = f;
        } else if (std::strcmp(dir, "format") == 0 || std::strcmp(dir, "filter") == 0 ||
                   std::strcmp(dir, "blend") == 0 || std::strcmp(dir, "generated") == 0) {
            struct Choice {
                const char *dir, *a, *b, *msg;
                // Points into the current pass; the first word of a row stores 0 there and the
                // second stores 1. A missing value is an empty string, matches neither and gives
                // the row's message.
                int* field;
            } const choices[4] = {{"format", "rgba8", "rgba16f", "format must be rgba8 or rgba16f", &ps.format},
                                  {"filter", "linear", "nearest", "filter must be linear or nearest", &ps.filter},
                                  {"blend", "replace", "screen", "blend must be replace or screen", &ps.blend},
                                  {"generated", "run", "reuse", "generated must be reuse or run", &ps.generated}};
            char v[16];
            token(&s, v, 15);
            for (const Choice& c : choices) {
                if (std::strcmp(dir, c.dir) != 0) continue;
                if (std::strcmp(v, c.a) == 0) *c.field = 0;
                else if (std::strcmp(v, c.b) == 0) *c.field = 1;
                else {
                    put(&line_err, "%s", c.msg);
                    return fail_line();
                }
            }
        } else if (std::strcmp(dir, "uniform") == 0) {
            if (ps.uniform_count >= PFX_MAX_UNIFORMS) {
                put(&line_err, "more than %d uniforms", PFX_MAX_UNIFORMS);
                return fail_line();
            }
            char uname[32];
            token(&s, uname, 31);
            if (!uname[0]) {
                put(&line_err, "uniform needs a name");
                return fail_line();
            }
            // Filled locally and copied into the pass only once the line has proved good. Values
            // the line does not give stay 0.
            PfxUniform u{};
            std::strcpy(u.name, uname);
            for (;;) {
                char v[32];
                token(&s, v, 31);
                if (!v[0]) break;
                if (u.count >= 4) continue;  // a fifth value and beyond are ignored
                char* end = nullptr;
                const float f = std::strtof(v, &end);
                // The entire word has to be a number, so "1.0f" is refused because the 'f' is left
                // over.
                if (end == v || *end != 0) {
                    put(&line_err, "bad number '%s'", v);
                    return fail_line();
                }
                u.values[u.count++] = f;
            }
            if (u.count < 1) {
                put(&line_err, "uniform '%s' needs 1..4 values", uname);
                return fail_line();
            }
            ps.uniforms[ps.uniform_count++] = u;
        } else {
            put(&line_err, "unknown directive '%s'", dir);
            return fail_line();
        }
    }
    if (!header || chain->pass_count == 0) {
        put(&line_err, "%s", header ? "no passes" : "empty preset");
        return fail_line();
    }
    // Checked after the last line because a pass may name its shader after its other directives.
    // There is no single line to blame, so the message names the pass instead.
    for (int i = 0; i < chain->pass_count; ++i) {
        if (!chain->passes[i].shader) {
            put(err, "pass '%s' has no shader", chain->passes[i].name);
            pfx_chain_free(chain);
            return 0;
        }
    }
    PfxPass& last = chain->passes[chain->pass_count - 1];
    // The last pass is forced to full size and to run on generated frames, whatever the preset
    // asked for: "scale 0.5" there is accepted and then becomes 1. In a one-pass preset this
    // applies to that pass.
    last.scale = 1.0f;
    last.generated = 0;
    for (int i = 0; i + 1 < chain->pass_count; ++i) {
        if (chain->passes[i].blend == 1) {
            put(err, "pass '%s': only the last pass may blend", chain->passes[i].name);
            pfx_chain_free(chain);
            return 0;
        }
    }
    return 1;
}

int pfx_chain_load_file(const char* path, PfxChain* chain, std::string* err) {
    // Cleared before the read so that after a failed read the chain is empty and can still be
    // given to pfx_chain_free.
    std::memset(chain, 0, sizeof *chain);
    char* text = pfx_read_file(path, err);
    if (!text) return 0;
    std::string folder(path);
    const size_t cut = folder.find_last_of("/\\");
    // "fx/glow.pfx" gives "fx"; a bare file name gives an empty folder, and its shaders are then
    // looked up as written.
    folder = cut == std::string::npos ? std::string() : folder.substr(0, cut);
    // The cast only fits the loader's void* context; pfx_file_loader reads the folder and does not
    // change it. The chain keeps its own copies, so the text can be freed right after.
    const int ok = pfx_chain_parse(text, path, pfx_file_loader, const_cast<char*>(folder.c_str()), chain, err);
    std::free(text);
    return ok;
}

int pfx_chain_builtin(const char* name, PfxChain* chain, std::string* err) {
    const char* text = nullptr;
    if (name && std::strcmp(name, "bloom") == 0) text = BLOOM_PFX;
    else if (name && std::strcmp(name, "fxaa") == 0) text = FXAA_PFX;
    else if (name && std::strcmp(name, "fxaa_hq") == 0) text = FXAA_HQ_PFX;
    if (!text) {
        std::memset(chain, 0, sizeof *chain);
        put(err, "unknown preset '%s'", name ? name : "");
        return 0;
    }
    return pfx_chain_parse(text, name, pfx_builtin_only, nullptr, chain, err);
}

// Sets the uniform in every pass that has one of this name and returns how many were changed, 0
// when none matched.
int pfx_chain_set_uniform(PfxChain* chain, const char* name, int count, const float* values) {
    if (!chain || !name) return 0;
    int changed = 0;
    for (int i = 0; i < chain->pass_count; ++i) {
        PfxPass& ps = chain->passes[i];
        for (int k = 0; k < ps.uniform_count; ++k) {
            PfxUniform& u = ps.uniforms[k];
            if (std::strcmp(u.name, name) != 0) continue;
            // The count also picks the GLSL type in pfx_pass_fragment_text, so changing it makes a
            // fragment text built earlier disagree with the chain.
            u.count = count < 4 ? count : 4;
            if (count > 0 && values) std::memcpy(u.values, values, sizeof(float) * static_cast<size_t>(u.count));
            ++changed;
        }
    }
    return changed;
}

// Puts the version line, the common uniforms and the preset's own declarations in front of the
// body, so a shader file must not bring its own #version. The pass index is not checked and must
// be below pass_count.
std::string pfx_pass_fragment_text(const PfxChain* chain, int pass) {
    const PfxPass& ps = chain->passes[pass];
    std::string t =
        "#version 330\n"
        "in vec2 v_uv;\n"
        "out vec4 o;\n"
        "uniform vec2 u_rcp;\n"
        "uniform vec2 u_size;\n"
        "uniform ivec2 u_org;\n"
        "uniform float u_time;\n"
        "uniform vec4 u_proj;\n";
    const std::string body = ps.shader ? ps.shader : "";
    for (int i = 0; i < ps.input_count; ++i) {
        // Samplers are declared without looking at the body, which is why the built-in shaders use
        // u_tex and u_mask undeclared.
        t += std::string("uniform sampler2D ") + ps.inputs[i].sampler + ";\n";
    }
    for (int k = 0; k < ps.uniform_count; ++k) {
        const int c = ps.uniforms[k].count;
        const std::string decl = std::string(kTypes[c >= 1 && c <= 4 ? c : 1]) + " " + ps.uniforms[k].name + ";";
        // A body that already declares the uniform keeps its own line, since a second one could
        // fail to compile. For u_thr with one value the search is for "float u_thr;", spelled
        // exactly so with a single space.
        if (body.find(decl) == std::string::npos) t += "uniform " + decl + "\n";
    }
    return t + body;
}
