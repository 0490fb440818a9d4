// The second pack format: opening a pack folder (scan, entries, indices, notes) and its getters.
#include "hd/duck_texture_pack.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <system_error>

#include "hd/duck_texture_pack_internal.h"
#include "platform/printable_text.h"

namespace fs = std::filesystem;
using namespace cvx::hd::duck;

namespace cvx::hd::duck {

namespace {

// Counts every directory entry visited, of whatever kind, whereas the file limit below counts only
// files with a known prefix and an image extension.
constexpr uint64_t kScanLimit = 1048576;
constexpr size_t kFileLimit = 262144;
constexpr int kDepthLimit = 16;

bool starts_with(const std::string& s, const char* p) { return s.compare(0, std::strlen(p), p) == 0; }

// Changes ASCII letters only and ignores the locale, so the bytes of multi-byte UTF-8 characters
// pass through unaltered.
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

void write_error(char* error, size_t size, const std::string& text) {
    // A long text is cut to fit and still terminated; a null buffer or zero size is skipped.
    if (error && size) std::snprintf(error, size, "%s", text.c_str());
}

// A note names the file it is about, as the modder finds it under replacements/.
std::string relative_name(const DuckTexturePack& pack, const fs::path& p) {
    // Works on the path text without touching the disk. When no relative form exists, the bare
    // file name is used.
    const fs::path rel = p.lexically_relative(pack.replacements_dir);
    return (rel.empty() ? p.filename() : rel).string();
}

// Collects candidate files first, then sorts and parses them. Bad names only add a note, while
// limits, unreadable file names and iteration errors throw and make the whole creation fail.
void scan(DuckTexturePack& pack) {
    std::error_code ec;
    const fs::file_status st = fs::status(pack.replacements_dir, ec);
    // A pack without a replacements folder is valid and simply has no entries, so only other
    // status errors throw.
    if (!fs::is_directory(st)) {
        if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory)
            throw CreateError("cannot inspect replacement directory: " + ec.message());
        return;
    }
    std::vector<fs::path> files;
    uint64_t visited = 0;
    fs::recursive_directory_iterator it(pack.replacements_dir, fs::directory_options::skip_permission_denied, ec);
    const fs::recursive_directory_iterator end;
    for (; !ec && it != end; it.increment(ec)) {
        if (++visited > kScanLimit) throw CreateError("texture replacement directory scan limit exceeded");
        const fs::directory_entry& e = *it;
        // Depth is 0 directly under replacements/, so this concerns entries inside 16 nested
        // folders. A directory there is not entered; a file is noted but still goes through the
        // tests below.
        if (it.depth() >= kDepthLimit) {
            note(pack, "replacement nesting exceeds 16 levels: " + relative_name(pack, e.path()));
            // Separate error codes here and below keep a failed query about one entry from ending
            // the loop, which stops on ec.
            std::error_code dec;
            if (e.is_directory(dec)) it.disable_recursion_pending();
        }
        std::error_code fec;
        if (!e.is_regular_file(fec)) continue;  // follows a link to what it names
        const std::string name = e.path().filename().string();
        // Comes before the prefix test, so any regular file with a badly encoded name stops the
        // scan, even one unrelated to textures.
        if (!valid_utf8(name)) throw CreateError("cannot convert replacement file name to UTF-8");
        if (!starts_with(name, "texupload-") && !starts_with(name, "texpage-") && !starts_with(name, "vram-write-"))
            continue;
        if (!image_extension(name)) {
            note(pack, "unsupported replacement image format: " + relative_name(pack, e.path()));
            continue;
        }
        if (files.size() >= kFileLimit) throw CreateError("texture replacement file limit (262144) exceeded");
        files.push_back(e.path());
    }
    // Catches errors from opening the folder as well as from advancing. Without it, a scan broken
    // off halfway would pass for a complete one.
    if (ec) throw CreateError("cannot scan replacement directory: " + ec.message());
    // Component by component, byte-wise: the first of several files with one canonical name wins.
    std::sort(files.begin(), files.end());
    for (const fs::path& p : files) {
        DuckTextureKey key{};
        if (duck_texture_parse_name(p.filename().c_str(), &key))
            add_entry(pack, key, p.string());
        else
            note(pack, "invalid or unsupported replacement filename: " + relative_name(pack, p));
    }
}

}  // namespace

// Counts every note but stops adding text once the stored text is longer than kNotesKeep. The note
// that crosses the limit is kept whole, so the text can end somewhat past it.
void note(DuckTexturePack& pack, const std::string& text) {
    ++pack.notes_count;
    if (pack.notes.size() > kNotesKeep) return;
    if (!pack.notes.empty()) pack.notes += "; ";
    pack.notes += cvx::platform::printable_text(text);
}

// Adds a key to the names, to the index for its kind and format, and to entries. Indices are never
// reassigned here, so the stored numbers stay valid as the list grows.
void add_entry(DuckTexturePack& pack, const DuckTextureKey& key, const std::string& path) {
    const std::string name = stem(key);
    const auto found = pack.names.find(name);
    // A repeated canonical name adds no entry and its path is dropped; the first entry is marked
    // ambiguous instead. It is counted once, so three files of one name raise duplicates by 1.
    if (found != pack.names.end()) {
        Entry& e = pack.entries[found->second];
        if (!e.ambiguous) {
            e.ambiguous = true;
            ++pack.duplicates;
        }
        return;
    }
    if (pack.entries.size() >= kEntryLimit) throw CreateError("texture replacement entry limit (262144) exceeded");
    // The position that the push_back at the end will fill, so nothing may be appended to entries
    // in between.
    const auto index = uint32_t(pack.entries.size());
    pack.names.emplace(name, index);
    if (key.kind == 0) {
        pack.upload_index[key.format][key.texture_hash].push_back(index);
    } else {
        // Four 16-bit fields side by side, so different geometries never share a value. Offset
        // 8,16 with size 32 x 64 gives 0x0008001000200040.
        const uint64_t geometry = uint64_t(key.offset_x) << 48 | uint64_t(key.offset_y) << 32 |
                                  uint64_t(key.width) << 16 | key.height;
        auto [g, fresh] = pack.page_index[key.format].try_emplace(geometry);
        if (fresh) {
            g->second.offset_x = key.offset_x;
            g->second.offset_y = key.offset_y;
            g->second.width = key.width;
            g->second.height = key.height;
        }
        // Several indices can share a hash, for example one texture with different palettes; the
        // palette test at match time tells them apart.
        g->second.by_hash[key.texture_hash].push_back(index);
    }
    pack.entries.push_back(Entry{key, path, false});
}

// Finds name in folder, accepting another ASCII case when the exact spelling is absent, so
// "Replacements" serves for "replacements". With neither present it returns the exact path, which
// then need not exist.
fs::path fixed_name(const fs::path& folder, const char* name) {
    const fs::path exact = folder / name;
    std::error_code ec;
    // Looks at the link itself, so even a dangling link counts as present. A status error other
    // than "no such file" also settles on the exact name.
    if (fs::symlink_status(exact, ec).type() != fs::file_type::not_found || (ec && ec != std::errc::no_such_file_or_directory))
        return exact;
    const std::string want = lower(name);
    fs::directory_iterator it(folder, ec);
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec))
        if (lower(it->path().filename().string()) == want) return it->path();
    return exact;
}

}  // namespace cvx::hd::duck

extern "C" {

// Gives 1 and a pack the caller releases with duck_texture_pack_destroy, or 0 with a text in
// error. *out is cleared first and set only after every step has succeeded, so a failure leaves it
// null.
int duck_texture_pack_create(const char* root, DuckTexturePack** out, char* error, size_t error_size) {
    if (out) *out = nullptr;
    if (!out || !root || !*root) {
        write_error(error, error_size, "texture pack root is unset");
        return 0;
    }
    // Declared outside the try block so that the shared exit below can free a half-built pack;
    // deleting null does nothing.
    DuckTexturePack* pack = nullptr;
    try {
        pack = new DuckTexturePack;
        pack->next_checkpoint = steady_ns() + 1000000000;
        // Set before read_config runs; placed after it, these lines would overwrite any value it
        // had stored in the same fields.
        pack->config.dump_texture_width_threshold = 16;
        pack->config.dump_texture_height_threshold = 16;
        pack->config.dump_vram_write_width_threshold = 128;
        pack->config.dump_vram_write_height_threshold = 128;
        pack->config.dump_vram_write_force_alpha_channel = 1;
        pack->config.reduce_palette_range = 1;
        if (!valid_utf8(root)) throw CreateError("texture pack root is not valid UTF-8");
        std::error_code ec;
        fs::path path = fs::absolute(fs::path(root), ec);
        if (ec) throw CreateError("texture pack root is not a directory");
        path = path.lexically_normal();
        const fs::file_status st = fs::status(path, ec);
        // Only an existing non-directory is refused. A root that does not exist yields an empty
        // pack.
        if (!ec && fs::exists(st) && !fs::is_directory(st)) throw CreateError("texture pack root is not a directory");
        // The caller may name the replacements folder itself: for "/packs/a/replacements" the root
        // becomes "/packs/a", and dumps is looked up beside it.
        if (path.has_filename() && path.filename() == "replacements") {
            pack->replacements_dir = path;
            path = path.parent_path();
        } else {
            pack->replacements_dir = fixed_name(path, "replacements");
        }
        pack->root = path.string();
        pack->dumps_dir = fixed_name(path, "dumps");
        scan(*pack);
        read_config(*pack);
        *out = pack;
        return 1;
    } catch (const std::bad_alloc&) {
        write_error(error, error_size, "texture pack allocation failed");
    } catch (const std::exception& e) {
        write_error(error, error_size, e.what());
    } catch (...) {
        write_error(error, error_size, "texture pack allocation failed");
    }
    delete pack;
    return 0;
}

void duck_texture_pack_destroy(DuckTexturePack* pack) {
    if (!pack) return;
    // The order matters: dumps are flushed while the worker still exists, and the worker is
    // stopped before the pack that contains it is freed.
    duck_texture_pack_flush_dumps(pack, nullptr, 0);
    worker_stop(*pack);
    delete pack;
}

// Fills info with counters and borrowed strings. The texts belong to the pack, and message and
// decode_error are rebuilt on each call, so pointers from an earlier call must not be kept.
void duck_texture_pack_get_info(DuckTexturePack* pack, DuckTexturePackInfo* info) {
    if (!info) return;
    *info = DuckTexturePackInfo{};
    if (!pack) return;
    // Joined with "; " only between texts, so a lone error does not start with a separator.
    pack->message = pack->notes;
    const auto append = [&](const std::string& t) {
        if (t.empty()) return;
        if (!pack->message.empty()) pack->message += "; ";
        pack->message += t;
    };
    append(pack->runtime_error);
    {
        // Worker fields are read under its mutex, and its texts are copied into the pack's own
        // strings, since a pointer into the worker's string could change once the lock is
        // released.
        std::lock_guard<std::mutex> lock(pack->worker.mutex);
        append(pack->worker.dump_error);
        pack->decode_error = pack->worker.decode_error;
        info->decoded = pack->worker.decoded;
        info->evicted = pack->worker.evicted;
        info->decoded_bytes = pack->worker.used;
    }
    info->root = pack->root.c_str();
    info->message = pack->message.c_str();
    info->decode_error = pack->decode_error.c_str();
    info->entries = pack->entries.size();
    info->duplicates = pack->duplicates;
    info->notes = pack->notes_count;
    info->dumps_queued = pack->dumps_queued;
    // Counts only sources that belong to this pack, are still pending and hold at least one
    // record.
    for (const auto& src : pack->sources)
        if (src->owner == pack && src->pending && !src->records.empty()) {
            ++info->pending_sources;
            info->pending_records += src->records.size();
        }
    info->snapshot_bytes = pack->snapshot_bytes;
}

// A null pack gives an all-zero configuration, not the defaults that creation sets.
void duck_texture_pack_get_config(const DuckTexturePack* pack, DuckTexturePackConfig* config) {
    if (!config) return;
    *config = pack ? pack->config : DuckTexturePackConfig{};
}

int duck_texture_pack_linear_filter(const DuckTexturePack* pack) {
    return pack && pack->config.replacement_scale_linear_filter ? 1 : 0;
}

uint64_t duck_texture_pack_revision(const DuckTexturePack* pack) { return pack ? pack->revision : 0; }

}  // extern "C"
