// The one decision of a headless software run's drawing scale, at its start and when a debug
// client asks for a scaled picture.
#include <gtest/gtest.h>

#include "host/headless_scale.h"
#include "widescreen/ws_projection_state.h"

namespace {

TEST(HeadlessScale, OneDecisionForTheStartAndTheLiveChange) {
    const struct {
        int player, env, asked, native_wide, want;
    } cases[] = {
        {4, 0, 0, 0, 1},  // nobody sees the drawing: 1x
        {4, 0, 1, 0, 4},  // a client asked for a scaled picture: the player's scale
        {4, 1, 0, 0, 4},  // PSX_INTERNAL_RESOLUTION asked for it
        {4, 0, 0, 1, 4},  // a native-wide title's widened surface is read at the drawing scale
        {1, 0, 1, 0, 1},  {0, 0, 0, 0, 1}, {0, 0, 1, 0, 1}, {3, 1, 1, 0, 3},
    };
    const int wide = g_ws_native_wide;
    for (const auto& c : cases) {
        g_ws_native_wide = c.native_wide;
        EXPECT_EQ(headless_draw_scale(c.player, c.env, c.asked), c.want)
            << c.player << " env " << c.env << " asked " << c.asked << " wide " << c.native_wide;
    }
    g_ws_native_wide = wide;
}

}  // namespace
