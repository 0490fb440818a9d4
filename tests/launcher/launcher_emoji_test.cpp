// Emoji sequence search and the flag sheet.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "launcher/launcher_emoji.h"
#include "launcher/launcher_platform.h"
#include "launcher_fixture.h"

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
  const std::string face = u8({0x1F600});
  EXPECT_EQ(tessil_emoji_render(face.data(), face.size(), 16, &bmp), 0);
  EXPECT_STREQ(tessil_emoji_backend_name(), "none");
}
