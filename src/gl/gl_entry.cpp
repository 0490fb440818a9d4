/*
 * Holds the renderer's GL function pointers and fills them at context start. gl_entry_load runs
 * both lists through fetch, which turns a list name into the driver's name, may hide it for a
 * test, then asks the caller's lookup. p_glBindFramebuffer is set apart: it points at a wrapper
 * that can swap framebuffer 0 for a present slot before calling the raw binder. The pointers are
 * plain globals and start null, so the load has to come before any call through them.
 */
#include "gl/gl_entry.h"

#include <cstring>
#include <string>

#define CVX_GL_DEFINE(type, name) type p_##name = nullptr;
CVX_GL_REQUIRED(CVX_GL_DEFINE)
CVX_GL_OPTIONAL(CVX_GL_DEFINE)
#undef CVX_GL_DEFINE
PFNGLBINDFRAMEBUFFERPROC p_glBindFramebuffer = nullptr;
GLuint (*g_gl_fb0_target)(void) = nullptr;

namespace {
std::string s_hidden;

/* The raw binder is the driver's glBindFramebuffer. */
const char* driver_name(const char* ours) {
    return std::strcmp(ours, "glBindFramebuffer_raw") == 0 ? "glBindFramebuffer" : ours;
}

void* fetch(void* (*lookup)(const char*), const char* ours) {
    const char* name = driver_name(ours);
    // The test is against the driver's spelling, so hiding "glBindFramebuffer" takes the raw
    // binder away, while hiding "glBindFramebuffer_raw" matches nothing. A hidden name never
    // reaches the lookup.
    if (!s_hidden.empty() && s_hidden == name) return nullptr;
    return lookup(name);
}

/* While the present thread runs, the window's framebuffer is the current present slot. */
void APIENTRY bind_framebuffer_redirect(GLenum target, GLuint fbo) {
    // Only a bind of 0 is redirected; a nonzero fbo passes through unchanged. With no callback, or
    // a callback that answers 0, the bind still reaches the window.
    if (fbo == 0 && g_gl_fb0_target) {
        const GLuint slot = g_gl_fb0_target();
        if (slot) fbo = slot;
    }
    p_glBindFramebuffer_raw(target, fbo);
}
}  // namespace

// A missing entry does not stop the load: with two required names absent the rest are still
// fetched and the result is 2. A missing optional one leaves its pointer null and the count alone.
// Loading again overwrites every pointer.
int gl_entry_load(void* (*lookup)(const char* name)) {
    int missing = 0;
#define CVX_GL_LOAD_REQ(type, name)                          \
    p_##name = reinterpret_cast<type>(fetch(lookup, #name)); \
    if (!p_##name) ++missing;
#define CVX_GL_LOAD_OPT(type, name) p_##name = reinterpret_cast<type>(fetch(lookup, #name));
    CVX_GL_REQUIRED(CVX_GL_LOAD_REQ)
    CVX_GL_OPTIONAL(CVX_GL_LOAD_OPT)
#undef CVX_GL_LOAD_REQ
#undef CVX_GL_LOAD_OPT
    p_glBindFramebuffer = p_glBindFramebuffer_raw ? bind_framebuffer_redirect : nullptr;
    return missing;
}

// The name is copied, so the caller's buffer need not outlive the call. Null is replaced first
// because a std::string must not be assigned from a null pointer. It affects later loads only;
// pointers already fetched stay.
void gl_entry_testing_hide(const char* name) { s_hidden = name ? name : ""; }
