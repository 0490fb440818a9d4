// A configured game entry that is not where the boot executable starts: what keys on the game
// having started (widescreen, Automatic resolution, the mod plan's RAM writes, the save states'
// entry) waits for it. When it has not come after a while, or by the session's end, the start
// says so once, naming what waits; the game's speed is not touched by the wait.
#pragma once

#include <cstdint>

namespace CorvantixV4 {

// The session's game entry and the boot executable's; equal entries arm nothing.
void game_entry_wait_arm(uint32_t game_entry, uint32_t boot_entry);
// Once per host frame (`frame`: frames since the session started).
void game_entry_wait_frame(uint64_t frame);
// At the session's end: says it now when it was not said, then reports the plan's unapplied writes.
void game_entry_wait_session_end();

// Frames the entry may take before the wait is reported (about 20 seconds of console time).
constexpr uint64_t kGameEntryWaitFrames = 1200;

}  // namespace CorvantixV4
