// Desktop icons: the card's save icon (python-written cards), the square fitting rules, and the
// ICO and PNG files checked by icotool, pngcheck and PIL.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "launcher/desktop_icons.h"
#include "launcher_fixture.h"

namespace fs = std::filesystem;
using launcher_test::run_tool;

namespace {

const std::string kFixtures = std::string(CVX_SOURCE_DIR) + "/tests/launcher/fixtures/";

// Entries of extra are passed to the script unchanged, after the slot and the save name, so one
// helper makes good cards, cards of odd length and cards with a bad flag.
void make_card(const fs::path& out, int slot, const std::string& name, const std::vector<std::string>& extra = {}) {
  std::vector<std::string> argv{"/usr/bin/python3", kFixtures + "make_card.py", out.string(), std::to_string(slot), name};
  argv.insert(argv.end(), extra.begin(), extra.end());
  const auto r = run_tool(argv);
  ASSERT_EQ(r.exit_code, 0) << r.output;
}

// The icon the fixture draws: index (x + y) % 16 into its palette.
std::vector<uint8_t> expected_icon() {
  std::vector<uint8_t> out(1024);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      // Index 0 is fully transparent and index 1 opaque black. The other indices have colours that
      // differ from each other, so a shifted or swapped pixel shows up in the comparison.
      const int k = (x + y) % 16;
      uint8_t* p = &out[(y * 16 + x) * 4];
      if (k == 0) {
        p[0] = p[1] = p[2] = p[3] = 0;
      } else if (k == 1) {
        p[0] = p[1] = p[2] = 0;
        p[3] = 255;
      } else {
        // Widens a five-bit colour to eight bits by repeating its top three bits at the bottom, so
        // that 31 becomes 255 and not 248. For k = 15 the blue value is 31 - 15 = 16, which gives
        // 128 | 4 = 132.
        auto wide = [](int c) { return static_cast<uint8_t>((c << 3) | (c >> 2)); };
        p[0] = wide(k);
        p[1] = wide(2 * k);
        p[2] = wide(31 - k);
        p[3] = 255;
      }
    }
  }
  return out;
}

std::vector<uint8_t> solid(int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  std::vector<uint8_t> v(static_cast<std::size_t>(w) * h * 4);
  for (std::size_t i = 0; i < v.size(); i += 4) {
    v[i] = r;
    v[i + 1] = g;
    v[i + 2] = b;
    v[i + 3] = a;
  }
  return v;
}

std::vector<uint8_t> square(const std::vector<uint8_t>& src, int w, int h, int side, bool nearest) {
  // The 0xEE filling differs from transparent black, so a pixel that the function fails to write
  // is noticed.
  std::vector<uint8_t> out(static_cast<std::size_t>(side) * side * 4, 0xEE);
  launcher_icon_square(src.data(), w, h, side, nearest ? 1 : 0, out.data());
  return out;
}

}  // namespace

TEST(DesktopIcon, SaveIconFromCardImages) {
  cvx_test::TempDir tmp;
  // The first serial is on no card, so each success shows that the search goes on to the second.
  // That one must match the save name BATKQZ-60519GAME although it is written with an underscore
  // and a dot.
  const char* serials[] = {"XXXX-00000", "TKQZ_605.19"};
  const auto want = expected_icon();
  // Raw card, 64-byte header and 3,904-byte header.
  const struct {
    const char* header;
    int slot;
  } layouts[] = {{"0", 3}, {"64", 1}, {"3904", 15}};
  // Slot 15 is combined with the longest header, so a header length left out of the offset would
  // read the wrong part of the card.
  for (const auto& l : layouts) {
    const fs::path card = tmp / (std::string("c") + l.header + ".mcd");
    make_card(card, l.slot, "BATKQZ-60519GAME", {"--header", l.header});
    uint8_t icon[1024];
    int slot = 0;
    ASSERT_EQ(launcher_icon_from_memcard(card.c_str(), serials, 2, icon, &slot), 1) << l.header;
    EXPECT_EQ(slot, l.slot);
    EXPECT_EQ(std::vector<uint8_t>(icon, icon + 1024), want) << l.header;
  }
  // 0x8000 is opaque black, 0x0000 transparent (pixel (1,0) has index 1, (0,0) index 0).
  EXPECT_EQ(want[4 + 3], 255);
  EXPECT_EQ(want[3], 0);

  // Any other file size is refused, whatever it holds.
  const fs::path odd = tmp / "odd.mcd";
  make_card(odd, 2, "BATKQZ-60519GAME", {"--extra", "1"});
  uint8_t icon[1024];
  EXPECT_EQ(launcher_icon_from_memcard(odd.c_str(), serials, 2, icon, nullptr), 0);
  // The extra byte is tried with a header as well, since a headed card must also have its exact
  // length.
  make_card(odd, 2, "BATKQZ-60519GAME", {"--header", "64", "--extra", "1"});
  EXPECT_EQ(launcher_icon_from_memcard(odd.c_str(), serials, 2, icon, nullptr), 0);
  launcher_test::write_text(tmp / "tiny.mcd", "MC");
  EXPECT_EQ(launcher_icon_from_memcard((tmp / "tiny.mcd").c_str(), serials, 2, icon, nullptr), 0);
  fs::create_directory(tmp / "dir.mcd");
  EXPECT_EQ(launcher_icon_from_memcard((tmp / "dir.mcd").c_str(), serials, 2, icon, nullptr), 0);

  // No matching serial, a bad icon flag, bad arguments.
  const fs::path card = tmp / "c0.mcd";
  // This is a well-formed serial with no save on the card, so the refusal comes from the search
  // and not from the serial's form.
  const char* other[] = {"ABCD-12345"};
  EXPECT_EQ(launcher_icon_from_memcard(card.c_str(), other, 1, icon, nullptr), 0);
  make_card(tmp / "flag.mcd", 4, "BATKQZ-60519GAME", {"--flag", "0x14"});
  EXPECT_EQ(launcher_icon_from_memcard((tmp / "flag.mcd").c_str(), serials, 2, icon, nullptr), 0);
  EXPECT_EQ(launcher_icon_from_memcard(card.c_str(), serials, 0, icon, nullptr), 0);
  EXPECT_EQ(launcher_icon_from_memcard(card.c_str(), nullptr, 1, icon, nullptr), 0);
  EXPECT_EQ(launcher_icon_from_memcard("", serials, 2, icon, nullptr), 0);
  EXPECT_EQ(launcher_icon_from_memcard(card.c_str(), serials, 2, nullptr, nullptr), 0);
}

TEST(DesktopIcon, NearestBlocksAndAspectFit) {
  const auto icon = expected_icon();
  for (const int side : {256, 48}) {
    // Both sides are whole multiples of 16, so each source pixel becomes an exact block, 16 x 16
    // at side 256 and 3 x 3 at side 48, and can be compared byte for byte.
    const int block = side / 16;
    const auto out = square(icon, 16, 16, side, true);
    for (int y = 0; y < side; ++y) {
      for (int x = 0; x < side; ++x) {
        const uint8_t* got = &out[(static_cast<std::size_t>(y) * side + x) * 4];
        const uint8_t* src = &icon[((y / block) * 16 + x / block) * 4];
        ASSERT_EQ(std::memcmp(got, src, 4), 0) << side << " " << x << "," << y;
      }
    }
  }
  // 600 x 900 at side 16: 11 x 16, two transparent columns left, three right.
  const auto cover = solid(600, 900, 10, 200, 30, 255);
  // The width is 16 * 600 / 900 = 10.67, rounded to 11. That leaves 5 columns, of which 5 / 2 = 2
  // go to the left and the odd one to the right.
  const auto out = square(cover, 600, 900, 16, false);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      const uint8_t* p = &out[(y * 16 + x) * 4];
      const bool inside = x >= 2 && x < 13;
      EXPECT_EQ(p[3], inside ? 255 : 0) << x << "," << y;
      if (inside) {
        // Averaging pixels of one colour must give that same colour, with no loss from rounding
        // and no mixing with the transparent border.
        EXPECT_EQ(p[1], 200);
      }
    }
  }
  // Nothing drawn for a missing picture, and nothing written for no output or side.
  const auto empty = square({}, 0, 0, 4, false);
  // 64 bytes are 4 x 4 pixels of 4 bytes. The buffer was filled with 0xEE, so zeros mean the
  // square was cleared even though there was nothing to draw.
  EXPECT_EQ(empty, std::vector<uint8_t>(64, 0));
  launcher_icon_square(cover.data(), 600, 900, 0, 0, nullptr);
}

TEST(DesktopIcon, TransparentPixelsNeverDarkenTheirNeighbours) {
  // White opaque and transparent black in a checkerboard, shrunk and grown.
  for (const auto& size : {std::pair<int, int>{64, 64}, std::pair<int, int>{5, 7}}) {
    // The zero filling makes each skipped pixel transparent black. A plain average of such a pixel
    // with a white one would be grey, about 127; weighting colour by alpha keeps it at 255 and
    // lowers the alpha alone.
    std::vector<uint8_t> src(static_cast<std::size_t>(size.first) * size.second * 4, 0);
    for (int y = 0; y < size.second; ++y) {
      for (int x = 0; x < size.first; ++x) {
        if ((x + y) % 2) continue;
        uint8_t* p = &src[(static_cast<std::size_t>(y) * size.first + x) * 4];
        p[0] = p[1] = p[2] = p[3] = 255;
      }
    }
    for (const int side : {16, 48, 256}) {
      const auto out = square(src, size.first, size.second, side, false);
      for (std::size_t i = 0; i < out.size(); i += 4) {
        // The colour of a fully transparent pixel is never seen, so it is not checked.
        if (out[i + 3] == 0) continue;
        ASSERT_EQ(out[i], 255) << size.first << " side " << side << " at " << i / 4;
        ASSERT_EQ(out[i + 1], 255);
        ASSERT_EQ(out[i + 2], 255);
      }
    }
  }
}

TEST(DesktopIcon, IcoAndPngFilesPassTheirTools) {
  cvx_test::TempDir tmp;
  const auto cover = solid(600, 900, 10, 200, 30, 255);
  const fs::path ico = tmp / "launcher-icon.ico";
  ASSERT_EQ(launcher_icon_write_ico(ico.c_str(), cover.data(), 600, 900, 0), 1);
  // The size follows from the format: 6 bytes of header and 4 entries of 16 make 70. Each image
  // has 40 bytes of header, 4 bytes a pixel and a one-bit mask with rows padded to 4 bytes: 1,128
  // + 4,264 + 9,640 + 270,376 for sides 16, 32, 48 and 256. The sum is 285,478.
  EXPECT_EQ(fs::file_size(ico), 285478u);
  const auto icon = expected_icon();
  ASSERT_EQ(launcher_icon_write_ico(ico.c_str(), icon.data(), 16, 16, 1), 1);
  // The size depends on the four sides alone, so a 16 x 16 source gives the same length as the
  // large cover.
  EXPECT_EQ(fs::file_size(ico), 285478u);
  // PIL decodes every image of the icon (colour and mask) to the fitted square.
  for (const int side : {16, 32, 48, 256}) {
    const auto sq = square(icon, 16, 16, side, true);
    const fs::path raw = tmp / ("sq" + std::to_string(side) + ".raw");
    launcher_test::write_text(raw, std::string(sq.begin(), sq.end()));
    const auto cmp = run_tool({"/usr/bin/python3", kFixtures + "check_icon_png.py", ico.string(), raw.string(),
                               std::to_string(side)});
    EXPECT_EQ(cmp.exit_code, 0) << side << ": " << cmp.output;
  }
  const auto ident = run_tool({"/usr/bin/identify", ico.string()});
  ASSERT_EQ(ident.exit_code, 0) << ident.output;
  for (const char* size : {" 16x16 ", " 32x32 ", " 48x48 ", " 256x256 "}) {
    EXPECT_NE(ident.output.find(size), std::string::npos) << ident.output;
  }
  if (fs::exists("/usr/bin/icotool")) {
    const auto list = run_tool({"/usr/bin/icotool", "-l", ico.string()});
    ASSERT_EQ(list.exit_code, 0) << list.output;
    for (const int side : {16, 32, 48, 256}) {
      const std::string row = "--width=" + std::to_string(side) + " --height=" + std::to_string(side) + " --bit-depth=32";
      EXPECT_NE(list.output.find(row), std::string::npos) << list.output;
    }
  } else {
    std::printf("icotool (icoutils) is not installed here: its listing is left to machines that have it\n");
  }

  const fs::path png = tmp / "launcher-icon.png";
  for (const bool from_card : {false, true}) {
    const auto& src = from_card ? icon : cover;
    const int w = from_card ? 16 : 600, h = from_card ? 16 : 900;
    ASSERT_EQ(launcher_icon_write_png(png.c_str(), src.data(), w, h, 256, from_card), 1);
    // 256 rows of 1 filter byte and 1,024 pixel bytes make 262,400. Stored without compression
    // they need 5 blocks with 5 bytes of header each, plus 6 for the zlib wrapper: 262,431. The
    // signature, the header chunk and the framing of the other chunks add 57, which gives 262,488.
    EXPECT_EQ(fs::file_size(png), 262488u);
    const auto check = run_tool({"/usr/bin/pngcheck", "-v", png.string()});
    EXPECT_EQ(check.exit_code, 0) << check.output;
    const auto sq = square(src, w, h, 256, from_card);
    launcher_test::write_text(tmp / "sq.raw", std::string(sq.begin(), sq.end()));
    const auto cmp = run_tool({"/usr/bin/python3", kFixtures + "check_icon_png.py", png.string(), (tmp / "sq.raw").string()});
    EXPECT_EQ(cmp.exit_code, 0) << cmp.output;
  }
  // A side needing a single stored block, and the refused sides.
  ASSERT_EQ(launcher_icon_write_png(png.c_str(), icon.data(), 16, 16, 1, 1), 1);
  EXPECT_EQ(run_tool({"/usr/bin/pngcheck", png.string()}).exit_code, 0);
  EXPECT_EQ(launcher_icon_write_png(png.c_str(), icon.data(), 16, 16, 0, 1), 0);
  EXPECT_EQ(launcher_icon_write_png(png.c_str(), icon.data(), 16, 16, 1025, 1), 0);
  EXPECT_EQ(launcher_icon_write_ico(ico.c_str(), icon.data(), 0, 16, 1), 0);
  EXPECT_EQ(launcher_icon_write_ico(nullptr, icon.data(), 16, 16, 1), 0);
  // Neither the successful writes nor the refused ones may leave a part file.
  EXPECT_FALSE(fs::exists(tmp / "launcher-icon.ico.part"));
  EXPECT_FALSE(fs::exists(tmp / "launcher-icon.png.part"));
}

TEST(DesktopIcon, FilesAreReplacedByRenameAndKeptOnFailure) {
  cvx_test::TempDir tmp;
  const fs::path ico = tmp / "launcher-icon.ico";
  launcher_test::write_text(ico, "old icon");
  // A second name for the old file: writing in place would change what it shows.
  fs::create_hard_link(ico, tmp / "old-link");
  const auto icon = expected_icon();
  ASSERT_EQ(launcher_icon_write_ico(ico.c_str(), icon.data(), 16, 16, 1), 1);
  // A rename gives the name to a new file, while the hard link keeps the old file and its bytes.
  EXPECT_EQ(launcher_test::read_text(tmp / "old-link"), "old icon");
  EXPECT_EQ(fs::file_size(ico), 285478u);
  EXPECT_FALSE(fs::exists(tmp / "launcher-icon.ico.part"));

  // The part file cannot be created (a folder holds its name): the old icon stays whole.
  const fs::path png = tmp / "launcher-icon.png";
  launcher_test::write_text(png, "old png");
  // A folder in the way stops the part file from being opened even for root, whom permission bits
  // would not stop.
  fs::create_directory(tmp / "launcher-icon.png.part");
  EXPECT_EQ(launcher_icon_write_png(png.c_str(), icon.data(), 16, 16, 256, 1), 0);
  EXPECT_EQ(launcher_test::read_text(png), "old png");
  fs::remove(tmp / "launcher-icon.png.part");

  // The rename cannot happen (the destination is a non-empty folder): the part file goes.
  fs::create_directories(tmp / "busy.png" / "inside");
  // Here the part file is written in full and only the rename fails, so this covers the removal
  // after that last step.
  EXPECT_EQ(icon_save((tmp / "busy.png").c_str(), "data", 4), 0);
  EXPECT_TRUE(fs::is_directory(tmp / "busy.png" / "inside"));
  EXPECT_FALSE(fs::exists(tmp / "busy.png.part"));

  EXPECT_EQ(icon_save("", "x", 1), 0);
  // An icon of a folder deeper than 1,100 bytes is saved there whole.
  fs::path deep = tmp.path();
  while (deep.string().size() < 1500) deep /= std::string(200, 'd');
  // The parts of 200 bytes are each valid names, so only the length of the whole path is being
  // tested.
  fs::create_directories(deep);
  EXPECT_EQ(icon_save((deep / "icon.png").c_str(), "x", 1), 1);
  EXPECT_EQ(launcher_test::read_text(deep / "icon.png"), "x");
  EXPECT_EQ(icon_save((tmp / "ok.bin").c_str(), "x", 1), 1);
  EXPECT_EQ(launcher_test::read_text(tmp / "ok.bin"), "x");
  // Made 0644 under umask 000, as every file the program makes: never one every account may change.
  const mode_t was = ::umask(0);
  // With umask 0 nothing is masked, so the mode on disk is the one asked for at creation; a plain
  // fopen would give 0666.
  const int saved = launcher_icon_write_png((tmp / "fresh.png").c_str(), icon.data(), 16, 16, 256, 1);
  ::umask(was);
  // The result is checked after the umask is restored, because the umask is process-wide and a
  // failing ASSERT would return before putting it back.
  ASSERT_EQ(saved, 1);
  struct stat st {};
  ASSERT_EQ(::stat((tmp / "fresh.png").c_str(), &st), 0);
  // The mask drops the file type bits but keeps setuid, setgid and sticky, so none of those may be
  // set either.
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}
