// The replay frontend: connects the replay session to the host frame. Called twice per emulated
// frame (before and after pad input is sampled), it starts playback or recording at the
// configured frame, stops a recording at a frame limit, forces fast forward during playback
// when asked, and ends a headless run with its status.
#pragma once

#include <cstdint>
#include <string>

struct ReplayFrontendConfig {
    std::string play_path;
    std::string verdict_path;
    std::string record_file;
    bool record_from_boot = false;
    bool exit_at_end = false;
    bool fast = false;
    int64_t record_at = -1;
    // PSX_REPLAY_RECORD_AT as given (empty when unset): a value that is no frame number, or one
    // no run reaches, refuses the recording at the start instead of recording nothing silently.
    std::string record_at_text;
    int64_t record_frames = 0;
};

// The furthest frame a recording may be asked to start at: a day of play at 60 frames a second.
constexpr int64_t kReplayRecordAtReach = 60ll * 60 * 60 * 24;

// The configuration the host reads from its options and the environment.
ReplayFrontendConfig replay_frontend_config_from(const char* cli_play, const char* cli_verdict, bool cli_fast);

void replay_frontend_configure(const ReplayFrontendConfig* config);
int replay_frontend_prepare(int live_buttons, const uint8_t live_sticks[4], uint16_t* out_buttons,
                            uint8_t out_sticks[4]);
void replay_frontend_observe(uint16_t buttons, const uint8_t sticks[4]);
void replay_frontend_reset(void);
void replay_frontend_shutdown(void);
bool replay_frontend_configured(void);
int64_t replay_frontend_frame(void);
