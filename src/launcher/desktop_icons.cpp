// Desktop icon files written by hand (no image library): a four-size ICO and an RGBA PNG with a
// stored-deflate stream. The save icon is read from a memory-card image that the player names,
// so every offset into it is checked against the card before it is read.
#include "launcher/desktop_icons.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/launcher_checksums.h"
#include "platform/atomic_file.h"

namespace {

// A raw card is 16 blocks of 8,192 bytes (131,072). The directory frames of 128 bytes lie at its
// start, and frame n describes block n.
constexpr std::size_t kCardBytes = 131072;
constexpr std::size_t kFrameBytes = 128;
constexpr std::size_t kBlockBytes = 8192;

// The raw card of a card image file: the last 131,072 bytes of a file that is exactly a raw
// card or a raw card behind a 64- or 3,904-byte header. Anything else is refused unread.
bool read_card(const char* path, std::vector<uint8_t>* card) {
  // O_NONBLOCK keeps the open from hanging when the named path is a FIFO; the S_ISREG test then
  // refuses it.
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  const auto size = ok ? static_cast<std::uint64_t>(st.st_size) : 0;
  ok = ok && (size == kCardBytes || size == kCardBytes + 64 || size == kCardBytes + 3904);
  if (ok) {
    card->assign(kCardBytes, 0);
    std::size_t got = 0;
    // The header length is what the file has beyond the raw card, so base is 0, 64 or 3,904 and
    // offset 0 in the buffer is the first card byte.
    const off_t base = static_cast<off_t>(size - kCardBytes);
    while (got < kCardBytes) {
      const ssize_t n = ::pread(fd, card->data() + got, kCardBytes - got, base + static_cast<off_t>(got));
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    // A read error or a file that shrank after fstat ends the loop early, and the partly filled
    // buffer is reported as a failure.
    ok = got == kCardBytes;
  }
  ::close(fd);
  return ok;
}

// Assembles the value byte by byte, so it works at unaligned addresses and on any host byte order.
uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

bool is_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Letters upper-cased and digits, everything else dropped; empty when the result would be
// longer than 15 characters.
std::string serial_key(const char* s, std::size_t limit) {
  std::string out;
  // The limit is tested before the character is read, so a name field without a terminator is not
  // read past its end.
  for (std::size_t i = 0; i < limit && s[i]; ++i) {
    if (!is_alnum(s[i])) continue;
    out += upper(s[i]);
    if (out.size() > 15) return {};
  }
  return out;
}

// Copies the top three bits into the low ones so the full range is reached: 0 gives 0, 16 gives
// 132 and 31 gives 255.
uint8_t widen5(unsigned c) { return static_cast<uint8_t>((c << 3) | (c >> 2)); }

uint8_t clamp_round(double v) {
  const double r = std::floor(v + 0.5);
  return static_cast<uint8_t>(r < 0 ? 0 : r > 255 ? 255 : r);
}

// Turns sums over source pixels into one RGBA pixel. s_area sums the weights, s_a weight times
// alpha, s_c weight times alpha times colour. Dividing colour by s_a keeps transparent pixels from
// darkening edges: half opaque red and half transparent black gives s_area 1, s_a 127.5 and s_c[0]
// 32,512.5, so red stays 255 and alpha rounds to 128.
void put_weighted(uint8_t* dst, double s_area, double s_a, const double s_c[3]) {
  if (!(s_a > 0.0) || !(s_area > 0.0)) {
    std::memset(dst, 0, 4);
    return;
  }
  for (int k = 0; k < 3; ++k) dst[k] = clamp_round(s_c[k] / s_a);
  dst[3] = clamp_round(s_a / s_area);
}

void put_be32(std::vector<uint8_t>& v, uint32_t x) {
  for (int s = 24; s >= 0; s -= 8) v.push_back(static_cast<uint8_t>(x >> s));
}
void put_le16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(static_cast<uint8_t>(x));
  v.push_back(static_cast<uint8_t>(x >> 8));
}
void put_le32(std::vector<uint8_t>& v, uint32_t x) {
  put_le16(v, x & 0xFFFF);
  put_le16(v, x >> 16);
}

// The PNG length field counts the data alone, while the CRC covers the four type bytes and the
// data, hence the joined buffer.
void put_chunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& data) {
  put_be32(out, static_cast<uint32_t>(data.size()));
  std::vector<uint8_t> typed(type, type + 4);
  typed.insert(typed.end(), data.begin(), data.end());
  out.insert(out.end(), typed.begin(), typed.end());
  put_be32(out, tessilui_crc32_compute(typed.data(), typed.size()));
}

// The ICO writer has the number of sizes fixed in its entry count and first offset, so a change
// here must be made there and in its reserve too.
constexpr int kIcoSides[4] = {16, 32, 48, 256};

// 40 header bytes, four bytes per pixel, and a one-bit mask whose rows are padded to 32 bits. Side
// 16 gives 40 + 1,024 + 64 = 1,128.
uint32_t ico_image_bytes(int side) {
  const uint32_t s = static_cast<uint32_t>(side);
  return 40 + 4 * s * s + s * 4 * ((s + 31) / 32);
}

}  // namespace

extern "C" {

// Walks the directory in slot order, so the lowest matching slot wins whatever the order of the
// serials. A slot that fails a test is skipped and the search goes on; rgba16 and slot_out are
// written for a match alone.
int launcher_icon_from_memcard(const char* card_path, const char* const* serials, int count, uint8_t* rgba16,
                               int* slot_out) {
  if (!card_path || !*card_path || !serials || count <= 0 || !rgba16) return 0;
  std::vector<uint8_t> card;
  if (!read_card(card_path, &card)) return 0;
  if (card[0] != 'M' || card[1] != 'C') return 0;
  for (int n = 1; n <= 15; ++n) {
    const std::size_t frame = kFrameBytes * static_cast<std::size_t>(n);
    if (frame + kFrameBytes > card.size()) break;
    const uint8_t* dir = card.data() + frame;
    if (le32(dir) != 0x51u) continue;
    const char* name = reinterpret_cast<const char*>(dir + 10);
    // All twelve bytes must be non-zero, so the ten characters taken from offset 2 are real name
    // text.
    if (std::memchr(name, 0, 12)) continue;
    const std::string product = serial_key(name + 2, 10);
    if (product.empty()) continue;
    bool match = false;
    for (int i = 0; i < count && !match; ++i) {
      if (!serials[i]) continue;
      // The largest size_t as limit leaves the terminator as the end. Both sides are normalised,
      // so "abcd-12345" and "ABCD12345" match.
      const std::string key = serial_key(serials[i], static_cast<std::size_t>(-1));
      match = !key.empty() && key == product;
    }
    if (!match) continue;
    const std::size_t block = kBlockBytes * static_cast<std::size_t>(n);
    if (block + 0x100 > card.size()) continue;
    const uint8_t* title = card.data() + block;
    if (title[0] != 'S' || title[1] != 'C' || title[2] < 0x11 || title[2] > 0x13) continue;
    // Sixteen two-byte colours fill 0x60 to 0x7F and 256 four-bit pixels fill 0x80 to 0xFF, which
    // is why 0x100 bytes of the block were checked above.
    const uint8_t* clut = title + 0x60;
    const uint8_t* pixels = title + 0x80;
    for (int p = 0; p < 256; ++p) {
      const uint8_t byte = pixels[p / 2];
      // The low half of a byte is the left pixel: 0x21 gives colour index 1, then index 2.
      const unsigned index = (p & 1) ? (byte >> 4) : (byte & 15);
      const unsigned colour = clut[index * 2] | (static_cast<unsigned>(clut[index * 2 + 1]) << 8);
      uint8_t* dst = rgba16 + p * 4;
      // A colour word of exactly zero is transparent. Black with the top bit set (0x8000) is not
      // zero and stays opaque.
      if (colour == 0) {
        std::memset(dst, 0, 4);
        continue;
      }
      dst[0] = widen5(colour & 31);
      dst[1] = widen5((colour >> 5) & 31);
      dst[2] = widen5((colour >> 10) & 31);
      dst[3] = 255;
    }
    if (slot_out) *slot_out = n;
    return 1;
  }
  return 0;
}

// Clears the square first, so margins are transparent and an unusable source leaves it blank; for
// that reason out must not overlap rgba. The picture is then drawn by nearest pixel, by area
// average when it shrinks, or else by bilinear blending.
void launcher_icon_square(const uint8_t* rgba, int w, int h, int side, int nearest, uint8_t* out) {
  if (!out || side <= 0) return;
  const std::size_t s = static_cast<std::size_t>(side);
  std::memset(out, 0, s * s * 4);
  if (!rgba || w <= 0 || h <= 0) return;
  const int64_t W = w, H = h, S = side;
  int64_t fw, fh;
  // The longer side fills the square and the other is scaled with rounding: 300 x 200 into 48
  // gives 48 x 32, with 8 clear rows above and below.
  if (w < h) {
    fw = (S * W + H / 2) / H;
    fh = S;
  } else {
    fw = S;
    fh = (S * H + W / 2) / W;
  }
  // A very thin picture can round to zero, as 1000 x 1 into 16 does; one pixel keeps it visible
  // and the divisions by fw and fh valid.
  fw = std::max<int64_t>(fw, 1);
  fh = std::max<int64_t>(fh, 1);
  const int64_t ox = (S - fw) / 2, oy = (S - fh) / 2;
  auto src = [&](int64_t x, int64_t y) { return rgba + (static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)) * 4; };
  auto dst = [&](int64_t c, int64_t r) { return out + (static_cast<std::size_t>(oy + r) * s + static_cast<std::size_t>(ox + c)) * 4; };

  if (nearest) {
    for (int64_t r = 0; r < fh; ++r) {
      // Samples at the centre of the target pixel in whole numbers. The result stays below H
      // because 2r + 1 is less than 2fh; from 16 to 32 rows, source rows come out as 0, 0, 1, 1
      // and so on.
      const int64_t sy = (2 * r + 1) * H / (2 * fh);
      for (int64_t c = 0; c < fw; ++c) {
        const int64_t sx = (2 * c + 1) * W / (2 * fw);
        std::memcpy(dst(c, r), src(sx, sy), 4);
      }
    }
    return;
  }
  if (fw < W || fh < H) {
    for (int64_t r = 0; r < fh; ++r) {
      // The target pixel covers the source span y0..y1, and partly covered source pixels count by
      // their share. From 3 to 2 columns, the first target takes column 0 with weight 1 and column
      // 1 with weight 0.5.
      const double y0 = static_cast<double>(r) * H / fh, y1 = static_cast<double>(r + 1) * H / fh;
      for (int64_t c = 0; c < fw; ++c) {
        const double x0 = static_cast<double>(c) * W / fw, x1 = static_cast<double>(c + 1) * W / fw;
        double s_area = 0, s_a = 0, s_c[3] = {0, 0, 0};
        // The cap at H stops a rounding error in y1 from reaching a row past the picture.
        const int64_t sy_end = std::min<int64_t>(H, static_cast<int64_t>(std::ceil(y1)));
        const int64_t sx_end = std::min<int64_t>(W, static_cast<int64_t>(std::ceil(x1)));
        for (int64_t sy = static_cast<int64_t>(std::floor(y0)); sy < sy_end; ++sy) {
          const double wy = std::min(y1, static_cast<double>(sy + 1)) - std::max(y0, static_cast<double>(sy));
          if (wy <= 0) continue;
          for (int64_t sx = static_cast<int64_t>(std::floor(x0)); sx < sx_end; ++sx) {
            const double wx = std::min(x1, static_cast<double>(sx + 1)) - std::max(x0, static_cast<double>(sx));
            if (wx <= 0) continue;
            const uint8_t* p = src(sx, sy);
            const double area = wx * wy;
            const double aw = area * p[3];
            s_area += area;
            s_a += aw;
            for (int k = 0; k < 3; ++k) s_c[k] += aw * p[k];
          }
        }
        put_weighted(dst(c, r), s_area, s_a, s_c);
      }
    }
    return;
  }
  for (int64_t r = 0; r < fh; ++r) {
    // Maps pixel centres onto each other; the clamp repeats the edge pixels. From 2 to 4 columns,
    // x is 0 (clamped from -0.25), 0.25, 0.75 and 1. At equal size each pixel maps to itself.
    double y = (static_cast<double>(r) + 0.5) * H / fh - 0.5;
    y = std::clamp(y, 0.0, static_cast<double>(H - 1));
    const int64_t y0 = static_cast<int64_t>(std::floor(y));
    const int64_t y1 = std::min<int64_t>(y0 + 1, H - 1);
    const double fy = y - static_cast<double>(y0);
    for (int64_t c = 0; c < fw; ++c) {
      double x = (static_cast<double>(c) + 0.5) * W / fw - 0.5;
      x = std::clamp(x, 0.0, static_cast<double>(W - 1));
      const int64_t x0 = static_cast<int64_t>(std::floor(x));
      const int64_t x1 = std::min<int64_t>(x0 + 1, W - 1);
      const double fx = x - static_cast<double>(x0);
      const uint8_t* q[4] = {src(x0, y0), src(x1, y0), src(x0, y1), src(x1, y1)};
      const double wt[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
      double s_area = 0, s_a = 0, s_c[3] = {0, 0, 0};
      for (int k = 0; k < 4; ++k) {
        const double aw = wt[k] * q[k][3];
        s_area += wt[k];
        s_a += aw;
        for (int ch = 0; ch < 3; ++ch) s_c[ch] += aw * q[k][ch];
      }
      put_weighted(dst(c, r), s_area, s_a, s_c);
    }
  }
}

int launcher_icon_write_ico(const char* path, const uint8_t* rgba, int w, int h, int nearest) {
  if (!path || !*path || !rgba || w <= 0 || h <= 0) return 0;
  try {
    std::vector<uint8_t> file;
    // The exact file size: 70 bytes of directory plus images of 1,128, 4,264, 9,640 and 270,376
    // bytes.
    file.reserve(285478);
    put_le16(file, 0);
    put_le16(file, 1);
    put_le16(file, 4);
    // Image data begins after the 6-byte header and four 16-byte entries. The images must follow
    // in the same order as the entries, since the offsets are summed in advance.
    uint32_t offset = 6 + 16 * 4;
    for (const int side : kIcoSides) {
      // The field is one byte, and the ICO format reads 0 as 256.
      file.push_back(static_cast<uint8_t>(side == 256 ? 0 : side));
      file.push_back(static_cast<uint8_t>(side == 256 ? 0 : side));
      file.push_back(0);
      file.push_back(0);
      put_le16(file, 1);
      put_le16(file, 32);
      put_le32(file, ico_image_bytes(side));
      put_le32(file, offset);
      offset += ico_image_bytes(side);
    }
    std::vector<uint8_t> square;
    for (const int side : kIcoSides) {
      const std::size_t s = static_cast<std::size_t>(side);
      square.assign(s * s * 4, 0);
      launcher_icon_square(rgba, w, h, side, nearest, square.data());
      put_le32(file, 40);
      put_le32(file, static_cast<uint32_t>(side));
      // The height in an icon's bitmap header counts the colour rows and the mask rows together,
      // so it is doubled.
      put_le32(file, static_cast<uint32_t>(2 * side));
      put_le16(file, 1);
      put_le16(file, 32);
      put_le32(file, 0);
      put_le32(file, ico_image_bytes(side) - 40);
      for (int k = 0; k < 4; ++k) put_le32(file, 0);
      // Bitmap rows run from bottom to top and pixels are stored as blue, green, red, alpha.
      for (std::size_t row = s; row-- > 0;) {
        for (std::size_t col = 0; col < s; ++col) {
          const uint8_t* p = square.data() + (row * s + col) * 4;
          file.push_back(p[2]);
          file.push_back(p[1]);
          file.push_back(p[0]);
          file.push_back(p[3]);
        }
      }
      const std::size_t mask_row = 4 * ((s + 31) / 32);
      for (std::size_t row = s; row-- > 0;) {
        std::vector<uint8_t> bits(mask_row, 0);
        for (std::size_t col = 0; col < s; ++col) {
          // A set mask bit means transparent, with the leftmost pixel in the highest bit: column 9
          // is 0x40 in byte 1.
          if (square[(row * s + col) * 4 + 3] == 0) bits[col / 8] |= static_cast<uint8_t>(0x80u >> (col % 8));
        }
        file.insert(file.end(), bits.begin(), bits.end());
      }
    }
    return icon_save(path, file.data(), file.size());
  } catch (...) {
    // Failed allocations end here, so no exception crosses the C interface.
    return 0;
  }
}

int launcher_icon_write_png(const char* path, const uint8_t* rgba, int w, int h, int side, int nearest) {
  if (!path || !*path || !rgba || w <= 0 || h <= 0 || side < 1 || side > 1024) return 0;
  try {
    const std::size_t s = static_cast<std::size_t>(side);
    std::vector<uint8_t> square(s * s * 4, 0);
    launcher_icon_square(rgba, w, h, side, nearest, square.data());
    std::vector<uint8_t> raw;
    raw.reserve(s * (4 * s + 1));
    for (std::size_t row = 0; row < s; ++row) {
      // Each PNG row starts with a filter byte; 0 means the row is stored unfiltered.
      raw.push_back(0);
      raw.insert(raw.end(), square.begin() + static_cast<std::ptrdiff_t>(row * s * 4),
                 square.begin() + static_cast<std::ptrdiff_t>((row + 1) * s * 4));
    }
    std::vector<uint8_t> z{0x78, 0x01};
    std::size_t pos = 0;
    do {
      // A stored deflate block has a 16-bit length, so the rows are cut up. Side 256 gives 262,400
      // bytes: four full blocks and one of 260.
      const std::size_t n = std::min<std::size_t>(65535, raw.size() - pos);
      // Bit 0 marks the last block; the zero bits above it select the stored type and pad the
      // byte.
      z.push_back(pos + n == raw.size() ? 1 : 0);
      put_le16(z, static_cast<uint32_t>(n));
      put_le16(z, static_cast<uint32_t>(~n & 0xFFFF));
      z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(pos),
               raw.begin() + static_cast<std::ptrdiff_t>(pos + n));
      pos += n;
    } while (pos < raw.size());
    // Adler-32 over the uncompressed rows, as zlib requires. It is written high byte first, unlike
    // the block lengths.
    uint32_t a = 1, b = 0;
    for (const uint8_t byte : raw) {
      a = (a + byte) % 65521;
      b = (b + a) % 65521;
    }
    put_be32(z, (b << 16) | a);
    std::vector<uint8_t> file{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<uint8_t> ihdr;
    put_be32(ihdr, static_cast<uint32_t>(side));
    put_be32(ihdr, static_cast<uint32_t>(side));
    // Eight bits per channel, colour type 6 (RGBA), then default compression and filter methods
    // and no interlacing.
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    put_chunk(file, "IHDR", ihdr);
    put_chunk(file, "IDAT", z);
    put_chunk(file, "IEND", {});
    return icon_save(path, file.data(), file.size());
  } catch (...) {
    return 0;
  }
}

int icon_save(const char* path, const void* data, size_t length) {
  if (!path || !*path || (!data && length)) return 0;
  const std::string dest(path);
  // The part file sits in the destination's own folder, so the rename does not have to cross file
  // systems.
  const std::string part = dest + ".part";
  std::string error;
  const std::string_view bytes(static_cast<const char*>(data), length);
  // Renaming over the destination replaces it atomically: the old icon stays whole until the
  // new one is complete and synced, and is never removed to make room.
  if (!cvx::platform::write_file_synced(part, bytes, &error) ||
      !cvx::platform::replace_file_synced(part, dest, &error)) {
    ::unlink(part.c_str());
    return 0;
  }
  return 1;
}

}  // extern "C"
