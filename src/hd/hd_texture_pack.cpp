// Opening a numeric-PNG pack: layout discovery, Hashes.ini, the entries and the pack identity.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "hd/hd_texture_pack_internal.h"
#include "platform/config_door.h"
#include "platform/regular_file.h"
#include "base/hash_crc32.h"

namespace fs = std::filesystem;

namespace cvx::hd {

namespace {

// A string of nothing but spaces comes back empty, since a stops at b. The casts matter because
// isspace is undefined for negative char values.
std::string trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return s.substr(a, b - a);
}

// Takes one to eight digits with no prefix or sign, so the shifts cannot push a digit out of 32
// bits. "1aF" goes through 1 and 0x1A to 0x1AF. *out is written only on success.
bool parse_hex32(const std::string& s, uint32_t* out) {
    if (s.empty() || s.size() > 8) return false;
    uint32_t v = 0;
    for (char c : s) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return false;
        v = v << 4 | uint32_t(d);
    }
    *out = v;
    return true;
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The extension is compared without case, and the outputs are set only when the whole name parses.
bool parse_png_filename(const fs::path& name, uint32_t* crc, uint32_t* clut) {
    const std::string s = name.filename().string();
    if (s.size() < 4 || lower(s.substr(s.size() - 4)) != ".png") return false;
    const std::string stem = s.substr(0, s.size() - 4);
    // A second dot refuses the file, so a name such as "1a-0.old.png" is not taken for the key
    // 1a-0.
    if (stem.find('.') != std::string::npos) return false;
    return parse_key_text(stem, crc, clut);
}

// The path is turned into UTF-8 whatever encoding the host uses for paths, then copied byte by
// byte because u8string yields char8_t.
std::string utf8(const fs::path& p) {
    const std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

// The fixed name comes from case-insensitive file systems: the exact name first, then one entry
// whose name matches it ignoring case (packs made elsewhere ship "hashes.ini").
fs::path find_hashes_ini(const fs::path& dir) {
    std::error_code ec;
    const fs::path exact = dir / "Hashes.ini";
    if (fs::is_regular_file(exact, ec)) return exact;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (lower(it->path().filename().string()) == "hashes.ini" && fs::is_regular_file(it->path(), ec))
            return it->path();
    }
    // With nothing found the exact name is returned all the same, so the result has to be tested
    // for being a file.
    return exact;
}

// The images in `dir` that a pack would take but for their names, said as the other format says
// its own ("<file> is not named ..."): a misnamed image, not a missing one, is the usual slip.
std::string misnamed_images(const fs::path& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        uint32_t c, k;
        std::error_code e2;
        if (name.size() >= 4 && lower(name.substr(name.size() - 4)) == ".png" && fs::is_regular_file(it->path(), e2) &&
            !parse_png_filename(it->path(), &c, &k))
            names.push_back(utf8(it->path().lexically_normal()));
    }
    if (names.empty()) return {};
    // Directory order is unspecified; sorting keeps the file named in the message the same from
    // run to run. With three misnamed images the text names the first and adds "and 2 more are".
    std::sort(names.begin(), names.end());
    std::string text = names.front();
    if (names.size() > 1) text += " and " + std::to_string(names.size() - 1) + " more";
    return text + (names.size() > 1 ? " are" : " is") + " not named <upload hash>-<palette key>.png";
}

}  // namespace

bool parse_key_text(const std::string& text, uint32_t* crc, uint32_t* clut_key) {
    const size_t dash = text.find('-');
    // Exactly one dash is allowed, and neither output is touched until both halves have parsed.
    if (dash == std::string::npos || text.find('-', dash + 1) != std::string::npos) return false;
    uint32_t c = 0, k = 0;
    if (!parse_hex32(text.substr(0, dash), &c)) return false;
    const std::string rest = text.substr(dash + 1);
    // "index" in any case becomes 0xFFFFFFFF, so "1a-index" and "1a-ffffffff" are one key, and
    // images under both names clash as duplicates.
    if (lower(rest) == "index") k = HD_TEXTURE_CLUT_INDEX;
    else if (!parse_hex32(rest, &k)) return false;
    *crc = c;
    *clut_key = k;
    return true;
}

// Lines that do not parse are skipped without a message, so one bad line does not cost the rest of
// the file.
std::unordered_map<uint64_t, std::string> parse_hashes_ini(const std::string& text) {
    std::unordered_map<uint64_t, std::string> map;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        line = trim(line);
        // Comments and section headers are dropped; keys count the same under whatever section
        // they stand.
        if (line.empty() || line[0] == '#' || line[0] == '[') continue;
        // The first '=' splits the line, so the value may contain more of them.
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        uint32_t crc = 0, clut = 0;
        if (!parse_key_text(trim(line.substr(0, eq)), &crc, &clut)) continue;
        const std::string value = trim(line.substr(eq + 1));
        if (value.empty()) continue;
        // When a key is repeated, the later line replaces the earlier value.
        map[entry_key(crc, clut)] = value;
    }
    return map;
}

}  // namespace cvx::hd

using namespace cvx::hd;

extern "C" {

uint32_t hd_texture_crc32_words_le(const uint16_t* words, size_t count) {
    if (!words || count == 0) return 0;
    // Words are fed low byte first, which is their memory order on this little-endian host.
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "CRC over words assumes a little-endian host");
    return crc32_compute(words, count * 2);
}

uint32_t hd_texture_hash_clut(const uint16_t* vram, size_t vram_words, uint32_t clut_x, uint32_t clut_y, int mode) {
    if (!vram || vram_words < 0x80000 || (mode != 0 && mode != 1)) return 0;
    const int n = mode == 0 ? 16 : 256;
    uint16_t words[256];
    // The last word this can reach is 511 * 1024 + 1023 = 0x7FFFF, just inside the size checked
    // above.
    const uint32_t row = (clut_y & 511) * 1024;
    // The column wraps but the row does not advance: with clut_x 1020, word 4 comes from column 0
    // of the same row.
    for (int i = 0; i < n; ++i) words[i] = vram[row + ((clut_x + uint32_t(i)) & 1023)];
    return hd_texture_crc32_words_le(words, size_t(n));
}

int hd_texture_pack_create(const char* root_arg, HdTexturePack** out_pack, char* error, size_t error_size) {
    return hd_texture_pack_create_checked(root_arg, out_pack, error, error_size, nullptr);
}

// Settles the layout first, then reads the index, lists the images and builds the entries.
// *out_pack is set only when all of that has worked, and the catch at the end turns standard
// exceptions into an ordinary failure so they do not leave this C entry point.
int hd_texture_pack_create_checked(const char* root_arg, HdTexturePack** out_pack, char* error, size_t error_size,
                                   int* holds_no_image) {
    if (holds_no_image) *holds_no_image = 0;
    // Returns 0 so that a failing branch can report and leave in one statement; a message longer
    // than the buffer is cut and still terminated.
    const auto fail = [&](const std::string& message) {
        if (error && error_size > 0) std::snprintf(error, error_size, "%s", message.c_str());
        return 0;
    };
    if (!out_pack) return fail("out_pack is null");
    *out_pack = nullptr;
    if (error && error_size > 0) error[0] = '\0';
    HdTexturePack* pack = nullptr;
    try {
        std::string root_text = root_arg ? root_arg : "";
        // A null or empty root falls back to the environment variable, which is not read when a
        // root is given.
        if (root_text.empty()) {
            const char* env = std::getenv("CORVANTIX_HD_TEXTURE_ROOT");
            if (!env || !*env) return fail("HD asset root is unset (CORVANTIX_HD_TEXTURE_ROOT)");
            root_text = env;
        }
        std::error_code ec;
        fs::path root = fs::absolute(fs::path(root_text), ec);
        if (ec) return fail("HD asset root is not a directory");
        root = root.lexically_normal();
        if (!fs::is_directory(root, ec)) return fail("HD asset root is not a directory");

        fs::path replacement_dir, ini;
        bool flat = false;
        // One properly named image directly in the root settles the flat layout, and replacement
        // subfolders are then not looked at.
        for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
            uint32_t c, k;
            std::error_code e2;
            if (fs::is_regular_file(it->path(), e2) && parse_png_filename(it->path(), &c, &k)) {
                flat = true;
                break;
            }
        }
        if (flat) {
            replacement_dir = root;
            ini = find_hashes_ini(root);
            // In the flat layout the index may lie beside the images or one level up. If neither
            // place has it, the path names no file and the pack is built without values.
            if (!fs::is_regular_file(ini, ec)) ini = find_hashes_ini(root.parent_path());
        } else {
            ini = find_hashes_ini(root);
            // Without loose images the index is what marks the folder as a pack, so here its
            // absence is an error.
            if (!fs::is_regular_file(ini, ec)) return fail("no numeric PNGs or Hashes.ini + replacement directory found");
            std::vector<fs::path> found;
            for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
                std::error_code e2;
                const std::string name = lower(it->path().filename().string());
                // Only the end of the lowercased folder name is compared, so
                // "Game-Texture-Replacements" qualifies whatever comes before it.
                const std::string tail = "-texture-replacements";
                if (fs::is_directory(it->path(), e2) && name.size() >= tail.size() &&
                    name.compare(name.size() - tail.size(), tail.size(), tail) == 0)
                    found.push_back(it->path());
            }
            // Says what the folder lacks: a Hashes.ini alone is the usual first step of a pack.
            if (found.empty()) {
                // Set just for the refusals where no usable image was found, so a caller can tell
                // an unfinished pack from a wrong path.
                if (holds_no_image) *holds_no_image = 1;
                const std::string misnamed = misnamed_images(root);
                return fail("Hashes.ini pack holds no replacement image: " +
                            (misnamed.empty() ? std::string() : misnamed + "; ") +
                            "put numeric PNGs (<upload hash>-<palette key>.png, eight hex digits each) beside "
                            "Hashes.ini, or in one folder named <name>-texture-replacements beside it");
            }
            // With two such folders nothing says which one is meant, so the pack is refused
            // instead of picking by directory order.
            if (found.size() != 1)
                return fail("pack root holds " + std::to_string(found.size()) +
                            " *-texture-replacements folders; a Hashes.ini pack reads exactly one");
            replacement_dir = found[0];
        }

        // From here each failing return has to destroy the pack first. The pointer starts as null,
        // which lets the catch do the same for an exception thrown before this line.
        pack = new HdTexturePack;
        pack->root = utf8(root);
        pack->replacement_dir = utf8(replacement_dir.lexically_normal());

        std::unordered_map<uint64_t, std::string> ini_map;
        {
            // Read without waiting on a FIFO under the name; far above any real pack's index.
            constexpr unsigned long long kHashesIniLimit = 64ull << 20;
            // The index chooses which picture replaces which texture: taken through the
            // configuration door, as every file that configures the run is.
            std::string text;
            // Any result but kOk leaves the map empty and creation goes on, so an unreadable index
            // costs the values but not the images.
            if (!ini.empty() && cvx::platform::read_config_text_said(ini.string(), kHashesIniLimit, &text) ==
                                    cvx::platform::ConfigRead::kOk)
                ini_map = parse_hashes_ini(text);
        }
        // Counts distinct keys in the index, including those that have no image in the folder.
        pack->ini_key_count = ini_map.size();

        std::vector<fs::path> pngs;
        ec.clear();
        fs::directory_iterator it(replacement_dir, ec);
        if (ec) {
            hd_texture_pack_destroy(pack);
            return fail("failed to scan replacement directory");
        }
        for (fs::directory_iterator end; it != end; it.increment(ec)) {
            if (ec) break;
            uint32_t c, k;
            std::error_code e2;
            if (fs::is_regular_file(it->path(), e2) && parse_png_filename(it->path(), &c, &k)) pngs.push_back(it->path());
        }
        // A failed step can leave the list incomplete. The pack is refused then, since a partial
        // list would give it other entries and another identity.
        if (ec) {
            hd_texture_pack_destroy(pack);
            return fail("failed to scan replacement directory");
        }
        if (pngs.empty()) {
            hd_texture_pack_destroy(pack);
            if (holds_no_image) *holds_no_image = 1;
            const std::string misnamed = misnamed_images(replacement_dir);
            return fail("replacement directory has no numeric PNGs" + (misnamed.empty() ? std::string() : ": " + misnamed));
        }
        // The first file of a duplicated key keeps the record, so sorting decides which path that
        // is, independent of directory order.
        std::sort(pngs.begin(), pngs.end());
        for (const fs::path& p : pngs) {
            uint32_t crc = 0, clut = 0;
            parse_png_filename(p, &crc, &clut);
            ++pack->png_count;
            const uint64_t key = entry_key(crc, clut);
            auto found = pack->entries.find(key);
            // Different names can spell one key, as "1a-0.png" and "0000001a-00000000.png" do. The
            // count rises only the first time: three files of one key give png_count 3, one entry,
            // ambiguous_count 1 and no usable replacement.
            if (found != pack->entries.end()) {
                if (!found->second.ambiguous) ++pack->ambiguous_count;
                found->second.ambiguous = true;
                continue;
            }
            EntryRecord e;
            e.crc = crc;
            e.clut_key = clut;
            e.path = utf8(p.lexically_normal());
            const auto v = ini_map.find(key);
            if (v != ini_map.end()) e.ini_value = v->second;
            pack->entries.emplace(key, std::move(e));
            // Kept apart from the full keys so that an upload can be tested before any palette is
            // known.
            pack->entry_crcs.insert(crc);
        }
        std::vector<uint64_t> keys;
        keys.reserve(pack->entries.size());
        for (const auto& kv : pack->entries) keys.push_back(kv.first);
        // The map has no fixed order; sorting makes the identity depend on the set of keys alone.
        std::sort(keys.begin(), keys.end());
        // Folds in the eight bytes of each key, low byte first. Paths, index values and picture
        // contents are left out, so editing an image in place keeps the identity.
        uint32_t h = 0x811C9DC5u;
        for (uint64_t k : keys)
            for (int b = 0; b < 8; ++b) {
                h ^= uint8_t(k >> (8 * b));
                h *= 0x01000193u;
            }
        // 0 is what a null pack reports, so a hash that comes out as 0 is stored as 1.
        pack->identity = h ? h : 1;
        *out_pack = pack;
        return 1;
    } catch (const std::exception& e) {
        hd_texture_pack_destroy(pack);
        return fail(e.what());
    }
}

// Stops the decode cache before freeing the record it lives in. The strings handed out by
// get_info, lookup and match end here too.
void hd_texture_pack_destroy(HdTexturePack* pack) {
    if (!pack) return;
    decode_cache_stop(pack->decode);
    delete pack;
}

uint32_t hd_texture_pack_identity(const HdTexturePack* pack) { return pack ? pack->identity : 0; }

// The strings are borrowed from the pack, not copied; a null pack leaves the info zeroed.
void hd_texture_pack_get_info(const HdTexturePack* pack, HdTexturePackInfo* info) {
    if (!info) return;
    *info = HdTexturePackInfo{};
    if (!pack) return;
    info->root = pack->root.c_str();
    info->replacement_dir = pack->replacement_dir.c_str();
    info->png_count = pack->png_count;
    info->replacements = pack->entries.size() - pack->ambiguous_count;
    info->ambiguous = pack->ambiguous_count;
    info->ini_keys = pack->ini_key_count;
}

// Looks up exactly the key given: unlike matching, it does not fall back to the "index" image,
// which must be asked for with HD_TEXTURE_CLUT_INDEX.
uint32_t hd_texture_pack_lookup(const HdTexturePack* pack, uint32_t crc, uint32_t clut_key, HdTextureEntryInfo* info) {
    if (info) *info = HdTextureEntryInfo{};
    if (!pack) return 0xFFFFFFFFu;
    const auto it = pack->entries.find(entry_key(crc, clut_key));
    if (it == pack->entries.end()) return 0;
    // No path is given for a duplicated key; info stays zeroed.
    if (it->second.ambiguous) return 2;
    if (info) {
        info->crc = crc;
        info->clut_key = clut_key;
        info->path = it->second.path.c_str();
        info->ini_value = it->second.ini_value.c_str();
    }
    return 1;
}

// Also 1 when the only entry for this CRC is ambiguous.
int hd_texture_pack_has_texture(const HdTexturePack* pack, uint32_t crc) {
    return pack && pack->entry_crcs.count(crc) ? 1 : 0;
}

}  // extern "C"
