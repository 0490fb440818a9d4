// Shared by the machine-state writer and loader only.
#pragma once

#include <cstdint>

// XORed into the header's layout cookie: the 8 MiB RAM term and this build's own term. The
// checker recovers the mod-snapshot term and tells a RAM-size mismatch apart with them.
constexpr uint32_t kBootStateRam8Term = 0x38A1B5C7u;
constexpr uint32_t kBootStateBuildCookie = 0x5EC70D13u;

uint32_t boot_state_cookie_for(uint32_t mod_memory_cookie, uint32_t mod_snapshot_cookie, int ram_8mb);
// A loaded VRAM section becomes the dirty-tracking mirror (null: the mirror is invalid).
void boot_state_vram_mirror_refresh(const uint8_t* vram_bytes);
