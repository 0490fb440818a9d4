// The presentation provider and the display-rate preparer of a plugin, and the render thread's
// tick that schedules, prepares and swaps the extra frames between two guest frames. The tick
// never blocks: every wait is a wake time it hands back.
#include "gl/presentation_provider.h"

#include <cstring>

#include "gl/gl_rt.h"

// Keeps one schedule of extra frames, s_display_sample, and advances it one step per tick. Arming
// fills it from a frame's timing; the tick then has the preparer make a version for the current
// slot, waits for the slot time, draws, swaps and moves to the next slot. A tick returns 0 once
// the schedule is disarmed and otherwise the time at which it wants to run again. Window, output
// and drawing go through the host table, which can be replaced.
PresentationProvider s_pgpu_provider = nullptr;
uint64_t s_pgpu_provider_user = 0;
PresentationDisplayPrepare s_display_prepare = nullptr;
uint64_t s_display_prepare_ns = 0;
DisplayRateSample s_display_sample{};
std::atomic<uint64_t> s_display_rate_epoch{0}, s_display_rate_armed{0}, s_display_rate_submitted{0};

namespace {

const DisplayRateHost* s_host = &kDisplayRateGl;

constexpr uint64_t kRetryNs = 250000;          // a quarter millisecond
constexpr uint64_t kMinBudgetNs = 2000000;     // the least time a preparer is given

/* The next slot after a swap, or the end of the schedule. */
uint64_t next_slot(uint64_t now) {
    DisplayRateSample& s = s_display_sample;
    DisplayRateSlot slot{};
    if (!display_rate_slot(s.frame_start, s.armed, s.interval, s.slot, &slot)) {
        display_rate_disarm();
        return 0;
    }
    s.slot_time = slot.time;
    s.slot_expiry = slot.deadline;
    s.phase = slot.phase;
    return now;
}

}  // namespace

void display_rate_set_host(const DisplayRateHost* host) { s_host = host ? host : &kDisplayRateGl; }

int display_rate_slot(uint64_t frame_start, uint64_t frame_end, uint64_t interval, uint32_t n, DisplayRateSlot* out) {
    return psx_presentation_extra_slot(frame_start, frame_end, interval, n, out);
}

// armed holds the frame end time and doubles as the on flag. Clearing version drops a prepared
// frame that has not been shown.
void display_rate_disarm() {
    s_display_sample.armed = 0;
    s_display_sample.version = 0;
}

int display_rate_arm(const uint64_t timing[4], const int32_t rect[4], int quad_flag, int fit_4_3, int window_w,
                     int window_h) {
    DisplayRateSlot slot{};
    // The first slot is tested before anything is stored, so a frame with no room for one returns
    // 0 and leaves the current schedule as it was.
    if (!display_rate_slot(timing[0], timing[1], timing[2], 1, &slot)) return 0;
    DisplayRateSample& s = s_display_sample;
    s.frame_start = timing[0];
    s.armed = timing[1];
    s.interval = timing[2];
    s.epoch = timing[3];
    s.slot_time = slot.time;
    s.slot_expiry = slot.deadline;
    s.phase = slot.phase;
    s.version = 0;
    s.slot = 1;
    s.src_x = rect[0];
    s.src_y = rect[1];
    s.src_w = rect[2];
    s.src_h = rect[3];
    s.quad_flag = quad_flag;
    s.fit_4_3 = fit_4_3;
    s.window_w = window_w;
    s.window_h = window_h;
    s_display_rate_armed.fetch_add(1);
    return 1;
}

// Fits the largest centred rectangle of the wanted aspect, trying full width first. For 1920 x
// 1080 at 4:3 the height would be 1440, so height becomes 1080, width 1440 and x 240. num and den
// must be nonzero unless fit_4_3 is set.
void display_rate_fit(int W, int H, int fit_4_3, int num, int den, int* x, int* y, int* w, int* h) {
    int ww = W, hh;
    if (fit_4_3) {
        hh = W * 3 / 4;
        if (H < hh) {
            hh = H;
            ww = H * 4 / 3;
        }
    } else {
        hh = static_cast<int>(static_cast<int64_t>(W) * den / num);
        if (H < hh) {
            hh = H;
            ww = static_cast<int>(static_cast<int64_t>(H) * num / den);
        }
    }
    *w = ww;
    *h = hh;
    *x = (W - ww) / 2;
    *y = (H - hh) / 2;
}

extern "C" {

void psx_presentation_gpu_set_provider(PresentationProvider provider, uint64_t user) {
    glr::gl_rth_acquire("presentation_provider");
    s_pgpu_provider = provider;
    s_pgpu_provider_user = user;
}

void psx_presentation_gpu_set_display_rate(PresentationDisplayPrepare prepare) {
    glr::gl_rth_acquire("presentation_display_rate");
    // Disarming keeps a version made by the old preparer from being drawn, and the zeroed estimate
    // returns the next budget to the minimum.
    display_rate_disarm();
    s_display_prepare = prepare;
    s_display_prepare_ns = 0;
}

uint64_t presentation_display_tick(void*, uint64_t now) {
    DisplayRateSample& s = s_display_sample;
    const DisplayRateHost& h = *s_host;
    if (!s.armed) return 0;
    if (!h.present_thread_running()) {
        display_rate_disarm();
        return 0;
    }
    // Expiry is tested ahead of the retry returns below, which bounds how long a slot can keep
    // asking for another quarter millisecond.
    if (now >= s.slot_expiry || h.ui_capture_active() || s_display_rate_epoch.load() != s.epoch) {
        display_rate_disarm();
        return 0;
    }
    if (h.records_pending()) return now + kRetryNs;  // guest work goes first
    // Version 0 means nothing is prepared for this slot yet.
    if (s.version == 0) {
        const uint64_t budget = s_display_prepare_ns > kMinBudgetNs ? s_display_prepare_ns : kMinBudgetNs;
        if (!s_display_prepare) {
            display_rate_disarm();
            return 0;
        }
        if (now >= s.slot_time || s.slot_time - now < budget) {
            // Too late to prepare this slot: skip it and trust the estimate a little less.
            display_rate_disarm();
            // Without this decay, an estimate longer than the lead time would refuse every later
            // slot, and no new measurement could correct it.
            s_display_prepare_ns = s_display_prepare_ns * 7 / 8;
            return 0;
        }
        const uint64_t t0 = h.now_ns();
        s.version = s_display_prepare(s_pgpu_provider_user, s.phase, s.slot_time, budget);
        if (s.version) h.flush();
        const uint64_t t1 = h.now_ns();
        const uint64_t d = t1 > t0 ? t1 - t0 : 0;
        const uint64_t blended = (7 * budget + d) / 8;
        // The estimate rises at once and falls slowly. With a budget of 4 ms, a 6 ms run gives 6
        // ms, while a 2 ms run gives (28 + 2) / 8 = 3.75 ms. The flush is part of the measured
        // time.
        s_display_prepare_ns = d > blended ? d : blended;
        if (!s.version) {
            display_rate_disarm();
            return 0;
        }
        return s.slot_time;
    }
    if (now < s.slot_time) return s.slot_time;
    if (!h.optional_room() || !h.output_ready(s.version)) return now + kRetryNs;
    int W = 0, H = 0;
    h.window_size(&W, &H);
    // The schedule was armed for a particular window size, so a resize ends it.
    if (W <= 0 || H <= 0 || W != s.window_w || H != s.window_h || !h.output_scale_matches()) {
        display_rate_disarm();
        return 0;
    }
    int num = 4, den = 3;
    h.display_aspect(&num, &den);
    if (num <= 0 || den <= 0) num = 4, den = 3;
    int x, y, w, hh;
    display_rate_fit(W, H, s.fit_4_3, num, den, &x, &y, &w, &hh);
    h.draw(&s, x, y, w, hh, W, H);
    // Drawing takes time, so the host and epoch conditions are read again, and a frame overtaken
    // by them is left unswapped.
    if (now >= s.slot_expiry || h.records_pending() || h.ui_capture_active() || s_display_rate_epoch.load() != s.epoch) {
        display_rate_disarm();
        return 0;
    }
    h.swap();
    s_display_rate_submitted.fetch_add(1);
    // Version 0 makes the next tick prepare the new slot instead of showing this frame again.
    s.version = 0;
    ++s.slot;
    return next_slot(now);
}

}  // extern "C"
