/* The post-effect preset language ("pfx 1"): a line-oriented list of at most 16 passes, each a
 * fragment shader body with its inputs, constants and output settings. Parser, shader loaders,
 * the built-in shaders and presets, and the fragment text a pass compiles from. No GL here.
 * Declared here for the OpenGL post chain; defined in present/post_preset.cpp. */
#ifndef CVX_GL_POST_PRESET_H
#define CVX_GL_POST_PRESET_H

#include <stddef.h>

#include <string>

enum { PFX_MAX_PASSES = 16, PFX_MAX_INPUTS = 4, PFX_MAX_UNIFORMS = 8 };
enum PfxSource { PFX_SRC_SOURCE = -1, PFX_SRC_MASK = -2, PFX_SRC_SOURCE_DOWN = -3, PFX_SRC_DEPTH = -4, PFX_SRC_HISTORY = -5 };

struct PfxInput {
    char sampler[32];
    int source;  // a PfxSource, or the index of an earlier pass
};
struct PfxUniform {
    char name[32];
    int count;  // 1..4 components
    float values[4];
};
struct PfxPass {
    char name[32];
    char* shader;  // fragment body, owned by the chain
    float scale;
    int format;     // 0 rgba8, 1 rgba16f
    int filter;     // 0 linear, 1 nearest
    int generated;  // 0 run, 1 reuse
    int blend;      // 0 replace, 1 screen
    int input_count;
    int uniform_count;
    PfxInput inputs[PFX_MAX_INPUTS];
    PfxUniform uniforms[PFX_MAX_UNIFORMS];
};
struct PfxChain {
    char name[32];
    int pass_count;
    int uses_mask;
    int uses_depth;
    PfxPass passes[PFX_MAX_PASSES];
};

/* A shader loader: a newly allocated (malloc) NUL-terminated text the chain then owns, or null
 * with a message in `msg` (whole, whatever path it quotes). */
typedef char* (*PfxLoader)(const char* arg, void* ctx, std::string* msg);

int pfx_chain_parse(const char* text, const char* name, PfxLoader loader, void* ctx, PfxChain* chain, std::string* err);
char* pfx_builtin_only(const char* arg, void* ctx, std::string* msg);
/* ctx is the preset's folder (const char*); relative paths resolve against it. */
char* pfx_file_loader(const char* arg, void* ctx, std::string* msg);
/* At most 1 MiB; the bytes as they are. */
char* pfx_read_file(const char* path, std::string* msg);
int pfx_chain_load_file(const char* path, PfxChain* chain, std::string* err);
int pfx_chain_builtin(const char* name, PfxChain* chain, std::string* err);
const char* pfx_builtin_shader(const char* name);
void pfx_chain_free(PfxChain* chain);
int pfx_chain_set_uniform(PfxChain* chain, const char* name, int count, const float* values);

/* The whole fragment text of pass i: the common prologue, the input samplers, the pass's uniform
 * declarations the body does not make itself, then the body. */
std::string pfx_pass_fragment_text(const PfxChain* chain, int pass);
/* The vertex stage every pass shares. */
extern const char* const PFX_VERTEX_TEXT;

#endif
