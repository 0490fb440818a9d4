// Preparing resident packs: validation of the request, the status record per (title, format),
// the cache key and path, the cache hit that only asks the disc for each file's sector and size,
// the rebuild and publish on a miss, and pruning of older packs of the same format.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>

#include "mods/mod_counters.h"
#include "mods/mod_disc_view.h"
#include "mods/mod_resident_internal.h"
#include "mods/mod_resident_records.h"
#include "mods/mod_runtime_state.h"
#include "platform/env.h"
#include "base/hash_sha256.h"

namespace fs = std::filesystem;

namespace CorvantixV4::resident {

// Built on the first call and shared by the preparation, the reset and the status report. Holding
// records by unique_ptr keeps each Record at one address while the vector grows.
std::vector<std::unique_ptr<Record>>& records() {
    static std::vector<std::unique_ptr<Record>> list;
    return list;
}

namespace {

// The title becomes one folder name in cache_folder, so barring dots, slashes, backslashes and
// colons keeps it from naming a parent folder, a nested path or a drive.
bool title_ok(const char* s) {
    if (!s || !*s) return false;
    for (; *s; ++s)
        if (*s == '.' || *s == '/' || *s == ':' || *s == '\\') return false;
    return true;
}

bool format_ok(const char* s) {
    if (!s || !*s) return false;
    for (; *s; ++s)
        if (!((*s >= 'a' && *s <= 'z') || (*s >= 'A' && *s <= 'Z') || (*s >= '0' && *s <= '9') || *s == '_' ||
              *s == '-' || *s == '.'))
            return false;
    return true;
}

bool spec_ok(const PSXResidentSpec* spec) {
    // record_size is tested before the other fields, so a shorter record is refused before
    // anything past its end is read.
    if (!spec || spec->record_size < 72 || !title_ok(spec->title) || !format_ok(spec->format) || !spec->files ||
        spec->file_count == 0 || spec->strict > 1)
        return false;
    for (uint32_t i = 0; i < spec->file_count; ++i) {
        const PSXResidentFile& f = spec->files[i];
        if (!f.path || !*f.path || (f.sha256 && std::strlen(f.sha256) != 64)) return false;
    }
    return true;
}

// The key covers the mod fingerprint and the request with its files in order, so swapping two
// files gives another key. spec.last is left out: it only sets how many packs prune keeps.
Key cache_key(const PSXResidentSpec& spec, const std::string& fingerprint) {
    PsxSha256Ctx ctx;
    psx_sha256_init(&ctx);
    auto text = [&ctx](const std::string& s) {
        // Hashing the ending zero marks where each text stops; without it "ab" then "c" would feed
        // the same bytes as "a" then "bc".
        psx_sha256_update(&ctx, reinterpret_cast<const uint8_t*>(s.c_str()), s.size() + 1);  // with its zero
    };
    text("CRVNES01");
    text(fingerprint);
    text(spec.title);
    text(spec.format);
    text(std::to_string(spec.strict) + "/" + std::to_string(spec.limit));
    for (uint32_t i = 0; i < spec.file_count; ++i) {
        const PSXResidentFile& f = spec.files[i];
        text(f.path);
        text(std::to_string(f.size));
        text(f.sha256 ? f.sha256 : "");
    }
    Key k{};
    psx_sha256_final(&ctx, k.data());
    return k;
}

// PSX_RESIDENT_CACHE/title, else the per-user data folder's title/"seamless" (the XDG data home,
// ~/.local/share by default).
fs::path cache_folder(const std::string& title) {
    if (auto root = cvx::platform::env_get("PSX_RESIDENT_CACHE"); root && !root->empty()) return fs::path(*root) / title;
    if (auto xdg = cvx::platform::env_get("XDG_DATA_HOME"); xdg && !xdg->empty())
        return fs::path(*xdg) / title / "seamless";
    if (auto home = cvx::platform::env_get("HOME"); home && !home->empty())
        return fs::path(*home) / ".local" / "share" / title / "seamless";
    throw Failure("no cache directory");
}

// Only the first 16 key bytes go into the name, as 32 lower-case hex digits: a byte 0xAF adds
// "af". load and publish are given the whole key.
std::string cache_name(const std::string& format, const Key& key) {
    static const char digits[] = "0123456789abcdef";
    std::string name = format + "-";
    for (int i = 0; i < 16; ++i) name += digits[key[i] >> 4], name += digits[key[i] & 15];
    return name + ".pack";
}

// Spares the pack at path and, beyond it, the keep newest others: with keep 3 and five others, the
// two oldest go.
void prune(const fs::path& path, const std::string& format, uint32_t keep) {
    std::vector<fs::path> others;
    std::error_code ec;
    fs::directory_iterator it(path.parent_path(), ec);
    if (!ec) {
        for (const fs::directory_iterator end; it != end; it.increment(ec)) {
            if (ec) throw Failure(ec.message());
            const fs::path p = it->path();
            const std::string name = p.filename().string();
            if (p != path && name.rfind(format + "-", 0) == 0 && p.extension() == ".pack") others.push_back(p);
        }
        // A failed increment leaves the iterator at the end, so the loop stops quietly and this
        // check reports it.
        if (ec) throw Failure(ec.message());
    }
    if (others.size() <= keep) return;
    auto when = [](const fs::path& p) {
        std::error_code e;
        const auto t = fs::last_write_time(p, e);
        // A file whose time can't be read counts as the oldest, so it is among the first to go.
        return e ? fs::file_time_type::min() : t;
    };
    std::vector<std::pair<fs::file_time_type, fs::path>> dated;
    for (const auto& p : others) dated.emplace_back(when(p), p);
    std::sort(dated.begin(), dated.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (size_t i = keep; i < dated.size(); ++i) fs::remove(dated[i].second, ec);
}

// Compares sector and size, not contents. The loop indexes pack.files by the spec's count, so the
// pack must hold at least that many entries, in the spec's order.
bool matches_disc(const PSXResidentPack& pack, const PSXResidentSpec& spec) {
    for (uint32_t i = 0; i < spec.file_count; ++i) {
        uint32_t lba = 0, size = 0;
        if (!psx_mod_disc_file_extent(spec.files[i].path, &lba, &size)) return false;
        if (lba != pack.files[i].lba || size != pack.files[i].size) return false;
    }
    return true;
}

}  // namespace
}  // namespace CorvantixV4::resident

namespace CorvantixV4 {
// Frees every pack, so pointers handed out by psx_resident_prepare must not be used afterwards.
void mod_resident_packs_reset() { resident::records().clear(); }
}  // namespace CorvantixV4

using namespace CorvantixV4::resident;

// The returned pack belongs to its record and lasts until the next preparation of the same title
// and format, or until the reset. Null means failure; the record's error tells why, except for a
// refused spec, which gets no record and is only counted.
extern "C" const PSXResidentPack* psx_resident_prepare(const PSXResidentSpec* spec) {
    if (!spec_ok(spec)) {
        psx_mod_counter_add("resident.invalid_spec", 1);
        return nullptr;
    }
    // One disc reader serves every extent query and file read of this preparation.
    CorvantixV4::ModDiscReadSession read_session;
    Record* rec = nullptr;
    for (const auto& r : records())
        if (r->title == spec->title && r->format == spec->format) rec = r.get();
    if (!rec) {
        records().push_back(std::make_unique<Record>());
        rec = records().back().get();
        rec->title = spec->title;
        rec->format = spec->format;
    }
    rec->pack.reset();
    rec->error.clear();
    rec->path.clear();
    const auto t0 = std::chrono::steady_clock::now();
    try {
        const std::string& fingerprint = CorvantixV4::mod_runtime_fingerprint();
        const Key key = cache_key(*spec, fingerprint);
        std::unique_ptr<PSXResidentPack> pack;
        bool counted_prepared = true;
        // An empty fingerprint can't tell one mod plan from another in the key, so load and
        // publish are skipped and the pack lives in memory only.
        if (fingerprint.empty()) {
            pack = build(*spec, &rec->error);
            if (!pack) throw Failure(rec->error);
            rec->state = "prepared (uncached: no mod plan)";
        } else {
            const fs::path path = cache_folder(rec->title) / cache_name(rec->format, key);
            rec->path = path.string();
            const uint32_t keep = spec->last ? spec->last : 3;
            pack = load(rec->path, key, spec->file_count);
            if (pack && matches_disc(*pack, *spec)) {
                rec->state = "verified";
                std::error_code ec;
                // The new write time makes a reused pack count as recent, so a later prune drops
                // the packs left unused longest. Failing to set it is ignored.
                fs::last_write_time(path, fs::file_time_type::clock::now(), ec);
                prune(path, rec->format, keep);
                psx_mod_counter_add("resident.verified", 1);
                counted_prepared = false;
            } else {
                pack.reset();
                std::error_code ec;
                // A missing file is a plain miss; the counter rises only when a file is there but
                // load gave no pack or the disc did not match.
                if (fs::exists(path, ec)) psx_mod_counter_add("resident.cache_rejected", 1);
                pack = build(*spec, &rec->error);
                if (!pack) throw Failure(rec->error);
                std::string note;
                // The inner try keeps a write problem from failing the preparation: the built pack
                // is still handed out and the state carries the message.
                try {
                    publish(rec->path, *pack, key);
                    prune(path, rec->format, keep);
                } catch (const std::exception& e) {
                    note = e.what();
                }
                if (note.empty()) {
                    rec->state = "prepared";
                } else {
                    rec->state = "prepared (memory only: " + note + ")";
                    psx_mod_counter_add("resident.cache_write_failed", 1);
                }
            }
        }
        if (counted_prepared) psx_mod_counter_add("resident.prepared", 1);
        rec->pack = std::move(pack);
    } catch (const std::exception& e) {
        rec->pack.reset();
        rec->state = "failed";
        // A message that build left is kept; the exception's text fills in only when there is
        // none, as with a missing cache directory.
        if (rec->error.empty()) rec->error = e.what();
        psx_mod_counter_add("resident.prepare_failed", 1);
    }
    rec->ms = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count() /
              1000000.0;
    return rec->pack.get();
}
