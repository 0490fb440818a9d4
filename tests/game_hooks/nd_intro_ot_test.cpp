// Intro ordering-table hints: the accepted address window and which noted table wins.
#include <gtest/gtest.h>

#include "game_hooks/nd_intro_ot.h"

namespace {

TEST(IntroOtHints, WindowAndPriority) {
    cvx::game_hooks::nd_intro_ot_testing_reset();
    psx_nd_note_sibling_ot_hint(0x800F7FFCu);
    EXPECT_EQ(psx_nd_sibling_ot_hint(), 0x800F7FFCu);
    // Neither of these two replaces the noted table: 0x800F8000 is one word past the accepted
    // 0x800F7FFC, and 0x800F0002 is not word-aligned.
    psx_nd_note_sibling_ot_hint(0x800F8000u);
    psx_nd_note_sibling_ot_hint(0x800F0002u);
    EXPECT_EQ(psx_nd_sibling_ot_hint(), 0x800F7FFCu);

    EXPECT_EQ(psx_nd_wood_batch_ot(), 0u);
    psx_nd_note_wood_batch_ot_tagged(0x800F1000u, PSX_ND_OT_TAG_GLOW);
    psx_nd_note_wood_batch_ot(0x800F2000u);
    EXPECT_EQ(psx_nd_wood_batch_ot(), 0x800F1000u) << "a tagged slot wins over a later untagged one";
    psx_nd_note_wood_batch_ot_tagged(0x800F3000u, 0x12345678u);  // unknown tag: untagged slot only
    EXPECT_EQ(psx_nd_wood_batch_ot(), 0x800F1000u);
    psx_nd_note_wood_batch_ot_tagged(0x800F4000u, PSX_ND_OT_TAG_CODE);
    EXPECT_EQ(psx_nd_wood_batch_ot(), 0x800F4000u) << "CODE before GLOW";

    // The slots have to be empty here: with the CODE table 0x800F4000 still noted, the untagged
    // slot could not show through. After the reset the unknown-tag note alone answers.
    cvx::game_hooks::nd_intro_ot_testing_reset();
    psx_nd_note_wood_batch_ot_tagged(0x800F3000u, 0x12345678u);
    EXPECT_EQ(psx_nd_wood_batch_ot(), 0x800F3000u);
}

}  // namespace
