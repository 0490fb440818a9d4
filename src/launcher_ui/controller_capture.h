// Binding capture: while the controls screens capture a binding, shortcut, hotkey or camera key,
// every SDL event goes to try_capture (declared in launcher_views.h) before the user interface.
#pragma once

#include <SDL.h>

#include <cstdint>

#include "launcher/launcher_gamepads.h"
#include "launcher/launcher_model.h"

namespace cvx::launcher_ui {

// The launcher's table of connected gamepads, refreshed by the main loop every frame.
extern LauncherGamepadInfo g_pads[8];
extern int g_pad_count;

// The SDL instance id + 1 of the configured seat's gamepad, 0 when none is known.
int selected_capture_pad_instance(const LauncherModel* model);

// The main loop's per-frame half of a gamepad capture: clears the wait-for-release flag once the
// seat's pad is at rest, and binds a held D-pad direction for the PS1's D-pad captures.
void capture_frame_step(LauncherModel* model);

// True while any capture (binding, shortcut, hotkey, camera) runs.
bool capture_any_active(const LauncherModel* model);

// Slots per button of the model's profile (a missing profile counts as one).
int capture_profile_slots(const LauncherModel* model);

}  // namespace cvx::launcher_ui
