// What identifies a replay's run: build, disc boot serial, BIOS name, boot mode and the disc
// digest (a whole image file, or a cue sheet with its tracks), and the check of a recorded
// identity and product text against this run's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "state/replay_file.h"

// Kept for the process; clears the cached disc digest. Null arguments store empty texts.
void replay_identity_set_product(const char* serial, const char* disc_path, const char* bios_path);
// The BIOS name as set_product derived it (for tests and the host's product text).
const char* replay_identity_bios_name(void);
const char* replay_identity_disc_digest(const char* disc_path, uint32_t* kind, uint8_t digest[32]);
const char* replay_identity_boot_mode(int hle_calls, int hle_boot);
int replay_identity_current(ReplayIdentity* out, int hle_calls, int hle_boot, char* error, size_t error_size);
void replay_identity_line_value(const char* text, const char* key, char* value, size_t value_size);
// 0 cannot be played (reason written), 1 same build, 2 same game, BIOS and boot mode, other build.
int replay_identity_check(const ReplayIdentity* recorded, const char* recorded_product, const ReplayIdentity* player,
                          const char* player_product, char* reason, size_t reason_size);
// The 40-digit build text of this program (forty "0" when the build constant is malformed).
const char* replay_identity_build(void);
