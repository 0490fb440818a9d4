// The drive's section of the machine-state blob: a 4935-byte base and four tagged extensions.
// Times are stored relative to the moment of writing. The reader decodes into a copy of the
// drive and commits only once the whole section has checked out.
#include <cstring>

#include "disc/cdrom.h"
#include "disc/cdrom_internal.h"

using namespace cdrom_detail;

namespace {

// Each length adds one extension to the one before. CDF2 is 20 bytes of tag and indices plus 8 *
// 2348 for the slots, 18804 in all; CDF4 adds 6, CDF5 12 and CDF6 8.
constexpr int kBase = 4935;
constexpr int kWithCdf2 = 23739;
constexpr int kWithCdf4 = 23745;
constexpr int kWithCdf5 = 23757;
constexpr int kFull = 23765;

// Little-endian writer; without a buffer it only counts.
struct Writer {
    uint8_t* p;
    int n = 0;
    void bytes(const void* src, int len) {
        if (p) std::memcpy(p + n, src, static_cast<size_t>(len));
        // Counts even without a buffer, so the size query and the real write run the same code and
        // cannot disagree.
        n += len;
    }
    void u8(uint8_t v) { bytes(&v, 1); }
    void u32(uint32_t v) {
        // Written byte by byte so that the section does not depend on the host's byte order.
        const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                              static_cast<uint8_t>(v >> 24)};
        bytes(b, 4);
    }
    void u64(uint64_t v) {
        u32(static_cast<uint32_t>(v));
        u32(static_cast<uint32_t>(v >> 32));
    }
    void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
};

// Reads in step with Writer. A read past the end zeroes its target, leaves n where it was and
// clears ok for good, so decode can read a long run of fields and test ok once.
struct Reader {
    const uint8_t* p;
    int len;
    int n = 0;
    bool ok = true;
    void bytes(void* dst, int count) {
        if (n + count > len) {
            ok = false;
            std::memset(dst, 0, static_cast<size_t>(count));
            return;
        }
        std::memcpy(dst, p + n, static_cast<size_t>(count));
        n += count;
    }
    uint8_t u8() {
        uint8_t v;
        bytes(&v, 1);
        return v;
    }
    uint32_t u32() {
        uint8_t b[4];
        bytes(b, 4);
        return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) | (static_cast<uint32_t>(b[2]) << 16) |
               (static_cast<uint32_t>(b[3]) << 24);
    }
    int32_t i32() { return static_cast<int32_t>(u32()); }
    uint64_t u64() {
        // The low word is read in its own statement because the order of two reads within one
        // expression is not fixed.
        const uint64_t lo = u32();
        return lo | (static_cast<uint64_t>(u32()) << 32);
    }
    // Consumes four bytes whether or not they match, and fails when fewer remain.
    bool tag(const char* t) {
        char b[4];
        bytes(b, 4);
        return ok && std::memcmp(b, t, 4) == 0;
    }
};

// Time until due, stored plus one: 0 not scheduled, 1 already due.
uint32_t plus_one(uint64_t due) {
    // Zero is kept for "not scheduled": a time 300 cycles ahead is stored as 301 and one already
    // passed as 1. until() stops at 0x7FFFFFFF, so the addition cannot wrap.
    if (!due) return 0;
    return until(due) + 1u;
}

int write_section(uint8_t* out) {
    // The order and width of these writes are the format. decode reads the same sequence, so a
    // field added, moved or resized here must change there too, along with the length constants.
    const CdromCore& c = cd;
    Writer w{out};
    w.u8(c.index_reg);
    w.u8(c.stat_reg);
    w.u8(c.request_reg);
    w.u8(c.irq_enable);
    w.u8(c.irq_flag);
    w.u32(c.intc_latched);
    w.u32(c.irq_generation);
    w.u32(c.intc_latched_generation);
    w.u32(until(c.irq_present_due));
    w.bytes(c.param_fifo, 16);
    w.i32(c.param_count);
    w.bytes(c.response_fifo, 16);
    w.i32(c.response_read);
    w.i32(c.response_count);
    w.bytes(c.fifo.data, kSlotBytes);
    w.i32(c.fifo.pos);
    // Derived from position and size; decode skips it and relies on those two.
    w.u32(c.fifo.unread() ? 1u : 0u);
    w.i32(c.fifo.size);
    w.bytes(c.last_buf, kSlotBytes);
    w.i32(c.last_lba);
    w.i32(c.last_size);
    // Sixteen zero bytes that hold the offsets of the later fields; decode reads past them.
    const uint8_t reserved[16] = {};
    w.bytes(reserved, 16);
    w.u32(0);  // host frame: meaningless in another session
    w.u8(c.last_mode);
    w.u8(c.last_have_raw);
    w.u8(c.last_raw_mode);
    w.u8(c.last_file);
    w.u8(c.last_channel);
    w.u8(c.last_submode);
    w.u8(c.last_coding);
    w.u8(c.seek_min);
    w.u8(c.seek_sec);
    w.u8(c.seek_sect);
    w.i32(c.setloc_lba);
    w.u32(c.setloc_seek_far);
    w.u32(c.reading);
    w.i32(c.read_min);
    w.i32(c.read_sec);
    w.i32(c.read_sect);
    w.u8(c.mode_reg);
    w.u8(c.read_cmd);
    w.i32(c.read_delay);
    w.u8(c.filter_file);
    w.u8(c.filter_channel);
    w.u8(c.muted);
    w.u32(c.cdda_playing);
    w.u32(c.cdda_track);
    w.u32(c.cdda_lba);
    w.i32(c.cdda_delay);
    w.u32(c.cdda_data_end_pending);
    w.u32(c.xa_data_end_pending);
    w.u64(c.cdda_sectors_played);
    w.i32(c.xa_hist_l[0]);
    w.i32(c.xa_hist_l[1]);
    w.i32(c.xa_hist_r[0]);
    w.i32(c.xa_hist_r[1]);
    w.u8(c.xa_file);
    w.u8(c.xa_channel);
    w.u8(c.xa_coding);
    w.u32(c.xa_active);
    // These three settings are globals outside CdromCore, so decode hands them back separately and
    // cdrom_snapshot_read applies them.
    w.i32(g_disc_speed_divisor);
    w.i32(g_game_divisor);
    w.i32(g_instant_max_per_frame);
    w.u8(c.pending_cmd);
    w.u32(c.pending_active);
    // With no second response pending the due time has no meaning, so zero is written in its
    // place.
    w.u32(c.pending_active ? until(c.pending_due) : 0u);
    w.u32(c.pending_armed);
    w.u8(c.queued_cmd);
    w.bytes(c.queued_params, 16);
    w.u32(c.queued_count);
    w.u32(c.queued_flag);
    w.u8(c.pending_dataready);
    w.u8(c.pending_dataready_stat);
    // CDF2: the sector ring.
    w.bytes("CDF2", 4);
    w.i32(c.ring_read);
    w.i32(c.ring_write);
    w.i32(c.pending_dataready_slot);
    w.u32(plus_one(c.pending_present_due));
    for (const SectorSlot& s : c.ring) {
        w.bytes(s.data, kSlotBytes);
        w.i32(s.pos);
        w.i32(s.size);
    }
    // CDF4: stream flags.
    w.bytes("CDF4", 4);
    w.u8(c.setloc_pending);
    w.u8(c.last_header_stale);
    // CDF5: volumes.
    w.bytes("CDF5", 4);
    w.bytes(c.pending_vol, 4);
    w.bytes(c.decode_vol, 4);
    // CDF6: queued release.
    w.bytes("CDF6", 4);
    w.u32(plus_one(c.queued_release_due));
    return w.n;
}

bool accepted_length(int len) {
    // Only a section that ends exactly after the base or after one of the extensions is taken; any
    // other length is refused before a byte is read.
    return len == kBase || len == kWithCdf2 || len == kWithCdf4 || len == kWithCdf5 || len == kFull;
}

// Decodes a section into `c` and the three speed settings; false when anything is out of range.
bool decode(const uint8_t* data, int len, CdromCore& c, int32_t speeds[3]) {
    // The caller passes a copy of the live drive, so fields the section does not carry, such as
    // the open image and the lid state, keep their current values.
    if (!data || !accepted_length(len)) return false;
    Reader r{data, len};
    // One reading of the clock serves all the due times, so their distances from each other
    // survive the load.
    const uint64_t t = now();
    c.index_reg = r.u8() & 3;
    c.stat_reg = r.u8();
    c.request_reg = r.u8();
    c.irq_enable = r.u8();
    c.irq_flag = r.u8();
    c.intc_latched = r.u32();
    c.irq_generation = r.u32();
    c.intc_latched_generation = r.u32();
    const uint32_t present = r.u32();
    c.irq_present_due = present > 0 ? t + present : 0;
    r.bytes(c.param_fifo, 16);
    c.param_count = r.i32();
    r.bytes(c.response_fifo, 16);
    c.response_read = r.i32();
    c.response_count = r.i32();
    r.bytes(c.fifo.data, kSlotBytes);
    c.fifo.pos = r.i32();
    (void)r.u32();
    c.fifo.size = r.i32();
    // A bad FIFO size or position is repaired, not refused. The size comes first because the
    // position is checked against it: size 5000 becomes 0, and then position 100 becomes 0 as
    // well.
    if (c.fifo.size > kSlotBytes || c.fifo.size < 0) c.fifo.size = 0;
    if (c.fifo.pos < 0 || c.fifo.pos > c.fifo.size) c.fifo.pos = 0;
    r.bytes(c.last_buf, kSlotBytes);
    c.last_lba = r.i32();
    c.last_size = r.i32();
    uint8_t reserved[16];
    r.bytes(reserved, 16);
    (void)r.u32();
    c.last_frame = 0;
    c.last_mode = r.u8();
    c.last_have_raw = r.u8();
    c.last_raw_mode = r.u8();
    c.last_file = r.u8();
    c.last_channel = r.u8();
    c.last_submode = r.u8();
    c.last_coding = r.u8();
    c.seek_min = r.u8();
    c.seek_sec = r.u8();
    c.seek_sect = r.u8();
    c.setloc_lba = r.i32();
    c.setloc_seek_far = r.u32() ? 1 : 0;
    c.reading = r.u32();
    c.read_min = r.i32();
    c.read_sec = r.i32();
    c.read_sect = r.i32();
    c.mode_reg = r.u8();
    c.read_cmd = r.u8();
    c.read_delay = r.i32();
    c.filter_file = r.u8();
    c.filter_channel = r.u8();
    c.muted = r.u8();
    c.cdda_playing = r.u32();
    c.cdda_track = r.u32();
    c.cdda_lba = r.u32();
    c.cdda_delay = r.i32();
    c.cdda_data_end_pending = r.u32();
    c.xa_data_end_pending = r.u32();
    c.cdda_sectors_played = r.u64();
    c.xa_hist_l[0] = r.i32();
    c.xa_hist_l[1] = r.i32();
    c.xa_hist_r[0] = r.i32();
    c.xa_hist_r[1] = r.i32();
    c.xa_file = r.u8();
    c.xa_channel = r.u8();
    c.xa_coding = r.u8();
    c.xa_active = r.u32();
    speeds[0] = r.i32();
    speeds[1] = r.i32();
    speeds[2] = r.i32();
    c.pending_cmd = r.u8();
    c.pending_active = r.u32();
    const int32_t pending_time = r.i32();
    c.pending_armed = r.u32();
    // A negative time counts as zero, making the response due at once; cast straight to unsigned
    // it would land far in the future.
    c.pending_due = c.pending_active ? t + static_cast<uint64_t>(pending_time > 0 ? pending_time : 0) : 0;
    c.queued_cmd = r.u8();
    r.bytes(c.queued_params, 16);
    c.queued_count = r.u32();
    c.queued_flag = r.u32();
    c.pending_dataready = r.u8();
    c.pending_dataready_stat = r.u8();
    // Tested before the ranges, because the zeros left by a short read would pass them.
    if (!r.ok) return false;
    // Indices and sizes the drive later uses to address its buffers must be in range.
    if (c.param_count < 0 || c.param_count > 16) return false;
    // 16 is allowed as a count or read index because it means a full or fully read 16-byte FIFO.
    if (c.response_count < 0 || c.response_count > 16 || c.response_read < 0 || c.response_read > 16) return false;
    if (c.last_size < 0 || c.last_size > kSlotBytes) return false;
    if (c.queued_count > 16) return false;

    // Defaults for the older lengths.
    for (SectorSlot& s : c.ring) {
        std::memset(s.data, 0, kSlotBytes);
        s.size = s.pos = 0;
    }
    // A base section has no ring, so slot 0 becomes a copy of the FIFO, position included, and
    // both indices point to it. A sector half read at the time of saving stays half read.
    std::memcpy(c.ring[0].data, c.fifo.data, kSlotBytes);
    c.ring[0].size = c.fifo.size;
    c.ring[0].pos = c.fifo.pos;
    c.ring_read = c.ring_write = 0;
    c.pending_dataready_slot = 0;
    c.pending_present_due = 0;
    c.queued_release_due = 0;
    c.last_header_stale = 0;
    c.setloc_pending = 0;
    // The extensions below overwrite these defaults for the longer lengths.
    if (len == kBase) return true;

    if (!r.tag("CDF2")) return false;
    c.ring_read = r.i32();
    c.ring_write = r.i32();
    c.pending_dataready_slot = r.i32();
    const uint32_t held = r.u32();
    // The indices address the eight slots directly. 501 is the longest hold, kHeldShow, plus the
    // one that plus_one adds.
    if (c.ring_read < 0 || c.ring_read > 7 || c.ring_write < 0 || c.ring_write > 7 || c.pending_dataready_slot < 0 ||
        c.pending_dataready_slot > 7 || held > 501)
        return false;
    // Undoes plus_one: 1 is due now and 501 is due in 500 cycles.
    c.pending_present_due = held > 0 ? t + held - 1 : 0;
    for (SectorSlot& s : c.ring) {
        r.bytes(s.data, kSlotBytes);
        s.pos = r.i32();
        s.size = r.i32();
        // Together these tests prove 0 <= pos <= size <= kSlotBytes. Unlike the FIFO, a bad slot
        // refuses the whole section.
        if (s.pos < 0 || s.size < s.pos || s.size > kSlotBytes) return false;
    }
    // Extensions are cumulative, so each test is "at least this long" and a longer section passes
    // through every earlier block.
    if (len >= kWithCdf4) {
        if (!r.tag("CDF4")) return false;
        c.setloc_pending = r.u8();
        c.last_header_stale = r.u8();
        if (c.setloc_pending > 1 || c.last_header_stale > 1) return false;
    }
    if (len >= kWithCdf5) {
        if (!r.tag("CDF5")) return false;
        r.bytes(c.pending_vol, 4);
        r.bytes(c.decode_vol, 4);
    }
    if (len >= kFull) {
        if (!r.tag("CDF6")) return false;
        const uint32_t release = r.u32();
        // The limit is kQueuedRelease plus the one added by plus_one.
        if (release > 5001) return false;
        c.queued_release_due = release > 0 ? t + release - 1 : 0;
    }
    // Every byte must have been consumed, which catches a length constant that no longer matches
    // the fields read.
    return r.ok && r.n == len;
}

// Holds more than 23 KB of sector buffers, so it is static and not on the stack. Validate and read
// share it and each refills it from cd first; the two must not run at the same time.
CdromCore s_scratch;

}  // namespace

extern "C" {

int cdrom_snapshot_bytes(void) { return write_section(nullptr); }

int cdrom_snapshot_write(uint8_t* buffer) {
    // The buffer must have room for cdrom_snapshot_bytes() bytes; no length is passed, and the
    // comparison with kFull comes only after the write.
    if (!buffer) return 0;
    return write_section(buffer) == kFull ? 1 : 0;
}

int cdrom_snapshot_validate(const uint8_t* data, int length) {
    // Runs the same decode as a load but never copies the result back, so the drive and the speed
    // settings stay as they are.
    s_scratch = cd;
    int32_t speeds[3];
    return decode(data, length, s_scratch, speeds) ? 1 : 0;
}

int cdrom_snapshot_read(const uint8_t* data, int length) {
    s_scratch = cd;
    int32_t speeds[3];
    if (!decode(data, length, s_scratch, speeds)) return 0;
    // The commit point: a refused section has returned before this, with neither the drive nor the
    // globals touched.
    cd = s_scratch;
    g_disc_speed_divisor = speeds[0];
    g_game_divisor = speeds[1];
    // Only this setting is clamped, to 1 through 4096; the two divisors are taken as stored.
    g_instant_max_per_frame = speeds[2] < 1 ? 1 : (speeds[2] > 4096 ? 4096 : speeds[2]);
    // A record number from before the load would not belong to the restored sector, so the link is
    // dropped.
    cd.pending_dataready_timing = -1;
    // The absolute due time is not in the section; it is rebuilt from the stored delay, and stays
    // 0 when no read is running.
    cd.timing_next_due = (cd.reading && cd.read_delay > 0) ? now() + static_cast<uint64_t>(cd.read_delay) : 0;
    tray_reset();
    if (cd.iso) {
        // The lid fields are not stored, so they are rebuilt from the status bits when an image is
        // open. With both 0x10 and 0x01 set, as in 0x13, the lid is open again and closes a full
        // kTrayCycle from now; with 0x10 alone, as in 0x12, only shell_open_pending is set.
        if ((cd.stat_reg & 0x11) == 0x11) {
            cd.lid_open = 1;
            cd.lid_close_cycle = now() + kTrayCycle;
            cd.shell_open_pending = 1;
        } else if (cd.stat_reg & 0x10) {
            cd.shell_open_pending = 1;
        }
    }
    return 1;
}

}  // extern "C"
