// Root counters and video timing.
#include "machine/timers.h"

#include "machine/event_trace.h"
#include "machine/interrupts.h"
#include "machine/published.h"

extern "C" {
uint32_t g_psx_lines_per_frame = 263;
uint32_t g_psx_hblank_cycles = 2146;
uint64_t g_timer_irq_fired[3];
}

namespace {

struct Counter {
    uint16_t value;
    uint32_t mode;
    uint16_t target;
    uint32_t toggle;
    uint32_t fired;
    uint8_t delay;
    uint8_t gate_seen;  // counter 0 in gate mode 3: an hblank came, so it runs freely
};

Counter s_timers[3];
uint32_t s_timer_frac[3];
constexpr uint32_t kTimerIrq[3] = {PSX_IRQ_TIMER0, PSX_IRQ_TIMER1, PSX_IRQ_TIMER2};
constexpr uint32_t kBase = 0x1F801100u;

uint32_t s_pal = 0;
uint32_t s_generation = 0;
// GPU clock cycles per dot of the current horizontal resolution (10, 8, 7, 5 or 4).
uint32_t s_dot_divider = 10;

// GPU clock cycles per line: the dot clock counts this many over one line's guest cycles.
uint32_t gpu_cycles_per_line() { return s_pal ? 3406u : 3413u; }
// The GPU clock cycles of a line outside the display's 2,560: the horizontal blank.
uint32_t hblank_share_cycles() {
    const uint32_t line = g_psx_hblank_cycles ? g_psx_hblank_cycles : 1u;
    return line * (gpu_cycles_per_line() - 2560u) / gpu_cycles_per_line();
}

enum : uint32_t {
    kSyncEnable = 1u << 0,
    kResetAtTarget = 1u << 3,
    kIrqAtTarget = 1u << 4,
    kIrqAtWrap = 1u << 5,
    kIrqRepeat = 1u << 6,
    kIrqToggle = 1u << 7,
    kIrqRequestN = 1u << 10,
    kReachedTarget = 1u << 11,
    kReachedWrap = 1u << 12,
};

// Counter 2 stands still while synchronised in modes 0 and 3.
bool stopped(int n) {
    if (n != 2) return false;
    const uint32_t m = s_timers[2].mode;
    const uint32_t sync = (m >> 1) & 3u;
    return (m & kSyncEnable) && (sync == 0 || sync == 3);
}

// Counter 0 on the dot clock: GPU cycles per line over (dot divider x guest cycles per line)
// ticks per guest cycle, kept exact with the remainder in s_timer_frac[0].
bool dot_clock(int n) { return n == 0 && (s_timers[0].mode & 0x100u); }
uint64_t dot_denominator() { return static_cast<uint64_t>(s_dot_divider) * (g_psx_hblank_cycles ? g_psx_hblank_cycles : 1u); }

uint32_t divider(int n) {
    const uint32_t m = s_timers[n].mode;
    switch (n) {
        case 0: return 1u;  // the dot clock is counted by dot_clock() instead
        case 1: return (m & 0x100u) ? (g_psx_hblank_cycles ? g_psx_hblank_cycles : 1u) : 1u;
        default: return (m & 0x200u) ? 8u : 1u;
    }
}

void fire(int n) {
    Counter& c = s_timers[n];
    if (!(c.mode & kIrqRepeat) && c.fired) return;
    published_inc(g_timer_irq_fired[n]);
    c.fired = 1;
    if (c.mode & kIrqToggle) {
        c.toggle ^= 1u;
        if (c.toggle) {
            published_set(c.mode, c.mode & ~kIrqRequestN);
            psx_irq_raise(kTimerIrq[n], static_cast<uint32_t>(n));
        } else {
            published_set(c.mode, c.mode | kIrqRequestN);
        }
    } else {
        published_set(c.mode, c.mode & ~kIrqRequestN);
        psx_irq_raise(kTimerIrq[n], static_cast<uint32_t>(n));
        published_set(c.mode, c.mode | kIrqRequestN);
    }
    event_ring_record_aux(10, static_cast<uint8_t>(24 + n), c.value);
}

void count_ticks(int n, uint64_t t) {
    Counter& c = s_timers[n];
    while (t > 0) {
        if (c.delay) {
            const uint64_t k = t < c.delay ? t : c.delay;
            published_set(c.value, 0);
            c.delay = static_cast<uint8_t>(c.delay - k);
            t -= k;
            continue;
        }
        const uint32_t v = c.value;
        uint32_t to_target = (static_cast<uint32_t>(c.target) - v) & 0xFFFFu;
        if (to_target == 0) to_target = 0x10000u;
        const uint32_t to_wrap = 0x10000u - v;
        uint64_t step = t;
        if (step > to_target) step = to_target;
        if (step > to_wrap) step = to_wrap;
        published_set(c.value, static_cast<uint16_t>(v + step));
        t -= step;
        if (step == to_target) {
            published_set(c.mode, c.mode | kReachedTarget);
            if (c.mode & kIrqAtTarget) fire(n);
            if (c.mode & kResetAtTarget) {
                // Counter 2 on its undivided clock holds at 0 for two ticks after the target.
                if (n == 2 && !(c.mode & 0x200u) && c.target != 0)
                    c.delay = 2;
                else
                    published_set(c.value, 0);
            }
        }
        if (v + step > 0xFFFFu) {
            published_set(c.mode, c.mode | kReachedWrap);
            if (c.mode & kIrqAtWrap) fire(n);
        }
    }
}

// The ticks `cycles` guest cycles make on counter n's clock (its divider's remainder kept).
// Asked for every counter at every device event, a few hundred cycles apart: most totals fit
// 32 bits (a 32-bit divide is several times quicker than a 64-bit one) and most on a slow clock
// fall short of one tick (no divide at all).
inline uint64_t divide_keeping_remainder(uint64_t total, uint64_t d, uint32_t* frac) {
    if (total < d) {
        *frac = static_cast<uint32_t>(total);
        return 0;
    }
    if ((total | d) <= 0xFFFFFFFFu) {
        const uint32_t t32 = static_cast<uint32_t>(total), d32 = static_cast<uint32_t>(d);
        *frac = t32 % d32;
        return t32 / d32;
    }
    *frac = static_cast<uint32_t>(total % d);
    return total / d;
}

uint64_t ticks_of(int n, uint64_t cycles) {
    if (dot_clock(n))
        return divide_keeping_remainder(s_timer_frac[0] + cycles * gpu_cycles_per_line(), dot_denominator(),
                                        &s_timer_frac[0]);
    const uint32_t d = divider(n);
    if (d == 1) return cycles;
    const uint64_t total = static_cast<uint64_t>(s_timer_frac[n]) + cycles;
    if (d == 8) {
        s_timer_frac[n] = static_cast<uint32_t>(total & 7u);
        return total >> 3;
    }
    return divide_keeping_remainder(total, d, &s_timer_frac[n]);
}

// Counter 0 synchronised to the horizontal blank (mode bit 0), through `cycles` guest cycles
// from the current place in the line: gate mode 0 pauses during the blank, 1 resets to 0 where
// it begins, 2 resets there and counts only inside it, 3 waits for the first blank and then
// runs freely.
void advance_hblank_gated(uint64_t cycles) {
    Counter& c = s_timers[0];
    const uint32_t line = g_psx_hblank_cycles ? g_psx_hblank_cycles : 1u;
    const uint32_t blank_at = line - hblank_share_cycles();
    const uint32_t gate = (c.mode >> 1) & 3u;
    uint32_t pos = interrupts_get_cycles_since_vblank() % line;
    while (cycles > 0) {
        const bool in_blank = pos >= blank_at;
        uint64_t seg = (in_blank ? line : blank_at) - pos;
        if (seg > cycles) seg = cycles;
        const bool counts = gate == 1 || (gate == 0 && !in_blank) || (gate == 2 && in_blank) || (gate == 3 && c.gate_seen);
        const uint64_t t = ticks_of(0, seg);
        if (counts) count_ticks(0, t);
        cycles -= seg;
        pos += static_cast<uint32_t>(seg);
        if (pos == blank_at) {
            if (gate == 1 || gate == 2) {
                published_set(c.value, 0);
                c.delay = 0;
            }
            if (gate == 3) c.gate_seen = 1;
        }
        if (pos >= line) pos = 0;
    }
}

// Guest cycles the counters have not counted yet: a polling loop's reads sync the devices every
// few cycles, and while none of the counters' events comes (timers_advance_quiet) counting those
// cycles at once, when something next looks at the counters, reaches the same values and flags
// (every step stops at each target and wrap on its own, and the clocks keep their remainders).
uint64_t s_owed = 0;

void count_cycles(uint64_t cycles) {
    for (int n = 0; n < 3; ++n) {
        if (stopped(n)) continue;
        if (n == 0 && (s_timers[0].mode & kSyncEnable)) {
            advance_hblank_gated(cycles);
            continue;
        }
        count_ticks(n, ticks_of(n, cycles));
    }
}

// The owed cycles counted: first thing in every entry that reads or changes the counters or
// their clocks.
inline void settle() {
    if (__builtin_expect(s_owed != 0, 0)) {
        const uint64_t n = s_owed;
        s_owed = 0;
        count_cycles(n);
    }
}

}  // namespace

extern "C" {

void timers_init(void) {
    s_owed = 0;
    for (int n = 0; n < 3; ++n) {
        s_timers[n] = Counter{};
        s_timer_frac[n] = 0;
    }
}

uint32_t timers_read(uint32_t addr) {
    settle();
    if (addr < kBase || addr >= kBase + 0x30u) return 0;
    const uint32_t n = (addr - kBase) >> 4, off = addr & 0xFu;
    Counter& c = s_timers[n];
    switch (off) {
        case 0: return c.value;
        case 4: {
            const uint32_t m = c.mode;
            published_set(c.mode, c.mode & ~(kReachedTarget | kReachedWrap));
            return m;
        }
        case 8: return c.target;
        default: return 0;
    }
}

void timers_write(uint32_t addr, uint32_t value) {
    settle();
    if (addr < kBase || addr >= kBase + 0x30u) return;
    const uint32_t n = (addr - kBase) >> 4, off = addr & 0xFu;
    Counter& c = s_timers[n];
    switch (off) {
        case 0:
            published_set(c.value, static_cast<uint16_t>(value));
            c.delay = 0;
            break;
        case 4:
            published_set(c.mode, (value & 0x3FFu) | kIrqRequestN);
            c.toggle = 0;
            c.fired = 0;
            c.gate_seen = 0;
            s_timer_frac[n] = 0;
            published_set(c.value, 0);
            c.delay = 0;
            event_ring_record_aux(9, static_cast<uint8_t>(24 + n), c.target);
            break;
        case 8: published_set(c.target, static_cast<uint16_t>(value)); break;
        default: break;
    }
}

void timers_advance(uint32_t cycles) {
    settle();
    count_cycles(cycles);
}

void timers_advance_quiet(uint32_t cycles) {
    // Counter 0 gated by the horizontal blank counts from the place in the line where the
    // cycles begin, which moves on with the interrupt controller's count: counted now.
    if (s_timers[0].mode & kSyncEnable) {
        timers_advance(cycles);
        return;
    }
    s_owed += cycles;
}

uint32_t timers_cycles_to_irq(uint32_t mask) {
    // Asked at every device event. Cycles still owed are answered for without counting them:
    // short of every counter's event, they only bring each one's event that many cycles nearer
    // (its ticks and clock remainder move on together, nothing else it reads changes). An event
    // that would lie within them is answered after counting them.
    const uint64_t owed = s_owed;
    uint64_t best = 0xFFFFFFFFu;
    for (int n = 0; n < 3; ++n) {
        if (!(mask & (1u << kTimerIrq[n]))) continue;
        const Counter& c = s_timers[n];
        const uint32_t m = c.mode;
        if (!(m & kIrqRepeat) && c.fired) continue;
        if (!(m & (kIrqAtTarget | kIrqAtWrap))) continue;
        if (stopped(n)) continue;
        const uint32_t v = c.value, d = c.delay;
        uint32_t to_target = (static_cast<uint32_t>(c.target) - v) & 0xFFFFu;
        if (to_target == 0) to_target = 0x10000u;
        const uint32_t to_wrap = 0x10000u - v;
        uint64_t k;
        if (m & kIrqAtTarget) {
            if (d != 0) {
                k = static_cast<uint64_t>(c.target) + d;
                if ((m & kIrqAtWrap) && !(m & kResetAtTarget) && to_wrap < k) k = to_wrap;
            } else {
                k = to_target;
                if ((m & kIrqAtWrap) && to_wrap < k) k = to_wrap;
            }
        } else {
            if ((m & kResetAtTarget) && (d != 0 || to_target < to_wrap)) continue;
            k = to_wrap;
        }
        // A gated counter 0 reaches it no sooner than a free-running one would.
        uint64_t r;
        if (dot_clock(n)) {
            const uint64_t need = k * dot_denominator(), have = s_timer_frac[0];
            if (need <= have) {
                r = 0;
            } else {
                const uint64_t up = need - have + gpu_cycles_per_line() - 1u;
                r = up <= 0xFFFFFFFFu ? static_cast<uint32_t>(up) / gpu_cycles_per_line() : up / gpu_cycles_per_line();
            }
        } else {
            const uint64_t cyc = k * divider(n);
            r = s_timer_frac[n] >= cyc ? 0 : cyc - s_timer_frac[n];
        }
        if (owed != 0) {
            if (r <= owed) {
                settle();
                return timers_cycles_to_irq(mask);
            }
            r -= owed;
        }
        if (r > 0xFFFFFFFFu) continue;
        if (r < best) best = r;
    }
    return static_cast<uint32_t>(best);
}

void timers_tick(uint32_t a) {
    settle();
    if (s_timers[1].mode & 0x100u) count_ticks(1, g_psx_lines_per_frame);
    if (a == 0) return;
    if (!(s_timers[0].mode & 0x100u)) count_ticks(0, a);
    if (!(s_timers[1].mode & 0x100u)) count_ticks(1, a);
    if (!stopped(2)) {
        if (s_timers[2].mode & 0x200u) {
            if (a >= 8) count_ticks(2, a / 8);
        } else {
            count_ticks(2, a);
        }
    }
}

void timers_get_snapshot(uint16_t values[3], uint32_t modes[3], uint16_t targets[3], uint32_t toggles[3],
                         uint32_t fracs[3]) {
    settle();
    for (int n = 0; n < 3; ++n) {
        const Counter& c = s_timers[n];
        values[n] = c.value;
        modes[n] = (c.mode & 0x1FFFu) | ((c.fired & 1u) << 16) | ((c.delay & 3u) << 17) | ((c.gate_seen & 1u) << 19);
        targets[n] = c.target;
        toggles[n] = c.toggle;
        fracs[n] = s_timer_frac[n];
    }
}

void timers_set_snapshot(const uint16_t values[3], const uint32_t modes[3], const uint16_t targets[3],
                         const uint32_t toggles[3], const uint32_t fracs[3]) {
    s_owed = 0;  // the restored counters stand where the state left them
    for (int n = 0; n < 3; ++n) {
        Counter& c = s_timers[n];
        published_set(c.value, values[n]);
        published_set(c.mode, modes[n] & 0x1FFFu);
        c.fired = (modes[n] >> 16) & 1u;
        c.delay = static_cast<uint8_t>((modes[n] >> 17) & 3u);
        c.gate_seen = static_cast<uint8_t>((modes[n] >> 19) & 1u);
        published_set(c.target, targets[n]);
        c.toggle = toggles[n];
        s_timer_frac[n] = fracs[n];
    }
}

void timers_get_debug(int n, uint32_t* value, uint32_t* target, uint32_t* mode, uint64_t* raise_count) {
    if (n < 0 || n > 2) return;
    // The freeze heartbeat reads these on its own thread: relaxed loads of words the emulator
    // thread writes with relaxed stores (without the cycles still owed to them: a few hundred at
    // most, and counting them here would write from that thread).
    if (value) *value = published_get(s_timers[n].value);
    if (target) *target = published_get(s_timers[n].target);
    if (mode) *mode = published_get(s_timers[n].mode);
    if (raise_count) *raise_count = published_get(g_timer_irq_fired[n]);
}

int psx_video_timing_set_pal(int pal) {
    const uint32_t p = pal ? 1u : 0u;
    if (p == s_pal) return 0;
    settle();  // counted on the clocks they passed on
    s_pal = p;
    ++s_generation;
    g_psx_lines_per_frame = p ? 314u : 263u;
    g_psx_hblank_cycles = p ? 2157u : 2146u;
    g_psx_vblank_cycles = p ? PSX_VBLANK_CYCLES_PAL : PSX_VBLANK_CYCLES_NTSC;
    return 1;
}

void psx_video_timing_set_dot_divider(uint32_t gpu_cycles_per_dot) {
    settle();
    s_dot_divider = gpu_cycles_per_dot ? gpu_cycles_per_dot : 1u;
}

uint32_t psx_video_timing_is_pal(void) { return s_pal; }
uint32_t psx_video_timing_generation(void) { return s_generation; }

}  // extern "C"
