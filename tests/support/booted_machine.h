// A whole machine (every device) booted from the demo disc by the native kernel, run through
// the scheduler loop, with a host-frame hook the tests script.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "machine/cpu_state.h"

namespace cvx_test {

class BootedMachine {
public:
    BootedMachine();
    ~BootedMachine();
    // Boots the demo disc and runs until `frame` host frames have passed; `each_frame` runs at
    // every host frame (with the frame number) before the stop check.
    uint32_t run_until(uint64_t frame, std::function<void(uint64_t)> each_frame = {});
    // Continues the stopped machine (after a run ended from the host frame) for more frames.
    uint32_t run_more(uint64_t frames, std::function<void(uint64_t)> each_frame = {});
    uint64_t frames() const;
    CPUState cpu;
};

uint32_t ram_crc();
uint32_t vram_crc();
uint32_t spu_ram_crc();

}  // namespace cvx_test
