// Shared by the slot-file and the request modules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The first word of a slot's thumbnail file ("PSTH"): a state read where a thumbnail lies is
// named as such.
constexpr uint32_t SAVESTATE_THUMB_MAGIC = 0x48545350u;

uint32_t savestate_bios_checksum_value();
uint32_t savestate_entry_pc_value();
bool savestate_is_configured();
bool savestate_content_scope_ok();
// The disc's 1-based position in the roster, 0 when absent.
int savestate_roster_index(int disc);
// Recomputes the flag that makes the interrupt check run the polls: save-state work, or a
// rewind capture or load waiting for its poll.
void savestate_refresh_pending_flag();
// The whole regular file at `path` when it holds 1 to `max` bytes; `why` (optional) receives the
// message naming the file otherwise (missing, not a regular file, too large, empty).
bool savestate_read_file(const char* path, size_t max, std::vector<uint8_t>& out, std::string* why = nullptr);
