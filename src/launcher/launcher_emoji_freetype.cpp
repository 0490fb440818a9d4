// The colour emoji renderer: HarfBuzz shapes one sequence (joiner families, keycaps, flags, tag
// flags) into the colour font's glyphs, FreeType loads their colour bitmaps, and the composed
// strike is box-filtered down to the requested pixel size.
//
// Colour emoji fonts are bitmap fonts with one large strike (about 109 ppem): glyphs are drawn at
// the strike's size and scaled, never rasterised at the small sizes the launcher asks for.
// Everything is composed in premultiplied BGRA, the form FreeType hands out, so the averaging of
// the scale-down weights colours by their coverage; the result is turned into straight RGBA last.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/launcher_emoji.h"

namespace {

constexpr const char* kDefaultFont = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";
constexpr int kMaxSide = 1024;  // one rendering stays within 1024 x 1024 pixels

struct FontState {
  std::string path = kDefaultFont;
  bool opened = false;  // the library and face were tried (successfully or not)
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
};
FontState g_font;

bool open_font() {
  if (g_font.opened) return g_font.face != nullptr;
  g_font.opened = true;
  if (FT_Init_FreeType(&g_font.lib) != 0) {
    g_font.lib = nullptr;
    return false;
  }
  if (FT_New_Face(g_font.lib, g_font.path.c_str(), 0, &g_font.face) != 0) {
    g_font.face = nullptr;
    return false;
  }
  return true;
}

void close_font() {
  if (g_font.face) FT_Done_Face(g_font.face);
  if (g_font.lib) FT_Done_FreeType(g_font.lib);
  g_font.face = nullptr;
  g_font.lib = nullptr;
  g_font.opened = false;
}

// Picks the strike to draw from: the smallest one at least as tall as the request, else the
// largest (scaled-down drawing keeps detail; scaling up a small strike would blur it). A scalable
// font is simply set to the requested size.
bool select_size(FT_Face face, int pixel_size) {
  if (face->num_fixed_sizes > 0) {
    int best = -1;
    for (int i = 0; i < face->num_fixed_sizes; ++i) {
      const FT_Pos ppem = face->available_sizes[i].y_ppem;  // 26.6
      if (best < 0) {
        best = i;
        continue;
      }
      const FT_Pos bp = face->available_sizes[best].y_ppem;
      const bool fits = ppem >= pixel_size * 64, best_fits = bp >= pixel_size * 64;
      if ((fits && (!best_fits || ppem < bp)) || (!fits && !best_fits && ppem > bp)) best = i;
    }
    return FT_Select_Size(face, best) == 0;
  }
  return FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixel_size)) == 0;
}

// Draws one loaded glyph bitmap over the premultiplied BGRA canvas at (x0, y0), clipped.
void blit(const FT_Bitmap& bm, int x0, int y0, std::vector<uint8_t>& canvas, int cw, int ch) {
  for (unsigned int y = 0; y < bm.rows; ++y) {
    const int cy = y0 + static_cast<int>(y);
    if (cy < 0 || cy >= ch) continue;
    const uint8_t* row = bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch;
    for (unsigned int x = 0; x < bm.width; ++x) {
      const int cx = x0 + static_cast<int>(x);
      if (cx < 0 || cx >= cw) continue;
      uint8_t src[4];
      if (bm.pixel_mode == FT_PIXEL_MODE_BGRA) {
        std::memcpy(src, row + x * 4, 4);
      } else {  // coverage only: white ink
        const uint8_t a = row[x];
        src[0] = src[1] = src[2] = src[3] = a;
      }
      uint8_t* d = &canvas[(static_cast<size_t>(cy) * static_cast<size_t>(cw) + static_cast<size_t>(cx)) * 4];
      const unsigned inv = 255u - src[3];
      for (int k = 0; k < 4; ++k) d[k] = static_cast<uint8_t>(src[k] + (d[k] * inv + 127) / 255);
    }
  }
}

}  // namespace

extern "C" {

const char* tessil_emoji_freetype_name(void) { return "freetype"; }

int tessil_emoji_render_freetype(const char* text, size_t length, int pixel_size, LauncherEmojiBitmap* out) {
  if (!out) return 0;
  std::memset(out, 0, sizeof *out);
  if (!text || length == 0 || length > 4096 || pixel_size <= 0 || pixel_size > kMaxSide) return 0;
  if (!open_font()) return 0;
  FT_Face face = g_font.face;
  if (!select_size(face, pixel_size)) return 0;

  hb_font_t* font = hb_ft_font_create_referenced(face);
  hb_ft_font_set_load_flags(font, FT_LOAD_COLOR);
  hb_buffer_t* buf = hb_buffer_create();
  hb_buffer_add_utf8(buf, text, static_cast<int>(length), 0, static_cast<int>(length));
  hb_buffer_guess_segment_properties(buf);
  hb_shape(font, buf, nullptr, 0);
  unsigned int count = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &count);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &count);

  // Layout in strike pixels (26.6): the pen runs along the baseline; the line is the font's
  // ascender to descender, the box the sequence is placed in.
  const FT_Size_Metrics& m = face->size->metrics;
  const int ascender = static_cast<int>((m.ascender + 63) / 64);
  const int line = std::max(1, ascender + static_cast<int>((-m.descender + 63) / 64));
  hb_position_t advance = 0;
  bool ok = count > 0;
  for (unsigned int i = 0; i < count && ok; ++i) {
    if (info[i].codepoint == 0) ok = false;  // a code point the font cannot draw
    advance += pos[i].x_advance;
  }
  const int strike_w = static_cast<int>((advance + 63) / 64);
  // The output is pixel_size tall with the width scaled alike.
  const double scale = static_cast<double>(pixel_size) / line;
  const int out_w = static_cast<int>(strike_w * scale + 0.999);
  const int out_h = pixel_size;
  if (ok && (strike_w <= 0 || out_w < 1 || out_w > kMaxSide)) ok = false;

  std::vector<uint8_t> canvas;
  if (ok) canvas.assign(static_cast<size_t>(strike_w) * static_cast<size_t>(line) * 4, 0);
  hb_position_t pen = 0;
  for (unsigned int i = 0; i < count && ok; ++i) {
    if (FT_Load_Glyph(face, info[i].codepoint, FT_LOAD_COLOR) != 0 ||
        FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) {
      ok = false;
      break;
    }
    const FT_GlyphSlot g = face->glyph;
    const int gx = static_cast<int>((pen + pos[i].x_offset) / 64) + g->bitmap_left;
    const int gy = ascender - static_cast<int>(pos[i].y_offset / 64) - g->bitmap_top;
    if (g->bitmap.buffer &&
        (g->bitmap.pixel_mode == FT_PIXEL_MODE_BGRA || g->bitmap.pixel_mode == FT_PIXEL_MODE_GRAY)) {
      blit(g->bitmap, gx, gy, canvas, strike_w, line);
    }
    pen += pos[i].x_advance;
  }
  hb_buffer_destroy(buf);
  hb_font_destroy(font);
  if (!ok) return 0;

  auto* px = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(out_w) * static_cast<size_t>(out_h) * 4, 1));
  if (!px) return 0;
  // Box filter from the strike to the output, in premultiplied BGRA; each output pixel covers at
  // least one source pixel.
  for (int y = 0; y < out_h; ++y) {
    const int y0 = std::min(line - 1, static_cast<int>(static_cast<long long>(y) * line / out_h));
    const int y1 = std::min(line, std::max(y0 + 1, static_cast<int>(static_cast<long long>(y + 1) * line / out_h)));
    for (int x = 0; x < out_w; ++x) {
      const int x0 = std::min(strike_w - 1, static_cast<int>(static_cast<long long>(x) * strike_w / out_w));
      const int x1 =
          std::min(strike_w, std::max(x0 + 1, static_cast<int>(static_cast<long long>(x + 1) * strike_w / out_w)));
      unsigned long sum[4] = {0, 0, 0, 0};
      const unsigned long n = static_cast<unsigned long>(y1 - y0) * static_cast<unsigned long>(x1 - x0);
      for (int yy = y0; yy < y1; ++yy) {
        const uint8_t* s = &canvas[(static_cast<size_t>(yy) * static_cast<size_t>(strike_w) + static_cast<size_t>(x0)) * 4];
        for (int xx = x0; xx < x1; ++xx, s += 4) {
          for (int k = 0; k < 4; ++k) sum[k] += s[k];
        }
      }
      uint8_t b = static_cast<uint8_t>((sum[0] + n / 2) / n), gch = static_cast<uint8_t>((sum[1] + n / 2) / n),
              r = static_cast<uint8_t>((sum[2] + n / 2) / n);
      const uint8_t a = static_cast<uint8_t>((sum[3] + n / 2) / n);
      // Premultiplied to straight: fully transparent or opaque pixels only swap blue and red.
      if (a != 0 && a != 255) {
        b = static_cast<uint8_t>(std::min(255, b * 255 / a));
        gch = static_cast<uint8_t>(std::min(255, gch * 255 / a));
        r = static_cast<uint8_t>(std::min(255, r * 255 / a));
      }
      uint8_t* o = px + (static_cast<size_t>(y) * static_cast<size_t>(out_w) + static_cast<size_t>(x)) * 4;
      o[0] = r;
      o[1] = gch;
      o[2] = b;
      o[3] = a;
    }
  }
  out->width = out_w;
  out->height = out_h;
  out->pixels = px;
  return 1;
}

void tessil_emoji_freetype_set_font(const char* path) {
  close_font();
  g_font.path = path ? path : kDefaultFont;
}

}  // extern "C"
