/* Host-side profiling: the sampling profiler (a 1 ms thread that records the emulator thread's
 * instruction pointer with what the emulator was doing), host spans (host work
 * of 50 microseconds or more, recorded from any thread) and per-frame wall-clock stamps.
 * The disc reader, the overlay loader and the host record into it; the debug server defines it
 * (debug/host_profiler.cpp). */
#ifndef CVX_MACHINE_HOST_PROFILER_H
#define CVX_MACHINE_HOST_PROFILER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define HOST_SAMPLE_RING 1048576u
#define HOST_SPAN_RING 65536u
#define HOST_STAMP_RING 131072u

typedef struct HostSample {
    uint64_t rip_offset;
    uint32_t frame;
    uint32_t render_pass;
    uint32_t guest_fn;
    uint32_t in_exc;
} HostSample;

typedef enum HostSpanKind {
    HOST_SPAN_NONE = 0,
    HOST_SPAN_AUTOCAPTURE_TICK = 1,
    HOST_SPAN_PROVIDER_POLL = 2,
    HOST_SPAN_PUBLISH_COMMIT = 3,
    HOST_SPAN_LOADER_RESCAN = 4,
    HOST_SPAN_DLL_REGISTER = 5,
    HOST_SPAN_LAZY_LOAD = 6,
    HOST_SPAN_CAPTURE_ON_DMA = 7,
    HOST_SPAN_CAPTURE_BEFORE_DMA = 8,
    HOST_SPAN_AC_REQUEST = 9,
    HOST_SPAN_AC_DONE_JOIN = 10,
    HOST_SPAN_AC_PREPARE_IMAGE = 11,
    HOST_SPAN_AC_CHILD = 12,
    HOST_SPAN_OVERLAY_DISPATCH = 13,
    HOST_SPAN_MOD_WORK = 14,
    HOST_SPAN_FRAME_PRESENT = 15,
    HOST_SPAN_DISC_READ = 16
} HostSpanKind;

typedef struct HostSpan {
    uint64_t start_us;
    uint32_t dur_us;
    uint32_t frame;
    uint32_t detail;
    uint16_t kind;
    uint16_t main;
} HostSpan;

/* Sampling profiler: started once, on the emulator thread. */
void host_sampler_start(void);
void host_sampler_stop(void);
/* A client wants profiles: sampling starts now (the kernel's timer event on the emulator thread,
 * or a signal where the kernel does not sample it for us); before, nothing interrupts the thread. */
void host_sampler_request(void);
int host_sampler_supported(void);
uint64_t host_sampler_seq(void);
uint64_t host_sampler_image_base(void);
int host_sampler_get(uint64_t n, HostSample* out);

/* Spans. */
uint64_t host_clock_us(void);
uint64_t host_span_begin(void);
void host_span_end(uint16_t kind, uint64_t start_us, uint32_t detail);
void host_span_record(uint16_t kind, uint64_t start_us, uint64_t dur_us, uint32_t detail);
uint64_t host_span_total(void);
int host_span_get(uint64_t n, HostSpan* out);
const char* host_span_kind_name(uint32_t kind);
/* Test seam: a fake microsecond clock (null restores the real one). */
void host_clock_set_for_test(uint64_t (*clock)(void));

/* Frame stamps. */
void host_frame_stamp(uint64_t frame, uint64_t interp_insns, uint32_t extra);
uint64_t host_frame_stamp_total(void);
int host_frame_stamp_get(uint64_t n, uint32_t* frame, uint64_t* time_us, uint32_t* interp_insns, uint32_t* extra,
                         uint32_t* page_faults, uint32_t* read_kib);

void handle_host_profile(int id, const char* line);
void handle_hr_profile_dump(int id, const char* line);
void handle_host_span_ring(int id, const char* line);
void handle_frame_wall_ring(int id, const char* line);

#ifdef __cplusplus
}

/* A host span over a C++ scope; the detail may be set before the scope ends. */
struct HostSpanScope {
    explicit HostSpanScope(uint16_t k, uint32_t d = 0) : kind(k), detail(d), start(host_span_begin()) {}
    ~HostSpanScope() { host_span_end(kind, start, detail); }
    HostSpanScope(const HostSpanScope&) = delete;
    HostSpanScope& operator=(const HostSpanScope&) = delete;
    uint16_t kind;
    uint32_t detail;
    uint64_t start;
};
#endif

#endif
