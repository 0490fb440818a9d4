/*
 * Presents the mounted disc image with the mod plan's changes laid over each sector as it is read,
 * and records the disc changes plugins make during activation. Replaced files, appended extents
 * and audio tracks collect in RuntimeMods, and the read functions look there before or after they
 * go to the image. File lookup uses the same patched sector reads, so a replaced file is found
 * through its patched directory record. A failed guard sets disc_plan_rejected, after which
 * patching stops and the effective sector reads fail. The drive-facing functions report no changes
 * until mod_runtime_enable_disc_patches has run, while file reads for plugins do not wait for it.
 */
#include "mods/mod_disc_view.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>

#include "disc/disc_reader_c.h"
#include "disc/iso_reader.h"
#include "kernel/mod_disc_files.h"
#include "mods/mod_iso_names.h"
#include "mods/mod_plan.h"
#include "mods/mod_plan_image.h"
#include "mods/mod_plugin_api.h"
#include "mods/mod_runtime_state.h"

namespace fs = std::filesystem;
using CorvantixV4::ModPatchTarget;
using CorvantixV4::ModResolution;
using CorvantixV4::RuntimeMods;
using CorvantixV4::mod_runtime_state;

namespace {

constexpr uint32_t kMaxExtentEnd = 449850;      // 100 minutes with the lead-in
constexpr uint32_t kMaxFileBytes = 737280000;   // 360,000 sectors of 2048 bytes
constexpr uint32_t kRecordBytes = 2336;         // a Mode 2 sector without sync and header
constexpr uint32_t kMaxAudioTracks = 98;

const char* (*g_mounted_disc_path)() = nullptr;
int (*g_mounted_disc_index)() = nullptr;

// Steps 5 to 7 of one pass over [pos, pos + length): guards, writes, overlays. False when a
// guard failed (nothing of this pass is stored, the disc side of the plan is off).
bool apply_pass(RuntimeMods& s, ModPatchTarget kind, uint32_t lba, uint8_t* buffer, uint64_t pos, uint64_t length) {
    const ModResolution& plan = s.committed;
    // Positions are byte offsets in the unit of the pass: lba * 2352 for raw sectors, lba * 2048
    // for user data. Each unit has its own index from sector number to writes.
    const bool raw = kind == ModPatchTarget::disc_raw;
    const auto& writes = raw ? s.raw_write_sectors : s.user_write_sectors;
    const uint64_t end = pos + length;
    if (auto it = writes.find(lba); it != writes.end()) {
        // modplan-dump holds the same writes to the image's sectors with the same two tests.
        auto inside = [&](const ModResolution::Write& w) {
            return CorvantixV4::mod_disc_write_in_pass(w, kind, pos, length);
        };
        // The guards of this sector are all checked before the first write is stored. Checking
        // them inside the write loop would compare later guards with bytes that earlier writes had
        // already changed, and a failure could leave the sector half patched.
        for (uint64_t i : it->second) {
            const ModResolution::Write& w = plan.writes[i];
            if (!inside(w)) continue;
            if (CorvantixV4::mod_disc_write_guard_holds(w, buffer, pos)) continue;
            const size_t at = static_cast<size_t>(w.address - pos);
            // The flag stays set for later sectors too: patch_disc_sector_of returns at once when
            // it sees it.
            s.disc_plan_rejected = true;
            // A view for a tool (modplan-dump) judges the plan; it does not run it.
            if (s.view_only) return false;
            std::fprintf(stderr, "corvantix: %s\n", CorvantixV4::mod_disc_guard_refusal_text(plan.fingerprint, lba, at).c_str());
            // The earlier "applied" line must not stand for the whole plan any more.
            if (s.entry_writes_done && !s.entry_plan_rejected)
                std::fprintf(stderr,
                             "corvantix: mod plan %s now runs only in part: its RAM writes stay applied, its disc "
                             "writes and overlays are off from here on\n",
                             plan.fingerprint.c_str());
            return false;
        }
        for (uint64_t i : it->second) {
            const ModResolution::Write& w = plan.writes[i];
            if (!inside(w)) continue;
            const size_t at = static_cast<size_t>(w.address - pos);
            if (!w.fields.empty()) {
                // A write with fields stores just those byte runs and keeps the disc's own bytes
                // between them. A field that would reach past the end of this pass is skipped.
                for (const ModResolution::Write::Field& f : w.fields)
                    if (at + f.offset + f.bytes.size() <= length)
                        std::memcpy(buffer + at + f.offset, f.bytes.data(), f.bytes.size());
            } else {
                std::memcpy(buffer + at, w.bytes.data(), w.bytes.size());
            }
        }
    }
    // Overlays come after the writes, so they win where both touch the same byte.
    const auto& overlays = raw ? s.raw_overlay_sectors : s.user_overlay_sectors;
    if (auto it = overlays.find(lba); it != overlays.end()) {
        for (uint64_t i : it->second) {
            const ModResolution::Overlay& o = plan.overlays[i];
            // An overlay can span sectors, so it is clipped to this one. With offset 3000 and 2000
            // bytes, sector 1 (2048 to 4096) takes 1096 bytes at buffer + 952, and sector 2 takes
            // the remaining 904 from source byte 1096.
            const uint64_t from = std::max(pos, o.offset), to = std::min(end, o.offset + o.bytes.size());
            if (from < to) std::memcpy(buffer + (from - pos), o.bytes.data() + (from - o.offset), to - from);
        }
    }
    return true;
}

bool user_pass(RuntimeMods& s, uint32_t lba, uint8_t* data) {
    const uint64_t pos = static_cast<uint64_t>(lba) * 2048, end = pos + 2048;
    // Replaced-file records go in before the plan's pass, so guards compare against the patched
    // directory bytes, and the plan's writes and overlays can still override them.
    for (const RuntimeMods::DerivedDiscPatch& p : s.file_patches) {
        const uint64_t from = std::max(pos, p.offset), to = std::min(end, p.offset + p.bytes.size());
        if (from < to) std::memcpy(data + (from - pos), p.bytes.data() + (from - p.offset), to - from);
    }
    return apply_pass(s, ModPatchTarget::disc_user, lba, data, pos, 2048);
}

void patch_disc_sector_of(RuntimeMods& s, uint32_t lba, int raw, uint8_t* buffer, uint32_t length) {
    if (!s.initialized || s.disc_plan_rejected || !buffer || length == 0) return;
    if (!raw) {
        // A user buffer shorter than 2048 bytes is left unpatched without an error, as is a raw
        // one shorter than 2352.
        if (length >= 2048) user_pass(s, lba, buffer);
        return;
    }
    if (length < 2352) return;
    // The sector form is read before the raw pass because raw writes may change these very bytes.
    // Byte 15 is the mode, and bit 0x20 of the submode byte at 18 marks Form 2, which has no
    // 2048-byte user area.
    const bool form1 = buffer[15] == 2 && (buffer[18] & 0x20) == 0;
    // A guard that fails in the raw pass also stops the user pass. The user data starts at 24,
    // after 12 sync, 4 header and 8 subheader bytes.
    if (!apply_pass(s, ModPatchTarget::disc_raw, lba, buffer, static_cast<uint64_t>(lba) * 2352, 2352)) return;
    if (form1) user_pass(s, lba, buffer + 24);
}

void patch_committed_disc_sector(uint32_t lba, int raw, uint8_t* buffer, uint32_t length) {
    patch_disc_sector_of(mod_runtime_state(), lba, raw, buffer, length);
}

const RuntimeMods::DiscExtent* extent_for(const RuntimeMods& s, uint32_t lba) {
    // The lower bound is tested first so that the subtraction cannot wrap, and comparing the
    // distance avoids computing an end that might overflow.
    for (const RuntimeMods::DiscExtent& e : s.disc_extents)
        if (lba >= e.first_lba && lba - e.first_lba < e.sector_count) return &e;
    return nullptr;
}

// Holds two decimal digits, so v must stay below 100: 59 becomes 0x59.
uint8_t bcd(uint32_t v) { return static_cast<uint8_t>((v / 10) << 4 | (v % 10)); }

bool open_mounted(PS1::ISOReader& reader) {
    const fs::path p = CorvantixV4::mounted_disc_path();
    return !p.empty() && reader.Open(p.string());
}

uint32_t next_free_lba(RuntimeMods& s, uint32_t stock_count, uint32_t* extent_start) {
    // Extents form one unbroken run that begins where the image ends. On an image of 1000 sectors,
    // a first extent of 5 starts at 1000 and the next at 1005. Once an extent exists, stock_count
    // is ignored.
    if (s.disc_extents.empty()) {
        *extent_start = stock_count;
        return stock_count;
    }
    *extent_start = s.extent_start_lba;
    const RuntimeMods::DiscExtent& last = s.disc_extents.back();
    return last.first_lba + last.sector_count;
}

bool append_audio_track(RuntimeMods& s, uint32_t count, uint32_t source_lba, const uint8_t* sectors) {
    if (!s.activating || count == 0 || s.cdda_tracks.size() >= kMaxAudioTracks) return false;
    // The first audio track starts at 150 and later ones follow without a gap. A null sectors
    // pointer means the audio is to be read from the stock image at source_lba.
    const uint32_t start = s.cdda_tracks.empty() ? 150 : s.cdda_tracks.back().start_lba + s.cdda_tracks.back().sector_count;
    // The sum is taken in 64 bits, so a huge count is refused instead of wrapping to a small
    // value.
    if (static_cast<uint64_t>(start) + count + 150 > 449999) return false;
    s.cdda_tracks.push_back({start, count, source_lba, sectors});
    return true;
}

}  // namespace

extern "C" {

void mod_runtime_enable_disc_patches(void) {
    mod_runtime_state().disc_patches_enabled = true;
    // The table is static because its address is handed over and must stay valid after this
    // function returns.
    static const DiscPlanView view{mod_runtime_disc_extent_start, mod_runtime_disc_sector_count,
                                   mod_runtime_read_disc_extent,  mod_runtime_patch_disc_sector,
                                   mod_runtime_cdda_track_count,  mod_runtime_cdda_track_start,
                                   mod_runtime_read_cdda_sector};
    iso_set_plan_view(&view);
}

void mod_runtime_patch_disc_sector(uint32_t lba, int raw, uint8_t* buffer, uint32_t length) {
    // The switch gates the drive's path alone. File reads call patch_disc_sector_of directly and
    // see the plan before it is enabled.
    if (mod_runtime_state().disc_patches_enabled) patch_committed_disc_sector(lba, raw, buffer, length);
}

uint32_t mod_runtime_disc_extent_start(void) {
    const RuntimeMods& s = mod_runtime_state();
    return s.disc_patches_enabled && !s.disc_extents.empty() ? s.extent_start_lba : 0;
}

uint32_t mod_runtime_disc_sector_count(uint32_t stock_count) {
    const RuntimeMods& s = mod_runtime_state();
    if (!s.disc_patches_enabled || s.disc_extents.empty() || s.extent_start_lba == 0) return stock_count;
    const RuntimeMods::DiscExtent& last = s.disc_extents.back();
    // The larger value is taken so that an image longer than the appended run keeps its own count.
    return std::max(stock_count, last.first_lba + last.sector_count);
}

int mod_runtime_read_disc_extent(uint32_t lba, int raw, uint8_t* buffer, uint32_t capacity) {
    const RuntimeMods& s = mod_runtime_state();
    if (!buffer || capacity < (raw ? 2352u : 2048u) || !s.disc_patches_enabled || s.disc_extents.empty() ||
        s.extent_start_lba == 0)
        return 0;
    const RuntimeMods::DiscExtent* e = extent_for(s, lba);
    if (!e) return 0;
    // Stored records lack sync and header: 8 subheader bytes come first, then the 2048 data bytes
    // that a non-raw read returns.
    const uint8_t* record = e->sectors + static_cast<size_t>(lba - e->first_lba) * kRecordBytes;
    if (!raw) {
        std::memcpy(buffer, record + 8, 2048);
        return 1;
    }
    // Rebuilds the missing 16 bytes: the sync pattern, the address in BCD minutes, seconds and
    // frames with the 150-sector offset, and mode 2. For lba 1000 the address is 1150, which gives
    // 0x00, 0x15, 0x25.
    const uint32_t a = lba + 150;
    buffer[0] = 0;
    std::memset(buffer + 1, 0xFF, 10);
    buffer[11] = 0;
    buffer[12] = bcd(a / 4500);
    buffer[13] = bcd(a / 75 % 60);
    buffer[14] = bcd(a % 75);
    buffer[15] = 2;
    std::memcpy(buffer + 16, record, kRecordBytes);
    return 1;
}

int mod_runtime_cdda_track_count(void) {
    const RuntimeMods& s = mod_runtime_state();
    if (!s.disc_patches_enabled || s.cdda_tracks.empty()) return 0;
    // Track 1 is not in cdda_tracks, so the count is one higher: two added audio tracks report 3.
    return static_cast<int>(s.cdda_tracks.size()) + 1;
}

uint32_t mod_runtime_cdda_track_start(int index) {
    const RuntimeMods& s = mod_runtime_state();
    if (mod_runtime_cdda_track_count() == 0 || index < 0) return 0;
    // Index 0 asks for the end of the last track, index 1 is the track at sector 0, and index 2
    // maps to the first added audio track. An index past the last one returns 0.
    if (index == 0) return s.cdda_tracks.back().start_lba + s.cdda_tracks.back().sector_count;
    if (index == 1) return 0;
    const size_t i = static_cast<size_t>(index) - 2;
    return i < s.cdda_tracks.size() ? s.cdda_tracks[i].start_lba : 0;
}

int mod_runtime_read_cdda_sector(uint32_t lba, uint8_t* buffer, uint32_t capacity, uint32_t* source_lba) {
    const RuntimeMods& s = mod_runtime_state();
    if (!buffer || !source_lba || capacity < 2352 || mod_runtime_cdda_track_count() == 0) return 0;
    for (const RuntimeMods::CddaTrack& t : s.cdda_tracks) {
        if (lba < t.start_lba || lba - t.start_lba >= t.sector_count) continue;
        // Nothing is copied here; the caller reads the stock image itself. With a track at 150
        // whose source is 20000, sector 160 maps to 20010.
        if (!t.sectors) {
            *source_lba = t.source_lba + (lba - t.start_lba);
            return 2;
        }
        std::memcpy(buffer, t.sectors + static_cast<size_t>(lba - t.start_lba) * 2352, 2352);
        return 1;
    }
    return 0;
}

int psx_mod_replace_disc_file(const char* path, const uint8_t* data, uint32_t size, uint32_t* lba) {
    if (lba) *lba = 0;
    RuntimeMods& s = mod_runtime_state();
    if (!s.activating || !s.current_plugin || !path || !*path || size == 0 || size > kMaxFileBytes || !data || !lba)
        return 0;
    PS1::ISOReader reader;
    if (!open_mounted(reader)) return 0;
    uint32_t old_lba = 0, old_size = 0;
    bool dir = false;
    uint64_t record = 0;
    // The lookup runs on the patched disc, so a second replacement of the same file finds the
    // record as the first one left it. The returned record position is a byte offset in user data.
    if (!CorvantixV4::find_effective_file(reader, path, &old_lba, &old_size, &dir, &record) || dir) return 0;
    uint32_t start = 0;
    // The new contents go behind the image rather than over the old file, so the replacement may
    // be larger than the original.
    const uint32_t first = next_free_lba(s, reader.GetSectorCount(), &start);
    const uint32_t n = (size + 2047) / 2048;
    if (start == 0 || static_cast<uint64_t>(first) + n > kMaxExtentEnd) return 0;
    RuntimeMods::DerivedDiscPatch* reuse = nullptr;
    // These 16 bytes of the directory record hold the file's start sector and its size, each in
    // both byte orders.
    const uint64_t lo = record + 2, hi = record + 18;
    for (RuntimeMods::DerivedDiscPatch& p : s.file_patches) {
        if (p.offset >= hi || p.offset + p.bytes.size() <= lo) continue;
        // A patch that already covers exactly these 16 bytes is updated in place, so one record
        // keeps one patch. A partial overlap means the records do not line up, and the call is
        // refused.
        if (p.offset != lo || p.bytes.size() != 16) return 0;
        reuse = &p;
    }
    try {
        std::vector<uint8_t> records(static_cast<size_t>(n) * kRecordBytes, 0);
        for (uint32_t i = 0; i < n; ++i) {
            uint8_t* r = records.data() + static_cast<size_t>(i) * kRecordBytes;
            // The subheader is stored twice, so the submode byte sits at 2 and 6. The value 0x08
            // marks data, and with bit 0x20 clear the sector counts as Form 1.
            r[2] = r[6] = 0x08;
            const uint32_t done = i * 2048u, take = std::min<uint32_t>(2048, size - done);
            std::memcpy(r + 8, data + done, take);
            // The checksum covers the 8 subheader bytes and the 2048 data bytes, and is stored low
            // byte first right behind them. The rest of the record stays zero.
            const uint32_t edc = CorvantixV4::cd_edc(r, 2056);
            for (int k = 0; k < 4; ++k) r[2056 + k] = static_cast<uint8_t>(edc >> (8 * k));
        }
        std::vector<uint8_t> patch(16);
        // Each number is written little-endian and then big-endian. A start sector of 0x00012345
        // becomes 45 23 01 00 00 01 23 45.
        for (int k = 0; k < 4; ++k) {
            patch[k] = static_cast<uint8_t>(first >> (8 * k));
            patch[7 - k] = static_cast<uint8_t>(first >> (8 * k));
            patch[8 + k] = static_cast<uint8_t>(size >> (8 * k));
            patch[15 - k] = static_cast<uint8_t>(size >> (8 * k));
        }
        // Room is reserved in all the lists before the first one changes, so running out of memory
        // cannot leave an extent without its directory patch. Growing extent_storage moves the
        // inner vectors but not their heap blocks, so pointers held by earlier extents stay valid.
        s.extent_storage.reserve(s.extent_storage.size() + 1);
        s.disc_extents.reserve(s.disc_extents.size() + 1);
        if (!reuse) s.file_patches.reserve(s.file_patches.size() + 1);
        s.extent_storage.push_back(std::move(records));
        s.disc_extents.push_back({first, n, s.extent_storage.back().data()});
        if (reuse)
            reuse->bytes = std::move(patch);
        else
            s.file_patches.push_back({lo, std::move(patch)});
    } catch (const std::bad_alloc&) {
        return 0;
    }
    // Set once everything is stored, so a refused call does not alter where the run begins.
    s.extent_start_lba = start;
    *lba = first;
    return 1;
}

unsigned psx_mod_append_disc_extent(const char* resource_id, uint64_t offset, uint32_t sector_count, uint32_t* lba) {
    if (!lba) return 0;
    *lba = 0;
    RuntimeMods& s = mod_runtime_state();
    if (!s.activating || sector_count == 0) return 0;
    const uint8_t* bytes = nullptr;
    size_t size = 0;
    const int found = psx_mod_current_resource_bytes(resource_id, &bytes, &size);
    if (!found) return 0;
    const uint64_t need = static_cast<uint64_t>(sector_count) * kRecordBytes;
    // The offset is tested first, which keeps size - offset from wrapping.
    if (offset > size || size - offset < need) return 0;
    uint32_t start = 0, first = 0;
    // The image has to be opened just for the first extent, to learn where it ends. Later extents
    // continue from the last one, which is why the stock count can be passed as 0.
    if (s.disc_extents.empty()) {
        PS1::ISOReader reader;
        if (!open_mounted(reader) || reader.TrackCount() > 98 || reader.GetSectorCount() == 0) return 0;
        first = start = reader.GetSectorCount();
    } else {
        first = next_free_lba(s, 0, &start);
    }
    if (static_cast<uint64_t>(first) + sector_count > kMaxExtentEnd) return 0;
    const uint8_t* records = bytes + offset;
    // The two subheader copies must agree in each record. All records are tested before anything
    // is stored, so one bad record refuses the whole extent.
    for (uint32_t i = 0; i < sector_count; ++i) {
        const uint8_t* r = records + static_cast<size_t>(i) * kRecordBytes;
        if (std::memcmp(r, r + 4, 4) != 0) return 0;
    }
    // The extent points into the resource's bytes without copying them, so those bytes must
    // outlive the extent.
    s.disc_extents.push_back({first, sector_count, records});
    s.extent_start_lba = start;
    *lba = first;
    return static_cast<unsigned>(found);
}

int psx_mod_append_cdda_tracks(const PsxModCddaTrackSpec* specs, uint32_t count, uint32_t* starts, uint32_t* counts) {
    if (count == 0 || count > kMaxAudioTracks || !starts || !counts) return 0;
    std::fill(starts, starts + count, 0u);
    std::fill(counts, counts + count, 0u);
    RuntimeMods& s = mod_runtime_state();
    if (!s.activating || !specs || s.cdda_tracks.size() + count > kMaxAudioTracks) return 0;
    const size_t before = s.cdda_tracks.size();
    // The call is all or nothing: if any spec fails, the tracks added so far are dropped and both
    // output arrays return to zero.
    auto undo = [&] {
        s.cdda_tracks.resize(before);
        std::fill(starts, starts + count, 0u);
        std::fill(counts, counts + count, 0u);
        return 0;
    };
    for (uint32_t i = 0; i < count; ++i) {
        const PsxModCddaTrackSpec& t = specs[i];
        if (!t.resource_id) {
            // A disc track is copied whole, so a spec without a resource must leave offset and
            // sector_count at 0.
            if (t.offset != 0 || t.sector_count != 0) return undo();
            PS1::ISOReader reader;
            const int track = static_cast<int>(t.disc_track);
            if (!open_mounted(reader) || track < 1 || track > reader.TrackCount() || !reader.TrackIsAudio(track))
                return undo();
            const uint32_t from = reader.TrackStartLBA(track);
            // The copy ends where the next track's pregap begins, or at the end of the image for
            // the last track. A track starting at 20000 with the next pregap at 35000 gives 15000
            // sectors.
            const uint32_t to = track < reader.TrackCount() ? reader.TrackPregapLBA(track + 1) : reader.GetSectorCount();
            if (to <= from || !append_audio_track(s, to - from, from, nullptr)) return undo();
            counts[i] = to - from;
        } else {
            const uint8_t* bytes = nullptr;
            size_t size = 0;
            if (t.disc_track != 0 || t.sector_count == 0 || !psx_mod_current_resource_bytes(t.resource_id, &bytes, &size))
                return undo();
            // Resource audio is plain 2352-byte sectors, unlike the 2336-byte records of a disc
            // extent. It is referenced and not copied, so it too must stay in memory.
            const uint64_t need = static_cast<uint64_t>(t.sector_count) * 2352;
            if (t.offset > size || size - t.offset < need || !append_audio_track(s, t.sector_count, 0, bytes + t.offset))
                return undo();
            counts[i] = t.sector_count;
        }
        // append_audio_track chose the position, so the start is read back from the entry it has
        // just added.
        starts[i] = s.cdda_tracks.back().start_lba;
    }
    return 1;
}

int psx_mod_disc_file_extent(const char* path, uint32_t* lba, uint32_t* size) {
    if (lba) *lba = 0;
    if (size) *size = 0;
    if (!lba || !size || !path || !*path) return 0;
    const fs::path disc = CorvantixV4::mounted_disc_path();
    // Outside a read session the returned pointer refers to scratch, so scratch has to live as
    // long as the reader is used.
    PS1::ISOReader scratch;
    PS1::ISOReader* open = disc.empty() ? nullptr : CorvantixV4::mod_disc_read_reader(disc, scratch);
    if (!open) return 0;
    PS1::ISOReader& reader = *open;
    uint32_t l = 0, n = 0;
    bool dir = false;
    if (!CorvantixV4::find_effective_file(reader, path, &l, &n, &dir, nullptr) || dir || n == 0 || n > kMaxFileBytes)
        return 0;
    *lba = l;
    *size = n;
    return 1;
}

int psx_mod_mounted_disc(void) { return g_mounted_disc_index ? g_mounted_disc_index() : 0; }

void mod_runtime_set_mounted_disc_resolver(const char* (*path)(void), int (*index)(void)) {
    // Replaces both callbacks at once. With a null path callback, mounted_disc_path falls back to
    // the bound image.
    g_mounted_disc_path = path;
    g_mounted_disc_index = index;
}

}  // extern "C"

namespace CorvantixV4 {

uint32_t cd_edc(const uint8_t* data, size_t length) {
    // The table is built on first use and holds the effect of shifting each byte value through
    // eight bit steps; entry 1 comes out as 0xD8018001 folded down to 0x90910101.
    static const auto table = [] {
        std::vector<uint32_t> t(256);
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t v = i;
            for (int k = 0; k < 8; ++k) v = (v >> 1) ^ ((v & 1u) ? 0xD8018001u : 0u);
            t[i] = v;
        }
        return t;
    }();
    uint32_t edc = 0;
    // Consumes the low byte first, as the reflected polynomial requires. Since the start value is
    // 0, a run of zero bytes yields 0.
    for (size_t i = 0; i < length; ++i) edc = (edc >> 8) ^ table[(edc ^ data[i]) & 0xFFu];
    return edc;
}

namespace {

struct DiscReadState {
    unsigned depth = 0;
    fs::path path;
    std::unique_ptr<PS1::ISOReader> reader;
};
// One state per thread, so sessions on different threads do not share a reader and need no lock.
thread_local DiscReadState t_disc_read;
std::atomic<uint64_t> g_disc_read_opens{0};

}  // namespace

ModDiscReadSession::ModDiscReadSession() { ++t_disc_read.depth; }

ModDiscReadSession::~ModDiscReadSession() {
    // Sessions may nest. Just the outermost one closes the reader, so an inner session ending does
    // not invalidate a reader the outer one still uses.
    if (--t_disc_read.depth == 0) {
        t_disc_read.reader.reset();
        t_disc_read.path.clear();
    }
}

PS1::ISOReader* mod_disc_read_reader(const fs::path& disc, PS1::ISOReader& scratch) {
    DiscReadState& t = t_disc_read;
    if (t.depth == 0) {
        ++g_disc_read_opens;
        return scratch.Open(disc.string()) ? &scratch : nullptr;
    }
    if (t.reader && t.path == disc) return t.reader.get();
    // The old reader is dropped before the new image is opened. If the open fails, the state is
    // empty and the next call tries again instead of returning a reader for another disc.
    t.reader.reset();
    t.path.clear();
    auto reader = std::make_unique<PS1::ISOReader>();
    // Counted before the open, so failed attempts are included.
    ++g_disc_read_opens;
    if (!reader->Open(disc.string())) return nullptr;
    t.reader = std::move(reader);
    t.path = disc;
    return t.reader.get();
}

uint64_t mod_disc_read_opens() { return g_disc_read_opens.load(); }

fs::path mounted_disc_path() {
    const RuntimeMods& s = mod_runtime_state();
    if (g_mounted_disc_path) {
        const char* answer = g_mounted_disc_path();
        if (!answer || !*answer) return {};
        std::error_code ec;
        // The resolver may name the stock disc by another spelling, so the files are compared
        // rather than the strings. If it is the stock disc, the derived one is returned in its
        // place; a comparison error counts as a different disc.
        if (!s.effective_disc_path.empty() && !s.disc_path.empty() && fs::equivalent(answer, s.disc_path, ec) && !ec)
            return s.effective_disc_path;
        return fs::path(answer);
    }
    // Without a resolver the explicitly bound image comes first, then the derived disc, then the
    // stock disc.
    if (!mod_bound_disc_image().empty()) return mod_bound_disc_image();
    return s.effective_disc_path.empty() ? s.disc_path : s.effective_disc_path;
}

bool read_effective_user_sector(PS1::ISOReader& reader, uint32_t lba, uint8_t* out) {
    return read_user_sector_of(mod_runtime_state(), reader, lba, out);
}

bool read_user_sector_of(RuntimeMods& s, PS1::ISOReader& reader, uint32_t lba, uint8_t* out) {
    // An extent is looked up before the image, since sectors past the image's end exist in the
    // extents alone. The + 8 skips the subheader.
    if (const RuntimeMods::DiscExtent* e = extent_for(s, lba)) {
        std::memcpy(out, e->sectors + static_cast<size_t>(lba - e->first_lba) * kRecordBytes + 8, 2048);
        patch_disc_sector_of(s, lba, 0, out, 2048);
        return !s.disc_plan_rejected;
    }
    uint8_t raw[2352];
    // The raw sector is preferred so that the plan's raw writes reach the user data as well. If no
    // raw sector can be read, the 2048-byte read gets the user pass alone.
    if (reader.ReadRawSector(lba, raw)) {
        const bool mode1 = raw[15] == 1, form1 = raw[15] == 2 && (raw[18] & 0x20) == 0;
        // Sectors with another mode, or Form 2, do not carry 2048 bytes of user data and count as
        // unreadable.
        if (!mode1 && !form1) return false;
        patch_disc_sector_of(s, lba, 1, raw, 2352);
        std::memcpy(out, raw + (mode1 ? 16 : 24), 2048);
        // The raw call already runs the user pass for Mode 2 Form 1. For Mode 1 it does not, so
        // the user pass is run here on the extracted bytes.
        if (mode1) patch_disc_sector_of(s, lba, 0, out, 2048);
    } else {
        if (!reader.ReadSector(lba, out)) return false;
        patch_disc_sector_of(s, lba, 0, out, 2048);
    }
    // A guard may have failed on this very sector, so the flag is tested after patching. The bytes
    // in out are then not to be used.
    return !s.disc_plan_rejected;
}

bool find_effective_file(PS1::ISOReader& reader, const std::string& path, uint32_t* lba, uint32_t* size,
                         bool* is_directory, uint64_t* record_offset) {
    return find_file_of(mod_runtime_state(), reader, path, lba, size, is_directory, record_offset);
}

bool find_file_of(RuntimeMods& s, PS1::ISOReader& reader, const std::string& path, uint32_t* lba, uint32_t* size,
                  bool* is_directory, uint64_t* record_offset) {
    uint8_t sector[2048];
    // The primary volume descriptor is in sector 16, with type 1 and the identifier CD001. Its
    // root directory record starts at byte 156, with the start sector at + 2 and the size at + 10.
    if (!read_user_sector_of(s, reader, 16, sector) || sector[0] != 1 || std::memcmp(sector + 1, "CD001", 5) != 0)
        return false;
    uint32_t cur_lba = iso_le32(sector + 156 + 2), cur_size = iso_le32(sector + 156 + 10);
    bool cur_dir = true;
    uint64_t view_sectors = reader.GetSectorCount();
    if (!s.disc_extents.empty())
        view_sectors = std::max<uint64_t>(view_sectors, s.disc_extents.back().first_lba + s.disc_extents.back().sector_count);
    // "NAME.;1" is how ISO 9660 writes a file name without an extension: "NAME" finds it.
    auto no_trailing_dot = [](std::string n) {
        if (n.size() > 1 && n.back() == '.') n.pop_back();
        return n;
    };
    // Each round searches the current directory for one component and then steps into the match.
    // If the path yields no components, the root directory is returned and record_offset is left
    // untouched.
    for (const std::string& raw_component : iso_path_components(path)) {
        const std::string component = no_trailing_dot(raw_component);
        if (!cur_dir) return false;
        const uint32_t sectors = static_cast<uint32_t>((uint64_t(cur_size) + 2047) / 2048);
        // The walk is bounded by the image and its appended extents.
        if (sectors == 0 || uint64_t(cur_lba) + sectors > view_sectors) return false;
        bool matched = false;
        for (uint32_t k = 0; k < sectors && !matched; ++k) {
            if (!read_user_sector_of(s, reader, cur_lba + k, sector)) return false;
            for (uint32_t off = 0; off < 2048;) {
                const uint32_t len = sector[off];
                // Directory records do not cross sector boundaries. A zero length marks the unused
                // tail, so the search goes on with the next sector.
                if (len == 0) break;
                // A record has 33 fixed bytes plus its name. The order of the tests matters: the
                // name length at off + 32 is read after the record is known to fit in the sector.
                // A length above 33 also guarantees that the loop advances.
                if (len <= 33 || off + len > 2048 || len < 33u + sector[off + 32]) return false;
                const std::string name = no_trailing_dot(iso_record_name(sector + off));
                if (!name.empty() && name == component) {
                    // Must be computed before cur_lba is overwritten below. A match at byte 96 in
                    // the second sector of a directory at 22 gives 23 * 2048 + 96 = 47200.
                    if (record_offset) *record_offset = uint64_t(cur_lba + k) * 2048 + off;
                    cur_lba = iso_le32(sector + off + 2);
                    cur_size = iso_le32(sector + off + 10);
                    // Bit 2 of the flags byte marks a directory. A file in the middle of a path
                    // makes the next round fail at the cur_dir test.
                    cur_dir = (sector[off + 25] & 2) != 0;
                    matched = true;
                    break;
                }
                off += len;
            }
        }
        if (!matched) return false;
    }
    if (lba) *lba = cur_lba;
    if (size) *size = cur_size;
    if (is_directory) *is_directory = cur_dir;
    return true;
}

bool mod_runtime_read_disc_file_sectors(const std::string& path, uint64_t max_size, std::vector<uint8_t>* bytes,
                                        uint32_t* lba, uint32_t* size, std::string* error) {
    if (bytes) bytes->clear();
    if (lba) *lba = 0;
    if (size) *size = 0;
    // Every failure goes through here, so the caller gets an empty vector and, if it asked for
    // one, a message that starts with the path.
    auto failed = [&](const std::string& text) {
        if (error) *error = path + ": " + text;
        if (bytes) bytes->clear();
        return false;
    };
    if (!bytes) return failed("no buffer");
    const fs::path disc = mounted_disc_path();
    if (disc.empty()) return failed("no disc mounted");
    PS1::ISOReader scratch;
    PS1::ISOReader* open = mod_disc_read_reader(disc, scratch);
    if (!open) return failed("cannot open disc");
    PS1::ISOReader& reader = *open;
    uint32_t l = 0, n = 0;
    bool dir = false;
    if (!find_effective_file(reader, path, &l, &n, &dir, nullptr) || dir) return failed("not found on the disc");
    if (n == 0 || n > kMaxFileBytes || (max_size != 0 && n > max_size)) return failed("unsupported size " + std::to_string(n));
    try {
        const uint32_t sectors = (n + 2047) / 2048;
        // The vector is sized in whole sectors, so it can be longer than the file; *size carries
        // the exact length for the caller to trim to.
        bytes->resize(static_cast<size_t>(sectors) * 2048);
        for (uint32_t k = 0; k < sectors; ++k)
            if (!read_effective_user_sector(reader, l + k, bytes->data() + static_cast<size_t>(k) * 2048))
                return failed("unreadable sector " + std::to_string(l + k));
    } catch (const std::exception& e) {
        // Turns a failed allocation into an ordinary failure instead of letting the exception
        // reach the caller.
        return failed(e.what());
    }
    // The position and size are set after the last sector was read, so both stay 0 if any read
    // fails.
    if (lba) *lba = l;
    if (size) *size = n;
    return true;
}

}  // namespace CorvantixV4
