// Colour emoji in launcher text: the sprite table, the display and restore conversions, the
// input-field callback and the font-atlas side of the sprites.
#include "launcher_ui/emoji_text.h"

#include <imgui.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "launcher/launcher_emoji.h"

namespace cvx::launcher_ui {

// Turns emoji sequences into single private code points and back, and feeds the sprites behind
// them to the font atlas. emoji_display finds a sequence, sprite_for looks it up or renders it,
// and the sprite's index plus kEmojiCodepointBase becomes the character; emoji_restore goes from
// that character back through g_emoji_sprites. The state is global and has no lock. The atlas side
// runs in the order pixel size, add glyphs, build, copy pixels, and a newly rendered sprite sets
// g_emoji_atlas_dirty to ask for another build.
int g_emoji_px = 0;
std::vector<EmojiSprite> g_emoji_sprites;
uint64_t g_emoji_sprite_bytes = 0;
bool g_emoji_atlas_dirty = false;

namespace {

// Maps a sequence to its index in g_emoji_sprites, not to a pointer, because push_back can move
// the sprites in memory.
std::unordered_map<std::string, int>& lookup() {
  static std::unordered_map<std::string, int> table;
  return table;
}

bool render_sprite(EmojiSprite* s) {
  LauncherEmojiBitmap bmp;
  if (!tessil_emoji_render(s->sequence.data(), s->sequence.size(), g_emoji_px, &bmp)) return false;
  if (!bmp.pixels || bmp.width <= 0 || bmp.height <= 0) {
    tessil_emoji_free(&bmp);
    return false;
  }
  const size_t bytes = static_cast<size_t>(bmp.width) * static_cast<size_t>(bmp.height) * 4u;
  s->width = bmp.width;
  s->height = bmp.height;
  s->pixels.assign(bmp.pixels, bmp.pixels + bytes);
  s->rendered = true;
  tessil_emoji_free(&bmp);
  g_emoji_atlas_dirty = true;
  g_emoji_sprite_bytes += bytes;
  return true;
}

// Length of the UTF-8 character starting at `c` (1 for anything that is not a lead byte).
size_t char_length(unsigned char c) {
  if (c >= 0xF0 && c <= 0xF7) return 4;
  if (c >= 0xE0) return c <= 0xEF ? 3 : 1;
  if (c >= 0xC0) return 2;
  return 1;
}

// The output buffer of a conversion: pieces are appended while they fit, and a piece that does
// not fit is cut at a character boundary; after that nothing more is appended.
struct Out {
  char* buf;
  size_t cap;  // bytes available for text (the terminator is extra)
  size_t n = 0;
  bool full = false;

  void text(const char* s, size_t len) {
    if (full) return;
    if (n + len <= cap) {
      std::memcpy(buf + n, s, len);
      n += len;
      return;
    }
    size_t take = 0;
    while (take < len) {
      // With cap 5 and n 3, a one-byte character fits (3 + 0 + 1) but a two-byte one after it does
      // not (3 + 1 + 2 = 6), so one byte is copied. The min keeps a character cut off at the end
      // of `s` from reading past len.
      const size_t c = std::min(char_length(static_cast<unsigned char>(s[take])), len - take);
      if (n + take + c > cap) break;
      take += c;
    }
    std::memcpy(buf + n, s, take);
    n += take;
    full = true;
  }
  // A piece that goes in whole or not at all.
  void whole(const char* s, size_t len) {
    if (full) return;
    if (n + len > cap) {
      full = true;
      return;
    }
    std::memcpy(buf + n, s, len);
    n += len;
  }
};

size_t encode(uint32_t cp, char* b) {
  b[0] = static_cast<char>(0xE0 | (cp >> 12));
  b[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  b[2] = static_cast<char>(0x80 | (cp & 0x3F));
  return 3;
}

// The sprite a sequence is shown with: its index when it is rendered, -1 to keep its own bytes.
int sprite_for(const char* seq, size_t len) {
  std::string key(seq, len);
  auto& table = lookup();
  const auto it = table.find(key);
  if (it != table.end()) return g_emoji_sprites[static_cast<size_t>(it->second)].rendered ? it->second : -1;
  // The byte test comes before rendering, so the sprite that crosses the budget is still kept and
  // the next new sequence is turned away.
  if (g_emoji_sprites.size() >= kEmojiMaxSprites || g_emoji_sprite_bytes > kEmojiByteBudget) return -1;
  const int index = static_cast<int>(g_emoji_sprites.size());
  EmojiSprite s;
  s.sequence = key;
  s.codepoint = kEmojiCodepointBase + static_cast<uint32_t>(index);
  const bool ok = render_sprite(&s);
  // A failed render is stored too, so the sequence is not rendered again whenever it is met, and
  // index, table entry and code point stay in step.
  table.emplace(std::move(key), index);
  g_emoji_sprites.push_back(std::move(s));
  return ok ? index : -1;
}

}  // namespace

void emoji_display(const char* text, char* out, size_t out_size) {
  if (!out || out_size == 0) return;
  Out o{out, out_size - 1};
  const size_t length = text ? std::strlen(text) : 0;
  size_t at = 0;
  while (at < length && !o.full) {
    size_t pos = 0, len = 0;
    if (!tessil_emoji_scan(text, length, at, &pos, &len) || len == 0 || pos < at) {
      o.text(text + at, length - at);
      break;
    }
    o.text(text + at, pos - at);
    const int sprite = g_emoji_px > 0 ? sprite_for(text + pos, len) : -1;
    if (sprite >= 0) {
      char b[4];
      o.whole(b, encode(g_emoji_sprites[static_cast<size_t>(sprite)].codepoint, b));
    } else {
      o.text(text + pos, len);
    }
    at = pos + len;
  }
  out[o.n] = '\0';
}

void emoji_restore(const char* text, char* out) {
  if (!out) return;
  Out o{out, 1023};
  const size_t length = text ? std::strlen(text) : 0;
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  size_t at = 0;
  while (at < length && !o.full) {
    size_t c = char_length(s[at]);
    // A lead byte whose character would run past the end is copied as a single byte, so the reads
    // of s[at + 1] and s[at + 2] stay inside the text.
    if (c > 1 && at + c > length) c = 1;
    if (c == 3 && (s[at + 1] & 0xC0) == 0x80 && (s[at + 2] & 0xC0) == 0x80) {
      const uint32_t cp = ((s[at] & 0x0Fu) << 12) | ((s[at + 1] & 0x3Fu) << 6) | (s[at + 2] & 0x3Fu);
      if (cp >= kEmojiCodepointBase && cp < kEmojiCodepointBase + g_emoji_sprites.size()) {
        const std::string& seq = g_emoji_sprites[cp - kEmojiCodepointBase].sequence;
        o.whole(seq.data(), seq.size());
        at += 3;
        continue;
      }
    }
    o.whole(text + at, c);
    at += c;
  }
  out[o.n] = '\0';
}

int emoji_input_callback(ImGuiInputTextCallbackData* data) {
  if (!data || data->EventFlag != ImGuiInputTextFlags_CallbackEdit) return 0;
  char restored[1024];
  char shown[1024];
  // Restoring first lets newly typed characters be scanned together with the emoji bytes before
  // them, instead of standing behind a finished sprite character.
  emoji_restore(data->Buf, restored);
  shown[0] = '\0';
  emoji_display(restored, shown, sizeof shown);
  if (std::strcmp(shown, data->Buf) == 0) return 0;
  const int shown_len = static_cast<int>(std::strlen(shown));
  if (shown_len >= data->BufSize) return 0;
  const int cursor = std::min(std::clamp(data->CursorPos, 0, data->BufTextLen), 1023);
  // The text before the cursor goes through the same conversion, and its new length is the new
  // cursor: a four-byte emoji typed after "ab" moves it from 6 to 5.
  const std::string prefix(data->Buf, static_cast<size_t>(cursor));
  char prefix_restored[1024];
  char prefix_shown[1024];
  emoji_restore(prefix.c_str(), prefix_restored);
  prefix_shown[0] = '\0';
  emoji_display(prefix_restored, prefix_shown, sizeof prefix_shown);
  const int new_cursor = std::min(static_cast<int>(std::strlen(prefix_shown)), shown_len);
  data->DeleteChars(0, data->BufTextLen);
  data->InsertChars(0, shown);
  // DeleteChars and InsertChars move the cursor themselves, so it is set last.
  data->CursorPos = data->SelectionStart = data->SelectionEnd = new_cursor;
  return 0;
}

void emoji_atlas_set_pixel_size(int pixel_size) {
  if (pixel_size == g_emoji_px) return;
  g_emoji_px = pixel_size;
  g_emoji_sprite_bytes = 0;
  // Sequences and code points stay as they are, so display text made before the change can still
  // be restored, even for sprites the budget leaves unrendered.
  for (EmojiSprite& s : g_emoji_sprites) {
    s.pixels.clear();
    s.pixels.shrink_to_fit();
    s.width = s.height = 0;
    s.rendered = false;
    s.glyph_id = -1;
    if (pixel_size > 0 && g_emoji_sprite_bytes <= kEmojiByteBudget) render_sprite(&s);
  }
}

void emoji_atlas_add_glyphs(ImFontAtlas* atlas, ImFont* font, float font_size) {
  for (EmojiSprite& s : g_emoji_sprites) {
    // An id belongs to one atlas build, so the old one is dropped before the tests that may skip
    // this sprite.
    s.glyph_id = -1;
    if (!atlas || !font || !s.rendered) continue;
    s.glyph_id = atlas->AddCustomRectFontGlyph(font, static_cast<ImWchar>(s.codepoint), s.width, s.height,
                                               static_cast<float>(s.width + 1),
                                               ImVec2(0.0f, (font_size - static_cast<float>(s.height)) * 0.5f));
  }
}

void emoji_atlas_copy_pixels(ImFontAtlas* atlas) {
  g_emoji_atlas_dirty = false;
  if (!atlas) return;
  unsigned char* px = nullptr;
  int tw = 0, th = 0;
  atlas->GetTexDataAsRGBA32(&px, &tw, &th);
  if (!px) return;
  for (const EmojiSprite& s : g_emoji_sprites) {
    if (s.glyph_id < 0 || !s.rendered) continue;
    const ImFontAtlasCustomRect* r = atlas->GetCustomRectByIndex(s.glyph_id);
    if (!r || !r->IsPacked()) continue;
    const int w = std::min<int>(s.width, r->Width), h = std::min<int>(s.height, r->Height);
    for (int y = 0; y < h && r->Y + y < th; ++y) {
      // Clips the row at the texture's right edge. Source rows step by s.width and target rows by
      // tw, so the picture has to be copied row by row.
      const int cols = std::min(w, tw - r->X);
      if (cols <= 0) break;
      std::memcpy(px + (static_cast<size_t>(r->Y + y) * static_cast<size_t>(tw) + r->X) * 4u,
                  s.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(s.width) * 4u,
                  static_cast<size_t>(cols) * 4u);
    }
  }
}

void emoji_reset_for_tests() {
  // Table and vector are cleared together: a leftover table entry would index into an empty
  // vector.
  g_emoji_sprites.clear();
  lookup().clear();
  g_emoji_px = 0;
  g_emoji_sprite_bytes = 0;
  g_emoji_atlas_dirty = false;
}

}  // namespace cvx::launcher_ui
