// Per-system palettes and the theme_game.ini colour overrides.
#include "osd/launcher_theme.h"
#include "platform/config_door.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// Builds a launcher theme from a system id and lays colour overrides over it. The id selects a
// profile, whose table row gives thirteen colours; the other colours and the metrics are set in
// code. Overrides are a colour array with a bit mask, and the one shared set is replaced by the
// load call and applied at the end of each theme build. Load before building, or apply the set to
// the finished colours afterwards. Colours are addressed by index from the background field, so
// tables, key names and struct fields must keep one order.
LauncherThemeOverrides g_game_overrides;
// Means that a load was attempted, not that a file was found or any colour accepted.
bool g_game_overrides_loaded = false;

constexpr std::size_t kThemeFileLimit = 65536;

// Colour names of theme_game.ini in field order (bit i of the mask).
constexpr const char* kColorKeys[LAUNCHER_THEME_COLOR_COUNT] = {
    "background", "background2", "panel",     "panel_hovered", "control", "control_hovered",
    "border",     "accent",      "accent_dim", "accent_text",  "accent2", "text",
    "text_muted", "good",        "warn",      "focus_ring"};

// Treats the colour members as an array, so those named in kColorKeys must lie next to each other,
// in that order, with nothing in between.
LngColor* theme_colors(LauncherTheme* t) { return &t->background; }

// Takes 0xRRGGBB and scales each byte to 0..1: 0xF0C163 gives 240, 193 and 99 over 255, about
// 0.941, 0.757 and 0.388.
LngColor hex(uint32_t rgb, uint32_t alpha = 255) {
  return {static_cast<float>((rgb >> 16) & 0xFF) / 255.0f,
          static_cast<float>((rgb >> 8) & 0xFF) / 255.0f, static_cast<float>(rgb & 0xFF) / 255.0f,
          static_cast<float>(alpha) / 255.0f};
}

// The thirteen colours that differ between profiles (background .. text_muted), as RGB.
enum Profile { kDefault, kPs2, kGb, kGbc, kGba, kGenesis, kN64, kNes, kNds, kCdi, kPsx };
// Indexed by Profile. kPsx has the value 10 and no row here, so it must stay last in the enum and
// be handled before indexing.
constexpr uint32_t kHexProfiles[10][13] = {
    {0x0A0D16, 0x121725, 0x141A28, 0x202A3E, 0x1B2335, 0x253047, 0x2B3550, 0x9A5CFF, 0x6E3FCF,
     0xFFFFFF, 0x9A5CFF, 0xECEEF6, 0x8790A8},
    {0x030713, 0x061736, 0x060E1D, 0x0A172E, 0x0E1B30, 0x14294A, 0x294D7D, 0x4294FF, 0x1F52B2,
     0xFFFFFF, 0x2E7DFF, 0xF0F5FF, 0xA8C2E5},
    {0x0B0E08, 0x12170D, 0x151A0F, 0x1F2716, 0x192012, 0x242D19, 0x2E3820, 0x8BAC0F, 0x608219,
     0x0B0E08, 0x9A5CFF, 0xE9EDE0, 0x8B9279},
    {0x0E0A10, 0x17101A, 0x1A121D, 0x281B2D, 0x211725, 0x2E2034, 0x3C2943, 0xDB3D9D, 0xA42873,
     0xFFFFFF, 0x9A5CFF, 0xEFEAF1, 0x988A9E},
    {0x0C0B17, 0x151325, 0x18162A, 0x25223F, 0x1E1C33, 0x292645, 0x343053, 0x766DF1, 0x534ABD,
     0xFFFFFF, 0x766DF1, 0xEBEAF4, 0x8682A5},
    {0x090C13, 0x0F1521, 0x111826, 0x1B273C, 0x151D2D, 0x1F2C43, 0x26344C, 0x17A2E6, 0x0E73B3,
     0xFFFFFF, 0x17A2E6, 0xE9EDF5, 0x7F8BA4},
    {0x131416, 0x1B1C1F, 0x191A1D, 0x25272B, 0x202125, 0x2D2F34, 0x34363C, 0xE03A2F, 0xAF251D,
     0xFFFFFF, 0x3473E0, 0xEDEEF1, 0x8A8E98},
    {0x0D0E10, 0x16181B, 0x191B1E, 0x26292E, 0x202327, 0x2C3036, 0x33373D, 0xE53227, 0xA81E17,
     0xFFFFFF, 0xE53227, 0xECECEE, 0x8A8E96},
    {0x090B0E, 0x0F1216, 0x13161A, 0x1D2228, 0x181C21, 0x222A31, 0x343C44, 0x14C9E2, 0x0C8DAA,
     0x050B0E, 0x5492ED, 0xECF0F4, 0x8E98A3},
    {0x060B0F, 0x0B161B, 0x0E191F, 0x13262D, 0x132228, 0x1A3138, 0x27444C, 0x4ADAC8, 0x29A597,
     0x051516, 0xF0C163, 0xEFF4F2, 0x94B1B4},
};

// The PlayStation profile is given in exact fractions, not 8-bit steps.
constexpr LngColor kPsxColors[13] = {
    {0.039f, 0.047f, 0.078f, 1}, {0.063f, 0.078f, 0.122f, 1}, {0.071f, 0.094f, 0.149f, 1},
    {0.11f, 0.153f, 0.251f, 1},  {0.086f, 0.114f, 0.18f, 1},  {0.129f, 0.176f, 0.271f, 1},
    {0.157f, 0.196f, 0.282f, 1}, {0.18f, 0.49f, 1, 1},        {0.102f, 0.353f, 0.839f, 1},
    {1, 1, 1, 1},                {0.18f, 0.49f, 1, 1},        {0.91f, 0.925f, 0.961f, 1},
    {0.494f, 0.541f, 0.639f, 1}};

bool lower_eq(char c, char lower) { return c == lower || c == lower - 'a' + 'A'; }
// Stops at the end of the id, so an id shorter than the prefix fails without a read past its
// terminator.
bool starts_ci(const char* id, const char* prefix) {
  for (; *prefix; ++id, ++prefix) {
    if (!*id || !lower_eq(*id, *prefix)) return false;
  }
  return true;
}

// Null and unmatched ids get the default palette; "snes" is one, as no prefix fits it.
Profile profile_for(const char* id) {
  if (!id) return kDefault;
  // Reading id[3] is valid because three characters have already matched. This id must match in
  // full, while the later tests accept longer ids.
  if (starts_ci(id, "cdi") && id[3] == '\0') return kCdi;
  // Every id that begins with "ps" takes the PlayStation palette, apart from the exact text "ps2".
  if (id[0] && lower_eq(id[0], 'p') && id[1] && lower_eq(id[1], 's')) {
    return std::strcmp(id, "ps2") == 0 ? kPs2 : kPsx;
  }
  // The third letter picks the variant; "gb" alone or with another letter falls to the plain
  // palette.
  if (starts_ci(id, "gb")) {
    if (id[2] && lower_eq(id[2], 'a')) return kGba;
    if (id[2] && lower_eq(id[2], 'c')) return kGbc;
    return kGb;
  }
  if (starts_ci(id, "ge")) return kGenesis;
  if (starts_ci(id, "nds")) return kNds;
  if (starts_ci(id, "n64")) return kN64;
  if (starts_ci(id, "nes")) return kNes;
  return kDefault;
}

// Only narrows the view, so the result is valid as long as the underlying text. Dropping the
// carriage return makes files with CRLF line ends parse alike.
std::string_view trim(std::string_view s) {
  auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return s;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Accepts "#RRGGBB" or "#RRGGBBAA", with alpha 1 when absent. In "#F0C16380" the fourth pair is
// 0x80, giving 128/255 or about 0.502. The output is untouched on failure.
bool parse_hex_color(std::string_view v, LngColor* out) {
  if (v.empty() || v[0] != '#' || (v.size() != 7 && v.size() != 9)) return false;
  float comp[4] = {0, 0, 0, 1};
  for (std::size_t i = 0; i + 1 < v.size(); i += 2) {
    const int hi = hex_digit(v[i + 1]);
    const int lo = hex_digit(v[i + 2]);
    if (hi < 0 || lo < 0) return false;
    comp[i / 2] = static_cast<float>(hi * 16 + lo) / 255.0f;
  }
  *out = {comp[0], comp[1], comp[2], comp[3]};
  return true;
}

// The precision argument is needed because a view into the file text has no terminator of its own.
void report_skipped(std::string_view line) {
  std::fprintf(stderr, "tessil-ui: theme_game.ini: skipped \"%.*s\"\n", static_cast<int>(line.size()),
               line.data());
}

}  // namespace

// Resets the whole struct first, so nothing set earlier by the caller survives. Returns the
// pointer it was given, null included.
extern "C" LauncherTheme* launcher_theme_for_game(LauncherTheme* theme, const char* system_id) {
  if (!theme) return theme;
  *theme = LauncherTheme{};
  const Profile p = profile_for(system_id);
  LngColor* c = theme_colors(theme);
  for (int i = 0; i < 13; ++i) c[i] = p == kPsx ? kPsxColors[i] : hex(kHexProfiles[p][i]);
  // Makes the two panel colours and the border translucent. This comes before the overrides, which
  // replace alpha too: a six-digit override makes such a colour opaque again.
  if (p == kPs2) {
    c[2].a = 0.94f;
    c[3].a = 0.97f;
    c[6].a = 0.72f;
  }
  theme->good = {0.275f, 0.89f, 0.608f, 1};
  theme->warn = {0.961f, 0.698f, 0.235f, 1};
  // The CD-i ring repeats that profile's accent2 colour; the other profiles share one.
  theme->focus_ring = p == kCdi ? hex(0xF0C163) : LngColor{0.22f, 0.882f, 0.902f, 1};
  theme->scanline = {0, 0, 0, 0.18f};
  theme->space_xs = 4;
  theme->space_sm = 8;
  theme->space_md = 16;
  theme->space_lg = 24;
  theme->radius_sm = 6;
  theme->radius_lg = 14;
  theme->row_height = 44;
  theme->font_size = 18;
  theme->unused_34 = 34;
  theme->unused_13 = 13;
  theme->focus_ring_width = 2.5f;
  theme->background_style = p == kPs2 ? 1 : 0;
  theme->scanlines = (p == kDefault || p == kGenesis || p == kNes) ? 1 : 0;
  // Must follow the assignments of good, warn and focus_ring, which can be overridden as well and
  // would otherwise overwrite the user's choice.
  launcher_theme_overrides_apply(&g_game_overrides, c);
  return theme;
}

// Clears the output first, so overrides from an earlier parse do not linger. Returns the number of
// accepted lines: a colour given twice counts twice, keeps the last value and sets one mask bit.
extern "C" int launcher_theme_overrides_parse(const char* text, LauncherThemeOverrides* out) {
  if (!out) return 0;
  *out = LauncherThemeOverrides{};
  if (!text) return 0;
  int count = 0;
  bool in_colors = false;
  std::string_view rest(text);
  while (!rest.empty()) {
    const std::size_t nl = rest.find('\n');
    std::string_view line = trim(rest.substr(0, nl));
    rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
    if (line.empty()) continue;
    if (line[0] == '[') {
      // Any other header, "[Colors]" included, ends the section, and lines before the first header
      // are ignored.
      in_colors = line.size() == 8 && line.substr(1, 6) == "colors";
      continue;
    }
    if (line[0] == ';' || !in_colors) continue;
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = trim(line.substr(0, eq));
    std::string_view value = trim(line.substr(eq + 1));
    // Starts at index 1 because index 0 is normally the "#" of the colour itself. A later "#"
    // starts a comment only after a blank, so "#9A5CFF # mine" is cut to "#9A5CFF".
    for (std::size_t i = 1; i < value.size(); ++i) {
      const bool ws_before = value[i - 1] == ' ' || value[i - 1] == '\t';
      if (value[i] == ';' || (value[i] == '#' && ws_before)) {
        value = trim(value.substr(0, i));
        break;
      }
    }
    int index = -1;
    for (int i = 0; i < LAUNCHER_THEME_COLOR_COUNT; ++i) {
      if (key == kColorKeys[i]) index = i;
    }
    LngColor color{};
    // An unknown name and a malformed colour are both reported and skipped, and parsing goes on
    // with the next line.
    if (index < 0 || !parse_hex_color(value, &color)) {
      report_skipped(line);
      continue;
    }
    out->colors[index] = color;
    out->mask |= 1u << index;
    ++count;
  }
  return count;
}

// Replaces the shared set. With a null path the empty text clears earlier overrides and returns 0.
// Themes already built do not change until the set is applied to them.
extern "C" int launcher_theme_load_game_overrides(const char* path) {
  std::string text;
  // Through the configuration door: a FIFO there does not keep the launcher from opening, and
  // another user's colours are not taken (said once, as every refused file is).
  if (path) cvx::platform::read_config_text_said(path, kThemeFileLimit, &text);
  g_game_overrides_loaded = true;
  return launcher_theme_overrides_parse(text.c_str(), &g_game_overrides);
}

extern "C" int launcher_theme_game_overrides_loaded(void) { return g_game_overrides_loaded ? 1 : 0; }

// Points at the live shared set, so what the caller sees changes with the next load.
extern "C" const LauncherThemeOverrides* launcher_theme_game_overrides(void) { return &g_game_overrides; }

// The array must hold LAUNCHER_THEME_COLOR_COUNT entries; those without a mask bit are left alone.
// The returned mask tells which were replaced, and 0 means none.
extern "C" uint32_t launcher_theme_overrides_apply(const LauncherThemeOverrides* overrides,
                                                   LngColor* colors) {
  if (!overrides || !colors) return 0;
  for (int i = 0; i < LAUNCHER_THEME_COLOR_COUNT; ++i) {
    if (overrides->mask & (1u << i)) colors[i] = overrides->colors[i];
  }
  return overrides->mask;
}

// For colours built before the load. Repeating it does no harm, as the same values are assigned
// again.
extern "C" uint32_t launcher_theme_apply_game_overrides(LngColor* colors) {
  return launcher_theme_overrides_apply(&g_game_overrides, colors);
}
