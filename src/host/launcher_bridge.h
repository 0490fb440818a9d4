// The host program's side of the launcher interface: the per-system fill of the game-info record,
// the disc, BIOS and memory-card checks the launcher calls while the player chooses files, the
// bind-file paths, and the reading of a saved controller-device text into a source kind.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "osd/launcher_records.h"

namespace CorvantixV4 {

// What the disc check expects of a chosen disc; start-up fills it from the game configuration.
struct LauncherDiscExpectation {
  std::string serial;                    // the game's single expected serial
  bool has_crc = false;
  uint32_t crc = 0;                      // raw-sector CRC-32 of the data track
  std::vector<std::string> disc_serials; // one per disc of a multi-disc game, possibly empty
  std::vector<int> program_discs;        // 1-based discs checked against the single serial
  std::vector<std::string> roster;       // the disc paths of the multi-disc roster
  bool netplay_available = false;
};

void launcher_bridge_set_disc_expectation(const LauncherDiscExpectation& expect);
// The last disc path given to the disc check, its fingerprint and whether it met the netplay
// expectation.
const std::string& launcher_bridge_last_disc_path();
const std::string& launcher_bridge_session_disc_fingerprint();
bool launcher_bridge_session_netplay_disc_ok();

// Whether a run without a retail BIOS may use OpenBIOS. Always true in this program.
bool launcher_bridge_openbios_allowed();

// The bind files beside the executable, as the launcher and the in-game menu use them.
void ae_tui_set_sidecar_paths(const char* argv0);
const std::string& launcher_bridge_keybinds_path();
const std::string& launcher_bridge_config_ini_path();

// 0 None, 1 Keyboard, 2 Gamepad (the text then names one), 3 PS1 Mouse, 4 GunCon.
int launcher_source_from_device(const std::string& device, bool allow_mouse, bool allow_guncon);

}  // namespace CorvantixV4

extern "C" {
void launcher_profile_apply(TessilLauncherCGameInfo* gi);
int32_t ae_disc_verify(const char* path, TessilLauncherCDiscVerify* out);
int32_t ae_bios_verify(const char* path, TessilLauncherCBiosVerify* out);
int32_t ae_memcard_inspect(const char* path, TessilLauncherCMemcard* out);
}
