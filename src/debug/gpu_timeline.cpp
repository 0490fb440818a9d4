// The GPU timeline ring. The emulation thread and the render thread both note events, so each
// note claims its event number with an atomic add and publishes the slot only once the record is
// complete; a reader takes a slot only when it carries the published number it asked for, before
// and after the copy (a torn record is never handed out). Two writers reach one slot only when one
// of them stalls for a whole ring of the other's notes: the slot's busy flag keeps them apart, and
// the late one drops its event when the slot already holds a newer one.
#include "machine/gpu_timeline.h"

#include <atomic>
#include <thread>

#include "machine/debug_hooks.h"
#include "machine/psx_cycles.h"

namespace {

struct Slot {
    std::atomic<uint32_t> busy{0};
    std::atomic<uint64_t> published{0};  // event number + 1 once complete; 0 while being written
    std::atomic<uint64_t> cycle{0};
    std::atomic<uint32_t> frame{0};
    std::atomic<uint32_t> a{0};
    std::atomic<uint32_t> b{0};
    std::atomic<uint32_t> kind{0};
};

Slot s_slots[GPU_TIMELINE_CAPACITY];
std::atomic<uint64_t> s_total{0};
std::atomic<int> s_frozen{0};

const char* const kNames[] = {"?",     "vblank",  "disp_start",   "draw_area",    "ll_start",
                              "ll_end", "present", "present_skip", "disp_capture", "fill"};

}  // namespace

extern "C" {

void gpu_timeline_note(int kind, int32_t a, int32_t b) {
    if (s_frozen.load(std::memory_order_relaxed)) return;
    const uint64_t n = s_total.fetch_add(1, std::memory_order_acq_rel);
    Slot& s = s_slots[n % GPU_TIMELINE_CAPACITY];
    for (uint32_t idle = 0;; idle = 0) {
        if (s.busy.compare_exchange_weak(idle, 1, std::memory_order_acquire)) break;
        std::this_thread::yield();
    }
    if (s.published.load(std::memory_order_relaxed) > n + 1) {
        s.busy.store(0, std::memory_order_release);
        return;
    }
    s.published.store(0, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    s.cycle.store(psx_cycle_count, std::memory_order_relaxed);
    s.frame.store(static_cast<uint32_t>(s_frame_count), std::memory_order_relaxed);
    s.a.store(static_cast<uint32_t>(a), std::memory_order_relaxed);
    s.b.store(static_cast<uint32_t>(b), std::memory_order_relaxed);
    s.kind.store(static_cast<uint32_t>(kind) & 0xFFu, std::memory_order_relaxed);
    s.published.store(n + 1, std::memory_order_release);
    s.busy.store(0, std::memory_order_release);
}

int gpu_timeline_set_frozen(int on) {
    s_frozen.store(on != 0);
    return on != 0;
}

uint64_t gpu_timeline_total(void) { return s_total.load(std::memory_order_acquire); }

int gpu_timeline_get(uint64_t index, GpuTimelineEvent* out) {
    const uint64_t total = gpu_timeline_total();
    if (!out || index >= total || total - index > GPU_TIMELINE_CAPACITY) return 0;
    const Slot& s = s_slots[index % GPU_TIMELINE_CAPACITY];
    if (s.published.load(std::memory_order_acquire) != index + 1) return 0;
    GpuTimelineEvent e;
    e.cycle = s.cycle.load(std::memory_order_relaxed);
    e.frame = s.frame.load(std::memory_order_relaxed);
    e.a = s.a.load(std::memory_order_relaxed);
    e.b = s.b.load(std::memory_order_relaxed);
    e.kind = static_cast<uint8_t>(s.kind.load(std::memory_order_relaxed));
    std::atomic_thread_fence(std::memory_order_acquire);
    if (s.published.load(std::memory_order_relaxed) != index + 1) return 0;
    *out = e;
    return 1;
}

const char* gpu_timeline_kind_name(int kind) {
    return kind >= 1 && kind <= 9 ? kNames[kind] : "?";
}

void gpu_timeline_reset_for_test(void) {
    for (Slot& s : s_slots) s.published.store(0);
    s_total.store(0);
    s_frozen.store(0);
}

}  // extern "C"
