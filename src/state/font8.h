// The 8x8 bitmap font of the save-state menu and the rewind browser: the characters space (32)
// through 'Z' (90), eight row bytes per glyph from the top, bit 0 the leftmost pixel. The shapes
// are the basic Latin glyphs of the public-domain font8x8 collection.
#pragma once

#include <cstdint>

extern const uint8_t FONT8[59][8];

// The glyph a character is drawn with: lower case as upper case, anything else outside the
// table as '?'.
const uint8_t* font8_glyph(char c);
