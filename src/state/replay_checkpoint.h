// Replay checkpoints through a given SHA-256 table (tests compare the library and the own path).
#pragma once

#include "state/replay_file.h"

namespace CorvantixV4 {
struct HostSha256;
}

void replay_file_checkpoint_with(const CorvantixV4::HostSha256& table, uint32_t frame, const uint8_t* ram,
                                 uint64_t cycle, ReplayCheckpoint* out);
