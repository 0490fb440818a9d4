// The latency ring. The main thread begins frames and stamps input and pacing; the render thread
// may stamp swaps of frames it presents later. Every field is an atomic exchange and the frame
// field reads all ones while an entry is re-initialised, so a stamper stamps only an entry that
// holds its target and readers skip inconsistent entries.
#include "gl/latency_ring.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

// Marks an entry that holds no frame; real frame numbers count up from 0.
constexpr uint64_t kReinit = ~0ull;

struct Entry {
    std::atomic<uint64_t> stamp[4];  // input, paced, swap_begin, swap_end
    std::atomic<uint64_t> frame{kReinit};
};

Entry s_ring[LATENCY_RING_SIZE];
// Number of the next frame, so also how many have begun; the newest is s_head - 1.
std::atomic<uint64_t> s_head{0};
// Per thread, so a thread presenting an older frame redirects its own marks without moving those
// of other threads.
thread_local int64_t t_replay_frame = -1;
char s_backend[16] = "?";
std::atomic<int> s_present_mode{1};
// collect fills it and stats sorts it in place, so each set must be formatted before the next is
// collected.
double s_scratch[LATENCY_RING_SIZE];
uint64_t (*s_clock)(void) = nullptr;
uint64_t s_clock_freq = 0;

uint64_t now_ticks() { return s_clock ? s_clock() : SDL_GetPerformanceCounter(); }

// A clock at 10 MHz gives 0.1. A zero frequency falls back to one microsecond per tick instead of
// dividing by zero.
double us_per_tick() {
    const uint64_t f = s_clock ? s_clock_freq : SDL_GetPerformanceFrequency();
    return f ? 1000000.0 / static_cast<double>(f) : 1.0;
}

// Refuses frames not yet begun and those the ring has already wrapped past. The frame is checked
// again after the write, so true means the entry still held the target then.
bool stamp(uint64_t target, int kind) {
    const uint64_t head = s_head.load();
    if (target >= head || head - target > LATENCY_RING_SIZE) return false;
    Entry& e = s_ring[target % LATENCY_RING_SIZE];
    if (e.frame.load() != target) return false;
    e.stamp[kind].exchange(now_ticks());
    return e.frame.load() == target;
}

bool holds(uint64_t f) { return s_ring[f % LATENCY_RING_SIZE].frame.load() == f; }
uint64_t at(uint64_t f, int k) { return s_ring[f % LATENCY_RING_SIZE].stamp[k].load(); }

// Samples of kind a to kind b within a frame (b < 0: input to input of consecutive frames) over
// the last `window` frames, oldest first.
int collect(int window, int a, int b) {
    const uint64_t head = s_head.load();
    const uint64_t w = std::min<uint64_t>(head, static_cast<uint64_t>(window));
    const double k = us_per_tick();
    int n = 0;
    for (uint64_t f = head - w; f < head && n < static_cast<int>(LATENCY_RING_SIZE); ++f) {
        if (b < 0) {
            // Frame 0 has no predecessor. For the oldest frame of the window, f - 1 lies just
            // outside it and is used if still held.
            if (f == 0 || !holds(f) || !holds(f - 1)) continue;
            const uint64_t p = at(f - 1, 0), q = at(f, 0);
            if (p == 0 || p > q) continue;
            s_scratch[n++] = static_cast<double>(q - p) * k;
            continue;
        }
        if (!holds(f)) continue;
        const uint64_t sa = at(f, a), sb = at(f, b);
        // A missing end stamp is 0 and so below sa, which drops unfinished frames as well as
        // stamps out of order.
        if (sa == 0 || sb < sa) continue;
        s_scratch[n++] = static_cast<double>(sb - sa) * k;
    }
    return n;
}

int stats(char* out, size_t size, const char* name, int n) {
    double mean = 0, mn = 0, mx = 0, p50 = 0, p95 = 0;
    if (n > 0) {
        std::sort(s_scratch, s_scratch + n);
        double sum = 0;
        for (int i = 0; i < n; ++i) sum += s_scratch[i];
        mean = sum / n;
        mn = s_scratch[0];
        mx = s_scratch[n - 1];
        // The index is truncated: with 10 samples p50 is element 5 and p95 is element 9. With no
        // samples all figures print as 0.
        p50 = n >= 2 ? s_scratch[static_cast<int>(0.5 * n)] : s_scratch[0];
        p95 = n >= 2 ? s_scratch[static_cast<int>(0.95 * n)] : s_scratch[0];
    }
    return std::snprintf(out, size, "\"%s\":{\"mean_us\":%.1f,\"min_us\":%.1f,\"max_us\":%.1f,\"p50_us\":%.1f,\"p95_us\":%.1f,\"n\":%d}",
                         name, mean, mn, mx, p50, p95, n);
}

}  // namespace

extern "C" {

void latency_ring_frame_begin(void) {
    const uint64_t head = s_head.load();
    Entry& e = s_ring[head % LATENCY_RING_SIZE];
    // The entry is invalidated before its stamps are cleared, so a reader cannot take the old
    // frame number together with zeroed stamps. The head moves last: until then stamp refuses this
    // frame and readers do not reach it.
    e.frame.exchange(kReinit);
    for (auto& s : e.stamp) s.exchange(0);
    e.frame.exchange(head);
    e.stamp[0].exchange(now_ticks());
    s_head.fetch_add(1);
}

void latency_ring_mark(int kind) {
    // Kind 0, the input stamp, is left to latency_ring_frame_begin and latency_ring_restamp_input.
    if (kind < 1 || kind > 3) return;
    const uint64_t head = s_head.load();
    if (t_replay_frame >= 0) {
        stamp(static_cast<uint64_t>(t_replay_frame), kind);
    } else if (head > 0) {
        stamp(head - 1, kind);
    }
}

int latency_ring_mark_frame(uint64_t frame, int kind) {
    if (kind < 1 || kind > 3) return 0;
    return stamp(frame, kind) ? 1 : 0;
}

void latency_ring_replay_frame(int64_t frame) { t_replay_frame = frame < 0 ? -1 : frame; }

// Before the first frame this wraps to all ones, which latency_ring_mark_frame refuses because it
// is not below the head.
uint64_t latency_ring_current_frame(void) { return s_head.load() - 1; }

// Replaces the newest frame's input time, so its latencies then count from this later moment.
void latency_ring_restamp_input(void) {
    const uint64_t head = s_head.load();
    if (head > 0) stamp(head - 1, 0);
}

void latency_ring_set_backend(const char* name) {
    if (name) std::snprintf(s_backend, sizeof s_backend, "%s", name);
}

void latency_ring_set_present_mode(int mode) { s_present_mode.store(mode); }

int latency_ring_summary_json(char* buf, size_t size, int window) {
    if (!buf || size == 0) return 0;
    if (window <= 0) window = 240;
    size_t pos = 0;
    // snprintf returns the length it wanted, so pos is held at size - 1: at size 100, pos 90 and n
    // 50 give 99. Later pieces then have one byte for the terminator, and the text is cut without
    // an error.
    auto put = [&](int n) { pos = std::min(size - 1, pos + static_cast<size_t>(n > 0 ? n : 0)); };
    put(std::snprintf(buf, size, "{\"backend\":\"%s\",\"present_mode\":%d,\"frames\":%llu,", s_backend,
                      s_present_mode.load(), static_cast<unsigned long long>(s_head.load())));
    put(stats(buf + pos, size - pos, "frame_period", collect(window, 0, -1)));
    put(std::snprintf(buf + pos, size - pos, ","));
    put(stats(buf + pos, size - pos, "input_to_swap", collect(window, 0, 2)));
    put(std::snprintf(buf + pos, size - pos, ","));
    put(stats(buf + pos, size - pos, "swap_block", collect(window, 2, 3)));
    put(std::snprintf(buf + pos, size - pos, ","));
    put(stats(buf + pos, size - pos, "input_to_paced", collect(window, 0, 1)));
    put(std::snprintf(buf + pos, size - pos, "}"));
    return static_cast<int>(pos);
}

int latency_ring_dump_json(char* buf, size_t size, int count) {
    if (!buf || size < 3) return 0;
    if (count <= 0) count = 120;
    const uint64_t head = s_head.load();
    const uint64_t n = std::min<uint64_t>({head, static_cast<uint64_t>(count), LATENCY_RING_SIZE});
    const double k = us_per_tick();
    size_t pos = 0;
    buf[pos++] = '[';
    bool first = true;
    uint64_t base = 0;
    for (uint64_t f = head - n; f < head; ++f) {
        // Stops early with whole records, so a small buffer yields a shorter but closed array.
        if (size - pos < 128) break;
        if (!holds(f)) continue;
        uint64_t st[4];
        for (int i = 0; i < 4; ++i) st[i] = at(f, i);
        // Checked again after the stamps are read, in case the entry was reused meanwhile.
        if (!holds(f)) continue;
        // Times are relative to the input stamp of the first frame written; a missing stamp prints
        // as -1.0.
        if (first) base = st[0];
        double t[4];
        for (int i = 0; i < 4; ++i)
            t[i] = st[i] == 0 ? -1.0 : (static_cast<double>(st[i]) - static_cast<double>(base)) * k;
        char rec[192];
        const int len = std::snprintf(rec, sizeof rec,
                                      "%s{\"f\":%llu,\"input\":%.1f,\"paced\":%.1f,\"swap_begin\":%.1f,\"swap_end\":%.1f}",
                                      first ? "" : ",", static_cast<unsigned long long>(f), t[0], t[1], t[2], t[3]);
        // The two extra bytes are kept for the closing bracket and the terminator.
        if (len < 0 || static_cast<size_t>(len) + 2 > size - pos) break;
        std::memcpy(buf + pos, rec, static_cast<size_t>(len));
        pos += static_cast<size_t>(len);
        first = false;
    }
    buf[pos++] = ']';
    buf[pos] = '\0';
    return static_cast<int>(pos);
}

// A null clock returns to the SDL counter; with a given clock, freq is its ticks per second.
void latency_ring_reset_for_test(uint64_t (*clock)(void), uint64_t freq) {
    s_clock = clock;
    s_clock_freq = freq;
    for (auto& e : s_ring) {
        e.frame.store(kReinit);
        for (auto& s : e.stamp) s.store(0);
    }
    s_head.store(0);
    std::snprintf(s_backend, sizeof s_backend, "?");
    s_present_mode.store(1);
}

}  // extern "C"
