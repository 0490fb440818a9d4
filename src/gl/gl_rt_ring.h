/* The render thread's command ring: the emulation thread (the only producer) records commands
 * into one byte ring, one render thread (the only consumer) replays them through a callback.
 * The producer may run a bounded number of frames ahead, can park the render thread and take
 * the GL context for direct work (a hold), and code on the render thread may ask for a tick.
 * Nothing here knows GL or the command set: the callbacks are handed in at start.
 *
 * Record layout (little-endian, every record 16-byte aligned and a multiple of 16 long):
 *   +0 u32 record size (16 + payload rounded up to 16)  +4 u16 op (0 = no command)
 *   +6 u16 flags (bit 15 on an op-0 record: frame marker)  +8 u32 payload bytes  +12 u32 sequence
 * A record is at most half the ring. */
#ifndef CVX_GL_RT_RING_H
#define CVX_GL_RT_RING_H

#include <cstdint>

struct RtRecord {
    uint32_t size;
    uint16_t op;
    uint16_t flags;
    uint32_t payload_bytes;
    uint32_t seq;
};
static_assert(sizeof(RtRecord) == 16, "record header is 16 bytes");

constexpr uint16_t RT_FLAG_FRAME_MARKER = 0x8000;
constexpr uint64_t RT_RING_MIN_BYTES = 1048576;    // smallest ring accepted
constexpr uint64_t RT_RING_GL_BYTES = 33554432;    // the GL renderer's ring

struct RtConfig {
    uint64_t ring_bytes;     // power of two, at least RT_RING_MIN_BYTES
    int32_t frames_in_flight;  // 0 or less means 1
    void (*execute)(void* ctx, const RtRecord* rec, const void* payload);  // required
    void (*context)(void* ctx, int on);  // required: make the GL context current (1) or release it (0)
    void* ctx;
    uint64_t (*tick)(void* ctx, uint64_t now_ns);  // optional: returns the next wanted tick, 0 = none
};

struct RtAcquireEvent {
    uint64_t frames_produced;
    uint64_t wait_ns;
    const char* reason;  // static text, "?" when none was given
};

struct RtStats {
    uint64_t records, bytes, frames_produced, frames_consumed, acquires, releases, oversize;
    uint64_t frame_waits, ring_waits, frame_wait_ns, ring_wait_ns, acquire_wait_ns;
    uint64_t render_busy_ns, render_idle_ns, ring_high_water;
    int32_t frames_in_flight, running, held;
};

/* Producer side: every call below comes from the emulation thread. */
int rt_start(const RtConfig* cfg);  // 1 started, 0 refused (no side effects) or failed
void rt_stop(void);                 // drains, ends the thread, frees the ring; after a hold the caller keeps the context
/* Opens a record and returns its payload area, or null when not running, a record is already
 * open, op is 0 or the record would exceed half the ring (counted as oversize). The caller fills
 * exactly `payload_bytes` and then commits. */
void* rt_cmd_begin(uint16_t op, uint16_t flags, uint32_t payload_bytes);
void rt_cmd_commit(void);
void rt_kick(void);       // publish now and wake a sleeping render thread
void rt_frame_end(void);  // frame marker, then waits while more than frames-in-flight frames are ahead
void rt_drain(void);      // returns once everything committed has been executed
/* Drains, parks the render thread and makes the context current on the caller. `reason` must be
 * a text of static lifetime: it is kept by pointer. */
void rt_acquire(const char* reason);
void rt_release(void);

/* Queries: any thread. */
int rt_running(void);
int rt_held(void);
int rt_on_render_thread(void);
int rt_has_pending_records(void);
int rt_frames_ahead(void);
uint64_t rt_render_idle_ns(void);
uint64_t rt_backpressure_events(void);
uint64_t rt_now_ns(void);
void rt_get_stats(RtStats* out);
int rt_acquire_events(RtAcquireEvent* out, int max);  // newest first

/* Render thread only: ask for a tick no later than `when_ns`. */
void rt_tick_at(uint64_t when_ns);

/* The publish threshold a start would take from PSX_RENDER_THREAD_PUBLISH's value (null = unset). */
uint64_t rt_publish_threshold_from(const char* value);

#endif
