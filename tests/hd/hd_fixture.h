// Helpers for the HD texture tests: images made by Pillow at test time, small files, python.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/machine_fixture.h"

namespace hd_test {

namespace fs = std::filesystem;

// Debian's own interpreter: python3-pil is installed for it, whatever python3 comes first on PATH.
inline std::string py(const std::string& code) {
    cvx_test::TempDir tmp;
    std::ofstream(tmp / "s.py") << code;
    std::string out;
    cvx_test::run_command("/usr/bin/python3 '" + (tmp / "s.py").string() + "'", &out);
    return out;
}

// An image of w x h made by Pillow: format "PNG", "JPEG" or "WEBP"; pixel (x, y) = ((x*7)&255,
// (y*5)&255, (x+y)&255, 255) for small images, one colour for large ones.
inline void make_image(const fs::path& p, int w, int h, const std::string& format, bool animated = false) {
    fs::create_directories(p.parent_path());
    std::ostringstream s;
    s << "from PIL import Image\n"
      << "im = Image.new('RGBA', (" << w << "," << h << "), (10, 20, 30, 255))\n";
    if (w * h <= 65536)  // large images stay one colour: only their size matters to the tests
        s << "im.putdata([((x*7)&255, (y*5)&255, (x+y)&255, 255) for y in range(" << h << ") for x in range(" << w
          << ")])\n";
    if (animated)
        s << "im2 = im.transpose(Image.FLIP_LEFT_RIGHT)\nim.save('" << p.string()
          << "', 'WEBP', save_all=True, append_images=[im2], duration=100, lossless=True)\n";
    else if (format == "JPEG")
        s << "im.convert('RGB').save('" << p.string() << "', 'JPEG', quality=95)\n";
    else if (format == "WEBP")
        s << "im.save('" << p.string() << "', 'WEBP', lossless=True)\n";
    else
        s << "im.save('" << p.string() << "', 'PNG')\n";
    py(s.str());
}

// Pillow's RGBA of a file, as bytes.
inline std::vector<uint8_t> pillow_rgba(const fs::path& p) {
    cvx_test::TempDir tmp;
    py("from PIL import Image\nopen('" + (tmp / "o").string() + "','wb').write(Image.open('" + p.string() +
       "').convert('RGBA').tobytes())\n");
    std::ifstream in(tmp / "o", std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline std::vector<uint8_t> bytes_of(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void write_text(const fs::path& p, const std::string& t) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << t;
}

}  // namespace hd_test
