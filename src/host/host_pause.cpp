/*
 * Keeps the host's pause stack and the callback slots that other host code fills: overlay drawing,
 * HUD drawing, input events and the menu's providers. The two draw slots may be replaced while
 * another thread draws, so each counts its running draws and its setter waits for that count to
 * reach zero. The remaining state is plain variables without a lock, so its users have to stay on
 * one thread. The video functions at the end keep no state and only compare two settings records.
 */
#include "host/host_pause.h"

#include <atomic>
#include <new>
#include <thread>

namespace {

constexpr int kPauseMax = 8;
const char* s_pause_reason[kPauseMax] = {};
int s_pause_depth = 0;
int (*s_pause_refuse)(const char*) = nullptr;

struct DrawRecord {
    PsxHostDrawFn fn;
    void* user;
};
std::atomic<DrawRecord*> s_draw{nullptr};
std::atomic<int> s_draw_inflight{0};
// Per thread, so a setter can tell that it runs inside this thread's own callback and must not
// wait for it.
thread_local int s_in_draw = 0;

std::atomic<unsigned char> s_hud_lock{0};
PsxHostDrawFn s_hud_fn = nullptr;
void* s_hud_ctx = nullptr;
std::atomic<int> s_hud_inflight{0};
thread_local int s_in_hud = 0;

PsxHostInputSinkFn s_sink_fn = nullptr;
void* s_sink_ctx = nullptr;
int s_ui_capture = 0;
const PsxMenuProvider* s_provider = nullptr;
const void* s_disc = nullptr;

void hud_lock() {
    while (s_hud_lock.exchange(1, std::memory_order_acquire) != 0) std::this_thread::yield();
}
void hud_unlock() { s_hud_lock.store(0, std::memory_order_release); }

}  // namespace

extern "C" {

// Returns 1 when the pause was taken, 0 when the probe refuses or eight are already held. Pop only
// after a 1: a pop names no reason, so an unmatched one would end another holder's pause. The
// reason pointer is stored, not copied, and must outlive the pause.
int psx_host_pause_push(const char* reason) {
    if (s_pause_refuse && s_pause_refuse(reason) != 0) return 0;
    if (s_pause_depth >= kPauseMax) return 0;
    s_pause_reason[s_pause_depth++] = reason ? reason : "host";
    return 1;
}

void psx_host_pause_pop(void) {
    if (s_pause_depth <= 0) return;
    s_pause_reason[--s_pause_depth] = nullptr;
}

int psx_host_pause_depth(void) { return s_pause_depth; }
const char* psx_host_pause_reason(void) { return s_pause_depth > 0 ? s_pause_reason[s_pause_depth - 1] : nullptr; }
void psx_host_pause_set_refuse_probe(int (*probe)(const char*)) { s_pause_refuse = probe; }

void psx_host_overlay_set_draw_cb(PsxHostDrawFn fn, void* user) {
    // A null fn leaves this null, and the exchange below then removes the callback. If the
    // allocation fails, the earlier callback stays installed.
    DrawRecord* rec = nullptr;
    if (fn) {
        rec = new (std::nothrow) DrawRecord{fn, user};
        if (!rec) return;
    }
    DrawRecord* old = s_draw.exchange(rec, std::memory_order_acq_rel);
    // Replaced from inside the callback itself: waiting would wait on ourselves. The old record
    // is left allocated (rare by design: a callback that replaces itself).
    if (s_in_draw) return;
    while (s_draw_inflight.load(std::memory_order_acquire) > 0) std::this_thread::yield();
    delete old;
}

int psx_host_overlay_has_draw(void) { return s_draw.load(std::memory_order_acquire) != nullptr; }

void psx_host_overlay_draw(int width, int height) {
    if (width <= 0 || height <= 0) return;
    // Counted before the pointer is read, so a setter that swapped it out waits for this draw.
    s_draw_inflight.fetch_add(1, std::memory_order_acq_rel);
    DrawRecord* rec = s_draw.load(std::memory_order_acquire);
    if (rec && rec->fn) {
        s_in_draw = 1;
        rec->fn(width, height, rec->user);
        s_in_draw = 0;
    }
    s_draw_inflight.fetch_sub(1, std::memory_order_acq_rel);
}

// Once this returns, no draw still runs the old callback, so its user data may be released. That
// does not hold when called from inside the HUD callback, which returns without waiting.
void psx_host_set_hud_draw_cb(PsxHostDrawFn fn, void* user) {
    hud_lock();
    s_hud_ctx = user;
    s_hud_fn = fn;
    hud_unlock();
    if (s_in_hud) return;
    while (s_hud_inflight.load(std::memory_order_acquire) > 0) std::this_thread::yield();
}

void psx_host_hud_draw(int width, int height) {
    if (width <= 0 || height <= 0) return;
    hud_lock();
    PsxHostDrawFn fn = s_hud_fn;
    void* ctx = s_hud_ctx;
    // Raised before the unlock: a setter that gets the lock next already sees this draw and waits
    // for it. The callback itself runs unlocked, so it may call the setter.
    s_hud_inflight.fetch_add(1, std::memory_order_acq_rel);
    hud_unlock();
    if (fn) {
        s_in_hud = 1;
        fn(width, height, ctx);
        s_in_hud = 0;
    }
    s_hud_inflight.fetch_sub(1, std::memory_order_acq_rel);
}

void psx_host_set_input_sink(PsxHostInputSinkFn fn, void* user) {
    s_sink_fn = fn;
    s_sink_ctx = user;
}

// 0 means either that no sink is set or that the sink declined the event.
int psx_host_input_sink_dispatch(const void* event) {
    if (!event || !s_sink_fn) return 0;
    return s_sink_fn(event, s_sink_ctx) != 0 ? 1 : 0;
}

void psx_host_set_ui_capture(int on) { s_ui_capture = on != 0; }
int psx_host_ui_capture_active(void) { return s_ui_capture; }

// Fullscreen and vsync both changed give 0x1 | 0x100 = 0x101.
unsigned psx_host_video_live_changes(const PsxHostVideoSettings* c, const PsxHostVideoSettings* r) {
    if (!c || !r) return 0;
    unsigned bits = 0;
    if (c->fullscreen != r->fullscreen) bits |= 0x1;
    if (c->frame_generation != r->frame_generation) bits |= 0x40;
    if (c->internal_resolution != r->internal_resolution || c->supersample_milli != r->supersample_milli) bits |= 0x80;
    if (c->vsync != r->vsync) bits |= 0x100;
    return bits;
}

unsigned psx_host_video_restart_bits(const PsxHostVideoSettings* c, const PsxHostVideoSettings* r) {
    if (!c || !r) return 0;
    unsigned bits = 0;
    if (c->renderer != r->renderer) bits |= 0x1;
    if (c->window_scale != r->window_scale) bits |= 0x2;
    if (c->render_thread != r->render_thread || c->present_thread != r->present_thread) bits |= 0x4;
    return bits;
}

unsigned psx_host_video_restart_bits_backend(const PsxHostVideoSettings* c, const PsxHostVideoSettings* r,
                                             int resolution_live) {
    if (!c || !r) return 0;
    unsigned bits = psx_host_video_restart_bits(c, r);
    // Without live resolution, a resolution change shares bit 0x2 with the window scale.
    if (!resolution_live &&
        (c->internal_resolution != r->internal_resolution || c->supersample_milli != r->supersample_milli))
        bits |= 0x2;
    return bits;
}

int psx_menu_set_provider(const PsxMenuProvider* provider) {
    if (!provider) {
        s_provider = nullptr;
        return 1;
    }
    // A refused provider leaves the earlier one in place.
    if (provider->version != 2) return 0;
    s_provider = provider;
    return 1;
}

const PsxMenuProvider* psx_menu_provider(void) { return s_provider; }
void psx_menu_set_disc_ops(const void* ops) { s_disc = ops; }
const void* psx_menu_disc_ops(void) { return s_disc; }

}  // extern "C"
