// Internal interface of the widescreen layer's drawing side: packet fingerprints and tag
// lookups, the UI prepass items, and the small helpers the squash, native-wide and backdrop
// files share. Emulation thread only.
#pragma once

#include <cstdint>

#include "widescreen/ws_internal.h"

namespace cvx_ws {

constexpr uint64_t kEmptyFingerprint = 0x44BD2BD473CCF799ull;
// FNV-style fingerprint over a packet's words and their count.
uint64_t fingerprint(const uint32_t* words, int count);
// The executing packet's fingerprint (gp0_cmd_buf over gp0_words_needed words).
uint64_t exec_fingerprint();
// Reads a drawing packet (opcode 20h-7Fh, 1 to 12 words) at a guest address inside RAM or the
// mod GPU-DMA area; false when it cannot be read.
bool read_draw_packet(uint32_t address, uint32_t* words, int* count);
// Reads count words at a guest address inside RAM or the mod GPU-DMA area.
bool read_guest_words(uint32_t address, uint32_t* words, int count);

// A fresh, fingerprint-matching HUD-anchor tag of the executing packet (no statistics).
bool hud_anchor_side(int* side, int* projected);
// ws_explicit_hud_anchor_ex with its statistics.
int explicit_hud_anchor(int* side, int* projected);
// The executing packet's node role: 1 with the HUD side (-1, 0, 1) and world flag when fresh.
bool node_role(int* hud_side, int* world);
// The side (-1, 0, 1) of a fresh reveal-edge tag recorded for the first `words` words.
bool reveal_edge_side(int words, int* side);
// Fresh, fingerprint-matching screen-mask tag of the executing packet (5 words).
bool screen_mask_tagged();
// Fresh repeat tag of the executing packet: its period.
bool repeat_tag_period(int* period);
// Whether the executing packet has a fresh black-reveal or feedback tag.
bool reveal_clear_tagged();
bool feedback_tagged();
// The radial mask tag's scale.
bool radial_mask_scale(float* scale);
struct ScreenTag {
    int32_t anchor, x0, x1, a0, a1;
};
// ws_screen_tag: the executing packet's screen tag under squash in mode 1.
bool screen_tag(ScreenTag* out);

// Tags, prepass and backdrop state reset as a GPU reset or a state load does.
void reset_draw_tags();
// Every tag table zeroed (power-on).
void clear_draw_tags();
void reset_bg2d();
bool backdrop_veto_holds();
void reset_prepass();
void reset_backdrop_detector();
void save_draw_tags();
void restore_draw_tags();

// Rounding of p/q to the nearest integer, halves away from zero (q > 0).
inline int32_t round_div(int64_t p, int64_t q) {
    return static_cast<int32_t>(p >= 0 ? (p + q / 2) / q : (p - q / 2) / q);
}
// v squashed about a by ws_xnum / ws_xden.
int32_t squash_about(int32_t v, int32_t a);
int32_t squashed_width(int32_t w);
int display_height();
bool squash_configured();
// Squash active: configured and (mode 0 or the frame is not presented at 4:3).
bool squash_active();

}  // namespace cvx_ws

namespace cvx_ws {

// One collected primitive of the UI prepass.
struct UiItem {
    uint32_t family_key;
    int32_t x, w, y, h, anchor, group;
    uint32_t src;
    uint16_t rank;
    int32_t y0, h0, x_shift;
    uint8_t opcode, full_width, shared, not_axis;
    int32_t vanchor, words;
    uint64_t fp;
};
// ws_auto_ui_item: the executing packet's prepass item, or null (may empty a stale prepass).
const UiItem* auto_ui_item();
// First item whose source key matches, for callers outside GP0 execution.
const UiItem* prepass_item_by_key(uint32_t key);
// The executing packet's item is marked shared (split-screen HUD drawn per half).
bool shared_item();

}  // namespace cvx_ws
