// Resident read service: the mod layer's asset packs complete a pending read at once or feed
// the next sector of a running read, but only in the drive's plainest state and only after the
// offered bytes have been checked against the disc image.
#include <cstring>

#include "machine/debug_hooks.h"
#include "disc/cdrom.h"
#include "disc/cdrom_internal.h"
#include "disc/disc_reader_c.h"
#include "disc/cdrom_dma.h"

using namespace cdrom_detail;

namespace {

bool plain_state(uint32_t lba) {
    if (!disc_present()) return false;
    // The upper bound keeps the casts to int32_t, and lba + 150 in abs_msf, from overflowing. The
    // image is asked for its size only after disc_present has passed.
    if (lba > 0x7FFFFF00u || lba >= iso_sector_count(cd.iso)) return false;
    // The mask ignores bit 0x20, so modes 0x80 and 0xA0 (user data or whole sector) both pass and
    // any other bit refuses.
    if (!cd.reading || cd.read_cmd != 0x06 || (cd.mode_reg & 0xDF) != 0x80) return false;
    if (cd.xa_active || cd.cdda_playing || cd.setloc_pending) return false;
    // Anything still raised, held or queued would be overtaken by a sector delivered now.
    if (cd.irq_flag || cd.pending_dataready || cd.pending_present_due || cd.pending_active || cd.queued_flag) return false;
    if (cd.param_count != 0 || cd.response_read < cd.response_count || dma_cdrom_transfer_active()) return false;
    return true;
}

// Reads the raw sector and checks it is an ordinary data sector (mode 2, both subheader copies
// equal, submode data without audio, video, form 2 or real-time).
bool ordinary_data_sector(uint32_t lba, uint8_t raw[2352]) {
    if (!iso_read_raw_sector(cd.iso, lba, raw, 2352)) return false;
    if (raw[15] != 2 || std::memcmp(raw + 16, raw + 20, 4) != 0) return false;
    // Of the masked bits only 0x08 may be set. Bits 0x80, 0x10 and 0x01 are ignored, so a file's
    // last sector passes: 0x89 & 0x6E = 0x08.
    return (raw[18] & 0x6E) == 0x08;
}

// The inverse of msf_to_lba: sector 4350 gives 4500, which is 1:00:00.
int32_t abs_msf(uint32_t lba, int* m, int* s, int* f) {
    const uint32_t a = lba + 150;
    *m = static_cast<int>(a / 4500);
    *s = static_cast<int>((a / 75) % 60);
    *f = static_cast<int>(a % 75);
    return static_cast<int32_t>(a);
}

}  // namespace

extern "C" {

int cdrom_resident_complete_read(uint32_t lba, uint32_t count, const uint8_t* expected_last_sector,
                                 int (*copy_callback)(void* user), void* user) {
    if (!plain_state(lba)) return 0;
    if (!expected_last_sector || !copy_callback || count == 0 || lba >= 0x7FFFFF01u) return 0;
    const uint32_t sectors = iso_sector_count(cd.iso);
    // Subtracting from the limits avoids the overflow that lba + count could cause. The checks
    // above ensure that lba is below both limits, so neither subtraction wraps.
    if (count > 0x7FFFFF00u - lba || count > sectors - lba) return 0;
    // Only a stream that has not yet delivered a sector since its seek qualifies, because each
    // delivery moves the read position past setloc_lba.
    if (static_cast<int32_t>(lba) != cd.setloc_lba || read_position_lba() != static_cast<int32_t>(lba)) return 0;
    if (cd.fifo.unread()) return 0;
    const uint32_t last = lba + count - 1;
    uint8_t raw[2352];
    if (!ordinary_data_sector(last, raw) || std::memcmp(raw + 24, expected_last_sector, 2048) != 0) return 0;
    // The callback is the last step that can refuse. Until it succeeds no drive state has changed,
    // so a return of 0 leaves the pending read to run normally.
    if (!copy_callback(user)) return 0;

    end_read_stream();
    cd.read_cmd = 0;
    stream_close_resident();
    clear_data_buffers();
    // Ends on the slot the normal path would have reached, since a stream starts at index 0 and
    // advances before each store: 10 sectors end in slot 2. This must follow clear_data_buffers,
    // which zeroes both indices.
    const int slot = static_cast<int>(count % 8);
    cd.ring_read = cd.ring_write = slot;
    SectorSlot& s = cd.ring[slot];
    std::memset(s.data, 0, kSlotBytes);
    const bool whole = (cd.mode_reg & 0x20) != 0;
    const int len = whole ? kSlotBytes : 2048;
    std::memcpy(s.data, whole ? raw + 12 : raw + 24, static_cast<size_t>(len));
    s.size = s.pos = len;
    std::memcpy(cd.fifo.data, s.data, kSlotBytes);
    cd.fifo.size = len;
    // Leaves the FIFO as if the program had taken the data. In whole-sector mode that is the 12
    // header bytes plus 2048, with 280 trailing bytes unread; cdrom_resident_feed_sector
    // recognises this position.
    cd.fifo.pos = whole ? 2060 : 2048;
    cd.request_reg |= 0x80;

    std::memcpy(cd.last_buf, s.data, kSlotBytes);
    cd.last_lba = static_cast<int32_t>(last);
    cd.last_size = len;
    cd.last_frame = static_cast<uint32_t>(s_frame_count);
    cd.last_mode = cd.mode_reg;
    cd.last_have_raw = 1;
    cd.last_raw_mode = raw[15];
    cd.last_file = raw[16];
    cd.last_channel = raw[17];
    cd.last_submode = raw[18];
    cd.last_coding = raw[19];
    if (cd.last_header_stale) {
        if (cd.stat_reg & 0x40) cd.stat_reg = static_cast<uint8_t>((cd.stat_reg & 0x9F) | 0x20);
        cd.last_header_stale = 0;
    }
    cd.setloc_pending = 0;
    int m, sec, f;
    // The read position becomes the sector after the last one completed.
    abs_msf(lba + count, &m, &sec, &f);
    cd.read_min = m;
    cd.read_sec = sec;
    cd.read_sect = f;
    SectorHeaderInfo info{raw[15], raw[16], raw[17], raw[18], raw[19], 1, 0, 0};
    history_sector(cd.last_lba, len, info, cd.last_buf, len);
    trace('H', lba, count, 0);
    return 1;
}

int cdrom_resident_feed_sector(uint32_t lba, const uint8_t* sector_data) {
    if (!sector_data || !plain_state(lba)) return 0;
    if (cd.xa_data_end_pending || cd.cdda_data_end_pending) return 0;
    if (read_position_lba() != static_cast<int32_t>(lba)) return 0;
    if (cd.fifo.unread()) {
        // Unread bytes normally refuse the feed. The exception is a whole sector whose header and
        // user data are already taken, when the offered sector directly follows it.
        const bool consumed_user = cd.mode_reg == 0xA0 && cd.fifo.size == kSlotBytes && cd.fifo.pos == 2060 &&
                                   cd.last_mode == 0xA0 && cd.last_have_raw == 1 &&
                                   static_cast<int64_t>(lba) == static_cast<int64_t>(cd.last_lba) + 1;
        if (!consumed_user) return 0;
    }
    uint8_t raw[2352];
    if (!ordinary_data_sector(lba, raw) || std::memcmp(raw + 24, sector_data, 2048) != 0) return 0;
    int m, s, f;
    abs_msf(lba, &m, &s, &f);
    // The sector's own header must carry the address asked for: sector 16 is 0:02:16, stored as
    // the BCD bytes 00 02 16.
    if (raw[12] != to_bcd(m) || raw[13] != to_bcd(s) || raw[14] != to_bcd(f)) return 0;

    const int64_t rec = timing_open();
    // Must happen before delivery, which loads the FIFO only when nothing in it is unread.
    if (cd.fifo.unread()) cd.fifo.size = cd.fifo.pos = 0;  // the rest is error-correction bytes
    deliver_read_sector_with_raw(raw);
    timing_flag(rec, 0x01);
    timing_armed(rec);
    trace('H', lba, 1, 0);
    cd.accel_block_accum = 0;
    // The sector came outside the drive's schedule, so the next one is timed a full period from
    // now.
    const int32_t p = next_sector_period();
    cd.read_delay = p;
    cd.timing_next_due = now() + static_cast<uint64_t>(p);
    return 1;
}

}  // extern "C"
