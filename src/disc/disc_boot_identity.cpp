/*
 * Names a disc by the boot executable that SYSTEM.CNF leads to: the bytes after its header are
 * hashed, and the first 8 bytes of the digest follow the file name, cut to 64 characters.
 */
#include "disc/disc_boot_identity.h"

#include <cctype>
#include <cstdlib>
#include <optional>

#include "disc/disc_boot_image.h"
#include "base/hash_sha256.h"

std::string psx_disc_boot_identity(const std::string& disc_path) {
    uint32_t size = 0;
    std::string boot_path;
    std::optional<PsxDiscBootHeader> header;
    uint8_t* exe = psx_read_disc_boot_image(std::string(), disc_path, &size, &boot_path, &header, nullptr);
    if (!exe) return {};
    uint8_t d[32];
    psx_sha256_compute(exe, size, d);
    std::free(exe);
    std::string name = psx_disc_file_name(boot_path);
    if (name.empty()) name = "BOOT";
    char hex[65];
    psx_sha256_to_hex(d, hex);
    return name.substr(0, 64) + "-" + std::string(hex, 16);
}
