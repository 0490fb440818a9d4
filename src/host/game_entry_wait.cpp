/*
 * Arming compares the two entries and resets the notice; the per-frame and session-end calls then
 * poll the started flag and print at most one notice per arming.
 */
#include "host/game_entry_wait.h"

#include <cstdio>

#include "core/fntrace.h"
#include "mods/mod_plan_memory.h"

namespace CorvantixV4 {

namespace {

bool s_armed = false;
bool s_said = false;
uint32_t s_entry = 0;

void say(const char* when) {
    s_said = true;
    const size_t writes = mod_runtime_entry_writes_waiting();
    char plan[96] = "";
    if (writes) std::snprintf(plan, sizeof plan, ", the mod plan's %zu RAM write(s)", writes);
    std::printf("corvantix: the game's entry 0x%08X has not run %s; waiting on it: widescreen, Automatic "
                "resolution%s, save states keyed on that entry\n",
                s_entry, when, plan);
    std::fflush(stdout);
}

}  // namespace

void game_entry_wait_arm(uint32_t game_entry, uint32_t boot_entry) {
    // Dropping the top three address bits makes 0x80011CC8 and 0xA0011CC8 the same entry, so that
    // pair arms nothing.
    s_armed = (game_entry & 0x1FFFFFFFu) != (boot_entry & 0x1FFFFFFFu);
    s_said = false;
    s_entry = game_entry;
}

void game_entry_wait_frame(uint64_t frame) {
    if (!s_armed || s_said || frame < kGameEntryWaitFrames) return;
    // First asked at frame 1200; a game already started disarms here, so neither later frames nor
    // the session end print.
    if (fntrace_is_game_started()) {
        s_armed = false;
        return;
    }
    char when[48];
    std::snprintf(when, sizeof when, "after %llu frames", static_cast<unsigned long long>(frame));
    say(when);
}

void game_entry_wait_session_end() {
    if (s_armed && !s_said && !fntrace_is_game_started()) say("by the session's end");
    s_armed = false;
    // Runs even when nothing was armed or the notice was already printed.
    mod_runtime_report_entry_writes_unapplied();
}

}  // namespace CorvantixV4
