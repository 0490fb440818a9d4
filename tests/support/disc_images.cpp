/*
 * Builds a raw 2352-byte-per-sector image in memory from a 2048-byte-per-sector ISO and writes it
 * out in one go.
 */
#include "support/disc_images.h"

#include <cstring>
#include <vector>

#include "mods/mod_disc_view.h"
#include "support/machine_fixture.h"

namespace cvx_test {

void write_raw_mode2_image(const std::filesystem::path& iso, const std::filesystem::path& bin, uint32_t mode1_lba) {
    const std::vector<uint8_t> user = read_file(iso);
    const size_t n = user.size() / 2048;
    std::vector<uint8_t> raw(n * 2352, 0);
    // Packs two decimal digits into a byte: 59 becomes 0x59.
    auto bcd = [](uint32_t v) { return static_cast<uint8_t>((v / 10) << 4 | (v % 10)); };
    for (size_t l = 0; l < n; ++l) {
        uint8_t* s = raw.data() + l * 2352;
        std::memset(s + 1, 0xFF, 10);
        // Disc addresses start 150 sectors (two seconds) in, at 75 sectors a second: sector 0 is
        // 00:02:00 and sector 16 is 00:02:16.
        const uint32_t a = static_cast<uint32_t>(l) + 150;
        s[12] = bcd(a / 4500);
        s[13] = bcd(a / 75 % 60);
        s[14] = bcd(a % 75);
        if (l == mode1_lba) {
            s[15] = 1;
            std::memcpy(s + 16, user.data() + l * 2048, 2048);
            continue;
        }
        s[15] = 2;
        s[18] = s[22] = 0x08;
        std::memcpy(s + 24, user.data() + l * 2048, 2048);
        // The checksum covers the 8 subheader bytes and the 2048 data bytes, and sits right behind
        // them at 16 + 2056 = 2072.
        const uint32_t edc = CorvantixV4::cd_edc(s + 16, 2056);
        std::memcpy(s + 2072, &edc, 4);
    }
    write_file(bin, raw);
}

}  // namespace cvx_test
