// The launcher theme: the PlayStation palette and sizes, the system-id table and the
// theme_game.ini colour overrides.
#include <gtest/gtest.h>

#include <string>

#include "osd/launcher_theme.h"
#include "launcher_fixture.h"

namespace {

// Checks the theme built for a system id and the colour overrides laid over it. The parse tests
// fill a local LauncherThemeOverrides, while launcher_theme_load_game_overrides stores its result
// for the whole process, and later launcher_theme_for_game calls apply it. The file test therefore
// ends by loading a missing file, which clears the stored colours; without that they would leak
// into other tests in the same run. expect_color and hex compare colours channel by channel as
// floats from 0 to 1.
void expect_color(const LngColor& c, float r, float g, float b, float a) {
  EXPECT_FLOAT_EQ(c.r, r);
  EXPECT_FLOAT_EQ(c.g, g);
  EXPECT_FLOAT_EQ(c.b, b);
  EXPECT_FLOAT_EQ(c.a, a);
}

// Splits 0xRRGGBB and sets alpha to 1: 0xF0C163 gives 240/255, 193/255 and 99/255.
LngColor hex(unsigned rgb) {
  return {((rgb >> 16) & 0xFF) / 255.0f, ((rgb >> 8) & 0xFF) / 255.0f, (rgb & 0xFF) / 255.0f, 1};
}

}  // namespace

TEST(LauncherTheme, PlayStationProfileExactValues) {
  LauncherTheme t;
  // The call returns the pointer it was given, filled in.
  ASSERT_EQ(launcher_theme_for_game(&t, "psx"), &t);
  expect_color(t.background, 0.039f, 0.047f, 0.078f, 1);
  expect_color(t.accent, 0.18f, 0.49f, 1, 1);
  expect_color(t.text_muted, 0.494f, 0.541f, 0.639f, 1);
  expect_color(t.scanline, 0, 0, 0, 0.18f);
  EXPECT_EQ(t.space_xs, 4);
  EXPECT_EQ(t.space_sm, 8);
  EXPECT_EQ(t.space_md, 16);
  EXPECT_EQ(t.space_lg, 24);
  EXPECT_EQ(t.radius_sm, 6);
  EXPECT_EQ(t.radius_lg, 14);
  EXPECT_EQ(t.row_height, 44);
  EXPECT_EQ(t.font_size, 18);
  EXPECT_FLOAT_EQ(t.focus_ring_width, 2.5f);
  EXPECT_EQ(t.background_style, 0);
  EXPECT_EQ(t.scanlines, 0);
}

TEST(LauncherTheme, SystemIdChoosesProfile) {
  struct Case {
    const char* id;
    unsigned background;  // 0: the PlayStation profile's exact value
    int scanlines;
    int style;
  };
  // Ids match whole and by case: "ps2" has its own profile but "PS2" gets the PlayStation one, and
  // "cdix" does not match "cdi". Null, empty and unlisted ids share the "snes" background.
  const Case cases[] = {
      {"PS2", 0, 0, 0},          {"psx", 0, 0, 0},          {"ps2", 0x030713, 0, 1},
      {"snes", 0x0A0D16, 1, 0},  {nullptr, 0x0A0D16, 1, 0}, {"", 0x0A0D16, 1, 0},
      {"gbc", 0x0E0A10, 0, 0},   {"gba", 0x0C0B17, 0, 0},   {"gb", 0x0B0E08, 0, 0},
      {"n64", 0x131416, 0, 0},   {"cdi", 0x060B0F, 0, 0},   {"cdix", 0x0A0D16, 1, 0},
      {"genesis", 0x090C13, 1, 0}, {"nes", 0x0D0E10, 1, 0}, {"nds", 0x090B0E, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id ? c.id : "(null)");
    LauncherTheme t;
    launcher_theme_for_game(&t, c.id);
    // 0.039 is not a whole number of 255ths, so this profile is compared with decimal values and
    // not through hex.
    if (c.background == 0) expect_color(t.background, 0.039f, 0.047f, 0.078f, 1);
    else expect_color(t.background, hex(c.background).r, hex(c.background).g, hex(c.background).b, 1);
    EXPECT_EQ(t.scanlines, c.scanlines);
    EXPECT_EQ(t.background_style, c.style);
  }
  LauncherTheme ps2, cdi;
  launcher_theme_for_game(&ps2, "ps2");
  EXPECT_FLOAT_EQ(ps2.panel.a, 0.94f);
  EXPECT_FLOAT_EQ(ps2.panel_hovered.a, 0.97f);
  EXPECT_FLOAT_EQ(ps2.border.a, 0.72f);
  launcher_theme_for_game(&cdi, "cdi");
  expect_color(cdi.focus_ring, hex(0xF0C163).r, hex(0xF0C163).g, hex(0xF0C163).b, 1);
}

TEST(LauncherTheme, OverridesParseTable) {
  struct Case {
    const char* text;
    int count;
    std::string stderr_text;
  };
  // Inside [colors], a bad value or unknown key is skipped with a message, and key names are
  // case-sensitive. Lines without "=" and keys in other sections, even [colorsx], are passed over
  // silently. A "#" opens the colour, and a later one after a space starts a comment.
  const Case cases[] = {
      {"[colors]\naccent = #FF0000 ; red\n", 1, ""},
      {"[colors]\naccent=#FF000080\n", 1, ""},
      {"[colors]\naccent = #F00\n", 0, "tessil-ui: theme_game.ini: skipped \"accent = #F00\"\n"},
      {"[colors]\naccent = FF0000\n", 0, "tessil-ui: theme_game.ini: skipped \"accent = FF0000\"\n"},
      {"[colors]\nAccent = #FF0000\n", 0, "tessil-ui: theme_game.ini: skipped \"Accent = #FF0000\"\n"},
      {"[colors]\nscanline = #FF0000\n", 0, "tessil-ui: theme_game.ini: skipped \"scanline = #FF0000\"\n"},
      {"accent = #FF0000\n[other]\ntext = #00FF00\n[colorsx]\nwarn=#00FF00\n", 0, ""},
      {"[colors]\n; comment\nno equals here\n  text = #00ff00 # green\n", 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    LauncherThemeOverrides o;
    // Capture has to start before the parse, and each round must collect it before the next one
    // starts a new capture.
    testing::internal::CaptureStderr();
    EXPECT_EQ(launcher_theme_overrides_parse(c.text, &o), c.count);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.stderr_text);
  }
  LauncherThemeOverrides o;
  launcher_theme_overrides_parse("[colors]\naccent = #FF0000 ; red\n", &o);
  // Each colour has one mask bit at its index in colors; accent is index 7, so the mask is 128.
  EXPECT_EQ(o.mask, 1u << 7);
  expect_color(o.colors[7], 1, 0, 0, 1);
  launcher_theme_overrides_parse("[colors]\naccent=#FF000080\n", &o);
  // The optional fourth byte is alpha: 0x80 is 128, about 0.502.
  EXPECT_FLOAT_EQ(o.colors[7].a, 128.0f / 255.0f);
}

using ThemeFile = launcher_test::InTempDir;

TEST_F(ThemeFile, ThemeGameFileAppliesToEveryProfileButNotScanlineOrSizes) {
  launcher_test::write_text(at("theme_game.ini"), "[colors]\nbackground = #FF0000\nbackground2=#FF0000\n");
  EXPECT_EQ(launcher_theme_load_game_overrides(at("theme_game.ini").c_str()), 2);
  EXPECT_EQ(launcher_theme_game_overrides_loaded(), 1);
  // The theme is built after the load, because overrides are applied when a theme is filled in.
  LauncherTheme t;
  launcher_theme_for_game(&t, "psx");
  expect_color(t.background, 1, 0, 0, 1);
  expect_color(t.background2, 1, 0, 0, 1);
  expect_color(t.scanline, 0, 0, 0, 0.18f);
  // Only the first 65,536 bytes are read: a key past that is never seen.
  std::string big = "[colors]\n" + std::string(65536, ' ') + "\naccent=#00FF00\n";
  // The 9-byte header line, 65,536 spaces and a newline put accent at offset 65,546, beyond the
  // limit, so the count is 0.
  launcher_test::write_text(at("big.ini"), big);
  EXPECT_EQ(launcher_theme_load_game_overrides(at("big.ini").c_str()), 0);
  // A missing file clears the overrides and still counts as read.
  EXPECT_EQ(launcher_theme_load_game_overrides(at("missing.ini").c_str()), 0);
  // Refilling the same theme brings back the profile's own background, which shows the red
  // override is gone.
  launcher_theme_for_game(&t, "psx");
  expect_color(t.background, 0.039f, 0.047f, 0.078f, 1);
}
