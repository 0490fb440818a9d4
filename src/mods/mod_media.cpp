/*
 * Loads donor media for mods, finds files inside Mode-2 disc images, and runs the packages' media
 * preparers before a launch. load_mod_media picks a loader by format, checks size and SHA-256, and
 * turns the loaders' exceptions into false plus an error text. ModMode2Disc walks ISO9660
 * directories in a buffer of 2336-byte sectors, the layout load_mode2 produces. The free
 * prepare_resources measures the disc when needed, then hands the disc, the imports folder and the
 * calling thread's progress callback to the manager. The manager works on a copy of the selections
 * and replaces the real ones only after everything has succeeded.
 */
#include "mods/mod_media.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "disc/disc_roster.h"
#include "disc/iso_reader.h"
#include "mods/launch_timing.h"
#include "mods/mod_counters.h"
#include "mods/mod_iso_names.h"
#include "mods/mod_manifest.h"
#include "mods/mod_package_manager.h"
#include "mods/mod_plan.h"
#include "mods/mod_plugin_api.h"
#include "mods/mod_plugin_registry.h"
#include "mods/mod_resolution.h"
#include "mods/mod_runtime_state.h"
#include "platform/env.h"
#include "platform/writable_folder.h"

namespace fs = std::filesystem;

namespace CorvantixV4 {

namespace {

// 512 MiB, the limit for every format except psx-mode2.
constexpr uint64_t kMaxDonor = 536870912;
// Equals 450000 sectors of 2336 bytes.
constexpr uint64_t kMaxMode2Donor = 1051200000;
// A raw 2352-byte sector without its 12 sync and 4 header bytes. The 8-byte subheader is kept, so
// user data starts at byte 8 of each stored sector.
constexpr size_t kMode2Sector = 2336;
// 16 MiB. It bounds the directories find will scan and also the files read will return.
constexpr uint32_t kMaxDirectory = 16777216;

[[noreturn]] void fail(const std::string& text) { throw std::runtime_error(text); }

uint32_t le32(const uint8_t* p) { return iso_le32(p); }
uint32_t be32(const uint8_t* p) { return iso_be32(p); }

// Accepts only a primary volume descriptor: type 1, the ISO9660 identifier and version 1.
bool volume_descriptor_ok(const uint8_t* d) { return d[0] == 1 && std::memcmp(d + 1, "CD001", 5) == 0 && d[6] == 1; }
// ISO9660 stores the block size twice, little-endian and then big-endian; 2048 is therefore 00 08
// followed by 08 00.
bool block_size_2048(const uint8_t* d) {
    static const uint8_t want[4] = {0x00, 0x08, 0x08, 0x00};
    return std::memcmp(d + 128, want, 4) == 0;
}

// The data track's length: the sector count with fewer than two tracks, else track 2's pregap.
uint32_t data_track_sectors(PS1::ISOReader& r) {
    return r.TrackCount() < 2 ? r.GetSectorCount() : r.TrackPregapLBA(r.Tracks()[1].number);
}
bool track1_is_data_at_zero(PS1::ISOReader& r) {
    // The track count is tested first because Tracks()[0] must exist before it is looked at.
    return r.TrackCount() >= 1 && !r.Tracks()[0].audio && r.Tracks()[0].start_lba == 0;
}

std::vector<uint8_t> load_mode2(const fs::path& path, uint64_t size) {
    PS1::ISOReader r;
    if (!r.Open(path.string())) fail("cannot open Mode-2 donor disc");
    const uint32_t n = data_track_sectors(r);
    // Sector 16 holds the volume descriptor, so at least 17 sectors are needed. The size must be
    // exact because the buffer is allocated from it and filled with n sectors: 1000 sectors
    // require 2336000 bytes.
    if (!track1_is_data_at_zero(r) || n < 17 || uint64_t(n) * kMode2Sector != size)
        fail("Mode-2 donor data-track size does not match");
    std::vector<uint8_t> out(size);
    uint8_t raw[2352];
    for (uint32_t k = 0; k < n; ++k) {
        // Byte 15 is the sector's mode. Mode 2 stores its four-byte subheader twice, so differing
        // copies mean that the sector is not what this layout expects.
        if (!r.ReadRawSector(k, raw) || raw[15] != 2 || std::memcmp(raw + 16, raw + 20, 4) != 0)
            fail("donor requires raw Mode-2 sectors (BIN/CUE or raw ISO); cooked ISO loses XA media");
        std::memcpy(out.data() + size_t(k) * kMode2Sector, raw + 16, kMode2Sector);
    }
    // Start of the user data of sector 16: 16 * 2336 + 8 = 37384.
    const uint8_t* d = out.data() + 16 * kMode2Sector + 8;
    const uint32_t space = le32(d + 80);
    // The volume size is also stored in both byte orders, and the two must agree. It may exceed
    // the data track's length but must not be smaller.
    if (!volume_descriptor_ok(d) || space < n || space != be32(d + 84) || !block_size_2048(d))
        fail("Mode-2 donor has an invalid ISO9660 volume");
    return out;
}

// Keeps only 2048 user bytes per sector, so unlike load_mode2 it also works with Mode-1 and cooked
// images, at the price of losing the subheaders.
std::vector<uint8_t> load_disc(const fs::path& path, uint64_t size) {
    PS1::ISOReader r;
    if (!r.Open(path.string())) fail("cannot open donor disc");
    uint8_t d[2048];
    read_disc_sector(r, 16, d);
    if (!volume_descriptor_ok(d) || !block_size_2048(d)) fail("donor disc is not a 2048-byte ISO9660 volume");
    const uint32_t n = data_track_sectors(r), space = le32(d + 80);
    // As in load_mode2, the exact size keeps the copy loop below within the buffer.
    if (!track1_is_data_at_zero(r) || space != be32(d + 84) || space < n || n < 17 || uint64_t(n) * 2048 != size)
        fail("donor data-track size does not match");
    std::vector<uint8_t> out(size);
    for (uint32_t k = 0; k < n; ++k) read_disc_sector(r, k, out.data() + size_t(k) * 2048);
    return out;
}

std::vector<uint8_t> load_file(const fs::path& path, uint64_t size, bool n64) {
    const uint64_t actual = fs::file_size(path);  // throws the filesystem's own text
    // Compared before the buffer is allocated, so a wrong file costs no memory.
    if (actual != size) fail("donor file size does not match");
    // A multiple of 4 lets the swaps below cover every byte, and the minimum guarantees the four
    // bytes read as the header word.
    if (n64 && (size % 4 != 0 || size < 64 || size > 67108864)) fail("invalid N64 ROM size");
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> out(size);
    // The file must end exactly here; one that grew after its size was taken is refused by the
    // peek.
    if (!in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(size)) || in.peek() != EOF)
        fail("cannot read complete donor file");
    if (!n64) return out;
    const uint32_t head = be32(out.data());
    // The first word reveals the byte order. 37 80 40 12 is swapped in pairs and 40 12 37 80 is
    // reversed in groups of four; both become 80 37 12 40. The checksum is taken after this step,
    // so one declared hash covers all three orders.
    if (head == 0x37804012u) {
        for (size_t i = 0; i + 1 < out.size(); i += 2) std::swap(out[i], out[i + 1]);
    } else if (head == 0x40123780u) {
        for (size_t i = 0; i + 3 < out.size(); i += 4) {
            std::swap(out[i], out[i + 3]);
            std::swap(out[i + 1], out[i + 2]);
        }
    } else if (head != 0x80371240u) {
        fail("unrecognized N64 ROM byte order");
    }
    return out;
}

bool option_conditions_hold(const ModPackage& p, const ModSelection& s, const std::string& feature, const ModResource& r) {
    return conditions_match(p, s, feature, r.conditions);
}

}  // namespace

// Writes 2048 bytes, so out must have that much room. Throws on failure instead of returning a
// status.
void read_disc_sector(PS1::ISOReader& reader, uint32_t sector, uint8_t* out) {
    uint8_t raw[2352];
    if (reader.ReadRawSector(sector, raw)) {
        // User data follows the 16-byte sync and header in Mode 1; in Mode 2 another 8 bytes of
        // subheader come first, hence 24.
        if (raw[15] == 1)
            std::memcpy(out, raw + 16, 2048);
        else if (raw[15] == 2)
            std::memcpy(out, raw + 24, 2048);
        else
            fail("donor volume contains a non-data sector");
        return;
    }
    // Used when no raw sector can be had, as with an image that stores only the user data.
    if (!reader.ReadSector(sector, out)) fail("cannot read donor volume sector");
}

// Both bytes and error may be null. They are cleared on entry, and exceptions derived from
// std::exception are reported through error and the return value.
bool load_mod_media(const fs::path& path, const std::string& format, uint64_t size, const std::string& sha256,
                    std::shared_ptr<const std::vector<uint8_t>>* bytes, std::string* error) {
    if (bytes) bytes->reset();
    if (error) error->clear();
    try {
        // A plain file that declares no identity (an overlay's unverified payload) is read as it
        // is, within the same limit.
        if (format == "file" && size == 0 && sha256.empty()) {
            if (path.empty()) fail("no media selected");
            const uint64_t actual = fs::file_size(path);
            // No hash is compared on this path, so the size limit is the only restriction on the
            // content.
            if (actual > kMaxDonor) fail("invalid donor size or SHA-256");
            auto data = std::make_shared<std::vector<uint8_t>>(load_file(path, actual, false));
            if (bytes) *bytes = std::move(data);
            return true;
        }
        const uint64_t limit = format == "psx-mode2" ? kMaxMode2Donor : kMaxDonor;
        // Size and hash form are checked before any donor is opened. An unknown format gets the
        // general limit here and is rejected below.
        if (size < 1 || size > limit || !valid_sha256_text(sha256)) fail("invalid donor size or SHA-256");
        std::vector<uint8_t> data;
        if (format == "psx-mode2")
            data = load_mode2(path, size);
        else if (format == "psx-disc")
            data = load_disc(path, size);
        else if (format == "file" || format == "n64-rom")
            data = load_file(path, size, format == "n64-rom");
        else
            fail("unsupported donor media format");
        // The hash covers the bytes as loaded, not as stored on disk: 2336-byte sectors for
        // psx-mode2, user data for psx-disc, and the normalized byte order for n64-rom.
        if (fingerprint_text(data) != sha256) fail("donor SHA-256 does not match");
        if (bytes) *bytes = std::make_shared<const std::vector<uint8_t>>(std::move(data));
        return true;
    } catch (const std::exception& e) {
        if (bytes) bytes->reset();
        if (error) *error = e.what();
        return false;
    }
}

// Returns the first sector and byte length of a file, or false with both outputs at zero. It
// follows the path one component at a time, with lba, len and dir describing the entry reached so
// far.
bool ModMode2Disc::find(const std::string& path, uint32_t* start, uint32_t* length) const {
    if (start) *start = 0;
    if (length) *length = 0;
    // The minimum size puts sector 16 inside the buffer before the descriptor is read from it.
    if (!data || size % kMode2Sector != 0 || size < 17 * kMode2Sector) return false;
    const size_t sectors = size / kMode2Sector;
    const uint8_t* d = data + 16 * kMode2Sector + 8;
    if (!volume_descriptor_ok(d)) return false;
    // The root directory's record starts at byte 156 of the descriptor; its extent is 2 bytes in
    // and its length 10 bytes in.
    uint32_t lba = le32(d + 158), len = le32(d + 166);
    bool dir = true;
    const std::vector<std::string> components = iso_path_components(path);
    for (const std::string& c : components) {
        // dir is false once a file has been reached, so a path that continues below a file fails
        // here.
        if (c == "." || c == ".." || !dir) return false;
        // Rounds up to whole sectors: 2048 bytes need one and 2049 need two. The 64-bit type also
        // keeps lba + n from wrapping in the range test.
        const uint64_t n = (uint64_t(len) + 2047) / 2048;
        if (len > kMaxDirectory || lba + n > sectors) return false;
        bool found = false;
        for (uint64_t k = 0; k < n && !found; ++k) {
            const uint8_t* s = data + (lba + k) * kMode2Sector;
            // Bit 0x20 of the submode byte marks a Form 2 sector, which does not carry the
            // 2048-byte user area that directories use.
            if (s[2] & 0x20) return false;
            const uint8_t* u = s + 8;
            // The last sector may be only partly used: a length of 3000 leaves 952 bytes for the
            // second one.
            const uint32_t limit = static_cast<uint32_t>(std::min<uint64_t>(2048, len - k * 2048));
            for (uint32_t off = 0; off < limit;) {
                const uint32_t rl = u[off];
                // A record never crosses a sector boundary, so a zero length means that the rest
                // of this sector is padding and the search goes on in the next.
                if (rl == 0) break;
                // A record needs 33 fixed bytes plus its name, so a five-character name needs at
                // least 38. The name length at byte 32 may be read only after the first two tests
                // have shown that it lies inside the sector.
                if (rl < 34 || off + rl > limit || rl < 33u + u[off + 32]) return false;
                if (iso_record_name(u + off) == c) {
                    if (le32(u + off + 2) != be32(u + off + 6) || le32(u + off + 10) != be32(u + off + 14)) return false;
                    // From here lba and len describe the entry found, no longer the directory
                    // being scanned. Setting found and leaving both loops at once is therefore
                    // essential, as the sector loop still computes from lba.
                    lba = le32(u + off + 2);
                    len = le32(u + off + 10);
                    dir = (u[off + 25] & 2) != 0;
                    found = true;
                    break;
                }
                off += rl;
            }
        }
        if (!found) return false;
    }
    // An empty path, a directory and an empty file all count as not found, and the file's whole
    // extent must lie inside the image.
    if (components.empty() || dir || len == 0 || lba + (uint64_t(len) + 2047) / 2048 > sectors) return false;
    if (start) *start = lba;
    if (length) *length = len;
    return true;
}

bool ModMode2Disc::read(const std::string& path, std::vector<uint8_t>* out) const {
    if (!out) return false;
    out->clear();
    uint32_t start = 0, len = 0;
    // A file may be found and still be refused here because of its length. The cap also keeps k *
    // 2048u below from wrapping.
    if (!find(path, &start, &len) || len > kMaxDirectory) return false;
    out->resize(len);
    for (uint32_t k = 0; k * 2048u < len; ++k) {
        const uint8_t* s = data + (size_t(start) + k) * kMode2Sector;
        // A Form 2 sector has no 2048-byte user area, so a file containing one cannot be returned
        // this way. The buffer is emptied so the caller never sees part of a file.
        if (s[2] & 0x20) {
            out->clear();
            return false;
        }
        // The last sector is cut to the remaining length: for 3000 bytes it copies 2048 and then
        // 952.
        std::memcpy(out->data() + size_t(k) * 2048, s + 8, std::min<size_t>(2048, len - size_t(k) * 2048));
    }
    return true;
}

// Only records where a generated file will be looked for; nothing is opened and the file need not
// exist yet. A later call for the same resource replaces the entry.
bool ModPackageManager::set_generated_feature_resource_default(const std::string& package_id,
                                                               const std::string& feature_id,
                                                               const std::string& resource_id, const fs::path& relative,
                                                               std::string* error) {
    const ModPackage* p = selected_package(package_id);
    const ModResource* r = p ? find_resource(*p, feature_id, resource_id) : nullptr;
    if (!r || !r->shared_source.empty() || relative.empty() || relative.has_root_name() || relative.has_root_directory()) {
        if (error) *error = "invalid generated resource default";
        return false;
    }
    // Each part is tested, so "a/../b" is refused although it would stay inside the root. A
    // trailing slash yields an empty last part and is refused too.
    for (const fs::path& part : relative)
        if (part.empty() || part == "." || part == "..") {
            if (error) *error = "generated resource default must stay relative to mods root";
            return false;
        }
    std::error_code ec;
    // Made absolute now, so a later change of the working directory does not move the stored path.
    const fs::path absolute = fs::absolute(root / relative, ec);
    if (ec) {
        if (error) *error = ec.message();
        return false;
    }
    generated_resource_defaults[{package_id, feature_id, resource_id}] = absolute;
    return true;
}

// Runs the package's preparer once for each enabled feature of every selected package that names
// one and targets this game. Failures and cancellation are thrown and become false plus a text at
// the end.
bool ModPackageManager::prepare_resources(const std::string& game_id, const fs::path& disc, const fs::path& imports,
                                          std::string* error, bool use_alternative,
                                          const std::function<bool(float, const std::string&)>& progress) {
    try {
        // The effective selections decide what is enabled, while outputs are written to a copy of
        // the stored ones, so values that are merely effective are not saved by accident.
        const std::map<std::string, ModSelection> effective = effective_selections(nullptr, nullptr, nullptr);
        std::map<std::string, ModSelection> working = selections;
        for (const auto& [id, versions] : catalog) {
            (void)versions;
            const ModPackage* p = selected_package(id);
            if (!p || p->prepare.empty()) continue;
            bool targeted = false;
            for (const ModTarget& t : p->target) targeted = targeted || t.game_id == game_id || t.game_id == "*";
            if (!targeted) continue;
            const auto eff = effective.find(id);
            const ModSelection empty;
            // A package without an entry is treated as an empty selection, so its features fall
            // back to their defaults.
            const ModSelection& sel = eff != effective.end() ? eff->second : empty;
            for (const ModFeature& f : p->feature) {
                bool on;
                // A legacy feature follows the switch of the whole package. Others use the
                // player's explicit choice if there is one, else the manifest's default.
                if (f.legacy) {
                    on = sel.enabled;
                } else {
                    const auto fs_it = sel.features.find(f.id);
                    on = fs_it != sel.features.end() && fs_it->second.enabled_set ? fs_it->second.enabled : f.default_enabled;
                }
                if (!on) continue;
                // Looked up only for an enabled feature, so a missing preparer does no harm while
                // everything that needs it is off.
                const auto reg = media_preparers().find(p->prepare);
                if (reg == media_preparers().end()) fail(p->name + ": media preparer is not installed");
                if (progress && !progress(-1.0f, "Preparing " + f.name)) fail("Preparation canceled.");
                ModPrepareContext ctx;
                ctx.package = p;
                ctx.feature = f.id;
                ctx.disc = disc;
                ctx.imports = imports;
                ctx.base = root.parent_path();
                ctx.progress = progress;
                for (const ModResource& r : p->resource) {
                    // Only inputs whose conditions hold are passed on. A missing optional input is
                    // still entered, with an empty path, and the preparer has to cope with that.
                    if (r.feature != f.id || !r.input_only || !option_conditions_hold(*p, sel, f.id, r)) continue;
                    const fs::path path = feature_resource_path(id, f.id, r.id);
                    if (path.empty() && r.required) fail(p->name + ": select " + r.label);
                    ctx.inputs[r.id] = path;
                }
                // The imports folder is made (private) only when a preparer is about to run.
                std::string folder_error;
                if (!ensure_private_folder(imports, &folder_error)) fail(folder_error);
                const ModPrepareFunction& fn = use_alternative ? reg->second.alternative : reg->second.prepare;
                std::map<std::string, fs::path> outputs;
                std::string why;
                bool ok = false;
                {
                    // The inner block limits the timing to the preparer call itself.
                    HostLaunchTimingScope timing(HOST_LAUNCH_MEDIA_PROVIDER, id.c_str(), f.id.c_str());
                    // An unset function counts as failure, for instance when the alternative is
                    // requested and none was registered.
                    ok = fn && fn(ctx, outputs, why);
                    timing.ok = ok ? 1u : 0u;
                }
                if (!ok) fail(p->name + ": " + why);
                for (const auto& [rid, path] : outputs) {
                    const ModResource* r = find_resource(*p, f.id, rid);
                    // Outputs must be declared with a hash and be active under the current
                    // options. Their bytes are not read at this point.
                    if (!r || r->input_only || r->sha256.empty() || !option_conditions_hold(*p, sel, f.id, *r))
                        fail("preparer returned an undeclared or unverified output");
                    ModFeatureSelection& fsel = working[id].features[f.id];
                    fsel.resources[rid] = path.string();
                }
                // The opposite check: every required, active output must have been delivered, not
                // just those the preparer chose to report.
                for (const ModResource& r : p->resource)
                    if (r.feature == f.id && !r.input_only && r.required && option_conditions_hold(*p, sel, f.id, r) &&
                        !outputs.count(r.id))
                        fail(p->name + ": preparer omitted " + r.label);
            }
        }
        if (progress && !progress(-1.0f, "Verifying prepared content")) fail("Preparation canceled.");
        // The only place where the stored selections change. A failure or cancellation before it
        // drops the copy, although files already written by a preparer stay on disk.
        selections = std::move(working);
        return true;
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return false;
    }
}

// Returned by reference so that a caller can install a callback; being thread_local, it affects
// the current thread only.
ModPrepareProgress& active_prepare_progress() {
    thread_local ModPrepareProgress progress;
    return progress;
}

bool preparation_continues(float fraction, const std::string& text, std::string* error) {
    // Without a callback nobody can cancel, so work continues.
    const ModPrepareProgress& p = active_prepare_progress();
    if (!p || p(fraction, text)) return true;
    if (error) *error = "Preparation canceled.";
    return false;
}

fs::path mod_imports_folder() {
    fs::path base;
    // A relative XDG_DATA_HOME is ignored in favour of HOME. With neither usable the result is
    // empty, which ensure_private_folder reports as an error.
    if (const auto xdg = cvx::platform::env_get("XDG_DATA_HOME"); xdg && !xdg->empty() && fs::path(*xdg).is_absolute())
        base = *xdg;
    else if (const auto home = cvx::platform::env_get("HOME"); home && !home->empty())
        base = fs::path(*home) / ".local" / "share";
    else
        return {};
    return base / "corvantix" / "imports";
}

bool ensure_private_folder(const fs::path& dir, std::string* error) {
    if (dir.empty()) {
        if (error) *error = "no data folder for imported media (HOME is not set)";
        return false;
    }
    std::error_code ec;
    cvx::platform::make_player_folders(dir.parent_path().string(), ec);
    // The comma makes the condition test ec, not the function's result. Only this last folder is
    // requested with mode 0700.
    if (cvx::platform::make_player_folders(dir.string(), ec, 0700), ec) {
        errno = ec.value();
        if (error) *error = "cannot create " + dir.string() + ": " + std::strerror(errno);
        return false;
    }
    // Prepared media are written here: a folder someone else owns or may write is refused.
    struct stat st {};
    // lstat does not follow links, so a symbolic link to a directory is refused too. An existing
    // folder is judged as it is, not repaired: mode 0755 passes, 0775 is refused because the group
    // may write.
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        if (error) *error = "refusing imports folder " + dir.string() + ": not a private folder of this user";
        return false;
    }
    return true;
}

// On failure digest is set to an empty string, so an old value cannot be mistaken for the new one.
bool measured_disc_digest(const fs::path& disc, std::string* digest, std::string* error) {
    HostLaunchTimingScope timing(HOST_LAUNCH_DISC_HASH, nullptr, nullptr);
    if (!disc.empty()) psx_mod_counter_add("startup.disc_hash", 1);
    std::string d;
    const bool ok = disc_content_sha256(disc, d, error);
    if (digest) *digest = ok ? d : std::string();
    timing.ok = ok ? 1u : 0u;
    return ok;
}

// Launch-side entry to the manager's method of the same name. Without initialized mods there is
// nothing to prepare and it reports success.
bool prepare_resources(const fs::path& disc, std::string* error, bool measure) {
    HostLaunchTimingScope timing(HOST_LAUNCH_PREPARE_RESOURCES, nullptr, nullptr);
    RuntimeMods& s = mod_runtime_state();
    if (!s.initialized) {
        timing.ok = 1;
        return true;
    }
    // Hashing is skipped while the path is unchanged and a digest is stored. Only the path is
    // compared, so new content under the same path is not noticed here.
    if (measure && !disc.empty() && (disc != s.disc_path || s.disc_digest.empty())) {
        std::string digest;
        if (!measured_disc_digest(disc, &digest, &s.error)) {
            if (error) *error = s.error;
            return false;
        }
        // Path and digest are stored together and only after success, so the digest kept always
        // belongs to the path kept.
        s.disc_path = disc;
        s.disc_digest = digest;
    }
    const fs::path imports = mod_imports_folder();
    // A copy, so the callback stays the same for the whole run even if the thread's own one is
    // replaced meanwhile.
    const ModPrepareProgress progress = active_prepare_progress();
    const bool ok = s.manager.prepare_resources(s.game_id, disc, imports, &s.error, false, progress);
    if (!ok && error) *error = s.error;
    timing.ok = ok ? 1u : 0u;
    return ok;
}

}  // namespace CorvantixV4
