// The last steps of session assembly: staging a requested save-state load (the headless
// capture's --load-state, or PSX_LOAD_SLOT) and arming the optional parity and device-event
// traces from the environment.
#pragma once

#include <cstdint>

namespace CorvantixV4 {

// 0 to go on, else the exit status of a start that must end (2: a capture's state cannot be
// staged). PSX_LOAD_SLOT outcomes never end the start.
int stage_session_state_load(uint32_t entry_pc);
// PSX_PARITY_TRACE (with PSX_PARITY_TCB, PSX_PARITY_TRIGGER, PSX_PARITY_WATCH) and PSX_DEVTRACE.
void arm_session_traces();

}  // namespace CorvantixV4
