// Colour emoji in launcher text. The launcher's fonts cannot draw emoji, so every distinct emoji
// sequence is rendered once into a sprite that gets a private code point and a coloured glyph in
// the font atlas. Text is turned into its display form (sequences replaced by sprite characters)
// before drawing, and typed text back into standard emoji before it is stored or sent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ImFont;
struct ImFontAtlas;
struct ImGuiInputTextCallbackData;

namespace cvx::launcher_ui {

// Debian's Dear ImGui is built with 16-bit ImWchar, so sprite glyphs live in the Basic
// Multilingual Plane's private-use area. The code points never leave the launcher: text is
// restored before anything stores or sends it.
constexpr uint32_t kEmojiCodepointBase = 0xE000;
constexpr size_t kEmojiMaxSprites = 1024;
// A new sprite is made only while the pixel bytes held are at most this much.
constexpr uint64_t kEmojiByteBudget = 0x7FFFFF;

struct EmojiSprite {
  std::string sequence;  // the emoji's UTF-8 bytes (also the lookup key)
  uint32_t codepoint = 0;
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;  // width * height * 4, RGBA
  bool rendered = false;
  int glyph_id = -1;  // the atlas rectangle of its glyph; -1 until the atlas adds it
};

// Pixel size of the sprites; while 0 or less no text is converted.
extern int g_emoji_px;
extern std::vector<EmojiSprite> g_emoji_sprites;
extern uint64_t g_emoji_sprite_bytes;
// Set when a sprite was rendered and the font atlas must be built again.
extern bool g_emoji_atlas_dirty;

// The display form of `text` in `out` (at most out_size - 1 bytes and a terminator).
void emoji_display(const char* text, char* out, size_t out_size);
// The standard form of a display text in `out`, which holds 1024 bytes.
void emoji_restore(const char* text, char* out);
// The text-input callback of emoji-capable fields (with ImGuiInputTextFlags_CallbackEdit): a typed
// or pasted emoji becomes its sprite character at once, the cursor just after it.
int emoji_input_callback(ImGuiInputTextCallbackData* data);

// Font-atlas side, called by the main loop's font build. Sets the sprite size: when it changed,
// every sprite is rendered again at the new size while the byte budget lasts.
void emoji_atlas_set_pixel_size(int pixel_size);
// Adds a glyph to `font` for every rendered sprite (before the atlas is built).
void emoji_atlas_add_glyphs(ImFontAtlas* atlas, ImFont* font, float font_size);
// Copies the sprites' pixels into their rectangles of the built RGBA atlas and clears the dirty flag.
void emoji_atlas_copy_pixels(ImFontAtlas* atlas);

// Forgets every sprite (tests).
void emoji_reset_for_tests();

}  // namespace cvx::launcher_ui
