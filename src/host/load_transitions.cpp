/*
 * Keeps a ring of changes in three per-frame flags: load_transition_note compares each call with
 * the one before and writes an entry when a flag differs, and readers fetch entries by sequence
 * number below the running total.
 */
#include "host/load_transitions.h"

#include "platform/clock.h"

namespace {
LoadTransitionEdge s_load_transitions[LOAD_TRANSITION_RING];
uint64_t s_load_transition_total = 0;
int s_prev_read = -1, s_prev_load = -1, s_prev_turbo = -1;
}  // namespace

extern "C" {

void load_transition_note(uint64_t frame, int read, int load, int turbo, uint32_t load_run) {
    // Reduced to 0 or 1 so that 1 followed by 2 is no change; the starting -1 matches neither.
    read = read != 0;
    load = load != 0;
    turbo = turbo != 0;
    if (read == s_prev_read && load == s_prev_load && turbo == s_prev_turbo) return;
    s_prev_read = read;
    s_prev_load = load;
    s_prev_turbo = turbo;
    LoadTransitionEdge& e = s_load_transitions[s_load_transition_total++ % LOAD_TRANSITION_RING];
    e.frame = static_cast<uint32_t>(frame);
    e.host_ms = static_cast<uint32_t>(cvx::platform::monotonic_ns() / 1000000u);
    e.load_run = static_cast<uint16_t>(load_run > 0xFFFFu ? 0xFFFFu : load_run);
    e.read = static_cast<uint8_t>(read);
    e.load = static_cast<uint8_t>(load);
    e.turbo = static_cast<uint8_t>(turbo);
}

uint64_t load_transition_total(void) { return s_load_transition_total; }

int load_transition_get(uint64_t seq, LoadTransitionEdge* out) {
    // With a total of 600, seq 88 is exactly 512 back and still held, while slot 87 now belongs to
    // seq 599.
    if (!out || seq >= s_load_transition_total || s_load_transition_total - seq > LOAD_TRANSITION_RING) return 0;
    *out = s_load_transitions[seq % LOAD_TRANSITION_RING];
    return 1;
}

}  // extern "C"
