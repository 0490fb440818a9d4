// Emoji sequence search and the flag sheet.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "launcher/launcher_emoji.h"
#include "launcher/launcher_platform.h"
#include "launcher_fixture.h"
#include "support/machine_fixture.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace {

std::string u8(std::initializer_list<uint32_t> cps) {
  std::string s;
  for (uint32_t c : cps) {
    if (c < 0x80) {
      s += static_cast<char>(c);
    } else if (c < 0x800) {
      s += static_cast<char>(0xC0 | (c >> 6));
      s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      s += static_cast<char>(0xE0 | (c >> 12));
      s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      s += static_cast<char>(0xF0 | (c >> 18));
      s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return s;
}

}  // namespace

TEST(LauncherEmoji, ScanCases) {
  struct Case {
    std::string text;
    int found;
    size_t pos, len;
  };
  const Case cases[] = {
      {"ab" + u8({0x1F468, 0x200D, 0x1F469, 0x200D, 0x1F467}), 1, 2, 18},
      {u8({0x1F3F4, 0xE0067, 0xE0062, 0xE0065, 0xE006E, 0xE0067, 0xE007F}), 1, 0, 28},
      {u8({0x1F3F4, 0xE0067, 0xE0062, 0xE0065, 0xE006E, 0xE0067}), 1, 0, 4},
      {u8({0x1F44D, 0x1F3FB, 0x1F3FC}), 1, 0, 8},
      {u8({0x1F3FB, 0x1F3FC}), 1, 0, 4},
      {u8({0x2764}), 0, 0, 0},
      {u8({0x2764, 0xFE0F}), 1, 0, 6},
      {u8({0x261D, 0x1F3FB}), 1, 0, 7},  // a skin tone asks for the emoji form too
      {u8({0x261D}), 0, 0, 0},
      {u8({'1', 0x20E3}), 1, 0, 4},
      {u8({'1', 0xFE0F, 0x20E3}), 1, 0, 7},
      {u8({0x1F600, 0x200D}), 1, 0, 4},
      {u8({0x1F1FA, 0x1F1F8}), 1, 0, 8},
      {"x\xff" + u8({0x1F600}), 1, 2, 4},
      {"plain text 1", 0, 0, 0},
  };
  for (const Case& c : cases) {
    size_t pos = 99, len = 99;
    EXPECT_EQ(tessil_emoji_scan(c.text.data(), c.text.size(), 0, &pos, &len), c.found) << c.text;
    if (c.found) {
      EXPECT_EQ(pos, c.pos) << c.text;
      EXPECT_EQ(len, c.len) << c.text;
    }
  }
  EXPECT_EQ(tessil_emoji_scan(nullptr, 0, 0, nullptr, nullptr), 0);
}

using FlagSheet = launcher_test::InTempDir;

TEST_F(FlagSheet, SheetCellsScaleAndRefusals) {
  // A 2600 x 1560 sheet (cells 100 x 60) with the US cell filled red and opaque.
  const int w = 2600, h = 1560;
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4, 0);
  const int r = 'U' - 'A', c = 'S' - 'A';
  for (int y = r * 60; y < r * 60 + 60; ++y) {
    for (int x = c * 100; x < c * 100 + 100; ++x) {
      uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
      p[0] = 200;
      p[3] = 255;
    }
  }
  ASSERT_TRUE(stbi_write_png(at("flags.png").c_str(), w, h, 4, px.data(), w * 4));
  ASSERT_EQ(tessil_emoji_flags_load(at("flags.png").c_str()), 1);
  EXPECT_EQ(tessil_emoji_flags_has('u', 's'), 1);
  EXPECT_EQ(tessil_emoji_flags_has('F', 'R'), 0);
  const std::string us = u8({0x1F1FA, 0x1F1F8});
  char a = 0, b = 0;
  ASSERT_EQ(tessil_emoji_flags_code(us.data(), us.size(), &a, &b), 1);
  EXPECT_EQ(a, 'U');
  EXPECT_EQ(b, 'S');
  LauncherEmojiBitmap bmp{};
  ASSERT_EQ(tessil_emoji_render(us.data(), us.size(), 30, &bmp), 1);
  EXPECT_EQ(bmp.width, 50);
  EXPECT_EQ(bmp.height, 30);
  EXPECT_EQ(bmp.pixels[0], 200);
  EXPECT_EQ(bmp.pixels[3], 255);
  tessil_emoji_free(&bmp);
  EXPECT_EQ(bmp.pixels, nullptr);

  // A sheet whose width is not a multiple of 26 is refused; the loaded one stays.
  std::vector<uint8_t> odd(static_cast<size_t>(2601) * 26 * 4, 255);
  ASSERT_TRUE(stbi_write_png(at("odd.png").c_str(), 2601, 26, 4, odd.data(), 2601 * 4));
  EXPECT_EQ(tessil_emoji_flags_load(at("odd.png").c_str()), 0);
  EXPECT_EQ(tessil_emoji_flags_has('U', 'S'), 1);
  // Without a colour renderer nothing else is drawn, and the backend says so.
  tessil_emoji_set_font_path(at("no-such-font.ttf").c_str());
  const std::string face = u8({0x1F600});
  EXPECT_EQ(tessil_emoji_render(face.data(), face.size(), 16, &bmp), 0);
  EXPECT_EQ(bmp.pixels, nullptr);
  EXPECT_STREQ(tessil_emoji_backend_name(), "none");
  // The sheet still draws its flags.
  ASSERT_EQ(tessil_emoji_render(us.data(), us.size(), 30, &bmp), 1);
  tessil_emoji_free(&bmp);
  tessil_emoji_set_font_path(nullptr);
}

namespace {

constexpr const char* kColourFont = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";
constexpr const char* kEmojiTest = "/usr/share/unicode/emoji/emoji-test.txt";

bool file_exists(const char* path) { return std::ifstream(path).good(); }

// Opaque-enough pixels whose channels are not all equal (grey ink would pass a plain alpha check).
int coloured_pixels(const LauncherEmojiBitmap& b) {
  int n = 0;
  for (int i = 0; i < b.width * b.height; ++i) {
    const uint8_t* p = b.pixels + static_cast<size_t>(i) * 4;
    if (p[3] >= 128 && (std::abs(p[0] - p[1]) > 24 || std::abs(p[1] - p[2]) > 24)) ++n;
  }
  return n;
}

}  // namespace

TEST(LauncherEmojiRender, SequencesRenderInColourAtTheRequestedSize) {
  if (!file_exists(kColourFont)) GTEST_SKIP() << "no colour emoji font installed";
  tessil_emoji_set_font_path(nullptr);
  ASSERT_EQ(tessil_emoji_backend_available(), 1);
  EXPECT_STREQ(tessil_emoji_backend_name(), "freetype");
  struct Case {
    const char* what;
    std::string text;
    int size;
    bool coloured;
  };
  const Case cases[] = {
      {"grinning face", u8({0x1F600}), 16, true},
      {"family (joined)", u8({0x1F468, 0x200D, 0x1F469, 0x200D, 0x1F467}), 32, false},
      {"rainbow flag (joined)", u8({0x1F3F3, 0xFE0F, 0x200D, 0x1F308}), 32, true},
      {"keycap one", u8({'1', 0xFE0F, 0x20E3}), 24, true},
      {"flag JP", u8({0x1F1EF, 0x1F1F5}), 20, true},
      {"England (tags)", u8({0x1F3F4, 0xE0067, 0xE0062, 0xE0065, 0xE006E, 0xE0067, 0xE007F}), 28, true},
      {"thumbs up, skin tone", u8({0x1F44D, 0x1F3FD}), 40, true},
      {"index up, skin tone", u8({0x261D, 0x1F3FB}), 24, true},
  };
  for (const Case& c : cases) {
    LauncherEmojiBitmap b{};
    ASSERT_EQ(tessil_emoji_render(c.text.data(), c.text.size(), c.size, &b), 1) << c.what;
    EXPECT_EQ(b.height, c.size) << c.what;
    // A shaped sequence is one glyph: about square, never one glyph per code point side by side.
    EXPECT_GE(b.width, c.size * 3 / 4) << c.what;
    EXPECT_LE(b.width, c.size * 3 / 2) << c.what;
    int opaque = 0;
    for (int i = 0; i < b.width * b.height; ++i) opaque += b.pixels[i * 4 + 3] > 0;
    EXPECT_GT(opaque, b.width * b.height / 4) << c.what;
    // The font draws the family in neutral grey; every other case is in colour.
    if (c.coloured) {
      EXPECT_GT(coloured_pixels(b), b.width * b.height / 8) << c.what;
    }
    tessil_emoji_free(&b);
  }

  // Premultiplied to straight: the face's yellow stays saturated at its soft edges (a pixel
  // left premultiplied would be darker than the opaque ones of the same colour).
  LauncherEmojiBitmap b{};
  const std::string face = u8({0x1F600});
  ASSERT_EQ(tessil_emoji_render(face.data(), face.size(), 64, &b), 1);
  int soft_bright = 0;
  for (int i = 0; i < b.width * b.height; ++i) {
    const uint8_t* p = b.pixels + static_cast<size_t>(i) * 4;
    if (p[3] > 20 && p[3] < 200 && p[0] > 200 && p[1] > 150) ++soft_bright;
  }
  EXPECT_GT(soft_bright, 0);
  tessil_emoji_free(&b);

  // Refusals: bad arguments give 0 and an empty bitmap.
  b.width = 7;
  EXPECT_EQ(tessil_emoji_render(face.data(), face.size(), 0, &b), 0);
  EXPECT_EQ(b.width, 0);
  EXPECT_EQ(tessil_emoji_render(face.data(), 0, 16, &b), 0);
  EXPECT_EQ(tessil_emoji_render(nullptr, 4, 16, &b), 0);
  EXPECT_EQ(tessil_emoji_render(face.data(), face.size(), 16, nullptr), 0);
  EXPECT_EQ(tessil_emoji_render(face.data(), face.size(), 4000, &b), 0);
}

TEST(LauncherEmojiRender, MissingOrBrokenFontAnswersNone) {
  const std::string face = u8({0x1F600});
  // A missing file and a file that is not a font.
  const cvx_test::TempDir tmp;
  const std::string broken = (tmp / "not-a-font.ttf").string();
  std::ofstream(broken) << "not a font";
  for (const std::string& path : {std::string("/nonexistent/NotoColorEmoji.ttf"), broken}) {
    tessil_emoji_set_font_path(path.c_str());
    LauncherEmojiBitmap b{};
    EXPECT_EQ(tessil_emoji_render(face.data(), face.size(), 16, &b), 0) << path;
    EXPECT_EQ(b.pixels, nullptr);
    EXPECT_EQ(b.width, 0);
    EXPECT_EQ(tessil_emoji_backend_available(), 0) << path;
    EXPECT_STREQ(tessil_emoji_backend_name(), "none") << path;
  }
  tessil_emoji_set_font_path(nullptr);
}

// Every fully-qualified sequence of the Unicode emoji test file built only from the code points
// the search knows is found whole at byte 0, and the colour font draws it.
TEST(LauncherEmojiRender, EmojiTestFileRoundTrips) {
  std::ifstream in(kEmojiTest);
  if (!in) GTEST_SKIP() << "no emoji-test.txt installed";
  const bool font = file_exists(kColourFont);
  tessil_emoji_set_font_path(nullptr);
  auto known = [](uint32_t cp) {
    // Code points the search's element rules and joiners cover: a lone one-element scan of the
    // code point (with the selector, as text-default bases need it) must find something.
    if (cp == 0x200D || cp == 0xFE0F || cp == 0x20E3 || (cp >= 0x1F3FB && cp <= 0x1F3FF) ||
        (cp >= 0xE0020 && cp <= 0xE007F))
      return true;
    const std::string s = u8({cp, 0xFE0F});
    size_t pos = 0, len = 0;
    if (cp == '#' || cp == '*' || (cp >= '0' && cp <= '9')) return true;
    return tessil_emoji_scan(s.data(), s.size(), 0, &pos, &len) == 1 && pos == 0;
  };
  std::string line;
  int checked = 0, rendered = 0;
  while (std::getline(in, line)) {
    const size_t semi = line.find(';');
    if (line.empty() || line[0] == '#' || semi == std::string::npos) continue;
    if (line.find("; fully-qualified", semi) != semi) continue;
    std::vector<uint32_t> cps;
    std::istringstream hex(line.substr(0, semi));
    std::string word;
    while (hex >> word) cps.push_back(static_cast<uint32_t>(std::stoul(word, nullptr, 16)));
    bool ok = !cps.empty();
    for (uint32_t cp : cps) ok = ok && known(cp);
    if (!ok) continue;
    std::string seq;
    for (uint32_t cp : cps) seq += u8({cp});
    size_t pos = 99, len = 99;
    ASSERT_EQ(tessil_emoji_scan(seq.data(), seq.size(), 0, &pos, &len), 1) << line;
    EXPECT_EQ(pos, 0u) << line;
    EXPECT_EQ(len, seq.size()) << line;
    ++checked;
    if (font) {
      LauncherEmojiBitmap b{};
      if (tessil_emoji_render(seq.data(), seq.size(), 24, &b) == 1 && b.height == 24 && b.width > 0) ++rendered;
      tessil_emoji_free(&b);
    }
  }
  EXPECT_GT(checked, 3000);
  if (font) {
    EXPECT_EQ(rendered, checked);
  }
}
