// The OpenGL presenter's feed of the debug server's present image ring: the finished window
// picture (before the on-screen display is drawn over it) is shrunk on the GPU to 120 rows and
// read back bottom-up. The read goes into one of two pixel buffers and is taken two presents
// later, so the presenter never waits for the GPU to finish a frame (a driver without buffer
// mapping reads at once). Nothing happens until a debug client has spoken.
#include <vector>

#include "machine/debug_hooks.h"
#include "gl/present_image_ring.h"
#include "gl/gl_internal.h"

namespace glr {

namespace {

constexpr int kH = PRESENT_IMAGE_RING_HEIGHT;
constexpr GLsizeiptr kPboBytes = static_cast<GLsizeiptr>(PRESENT_IMAGE_RING_MAX_W) * kH * 4;

struct Pending {
    int frame = 0, width = 0;  // width 0: nothing read into this buffer yet
};

GLuint s_tap_fbo = 0, s_tap_rb = 0, s_tap_pbo[2] = {0, 0};
Pending s_pending[2];
int s_tap_w = 0, s_next = 0;
void* s_tap_ctx = nullptr;  // the context the names above belong to
bool s_tap_failed = false;
std::vector<uint8_t> s_tap_px;

bool tap_target(int w) {
    if (s_tap_ctx != s_ctx) {  // a new context knows none of the old names
        s_tap_fbo = s_tap_rb = s_tap_pbo[0] = s_tap_pbo[1] = 0;
        s_pending[0] = s_pending[1] = Pending{};
        s_tap_w = 0;
        s_tap_ctx = s_ctx;
    }
    if (s_tap_fbo && s_tap_w == w) return true;
    if (!s_tap_fbo) {
        p_glGenFramebuffers(1, &s_tap_fbo);
        p_glGenRenderbuffers(1, &s_tap_rb);
        if (p_glMapBuffer && p_glUnmapBuffer) {
            p_glGenBuffers(2, s_tap_pbo);
            for (GLuint pbo : s_tap_pbo) {
                p_glBindBuffer(GL_PIXEL_PACK_BUFFER, pbo);
                p_glBufferData(GL_PIXEL_PACK_BUFFER, kPboBytes, nullptr, GL_STREAM_READ);
            }
            p_glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        }
    }
    p_glBindRenderbuffer(GL_RENDERBUFFER, s_tap_rb);
    p_glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, kH);
    p_glBindRenderbuffer(GL_RENDERBUFFER, 0);
    p_glBindFramebuffer(GL_FRAMEBUFFER, s_tap_fbo);
    p_glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, s_tap_rb);
    const bool ok = p_glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    s_tap_w = ok ? w : 0;
    return ok;
}

// The thumbnail read into buffer i at an earlier present, handed to the ring.
void take_pending(int i) {
    Pending& p = s_pending[i];
    if (!p.width) return;
    p_glBindBuffer(GL_PIXEL_PACK_BUFFER, s_tap_pbo[i]);
    if (const void* px = p_glMapBuffer(GL_PIXEL_PACK_BUFFER, GL_READ_ONLY)) {
        present_image_ring_push(p.frame, static_cast<const uint8_t*>(px), p.width, p.width * 4, 1);
        p_glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
    }
    p.width = 0;
}

}  // namespace

void gl_present_image_tap(int W, int H) {
    if (!present_image_ring_armed() || s_tap_failed || W <= 0 || H <= 0 || !present_image_ring_accepting()) return;
    const int w = present_image_ring_thumb_w(W, H);
    if (!tap_target(w)) {
        s_tap_failed = true;  // no small target on this driver: the ring stays empty
        return;
    }
    const int frame = static_cast<int>(static_cast<uint32_t>(s_frame_count));
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    glDisable(GL_SCISSOR_TEST);  // a blit is clipped by the scissor box
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_tap_fbo);
    p_glBlitFramebuffer(0, 0, W, H, 0, 0, w, kH, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_tap_fbo);
    GLint pack = 0;  // a pack buffer left bound would take the pixels instead of ours
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &pack);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    if (s_tap_pbo[0]) {
        const int i = s_next;
        s_next ^= 1;
        take_pending(i);  // read two presents ago: the GPU is done with it
        p_glBindBuffer(GL_PIXEL_PACK_BUFFER, s_tap_pbo[i]);
        glReadPixels(0, 0, w, kH, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        s_pending[i] = Pending{frame, w};
        p_glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(pack));
    } else {
        s_tap_px.resize(static_cast<size_t>(w) * kH * 4);
        if (pack) p_glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        glReadPixels(0, 0, w, kH, GL_RGBA, GL_UNSIGNED_BYTE, s_tap_px.data());
        if (pack) p_glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(pack));
        present_image_ring_push(frame, s_tap_px.data(), w, w * 4, 1);
    }
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (scissor) glEnable(GL_SCISSOR_TEST);
}

}  // namespace glr
