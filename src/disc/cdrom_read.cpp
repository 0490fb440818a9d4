// Read streams: reading one sector, classifying it, the eight-slot ring, the data FIFO and the
// data-ready and data-end responses.
#include <cstring>

#include "machine/debug_hooks.h"
#include "machine/event_trace.h"
#include "disc/cdrom.h"
#include "disc/cdrom_internal.h"
#include "disc/disc_reader_c.h"
#include "spu/spu_cd_input.h"

namespace cdrom_detail {

// Disc addresses start two seconds in, so 0:02:00 gives (0 * 60 + 2) * 75 + 0 - 150 = 0. Earlier
// positions come out negative, which is why the sector reader tests lba >= 0 before it asks the
// image.
int32_t msf_to_lba(int m, int s, int f) { return (m * 60 + s) * 75 + f - 150; }
int32_t read_position_lba() { return msf_to_lba(cd.read_min, cd.read_sec, cd.read_sect); }

void advance_read_position() {
    if (++cd.read_sect >= 75) {
        cd.read_sect = 0;
        if (++cd.read_sec >= 60) {
            cd.read_sec = 0;
            ++cd.read_min;
        }
    }
}

void load_fifo_from_slot(int slot) {
    SectorSlot& s = cd.ring[slot & 7];
    std::memcpy(cd.fifo.data, s.data, kSlotBytes);
    cd.fifo.size = s.size;
    cd.fifo.pos = 0;
    // Marks the slot consumed so that unread() turns false and it is not loaded again; its bytes
    // stay in place until the ring comes round.
    s.pos = s.size;
}

void clear_data_buffers() {
    cd.fifo.size = cd.fifo.pos = 0;
    for (SectorSlot& s : cd.ring) {
        s.size = 0;
        s.pos = 0;
    }
    cd.ring_read = cd.ring_write = 0;
}

void end_read_stream() {
    // The stream is closed only if one is running, so repeated calls are harmless to the
    // open/close pairing. The ring and FIFO keep their contents; a caller that wants them empty
    // also calls clear_data_buffers.
    if (cd.reading) stream_close();
    cd.reading = 0;
    cd.read_delay = 0;
    cd.timing_next_due = 0;
    cd.pending_dataready = 0;
    cd.pending_present_due = 0;
    cd.pending_dataready_timing = -1;
    cd.stat_reg &= static_cast<uint8_t>(~0x80);
}

// Returns 1, with the error response already queued, only when every track is audio. A single data
// track, no image, no tracks or mode bit 0x01 lets the read go ahead.
int reject_audio_disc_data_read() {
    if (cd.mode_reg & 0x01) return 0;
    if (!cd.iso) return 0;
    const int n = iso_track_count(cd.iso);
    if (n < 1) return 0;
    for (int t = 1; t <= n; ++t)
        if (!iso_track_is_audio(cd.iso, t)) return 0;
    respond2(5, static_cast<uint8_t>(cd.stat_reg | 0x01), 0x40);
    return 1;
}

int read_continues_current_stream() {
    if (!cd.reading) return 0;
    // The read position already points at the next sector to deliver, so a pending seek to exactly
    // that place changes nothing and the running stream, its buffers and its timing are kept. Any
    // other target returns 0 without a response.
    if (cd.setloc_pending && !(cd.seek_min == cd.read_min && cd.seek_sec == cd.read_sec && cd.seek_sect == cd.read_sect))
        return 0;
    cd.setloc_pending = 0;
    respond1(3, cd.stat_reg);
    return 1;
}

void start_read_stream(uint8_t cmd) {
    // Closes the FIFO gate: cdrom_dma_ready and cdrom_dma_read return 0 until bit 0x80 is set
    // again.
    cd.request_reg &= 0x7F;
    cdda_stop();
    cd.stat_reg &= 0x7F;
    clear_data_buffers();
    cd.pending_dataready = 0;
    cd.pending_present_due = 0;
    cd.pending_dataready_timing = -1;
    if (cd.mode_reg & 0x40) xa_reset(true);
    bool fresh;
    if (cd.setloc_pending) {
        cd.last_header_stale = 1;
        cd.read_min = cd.seek_min;
        cd.read_sec = cd.seek_sec;
        cd.read_sect = cd.seek_sect;
        fresh = true;
    } else {
        // A stale header means no sector has arrived since the last seek, so a read restarted at
        // that point still counts as fresh.
        fresh = cd.last_header_stale != 0;
    }
    cd.setloc_pending = 0;
    cd.read_cmd = cmd;
    if (cd.reading) stream_close();
    stream_open();
    cd.read_delay = first_sector_delay();
    cd.timing_next_due = now() + static_cast<uint64_t>(cd.read_delay);
    cd.accel_block_accum = 0;
    cd.reading = 1;
    probe_add(0, cd.read_delay);
    event_ring_record_aux(9, 18, static_cast<uint32_t>(cd.read_delay));
    bisect_log();
    // A fresh read shows 0x40 and drops 0x20 until its first sector arrives: 0x22 becomes (0x22 &
    // 0x1D) | 0x42 = 0x42. Otherwise 0x20 is shown at once.
    cd.stat_reg = fresh ? static_cast<uint8_t>((cd.stat_reg & 0x1D) | 0x42) : static_cast<uint8_t>(cd.stat_reg | 0x22);
}

namespace {

// With mode bit 0x02 set, stops the stream at an end-of-file sector. Unlike end_read_stream it
// leaves the status register alone; the caller has set xa_data_end_pending, which
// deliver_read_sector_with_raw turns into response 4.
void stream_end_if_autopause() {
    if (!(cd.mode_reg & 0x02)) return;
    if (cd.reading) stream_close();
    cd.reading = 0;
    cd.read_delay = 0;
    cd.timing_next_due = 0;
    cd.pending_dataready = 0;
    cd.pending_present_due = 0;
    cd.pending_dataready_timing = -1;
}

}  // namespace

// Takes the sector from the caller's raw bytes, else a raw read of the image, else a read of user
// data only, else zeros. Returns 1 when the sector was put in the ring and 0 when it was taken as
// XA audio or filtered out.
int read_sector_at_with_raw(int minute, int second, int sector, const uint8_t* raw_in) {
    const int32_t lba = msf_to_lba(minute, second, sector);
    uint8_t raw[2352];
    uint8_t user[2048];
    bool have_raw = false;
    if (raw_in) {
        std::memcpy(raw, raw_in, 2352);
        have_raw = true;
    } else if (cd.iso && lba >= 0 && iso_read_raw_sector(cd.iso, static_cast<uint32_t>(lba), raw, 2352)) {
        have_raw = true;
    } else if (!(cd.iso && lba >= 0 && iso_read_sector(cd.iso, static_cast<uint32_t>(lba), user, 2048))) {
        std::memset(user, 0, sizeof user);
    }
    SectorHeaderInfo info{};
    if (have_raw) {
        // A Mode 1 sector has no subheader: its data starts right after the header.
        std::memcpy(user, raw + (raw[15] == 1 ? 16 : 24), 2048);
        info.mode_byte = raw[15];
        if (raw[15] == 2) {
            info.file = raw[16];
            info.channel = raw[17];
            info.submode = raw[18];
            info.coding = raw[19];
        }
    }
    const int consumed = have_raw ? maybe_deliver_xa_audio(raw, lba, &info) : 0;
    info.xa_result = static_cast<uint8_t>(consumed);
    // Both bits are needed: 0x80 marks the end of a file and 0x04 marks audio.
    const bool eof_audio = (info.submode & 0x84) == 0x84;
    const bool filter = (cd.mode_reg & 0x08) != 0;
    const bool match = info.file == cd.filter_file && info.channel == cd.filter_channel;
    bool data = false;
    if (consumed) {
        if (eof_audio && (!filter || match)) {
            cd.xa_data_end_pending = 1;
            stream_end_if_autopause();
        }
    } else if (filter && info.mode_byte == 2 && (info.submode & 0x44) == 0x44) {
        // With the filter on, real-time audio that was not consumed is kept out of the ring, but
        // the end of the selected file and channel must still be reported.
        if (eof_audio && match) {
            cd.xa_data_end_pending = 1;
            stream_end_if_autopause();
        }
    } else {
        data = true;
        if (eof_audio && (!filter || match)) {
            cd.xa_data_end_pending = 1;
            stream_end_if_autopause();
        }
    }
    int32_t filed_len = 2048;
    if (data) {
        // ring_write names the newest filled slot, not the next free one, so it is advanced first.
        // After clear_data_buffers the first sector lands in slot 1 and the eighth in slot 0.
        const int w = (cd.ring_write + 1) & 7;
        SectorSlot& s = cd.ring[w];
        if (s.unread()) ++cd.ring_dropped;
        std::memset(s.data, 0, kSlotBytes);
        if (cd.mode_reg & 0x20) {
            if (have_raw) {
                // Whole-sector mode leaves out the 12 sync bytes: 2352 - 12 = 2340.
                std::memcpy(s.data, raw + 12, kSlotBytes);
                filed_len = 2340;
            } else {
                // Without raw bytes a header is built: the position in BCD and mode 2, then eight
                // zero subheader bytes, then the user data at offset 12, giving 12 + 2048 = 2060
                // bytes.
                s.data[0] = to_bcd(minute);
                s.data[1] = to_bcd(second);
                s.data[2] = to_bcd(sector);
                s.data[3] = 0x02;
                std::memcpy(s.data + 12, user, 2048);
                filed_len = 2060;
            }
        } else {
            std::memcpy(s.data, user, 2048);
        }
        s.size = filed_len;
        s.pos = 0;
        cd.ring_write = w;
        std::memcpy(cd.last_buf, s.data, kSlotBytes);
        info.delivered = 1;
        burst_note_sector();
        if (warm_active()) warm_note_sector();
    } else {
        std::memset(cd.last_buf, 0, kSlotBytes);
        std::memcpy(cd.last_buf, user, 2048);
        info.not_data = 1;
        trace('s', 0,
              (static_cast<uint32_t>(info.file) << 24) | (static_cast<uint32_t>(info.channel) << 16) |
                  (static_cast<uint32_t>(info.submode) << 8) | info.coding,
              0);
    }
    cd.last_lba = lba;
    cd.last_size = filed_len;
    // The first sector after a seek ends the seeking status: 0x42 becomes (0x42 & 0x9F) | 0x20 =
    // 0x22.
    if (cd.last_header_stale) {
        if (cd.stat_reg & 0x40) cd.stat_reg = static_cast<uint8_t>((cd.stat_reg & 0x9F) | 0x20);
        cd.last_header_stale = 0;
    }
    cd.last_frame = static_cast<uint32_t>(s_frame_count);
    cd.last_mode = cd.mode_reg;
    cd.last_have_raw = have_raw ? 1 : 0;
    cd.last_raw_mode = info.mode_byte;
    cd.last_file = info.file;
    cd.last_channel = info.channel;
    cd.last_submode = info.submode;
    cd.last_coding = info.coding;
    trace('S', 0, static_cast<uint32_t>(lba), 0);
    history_sector(lba, filed_len, info, cd.last_buf, filed_len);
    return data ? 1 : 0;
}

int deliver_read_sector_with_raw(const uint8_t* raw) {
    const int filed = read_sector_at_with_raw(cd.read_min, cd.read_sec, cd.read_sect, raw);
    // The position moves on even when the sector was not filed, otherwise the stream would read
    // the same audio or filtered sector again.
    advance_read_position();
    // The data-end response takes the place of data-ready for this sector, so the ring's read
    // index is not moved.
    if (cd.xa_data_end_pending) {
        cd.xa_data_end_pending = 0;
        respond1(4, cd.stat_reg);
        return 1;
    }
    if (!filed) return 0;
    respond1(1, cd.stat_reg);
    // Jumps straight to the newest slot; older unread slots are passed over, not queued. If the
    // gate is closed or the FIFO still holds bytes, the sector waits in its slot and
    // cdrom_dma_ready can load it later.
    cd.ring_read = cd.ring_write;
    if ((cd.request_reg & 0x80) && !cd.fifo.unread() && cd.ring[cd.ring_read].unread()) load_fifo_from_slot(cd.ring_read);
    note_dataready_fire();
    return 1;
}

}  // namespace cdrom_detail
