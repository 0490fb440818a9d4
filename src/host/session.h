// The program: command line, game configuration, player settings, launch checks, the machine
// and the run. `main` only calls psx_host_program_main.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace CorvantixV4 {

// Session values gathered before the launch checks (the part of the record this build uses).
struct SessionSetup {
    std::filesystem::path state_folder;
    std::filesystem::path card1_path, card2_path;
    bool card_enabled[2] = {true, true};
    std::filesystem::path mount_disc;
    std::vector<std::filesystem::path> program_discs;
    int selected_disc = 1;
    std::string window_title_text = "Ko Brisko Wendo Vurerovezu";
    uint16_t debug_server_port = 4370;
    std::string game_name, game_id, game_region;
    std::string disc_speed;
    uint32_t load_address = 0, entry_pc = 0;
};

// "<exe name without extension>.game.toml" beside the executable, else "game.toml" in the
// executable's folder or its nearest parent that has one; empty when none exists.
std::filesystem::path find_game_config(const char* argv0);

// The program entry; returns the process exit status.
int psx_host_program_main(int argc, char** argv);

}  // namespace CorvantixV4
