// Disc files for plugins, resident packs and the kernel's executable loader (LoadExec), read
// through the disc under the plan.
#include "kernel/mod_disc_files.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "disc/iso_reader.h"
#include "mods/mod_disc_view.h"
#include "mods/mod_runtime_state.h"

namespace {
std::string s_disc_path;
constexpr uint32_t kMaxFileBytes = 737280000;
}  // namespace

extern "C" {

void psx_mod_set_disc_image(const char* path) { s_disc_path = path ? path : ""; }

int mod_runtime_disc_plan_rejected(void) { return CorvantixV4::mod_runtime_state().disc_plan_rejected ? 1 : 0; }

void mod_runtime_set_executable_image(uint32_t text_addr, uint32_t text_size) {
    CorvantixV4::RuntimeMods& s = CorvantixV4::mod_runtime_state();
    s.exe_image_address = text_addr;
    s.exe_image_size = text_size;
}

// Resolves the disc through mounted_disc_path(), so an installed resolver wins over the path bound
// above. With nothing mounted the string is empty and the image read returns 0.
int psx_mod_read_disc_file(const char* path, uint8_t* buffer, uint32_t capacity, uint32_t* size) {
    if (size) *size = 0;
    const std::string disc = CorvantixV4::mounted_disc_path().string();
    return psx_mod_read_disc_image_file(disc.c_str(), path, buffer, capacity, size);
}

int psx_mod_read_disc_image_file(const char* image, const char* path, uint8_t* buffer, uint32_t capacity,
                                 uint32_t* size) {
    return CorvantixV4::mod_view_read_disc_image_file(CorvantixV4::mod_runtime_state(), image, path, buffer, capacity,
                                                      size);
}

}  // extern "C"

int CorvantixV4::mod_view_read_disc_image_file(RuntimeMods& s, const char* image, const char* path, uint8_t* buffer,
                                               uint32_t capacity, uint32_t* size) {
    // size is required even when a buffer is given. It is zeroed first and set again on success
    // alone, so a failed call leaves it at 0.
    if (!size) return 0;
    *size = 0;
    if (!path || !*path || (!buffer && capacity != 0)) return 0;
    if (!image || !*image) return 0;
    PS1::ISOReader reader;
    if (!reader.Open(image)) return 0;
    uint32_t lba = 0, bytes = 0;
    bool dir = false;
    // An empty file fails just like a missing one, so a success here means a size of at least 1.
    if (!CorvantixV4::find_file_of(s, reader, path, &lba, &bytes, &dir, nullptr) || dir || bytes == 0 ||
        bytes > kMaxFileBytes)
        return 0;
    if (!buffer) {
        *size = bytes;
        return 1;
    }
    if (capacity < bytes) return 0;
    void (*progress)() = CorvantixV4::mod_runtime_progress_hook();
    uint8_t sector[2048];
    // The size cap above keeps bytes + 2047 within 32 bits. A file of 5000 bytes takes 3 sectors,
    // and the last one copies 904 bytes.
    const uint32_t sectors = (bytes + 2047) / 2048;
    for (uint32_t k = 0; k < sectors; ++k) {
        if (progress && k % 1024 == 0) progress();
        // A failure partway leaves the earlier sectors in the buffer while *size still reads 0.
        if (!CorvantixV4::read_user_sector_of(s, reader, lba + k, sector)) return 0;
        const uint32_t at = k * 2048, n = std::min<uint32_t>(2048, bytes - at);
        std::memcpy(buffer + at, sector, n);
    }
    if (progress) progress();
    *size = bytes;
    return 1;
}



namespace CorvantixV4 {

const std::string& mod_bound_disc_image() { return s_disc_path; }

bool mod_read_disc_file_at(const std::string& path, std::vector<uint8_t>& bytes, uint32_t& first_lba) {
    uint32_t size = 0;
    // A maximum of 0 means no limit from the caller. The data arrives in whole sectors, so a
    // 3000-byte file comes back as 4096 bytes until the resize cuts the padding.
    if (!mod_runtime_read_disc_file_sectors(path, 0, &bytes, &first_lba, &size, nullptr)) return false;
    bytes.resize(size);
    return true;
}

}  // namespace CorvantixV4
