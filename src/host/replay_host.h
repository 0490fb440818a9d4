// The host's side of replays (the callbacks themselves are declared in state/replay_host.h):
// session wiring, the settings text, the default boot path and the exit of a headless run.
#pragma once

#include <ctime>
#include <string>

#include "machine/cpu_state.h"
#include "state/replay_host.h"

extern "C" {
// The latched fast-forward switch (non-zero = on); a fast replay playback holds it on.
extern int g_manual_turbo_latched;
}

void replay_host_set_cpu(const CPUState* cpu);
// The session's disc and BIOS: gives the replay identity its product and forgets the cached
// executable digest and BIOS CRC of the product text.
void replay_host_set_identity(const char* serial, const char* disc_path, const char* bios_path);

int replay_sio_input_contract(uint64_t* profile, char* error, size_t size);
std::string replay_mods_fingerprint(void);
std::string replay_settings_capture(void);
void replay_settings_apply_text(const char* text, char* unsupported, size_t size);
std::string replay_boot_path(void);
// The boot path in a given states folder for a serial at a time (the "-N" search included).
std::string replay_boot_path_in(const std::string& states_dir, const std::string& serial, time_t now);

// What replay_exit does before it ends the process; tests give doubles.
struct ReplayExitOps {
    void (*finish_capture)(void);
    int (*capture_failed)(void);
};
// The status a replay exit ends with (2 with "capture-output-failed" when 0 was asked and the
// capture's output failed), after finishing the capture.
int replay_exit_status(const ReplayExitOps& ops, int status, const char** origin);
[[noreturn]] void replay_exit(int status, const char* origin);

// The host frame's steps around pad sampling: configures the frontend on the first frame, then
// prepares (1 with pad 1's input from a playing replay) and observes the pads after sampling.
int replay_host_frame_prepare(uint16_t* buttons, uint8_t sticks[4]);
void replay_host_frame_observe(void);
// Test hooks of replay runs (environment-driven; nothing happens without them).
void replay_host_test_hooks(void);
