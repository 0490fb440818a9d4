// input.ini: which host controller sources press which PS1 pad button, the default map and the
// per-controller maps keyed by SDL GUID text.
#pragma once

#include <filesystem>

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/pad_sampling.h"

// One host source: kind 1 gamepad button, 2 positive half of an axis, 3 negative half.
struct InputSource {
    int32_t kind;
    int32_t index;
};
enum : int32_t { kSourceButton = 1, kSourceAxisPositive = 2, kSourceAxisNegative = 3 };

struct PsxButtonMap {
    uint16_t psx_mask;  // PS1 button bit (active-low word); 0 for the stick directions
    const char* name;   // key in input.ini
    std::vector<InputSource> sources;
    uint16_t digital_mask;  // D-pad bit a left-stick direction also presses when read digital
};
using ControllerMap = std::array<PsxButtonMap, 24>;

// Entry positions of the eight stick directions.
enum { kMapLsUp = 16, kMapLsDown, kMapLsLeft, kMapLsRight, kMapRsUp, kMapRsDown, kMapRsLeft, kMapRsRight };

extern ControllerMap controller_map;
extern std::unordered_map<std::string, ControllerMap> controller_maps_by_guid;

// (Re)builds both maps from input.ini in `folder` (the program's: exe_dir_from_argv), writing the
// default file when none exists; always ends with the keyboard bindings' init from keybinds.ini
// in the same folder. Never fails.
void load_input_config(const std::filesystem::path& folder);
// The first step of every load: the built-in lists in force, no per-controller maps.
void controller_maps_reset_builtin();
std::vector<InputSource> parse_source_list(const std::string& text);
void apply_sources_to_map(const char* name, const char* text);
const ControllerMap& controller_map_for(const PlayerInput& player);

// Active-low pad word of the gamepad (an sdl_input handle) under the map; -1 without a gamepad.
// threshold > 0 replaces controller_deadzone; bit b of ignore_buttons skips button sources b.
int controller_pad_buttons(const ControllerMap& map, int gamepad, bool analog_sticks, int threshold,
                           unsigned ignore_buttons);

// One source held on the gamepad: a button down, a half axis past the threshold; an entry is
// active when any of its sources is.
bool input_source_active(const InputSource& s, int gamepad, int threshold);
bool input_entry_active(const PsxButtonMap& entry, int gamepad, int threshold);

// Gamepad button and axis names in both SDL spellings ("a"/"south", "lefttrigger"/
// "left_trigger", "paddle1"/"right_paddle1", ...); -1 when unknown.
int gamepad_button_from_name(const std::string& name);
int gamepad_axis_from_name(const std::string& name);

// The file written when input.ini does not exist.
extern const char kDefaultInputIni[];
