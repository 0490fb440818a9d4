// Launch timing: how long each step of launching a session took. A step opens a
// HostLaunchTimingScope; closing it appends one record to the process ring of the last 256.
// The mod commits and the overlay worker time their steps here, below the host that launches the
// session; host/launch_timing.cpp defines the ring and the scope.
#pragma once

#include <cstdint>
#include <mutex>

namespace CorvantixV4 {

enum HostLaunchStage : uint32_t {
    HOST_LAUNCH_PROVIDER_COMMIT = 0,
    HOST_LAUNCH_RUNTIME_COMMIT,
    HOST_LAUNCH_COMMIT,
    HOST_LAUNCH_DISC_HASH,
    HOST_LAUNCH_PREPARE_RESOURCES,
    HOST_LAUNCH_MEDIA_PROVIDER,
    HOST_LAUNCH_RESOLVE,
    HOST_LAUNCH_OVERLAY_VERIFY,
    HOST_LAUNCH_DERIVED_DISC,
    HOST_LAUNCH_SAVE_STATE,
    HOST_LAUNCH_BUILD_DISC_INDEX,
    HOST_LAUNCH_OVERLAY_WORKER,
    HOST_LAUNCH_OVERLAY_JOIN,
    HOST_LAUNCH_PLUGIN_ACTIVATION,
    HOST_LAUNCH_PLUGIN_CALLBACK,
    HOST_LAUNCH_PROVIDER_NETPLAY_COMMIT,
};

struct HostLaunchTimingRecord {
    uint64_t seq, scope_id, parent_id, start_us, duration_us;
    uint32_t stage, ok, labels_truncated;
    char package[64];
    char feature[64];
};

struct HostLaunchTimingRing {
    static constexpr unsigned kSize = 256;
    std::mutex mutex;
    HostLaunchTimingRecord records[kSize] = {};
    uint64_t opened = 0;
    uint64_t written = 0;
};

HostLaunchTimingRing& host_launch_timing_ring();

class HostLaunchTimingScope {
public:
    HostLaunchTimingScope(HostLaunchStage stage, const char* package, const char* feature,
                          HostLaunchTimingRing& ring = host_launch_timing_ring());
    ~HostLaunchTimingScope();
    HostLaunchTimingScope(const HostLaunchTimingScope&) = delete;
    HostLaunchTimingScope& operator=(const HostLaunchTimingScope&) = delete;

    uint32_t ok = 0;  // the owner sets 1 when the step succeeded

private:
    HostLaunchTimingRing* ring_;
    HostLaunchTimingRecord rec_;
    HostLaunchTimingRing* saved_ring_;
    uint64_t saved_scope_;
};

// Up to `max` newest records, oldest first; *total records ever written, *overwritten those
// no longer kept. Any pointer may be null.
unsigned host_launch_timing_snapshot(HostLaunchTimingRecord* out, unsigned max, uint64_t* total, uint64_t* overwritten);
const char* host_launch_timing_stage_name(unsigned stage);

}  // namespace CorvantixV4
