/* The GL state around presentation-GPU work: saved before the first GL call of an entry point
 * and put back before it returns. */
#ifndef CVX_GL_GL_PRESENTATION_GPU_STATE_H
#define CVX_GL_GL_PRESENTATION_GPU_STATE_H

#include "gl/gl_entry.h"

namespace glr {

struct PresentationGpuGlState {
    GLint draw_fbo, read_fbo, program, vao, array_buffer, active_unit;
    GLint tex2d[3];
    GLint viewport[4], scissor[4];
    GLint blend_src_rgb, blend_dst_rgb, blend_src_alpha, blend_dst_alpha, blend_eq_rgb, blend_eq_alpha;
    GLfloat blend_color[4], clear_color[4];
    GLboolean color_mask[4], depth_mask;
    GLint clear_stencil;
    struct Face {
        GLint func, ref, value_mask, write_mask, fail, zfail, zpass;
    } face[2];  // front, back
    /* BLEND, STENCIL_TEST, DEPTH_TEST, SCISSOR_TEST, CULL_FACE, FRAMEBUFFER_SRGB, RASTERIZER_DISCARD */
    int enabled[7];
    GLint pack_buffer, pack_row_length, pack_alignment, unpack_buffer, renderbuffer;
};

/* The separate-face stencil entry points, resolved on first need (null until then). */
typedef void(APIENTRY* PgpuStencilFuncSeparate)(GLenum, GLenum, GLint, GLuint);
typedef void(APIENTRY* PgpuStencilMaskSeparate)(GLenum, GLuint);
typedef void(APIENTRY* PgpuStencilOpSeparate)(GLenum, GLenum, GLenum, GLenum);
extern PgpuStencilFuncSeparate pgpu_stencil_func;
extern PgpuStencilMaskSeparate pgpu_stencil_mask;
extern PgpuStencilOpSeparate pgpu_stencil_op;

void pgpu_state_save(PresentationGpuGlState* s);
/* Needs the three separate-face entry points (availability guarantees them). */
void pgpu_state_restore(const PresentationGpuGlState* s);

}  // namespace glr

#endif
