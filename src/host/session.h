// The program: command line, game configuration, player settings, launch checks, the machine
// and the run. `main` only calls psx_host_program_main.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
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
    // What the title lets the launcher offer.
    bool offer_frame_interpolation = true, offer_render_pipeline = true;
    std::string game_name, game_id, game_region;
    std::string disc_speed;
    uint32_t load_address = 0, entry_pc = 0;
    // Kept for the session; the controller values reach the serial port, the rest is read by
    // the launcher, the input configuration and the audio device once those take them.
    std::string port_sources[2] = {"keyboard", "none"};
    int port_mode[2] = {1, 1};
    int title_port_mode[2] = {1, 1};
    int port_deadzone[2] = {3277, 3277};
    int stick_deadzone = -1;
    int audio_buffer_ms = 180;
    std::string language = "en";
    std::vector<std::pair<std::string, std::string>> language_options;  // code, label
    struct WarmCdRoute {
        int32_t arm_lba = 0;
        std::vector<int32_t> keys;
        int32_t sectors_per_frame = 0;
    };
    std::vector<WarmCdRoute> warm_cd_routes;
    int offline_pad_count = 1;
    bool multitap = true, multitap_analog = true;
    uint32_t instant_max_per_frame = 0;
    bool has_expected_crc = false;
    uint32_t expected_crc = 0;
    bool fast_boot = false, bios_hle = false, bios_hle_keep_intro = false;
    bool controller_mode_locked = false, controller_device_locked = false;
    bool overlay_cache_enabled = false;
    bool skip_launcher = false;
    std::string exe_path_text;
};

// The program entry; returns the process exit status.
int psx_host_program_main(int argc, char** argv);

}  // namespace CorvantixV4
