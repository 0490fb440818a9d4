// Replay frontend: the frame counter counts prepared frames from 0, so "record at" and the
// power-on test refer to the same numbering.
#include "state/replay_frontend.h"

#include <filesystem>
#include <system_error>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/env.h"
#include "state/replay_host.h"
#include "state/replay_session.h"
#include "state/replay_session_internal.h"

namespace {

// All state here belongs to one run: configure fills it once, prepare starts a playback or
// recording from it, and observe advances a recording and notices when the session has gone idle.
// prepare must run before observe in each frame, because it moves s_frame and starts the session
// whose state observe then reads. s_configured gates both calls, and only reset opens it for a new
// configuration.
bool s_configured = false;
std::string s_play_path, s_record_file, s_record_path, s_record_at_text;
int64_t s_frame = -1;
int64_t s_record_at = -1;
int64_t s_record_limit = 0;
int64_t s_recorded = 0;
bool s_boot = false, s_fast = false, s_exit_at_end = false;
// Session state as last noted, 0 for idle. observe compares it with the current state to detect
// the frame on which a replay ended.
int s_previous = 0;
// The player's fast-forward setting while playback forces it on, or -1 when nothing is held.
int s_saved_ff = -1;

// Harmless to repeat: the first call puts the setting back and the -1 turns later ones into
// no-ops.
void restore_fast_forward() {
    if (s_saved_ff >= 0) replay_host_set_fast_forward(s_saved_ff);
    s_saved_ff = -1;
}

// The whole text must be a number: "1e3" stops at the "e" and gives the fallback. A value too
// large for strtoll saturates, so a huge start frame is still caught by the reach test.
int64_t env_int(const char* name, int64_t fallback) {
    const char* v = std::getenv(name);
    if (!v || !*v) return fallback;
    char* end = nullptr;
    const long long n = std::strtoll(v, &end, 10);
    return end && *end == 0 ? n : fallback;
}

std::string env_text(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

void say_not_recorded(const std::string& why) {
    const std::string text = "Replay not recorded: " + why;
    replay_host_osd(text.c_str(), 2600);
    std::fprintf(stderr, "replay: %s\n", why.c_str());
}

// A start frame that is no frame number or lies past any run's reach is refused before the first
// frame, as a file that cannot be created is.
bool record_at_refused() {
    // Needs the raw text, since the parsed number is -1 both for an unset variable and for "abc".
    // Frame 5184000 is still accepted, 5184001 is refused.
    if (s_record_file.empty() || s_record_at_text.empty()) return false;
    std::string why;
    if (s_record_at < 0)
        why = "PSX_REPLAY_RECORD_AT=" + s_record_at_text + " is not a frame number";
    else if (s_record_at > kReplayRecordAtReach)
        why = "PSX_REPLAY_RECORD_AT=" + s_record_at_text + " is past frame " + std::to_string(kReplayRecordAtReach) +
              " (a day of play), the furthest a recording may start at";
    if (why.empty()) return false;
    say_not_recorded(why);
    return true;
}

// A recording that starts later is held to the same file rule as one from power-on, but at the
// first frame: a session is not played to its record frame only to find the file cannot be made.
bool record_target_refused() {
    // A power-on recording is left out because its own start call reports failure on this same
    // frame.
    if (s_record_file.empty() || s_boot) return false;
    const std::string why = replay_session_record_target_refusal(s_record_file.c_str());
    if (why.empty()) return false;
    say_not_recorded(why);
    return true;
}

}  // namespace

ReplayFrontendConfig replay_frontend_config_from(const char* cli_play, const char* cli_verdict, bool cli_fast) {
    ReplayFrontendConfig c;
    // A non-empty command-line path wins over the environment; an empty one counts as not given.
    c.play_path = cli_play && *cli_play ? cli_play : env_text("PSX_REPLAY_FILE");
    c.verdict_path = cli_verdict && *cli_verdict ? cli_verdict : env_text("PSX_REPLAY_VERDICT");
    c.record_file = env_text("PSX_REPLAY_RECORD_FILE");
    // Three-way switch: "0" turns the power-on recording off even if the plugin requests it, "1"
    // turns it on without a request, and unset or other text follows the request.
    const char* boot = std::getenv("PSX_REPLAY_RECORD_BOOT");
    if (!boot)
        c.record_from_boot = replay_recording_requested() != 0;
    else if (std::strcmp(boot, "0") == 0)
        c.record_from_boot = false;
    else
        c.record_from_boot = replay_recording_requested() != 0 || std::strcmp(boot, "1") == 0;
    c.exit_at_end = env_text("PSX_REPLAY_EXIT_AT_END") == "1";
    c.fast = cli_fast || env_text("PSX_REPLAY_FAST") == "1";
    c.record_at = env_int("PSX_REPLAY_RECORD_AT", -1);
    c.record_at_text = env_text("PSX_REPLAY_RECORD_AT");
    // 0 is no limit; a bad count is said and recording goes on without one.
    c.record_frames = cvx::platform::env_number("PSX_REPLAY_RECORD_FRAMES", 0, INT64_MAX, 0);
    return c;
}

void replay_frontend_configure(const ReplayFrontendConfig* config) {
    // The first configuration wins; later calls are ignored until reset.
    if (!config || s_configured) return;
    s_configured = true;
    s_play_path = config->play_path;
    s_record_file = config->record_file;
    // Playback excludes a power-on recording. With a record file named, a start frame of 0 or more
    // selects the later-start path in prepare instead, so the two paths cannot both run.
    s_boot = s_play_path.empty() && config->record_from_boot && (s_record_file.empty() || config->record_at < 0);
    s_record_at = config->record_at;
    s_record_at_text = config->record_at_text;
    s_record_limit = config->record_frames;
    s_exit_at_end = config->exit_at_end;
    s_fast = config->fast;
    replay_session_set_verdict_path(config->verdict_path.c_str());
}

// Returns 1 only when playback supplied this frame's pad input; on 0 the output arguments are left
// as they were.
int replay_frontend_prepare(int live_buttons, const uint8_t live_sticks[4], uint16_t* out_buttons,
                            uint8_t out_sticks[4]) {
    if (!s_configured) return 0;
    ++s_frame;
    // Checked once, on frame 0. Clearing the file name and s_boot disables both recording paths
    // below, so a refused recording is not tried again.
    if (s_frame == 0 && s_play_path.empty() && (record_at_refused() || record_target_refused())) {
        s_record_file.clear();
        s_boot = false;
        if (s_exit_at_end) replay_host_exit(5, "replay_not_recorded");
    }
    if (!s_play_path.empty()) {
        // The request is cleared before the attempt, so a file that fails to play is not retried
        // on each frame.
        const std::string path = s_play_path;
        s_play_path.clear();
        if (!replay_session_play_file(path.c_str()) && s_exit_at_end) replay_host_exit(4, "replay_not_played");
    }
    // An unset start frame of -1 never matches, because s_frame is at least 0 here.
    if (!s_boot && !s_record_file.empty() && s_frame == s_record_at) {
        s_record_path = s_record_file;
        if (!replay_session_record_to(s_record_path.c_str())) {
            s_record_path.clear();
            if (s_exit_at_end) replay_host_exit(5, "replay_not_recorded");
        }
    }
    if (s_boot && s_frame == 0) {
        s_record_path = s_record_file;
        // Whole: a save folder deep in a long install would be cut into another file's name.
        if (s_record_path.empty()) s_record_path = replay_host_boot_path();
        bool ok = false;
        if (s_record_path.empty())
            replay_host_osd("Replay not recorded: no save folder for this game", 2600);
        else
            ok = replay_session_record_power_on(s_record_path.c_str()) != 0;
        if (!ok) {
            s_record_path.clear();
            if (s_exit_at_end) replay_host_exit(5, "replay_not_recorded");
        }
    }
    const int state = replay_session_state();
    if (state == 1 || state == 2) {
        // Noted now because the session may fall back to idle inside the coming observe; without
        // it that end would look like an idle session and no exit status would be given.
        if (s_previous == 0) s_previous = state;
        replay_session_prepare_record_boundary();
        return 0;
    }
    if (state == 3 || state == 4) return replay_internal::playback_step(live_buttons, live_sticks, out_buttons, out_sticks);
    return 0;
}

void replay_frontend_observe(uint16_t buttons, const uint8_t sticks[4]) {
    if (!s_configured) return;
    int state = replay_session_state();
    if (state == 1 || state == 2) {
        replay_session_boundary(buttons, sticks, nullptr, nullptr);
        // The state is read again after the boundary, so frames that leave the recording merely
        // armed do not use up the limit.
        if (replay_session_state() == 2 && s_record_limit > 0 && ++s_recorded >= s_record_limit)
            replay_session_stop_record();
    }
    state = replay_session_state();
    if (s_fast) {
        if (state == 3 || state == 4) {
            // Saved only on the first forced frame; later reads would return the forced value.
            if (s_saved_ff < 0) s_saved_ff = replay_host_fast_forward();
            replay_host_set_fast_forward(1);
            s_previous = state;
            return;
        }
        restore_fast_forward();
    }
    // Ends the process on the change from active to idle. A recording gives 0 if its file exists,
    // else 5; a playback gives 0 in sync, 3 diverged and 4 for any other result.
    if (s_exit_at_end && state == 0 && s_previous != 0) {
        int status = 4;
        if (s_previous == 1 || s_previous == 2) {
            // The error_code overload reports a file system error as "does not exist" instead of
            // throwing.
            std::error_code ec;
            status = (!s_record_path.empty() && std::filesystem::exists(s_record_path, ec)) ? 0 : 5;
        } else {
            const int r = replay_session_last_result();
            status = r == REPLAY_RESULT_IN_SYNC ? 0 : (r == REPLAY_RESULT_DIVERGED ? 3 : 4);
        }
        replay_host_exit(status, "replay_end");
    }
    s_previous = state;
}

void replay_frontend_reset(void) {
    replay_session_shutdown();
    restore_fast_forward();
    s_play_path.clear();
    s_record_file.clear();
    s_record_path.clear();
    s_boot = s_fast = s_exit_at_end = false;
    replay_session_set_verdict_path(nullptr);
    // The next prepare increments this to 0, the first frame number.
    s_frame = -1;
    s_record_at = -1;
    s_record_limit = 0;
    s_recorded = 0;
    s_previous = 0;
    s_configured = false;
}

// The unreached-frame test comes before the cleanup because it needs the file name, the frame
// counter and an idle session. A recording refused on frame 0 has lost its file name by then and
// is not reported twice.
void replay_frontend_shutdown(void) {
    // A recording asked for at a frame this run never reached says so instead of nothing.
    if (s_configured && !s_boot && !s_record_file.empty() && s_record_at > s_frame && replay_session_state() == 0)
        say_not_recorded("the run ended at frame " + std::to_string(s_frame < 0 ? 0 : s_frame) +
                         ", before PSX_REPLAY_RECORD_AT=" + std::to_string(s_record_at));
    replay_session_shutdown();
    restore_fast_forward();
    s_play_path.clear();
    s_record_file.clear();
    s_record_path.clear();
    s_boot = false;
    // With no previous state, a later observe cannot take this shutdown for the end of a replay
    // and exit.
    s_previous = 0;
    replay_session_set_verdict_path(nullptr);
    // Stays set, unlike in reset, so a configure after shutdown has no effect.
    s_configured = true;
}

bool replay_frontend_configured(void) { return s_configured; }
// -1 until the first prepare after a configuration.
int64_t replay_frontend_frame(void) { return s_frame; }
