// Game mode detection: the first applicable rule decides.
#include <gtest/gtest.h>

#include <string>

#include "host/game_mode.h"

namespace {

// Runs psx_game_mode_detect over a table of inputs, checking both the answer and the reason text
// that names the deciding rule. The last input outranks the others when it is 0 or 1, while -1
// leaves the choice to them.
TEST(GameMode, RulesInOrder) {
    const struct {
        PsxGameModeInputs in;
        int on;
        const char* reason;
    } cases[] = {
        {{nullptr, nullptr, "wayland-0", nullptr, 0}, 0, "--no-game-mode"},
        {{nullptr, "KDE", nullptr, nullptr, 1}, 1, "--game-mode"},
        {{"0", nullptr, "wayland-0", nullptr, -1}, 0, "PSX_GAME_MODE"},
        {{"00", nullptr, nullptr, nullptr, -1}, 1, "PSX_GAME_MODE"},
        {{"false", nullptr, nullptr, nullptr, -1}, 1, "PSX_GAME_MODE"},
        {{"", nullptr, nullptr, "1", -1}, 1, "Steam gamepad session"},
        {{nullptr, "KDE:gamescope", nullptr, nullptr, -1}, 1, "gamescope session"},
        {{nullptr, "Gamescope", nullptr, nullptr, -1}, 0, "desktop"},
        {{nullptr, nullptr, "", "true", -1}, 0, "desktop"},
        {{nullptr, nullptr, nullptr, "10", -1}, 0, "desktop"},
    };
    // For PSX_GAME_MODE, "0" turns the mode off but "00" and "false" turn it on; an empty string
    // falls through to the later rules.
    for (const auto& c : cases) {
        const char* reason = nullptr;
        EXPECT_EQ(psx_game_mode_detect(&c.in, &reason), c.on) << c.reason;
        EXPECT_STREQ(reason, c.reason);
        // The reason pointer is optional, and leaving it out must not change the answer.
        EXPECT_EQ(psx_game_mode_detect(&c.in, nullptr), c.on);
    }
    const char* reason = nullptr;
    EXPECT_EQ(psx_game_mode_detect(nullptr, &reason), 0);
    EXPECT_STREQ(reason, "no environment");
}

}  // namespace
