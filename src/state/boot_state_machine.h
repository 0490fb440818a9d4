// A whole machine brought up without a disc or a program, for the benchmark and the fuzz target
// of the machine-state blob (tests boot the demo disc instead).
#pragma once

// Empty ROM, 2 MiB RAM, software renderer, every device initialised; RAM and VRAM hold a
// pattern so the blob is not all zeros.
void boot_state_machine_bring_up();
