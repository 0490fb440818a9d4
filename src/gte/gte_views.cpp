// Render pose of extra views, the presentation capture and the post-effect publication.
#include <atomic>
#include <cstring>

#include "gte/gte_internal.h"
#include "gte/gte_views.h"

namespace Corvantix::GTE {

namespace {

// Projection terms for one transformed vertex. sxy and sz hold the packed screen position and
// depth that vertex left in the FIFOs, and serve as the key a lookup must match.
struct PresentationRecord {
    double x_focal, focal, ofx, ofy, near_plane;
    uint32_t sxy, sz;
    uint8_t valid;
};
// Slot 2 is the newest vertex and slot 0 the oldest, the same order as SXY0 to SXY2.
PresentationRecord s_presentation_fifo[3];

// Bit 0 of state is the enable flag and the higher bits count switches. seq is odd while h, ofx
// and ofy are being replaced. The w_ fields are plain copies of the last publication that only
// postfx_publish touches, so publishing must stay on one thread at a time.
struct PostfxProjection {
    std::atomic<uint32_t> state{0};
    std::atomic<uint32_t> seq{0};
    std::atomic<uint32_t> published_state{0};
    std::atomic<int32_t> h{0}, ofx{0}, ofy{0};
    uint32_t w_state = 0;
    int32_t w_h = 0, w_ofx = 0, w_ofy = 0;
};
PostfxProjection s_postfx_projection;

// Entries are fixed point with 12 fraction bits, so 4096 is 1.0; i % 4 == 0 picks the diagonal 0,
// 4 and 8.
bool is_identity(const int32_t* m) {
    for (int i = 0; i < 9; ++i)
        if (m[i] != ((i % 4 == 0) ? 4096 : 0)) return false;
    return true;
}

}  // namespace

namespace detail {

GteRenderPose s_render_pose{};
int32_t s_render_view[3] = {0, 0, 0};
bool s_render_rotate = false;
bool s_presentation_capture = false;

void presentation_push(double x_focal, double focal, double ofx, double ofy, double near_plane, uint32_t sxy,
                       uint32_t sz, bool valid) {
    s_presentation_fifo[0] = s_presentation_fifo[1];
    s_presentation_fifo[1] = s_presentation_fifo[2];
    s_presentation_fifo[2] = PresentationRecord{x_focal, focal, ofx, ofy, near_plane, sxy, sz, valid ? uint8_t{1} : uint8_t{0}};
}

void postfx_publish(int32_t h, int32_t ofx, int32_t ofy) {
    PostfxProjection& p = s_postfx_projection;
    const uint32_t state = p.state.load();
    if (!(state & 1u)) return;
    // Comparing state as well forces a new publication after a disable and enable, even when the
    // three values did not change.
    if (state == p.w_state && h == p.w_h && ofx == p.w_ofx && ofy == p.w_ofy) return;
    p.seq.fetch_add(1);
    p.h.store(h);
    p.ofx.store(ofx);
    p.ofy.store(ofy);
    p.published_state.store(state);
    p.seq.fetch_add(1);
    p.w_state = state;
    p.w_h = h;
    p.w_ofx = ofx;
    p.w_ofy = ofy;
}

}  // namespace detail

}  // namespace Corvantix::GTE

using namespace Corvantix::GTE;
using namespace Corvantix::GTE::detail;

extern "C" {

void gte_render_pose_set(const GteRenderPose* pose) {
    if (!pose) return;
    s_render_pose = *pose;
    // When this is false the view offset is added to the translation before the transform; when
    // true it is added after the matrix has been applied. A size of zero therefore leaves a
    // translation-only view.
    s_render_rotate = !is_identity(pose->m) && pose->size != 0;
    s_render_view[0] = pose->vx;
    s_render_view[1] = pose->vy;
    s_render_view[2] = pose->vz;
}

void gte_render_pose_get(GteRenderPose* pose) {
    if (pose) *pose = s_render_pose;
}

// Both copies change together so that gte_render_pose_get agrees with the offset in use; the
// matrix and s_render_rotate stay as they were.
void gte_render_view_set(int32_t vx, int32_t vy, int32_t vz) {
    s_render_pose.vx = s_render_view[0] = vx;
    s_render_pose.vy = s_render_view[1] = vy;
    s_render_pose.vz = s_render_view[2] = vz;
}

void gte_render_view_get(int32_t* vx, int32_t* vy, int32_t* vz) {
    if (vx) *vx = s_render_view[0];
    if (vy) *vy = s_render_view[1];
    if (vz) *vz = s_render_view[2];
}

int gte_presentation_capture(int on) {
    s_presentation_capture = on != 0;
    // Cleared on every call, on or off, so no record from an earlier capture can match a later
    // lookup.
    std::memset(s_presentation_fifo, 0, sizeof s_presentation_fifo);
    return 0;
}

int gte_presentation_projection(int index, uint32_t sxy, uint32_t sz, double* out5) {
    if (!s_presentation_capture || index < 0 || index > 2 || !out5) return 0;
    const PresentationRecord& r = s_presentation_fifo[index];
    if (!r.valid || r.sxy != sxy || r.sz != sz) return 0;
    out5[0] = r.x_focal;
    out5[1] = r.focal;
    out5[2] = r.ofx;
    out5[3] = r.ofy;
    out5[4] = r.near_plane;
    return 1;
}

int gte_presentation_capturing(void) { return s_presentation_capture ? 1 : 0; }

int gte_presentation_record(int index, GtePresentationRecord* out) {
    if (!out || index < 0 || index > 2) return 0;
    *out = GtePresentationRecord{};
    // The output is already zeroed here. With capture on the result is 1 even for an empty slot,
    // so callers have to look at the valid field.
    if (!s_presentation_capture) return 0;
    const PresentationRecord& r = s_presentation_fifo[index];
    *out = GtePresentationRecord{r.x_focal, r.focal, r.ofx, r.ofy, r.near_plane, r.sxy, r.sz, r.valid};
    return 1;
}

void gte_postfx_projection_enable(int on) {
    const uint32_t bit = on ? 1u : 0u;
    std::atomic<uint32_t>& state = s_postfx_projection.state;
    uint32_t cur = state.load();
    for (;;) {
        if ((cur & 1u) == bit) return;
        // Each switch yields a new value: 0 enables to 3, disables to 4, enables to 7. Values
        // published under 3 are thus refused under 7. A failed exchange reloads cur and the loop
        // decides again.
        const uint32_t next = ((cur + 2u) & ~1u) | bit;
        if (state.compare_exchange_weak(cur, next)) return;
    }
}

int gte_postfx_projection_read(int32_t* out3) {
    PostfxProjection& p = s_postfx_projection;
    if (!out3) return 0;
    const uint32_t state = p.state.load();
    if (!(state & 1u)) return 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const uint32_t seq = p.seq.load();
        if (seq & 1u) continue;
        const uint32_t published = p.published_state.load();
        const int32_t h = p.h.load(), ofx = p.ofx.load(), ofy = p.ofy.load();
        // An unchanged even seq shows that the three values belong together; the state checks
        // reject values from an earlier enable or a switch made during the read.
        if (p.seq.load() == seq && published == state && p.state.load() == state) {
            out3[0] = h;
            out3[1] = ofx;
            out3[2] = ofy;
            return 1;
        }
    }
    // After three disturbed or outdated attempts out3 is left untouched.
    return 0;
}

}  // extern "C"
