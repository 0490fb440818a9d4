/*
 * Gives C callers a flat interface to PS1::ISOReader through an opaque handle, which iso_open
 * creates and iso_close destroys. Over the disc lies an optional plan, g_plan, a table of
 * callbacks shared by all open readers. It can add an extent of sectors shown as an extra track,
 * patch sectors after they are read, and replace the CD audio layout. Where a callback is null,
 * its wrapper returns a neutral value and the plain disc shows through.
 */
#include "disc/disc_reader_c.h"

#include <new>

#include "machine/host_profiler.h"
#include "disc/iso_reader.h"

namespace {

DiscPlanView g_plan{};

PS1::ISOReader* R(void* reader) { return static_cast<PS1::ISOReader*>(reader); }

// Zero stands for "no extent", so an extent can never begin at LBA 0.
uint32_t extent_start() { return g_plan.disc_extent_start ? g_plan.disc_extent_start() : 0; }
uint32_t plan_sector_count(uint32_t base) { return g_plan.disc_sector_count ? g_plan.disc_sector_count(base) : base; }
int read_extent(uint32_t lba, int raw, uint8_t* buffer, uint32_t length) {
    return g_plan.read_disc_extent ? g_plan.read_disc_extent(lba, raw, buffer, length) : 0;
}
void patch_sector(uint32_t lba, int raw, uint8_t* buffer, uint32_t length) {
    if (g_plan.patch_disc_sector) g_plan.patch_disc_sector(lba, raw, buffer, length);
}
int cdda_count() { return g_plan.cdda_track_count ? g_plan.cdda_track_count() : 0; }
uint32_t cdda_start(int index) { return g_plan.cdda_track_start ? g_plan.cdda_track_start(index) : 0; }

// The extent shows as one data track numbered after the disc's last.
bool is_extent_track(PS1::ISOReader* r, int track) {
    // On a disc with 3 tracks the extent is track 4.
    return extent_start() != 0 && track == r->TrackCount() + 1;
}

}  // namespace

extern "C" {

// The table is copied, so the caller's struct may go away afterwards, but the functions it points
// to must remain. Null restores the plain disc.
void iso_set_plan_view(const DiscPlanView* view) { g_plan = view ? *view : DiscPlanView{}; }

void* iso_open(const char* path) {
    if (!path) return nullptr;
    // An allocation failure becomes a null handle, as an exception must not cross into C callers.
    auto* reader = new (std::nothrow) PS1::ISOReader();
    if (!reader) return nullptr;
    if (!reader->Open(path)) {
        delete reader;
        return nullptr;
    }
    return reader;
}

void iso_close(void* reader) {
    if (!reader) return;
    delete R(reader);  // the destructor closes
}

int iso_read_sector(void* reader, uint32_t lba, uint8_t* buffer, uint32_t length) {
    if (!buffer || length < 2048 || !reader) return 0;
    const uint64_t span = host_span_begin();  // a slow read shows in the host span ring
    // The plan is asked first, so its extent wins over the disc for the same LBA.
    const bool read = read_extent(lba, 0, buffer, length) || R(reader)->ReadSector(lba, buffer);
    host_span_end(HOST_SPAN_DISC_READ, span, lba);
    if (!read) return 0;
    // Patching comes after either source and covers the 2,048 data bytes, even when the buffer is
    // longer.
    patch_sector(lba, 0, buffer, 2048);
    return 1;
}

int iso_read_raw_sector(void* reader, uint32_t lba, uint8_t* buffer, uint32_t length) {
    if (!buffer || length < 2352 || !reader) return 0;
    const uint64_t span = host_span_begin();
    const bool read = read_extent(lba, 1, buffer, length) || R(reader)->ReadRawSector(lba, buffer);
    // The span ends before the result is tested, so failed reads are timed too.
    host_span_end(HOST_SPAN_DISC_READ, span, lba);
    if (!read) return 0;
    patch_sector(lba, 1, buffer, 2352);
    return 1;
}

int iso_read_subq(void* reader, uint32_t lba, uint8_t* buffer, uint32_t length, int* valid) {
    if (!reader || !buffer || !valid || length < 12) return 0;
    const uint32_t e = extent_start();
    // Extent sectors get a made-up record: with the extent at 1000, LBA 1010 lies 10 sectors into
    // its track. Without a disc_sector_count callback the end equals the start, and the range is
    // empty.
    if (e != 0 && lba >= e && lba < plan_sector_count(e)) {
        PS1::make_subq_record(buffer, 0x41, R(reader)->TrackCount() + 1, 1, lba - e, lba);
        *valid = 1;
        return 1;
    }
    bool ok = false;
    // Two results are kept apart: the return value says a record was read, *valid whether it is
    // good. On a return of 0, *valid is not written.
    if (!R(reader)->ReadSubChannelQ(lba, buffer, &ok)) return 0;
    *valid = ok ? 1 : 0;
    return 1;
}

uint32_t iso_sector_count(void* reader) {
    if (!reader) return 0;
    return plan_sector_count(R(reader)->GetSectorCount());
}

int iso_track_count(void* reader) {
    if (!reader) return 1;
    return R(reader)->TrackCount() + (extent_start() != 0 ? 1 : 0);
}

uint32_t iso_track_start_lba(void* reader, int track) {
    if (!reader) return 0;
    if (is_extent_track(R(reader), track)) return extent_start();
    return R(reader)->TrackStartLBA(track);
}

uint32_t iso_track_pregap_lba(void* reader, int track) {
    if (!reader) return 0;
    if (is_extent_track(R(reader), track)) return extent_start();
    return R(reader)->TrackPregapLBA(track);
}

int iso_track_is_audio(void* reader, int track) {
    if (!reader) return 0;
    return R(reader)->TrackIsAudio(track) ? 1 : 0;
}

// A nonzero plan count switches the whole iso_cdda group to the plan's layout; zero sends it back
// to the disc's own tracks.
int iso_cdda_track_count(void* reader) {
    const int c = cdda_count();
    if (c != 0) return c;
    return iso_track_count(reader);
}

uint32_t iso_cdda_track_start_lba(void* reader, int track) {
    if (cdda_count() != 0) return cdda_start(track);
    return iso_track_start_lba(reader, track);
}

uint32_t iso_cdda_track_pregap_lba(void* reader, int track) {
    // The plan's layout has no separate pregap, so it equals the track start.
    if (cdda_count() != 0) return cdda_start(track);
    return iso_track_pregap_lba(reader, track);
}

int iso_cdda_track_is_audio(void* reader, int track) {
    const int c = cdda_count();
    // Track 1 of a plan layout counts as data: with 5 tracks, 2 to 5 are audio.
    if (c != 0) return track > 1 && track <= c ? 1 : 0;
    if (!reader) return 0;
    return R(reader)->TrackIsAudio(track) ? 1 : 0;
}

uint32_t iso_cdda_sector_count(void* reader) {
    // Index 0 is no track here; the plan answers it with the layout's sector count.
    if (cdda_count() != 0) return cdda_start(0);
    return iso_sector_count(reader);
}

int iso_read_cdda_sector(void* reader, uint32_t lba, uint8_t* buffer, uint32_t length) {
    if (!buffer || length < 2352 || !reader) return 0;
    if (cdda_count() == 0) return iso_read_raw_sector(reader, lba, buffer, length);
    uint32_t redirect = 0;
    // A result of 1 means the plan filled the buffer, 2 that the audio lies on the disc at
    // redirect. That sector is read straight from the reader, bypassing extent and patches. Other
    // results fail, with no retry at lba.
    const int r = g_plan.read_cdda_sector ? g_plan.read_cdda_sector(lba, buffer, length, &redirect) : 0;
    if (r == 1) return 1;
    if (r == 2) return R(reader)->ReadRawSector(redirect, buffer) ? 1 : 0;
    return 0;
}

}  // extern "C"
