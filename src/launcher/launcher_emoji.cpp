// Emoji sequence search, the flag sheet and the choice between the sheet and the colour
// renderer (launcher_emoji_freetype.cpp).
#include "launcher/launcher_emoji.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "launcher/launcher_platform.h"

namespace {

// Both ends are inclusive; a single code point has lo equal to hi.
struct Range {
  uint32_t lo, hi;
};

// Emoji presentation by default.
constexpr Range kEmojiSet[] = {
    {0x231A, 0x231B},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},
    {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},   {0x26D4, 0x26D4},
    {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},   {0x26FA, 0x26FA},   {0x26FD, 0x26FD},
    {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},
    {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF},
    {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F201, 0x1F201}, {0x1F21A, 0x1F21A}, {0x1F22F, 0x1F22F},
    {0x1F232, 0x1F236}, {0x1F238, 0x1F23A}, {0x1F250, 0x1F251}, {0x1F300, 0x1F64F}, {0x1F680, 0x1F6FF},
    {0x1F7E0, 0x1F7EB}, {0x1F900, 0x1F9FF}, {0x1FA70, 0x1FAFF},
};

// Text presentation by default: an emoji only with U+FE0F.
constexpr Range kTextSet[] = {
    {0x00A9, 0x00A9},   {0x00AE, 0x00AE},   {0x203C, 0x203C},   {0x2049, 0x2049}, {0x2122, 0x2122},
    {0x2139, 0x2139},   {0x2194, 0x2199},   {0x21A9, 0x21AA},   {0x2328, 0x2328}, {0x23CF, 0x23CF},
    {0x23ED, 0x23EF},   {0x23F1, 0x23F2},   {0x23F8, 0x23FA},   {0x24C2, 0x24C2}, {0x25AA, 0x25AB},
    {0x25B6, 0x25B6},   {0x25C0, 0x25C0},   {0x25FB, 0x25FC},   {0x2600, 0x2604}, {0x260E, 0x260E},
    {0x2611, 0x2611},   {0x2618, 0x2618},   {0x261D, 0x261D},   {0x2620, 0x2620}, {0x2622, 0x2623},
    {0x2626, 0x2626},   {0x262A, 0x262A},   {0x262E, 0x262F},   {0x2638, 0x263A}, {0x2640, 0x2640},
    {0x2642, 0x2642},   {0x265F, 0x2660},   {0x2663, 0x2663},   {0x2665, 0x2666}, {0x2668, 0x2668},
    {0x267B, 0x267B},   {0x267E, 0x267E},   {0x2692, 0x2692},   {0x2694, 0x2697}, {0x2699, 0x2699},
    {0x269B, 0x269C},   {0x26A0, 0x26A0},   {0x26A2, 0x26A7},   {0x26B0, 0x26B1}, {0x26C8, 0x26CD},
    {0x26CF, 0x26CF},   {0x26D1, 0x26D1},   {0x26D3, 0x26D3},   {0x26E9, 0x26E9}, {0x26EB, 0x26F1},
    {0x26F4, 0x26F4},   {0x26F7, 0x26F9},   {0x2702, 0x2704},   {0x2708, 0x2709}, {0x270C, 0x270D},
    {0x270F, 0x270F},   {0x2712, 0x2712},   {0x2714, 0x2714},   {0x2716, 0x2716}, {0x271D, 0x271D},
    {0x2721, 0x2721},   {0x2733, 0x2734},   {0x2744, 0x2744},   {0x2747, 0x2747}, {0x2763, 0x2764},
    {0x27A1, 0x27A1},   {0x2934, 0x2935},   {0x2B05, 0x2B07},   {0x3030, 0x3030}, {0x303D, 0x303D},
    {0x3297, 0x3297},   {0x3299, 0x3299},   {0x1F170, 0x1F171}, {0x1F17E, 0x1F17F}, {0x1F202, 0x1F202},
    {0x1F237, 0x1F237},
};

// A linear search, so the order of the ranges does not matter.
template <size_t N>
bool in_set(const Range (&set)[N], uint32_t cp) {
  for (const Range& r : set) {
    if (cp >= r.lo && cp <= r.hi) return true;
  }
  return false;
}

// One code point at `p`; a malformed sequence gives U+FFFD with length 1.
uint32_t utf8_decode(const unsigned char* s, size_t n, size_t p, size_t* len) {
  *len = 1;
  if (p >= n) return 0xFFFD;
  const unsigned char c = s[p];
  if (c < 0x80) return c;
  size_t need = 0;
  uint32_t cp = 0;
  if ((c & 0xE0) == 0xC0) need = 1, cp = c & 0x1F;
  else if ((c & 0xF0) == 0xE0) need = 2, cp = c & 0x0F;
  else if ((c & 0xF8) == 0xF0) need = 3, cp = c & 0x07;
  else return 0xFFFD;
  // p + need is the index of the last byte, so a sequence cut off by the end of the text is
  // rejected before its continuation bytes are read.
  if (p + need >= n) return 0xFFFD;
  for (size_t k = 1; k <= need; ++k) {
    if (p + k >= n || (s[p + k] & 0xC0) != 0x80) return 0xFFFD;
    cp = (cp << 6) | (s[p + k] & 0x3F);
  }
  *len = need + 1;
  return cp;
}

// The five skin tones. They also lie inside kEmojiSet, so one standing alone still scans as an
// emoji.
bool is_modifier(uint32_t cp) { return cp >= 0x1F3FB && cp <= 0x1F3FF; }
bool is_regional(uint32_t cp) { return cp >= 0x1F1E6 && cp <= 0x1F1FF; }

// The length of one element at `p`, 0 when none.
size_t scan_element(const unsigned char* s, size_t n, size_t p) {
  size_t l0 = 0;
  const uint32_t cp = utf8_decode(s, n, p, &l0);
  size_t q = p + l0, l = 0;
  if (cp == '#' || cp == '*' || (cp >= '0' && cp <= '9')) {
    // Keycaps: a digit, # or * counts only when U+20E3 follows, with or without U+FE0F between.
    // "1" with both is 1 + 3 + 3 = 7 bytes; a plain "1" gives 0 and stays text.
    uint32_t next = q < n ? utf8_decode(s, n, q, &l) : 0;
    if (next == 0xFE0F) {
      q += l;
      next = q < n ? utf8_decode(s, n, q, &l) : 0;
    }
    return next == 0x20E3 ? q + l - p : 0;
  }
  // Two regional indicators make one flag of 8 bytes. Taking them strictly in pairs splits a run
  // of four into two flags; a leftover one is an element of 4 bytes.
  if (is_regional(cp)) {
    if (q < n && is_regional(utf8_decode(s, n, q, &l))) return q + l - p;
    return q - p;
  }
  const bool emoji = in_set(kEmojiSet, cp);
  if (!emoji && !in_set(kTextSet, cp)) return 0;
  if (q < n && utf8_decode(s, n, q, &l) == 0xFE0F) {
    q += l;
  } else if (!emoji) {
    // A skin-tone modifier also asks for the emoji form ("☝🏻" is fully qualified without the
    // selector); without it such a sequence would never be found.
    if (q < n && is_modifier(utf8_decode(s, n, q, &l))) return q + l - p;
    return 0;
  }
  // The base must not be a modifier itself, otherwise two skin tones in a row would merge into one
  // element.
  if (q < n && !is_modifier(cp) && is_modifier(utf8_decode(s, n, q, &l))) q += l;
  // Tag sequences, such as the black flag followed by letters for a region. t runs ahead while q
  // stays put, so the tags are taken only if U+E007F closes them; five tags give 4 + 20 + 4 = 28
  // bytes. An unfinished run leaves just the base.
  if (emoji) {
    size_t t = q;
    while (t < n) {
      const uint32_t tag = utf8_decode(s, n, t, &l);
      if (tag >= 0xE0020 && tag <= 0xE007E) {
        t += l;
        continue;
      }
      // t > q demands at least one tag before the terminator.
      if (tag == 0xE007F && t > q) q = t + l;
      break;
    }
  }
  return q - p;
}

// A 26 by 26 grid of flags, the row chosen by the first letter of the code and the column by the
// second. rgba holds 4 bytes a pixel with rows of width pixels, and present marks the cells that
// have something drawn in them.
struct FlagSheet {
  std::vector<uint8_t> rgba;
  int width = 0, cell_w = 0, cell_h = 0;
  bool present[26][26] = {};
  bool loaded = false;
};
FlagSheet g_flags;

// Accepts either case, giving 0 to 25; *i is left untouched when c is not a letter.
bool letter_index(char c, int* i) {
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (c < 'A' || c > 'Z') return false;
  *i = c - 'A';
  return true;
}

}  // namespace

extern "C" {

// Finds the first emoji at or after start and gives its byte offset and length; both outputs stay
// as they were when there is none. In "x" followed by a grinning face, pos is 1 and len is 4. To
// walk a text, continue from pos + len.
int tessil_emoji_scan(const char* text, size_t length, size_t start, size_t* pos, size_t* len) {
  if (!text || !pos || !len) return 0;
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  size_t p = start;
  while (p < length) {
    size_t e = scan_element(s, length, p);
    if (e == 0) {
      // Steps over a whole character, or one byte of a malformed one. The length is at least 1, so
      // the search always advances.
      size_t l = 1;
      utf8_decode(s, length, p, &l);
      p += l;
      continue;
    }
    size_t end = p + e;
    // Zero-width joiners chain elements into one emoji: two 4-byte faces around the 3-byte joiner
    // give 11. The joiner is added only together with a following element, so a trailing one stays
    // outside the match.
    for (;;) {
      size_t l = 0;
      if (end >= length || utf8_decode(s, length, end, &l) != 0x200D) break;
      const size_t next = scan_element(s, length, end + l);
      if (next == 0) break;
      end += l + next;
    }
    *pos = p;
    *len = end - p;
    return 1;
  }
  return 0;
}

// Releases the pixels but not the struct, which belongs to the caller. Clearing the fields makes a
// second call harmless. Pixels must come from the malloc family.
void tessil_emoji_free(LauncherEmojiBitmap* b) {
  if (!b) return;
  std::free(b->pixels);
  b->pixels = nullptr;
  b->width = b->height = 0;
}

// The colour renderer is probed once, with the grinning face at 16 pixels: a missing or
// unusable font makes it unavailable for the rest of the process.
namespace {
int g_backend_probed = 0, g_backend_available = 0;
}

int tessil_emoji_backend_available(void) {
  if (!g_backend_probed) {
    g_backend_probed = 1;
    LauncherEmojiBitmap probe{};
    g_backend_available = tessil_emoji_render_freetype("\xF0\x9F\x98\x80", 4, 16, &probe);
    tessil_emoji_free(&probe);
  }
  return g_backend_available;
}

const char* tessil_emoji_backend_name(void) {
  return tessil_emoji_backend_available() ? tessil_emoji_freetype_name() : "none";
}

// Forgets the probe result, so the next availability query tries the new font. The flag sheet is
// unaffected.
void tessil_emoji_set_font_path(const char* path) {
  tessil_emoji_freetype_set_font(path);
  g_backend_probed = 0;
  g_backend_available = 0;
}

int tessil_emoji_render(const char* text, size_t length, int pixel_size, LauncherEmojiBitmap* out) {
  if (!out) return 0;
  // Cleared before any check, so a failed call leaves an empty bitmap that can still be passed to
  // tessil_emoji_free. Pixels already held in out are not released here.
  std::memset(out, 0, sizeof *out);
  if (!text || length == 0 || pixel_size <= 0) return 0;
  char a = 0, b = 0;
  // The sheet comes first for flags and needs no font. A flag whose cell is empty, or any flag
  // before a sheet is loaded, goes on to the colour renderer.
  if (tessil_emoji_flags_code(text, length, &a, &b) && tessil_emoji_flags_has(a, b)) {
    return tessil_emoji_flags_render(a, b, pixel_size, out);
  }
  if (!tessil_emoji_backend_available()) return 0;
  return tessil_emoji_render_freetype(text, length, pixel_size, out);
}

// Loads the sheet and replaces the current one only on success; a failure keeps the earlier flags.
int tessil_emoji_flags_load(const char* path) {
  int w = 0, h = 0;
  uint8_t* px = launcher_image_load_rgba(path, &w, &h);
  if (!px) return 0;
  // Both sides must divide evenly by 26, which also keeps the cell sizes at 1 or more, so later
  // divisions by the cell height are sound.
  if (w < 26 || h < 26 || w % 26 != 0 || h % 26 != 0) {
    launcher_image_free(px);
    return 0;
  }
  FlagSheet sheet;
  sheet.rgba.assign(px, px + static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
  launcher_image_free(px);
  sheet.width = w;
  sheet.cell_w = w / 26;
  sheet.cell_h = h / 26;
  for (int r = 0; r < 26; ++r) {
    for (int c = 0; c < 26; ++c) {
      // One pixel with non-zero alpha is enough to mark the cell as holding a flag; the scan of
      // the cell stops there.
      bool any = false;
      for (int y = 0; y < sheet.cell_h && !any; ++y) {
        const size_t row = static_cast<size_t>(r * sheet.cell_h + y) * static_cast<size_t>(w);
        for (int x = 0; x < sheet.cell_w && !any; ++x) {
          any = sheet.rgba[(row + static_cast<size_t>(c * sheet.cell_w + x)) * 4 + 3] != 0;
        }
      }
      sheet.present[r][c] = any;
    }
  }
  sheet.loaded = true;
  g_flags = std::move(sheet);
  return 1;
}

int tessil_emoji_flags_available(void) { return g_flags.loaded ? 1 : 0; }

int tessil_emoji_flags_has(char first, char second) {
  int r = 0, c = 0;
  return g_flags.loaded && letter_index(first, &r) && letter_index(second, &c) && g_flags.present[r][c] ? 1 : 0;
}

// Recognises exactly two regional indicators, 4 bytes each, so a flag with anything appended is
// not matched. They encode as F0 9F 87 and A6 to BF for A to Z: last bytes BA and B8 give 'A' + 20
// and 'A' + 18, "US".
int tessil_emoji_flags_code(const char* text, size_t length, char* first, char* second) {
  if (!text || length != 8) return 0;
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  for (int i = 0; i < 2; ++i) {
    const unsigned char* q = s + i * 4;
    if (q[0] != 0xF0 || q[1] != 0x9F || q[2] != 0x87 || q[3] < 0xA6 || q[3] > 0xBF) return 0;
  }
  if (first) *first = static_cast<char>('A' + (s[3] - 0xA6));
  if (second) *second = static_cast<char>('A' + (s[7] - 0xA6));
  return 1;
}

// Scales one cell to the given height by averaging the source pixels under each output pixel. On
// success the caller owns the pixels and releases them with tessil_emoji_free.
int tessil_emoji_flags_render(char first, char second, int size, LauncherEmojiBitmap* out) {
  if (!out) return 0;
  std::memset(out, 0, sizeof *out);
  int r = 0, c = 0;
  if (!tessil_emoji_flags_has(first, second) || size <= 0) return 0;
  letter_index(first, &r);
  letter_index(second, &c);
  const int cw = g_flags.cell_w, ch = g_flags.cell_h;
  // Keeps the cell's proportions, rounded to the nearest pixel: a 24 by 18 cell at size 12 becomes
  // 16 wide.
  const int width = static_cast<int>(static_cast<double>(cw) * size / ch + 0.5);
  if (width <= 0) return 0;
  auto* px = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(width) * static_cast<size_t>(size) * 4, 1));
  if (!px) return 0;
  for (int y = 0; y < size; ++y) {
    // Source rows y0 up to but not including y1. When enlarging, both can come out equal, so y1 is
    // raised to cover at least one row: 18 rows drawn at 36 give 0 to 0 for y = 0, widened to 0 to
    // 1. Columns work the same way.
    const int y0 = static_cast<int>(static_cast<long long>(y) * ch / size);
    int y1 = static_cast<int>(static_cast<long long>(y + 1) * ch / size);
    if (y1 < y0 + 1) y1 = y0 + 1;
    if (y1 > ch) y1 = ch;
    for (int x = 0; x < width; ++x) {
      const int x0 = static_cast<int>(static_cast<long long>(x) * cw / width);
      int x1 = static_cast<int>(static_cast<long long>(x + 1) * cw / width);
      if (x1 < x0 + 1) x1 = x0 + 1;
      if (x1 > cw) x1 = cw;
      double n = 0, a = 0, sr = 0, sg = 0, sb = 0;
      for (int yy = y0; yy < y1; ++yy) {
        for (int xx = x0; xx < x1; ++xx) {
          const size_t at = (static_cast<size_t>(r * ch + yy) * static_cast<size_t>(g_flags.width) +
                             static_cast<size_t>(c * cw + xx)) * 4;
          // Colours are weighted by alpha so that the hidden colour of transparent pixels does not
          // bleed into the edges. One opaque red and one clear pixel average to full red with
          // alpha 128, not to a darker red.
          const double w = g_flags.rgba[at + 3] / 255.0;
          n += 1;
          a += w;
          sr += g_flags.rgba[at] * w;
          sg += g_flags.rgba[at + 1] * w;
          sb += g_flags.rgba[at + 2] * w;
        }
      }
      uint8_t* o = px + (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
      // A fully transparent area keeps the zeros from calloc and avoids dividing by a zero weight.
      if (n == 0 || a <= 0) continue;
      o[0] = static_cast<uint8_t>(static_cast<int>(sr / a + 0.5));
      o[1] = static_cast<uint8_t>(static_cast<int>(sg / a + 0.5));
      o[2] = static_cast<uint8_t>(static_cast<int>(sb / a + 0.5));
      o[3] = static_cast<uint8_t>(static_cast<int>(a / n * 255 + 0.5));
    }
  }
  // The bitmap is filled in only once the pixels are complete; the earlier returns leave it
  // zeroed.
  out->width = width;
  out->height = size;
  out->pixels = px;
  return 1;
}

}  // extern "C"
