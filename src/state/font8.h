// The public-domain 8x8 bitmap font (font8x8, basic Latin set) shared by the save-state menu,
// the rewind browser and the on-screen display: the printable characters space (32) through
// '~' (126), eight row bytes per glyph from the top, bit 0 the leftmost pixel. One table serves
// every caller so the overlays never drift apart.
#pragma once

#include <cstdint>

extern const uint8_t FONT8X8[95][8];
// The save-state menu's name for the same table.
extern const uint8_t (&FONT8)[95][8];

// The save-state menu's glyph of a character: lower case as upper case, anything outside
// space..'Z' as '?' (its captions are capitals only).
const uint8_t* font8_glyph(char c);
// The on-screen display's glyph: every printable character as itself, anything else as '?'.
const uint8_t* font8x8_glyph(char c);
