// GL frame probes: the GPU time of each scene (from one present to the next) and of each
// present through timer queries read four presents later, so reading never waits for the GPU,
// and a ring of the last 256 frame records for the performance read-outs.
#include <time.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "machine/debug_hooks.h"
#include "gl/gl_internal.h"
#include "gl/gl_rt.h"
#include "gl/gl_pgxp.h"

namespace glr {

// Splits GPU time at the present: gl_perf_present_exit starts the scene query, and the next
// gl_perf_present_enter ends it and starts the present query. The CPU figures wait in s_slot,
// indexed by s_pf_b, until a later exit reaches that slot, adds the GPU times and moves the record
// to s_pf_ring, which the gl_renderer_perf functions read. gl_perf_init has to succeed first;
// while s_pf_on is 0, nothing is timed at the presents and passes.
int s_pf_on = 0;
// Why the probes record nothing; until the renderer starts, no OpenGL frame is drawn at all.
const char* s_pf_off_reason = "no OpenGL frames in this run: frame_perf measures the OpenGL renderer's frames";

namespace {

constexpr int kSlots = 4, kRing = 256;

/* One measured present, in the order of the record fields. */
struct FrameRecord {
    // Times are in milliseconds, and counts are doubles so that they can be averaged alike. total
    // runs from one present's start to the next; the GPU fields and mirror_passes are filled in
    // only when the slot is read back.
    double total, present_wall, scene_gpu, present_gpu, mirror_gpu, prims, mirror_passes, work[5];
    int wide;
    uint64_t frame, guest_frame;
};

GLuint s_pf_scene_q[kSlots] = {0, 0, 0, 0}, s_pf_present_q[kSlots] = {0, 0, 0, 0};
FrameRecord s_slot[kSlots];
int s_pf_b = 0, s_scene_active = 0, s_present_active = 0;
// s_pf_ring_seq counts the records ever written and is reduced modulo kRing only for indexing.
uint64_t s_pf_count = 0, s_pf_ring_seq = 0;
FrameRecord s_pf_ring[kRing];
uint64_t s_prev_start = 0, s_enter_ticks = 0, s_prims_at_prev = 0;
/* Work counted since the previous present: textured-batch flush milliseconds and flushes, then
 * native-wide milliseconds, wide-target selections and wide-surface creations (no native-wide
 * surface exists in this build: those stay 0). */
double s_work[5] = {0, 0, 0, 0, 0};
FrameRecord s_pending{};
/* GPU timestamps around the native-wide passes: per slot up to 1,024 begin/end pairs, the passes
 * that found no free pair, and whether a pair is open. */
constexpr int kPairs = 1024;
GLuint s_mq_q[kSlots][kPairs * 2];
int s_mq_n[kSlots] = {0, 0, 0, 0}, s_mq_over[kSlots] = {0, 0, 0, 0}, s_mq_open = 0, s_mq_ok = 0;

double ms_between(uint64_t a, uint64_t b) { return static_cast<double>(b - a) / 1.0e6; }

// need_set decides what an unset variable means: PSX_FRAME_TRACE unset is off, PSX_GL_PERF unset
// is on. A value that begins with 0 is off.
bool env_on(const char* name, bool need_set) {
    const char* v = std::getenv(name);
    if (!v) return !need_set;
    if (need_set && !*v) return false;
    return v[0] != '0';
}

}  // namespace

uint64_t perf_ticks() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

void gl_perf_init() {
    s_pf_on = 0;
    s_pf_b = s_scene_active = s_present_active = 0;
    s_pf_count = s_pf_ring_seq = 0;
    s_prev_start = s_enter_ticks = 0;
    // Without this baseline the first present would count primitives drawn before the probes
    // started.
    s_prims_at_prev = s_scene_prims;
    std::memset(s_work, 0, sizeof s_work);
    if (!env_on("PSX_FRAME_TRACE", true)) {
        s_pf_off_reason = "frame probes are off: start the program with PSX_FRAME_TRACE=1 to record them";
        return;
    }
    if (!env_on("PSX_GL_PERF", false)) {
        s_pf_off_reason = "frame probes are off: PSX_GL_PERF=0 turns them off";
        return;
    }
    if (!p_glGenQueries || !p_glBeginQuery || !p_glEndQuery || !p_glGetQueryObjectui64v) {
        s_pf_off_reason = "frame probes are off: the OpenGL driver has no timer queries";
        return;
    }
    s_pf_off_reason = nullptr;
    p_glGenQueries(kSlots, s_pf_scene_q);
    p_glGenQueries(kSlots, s_pf_present_q);
    std::memset(s_mq_n, 0, sizeof s_mq_n);
    std::memset(s_mq_over, 0, sizeof s_mq_over);
    s_mq_open = 0;
    s_mq_ok = 0;
    // Timestamps are optional: without them the pass times stay 0 and the other probes still run.
    if (p_glQueryCounter) {
        for (auto& slot : s_mq_q) p_glGenQueries(kPairs * 2, slot);
        s_mq_ok = 1;
    }
    s_pf_on = 1;
}

void gl_perf_shutdown() {
    if (s_pf_on && p_glDeleteQueries) {
        // GL allows one GL_TIME_ELAPSED query at a time, so the scene and present queries are
        // never open together and one end is enough.
        if (s_scene_active || s_present_active) p_glEndQuery(GL_TIME_ELAPSED);
        p_glDeleteQueries(kSlots, s_pf_scene_q);
        p_glDeleteQueries(kSlots, s_pf_present_q);
        if (s_mq_ok)
            for (auto& slot : s_mq_q) p_glDeleteQueries(kPairs * 2, slot);
    }
    s_pf_on = s_scene_active = s_present_active = s_mq_ok = s_mq_open = 0;
}

// Adds up whether or not the probes are on; only gl_perf_present_enter with probes on, or
// gl_perf_init, zeroes the sums.
void gl_perf_note_tex_flush(uint64_t started) {
    s_work[0] += ms_between(started, perf_ticks());
    s_work[1] += 1.0;
}

void gl_perf_mirror_begin() {
    if (!s_pf_on || !s_mq_ok || s_mq_open) return;
    if (s_mq_n[s_pf_b] >= kPairs) {
        ++s_mq_over[s_pf_b];
        return;
    }
    // The pair index moves on only in gl_perf_mirror_end, so a pair with a begin alone is not
    // read.
    p_glQueryCounter(s_mq_q[s_pf_b][s_mq_n[s_pf_b] * 2], GL_TIMESTAMP);
    s_mq_open = 1;
}

void gl_perf_mirror_end() {
    if (!s_mq_open) return;
    p_glQueryCounter(s_mq_q[s_pf_b][s_mq_n[s_pf_b] * 2 + 1], GL_TIMESTAMP);
    ++s_mq_n[s_pf_b];
    s_mq_open = 0;
}

void gl_perf_present_enter() {
    // Comes before the probe check because the depth clear is requested at each present, measured
    // or not.
    depth_request_clear(DCR_PRESENT);
    if (!s_pf_on || s_present_active) return;
    const uint64_t now = perf_ticks();
    s_pending = FrameRecord{};
    s_pending.total = s_prev_start ? ms_between(s_prev_start, now) : 0.0;
    s_prev_start = now;
    s_enter_ticks = now;
    s_pending.prims = static_cast<double>(s_scene_prims - s_prims_at_prev);
    s_prims_at_prev = s_scene_prims;
    std::memcpy(s_pending.work, s_work, sizeof s_work);
    std::memset(s_work, 0, sizeof s_work);
    if (s_scene_active) p_glEndQuery(GL_TIME_ELAPSED);
    s_scene_active = 0;
    p_glBeginQuery(GL_TIME_ELAPSED, s_pf_present_q[s_pf_b]);
    s_present_active = 1;
}

void gl_perf_present_exit(int wide) {
    if (!s_pf_on || !s_present_active) return;
    p_glEndQuery(GL_TIME_ELAPSED);
    s_present_active = 0;
    FrameRecord& cur = s_slot[s_pf_b];
    cur = s_pending;
    cur.present_wall = ms_between(s_enter_ticks, perf_ticks());
    cur.wide = wide;
    cur.frame = s_pf_count;
    cur.guest_frame = s_frame_count;
    s_pf_b = (s_pf_b + 1) % kSlots;
    // Present 4 writes slot 0 and moves on to slot 1, which holds present 1. Present 0 never
    // reaches the ring: no scene query was begun before it, so there would be no result to read.
    if (s_pf_count >= kSlots) {
        // This slot's queries were issued four presents ago: their results are in.
        FrameRecord r = s_slot[s_pf_b];
        GLuint64 scene = 0, present = 0;
        p_glGetQueryObjectui64v(s_pf_scene_q[s_pf_b], GL_QUERY_RESULT, &scene);
        p_glGetQueryObjectui64v(s_pf_present_q[s_pf_b], GL_QUERY_RESULT, &present);
        r.scene_gpu = static_cast<double>(scene) / 1.0e6;
        r.present_gpu = static_cast<double>(present) / 1.0e6;
        double mirror = 0.0;
        for (int i = 0; i < s_mq_n[s_pf_b]; ++i) {
            GLuint64 a = 0, b = 0;
            p_glGetQueryObjectui64v(s_mq_q[s_pf_b][i * 2], GL_QUERY_RESULT, &a);
            p_glGetQueryObjectui64v(s_mq_q[s_pf_b][i * 2 + 1], GL_QUERY_RESULT, &b);
            if (b > a) mirror += static_cast<double>(b - a) / 1.0e6;
        }
        r.mirror_gpu = mirror;
        r.mirror_passes = static_cast<double>(s_mq_n[s_pf_b] + s_mq_over[s_pf_b]);
        s_pf_ring[s_pf_ring_seq % kRing] = r;
        ++s_pf_ring_seq;
    }
    // Cleared only after the read above, because the slot now collects the passes up to the next
    // present's exit.
    s_mq_n[s_pf_b] = 0;
    s_mq_over[s_pf_b] = 0;
    ++s_pf_count;
    // Restarting the query discards its old result, so this too must follow the read.
    p_glBeginQuery(GL_TIME_ELAPSED, s_pf_scene_q[s_pf_b]);
    s_scene_active = 1;
}

}  // namespace glr

using namespace glr;

extern "C" {

const char* gl_renderer_perf_off_reason(void) {
    // Null means there is something to read; otherwise the text says why there is not.
    if (s_pf_on) return s_pf_ring_seq ? nullptr : "no OpenGL frame has been measured yet";
    return s_pf_off_reason;
}

// Averages the ring's records that carry the given wide value, or all of them when wide is
// negative. Returns how many were used; with none, out is all zeros.
int gl_renderer_perf_aggregate(int wide, double* out) {
    GL_RTH_HOLD("perf_aggregate");
    if (!out) return 0;
    for (int i = 0; i < 18; ++i) out[i] = 0.0;
    if (!s_pf_on) return 0;
    const uint64_t avail = s_pf_ring_seq < static_cast<uint64_t>(kRing) ? s_pf_ring_seq : kRing;
    int n = 0;
    double sum[18] = {};
    for (uint64_t k = 0; k < avail; ++k) {
        const FrameRecord& r = s_pf_ring[(s_pf_ring_seq - 1 - k) % kRing];
        if (wide >= 0 && r.wide != wide) continue;
        ++n;
        // Time spent outside the present: a total of 16.7 ms with 2.2 ms in the present leaves
        // 14.5. The first record's total may be shorter than its present, hence the floor at 0.
        const double cpu = r.total - r.present_wall > 0 ? r.total - r.present_wall : 0.0;
        const double mean_of[] = {r.total, cpu, r.present_wall, r.scene_gpu, r.present_gpu, r.prims, r.mirror_gpu,
                                  r.mirror_passes};
        // Places of the eight means in out. Places 2, 6, 8 and 11 are left for the maxima of the
        // total, scene, present and mirror times, 13 to 17 take the work averages, and 0 the
        // count.
        const int at[] = {1, 3, 4, 5, 7, 9, 10, 12};
        for (int i = 0; i < 8; ++i) sum[at[i]] += mean_of[i];
        for (int i = 0; i < 5; ++i) sum[13 + i] += r.work[i];
        const double maxes[][2] = {{2, r.total}, {6, r.scene_gpu}, {8, r.present_gpu}, {11, r.mirror_gpu}};
        for (const auto& m : maxes) {
            const int i = static_cast<int>(m[0]);
            if (n == 1 || m[1] > out[i]) out[i] = m[1];
        }
    }
    if (n == 0) {
        for (int i = 0; i < 18; ++i) out[i] = 0.0;
        return 0;
    }
    out[0] = n;
    for (int i : {1, 3, 4, 5, 7, 9, 10, 12, 13, 14, 15, 16, 17}) out[i] = sum[i] / n;
    return n;
}

int gl_renderer_perf_latest_gpu(double* scene_ms, double* present_ms, int* age) {
    GL_RTH_HOLD("perf_latest_gpu");
    if (!s_pf_on || s_pf_ring_seq == 0) return 0;
    const FrameRecord& r = s_pf_ring[(s_pf_ring_seq - 1) % kRing];
    if (scene_ms) *scene_ms = r.scene_gpu;
    if (present_ms) *present_ms = r.present_gpu;
    if (age) {
        const uint64_t now = s_frame_count;
        // A frame counter that has gone back gives age 0 and not a huge unsigned difference; an
        // age beyond int is reported as -1.
        const uint64_t d = now > r.guest_frame ? now - r.guest_frame : 0;
        *age = d > 0x7FFFFFFFull ? -1 : static_cast<int>(d);
    }
    return 1;
}

uint64_t gl_renderer_perf_prim_split(double* ratio) {
    GL_RTH_HOLD("perf_prim_split");
    if (ratio) *ratio = s_scene_prims ? static_cast<double>(s_scene_prims_tex) / static_cast<double>(s_scene_prims) : 0.0;
    return s_scene_prims;
}

void gl_renderer_scene_prim_counts(uint64_t* all, uint64_t* textured) {
    GL_RTH_HOLD("scene_prim_counts");
    if (all) *all = s_scene_prims;
    if (textured) *textured = s_scene_prims_tex;
}

uint64_t gl_renderer_perf_ticks(void) { return perf_ticks(); }
// Matches perf_ticks, which counts nanoseconds.
uint64_t gl_renderer_perf_frequency(void) { return 1000000000ull; }
int gl_renderer_perf_probes_on(void) { return s_pf_on; }

}  // extern "C"
