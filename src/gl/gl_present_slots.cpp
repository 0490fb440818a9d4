// The present slots and the present thread that empties them: the slot queue, the thread, its
// stop and the statistics. Nothing here knows GL: the context, present and dispose callbacks are
// handed in at start (the GL renderer's are in gl_present_thread.cpp).
#include "gl/gl_present_thread.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// Shared by the thread that calls the pt_ functions and the present thread. The slot states,
// payloads, results, queue and stop flag change under `lock`, and `cv` announces changes in both
// directions.
struct PresentState {
    PtConfig cfg{};
    std::mutex lock;
    std::condition_variable cv;
    std::thread thread;
    int running = 0, stop = 0, started = 0, ctx_ok = 0;
    // pt_submit moves the current slot from 1 to 2, the present thread takes it through 3 to 0,
    // and a later pt_submit hands it out again as 1.
    int state[4] = {0, 0, 0, 0};  // 0 free, 1 drawing, 2 queued, 3 presenting
    uint64_t payload[4] = {0, 0, 0, 0};
    // What the present callback returned for a slot, kept until the slot is handed out again; 0
    // means there is nothing to pass on or dispose.
    uint64_t result[4] = {0, 0, 0, 0};
    // A ring of slot numbers, oldest at qhead. With qhead 3 and qcount 2 the next entry goes to (3
    // + 2) % 4 = 1. A slot is queued at most once, so four entries suffice.
    int queue[4] = {0, 0, 0, 0};
    int qhead = 0, qcount = 0;
    int current = -1;
    PtStats stats{};
};

PresentState P;

uint64_t now_ns() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

void present_main() {
    // Above normal, best effort: without the right to raise it the thread runs at normal priority.
    (void)setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), -1);
    const int ok = P.cfg.context(P.cfg.ctx, 1);
    std::unique_lock<std::mutex> g(P.lock);
    P.started = 1;
    P.ctx_ok = ok;
    P.cv.notify_all();
    if (!ok) return;
    for (;;) {
        // The queue is looked at before the stop flag, so pictures already submitted are still
        // presented after a stop request.
        if (P.qcount > 0) {
            const int slot = P.queue[P.qhead];
            P.qhead = (P.qhead + 1) % 4;
            --P.qcount;
            P.state[slot] = 3;
            const uint64_t payload = P.payload[slot];
            P.payload[slot] = 0;
            // The callback runs unlocked so that a slow swap doesn't block the submitter; state 3
            // keeps the slot from being handed out meanwhile.
            g.unlock();
            const uint64_t t0 = now_ns();
            const uint64_t res = P.cfg.present(P.cfg.ctx, slot, payload);
            const uint64_t dt = now_ns() - t0;
            g.lock();
            ++P.stats.presents;
            P.stats.swap_ns_total += dt;
            if (dt > P.stats.swap_ns_max) P.stats.swap_ns_max = dt;
            P.result[slot] = res;
            P.state[slot] = 0;
            P.cv.notify_all();
            continue;
        }
        if (!P.stop) {
            P.cv.wait(g);
            continue;
        }
        // Uncollected results are disposed of before this thread gives up the context.
        for (uint64_t& r : P.result) {
            if (r && P.cfg.dispose) P.cfg.dispose(P.cfg.ctx, r);
            r = 0;
        }
        g.unlock();
        P.cfg.context(P.cfg.ctx, 0);
        return;
    }
}

}  // namespace

// Returns 1 only once the new thread has its context; slot 0 is then the caller's to draw into.
int pt_start(const PtConfig* cfg) {
    if (P.running || !cfg || !cfg->context || !cfg->present || cfg->slots < 2 || cfg->slots > 4) return 0;
    {
        std::lock_guard<std::mutex> g(P.lock);
        P.cfg = *cfg;
        P.stop = P.started = P.ctx_ok = 0;
        for (int i = 0; i < 4; ++i) {
            P.state[i] = 0;
            P.payload[i] = P.result[i] = 0;
        }
        P.qhead = P.qcount = 0;
        P.stats = PtStats{};
        P.stats.slots = cfg->slots;
        P.state[0] = 1;
        P.current = 0;
    }
    try {
        P.thread = std::thread(present_main);
    } catch (...) {
        return 0;
    }
    std::unique_lock<std::mutex> g(P.lock);
    P.cv.wait(g, [] { return P.started != 0; });
    if (!P.ctx_ok) {
        g.unlock();
        P.thread.join();
        return 0;
    }
    P.running = 1;
    return 1;
}

void pt_stop(void) {
    if (!P.running) return;
    {
        std::lock_guard<std::mutex> g(P.lock);
        P.stop = 1;
        P.cv.notify_all();
    }
    P.thread.join();
    P.running = 0;
    P.current = -1;
}

// Unlike pt_stop this doesn't wait: the detached thread still empties the queue, so the callbacks
// and their ctx must outlive the call.
void pt_abandon(void) {
    if (!P.running) return;
    {
        std::lock_guard<std::mutex> g(P.lock);
        P.stop = 1;
        P.cv.notify_all();
    }
    P.thread.detach();
    P.running = 0;
    P.current = -1;
}

int pt_running(void) { return P.running; }
int pt_current(void) { return P.running ? P.current : -1; }

// Queues the current slot and returns the next one to draw into, blocking while none is free.
int pt_submit(uint64_t payload, uint64_t* out_result, uint64_t* out_wait_ns) {
    if (out_result) *out_result = 0;
    if (out_wait_ns) *out_wait_ns = 0;
    if (!P.running) return -1;
    std::unique_lock<std::mutex> g(P.lock);
    ++P.stats.submits;
    const int n = P.cfg.slots;
    P.payload[P.current] = payload;
    P.state[P.current] = 2;
    P.queue[(P.qhead + P.qcount) % 4] = P.current;
    ++P.qcount;
    if (P.qcount > P.stats.queued_high) P.stats.queued_high = P.qcount;
    P.cv.notify_all();
    uint64_t t0 = 0;
    int found = -1;
    for (;;) {
        // Starts after the current slot to go round in turn: with 3 slots and current 2 it tries
        // 0, 1, then 2.
        for (int k = 1; k <= n && found < 0; ++k) {
            const int s = (P.current + k) % n;
            if (P.state[s] == 0) found = s;
        }
        if (found >= 0) break;
        if (!t0) {
            t0 = now_ns();
            ++P.stats.waits;
        }
        P.cv.wait(g);
    }
    if (t0) {
        const uint64_t w = now_ns() - t0;
        P.stats.wait_ns += w;
        if (out_wait_ns) *out_wait_ns = w;
    }
    P.current = found;
    P.state[found] = 1;
    // This belongs to the slot's previous present. Without out_result it is disposed of on the
    // calling thread under the lock, so dispose must not call back into functions that take it.
    const uint64_t r = P.result[found];
    P.result[found] = 0;
    if (out_result)
        *out_result = r;
    else if (r && P.cfg.dispose)
        P.cfg.dispose(P.cfg.ctx, r);
    return found;
}

// The current slot is never free, so with 2 slots this is always 0; with 3 it needs both others
// idle.
int pt_optional_room(void) {
    if (!P.running) return 0;
    std::lock_guard<std::mutex> g(P.lock);
    int free_slots = 0, presenting = 0;
    for (int i = 0; i < P.cfg.slots; ++i) {
        free_slots += P.state[i] == 0;
        presenting += P.state[i] == 3;
    }
    return free_slots >= 2 && !presenting && P.qcount == 0;
}

void pt_drain(void) {
    if (!P.running) return;
    std::unique_lock<std::mutex> g(P.lock);
    // A slot leaves the queue before its present ends, hence both checks.
    P.cv.wait(g, [] {
        for (int s : P.state)
            if (s == 3) return false;
        return P.qcount == 0;
    });
}

void pt_get_stats(PtStats* out) {
    if (!out) return;
    std::lock_guard<std::mutex> g(P.lock);
    *out = P.stats;
}

