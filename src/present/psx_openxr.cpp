// The OpenXR front end of an edition without an OpenXR runtime: the records, their validation,
// the overrides, recentring and the snapshots are real; nothing ever reaches a headset.
#include "gl/psx_openxr.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* kStage = "not_compiled";
constexpr uint32_t kHandsSize = sizeof(OpenXrHands);
constexpr uint32_t kInputSize = sizeof(OpenXrInput);
constexpr uint32_t kSurfaceSize = sizeof(OpenXrSurface);

// Everything starts at zero, so psx_openxr_session_active answers 0 with these values, and stage
// points at the static text in kStage.
OpenXrStats initial_stats() {
    OpenXrStats s;
    std::memset(&s, 0, sizeof s);
    s.stage = kStage;
    return s;
}

OpenXrStats s_stats = initial_stats();
OpenXrInput s_input{};
OpenXrInput s_injected{};
int s_input_override = 0;
OpenXrHands s_hands{};
OpenXrHands s_injected_hands{};
int s_hands_override = 0;
// Counts both emptied and injected hand records, and shutdown does not reset it, so a reader can
// compare numbers across a shutdown or an override.
uint64_t s_hands_sequence = 0;
int s_pose_bob_armed = 0;
double s_pose_bob_m[3] = {0, 0, 0};
double s_pose_bob_pitch_deg = 0;
OpenXrSurface s_surfaces[2]{};
void* s_surface_pixels[2] = {nullptr, nullptr};
size_t s_surface_capacity[2] = {0, 0};
// Bit i is set once slot i holds an accepted upload. psx_openxr_surface_get tests it before
// handing out s_surfaces[i].
unsigned s_surface_mask = 0;
double s_quad_distance = 0;

// The bound is inclusive on both sides, and NaN and the infinities are refused before the
// comparison.
bool finite_within(double v, double limit) { return std::isfinite(v) && std::fabs(v) <= limit; }

// Orientation and position of a pose a runtime could have reported.
bool valid_pose_numbers(const double q[4], const double p[3]) {
    for (int i = 0; i < 4; ++i)
        if (!std::isfinite(q[i])) return false;
    for (int i = 0; i < 3; ++i)
        if (!finite_within(p[i], 100.0)) return false;
    // The quaternion need not be exactly normalised: a lone w of 0.8 gives 0.64 and passes, while
    // 0.7 gives 0.49 and fails. An all-zero orientation fails as well.
    const double n2 = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
    return n2 >= 0.5 && n2 <= 1.5;
}

// Each call takes a new sequence number, even if the hands were empty already, and sets the age to
// the largest 32-bit value.
void empty_hands() {
    std::memset(&s_hands, 0, sizeof s_hands);
    s_hands.size = kHandsSize;
    s_hands.age_ms = 0xFFFFFFFFu;
    s_hands.sequence = ++s_hands_sequence;
}

bool hand_pose_ok(const OpenXrHandPose& p) {
    if (p.active > 1 || p.flags > 15) return false;
    double q[4], pos[3];
    for (int i = 0; i < 4; ++i) {
        q[i] = p.orientation[i];
        if (!std::isfinite(q[i])) return false;
    }
    for (int i = 0; i < 3; ++i) {
        pos[i] = p.position[i];
        if (!finite_within(pos[i], 100.0)) return false;
    }
    // The length of the quaternion matters once one of the two low flag bits is set. With flags 4
    // an all-zero orientation is accepted, with flags 1 it is refused. The numbers must be finite
    // in both cases.
    return !(p.flags & 3u) || valid_pose_numbers(q, pos);
}

bool hands_ok(const OpenXrHands& h) {
    if (h.size != kHandsSize || h.focused > 1 || h.origin_valid > 1) return false;
    for (double v : h.origin_orientation)
        if (!std::isfinite(v)) return false;
    for (double v : h.origin_position)
        if (!finite_within(v, 100.0)) return false;
    // An origin not marked valid may carry an orientation of any finite length, since
    // psx_openxr_hands_override clears the poses that come with it.
    if (h.origin_valid && !valid_pose_numbers(h.origin_orientation, h.origin_position)) return false;
    for (const auto& hand : h.pose)
        for (const OpenXrHandPose& p : hand)
            if (!hand_pose_ok(p)) return false;
    return true;
}

bool unit_value(float v) { return std::isfinite(v) && v >= 0.0f && v <= 1.0f; }

// The two button fields are masks of four bits, hence the limit of 15. Trigger and squeeze must
// lie in 0 to 1 even when their active flag is 0.
bool controller_ok(const OpenXrInput& in, int i) {
    return in.trigger_active[i] <= 1 && in.squeeze_active[i] <= 1 && in.buttons[i] <= 15 && in.buttons_active[i] <= 15 &&
           unit_value(in.trigger[i]) && unit_value(in.squeeze[i]);
}

bool input_ok(const OpenXrInput& in) {
    if (in.size != kInputSize || in.focused > 1 || in.active[0] > 1 || in.active[1] > 1) return false;
    for (const auto& stick : in.stick)
        for (float v : stick)
            if (!finite_within(v, 1.0)) return false;
    return controller_ok(in, 0) && controller_ok(in, 1);
}

// The capacity has to drop to 0 with the pointer, or the next upload would skip the realloc and
// copy to null. The records in s_surfaces still name the freed memory, so the caller must clear
// s_surface_mask too, as shutdown does.
void free_surfaces() {
    for (int i = 0; i < 2; ++i) {
        std::free(s_surface_pixels[i]);
        s_surface_pixels[i] = nullptr;
        s_surface_capacity[i] = 0;
    }
}

}  // namespace

extern "C" {

// Can be called repeatedly. The input sequence starts again from 0, whereas the hands sequence
// goes on through empty_hands. An armed pose offset stays armed; psx_openxr_pose_clear removes it.
int psx_openxr_shutdown(void) {
    free_surfaces();
    std::memset(&s_input, 0, sizeof s_input);
    std::memset(&s_injected_hands, 0, sizeof s_injected_hands);
    s_surface_mask = 0;
    s_quad_distance = 0;
    s_stats.enabled = 0;
    s_input_override = 0;
    s_hands_override = 0;
    empty_hands();
    return 0;
}

// Both directions shut down first and restart the statistics, so a request to switch on also drops
// the overrides and the stored surfaces.
int psx_openxr_enable(int on) {
    psx_openxr_shutdown();
    s_stats = initial_stats();
    // No runtime to start: only switching off can be done.
    return on ? 0 : 1;
}

int psx_openxr_session_active(void) {
    return s_stats.compiled && s_stats.enabled && s_stats.initialized && s_stats.running ? 1 : 0;
}

void psx_openxr_stats(OpenXrStats* out) {
    if (out) *out = s_stats;
}

int psx_openxr_begin(int, int, double) { return 0; }
int psx_openxr_view(int, RenderPose*) { return 0; }
int psx_openxr_quad(double, double, double) { return 0; }
int psx_openxr_end(int, OpenXrCopyFn) { return 0; }
void psx_openxr_pair_metadata(uint64_t, uint64_t) {}
void psx_openxr_native_metadata(uint64_t) {}
int psx_openxr_interp_gate(int a, int b, int c, int d) { return a && b && c && d ? 1 : 0; }

// Null withdraws the override. A record that fails input_ok returns 0 and leaves an earlier
// override in force.
int psx_openxr_input_override(const OpenXrInput* in) {
    if (!in) {
        s_input_override = 0;
        std::memset(&s_injected, 0, sizeof s_injected);
        return 1;
    }
    if (!input_ok(*in)) return 0;
    s_injected = *in;
    s_input_override = 1;
    return 1;
}

// The caller must fill in out->size beforehand; a mismatch returns 0 and leaves both the output
// and the stored state untouched.
int psx_openxr_input(OpenXrInput* out) {
    if (!out || out->size != kInputSize) return 0;
    // Saved before the memset, which would wipe it. The first successful poll therefore reports 1
    // and each later one adds 1 until shutdown.
    const uint64_t sequence = s_input.sequence + 1;
    std::memset(&s_input, 0, sizeof s_input);
    s_input.size = kInputSize;
    s_input.sequence = sequence;
    if (!s_input_override) {
        empty_hands();
        *out = s_input;
        return 1;
    }
    s_input = s_injected;
    s_input.size = kInputSize;
    s_input.synthetic = 1;
    // The copy from s_injected brought the injected record's own sequence along, so the running
    // number has to be put back.
    s_input.sequence = sequence;
    if (!s_input.focused) {
        // An unfocused application gets no controller state and no hands.
        std::memset(s_input.stick, 0, sizeof s_input.stick);
        std::memset(s_input.trigger, 0, sizeof s_input.trigger);
        std::memset(s_input.squeeze, 0, sizeof s_input.squeeze);
        std::memset(s_input.buttons, 0, sizeof s_input.buttons);
        empty_hands();
        *out = s_input;
        return 1;
    }
    // Values whose active flag is 0 are forced to zero, so stale numbers in the injected record
    // cannot pass as input. For buttons this works per bit: 11 (1011) with an active mask of 3
    // (0011) leaves 3.
    for (int i = 0; i < 2; ++i) {
        if (!s_input.active[i]) s_input.stick[i][0] = s_input.stick[i][1] = 0.0f;
        if (!s_input.trigger_active[i]) s_input.trigger[i] = 0.0f;
        if (!s_input.squeeze_active[i]) s_input.squeeze[i] = 0.0f;
        s_input.buttons[i] &= s_input.buttons_active[i];
    }
    *out = s_input;
    return 1;
}

// Returns the result of the last psx_openxr_input without polling, so the sequence does not
// advance. Unlike the poll, it does not look at out->size.
void psx_openxr_input_snapshot(OpenXrInput* out) {
    if (out) *out = s_input;
}

int psx_openxr_hands_override(const OpenXrHands* in) {
    if (!in) {
        s_hands_override = 0;
        empty_hands();
        return 1;
    }
    if (!hands_ok(*in)) return 0;
    s_injected_hands = *in;
    s_injected_hands.synthetic = 1;
    s_injected_hands.sequence = ++s_hands_sequence;
    // Without focus or a valid origin every pose is wiped; otherwise the inactive ones are. The
    // record itself stays in force either way, marked synthetic and with a fresh sequence.
    const bool all = !in->focused || !in->origin_valid;
    for (auto& hand : s_injected_hands.pose)
        for (OpenXrHandPose& p : hand)
            if (all || !p.active) std::memset(&p, 0, sizeof p);
    s_hands_override = 1;
    return 1;
}

int psx_openxr_hands(OpenXrHands* out) {
    if (!out || out->size != kHandsSize) return 0;
    if (s_hands_override) {
        *out = s_injected_hands;
        return 1;
    }
    *out = s_hands;
    // Until the first empty_hands call s_hands is all zero, so size and age are filled in here
    // rather than taken from the record.
    out->size = kHandsSize;
    out->age_ms = 0xFFFFFFFFu;
    return 1;
}

// The new sequence number tells the caller which records are older than the recentring. Injected
// hands are not touched and are still what psx_openxr_hands returns.
uint64_t psx_openxr_recenter(void) {
    empty_hands();
    return s_hands_sequence;
}

// All three axes are checked before the first is stored, so a refusal keeps the earlier offset
// whole. The pitch is set separately and shares the armed flag.
int psx_openxr_pose_override(double x, double y, double z) {
    if (!finite_within(x, 10.0) || !finite_within(y, 10.0) || !finite_within(z, 10.0)) return 0;
    s_pose_bob_m[0] = x;
    s_pose_bob_m[1] = y;
    s_pose_bob_m[2] = z;
    s_pose_bob_armed = 1;
    return 1;
}

int psx_openxr_pose_pitch_override(double pitch_deg) {
    if (!finite_within(pitch_deg, 90.0)) return 0;
    s_pose_bob_pitch_deg = pitch_deg;
    s_pose_bob_armed = 1;
    return 1;
}

void psx_openxr_pose_clear(void) {
    s_pose_bob_m[0] = s_pose_bob_m[1] = s_pose_bob_m[2] = 0;
    s_pose_bob_pitch_deg = 0;
    s_pose_bob_armed = 0;
}

void psx_openxr_pose_bob(float orientation[2][4], float position[2][3]) {
    if (!s_pose_bob_armed || !orientation || !position) return;
    for (int e = 0; e < 2; ++e)
        for (int i = 0; i < 3; ++i) position[e][i] = static_cast<float>(position[e][i] + s_pose_bob_m[i]);
    if (s_pose_bob_pitch_deg == 0) return;
    // q' = r q with r the turn about x by the pitch; positions are not turned.
    const double half = s_pose_bob_pitch_deg * M_PI / 180.0 / 2.0;
    // At a pitch of 90 degrees half is 45 degrees and s and c are both about 0.7071, so the
    // identity (0, 0, 0, 1) becomes (0.7071, 0, 0, 0.7071).
    const double s = std::sin(half), c = std::cos(half);
    for (int e = 0; e < 2; ++e) {
        // Copied out first because each new component mixes two old ones; writing in place would
        // feed turned values into the later lines.
        const double x = orientation[e][0], y = orientation[e][1], z = orientation[e][2], w = orientation[e][3];
        orientation[e][0] = static_cast<float>(c * x + s * w);
        orientation[e][1] = static_cast<float>(c * y - s * z);
        orientation[e][2] = static_cast<float>(c * z + s * y);
        orientation[e][3] = static_cast<float>(c * w - s * x);
    }
}

int psx_openxr_surface_valid(const OpenXrSurface* s) {
    if (!s || s->size != kSurfaceSize || s->index > 1) return 0;
    if (s->width < 1 || s->width > 1024 || s->height < 1 || s->height > 1024 || s->flags > 1) return 0;
    for (float v : s->position)
        if (!finite_within(v, 100.0)) return 0;
    double n2 = 0;
    for (float v : s->orientation) {
        if (!std::isfinite(v)) return 0;
        n2 += static_cast<double>(v) * v;
    }
    // Tighter than the check for hand poses: a lone w of 1.004 gives about 1.008 and passes, 1.006
    // gives about 1.012 and fails.
    if (!(std::fabs(n2 - 1.0) <= 0.01)) return 0;
    const auto size_ok = [](float m) { return std::isfinite(m) && m >= 0.001f && m <= 2.0f; };
    if (!size_ok(s->width_m) || !size_ok(s->height_m)) return 0;
    return s->pixels ? 1 : 0;
}

int psx_openxr_surface(const OpenXrSurface* s) {
    if (!psx_openxr_surface_valid(s)) return 0;
    // Surfaces belong to an open frame of a tracking session without a quad layer.
    if (!s_stats.frame_open || !s_stats.tracking || s_quad_distance > 0) return 0;
    const unsigned i = s->index;
    // The size check limits this to 1024 x 1024 x 4 = 4194304 bytes, and the cast makes the
    // product use size_t from the start.
    const size_t bytes = static_cast<size_t>(s->width) * s->height * 4u;
    if (s_surface_capacity[i] < bytes) {
        // A failed realloc leaves the old block alive, so pointer and capacity are replaced only
        // on success and the surface uploaded before stays usable.
        void* grown = std::realloc(s_surface_pixels[i], bytes);
        if (!grown) {
            ++s_stats.surface_failures;
            return 0;
        }
        s_surface_pixels[i] = grown;
        s_surface_capacity[i] = bytes;
    }
    std::memcpy(s_surface_pixels[i], s->pixels, bytes);
    s_surfaces[i] = *s;
    // The stored record must point at the module's copy, because the caller's pixels need not
    // outlive this call.
    s_surfaces[i].pixels = s_surface_pixels[i];
    ++s_stats.surface_uploads;
    s_surface_mask |= 1u << i;
    return 1;
}

// The pixels in the returned record still belong to this module: the next upload to the same index
// may move or overwrite them, and shutdown frees them.
int psx_openxr_surface_get(unsigned index, OpenXrSurface* out) {
    if (!out || index > 1 || !(s_surface_mask & (1u << index)) || !s_stats.frame_open || s_quad_distance > 0) return 0;
    *out = s_surfaces[index];
    return 1;
}

void psx_openxr_test_set_frame(uint32_t frame_open, uint32_t tracking, int64_t swapchain_format,
                               const OpenXrEyePose eye_pose[2], const float eye_fov[2][4]) {
    s_stats.frame_open = frame_open;
    s_stats.tracking = tracking;
    s_stats.swapchain_format = swapchain_format;
    // Array parameters are plain pointers, so null is possible and keeps the earlier value; the
    // size has to come from the destination.
    if (eye_pose) std::memcpy(s_stats.eye_pose, eye_pose, sizeof s_stats.eye_pose);
    if (eye_fov) std::memcpy(s_stats.eye_fov, eye_fov, sizeof s_stats.eye_fov);
}

}  // extern "C"
