// Disc files for the guest (LoadExec): no mod plan view exists yet, so this reads the bound
// disc image's ISO9660 file system directly.
#include "mods/mod_disc_files.h"

#include <string>

#include "disc/iso_reader.h"

namespace {
std::string s_disc_path;
}

extern "C" {

void psx_mod_set_disc_image(const char* path) { s_disc_path = path ? path : ""; }

int psx_mod_read_disc_file(const char* path, uint8_t* buffer, uint32_t capacity, uint32_t* size) {
    if (!path || !*path || s_disc_path.empty()) return 0;
    PS1::ISOReader reader;
    if (!reader.Open(s_disc_path)) return 0;
    PS1::ISOFileEntry entry;
    if (!reader.FindFile(path, &entry) || entry.is_directory) return 0;
    if (!buffer) {
        if (capacity != 0) return 0;
        if (size) *size = entry.size;
        return 1;
    }
    if (capacity < entry.size) return 0;
    if (entry.size != 0 && reader.ReadFile(entry, 0, buffer, entry.size) != entry.size) return 0;
    if (size) *size = entry.size;
    return 1;
}

}  // extern "C"

namespace CorvantixV4 {

bool mod_read_disc_file_at(const std::string& path, std::vector<uint8_t>& bytes, uint32_t& first_lba) {
    bytes.clear();
    if (path.empty() || s_disc_path.empty()) return false;
    PS1::ISOReader reader;
    if (!reader.Open(s_disc_path)) return false;
    PS1::ISOFileEntry entry;
    if (!reader.FindFile(path, &entry) || entry.is_directory) return false;
    bytes.resize(entry.size);
    if (entry.size != 0 && reader.ReadFile(entry, 0, bytes.data(), entry.size) != entry.size) {
        bytes.clear();
        return false;
    }
    first_lba = entry.lba;
    return true;
}

}  // namespace CorvantixV4
