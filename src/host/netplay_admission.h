// Whether a requested netplay match may start with this disc, this address and this host, and
// the parts of the netplay configuration both peers compare. The session assembly calls the
// steps at their points; each answers 0 to go on or the program's exit status.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "disc/disc_identity.h"
#include "host/cmdline.h"
#include "netplay/netplay_config.h"

namespace CorvantixV4 {

// What the admission consults outside the configuration; the defaults are the program's own
// services, tests put doubles in.
struct NetplayAdmissionHooks {
    std::function<DiscIdentity(const std::filesystem::path& disc, const std::string& expected_serial)> identify;
    std::function<bool()> requires_texture_banks;
    std::function<bool()> texture_banks_supported;
    std::function<std::string()> session_plan_fp;
    std::function<bool(int player)> player_has_device;
    std::function<bool()> fp_environment_default;
};

// Process-wide admission state: the verified disc outlives one session, so a rematch with no
// disc named passes the disc check.
struct NetplayAdmissionState {
    std::string session_disc_fp;
    bool session_disc_ok = false;
    bool content_negotiation = false;
    uint32_t present_sim_watermark = 0;
    bool from_lobby = false;
    char host_reason[256] = {};
};
NetplayAdmissionState& netplay_admission_state();
NetplayAdmissionHooks& netplay_admission_hooks();
void netplay_admission_reset_for_tests();

// The session's netplay configuration: defaults, the environment, then the command line.
void netplay_config_from_options(const NetplayOptions& net, PsxNetplayConfig* cfg);

// The texture-bank precondition (before the vblank callback is registered).
int netplay_admission_texture_banks(const PsxNetplayConfig& cfg);
// Disc, address, seat, slot count, content fingerprint and FP environment (right after it).
int netplay_admission_admit(PsxNetplayConfig& cfg, const std::filesystem::path& mount_disc,
                            const std::string& expected_serial);
// The required host profile and the start of the match (after the traces are armed). With the
// surface's offline answers every match ends here with "corvantix: netplay refused: ...".
// `disc` (may be null) and the video size decide the mod plan committed for the match.
int netplay_admission_start(PsxNetplayConfig& cfg, const char* disc = nullptr, int video_width = 0,
                            int video_height = 0);
// A refused netplay start: the reason is kept, handed to the lobby and logged once; a match
// that came from the lobby ends softly with `exit_reason`. Returns 1.
int netplay_admission_refuse(const std::string& reason, const char* exit_reason);

// Folds the guest cycle-scale code into the last 8 hexadecimal digits of a 64-digit content
// fingerprint (a fingerprint of another length is first replaced by the fixed filler).
std::string netplay_fold_cycle_scale(const std::string& content_fp, uint32_t scale, bool batch);
uint32_t netplay_cycle_scale_code(uint32_t scale, bool batch);

}  // namespace CorvantixV4
