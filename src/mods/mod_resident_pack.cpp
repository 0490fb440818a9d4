#include "mods/mod_resident_pack.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mods/mod_disc_files.h"
#include "mods/mod_guest_services.h"
#include "state/hash_sha256.h"

struct PSXResidentPack {
    std::string key;  // what the pack was prepared from: the request's title, format and rows
    struct File {
        uint32_t first_lba;
        std::vector<uint8_t> bytes;
    };
    std::vector<File> files;
};

namespace {

std::vector<std::unique_ptr<PSXResidentPack>>& packs() {
    static std::vector<std::unique_ptr<PSXResidentPack>> list;
    return list;
}

bool format_ok(const char* s) {
    if (!s || !*s) return false;
    for (; *s; ++s)
        if (!((*s >= 'a' && *s <= 'z') || (*s >= 'A' && *s <= 'Z') || (*s >= '0' && *s <= '9') || *s == '_' ||
              *s == '-' || *s == '.'))
            return false;
    return true;
}

std::string hex_digest(const uint8_t* bytes, size_t length) {
    uint8_t digest[32];
    char hex[65];
    psx_sha256_compute(bytes, length, digest);
    psx_sha256_to_hex(digest, hex);
    return hex;
}

const PSXResidentPack* refuse(const char* title, const std::string& why) {
    std::fprintf(stderr, "resident pack %s: %s\n", title ? title : "?", why.c_str());
    return nullptr;
}

}  // namespace

namespace CorvantixV4 {
void mod_resident_packs_reset() { packs().clear(); }
}  // namespace CorvantixV4

extern "C" {

const PSXResidentPack* psx_resident_prepare(const PSXResidentSpec* spec) {
    if (!spec || spec->record_size != sizeof(PSXResidentSpec) || !spec->title || !format_ok(spec->format) ||
        !spec->files || spec->file_count == 0 || spec->strict > 1)
        return refuse(spec ? spec->title : nullptr, "invalid resident pack request");
    std::string key = std::string(spec->title) + '\n' + spec->format;
    for (uint32_t i = 0; i < spec->file_count; ++i) {
        const PSXResidentFile& row = spec->files[i];
        if (!row.path || !row.sha256) return refuse(spec->title, "invalid resident pack request");
        key += '\n' + std::string(row.path) + ' ' + std::to_string(row.size) + ' ' + row.sha256;
    }
    for (const auto& p : packs())
        if (p->key == key) return p.get();

    auto pack = std::make_unique<PSXResidentPack>();
    pack->key = key;
    for (uint32_t i = 0; i < spec->file_count; ++i) {
        const PSXResidentFile& row = spec->files[i];
        PSXResidentPack::File file;
        if (!CorvantixV4::mod_read_disc_file_at(row.path, file.bytes, file.first_lba))
            return refuse(spec->title, std::string(row.path) + ": cannot be read from the disc");
        const bool stock = file.bytes.size() == row.size && hex_digest(file.bytes.data(), file.bytes.size()) == row.sha256;
        if (!stock && spec->strict) return refuse(spec->title, std::string(row.path) + ": differs from the original disc");
        if (spec->validator && !spec->validator(pack.get(), i, file.bytes.data(), static_cast<uint32_t>(file.bytes.size()),
                                                stock ? 1 : 0, spec->validator_context))
            return refuse(spec->title, std::string(row.path) + ": refused by the pack's validator");
        pack->files.push_back(std::move(file));
    }
    packs().push_back(std::move(pack));
    return packs().back().get();
}

const uint8_t* psx_resident_find_lba(const PSXResidentPack* pack, uint32_t lba, uint32_t length,
                                     uint32_t* file_index) {
    if (!pack) return nullptr;
    for (size_t i = 0; i < pack->files.size(); ++i) {
        const PSXResidentPack::File& f = pack->files[i];
        if (lba < f.first_lba) continue;
        const uint64_t offset = static_cast<uint64_t>(lba - f.first_lba) * 2048u;
        if (offset + length > f.bytes.size()) continue;
        if (file_index) *file_index = static_cast<uint32_t>(i);
        return f.bytes.data() + offset;
    }
    return nullptr;
}

uint32_t psx_resident_file_lba(const PSXResidentPack* pack, uint32_t index) {
    return pack && index < pack->files.size() ? pack->files[index].first_lba : 0;
}

int psx_resident_guest_ranges_match(const PSXGuestRange* ranges, uint32_t count, const char* digest_hex) {
    if (!ranges || count == 0 || !digest_hex) return 0;
    PsxSha256Ctx ctx;
    psx_sha256_init(&ctx);
    for (uint32_t i = 0; i < count; ++i) {
        if (ranges[i].end < ranges[i].first) return 0;
        for (uint32_t a = ranges[i].first; a != ranges[i].end; ++a) {
            const uint8_t b = psx_mod_read_byte(a);
            psx_sha256_update(&ctx, &b, 1);
        }
    }
    uint8_t digest[32];
    char hex[65];
    psx_sha256_final(&ctx, digest);
    psx_sha256_to_hex(digest, hex);
    return std::strcmp(hex, digest_hex) == 0 ? 1 : 0;
}

}  // extern "C"

// The plugin interface fixes the record at 72 bytes on 64-bit hosts.
static_assert(sizeof(void*) != 8 || sizeof(PSXResidentSpec) == 72, "PSXResidentSpec is 72 bytes");
