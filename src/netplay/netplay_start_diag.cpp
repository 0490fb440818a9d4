/*
 * Prints Start-button samples to stderr when environment switches ask for them. The switches share
 * one reader that caches each answer, and both loggers ask theirs before doing anything else, so a
 * run with them off prints nothing. The bisect log writes a line per call, while the consumer log
 * remembers the last line per slot to drop repeats and mark presses and releases.
 */
#include "netplay/netplay_start_diag.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"

namespace {

// -1 = not read yet; the environment is read once per process so the announcement is single.
int read_switch(int& cache, const char* name, const char* announce, bool flush) {
    // The cache holds 0 or 1 after the first call, so changing the variable later in the run has
    // no effect.
    if (cache < 0) {
        const char* v = std::getenv(name);
        cache = (v && std::strcmp(v, "1") == 0) ? 1 : 0;
        if (cache && announce) {
            std::fprintf(stderr, "%s\n", announce);
            if (flush) std::fflush(stderr);
        }
    }
    return cache;
}

int s_bisect = -1, s_no_gc = -1, s_no_tiphold = -1, s_no_catchup = -1, s_no_replay = -1, s_spin = -1, s_consumer = -1;
unsigned s_bisect_n = 0, s_consumer_n = 0, s_consumer_frame = 0;

// The last line printed for a slot; a suppressed call leaves it as it was.
struct LastNote {
    bool seen = false;
    uint32_t sim = 0;
    bool held = false;
};
LastNote s_last[3];

// Monotonic milliseconds, not the time of day; a 32-bit result wraps after about 49.7 days.
unsigned wall_ms() { return static_cast<unsigned>(cvx::platform::monotonic_ns() / 1000000u); }

// A negative sample prints as "na", which keeps a missing value apart from a real 0.
const char* sample(int v) { return v < 0 ? "na" : (v ? "1" : "0"); }

}  // namespace

extern "C" {

int psx_start_bisect_enabled(void) {
    return read_switch(s_bisect, "PSX_START_BISECT",
                       "corvantix: start-bisect ON (PSX_START_BISECT=1 \u2014 every SDL/cap/stage/sio Start sample; "
                       "hold Start 1s offline + online; compare streams)",
                       true);
}
int psx_start_bisect_no_gc_update_in_admit(void) {
    return read_switch(s_no_gc, "PSX_START_BISECT_NO_GC_UPDATE_IN_ADMIT",
                       "corvantix: start-bisect NO GameControllerUpdate in admit spin", false);
}
int psx_start_bisect_no_tiphold_capture(void) {
    return read_switch(s_no_tiphold, "PSX_START_BISECT_NO_TIPHOLD_CAPTURE",
                       "corvantix: start-bisect NO TipHold capture refresh", false);
}
int psx_start_bisect_no_catchup(void) {
    return read_switch(s_no_catchup, "PSX_START_BISECT_NO_CATCHUP", "corvantix: start-bisect NO catch-up budget", false);
}
int psx_start_bisect_no_replay_produce(void) {
    return read_switch(s_no_replay, "PSX_START_BISECT_NO_REPLAY_PRODUCE", "corvantix: start-bisect NO Replay tip produce",
                       false);
}
int psx_start_bisect_spin_log(void) { return read_switch(s_spin, "PSX_START_BISECT_SPIN", nullptr, false); }
int psx_start_consumer_enabled(void) {
    return read_switch(s_consumer, "PSX_START_CONSUMER",
                       "corvantix: start-consumer ON (PSX_START_CONSUMER=1 \u2014 per-sim Start bit at SIO apply; hold "
                       "Start offline + online; compare game-visible timelines)",
                       true);
}

void psx_start_bisect_log(const char* path, uint32_t sim, int sdl, int cap, int deb, int sio, int latch, int tip_hold,
                          int resim) {
    if (!psx_start_bisect_enabled()) return;
    // Counted after the switch check, so `n` numbers the printed lines without gaps.
    ++s_bisect_n;
    std::fprintf(stderr,
                 "corvantix: start-bisect n=%u mode=%s path=%s wall_ms=%u sim=%u sdl=%s cap=%s deb=%s sio=%s latch=%d "
                 "tip_hold=%d resim=%d\n",
                 s_bisect_n, "offline", path ? path : "?", wall_ms(), sim, sample(sdl), sample(cap), sample(deb),
                 sample(sio), latch ? 1 : 0, tip_hold ? 1 : 0, resim ? 1 : 0);
    std::fflush(stderr);
}

unsigned psx_start_consumer_offline_frame(void) {
    if (!psx_start_consumer_enabled()) return 0;
    // Counting starts at 1, which leaves 0 to mean that the switch is off.
    return ++s_consumer_frame;
}

void psx_start_consumer_note(int slot, uint32_t sim, uint16_t buttons) {
    if (!psx_start_consumer_enabled() || slot < 0 || slot > 2) return;
    const bool held = (buttons & 0x0008u) == 0;  // active low: bit 3 clear = Start held
    LastNote& last = s_last[slot];
    // A repeat within one sim is dropped, but a change of state within it still prints.
    if (last.seen && last.sim == sim && last.held == held) return;
    // The first note of a slot has no earlier state, so it shows "-" even when held. After 0xFFFF,
    // a note of 0xFFF7 has bit 3 clear and shows the down arrow.
    const char* edge = (!last.seen || last.held == held) ? "-" : (held ? "\u2193" : "\u2191");
    ++s_consumer_n;
    std::fprintf(stderr,
                 "corvantix: start-consumer n=%u mode=%s sim=%u slot=%d start=%d edge=%s buttons=%04x wall_ms=%u "
                 "resim=%d\n",
                 s_consumer_n, "offline", sim, slot, held ? 1 : 0, edge, static_cast<unsigned>(buttons), wall_ms(), 0);
    std::fflush(stderr);
    last.seen = true;
    last.sim = sim;
    last.held = held;
}

}  // extern "C"
