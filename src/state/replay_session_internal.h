// State shared by the replay session's recording and playback halves.
#pragma once

#include <cstdint>

namespace replay_internal {
extern int s_state;   // 0 idle, 1 armed, 2 recording, 3 anchor loading, 4 playing
extern int s_result;  // ReplayResult of the last playback
void record_boundary(uint16_t buttons, const uint8_t sticks[4]);
void shutdown_recording();
// The playback boundary with the live pad-1 word, -1 when there is no live pad (no takeover).
int playback_step(int live_buttons, const uint8_t live_sticks[4], uint16_t* out_buttons, uint8_t out_sticks[4]);
}  // namespace replay_internal
