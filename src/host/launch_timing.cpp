/*
 * Measures how long launch stages take, with scope objects that write one record each into a ring
 * of fixed size. A scope takes its id and start time on construction and stores its record on
 * destruction; the snapshot reads the newest records of the process-wide ring. Two thread-local
 * values link nested scopes, so scopes must close on their own thread in reverse order of opening.
 * The ring's mutex guards its counters and records.
 */
#include "mods/launch_timing.h"

#include <cstring>

#include "platform/clock.h"

namespace CorvantixV4 {

namespace {

thread_local HostLaunchTimingRing* t_ring = nullptr;
thread_local uint64_t t_scope = 0;

// Copies up to 63 characters; true when the label was cut.
bool copy_label(char (&dst)[64], const char* src) {
    if (!src) return false;
    const size_t n = std::strlen(src);
    const size_t k = n < 63 ? n : 63;
    std::memcpy(dst, src, k);
    dst[k] = 0;
    // 63 characters fit beside the terminator, so only a length of 64 or more lost something.
    return n >= 64;
}

uint64_t now_us() { return cvx::platform::monotonic_ns() / 1000u; }

}  // namespace

HostLaunchTimingRing& host_launch_timing_ring() {
    static HostLaunchTimingRing ring;
    return ring;
}

HostLaunchTimingScope::HostLaunchTimingScope(HostLaunchStage stage, const char* package, const char* feature,
                                             HostLaunchTimingRing& ring)
    : ring_(&ring), rec_(), saved_ring_(t_ring), saved_scope_(t_scope) {
    {
        std::lock_guard<std::mutex> lock(ring.mutex);
        rec_.scope_id = ++ring.opened;
    }
    // Ids are counted per ring, so an enclosing scope on another ring is no parent; 0 means none,
    // as ids start at 1.
    rec_.parent_id = saved_ring_ == &ring ? saved_scope_ : 0;
    rec_.stage = stage;
    const bool cut_a = copy_label(rec_.package, package);
    const bool cut_b = copy_label(rec_.feature, feature);
    rec_.labels_truncated = (cut_a || cut_b) ? 1u : 0u;
    rec_.start_us = now_us();
    t_ring = &ring;
    t_scope = rec_.scope_id;
}

HostLaunchTimingScope::~HostLaunchTimingScope() {
    // Read before the lock, so waiting for the mutex is not counted as stage time.
    rec_.duration_us = now_us() - rec_.start_us;
    rec_.ok = ok;
    t_ring = saved_ring_;
    t_scope = saved_scope_;
    std::lock_guard<std::mutex> lock(ring_->mutex);
    const uint64_t n = ring_->written;
    rec_.seq = n + 1;
    ring_->records[n % HostLaunchTimingRing::kSize] = rec_;
    ring_->written = n + 1;
}

unsigned host_launch_timing_snapshot(HostLaunchTimingRecord* out, unsigned max, uint64_t* total, uint64_t* overwritten) {
    HostLaunchTimingRing& ring = host_launch_timing_ring();
    std::lock_guard<std::mutex> lock(ring.mutex);
    const uint64_t w = ring.written;
    if (total) *total = w;
    if (overwritten) *overwritten = w > HostLaunchTimingRing::kSize ? w - HostLaunchTimingRing::kSize : 0;
    if (!out) return 0;
    const uint64_t kept = w < HostLaunchTimingRing::kSize ? w : HostLaunchTimingRing::kSize;
    const unsigned n = static_cast<unsigned>(kept < max ? kept : max);
    // Copies oldest first. If kSize were 8, w = 10 and max = 3 would read slots 7, 0 and 1.
    for (unsigned i = 0; i < n; ++i) out[i] = ring.records[(w - n + i) % HostLaunchTimingRing::kSize];
    return n;
}

const char* host_launch_timing_stage_name(unsigned stage) {
    static const char* const kNames[] = {"provider_commit", "runtime_commit", "commit", "disc_hash",
                                         "prepare_resources", "media_provider", "resolve", "overlay_verify",
                                         "derived_disc", "save_state", "build_disc_index", "overlay_worker",
                                         "overlay_join", "plugin_activation", "plugin_callback",
                                         "provider_netplay_commit"};
    return stage < sizeof kNames / sizeof kNames[0] ? kNames[stage] : "unknown";
}

}  // namespace CorvantixV4
