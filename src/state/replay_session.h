// The one replay of the process: at most one recording or one playback, driven at every
// emulated frame boundary by the replay frontend. States: 0 idle, 1 recording armed (anchor
// awaited), 2 recording, 3 playback waiting for the anchor load, 4 playing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

enum ReplayResult : int {
    REPLAY_RESULT_INCOMPLETE = 0,
    REPLAY_RESULT_IN_SYNC = 1,
    REPLAY_RESULT_DIVERGED = 2,
    REPLAY_RESULT_STOPPED_BY_INPUT = 3,
    REPLAY_RESULT_FAILED = 4,
    // The game halted on a fatal error during playback: the run ended there.
    REPLAY_RESULT_HALTED = 5,
};

int replay_session_record_to(const char* path);
int replay_session_record_power_on(const char* path);
// Why a recording could not be written to `path` (something stands at the name, or its folder
// takes no new file), or "" when it can. The reason is whole, however long the names it quotes.
std::string replay_session_record_target_refusal(const char* path);
// Removes the "<replay>.lock" files that recordings killed earlier left in `folder`.
void replay_session_sweep_killed_locks(const char* folder);
void replay_session_stop_record(void);
void replay_session_prepare_record_boundary(void);
int replay_session_boundary(uint16_t buttons, const uint8_t sticks[4], uint16_t* out_buttons, uint8_t out_sticks[4]);
void replay_session_checkpoint_at_boundary(void);
void replay_session_on_state_restore(void);
void replay_session_shutdown(void);
int replay_session_state(void);
int replay_session_last_result(void);

int replay_session_play_file(const char* path);
void replay_session_set_verdict_path(const char* path);
bool replay_session_owns_p1(void);
uint32_t replay_session_digests_checked(void);
int replay_session_first_divergence(uint32_t* frame, uint32_t* parts);
const char* replay_result_text(int result);

// Appends a JSON string literal of `text` to `out`: quotes and backslashes escaped, control
// bytes and bytes that do not form valid UTF-8 as \u00XX, so any path gives parseable JSON.
void replay_json_string(std::string_view text, std::string& out);
