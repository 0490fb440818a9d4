// The GL state the presentation GPU saves before it touches GL and puts back afterwards, so the
// renderer's own bindings and switches are exactly as they were.
#include "gl/gl_presentation_gpu_state.h"

#include "gl/gl_internal.h"

namespace glr {

namespace {

// Snapshots the OpenGL context state into a caller-owned struct and later writes it back
// unconditionally, field by field. The save only queries, apart from briefly moving the active
// texture unit, so it has to run before the caller's first state change; the restore then needs
// that filled struct and the same context current. Both halves walk this table by index, which
// ties each slot of the saved switches to one capability. The first two slots go through the
// capability cache instead of direct GL calls.
const GLenum kPgpuEnables[7] = {GL_BLEND, GL_STENCIL_TEST, GL_DEPTH_TEST, GL_SCISSOR_TEST, GL_CULL_FACE,
                                GL_FRAMEBUFFER_SRGB, GL_RASTERIZER_DISCARD};

// For names that answer with a single integer; a four-value name such as GL_VIEWPORT would write
// past v. A query that GL rejects leaves v at 0.
GLint geti(GLenum name) {
    GLint v = 0;
    glGetIntegerv(name, &v);
    return v;
}

}  // namespace

// The restore calls all three without a null check, so they must be resolved before it runs; the
// save does not use them.
PgpuStencilFuncSeparate pgpu_stencil_func = nullptr;
PgpuStencilMaskSeparate pgpu_stencil_mask = nullptr;
PgpuStencilOpSeparate pgpu_stencil_op = nullptr;

void pgpu_state_save(PresentationGpuGlState* s) {
    // Draw and read framebuffers are kept apart because they can differ, and binding
    // GL_FRAMEBUFFER would set both at once.
    s->draw_fbo = geti(GL_DRAW_FRAMEBUFFER_BINDING);
    s->read_fbo = geti(GL_READ_FRAMEBUFFER_BINDING);
    s->program = geti(GL_CURRENT_PROGRAM);
    s->vao = geti(GL_VERTEX_ARRAY_BINDING);
    s->array_buffer = geti(GL_ARRAY_BUFFER_BINDING);
    // Read before the loop below changes it. The value is the enum, not an index: unit 5 is stored
    // as GL_TEXTURE0 + 5.
    s->active_unit = geti(GL_ACTIVE_TEXTURE);
    for (int i = 0; i < 3; ++i) {
        // GL_TEXTURE_BINDING_2D answers for the active unit only, so each of units 0 to 2 is
        // selected before its query.
        p_glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(i));
        s->tex2d[i] = geti(GL_TEXTURE_BINDING_2D);
    }
    p_glActiveTexture(static_cast<GLenum>(s->active_unit));
    glGetIntegerv(GL_VIEWPORT, s->viewport);
    glGetIntegerv(GL_SCISSOR_BOX, s->scissor);
    s->blend_src_rgb = geti(GL_BLEND_SRC_RGB);
    s->blend_dst_rgb = geti(GL_BLEND_DST_RGB);
    s->blend_src_alpha = geti(GL_BLEND_SRC_ALPHA);
    s->blend_dst_alpha = geti(GL_BLEND_DST_ALPHA);
    s->blend_eq_rgb = geti(GL_BLEND_EQUATION_RGB);
    s->blend_eq_alpha = geti(GL_BLEND_EQUATION_ALPHA);
    glGetFloatv(GL_BLEND_COLOR, s->blend_color);
    glGetFloatv(GL_COLOR_CLEAR_VALUE, s->clear_color);
    glGetBooleanv(GL_COLOR_WRITEMASK, s->color_mask);
    glGetBooleanv(GL_DEPTH_WRITEMASK, &s->depth_mask);
    s->clear_stencil = geti(GL_STENCIL_CLEAR_VALUE);
    // Row 0 is front and row 1 back; the columns follow the order in which the loop below reads
    // them.
    const GLenum names[2][7] = {{GL_STENCIL_FUNC, GL_STENCIL_REF, GL_STENCIL_VALUE_MASK, GL_STENCIL_WRITEMASK,
                                 GL_STENCIL_FAIL, GL_STENCIL_PASS_DEPTH_FAIL, GL_STENCIL_PASS_DEPTH_PASS},
                                {GL_STENCIL_BACK_FUNC, GL_STENCIL_BACK_REF, GL_STENCIL_BACK_VALUE_MASK,
                                 GL_STENCIL_BACK_WRITEMASK, GL_STENCIL_BACK_FAIL, GL_STENCIL_BACK_PASS_DEPTH_FAIL,
                                 GL_STENCIL_BACK_PASS_DEPTH_PASS}};
    for (int f = 0; f < 2; ++f) {
        PresentationGpuGlState::Face& face = s->face[f];
        face.func = geti(names[f][0]);
        face.ref = geti(names[f][1]);
        face.value_mask = geti(names[f][2]);
        face.write_mask = geti(names[f][3]);
        face.fail = geti(names[f][4]);
        face.zfail = geti(names[f][5]);
        face.zpass = geti(names[f][6]);
    }
    // Blending and stencil testing answer from the capability cache (its shadow when known).
    s->enabled[0] = glcap_blend_enabled() ? 1 : 0;
    s->enabled[1] = glcap_stencil_enabled() ? 1 : 0;
    // Starts at 2 because slots 0 and 1 were filled from the cache; slot 3, for example, holds
    // GL_SCISSOR_TEST.
    for (int i = 2; i < 7; ++i) s->enabled[i] = glIsEnabled(kPgpuEnables[i]) ? 1 : 0;
    s->pack_buffer = geti(GL_PIXEL_PACK_BUFFER_BINDING);
    s->pack_row_length = geti(GL_PACK_ROW_LENGTH);
    s->pack_alignment = geti(GL_PACK_ALIGNMENT);
    s->unpack_buffer = geti(GL_PIXEL_UNPACK_BUFFER_BINDING);
    s->renderbuffer = geti(GL_RENDERBUFFER_BINDING);
}

void pgpu_state_restore(const PresentationGpuGlState* s) {
    // The raw binder: the saved names are the driver's own (a present slot stays that slot).
    p_glBindFramebuffer_raw(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(s->draw_fbo));
    p_glBindFramebuffer_raw(GL_READ_FRAMEBUFFER, static_cast<GLuint>(s->read_fbo));
    p_glUseProgram(static_cast<GLuint>(s->program));
    p_glBindVertexArray(static_cast<GLuint>(s->vao));
    // This binding is context state, not part of the vertex array object, so rebinding the latter
    // does not bring it back.
    p_glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(s->array_buffer));
    for (int i = 0; i < 3; ++i) {
        p_glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(i));
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(s->tex2d[i]));
    }
    // Has to follow the loop, which leaves unit 2 active.
    p_glActiveTexture(static_cast<GLenum>(s->active_unit));
    glViewport(s->viewport[0], s->viewport[1], s->viewport[2], s->viewport[3]);
    glScissor(s->scissor[0], s->scissor[1], s->scissor[2], s->scissor[3]);
    p_glBlendFuncSeparate(static_cast<GLenum>(s->blend_src_rgb), static_cast<GLenum>(s->blend_dst_rgb),
                          static_cast<GLenum>(s->blend_src_alpha), static_cast<GLenum>(s->blend_dst_alpha));
    p_glBlendEquationSeparate(static_cast<GLenum>(s->blend_eq_rgb), static_cast<GLenum>(s->blend_eq_alpha));
    p_glBlendColor(s->blend_color[0], s->blend_color[1], s->blend_color[2], s->blend_color[3]);
    glClearColor(s->clear_color[0], s->clear_color[1], s->clear_color[2], s->clear_color[3]);
    glClearStencil(s->clear_stencil);
    glDepthMask(s->depth_mask);
    glColorMask(s->color_mask[0], s->color_mask[1], s->color_mask[2], s->color_mask[3]);
    const GLenum faces[2] = {GL_FRONT, GL_BACK};
    for (int f = 0; f < 2; ++f) {
        const PresentationGpuGlState::Face& face = s->face[f];
        // The cast keeps the mask's bits: a saved -1 goes back as 0xFFFFFFFF. The reference value
        // stays signed, as the call takes it.
        pgpu_stencil_func(faces[f], static_cast<GLenum>(face.func), face.ref, static_cast<GLuint>(face.value_mask));
        pgpu_stencil_mask(faces[f], static_cast<GLuint>(face.write_mask));
        pgpu_stencil_op(faces[f], static_cast<GLenum>(face.fail), static_cast<GLenum>(face.zfail),
                        static_cast<GLenum>(face.zpass));
    }
    // Set through the cache the save read from, so that its shadow and the driver stay in
    // agreement.
    glcap_blend(s->enabled[0]);
    glcap_stencil(s->enabled[1]);
    for (int i = 2; i < 7; ++i) {
        // Both directions are written, so a switch turned on since the save is turned off again.
        if (s->enabled[i]) glEnable(kPgpuEnables[i]);
        else glDisable(kPgpuEnables[i]);
    }
    p_glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(s->pack_buffer));
    p_glBindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(s->unpack_buffer));
    p_glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(s->renderbuffer));
    // Pack row length and alignment are context state, independent of which pack buffer is bound.
    glPixelStorei(GL_PACK_ROW_LENGTH, s->pack_row_length);
    glPixelStorei(GL_PACK_ALIGNMENT, s->pack_alignment);
}

}  // namespace glr
