// Colour emoji in launcher text: the display and restore conversions over the real colour font,
// the input-field callback and the sprites' glyphs in a built font atlas.
#include <gtest/gtest.h>

#include <imgui.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "launcher/launcher_emoji.h"
#include "launcher_ui/emoji_text.h"

using namespace cvx::launcher_ui;

namespace {

constexpr const char* kColourFont = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";
constexpr const char* kEmojiTest = "/usr/share/unicode/emoji/emoji-test.txt";

std::string u8(uint32_t cp) {
  std::string s;
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xC0 | (cp >> 6));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    s += static_cast<char>(0xE0 | (cp >> 12));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (cp >> 18));
    s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return s;
}

std::string display(const std::string& text, size_t size = 1024) {
  std::vector<char> out(size, 'x');
  out[0] = '\0';
  emoji_display(text.c_str(), out.data(), out.size());
  return out.data();
}

std::string restore(const std::string& text) {
  char out[1024];
  emoji_restore(text.c_str(), out);
  return out;
}

class EmojiText : public ::testing::Test {
protected:
  void SetUp() override {
    if (!std::ifstream(kColourFont).good()) GTEST_SKIP() << "no colour emoji font installed";
    tessil_emoji_set_font_path(nullptr);
    emoji_reset_for_tests();
    g_emoji_px = 16;
  }
  void TearDown() override { emoji_reset_for_tests(); }
};

const std::string kGrin = u8(0x1F600);
const std::string kThumb = u8(0x1F44D);
const std::string kThumbTone = u8(0x1F44D) + u8(0x1F3FD);

}  // namespace

TEST_F(EmojiText, SpritesAreSharedPerSequenceAndRestoreGivesTheBytesBack) {
  const std::string a = display("Ann " + kGrin), b = display(kGrin + " Bob");
  ASSERT_EQ(g_emoji_sprites.size(), 1u);
  EXPECT_TRUE(g_emoji_sprites[0].rendered);
  EXPECT_TRUE(g_emoji_atlas_dirty);
  EXPECT_EQ(a, "Ann " + u8(kEmojiCodepointBase));
  EXPECT_EQ(b, u8(kEmojiCodepointBase) + " Bob");
  EXPECT_EQ(restore(a), "Ann " + kGrin);
  // A skin-toned emoji and its plain form are two sequences, two sprites.
  const std::string t = display(kThumb + kThumbTone);
  EXPECT_EQ(g_emoji_sprites.size(), 3u);
  EXPECT_EQ(t, u8(kEmojiCodepointBase + 1) + u8(kEmojiCodepointBase + 2));
  EXPECT_EQ(restore(t), kThumb + kThumbTone);
  // A private-use character past the sprites is kept as it is.
  EXPECT_EQ(restore("a" + u8(kEmojiCodepointBase + 5)), "a" + u8(kEmojiCodepointBase + 5));
  // Before the first atlas build nothing is converted.
  g_emoji_px = 0;
  EXPECT_EQ(display("x" + kGrin), "x" + kGrin);
}

TEST_F(EmojiText, FullTableAndShortBuffersKeepTheTextWhole) {
  // A table at its limit: plain text passes unchanged, a new emoji keeps its own bytes.
  for (size_t i = 0; i < kEmojiMaxSprites; ++i) {
    EmojiSprite s;
    s.sequence = "seq" + std::to_string(i);
    s.codepoint = kEmojiCodepointBase + static_cast<uint32_t>(i);
    g_emoji_sprites.push_back(s);
  }
  EXPECT_EQ(display("plain text"), "plain text");
  EXPECT_EQ(display("a" + kGrin), "a" + kGrin);
  EXPECT_EQ(g_emoji_sprites.size(), kEmojiMaxSprites);
  emoji_reset_for_tests();
  g_emoji_px = 16;

  // A sprite character that does not fit is dropped; the text before it stays.
  const std::string text(1019, 'a');
  EXPECT_EQ(display(text + kGrin, 1022), text);
  EXPECT_EQ(display(text + kGrin, 1023), text + u8(kEmojiCodepointBase));
  // Plain text is cut at a character boundary, never inside one.
  EXPECT_EQ(display("ab" + u8(0xE9) + "c", 4), "ab");
}

TEST_F(EmojiText, EveryTestFileSequenceRoundTrips) {
  std::ifstream in(kEmojiTest);
  if (!in) GTEST_SKIP() << "no emoji-test.txt installed";
  std::string line;
  int checked = 0;
  while (std::getline(in, line)) {
    const size_t semi = line.find(';');
    if (line.empty() || line[0] == '#' || semi == std::string::npos) continue;
    if (line.find("; fully-qualified", semi) != semi) continue;
    std::istringstream hex(line.substr(0, semi));
    std::string word, seq;
    while (hex >> word) seq += u8(static_cast<uint32_t>(std::stoul(word, nullptr, 16)));
    const std::string text = "<" + seq + ">";
    EXPECT_EQ(restore(display(text)), text) << line;
    ++checked;
  }
  EXPECT_GT(checked, 3000);
  // The table filled up to its limit along the way; later sequences kept their own bytes.
  EXPECT_EQ(g_emoji_sprites.size(), kEmojiMaxSprites);
}

TEST_F(EmojiText, InputCallbackTurnsATypedEmojiIntoItsSpriteCharacter) {
  ImGui::CreateContext();
  struct Case {
    std::string before;
    int buf_size;
    int cursor;
    std::string after;
    int new_cursor;
  };
  const std::string sprite = u8(kEmojiCodepointBase);
  const std::vector<Case> cases = {
      {"hi " + kGrin + "!", 64, 7, "hi " + sprite + "!", 6},  // cursor after the emoji stays after it
      {"hi", 64, 2, "hi", 2},                                 // nothing to convert
  };
  auto run = [](const Case& c) {
    std::vector<char> buf(static_cast<size_t>(c.buf_size), '\0');
    std::memcpy(buf.data(), c.before.data(), c.before.size());
    ImGuiInputTextCallbackData data;
    data.EventFlag = ImGuiInputTextFlags_CallbackEdit;
    data.Buf = buf.data();
    data.BufTextLen = static_cast<int>(c.before.size());
    data.BufSize = c.buf_size;
    data.CursorPos = data.SelectionStart = data.SelectionEnd = c.cursor;
    EXPECT_EQ(emoji_input_callback(&data), 0);
    EXPECT_EQ(std::string(buf.data()), c.after) << c.before;
    EXPECT_EQ(data.CursorPos, c.new_cursor) << c.before;
    EXPECT_EQ(data.SelectionStart, c.new_cursor);
  };
  for (const Case& c : cases) run(c);
  // Before the atlas exists a sprite character in the field is restored to its emoji and not
  // converted again; when that would reach the buffer size the text stays as it is.
  g_emoji_px = 0;
  run({"abc" + sprite, 7, 6, "abc" + sprite, 6});
  run({"abc" + sprite, 8, 6, "abc" + kGrin, 7});
  ImGui::DestroyContext();
}

TEST_F(EmojiText, SpritesBecomeColouredGlyphsOfTheMainFont) {
  display(kGrin);
  ImGui::CreateContext();
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  ImFontConfig cfg;
  cfg.SizePixels = 20.0f;
  ImFont* font = atlas->AddFontDefault(&cfg);
  // A new size renders every sprite again at that size.
  emoji_atlas_set_pixel_size(20);
  ASSERT_TRUE(g_emoji_sprites[0].rendered);
  EXPECT_GE(g_emoji_sprites[0].height, 18);
  EXPECT_EQ(g_emoji_sprite_bytes, g_emoji_sprites[0].pixels.size());
  emoji_atlas_add_glyphs(atlas, font, 20.0f);
  ASSERT_TRUE(atlas->Build());
  emoji_atlas_copy_pixels(atlas);
  EXPECT_FALSE(g_emoji_atlas_dirty);
  const ImFontGlyph* g = font->FindGlyphNoFallback(static_cast<ImWchar>(kEmojiCodepointBase));
  ASSERT_NE(g, nullptr);
  EXPECT_FLOAT_EQ(g->AdvanceX, static_cast<float>(g_emoji_sprites[0].width + 1));
  // The sprite's pixels are in its rectangle of the RGBA atlas.
  unsigned char* px = nullptr;
  int tw = 0, th = 0;
  atlas->GetTexDataAsRGBA32(&px, &tw, &th);
  const ImFontAtlasCustomRect* r = atlas->GetCustomRectByIndex(g_emoji_sprites[0].glyph_id);
  ASSERT_TRUE(r->IsPacked());
  const EmojiSprite& s = g_emoji_sprites[0];
  const int y = s.height / 2;
  EXPECT_EQ(std::memcmp(px + (static_cast<size_t>(r->Y + y) * tw + r->X) * 4,
                        s.pixels.data() + static_cast<size_t>(y) * s.width * 4, static_cast<size_t>(s.width) * 4),
            0);
  ImGui::DestroyContext();
}
