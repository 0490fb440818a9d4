// The OpenGL presenter's feed of the debug server's present image ring: the finished window
// picture (before the on-screen display is drawn over it) is shrunk on the GPU to 120 rows and
// read back bottom-up. Nothing happens until a debug client has spoken.
#include <vector>

#include "debug/present_image_ring.h"
#include "gl/gl_internal.h"

namespace glr {

namespace {

GLuint s_tap_fbo = 0, s_tap_rb = 0;
int s_tap_w = 0;
void* s_tap_ctx = nullptr;  // the context the names above belong to
bool s_tap_failed = false;
std::vector<uint8_t> s_tap_px;

bool tap_target(int w) {
    if (s_tap_ctx != s_ctx) {  // a new context knows none of the old names
        s_tap_fbo = s_tap_rb = 0;
        s_tap_w = 0;
        s_tap_ctx = s_ctx;
    }
    if (s_tap_fbo && s_tap_w == w) return true;
    if (!s_tap_fbo) {
        p_glGenFramebuffers(1, &s_tap_fbo);
        p_glGenRenderbuffers(1, &s_tap_rb);
    }
    p_glBindRenderbuffer(GL_RENDERBUFFER, s_tap_rb);
    p_glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, PRESENT_IMAGE_RING_HEIGHT);
    p_glBindRenderbuffer(GL_RENDERBUFFER, 0);
    p_glBindFramebuffer(GL_FRAMEBUFFER, s_tap_fbo);
    p_glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, s_tap_rb);
    const bool ok = p_glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    s_tap_w = ok ? w : 0;
    return ok;
}

}  // namespace

void gl_present_image_tap(int W, int H) {
    if (!present_image_ring_armed() || s_tap_failed || W <= 0 || H <= 0 || !present_image_ring_accepting()) return;
    const int w = present_image_ring_thumb_w(W, H);
    if (!tap_target(w)) {
        s_tap_failed = true;  // no small target on this driver: the ring stays empty
        return;
    }
    s_tap_px.resize(static_cast<size_t>(w) * PRESENT_IMAGE_RING_HEIGHT * 4);
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    glDisable(GL_SCISSOR_TEST);  // a blit is clipped by the scissor box
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_tap_fbo);
    p_glBlitFramebuffer(0, 0, W, H, 0, 0, w, PRESENT_IMAGE_RING_HEIGHT, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_tap_fbo);
    GLint pack = 0;  // a pack buffer left bound would take the pixels instead of our memory
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &pack);
    if (pack) p_glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, w, PRESENT_IMAGE_RING_HEIGHT, GL_RGBA, GL_UNSIGNED_BYTE, s_tap_px.data());
    if (pack) p_glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(pack));
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (scissor) glEnable(GL_SCISSOR_TEST);
    present_image_ring_note_rgba_flipped(s_tap_px.data(), w);
}

}  // namespace glr
