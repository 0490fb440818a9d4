// Installing a mod package from a ZIP archive: all or nothing. The whole archive is read and
// every central-directory record checked before anything is written; the entries are extracted
// into a private staging folder, the manifest is validated there, and the finished folder is
// published under installed/ID/VERSION with one rename.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>

#include "config/toml_read.h"
#include "platform/end_request.h"
#include "platform/atomic_file.h"
#include "mods/mod_manifest.h"
#include "mods/mod_package_manager.h"
#include "mods/mod_store_error.h"
#include "mods/mod_zip_inflate.h"
#include "platform/printable_text.h"
#include "platform/stale_leftovers.h"
#include "platform/config_door.h"
#include "platform/kept_config.h"
#include "platform/process_info.h"
#include "platform/writable_folder.h"
#include "base/hash_crc32.h"

namespace fs = std::filesystem;

namespace CorvantixV4 {

namespace {

constexpr uint64_t kSizeLimit = 268435456;
constexpr size_t kEndRecord = 22;
constexpr size_t kEndSearch = 65557;
constexpr size_t kMaxEntries = 4096;

struct ZipEntry {
    std::string name;
    uint16_t method = 0;
    uint32_t crc32 = 0;
    uint32_t compressed_size = 0;
    uint32_t uncompressed_size = 0;
    uint32_t local_header_offset = 0;
    bool directory = false;
};

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// Steps that touch no file: the end record and every central-directory record.
bool read_directory(const std::vector<uint8_t>& zip, std::vector<ZipEntry>& entries, std::string* error) {
    const size_t size = zip.size();
    if (size < kEndRecord) return store_fail(error, "not a ZIP archive");
    const size_t last = size - kEndRecord;
    const size_t lowest = size > kEndSearch ? size - kEndSearch : 0;
    size_t at = last;
    bool found = false;
    for (;; --at) {
        if (le32(&zip[at]) == 0x06054B50) {
            found = true;
            break;
        }
        if (at == lowest) break;
    }
    if (!found) return store_fail(error, "ZIP end record is missing");
    const size_t count = le16(&zip[at + 10]);
    const uint64_t dir_size = le32(&zip[at + 12]);
    const uint64_t dir_offset = le32(&zip[at + 16]);
    if (count > kMaxEntries)
        return store_fail(error, "ZIP archive has " + std::to_string(count) + " entries, more than the " +
                                     std::to_string(kMaxEntries) + " a mod package may have");
    if (dir_offset + dir_size > size) return store_fail(error, "ZIP central directory is invalid");
    if (count == 0) return store_fail(error, "archive root does not contain manifest.toml");
    uint64_t pos = dir_offset;
    uint64_t total = 0;
    entries.clear();
    entries.reserve(count);
    // Two records of one name would make the later bytes win here while other unzip tools show
    // the first: what a player inspects must be what is installed.
    std::set<std::string> names;
    for (size_t i = 0; i < count; ++i) {
        if (size - pos < 46 || le32(&zip[pos]) != 0x02014B50) return store_fail(error, "ZIP entry record is invalid");
        const uint8_t* r = &zip[pos];
        const uint16_t flags = le16(r + 8);
        if (flags & 1) return store_fail(error, "encrypted ZIP entries are not supported");
        ZipEntry e;
        e.method = le16(r + 10);
        if (e.method != 0 && e.method != 8) return store_fail(error, "ZIP compression method is not supported");
        e.crc32 = le32(r + 16);
        e.compressed_size = le32(r + 20);
        e.uncompressed_size = le32(r + 24);
        const uint64_t name_len = le16(r + 28), extra_len = le16(r + 30), comment_len = le16(r + 32);
        e.local_header_offset = le32(r + 42);
        // A link made on a Unix system (its mode in the external attributes) would be written as a
        // plain file holding the target's name: refused, by name, rather than changed silently.
        const bool unix_made = r[5] == 3;
        const uint32_t mode = le32(r + 38) >> 16;
        if (size - pos - 46 < name_len + extra_len + comment_len) return store_fail(error, "ZIP entry name is truncated");
        e.name.assign(reinterpret_cast<const char*>(r + 46), name_len);
        pos += 46 + name_len + extra_len + comment_len;
        for (char& c : e.name)
            if (c == '\\') c = '/';
        e.directory = !e.name.empty() && e.name.back() == '/';
        if (unix_made && (mode & 0170000) == 0120000)
            return store_fail(error, "ZIP entry " + cvx::platform::printable_text(e.name) +
                                         " is a symbolic link, which a mod package may not hold");
        // Names become paths: one that is not UTF-8 cannot, and must stop the install before
        // anything is extracted.
        if (!utf8_well_formed(e.name)) return store_fail(error, "ZIP entry name is not valid UTF-8");
        if (!safe_archive_name(e.directory ? e.name.substr(0, e.name.size() - 1) : e.name))
            return store_fail(error, "unsafe ZIP path: " + cvx::platform::printable_text(e.name));
        const std::string key = e.directory ? e.name.substr(0, e.name.size() - 1) : e.name;
        if (!names.insert(key).second) return store_fail(error, "duplicate ZIP entry name: " + cvx::platform::printable_text(e.name));
        total += e.uncompressed_size;
        if (total > kSizeLimit) return store_fail(error, "expanded archive exceeds the size limit");
        entries.push_back(std::move(e));
    }
    return true;
}

// The entry's bytes, checked against the declared size and CRC-32.
bool entry_bytes(const std::vector<uint8_t>& zip, const ZipEntry& e, std::vector<uint8_t>& out, std::string* error) {
    const uint64_t size = zip.size();
    const uint64_t off = e.local_header_offset;
    if (off > size || size - off < 30 || le32(&zip[off]) != 0x04034B50) return store_fail(error, "ZIP local entry is invalid");
    const uint64_t data = off + 30 + le16(&zip[off + 26]) + le16(&zip[off + 28]);
    if (data > size || size - data < e.compressed_size) return store_fail(error, "ZIP entry payload is invalid");
    if (e.method == 0) {
        if (e.compressed_size != e.uncompressed_size) return store_fail(error, "stored ZIP entry has inconsistent size");
        out.assign(zip.begin() + static_cast<ptrdiff_t>(data),
                   zip.begin() + static_cast<ptrdiff_t>(data + e.compressed_size));
    } else if (!inflate_deflate(zip.data() + data, e.compressed_size, e.uncompressed_size, out)) {
        return store_fail(error, "cannot inflate ZIP entry: " + cvx::platform::printable_text(e.name));
    }
    if (crc32_compute(out.data(), out.size()) != e.crc32) return store_fail(error, "ZIP entry checksum failed: " + cvx::platform::printable_text(e.name));
    return true;
}

// Creates or truncates the file without following a link at its name: the staging folder holds
// only what this install wrote, and no entry may redirect a write elsewhere.
bool write_entry(const fs::path& target, const std::vector<uint8_t>& bytes) {
    // Replaced, never written through: an entry name cannot redirect the write.
    return cvx::platform::replace_file_contents(
        target.string(), std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), nullptr, false);
}

bool extract(const std::vector<uint8_t>& zip, const std::vector<ZipEntry>& entries, const fs::path& staging,
             std::string* error) {
    std::vector<uint8_t> bytes;
    for (const ZipEntry& e : entries) {
        // A signal ends the install between entries (the staging folder goes with it), rather than
        // keeping the program's end waiting for the whole archive.
        if (const int sig = cvx::platform::end_request())
            return store_fail(error, "the package install was " + cvx::platform::stopped_words(sig));
        const fs::path target = staging / fs::path(e.name);
        std::error_code ec;
        if (e.directory) {
            cvx::platform::make_player_folders(target.string(), ec);
            if (ec) return store_fail(error, "cannot create archive directory: " + ec.message());
            continue;
        }
        if (!entry_bytes(zip, e, bytes, error)) return false;
        cvx::platform::make_player_folders(target.parent_path().string(), ec);
        if (ec) return store_fail(error, "cannot create archive parent directory: " + ec.message());
        if (!write_entry(target, bytes)) return store_fail(error, "cannot extract archive entry: " + cvx::platform::printable_text(e.name));
    }
    return true;
}

}  // namespace

void ModPackageManager::sweep_install_staging() {
    // A staging folder names the install that made it ("install-<crc>.<pid>.<n>.tmp"): one whose
    // process has ended was left by a killed install and goes at once; a running install keeps its
    // own. Older names without a process ("install-<crc>") go once nothing changed them for a while.
    const std::string staging = (root / ".staging").string();
    int removed = cvx::platform::remove_stale_leftovers_matching(
        staging,
        [](const std::string& n) { return n.rfind("install-", 0) == 0 && cvx::platform::temporary_owner_pid(n) > 0; },
        0, true);
    removed += cvx::platform::remove_stale_leftovers_matching(
        staging,
        [](const std::string& n) { return n.rfind("install-", 0) == 0 && cvx::platform::temporary_owner_pid(n) == 0; },
        300, true);
    if (removed)
        std::fprintf(stderr, "corvantix: removed %d unfinished mod install%s left in %s\n", removed,
                     removed == 1 ? "" : "s", (root / ".staging").string().c_str());
}

bool ModPackageManager::install_archive(const fs::path& archive, std::string* package_id, std::string* version,
                                        std::string* error) {
    std::vector<uint8_t> zip;
    if (!read_file(archive, zip, error)) return false;
    std::vector<ZipEntry> entries;
    if (!read_directory(zip, entries, error)) return false;
    bool has_manifest = false;
    for (const ZipEntry& e : entries)
        if (!e.directory && e.name == "manifest.toml") has_manifest = true;
    if (!has_manifest) return store_fail(error, "archive root does not contain manifest.toml");

    // The finished package is taken only from a mods folder no other account can change: one
    // that is not taken is said before anything is unpacked into it.
    {
        const cvx::platform::ConfigFile judged = cvx::platform::judge_config_folder(root.string());
        if (judged.status == cvx::platform::ConfigOpen::kRefused)
            return store_fail(error, "not installed: the mods folder " + cvx::platform::printable_text(root.string()) +
                                         " is not taken (" + judged.why + "); to have it taken, " +
                                         cvx::platform::kept_config_remedy(root.string(), judged.why));
    }
    std::error_code ec;
    const fs::path staging_root = root / ".staging";
    cvx::platform::make_player_folders(staging_root.string(), ec);
    if (ec) return store_fail(error, "cannot create install staging root: " + ec.message());
    sweep_install_staging();
    // A name of this install's own: a second copy installing the same archive, or one a killed
    // install left, never shares it.
    static unsigned s_install_number = 0;
    const fs::path staging = staging_root / ("install-" + std::to_string(crc32_compute(zip.data(), zip.size())) + "." +
                                             std::to_string(cvx::platform::current_process_id()) + "." +
                                             std::to_string(++s_install_number) + ".tmp");
    if (fs::exists(fs::symlink_status(staging, ec)))
        return store_fail(error, "install staging path already exists; remove " + staging.string());
    cvx::platform::make_player_folders(staging.string(), ec);
    if (ec) return store_fail(error, "cannot create staging directory: " + ec.message());

    const auto abandon = [&](const std::string& message) {
        std::error_code rec;
        fs::remove_all(staging, rec);
        return store_fail(error, message);
    };
    std::string message;
    if (!extract(zip, entries, staging, &message)) return abandon(message);
    zip = {};
    ModPackage package;
    if (!read_manifest(staging / "manifest.toml", package, &message)) {
        // A fault of the manifest is the archive's, and the player knows the archive; one the
        // configuration door finds is the folder's where it was unpacked, named as it is.
        const std::string staged = (staging / "manifest.toml").string();
        const cvx::platform::ConfigFile judged = cvx::platform::judge_config_folder(staging.string());
        if (judged.status == cvx::platform::ConfigOpen::kRefused)
            return abandon("cannot install " + archive.string() + ": the folder it was unpacked in, " +
                           staging.string() + ", was not taken (" + judged.why + ")");
        if (message.rfind(staged, 0) == 0) message = archive.string() + ": manifest.toml" + message.substr(staged.size());
        for (size_t at; (at = message.find(staged)) != std::string::npos;)
            message.replace(at, staged.size(), "manifest.toml");
        return abandon(message);
    }
    if (!allow_developer_features && !strip_developer_features(package))
        return abandon(
            "this package contains only developer-channel features, which are not available in this build");
    const fs::path package_folder = installed_root() / package.id;
    const fs::path target = package_folder / package.version;
    if (fs::exists(fs::symlink_status(target, ec))) return abandon("package version is already installed");
    cvx::platform::make_player_folders(package_folder.string(), ec);
    if (ec) return abandon("cannot create package directory: " + ec.message());
    // The id and version are the archive's own texts: the target must be exactly one folder
    // below installed/ID, and installed/ID must lie inside installed/.
    const fs::path contained = canonical_contained_path(installed_root(), package_folder);
    if (contained.empty() || contained == fs::canonical(installed_root(), ec) ||
        target.lexically_normal() != package_folder.lexically_normal() / package.version ||
        package.version == "." || package.version == "..")
        return abandon("cannot publish installed package: the package path leaves " + installed_root().string());
    fs::rename(staging, target, ec);
    if (ec) return abandon("cannot publish installed package: " + ec.message());
    package.root = target;
    package.origin = ModPackageOrigin::installed;
    if (package_id) *package_id = package.id;
    if (version) *version = package.version;
    const std::string id = package.id, v = package.version;
    catalog[id][v] = std::move(package);
    return true;
}

}  // namespace CorvantixV4
