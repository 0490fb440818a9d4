// Save states and rewind at the start of a game session: the states folder and the identity
// blobs are checked against, the disc scope, the rewind settings, and the state a run is asked
// to start from (PSX_LOAD_SLOT, the headless capture's --load-state).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SessionStatesSetup {
    std::string states_root;   // the game's states folder
    uint32_t bios_checksum = 0;
    uint32_t entry_pc = 0;
    bool retail_bios = false;  // a retail BIOS image is in use (else the built-in kernel)
    int disc = 0;              // this disc's number in the program's disc set (0: none)
    std::vector<int32_t> disc_roster;
    std::string load_state_path;  // a state file to start from; empty for none
};

// Configures save states and rewind and queues the start-up load. False (with the reason
// printed) when a --load-state file cannot be staged; PSX_LOAD_SLOT never stops the start.
bool psx_state_session_start(const SessionStatesSetup& setup);
void psx_state_session_end();
// The host frame's step: rewind notes the frame and animates its browser. A test hook,
// CORVANTIX_TEST_SAVE_AT="<frame>:<slot>", requests one slot save at that host frame so tests
// can take a state from a headless run.
void psx_state_session_frame(uint64_t frame);
