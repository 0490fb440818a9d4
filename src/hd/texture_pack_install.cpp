// Texture-pack install validation.
#include "hd/texture_pack_install.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "config/toml_read.h"
#include "hd/duck_texture_key.h"
#include "hd/duck_texture_pack.h"
#include "hd/hd_texture_pack.h"
#include "hd/hd_texture_pack_internal.h"
#include "hd/texture_image_decode.h"

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kScanLimit = 4096;
// Depth 0 is a direct child of the selected folder, so packs are found up to four levels below it.
constexpr int kPackDepth = 3;
constexpr uint64_t kImageLimit = 65536;
constexpr uint64_t kImageBytes = 67108864;
constexpr uint64_t kTotalBytes = 4294967296ull;

// Makes differently punctuated ids comparable: "abcd_123.45" becomes "ABCD12345". The casts matter
// because isalnum and toupper are undefined for negative char values.
std::string normalized(const std::string& s) {
    std::string out;
    for (char c : s)
        if (std::isalnum(static_cast<unsigned char>(c))) out += char(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

std::string utf8(const fs::path& p) {
    const std::string s = p.string();
    if (!cvx::hd::duck::valid_utf8(s)) throw std::runtime_error("path is not valid UTF-8");
    return s;
}

// A folder without replacements/ is never a candidate. If texture-pack.toml exists it alone
// decides, and a matching folder name doesn't help when no listed id matches. Without it the
// folder name must equal the id after normalizing. `game` must already be normalized.
bool is_candidate(const fs::path& dir, const std::string& game) {
    std::error_code ec;
    if (!fs::is_directory(dir / "replacements", ec)) return false;
    const fs::path toml_file = dir / "texture-pack.toml";
    if (fs::is_regular_file(toml_file, ec)) {
        // A malformed file, a missing key or a wrong type fails the whole validation (thrown).
        const toml::value v = CorvantixV4::toml_parse_file(toml_file);
        const auto& ids = toml::find<std::vector<std::string>>(v, "game_ids");
        for (const std::string& id : ids)
            if (normalized(id) == game) return true;
        return false;
    }
    return normalized(utf8(dir.filename())) == game;
}

// Reads and decodes one replacement image within the installer's limits (`total` adds its size,
// `count` is how many images were counted so far); throws the refusal, naming the file.
cvx::hd::DecodedTextureImage decode_checked(const fs::path& path, uint64_t& total, uint64_t count) {
    const std::string name = utf8(path.filename());
    const uint64_t size = fs::file_size(path);
    // Added before the checks, so the limit covers the current file too. The caller likewise
    // counts this image before the call: number 65536 passes and 65537 is refused.
    total += size;
    // Each refusal says which: an empty file is no picture at all, not one too large.
    if (size < 1) throw std::runtime_error("Replacement image is an empty file: " + name);
    // Has to come before the buffer below is allocated from the file's size.
    if (size > kImageBytes)
        throw std::runtime_error("Replacement image is larger than " + std::to_string(kImageBytes) + " bytes: " + name);
    if (total > kTotalBytes || count > kImageLimit)
        throw std::runtime_error("Replacement images exceed installer limits (at most " + std::to_string(kImageLimit) +
                                 " images and " + std::to_string(kTotalBytes) + " bytes).");
    std::vector<uint8_t> data(size);
    std::string error;
    cvx::hd::DecodedTextureImage image;
    std::ifstream in(path, std::ios::binary);
    const bool read = in && in.read(reinterpret_cast<char*>(data.data()), std::streamsize(size)) &&
                      uint64_t(in.gcount()) == size;
    // kImageBytes serves here as the budget for the decoded pixels as well. A file that can't be
    // read in full is reported with no reason after its name, since error is filled only by the
    // decoder.
    if (!read || !cvx::hd::texture_image_decode(data.data(), size, kImageBytes, image, error))
        throw std::runtime_error("Invalid image " + name + ": " + (read ? error : std::string()));
    return image;
}

// `result` is the kind: kTextureInstalled, kTextureRefused (a failure text), or one of the two
// status rows that say no pack is there yet (kTextureNoImage, kTextureFolderMissing).
struct Verdict {
    int result;
    std::string status;
};

// `own`: the folder is a package's own pack, which the package's targets already tie to their
// games: it is the pack itself, whatever its name, and `game_id` names those targets.
Verdict validate(const char* folder, const std::string& game_id, std::string& resolved_text, bool own) {
    if (!folder || !*folder) return {kTextureNoImage, "No texture pack installed"};
    std::error_code ec;
    fs::path dir = fs::path(folder);
    if (!fs::is_directory(dir, ec)) return {kTextureFolderMissing, "No texture pack installed - selected folder is missing."};
    // The user may select the pack with a trailing separator or its replacements folder.
    // "/packs/A/" has an empty filename, so its parent "/packs/A" is taken;
    // "/packs/A/replacements" steps up to the same folder.
    dir = fs::absolute(dir).lexically_normal();
    if (!dir.has_filename()) dir = dir.parent_path();
    if (dir.filename() == "replacements") dir = dir.parent_path();
    const std::string game = normalized(game_id);

    std::vector<fs::path> candidates;
    // For an own pack neither the folder name nor texture-pack.toml is compared with the id here;
    // replacements/ only has to exist.
    if (own) {
        if (!fs::is_directory(dir / "replacements", ec)) return {kTextureNoImage, "No texture pack installed"};
        candidates.push_back(dir);
    } else if (is_candidate(dir, game)) {
        // A selected folder that matches is used at once and nothing below it is searched, so
        // picking the pack itself avoids both the scan limit and the ambiguity refusal.
        candidates.push_back(dir);
    } else {
        uint64_t visited = 0;
        fs::recursive_directory_iterator it(dir, fs::directory_options::none);
        for (const fs::recursive_directory_iterator end; it != end; ++it) {
            // Counts every entry met, files included, not just folders; the 4097th stops the
            // search.
            if (++visited > kScanLimit) throw std::runtime_error("Folder scan limit reached; select the pack folder itself.");
            const fs::directory_entry& e = *it;
            if (e.is_symlink()) {
                it.disable_recursion_pending();
                continue;
            }
            if (!e.is_directory()) continue;
            // Without this the iterator would go on descending: a folder at depth 4 is visited but
            // neither tested nor entered.
            if (it.depth() > kPackDepth) {
                it.disable_recursion_pending();
                continue;
            }
            const std::string name = e.path().filename().string();
            // These folders aren't searched for packs, which also keeps their contents from using
            // up the scan limit.
            if (name == "replacements" || name == "dumps") {
                it.disable_recursion_pending();
                continue;
            }
            // The walk goes on into a candidate, so a matching pack nested in another gives two
            // candidates and is refused below.
            if (is_candidate(e.path(), game)) candidates.push_back(e.path());
        }
    }
    if (candidates.empty())
        throw std::runtime_error("Incompatible or unidentified pack: no target for " + game_id +
                                 ". Select a matching game-ID folder or a pack declaring game_ids in texture-pack.toml.");
    if (candidates.size() > 1) throw std::runtime_error("Several compatible packs found; select the desired pack folder.");
    const fs::path pack_dir = candidates.front();

    DuckTexturePack* pack = nullptr;
    char message[1024] = {};
    if (!duck_texture_pack_create(utf8(pack_dir).c_str(), &pack, message, sizeof message))
        throw std::runtime_error(message);
    DuckTexturePackInfo info;
    duck_texture_pack_get_info(pack, &info);
    const uint64_t entries = info.entries;
    // Copied into a string so that the text outlives the destroy call below.
    const std::string notes = info.message ? info.message : "";
    const uint64_t duplicates = info.duplicates;
    duck_texture_pack_destroy(pack);
    // Opening the pack isn't enough: any message it left, even without duplicates, refuses the
    // install with that text.
    if (duplicates || !notes.empty()) throw std::runtime_error(notes.empty() ? "Ambiguous replacement names." : notes);

    uint64_t count = 0, total = 0;
    fs::recursive_directory_iterator it(pack_dir / "replacements", fs::directory_options::none);
    for (const fs::recursive_directory_iterator end; it != end; ++it) {
        const fs::directory_entry& e = *it;
        // Links are skipped while looking for the pack, but inside replacements/ a single one
        // refuses the whole pack.
        if (e.is_symlink()) throw std::runtime_error("Linked replacement files are not supported.");
        if (!e.is_regular_file()) continue;
        const std::string name = utf8(e.path().filename());
        // Files without an image extension are ignored and don't count towards the comparison with
        // entries below.
        if (!cvx::hd::duck::image_extension(name)) continue;
        DuckTextureKey key{};
        if (!duck_texture_parse_name(name.c_str(), &key))
            throw std::runtime_error("Invalid replacement filename: " + name);
        ++count;
        const cvx::hd::DecodedTextureImage image = decode_checked(e.path(), total, count);
        const auto w = uint32_t(image.width), h = uint32_t(image.height);
        // The image must be a whole multiple of the size in its name, by the same factor both
        // ways. For a 64 x 32 key, 256 x 128 passes with factor 4; 256 x 64 gives 4 and 2 and is
        // refused, and so is 32 x 16, smaller than the key.
        if (w % key.width != 0 || h % key.height != 0 || w / key.width != h / key.height)
            throw std::runtime_error("Replacement image has an incompatible scale: " + name);
    }
    if (count == 0) return {kTextureNoImage, "No texture pack installed"};
    // Compares this walk's count with the number of entries the opened pack reported, so images
    // that didn't become entries of their own are noticed.
    if (count != entries) throw std::runtime_error("Incomplete or aliased pack: replacement/image counts differ.");
    resolved_text = utf8(pack_dir);
    return {1, "Installed - " + std::to_string(count) + " validated images; target " + game_id +
                   ". Asset coverage depends on the pack."};
}

// A numeric-PNG pack holds no game id and names its textures by their upload hashes: it is valid
// when it opens and holds at least one replacement.
Verdict validate_hashes_ini(const char* folder, std::string& resolved_text) {
    HdTexturePack* pack = nullptr;
    char message[1024] = {};
    int no_image = 0;
    // A Hashes.ini alone is a pack that holds no image yet, as an empty replacements/ folder is:
    // the same status, whichever format the pack is in.
    if (!hd_texture_pack_create_checked(folder, &pack, message, sizeof message, &no_image)) {
        if (no_image) return {kTextureNoImage, std::string("No texture pack installed - ") + message};
        throw std::runtime_error(message);
    }
    HdTexturePackInfo info{};
    hd_texture_pack_get_info(pack, &info);
    const uint64_t count = info.replacements, ambiguous = info.ambiguous;
    // The root and the image paths are copied out before the pack is destroyed, as both are still
    // needed afterwards.
    const std::string root = info.root ? info.root : folder;
    std::vector<std::string> images;
    for (const auto& [key, entry] : pack->entries) images.push_back(entry.path);
    hd_texture_pack_destroy(pack);
    // A pack whose names are all ambiguous has no replacements but isn't empty; it must get past
    // this line to reach the refusal below.
    if (count == 0 && ambiguous == 0) return {kTextureNoImage, "No texture pack installed"};
    if (ambiguous) throw std::runtime_error(std::to_string(ambiguous) + " ambiguous replacement names (one texture, several images).");
    // Every image is decoded once, as for the other format: a pack whose picture cannot be drawn
    // is not reported as installed. In name order, so the one named is the same on every run.
    std::sort(images.begin(), images.end());
    uint64_t total = 0, decoded = 0;
    // The decoded image is dropped: only its success matters, and no scale is compared in this
    // format. The pre-increment passes 1 for the first image, the same counting as in validate.
    for (const std::string& image : images) decode_checked(fs::path(image), total, ++decoded);
    resolved_text = utf8(fs::absolute(fs::path(root)).lexically_normal());
    return {1, "Installed - " + std::to_string(count) + " replacements (Hashes.ini pack). Asset coverage depends on the pack."};
}

// Text that doesn't fit is cut and still terminated. That suits a status line but not a path,
// whose length validate_into therefore checks beforehand.
void put(char* buffer, size_t size, const std::string& text) {
    if (buffer && size) std::snprintf(buffer, size, "%s", text.c_str());
}


// The common end of the three entry points below. Exceptions from either validator are turned into
// a refused verdict here, so none crosses the C interface. resolved is emptied first and gets a
// path only on success; status receives the verdict's text in every case.
int validate_into(const char* folder, const char* game_id, bool own, char* resolved, size_t resolved_size, char* status,
                  size_t status_size) {
    if (resolved && resolved_size) resolved[0] = '\0';
    const std::string game = game_id ? game_id : "";
    Verdict v{0, ""};
    std::string path;
    try {
        // The Hashes.ini format is tested first, and for such a pack game_id and own play no part.
        // A null or empty folder goes to validate, which answers that no pack is installed.
        v = folder && *folder && hd_texture_folder_is_hashes_ini_pack(folder) ? validate_hashes_ini(folder, path)
                                                                              : validate(folder, game, path, own);
        // The extra 1 is for the terminator: a path of 255 bytes needs a buffer of 256. A null
        // resolved takes the same refusal, so success always delivers the whole path.
        if (v.result == 1 && (!resolved || path.size() + 1 > resolved_size))
            throw std::runtime_error("Selected path is too long.");
    } catch (const std::exception& e) {
        v = {kTextureRefused, std::string("Not installed - ") + e.what()};
    } catch (...) {
        v = {kTextureRefused, "Not installed - texture pack validation failed"};
    }
    if (v.result == 1) put(resolved, resolved_size, path);
    put(status, status_size, v.status);
    return v.result;
}

}  // namespace

extern "C" int gpu_hd_textures_validate_install(const char* folder, const char* game_id, char* resolved,
                                                size_t resolved_size, char* status, size_t status_size) {
    return validate_into(folder, game_id, false, resolved, resolved_size, status, status_size) == kTextureInstalled;
}

extern "C" int gpu_hd_textures_validate_own_pack(const char* folder, const char* targets, char* resolved,
                                                 size_t resolved_size, char* status, size_t status_size) {
    return validate_into(folder, targets, true, resolved, resolved_size, status, status_size) == kTextureInstalled;
}

// Returns the verdict's kind itself, so a caller can tell a refused pack from a missing one; the
// two functions above reduce it to 1 or 0.
extern "C" int gpu_hd_textures_validate_kind(const char* folder, const char* game_id, int own, char* resolved,
                                             size_t resolved_size, char* status, size_t status_size) {
    return validate_into(folder, game_id, own != 0, resolved, resolved_size, status, status_size);
}

// Decides by names alone and opens nothing. symlink_status looks at the entry itself, so a
// Hashes.ini link with a missing target still counts. A Hashes.ini beside the folder is accepted
// as well as one inside it.
extern "C" int hd_texture_folder_is_hashes_ini_pack(const char* folder) {
    if (!folder || !*folder) return 0;
    std::error_code ec;
    const fs::path p(folder);
    if (fs::exists(fs::symlink_status(p / "Hashes.ini", ec))) return 1;
    if (fs::exists(fs::symlink_status(p.parent_path() / "Hashes.ini", ec))) return 1;
    const std::string last = p.filename().string();
    const std::string tail = "-texture-replacements";
    // The length test must come before the subtraction, which would wrap for a name shorter than
    // the suffix.
    return !last.empty() && last.size() >= tail.size() && last.compare(last.size() - tail.size(), tail.size(), tail) == 0;
}
