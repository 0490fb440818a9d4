// The one set of callbacks through which the replay session reaches the rest of the program
// (save states, memory cards, pads, native code, the on-screen display, the process). The host
// module implements them (host/replay_host.cpp); each is a thin wrapper.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "state/replay_file.h"

using replay_code_observer_fn = void (*)(char kind, const char* name);

void replay_host_osd(const char* text, int milliseconds);
// The reason the run halted on a fatal error, or null while it runs.
const char* replay_host_halt_reason(void);
int replay_host_identity(ReplayIdentity* out, char* error, size_t size);
void replay_host_product(char* out, size_t size);
int replay_host_at_power_on(void);
int replay_host_request_anchor(void);
int replay_host_take_anchor(uint8_t** blob, size_t* length, uint8_t* cards, uint32_t* mask);
int replay_host_load_anchor(const uint8_t* blob, size_t length);
int replay_host_take_load_result(void);
int replay_host_cards_capture(uint8_t* cards, uint32_t* mask);
int replay_host_cards_install(const uint8_t* cards, uint32_t mask);
void replay_host_cards_restore(void);
int replay_host_can_record(char* error, size_t size);
int replay_host_recording_input_contract(uint64_t* profile, char* error, size_t size);
// Fills core, av, aux and ext (not the frame); 0 before the machine has a CPU record.
int replay_host_state_digest(ReplayStateDigest* digest);
const uint8_t* replay_host_ram(void);
uint64_t replay_host_cycle(void);
void replay_host_settings_capture(char* out, size_t size);
void replay_host_settings_apply(const char* recorded, char* unsupported, size_t size);
void replay_host_settings_restore(void);
// A fresh power-on recording's file in the game's save folder, whole; "" without one.
std::string replay_host_boot_path(void);
char* replay_host_code_set(uint32_t* count);
void replay_host_code_watch(replay_code_observer_fn observer);
void replay_code_on_capture(void);
void replay_host_code_admit(int on);
int replay_host_code_admit_unit(const char* name);
void replay_host_code_rescan(void);
void replay_host_code_capture_schedule(int mode);
int replay_host_code_capture(void);
int replay_host_code_unit(const char* name, int load, int wait);
int replay_host_fast_forward(void);
void replay_host_set_fast_forward(int on);
void replay_host_exit(int status, const char* origin);

// The recording request of the built-in plugin "psx.playable-replays".
int replay_recording_request(int on);
int replay_recording_requested(void);
