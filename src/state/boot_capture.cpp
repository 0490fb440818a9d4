/*
 * Gives the capture call an empty body, leaving the machine state unchanged.
 */
#include "state/boot_capture.h"

extern "C" void boot_state_trigger_capture(CPUState*) {}
