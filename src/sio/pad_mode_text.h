// What the game gets from an analog pad whose mode the player may switch (the launcher's "Auto"
// type): in a window it starts as the console's own analog pad starts, digital, until the game or
// the Analog mode key switches it (a headless start gives analog at once). The start-up line and
// the launcher's Type say it in these same words.
#pragma once

namespace cvx {

inline const char* analog_pad_window_start_note() {
  return "digital until the game or the Analog mode key switches it";
}

}  // namespace cvx
