/* GL entry points of the renderer. GL 1.1 comes from the system GL library; every later function
 * is fetched from the driver into a p_ pointer when the context comes up. */
#ifndef CVX_GL_GL_ENTRY_H
#define CVX_GL_GL_ENTRY_H

/* gl.h comes before glext.h because the PFNGL types used in both lists are built on its basic
   types, such as GLenum and GLuint. The p_ prefix on the pointers keeps them apart from the gl
   names that belong to the GL headers and library. */
#define GL_GLEXT_PROTOTYPES 0
#include <GL/gl.h>
#include <GL/glext.h>

/* Required entry points: initialisation fails when one is missing. */
#define CVX_GL_REQUIRED(X)                                                              \
    X(PFNGLCREATESHADERPROC, glCreateShader)                                            \
    X(PFNGLSHADERSOURCEPROC, glShaderSource)                                            \
    X(PFNGLCOMPILESHADERPROC, glCompileShader)                                          \
    X(PFNGLGETSHADERIVPROC, glGetShaderiv)                                              \
    X(PFNGLGETSHADERINFOLOGPROC, glGetShaderInfoLog)                                    \
    X(PFNGLDELETESHADERPROC, glDeleteShader)                                            \
    X(PFNGLCREATEPROGRAMPROC, glCreateProgram)                                          \
    X(PFNGLATTACHSHADERPROC, glAttachShader)                                            \
    X(PFNGLLINKPROGRAMPROC, glLinkProgram)                                              \
    X(PFNGLGETPROGRAMIVPROC, glGetProgramiv)                                            \
    X(PFNGLGETPROGRAMINFOLOGPROC, glGetProgramInfoLog)                                  \
    X(PFNGLUSEPROGRAMPROC, glUseProgram)                                                \
    X(PFNGLGETUNIFORMLOCATIONPROC, glGetUniformLocation)                                \
    X(PFNGLUNIFORM1IPROC, glUniform1i)                                                  \
    X(PFNGLUNIFORM1FPROC, glUniform1f)                                                  \
    X(PFNGLUNIFORM2IPROC, glUniform2i)                                                  \
    X(PFNGLUNIFORM4IPROC, glUniform4i)                                                  \
    X(PFNGLUNIFORM2FPROC, glUniform2f)                                                  \
    X(PFNGLUNIFORM4FPROC, glUniform4f)                                                  \
    X(PFNGLUNIFORM3FPROC, glUniform3f)                                                  \
    X(PFNGLUNIFORM4FVPROC, glUniform4fv)                                                \
    X(PFNGLBLENDCOLORPROC, glBlendColor)                                                \
    X(PFNGLBLENDFUNCSEPARATEPROC, glBlendFuncSeparate)                                  \
    X(PFNGLBLENDEQUATIONSEPARATEPROC, glBlendEquationSeparate)                          \
    X(PFNGLGENVERTEXARRAYSPROC, glGenVertexArrays)                                      \
    X(PFNGLBINDVERTEXARRAYPROC, glBindVertexArray)                                      \
    X(PFNGLDELETEVERTEXARRAYSPROC, glDeleteVertexArrays)                                \
    X(PFNGLACTIVETEXTUREPROC, glActiveTexture)                                          \
    X(PFNGLGENBUFFERSPROC, glGenBuffers)                                                \
    X(PFNGLDELETEBUFFERSPROC, glDeleteBuffers)                                          \
    X(PFNGLBINDBUFFERPROC, glBindBuffer)                                                \
    X(PFNGLBUFFERDATAPROC, glBufferData)                                                \
    X(PFNGLTEXBUFFERPROC, glTexBuffer)                                                  \
    X(PFNGLGENERATEMIPMAPPROC, glGenerateMipmap)                                        \
    X(PFNGLVERTEXATTRIBPOINTERPROC, glVertexAttribPointer)                              \
    X(PFNGLVERTEXATTRIBIPOINTERPROC, glVertexAttribIPointer)                            \
    X(PFNGLENABLEVERTEXATTRIBARRAYPROC, glEnableVertexAttribArray)                      \
    X(PFNGLBINDFRAGDATALOCATIONINDEXEDPROC, glBindFragDataLocationIndexed)              \
    X(PFNGLGENFRAMEBUFFERSPROC, glGenFramebuffers)                                      \
    X(PFNGLBINDFRAMEBUFFERPROC, glBindFramebuffer_raw)                                  \
    X(PFNGLDELETEFRAMEBUFFERSPROC, glDeleteFramebuffers)                                \
    X(PFNGLFRAMEBUFFERTEXTURE2DPROC, glFramebufferTexture2D)                            \
    X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, glCheckFramebufferStatus)                        \
    X(PFNGLBLITFRAMEBUFFERPROC, glBlitFramebuffer)                                      \
    X(PFNGLGENRENDERBUFFERSPROC, glGenRenderbuffers)                                    \
    X(PFNGLDELETERENDERBUFFERSPROC, glDeleteRenderbuffers)                              \
    X(PFNGLBINDRENDERBUFFERPROC, glBindRenderbuffer)                                    \
    X(PFNGLRENDERBUFFERSTORAGEPROC, glRenderbufferStorage)                              \
    X(PFNGLFRAMEBUFFERRENDERBUFFERPROC, glFramebufferRenderbuffer)

/* Optional entry points: the features that need them switch themselves off. */
#define CVX_GL_OPTIONAL(X)                                                              \
    X(PFNGLGENQUERIESPROC, glGenQueries)                                                \
    X(PFNGLDELETEQUERIESPROC, glDeleteQueries)                                          \
    X(PFNGLBEGINQUERYPROC, glBeginQuery)                                                \
    X(PFNGLENDQUERYPROC, glEndQuery)                                                    \
    X(PFNGLGETQUERYOBJECTUI64VPROC, glGetQueryObjectui64v)                              \
    X(PFNGLGETQUERYOBJECTIVPROC, glGetQueryObjectiv)                                    \
    X(PFNGLQUERYCOUNTERPROC, glQueryCounter)                                            \
    X(PFNGLDELETEPROGRAMPROC, glDeleteProgram)                                          \
    X(PFNGLMAPBUFFERPROC, glMapBuffer)                                                  \
    X(PFNGLUNMAPBUFFERPROC, glUnmapBuffer)                                              \
    X(PFNGLFENCESYNCPROC, glFenceSync)                                                  \
    X(PFNGLWAITSYNCPROC, glWaitSync)                                                    \
    X(PFNGLDELETESYNCPROC, glDeleteSync)

/* Each list row becomes one declaration: X(PFNGLUSEPROGRAMPROC, glUseProgram) gives extern
   PFNGLUSEPROGRAMPROC p_glUseProgram. The semicolon sits inside the macro because the rows follow
   one another with nothing between them. gl_entry.cpp expands the same rows to define and load the
   pointers, so a new row needs no other edit. Its type must match the function, since the loader
   casts without a check, and its name is also the string the driver is asked for, with
   glBindFramebuffer_raw the one name translated first. */
#define CVX_GL_DECLARE(type, name) extern type p_##name;
/* After a load that returned 0, the required pointers are non-null, but an optional one may still
   be null and has to be tested before use. Optional entries are fetched one by one, so finding
   glFenceSync says nothing about glWaitSync or glDeleteSync; a feature has to test each one it
   calls. This also declares p_glBindFramebuffer_raw, which skips the redirect: binding 0 through
   it reaches the window even while a present slot is current. */
CVX_GL_REQUIRED(CVX_GL_DECLARE)
CVX_GL_OPTIONAL(CVX_GL_DECLARE)
#undef CVX_GL_DECLARE

/* Every framebuffer binding goes through here, so a later present thread can redirect the
 * default framebuffer to its own slot. */
extern PFNGLBINDFRAMEBUFFERPROC p_glBindFramebuffer;
/* Set while the present thread runs: the framebuffer that stands for the window (0: the window). */
extern GLuint (*g_gl_fb0_target)(void);

/* Fetches every pointer through `lookup`; returns the number of required ones missing. Names
 * hidden by the test seam below answer null. */
int gl_entry_load(void* (*lookup)(const char* name));
/* Test seam: pretend the driver lacks `name` (null: hide nothing). */
void gl_entry_testing_hide(const char* name);

#endif
