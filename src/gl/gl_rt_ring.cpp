// The render thread's command ring. Single producer (the emulation thread), single consumer (the
// render thread); the lock only guards the sleep/wake flags and the two conditions, never the
// record bytes or the callbacks.
#include "gl/gl_rt_ring.h"
#include "platform/display_loss.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define RT_PAUSE() _mm_pause()
#else
#define RT_PAUSE() std::this_thread::yield()
#endif

namespace {

constexpr uint64_t kPublishBytes = 16384;      // publish at least every 16 KiB ...
constexpr uint64_t kDefaultPublishRecords = 32;  // ... or every this many records
// Publishing only moves the position a running render thread polls, while a wake takes the lock,
// so wakes use larger limits. Records published below these limits can sit before a sleeping
// thread until a kick, a drain or the end of the frame wakes it.
constexpr uint64_t kWakeBytes = 131072;        // a sleeping render thread is woken every 128 KiB ...
constexpr uint64_t kWakeRecords = 256;         // ... or 256 records
// The render thread polls for new records this many times before it takes the lock and sleeps, so
// a short gap between records costs no sleep and wake.
constexpr int kSpins = 4096;
// A long burst reads the clock once per this many records instead of around each one, yet busy_ns
// still advances while the burst runs.
constexpr int kBusyTimingRecords = 64;
constexpr int kAcquireEvents = 64;

using U64 = std::atomic<uint64_t>;

// Positions are byte counts that keep growing and are masked only to form an address: in a
// 65536-byte ring, position 65600 lies at offset 64. The difference of two positions is therefore
// the number of bytes between them, and a full ring is never mistaken for an empty one.
struct Ring {
    // Configuration: written at start, read by both threads afterwards.
    uint8_t* base = nullptr;
    uint64_t size = 0, mask = 0;
    int32_t frames_in_flight = 1;
    RtConfig cfg{};
    uint64_t next_tick = 0;  // render thread only

    // The producer stores this and the render thead stores `consumed`; the separate cache lines
    // keep one side's stores from slowing the other's.
    alignas(64) U64 published{0};
    U64 frames_produced{0};

    alignas(64) U64 consumed{0};
    U64 frames_consumed{0};
    U64 busy_ns{0}, idle_ns{0};

    alignas(64) std::atomic<int32_t> consumer_sleeping{0};
    std::atomic<int32_t> producer_waiting{0};
    std::atomic<int32_t> running{0};

    alignas(64) std::mutex lock;
    std::condition_variable work;  // render thread waits: records, hold, stop
    std::condition_variable room;  // producer waits: room, frames, drain, hold acknowledgement
    // rt_acquire sets hold_requested, and the render thread answers with hold_ack once it has
    // given up the context. It clears hold_ack itself when it leaves the hold.
    int32_t hold_requested = 0, stop_requested = 0, hold_ack = 0;  // under the lock

    // The producer's own fields.
    alignas(64) uint64_t write = 0;
    // The last value of `consumed` the producer read. It can only lag behind, so it may understate
    // the free room but never overstate it.
    uint64_t cached_consumed = 0;
    uint64_t pending_bytes = 0, pending_records = 0;
    uint64_t publish_threshold = kDefaultPublishRecords;
    // Can lie past `write`, when filler has to cover the end of the ring before the record.
    uint64_t reserved_pos = 0, reserved_size = 0;
    int32_t reservation_open = 0;
    uint64_t wake_bytes = 0, wake_records = 0;
    uint32_t next_seq = 0;
    // Set while the render thread is parked and the producer's side owns the context.
    std::atomic<int32_t> held{0};

    // Statistics: written by the producer, readable from any thread.
    U64 records{0}, bytes{0}, acquires{0}, releases{0}, oversize{0};
    U64 frame_waits{0}, ring_waits{0}, frame_wait_ns{0}, ring_wait_ns{0}, acquire_wait_ns{0}, high_water{0};
    U64 backpressure{0};
    RtAcquireEvent events[kAcquireEvents]{};
    U64 event_count{0};

    std::thread thread;
};

Ring R;
thread_local bool t_render = false;

void add(U64& a, uint64_t v) { a.fetch_add(v, std::memory_order_relaxed); }
uint64_t get(const U64& a) { return a.load(std::memory_order_relaxed); }

void reset_state() {
    R.base = nullptr;
    R.size = R.mask = 0;
    R.frames_in_flight = 1;
    R.cfg = RtConfig{};
    R.next_tick = 0;
    for (U64* a : {&R.published, &R.frames_produced, &R.consumed, &R.frames_consumed, &R.busy_ns, &R.idle_ns,
                   &R.records, &R.bytes, &R.acquires, &R.releases, &R.oversize, &R.frame_waits, &R.ring_waits,
                   &R.frame_wait_ns, &R.ring_wait_ns, &R.acquire_wait_ns, &R.high_water, &R.backpressure,
                   &R.event_count})
        a->store(0);
    R.consumer_sleeping = 0;
    R.producer_waiting = 0;
    R.hold_requested = R.stop_requested = R.hold_ack = 0;
    R.write = R.cached_consumed = 0;
    R.pending_bytes = R.pending_records = 0;
    R.publish_threshold = kDefaultPublishRecords;
    R.reserved_pos = R.reserved_size = 0;
    R.reservation_open = 0;
    R.wake_bytes = R.wake_records = 0;
    R.next_seq = 0;
    R.held = 0;
    std::memset(R.events, 0, sizeof R.events);
}

// The mask works as a modulo because rt_start accepts only power-of-two sizes.
RtRecord* header_at(uint64_t pos) { return reinterpret_cast<RtRecord*>(R.base + (pos & R.mask)); }

// `end` is the position just past the bytes wanted. With 65536 bytes and 1024 consumed, an end of
// 66560 fits exactly and 66576 does not. The shared counter is reread only when the cached one
// says no.
bool has_room(uint64_t end) {
    if (end - R.cached_consumed <= R.size) return true;
    R.cached_consumed = R.consumed.load();
    return end - R.cached_consumed <= R.size;
}

void publish() {
    R.published.exchange(R.write);  // full barrier: the record bytes are visible before the position
    R.pending_bytes = R.pending_records = 0;
}

void wake_if_sleeping() {
    // The producer publishes and then reads this flag; the render thread sets the flag and then
    // rereads `published`. With that order on both sides, at least one of them sees the other, so
    // no wake is lost.
    if (R.consumer_sleeping.load()) {
        // The sleeper checks its conditions and starts waiting under this lock, so the
        // notification cannot fall between the two.
        std::lock_guard<std::mutex> g(R.lock);
        R.work.notify_all();
    }
}

void publish_and_wake() {
    publish();
    R.wake_bytes = R.wake_records = 0;
    wake_if_sleeping();
}

// A display that went away can leave the render thread waiting in its dead connection for good
// (Xlib's other threads wait on the read that failed): the emulation thread waits for it no more,
// records nothing more, and reaches the frame boundary where the run ends.
bool abandoned() { return cvx::platform::display_lost() != 0; }

// Blocks the producer on the room condition until `done` holds; the caller has published. False
// when it stopped waiting because the render thread was abandoned.
template <class Pred>
bool wait_room(Pred done) {
    std::unique_lock<std::mutex> g(R.lock);
    // Raised before `done` is tested. The render thread advances its counters before it reads this
    // flag, so either `done` sees the progress or the render thread sees a waiter to notify.
    R.producer_waiting = 1;
    while (!done()) {
        if (abandoned()) {
            R.producer_waiting = 0;
            return false;
        }
        // The wait is bounded so that the loop tests for a lost display again even if no
        // notification comes.
        R.room.wait_for(g, std::chrono::milliseconds(20));
    }
    R.producer_waiting = 0;
    return true;
}

void wait_for_space(uint64_t end, bool count) {
    const uint64_t t0 = rt_now_ns();
    if (count) add(R.ring_waits, 1);
    if (!has_room(end)) {
        // The render thread can free only what it can see, so pending records are published before
        // waiting for it to make room.
        publish_and_wake();
        wait_room([end] {
            R.cached_consumed = R.consumed.load();
            return end - R.cached_consumed <= R.size;
        });
    }
    if (count) {
        add(R.ring_wait_ns, rt_now_ns() - t0);
        add(R.backpressure, 1);
    }
}

// Each pass runs a due tick and then at most one record. Only when no record is left does the
// thread spin, sleep, and answer a hold or a stop, so both take effect after all published work.
void render_main() {
    t_render = true;
    R.cfg.context(R.cfg.ctx, 1);
    bool have_ctx = true;
    uint64_t rd = R.consumed.load();
    uint64_t burst_start = 0;
    int burst_records = 0;
    bool in_burst = false;
    auto close_burst = [&] {
        if (in_burst) {
            add(R.busy_ns, rt_now_ns() - burst_start);
            in_burst = false;
        }
    };
    for (;;) {
        if (R.cfg.tick && R.next_tick) {
            const uint64_t now = rt_now_ns();
            if (now >= R.next_tick) {
                // Cleared before the call because the callback may itself set a deadline through
                // rt_tick_at. The earlier one wins: if it sets 500 and returns 300, 300 stays.
                R.next_tick = 0;
                const uint64_t want = R.cfg.tick(R.cfg.ctx, now);
                if (want && (R.next_tick == 0 || want < R.next_tick)) R.next_tick = want;
                add(R.busy_ns, rt_now_ns() - now);
            }
        }
        if (R.published.load() != rd) {
            if (!in_burst) {
                in_burst = true;
                burst_start = rt_now_ns();
                burst_records = 0;
            }
            const RtRecord* h = header_at(rd);
            // Op 0 is the ring's own: filler at the end of the ring, or a frame marker when the
            // flag is set. rt_cmd_begin refuses it, so the callback never receives either.
            if (h->op != 0)
                R.cfg.execute(R.cfg.ctx, h, h + 1);
            else if (h->flags & RT_FLAG_FRAME_MARKER)
                R.frames_consumed.fetch_add(1);
            rd += h->size;
            // From here on the producer may overwrite the record, so its size is read before this
            // and execution has to be finished. rt_drain relies on the same order.
            R.consumed.exchange(rd);
            if (++burst_records >= kBusyTimingRecords) {
                const uint64_t now = rt_now_ns();
                add(R.busy_ns, now - burst_start);
                burst_start = now;
                burst_records = 0;
            }
            if (R.published.load() == rd) close_burst();
            if (R.producer_waiting.load()) {
                std::lock_guard<std::mutex> g(R.lock);
                R.room.notify_all();
            }
            continue;
        }
        close_burst();
        bool work = false;
        for (int i = 0; i < kSpins && !work; ++i) {
            RT_PAUSE();
            work = R.published.load() != rd;
        }
        if (work) continue;

        // Taken after the spin, whose time counts as neither busy nor idle.
        const uint64_t t_wait = rt_now_ns();
        std::unique_lock<std::mutex> g(R.lock);
        R.consumer_sleeping = 1;
        while (R.published.load() == rd && !R.hold_requested && !R.stop_requested) {
            if (!R.next_tick) {
                R.work.wait(g);
                continue;
            }
            const uint64_t now = rt_now_ns();
            if (now >= R.next_tick) break;
            // Rounded up to whole milliseconds so the thread does not wake before the deadline:
            // 1200000 ns left gives 2 ms.
            const uint64_t ms = std::max<uint64_t>(1, (R.next_tick - now + 999999) / 1000000);
            R.work.wait_for(g, std::chrono::milliseconds(ms));
        }
        R.consumer_sleeping = 0;
        if (R.hold_requested && R.published.load() == rd) {
            g.unlock();
            // The context is given up before the acknowledgement, since rt_acquire takes it on its
            // own thread as soon as it sees hold_ack.
            R.cfg.context(R.cfg.ctx, 0);
            g.lock();
            R.hold_ack = 1;
            R.room.notify_all();
            while (R.hold_requested && !R.stop_requested) R.work.wait(g);
            R.hold_ack = 0;
            if (R.stop_requested) {
                // A stop during a hold leaves the context with the holder, so the exit below must
                // not give it up a second time.
                have_ctx = false;
            } else {
                g.unlock();
                R.cfg.context(R.cfg.ctx, 1);
                g.lock();
            }
        }
        // If records were published meanwhile, the loop runs them first and comes back here.
        if (R.stop_requested && R.published.load() == rd) {
            g.unlock();
            add(R.idle_ns, rt_now_ns() - t_wait);
            if (have_ctx) R.cfg.context(R.cfg.ctx, 0);
            t_render = false;
            return;
        }
        g.unlock();
        add(R.idle_ns, rt_now_ns() - t_wait);
    }
}

void join_and_free() {
    {
        // The lock has to be released before the join, because the render thread needs it to wake
        // up and see the request. The ring memory is left to the caller.
        std::lock_guard<std::mutex> g(R.lock);
        R.hold_requested = 0;
        R.stop_requested = 1;
        R.work.notify_all();
    }
    R.thread.join();
    R.running = 0;
    R.held = 0;
}

}  // namespace

uint64_t rt_publish_threshold_from(const char* value) {
    if (!value || !*value) return kDefaultPublishRecords;
    uint64_t v = 0;
    for (const char* p = value; *p; ++p) {
        // Testing v before it is multiplied keeps a long digit string from overflowing. "4096"
        // passes, "50000" stops here at its last digit, and "5000" or "0" falls to the range check
        // below; all rejected values give the default.
        if (*p < '0' || *p > '9' || v > 4096) return kDefaultPublishRecords;
        v = v * 10 + static_cast<uint64_t>(*p - '0');
    }
    return v >= 1 && v <= 4096 ? v : kDefaultPublishRecords;
}

uint64_t rt_now_ns(void) {
    // steady_clock is the monotonic performance counter here; its ticks convert exactly as
    // counter * 1e9 / frequency.
    const auto c = std::chrono::steady_clock::now().time_since_epoch().count();
    using P = std::chrono::steady_clock::period;
    return static_cast<uint64_t>(static_cast<double>(c) * 1e9 * static_cast<double>(P::num) /
                                 static_cast<double>(P::den));
}

int rt_start(const RtConfig* cfg) {
    if (R.running.load() || !cfg || !cfg->execute || !cfg->context) return 0;
    // A power of two has no bit in common with the number below it: 65536 & 65535 is 0, while
    // 65552 & 65551 is not.
    if (cfg->ring_bytes < RT_RING_MIN_BYTES || (cfg->ring_bytes & (cfg->ring_bytes - 1))) return 0;
    auto* base = static_cast<uint8_t*>(std::aligned_alloc(64, cfg->ring_bytes));
    if (!base) return 0;
    reset_state();
    R.base = base;
    R.size = cfg->ring_bytes;
    R.mask = cfg->ring_bytes - 1;
    R.cfg = *cfg;
    R.frames_in_flight = cfg->frames_in_flight > 0 ? cfg->frames_in_flight : 1;
    R.publish_threshold = rt_publish_threshold_from(std::getenv("PSX_RENDER_THREAD_PUBLISH"));
    // An OpenGL context can be current on only one thread at a time, so it is given up before the
    // thread exists and taken back if the thread cannot be created.
    R.cfg.context(R.cfg.ctx, 0);  // the render thread takes the context
    R.running = 1;
    try {
        R.thread = std::thread(render_main);
    } catch (const std::system_error&) {
        R.running = 0;
        R.cfg.context(R.cfg.ctx, 1);
        std::free(R.base);
        R.base = nullptr;
        return 0;
    }
    return 1;
}

void rt_stop(void) {
    if (!R.running.load()) return;
    if (abandoned()) {
        // Asked to stop, not waited for: it may never come back from the connection. Its ring
        // stays allocated for it and it owns no context the run needs again.
        {
            std::lock_guard<std::mutex> g(R.lock);
            R.hold_requested = 0;
            R.stop_requested = 1;
            R.work.notify_all();
        }
        R.thread.detach();
        R.running = 0;
        R.held = 0;
        return;
    }
    if (R.held.load()) {
        // The parked render thread leaves without taking the context; the caller keeps it.
        join_and_free();
    } else {
        // Runs everything recorded so far, including records not yet published, before the thread
        // is asked to leave.
        rt_drain();
        join_and_free();
        R.cfg.context(R.cfg.ctx, 1);
    }
    std::free(R.base);
    R.base = nullptr;
}

// Reserves a record and returns its payload for the caller to fill. Nothing is visible to the
// render thread until rt_cmd_commit, and a second reservation before that returns null.
void* rt_cmd_begin(uint16_t op, uint16_t flags, uint32_t payload_bytes) {
    if (!R.running.load() || R.reservation_open || op == 0 || abandoned()) return nullptr;
    // A 16-byte header plus the payload, rounded up to 16: a payload of 4 takes 32 bytes, one of
    // 20 takes 48.
    const uint64_t size = (static_cast<uint64_t>(payload_bytes) + 31) & ~uint64_t{15};
    // Filler is always shorter than the record that needs it, so with this limit both together fit
    // an empty ring and the wait for space can end.
    if (size > R.size / 2) {
        add(R.oversize, 1);
        return nullptr;
    }
    const uint64_t off = R.write & R.mask;
    uint64_t skip = 0;
    // Records are never split across the end. In a 65536-byte ring at offset 65504, a 48-byte
    // record leaves 32 bytes of filler and starts at offset 0.
    if (off + size > R.size) skip = R.size - off;
    const uint64_t pos = R.write + skip;
    if (!has_room(pos + size)) wait_for_space(pos + size, true);
    if (abandoned()) return nullptr;
    if (skip) *header_at(R.write) = RtRecord{static_cast<uint32_t>(skip), 0, 0, 0, 0};
    RtRecord* h = header_at(pos);
    *h = RtRecord{static_cast<uint32_t>(size), op, flags, payload_bytes, R.next_seq++};
    R.reserved_pos = pos;
    R.reserved_size = size;
    R.reservation_open = 1;
    return h + 1;
}

// The payload must be complete before this call, which may publish it at once.
void rt_cmd_commit(void) {
    if (!R.reservation_open) return;
    R.reservation_open = 0;
    add(R.records, 1);
    add(R.bytes, R.reserved_size);
    const uint64_t end = R.reserved_pos + R.reserved_size;
    // Counts the filler as well, unlike the `bytes` statistic: 80 against 48 when 32 bytes were
    // skipped.
    R.pending_bytes += end - R.write;
    R.pending_records += 1;
    R.write = end;
    const uint64_t depth = R.write - R.cached_consumed;
    if (depth > get(R.high_water)) R.high_water.store(depth, std::memory_order_relaxed);
    R.wake_bytes += R.reserved_size;
    R.wake_records += 1;
    if (R.pending_records >= R.publish_threshold || R.pending_bytes >= kPublishBytes) publish();
    if (R.wake_bytes >= kWakeBytes || R.wake_records >= kWakeRecords) {
        R.wake_bytes = R.wake_records = 0;
        wake_if_sleeping();
    }
}

void rt_kick(void) {
    if (!R.running.load()) return;
    publish_and_wake();
}

void rt_frame_end(void) {
    if (!R.running.load() || abandoned()) return;
    if (R.held.load()) {
        // No marker goes through the ring during a hold, so both counters advance together and the
        // distance between them stays the same.
        R.frames_produced.fetch_add(1);
        R.frames_consumed.fetch_add(1);
        return;
    }
    R.frames_produced.fetch_add(1);
    // The write position is 16-aligned, so a 16-byte marker always fits before the ring's end.
    if (!has_room(R.write + 16)) wait_for_space(R.write + 16, false);
    if (abandoned()) return;
    *header_at(R.write) = RtRecord{16, 0, RT_FLAG_FRAME_MARKER, 0, R.next_seq++};
    R.write += 16;
    R.pending_bytes += 16;
    R.pending_records += 1;
    publish_and_wake();
    const uint64_t fif = static_cast<uint64_t>(R.frames_in_flight);
    // The frame just ended is included. With a limit of 2, 5 produced and 3 consumed goes on,
    // while 6 and 3 waits for a fourth to be consumed.
    auto ahead_ok = [fif] { return R.frames_produced.load() - R.frames_consumed.load() <= fif; };
    if (ahead_ok()) return;
    const uint64_t t0 = rt_now_ns();
    add(R.frame_waits, 1);
    publish_and_wake();
    wait_room(ahead_ok);
    add(R.frame_wait_ns, rt_now_ns() - t0);
    add(R.backpressure, 1);
}

void rt_drain(void) {
    if (!R.running.load() || R.held.load()) return;
    publish();
    const uint64_t target = R.write;
    if (R.consumed.load() == target) return;
    R.wake_bytes = R.wake_records = 0;
    wake_if_sleeping();
    wait_room([target] { return R.consumed.load() == target; });
}

void rt_acquire(const char* reason) {
    if (!R.running.load() || R.held.load() || abandoned()) return;
    const uint64_t t0 = rt_now_ns();
    // The queued records run first, so the caller finds the context after everything it recorded.
    rt_drain();
    {
        std::lock_guard<std::mutex> g(R.lock);
        R.hold_requested = 1;
        R.work.notify_all();
    }
    bool acked;
    {
        std::lock_guard<std::mutex> g(R.lock);
        acked = R.hold_ack != 0;
    }
    if (!acked) {
        publish_and_wake();
        if (!wait_room([] { return R.hold_ack != 0; })) return;
    }
    R.cfg.context(R.cfg.ctx, 1);
    R.held = 1;
    const uint64_t dt = rt_now_ns() - t0;
    add(R.acquires, 1);
    add(R.acquire_wait_ns, dt);
    const uint64_t n = get(R.event_count);
    // event_count is a running total and the slot wraps: with 70 events stored, the next goes to
    // slot 6 and replaces the oldest.
    R.events[n % kAcquireEvents] = RtAcquireEvent{R.frames_produced.load(), dt, reason ? reason : "?"};
    R.event_count.store(n + 1);
}

void rt_release(void) {
    if (!R.running.load() || !R.held.load()) return;
    // Given up before the request is cleared, because the render thread takes the context as soon
    // as it leaves the hold.
    R.cfg.context(R.cfg.ctx, 0);
    {
        std::lock_guard<std::mutex> g(R.lock);
        R.hold_requested = 0;
        R.work.notify_all();
    }
    add(R.releases, 1);
    R.held = 0;
}

int rt_running(void) { return R.running.load(); }
int rt_held(void) { return R.held.load(); }
int rt_on_render_thread(void) { return t_render ? 1 : 0; }
int rt_has_pending_records(void) { return R.published.load() != R.consumed.load() ? 1 : 0; }
int rt_frames_ahead(void) {
    // Read before the produced count: both only grow, so the later read cannot fall behind this
    // one. The newest frame is not counted as ahead: 5 produced and 3 consumed gives 1.
    const uint64_t c = R.frames_consumed.load();
    const uint64_t p = R.frames_produced.load();
    return p > c + 1 ? static_cast<int>(p - c - 1) : 0;
}
uint64_t rt_render_idle_ns(void) { return R.idle_ns.load(); }
uint64_t rt_backpressure_events(void) { return R.backpressure.load(); }

void rt_get_stats(RtStats* out) {
    if (!out) return;
    *out = RtStats{get(R.records), get(R.bytes), R.frames_produced.load(), R.frames_consumed.load(),
                   get(R.acquires), get(R.releases), get(R.oversize), get(R.frame_waits), get(R.ring_waits),
                   get(R.frame_wait_ns), get(R.ring_wait_ns), get(R.acquire_wait_ns), R.busy_ns.load(),
                   R.idle_ns.load(), get(R.high_water), R.frames_in_flight, R.running.load(), R.held.load()};
}

int rt_acquire_events(RtAcquireEvent* out, int max) {
    if (!out || max <= 0) return 0;
    const uint64_t n = get(R.event_count);
    const int have = static_cast<int>(std::min<uint64_t>(n, kAcquireEvents));
    const int k = std::min(max, have);
    // Newest first: with 70 events stored, the first copied is slot 5, then slot 4.
    for (int i = 0; i < k; ++i) out[i] = R.events[(n - 1 - static_cast<uint64_t>(i)) % kAcquireEvents];
    return k;
}

void rt_tick_at(uint64_t when_ns) {
    // next_tick is a plain field owned by the render thread, so calls from other threads are
    // ignored, as is a time of 0, which means no deadline.
    if (!t_render || !when_ns) return;
    if (R.next_tick == 0 || when_ns < R.next_tick) R.next_tick = when_ns;
}
