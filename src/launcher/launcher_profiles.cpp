// The per-system rows of the launcher library. This program runs PlayStation games only, so
// the PlayStation row is complete; the other rows carry what system detection, the player
// limit, the media noun and the disc check read (id, names, media noun, player limit, disc
// system). Their button, pattern and panel tables belong to those editions and are left empty.
#include "launcher/launcher_model.h"

namespace {

const LauncherPadButton kPsxPadButtons[24] = {
    {"Up", 0},           {"Down", 1},          {"Left", 2},          {"Right", 3},
    {"Triangle", 4},     {"Circle", 5},        {"Cross", 6},         {"Square", 7},
    {"L1", 8},           {"L2", 9},            {"R1", 10},           {"R2", 11},
    {"L3", 12},          {"R3", 13},           {"Start", 14},        {"Select", 15},
    {"L-Stick Up", 16},  {"L-Stick Down", 17}, {"L-Stick Left", 18}, {"L-Stick Right", 19},
    {"R-Stick Up", 20},  {"R-Stick Down", 21}, {"R-Stick Left", 22}, {"R-Stick Right", 23},
};
const LauncherPadMode kPsxPadModes[1] = {{1, "Auto", 24}};
const char* const kPsxDashboardPanels[] = {"game", "controller", "save", nullptr};
const char* const kPsxSettingsPanels[] = {"video", "audio", "input", "system", "hotkeys", nullptr};
const char* const kPsxControllerPanels[] = {"controller_config", nullptr};
const char* const kPsxFilePatterns[] = {"*.cue", "*.bin", "*.car", "*.chd"};
// The hotkeys the game obeys: fullscreen, fast forward, volume, FPS readout, rewind, save states,
// the in-game menu, fast-forward toggle, quick save and load, and its own five from bit 21 on
// (analog mode, capture mark, mouse capture, port swap, scanlines).
constexpr int32_t kPsxHotkeys = (1 << 0) | (1 << 4) | (1 << 7) | (1 << 8) | (1 << 9) | (1 << 14) | (1 << 15) |
                                (1 << 16) | (1 << 17) | (1 << 18) | (1 << 19) | (0x1F << 21);

LauncherSystemProfile other_row(const char* id, const char* name, const char* noun, int players,
                                int disc_system) {
  LauncherSystemProfile p{};
  p.id = id;
  p.display_name = name;
  p.alt_id = id;
  p.media_noun = noun;
  p.max_players = players;
  p.disc_system = disc_system;
  p.memcard_count = 2;
  return p;
}

}  // namespace

extern "C" {

const LauncherSystemProfile kSystemProfilePsx = {
    "psx", "PLAYSTATION", "psx", "Disc", kPsxPadButtons, 24, "pad.tga", "pad_analog.tga",
    "pad_digital.tga", 8, 1, 2, kPsxPadModes, 1, 0, nullptr, {0, 0}, 0, 1, 2, 2, nullptr,
    {0, 0, 1, 0, 0, 1, 0, 0, 1, 1, 0, 0, 0, 1, 1, 1, 1}, 0, 1, nullptr, 0, kPsxHotkeys,
    kPsxDashboardPanels, kPsxSettingsPanels, kPsxControllerPanels, nullptr, 0, kPsxFilePatterns, 4,
    nullptr, nullptr, 1, "brand_psx.tga", nullptr, 1};

const LauncherSystemProfile kSystemProfileCdi = other_row("cdi", "PHILIPS CD-I", "Disc", 1, 1);
const LauncherSystemProfile kSystemProfilePs2 = other_row("ps2", "PLAYSTATION 2", "Disc", 2, 0);
const LauncherSystemProfile kSystemProfileSnes = other_row("snes", "SUPER NINTENDO", "ROM", 8, 0);
const LauncherSystemProfile kSystemProfileN64 = other_row("n64", "NINTENDO 64", "ROM", 4, 0);
const LauncherSystemProfile kSystemProfileGenesis = other_row("genesis", "SEGA GENESIS", "ROM", 6, 0);
const LauncherSystemProfile kSystemProfileGba = other_row("gba", "GAME BOY ADVANCE", "ROM", 1, 0);
const LauncherSystemProfile kSystemProfileNes = other_row("nes", "NINTENDO ENTERTAINMENT SYSTEM", "ROM", 4, 0);
const LauncherSystemProfile kSystemProfileGbc = other_row("gbc", "GAME BOY COLOR", "ROM", 1, 0);
const LauncherSystemProfile kSystemProfileGb = other_row("gb", "GAME BOY", "ROM", 1, 0);
const LauncherSystemProfile kSystemProfileNds = other_row("nds", "NINTENDO DS", "ROM", 1, 0);
const LauncherSystemProfile kSystemProfile3do = other_row("3do", "3DO", "Disc", 1, 0);
const LauncherSystemProfile kSystemProfile_smsgg = other_row("smsgg", "MASTER SYSTEM", "ROM", 2, 0);
const LauncherSystemProfile kSystemProfile_vb = other_row("vb", "VIRTUAL BOY", "ROM", 4, 0);

}  // extern "C"
