// Diagnostics: register and event trace, command and sector histories, per-sector timing
// records, read bursts, silent-read counts and the debug snapshot. Nothing here changes what
// the drive does.
#include "disc/cdrom_diag.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine/native_contract.h"
#include "machine/debug_hooks.h"
#include "disc/cdrom.h"
#include "disc/cdrom_internal.h"
#include "machine/interrupts.h"
#include "platform/clock.h"
#include "disc/disc_reader_c.h"
#include "platform/env.h"
#include "disc/disc_change_services.h"

namespace {

// Keeps the drive's history in fixed rings and counters that the drive code fills and the extern
// "C" functions read out. Each ring has a running count that serves both as the next sequence
// number and, modulo the ring size, as the next slot. A sector's timing record is built in steps:
// timing_open creates it and returns its sequence number, timing_flag and timing_armed add to it,
// and timing_note_raise completes the newest armed one. Stream tracking compares the timing count
// at open and close to find reads that delivered nothing. Statistics cover the window since
// cdrom_timing_reset.
CdromTraceEntry cdrom_trace[CDROM_TRACE_SIZE];
uint64_t cdrom_trace_seq = 0;
CdromCommandRecord command_history[CDROM_COMMAND_HISTORY_SIZE];
uint64_t command_history_seq = 0;
CdromSectorRecord sector_history[CDROM_SECTOR_HISTORY_SIZE];
uint64_t sector_history_seq = 0;
CdromTimingRecord s_cd_timing[CDROM_TIMING_SIZE];
uint64_t s_cd_timing_total = 0;
// Sequence number of the record whose interrupt was armed last; -1, which timing_at rejects, until
// there is one.
int64_t s_newest_armed = -1;
CdromReadBurst s_bursts[CDROM_BURST_SIZE];
uint64_t s_burst_count = 0;

// A silent read is a stream that closed without a single timing record. s_silent_run counts them
// in a row and s_silent_max keeps the longest run.
uint64_t s_cd_stream_starts = 0, s_cd_silent_reads = 0, s_silent_run = 0, s_silent_max = 0;
bool s_stream_open = false;
uint64_t s_stream_open_total = 0;
// Running totals that neither cdrom_timing_reset nor diag_reset_rings sets back.
uint64_t s_dataready_fires = 0, s_int1_pended = 0, s_int1_lost = 0;
// Indexed by the first argument of probe_add: 0 read start, 1 pause, 2 seek, 3 motor, 4 stop, as
// the JSON report names them.
uint64_t s_probe_count[5], s_probe_cycles[5];
// Timing count and cycle at the last cdrom_timing_reset; the JSON report measures from here.
uint64_t s_window_total = 0, s_window_cycle = 0;

uint64_t host_ms() { return cvx::platform::monotonic_ns() / 1000000u; }

// Turns a sequence number into its record, or null when it is negative, not yet issued or already
// overwritten. With 5000 records issued and 4096 slots, 904 is the oldest still found and 903
// gives null. Callers may therefore hold a number for any length of time, but not the pointer.
CdromTimingRecord* timing_at(int64_t seq) {
    if (seq < 0) return nullptr;
    const uint64_t s = static_cast<uint64_t>(seq);
    if (s >= s_cd_timing_total || s_cd_timing_total - s > CDROM_TIMING_SIZE) return nullptr;
    CdromTimingRecord& r = s_cd_timing[s % CDROM_TIMING_SIZE];
    return r.seq == s ? &r : nullptr;
}

// Set and not beginning with '0' (an empty value counts as on).
bool env_on(const char* name) {
    const auto v = cvx::platform::env_get(name);
    return v && (v->empty() || cvx::platform::flag_on_unless_zero_value(v->c_str()));
}

// A ring indexed by its count modulo its size holds records only in its first min(count, size)
// slots since it was last cleared; the rest are still zero, and clearing them would fault in
// pages nobody wrote.
template <typename T, size_t N>
void clear_used(T (&ring)[N], uint64_t& count) {
    // With 10 entries in a ring of 8192, ten slots are cleared; once the count reaches the ring
    // size, all of them are. The count goes back to zero, so sequence numbers start over.
    const uint64_t used = count < N ? count : N;
    std::memset(ring, 0, static_cast<size_t>(used) * sizeof(T));
    count = 0;
}

}  // namespace

namespace cdrom_detail {

// Number of the newest timing record, -1 before the first.
int64_t g_last_timing_seq = -1;

bool dma_trace_on() {
    // Read once, on the first call; changing the variable later in the run has no effect.
    static const bool on = env_on("PSX_CD_DMA_TRACE");
    return on;
}

// The slot is not zeroed first, unlike in the other rings, so each field has to be assigned here.
// A new field left out would show the value of the entry it overwrote 65536 events earlier.
void trace(char kind, uint32_t a, uint32_t b, uint8_t width) {
    CdromTraceEntry& e = cdrom_trace[cdrom_trace_seq % CDROM_TRACE_SIZE];
    e.seq = cdrom_trace_seq++;
    e.a = a;
    e.b = b;
    e.func = g_debug_current_func_addr;
    e.store_pc = g_debug_last_store_pc;
    e.frame = static_cast<uint32_t>(s_frame_count);
    e.i_stat = i_stat;
    e.kind = kind;
    e.width = width;
    e.index_reg = cd.index_reg;
    e.stat_reg = cd.stat_reg;
    e.irq_enable = cd.irq_enable;
    e.irq_flag = cd.irq_flag;
    e.param_count = static_cast<uint8_t>(cd.param_count);
    e.response_read = static_cast<uint8_t>(cd.response_read);
    e.response_count = static_cast<uint8_t>(cd.response_count);
    e.fifo_unread = cd.fifo.unread() ? 1 : 0;
    e.request_reg = cd.request_reg;
    e.mode_reg = cd.mode_reg;
    e.pending_cmd = cd.pending_cmd;
    e.pending_active = static_cast<uint8_t>(cd.pending_active);
    e.reading = static_cast<uint8_t>(cd.reading);
    e.read_cmd = cd.read_cmd;
    e.fifo_pos = cd.fifo.pos;
    e.fifo_size = cd.fifo.size;
    // The due time means something only while a response is pending, so an idle slot is recorded
    // as zero.
    e.cycles_to_pending = cd.pending_active ? until(cd.pending_due) : 0;
    e.read_delay = cd.read_delay;
}

void history_command(char kind, uint8_t cmd, const uint8_t* params, int count) {
    CdromCommandRecord& r = command_history[command_history_seq % CDROM_COMMAND_HISTORY_SIZE];
    std::memset(&r, 0, sizeof r);
    r.seq = command_history_seq++;
    r.cycle = now();
    r.frame = static_cast<uint32_t>(s_frame_count);
    r.func = g_debug_current_func_addr;
    r.store_pc = g_debug_last_store_pc;
    r.i_stat = i_stat;
    r.kind = kind;
    r.command = cmd;
    // The record holds 16 parameter bytes. The clamped count is stored even when params is null,
    // in which case the bytes stay zero.
    count = count < 0 ? 0 : (count > 16 ? 16 : count);
    r.param_count = static_cast<uint8_t>(count);
    if (params) std::memcpy(r.params, params, static_cast<size_t>(count));
    r.stat_reg = cd.stat_reg;
    r.request_reg = cd.request_reg;
    r.irq_enable = cd.irq_enable;
    r.irq_flag = cd.irq_flag;
    r.mode_reg = cd.mode_reg;
    r.seek_min = cd.seek_min;
    r.seek_sec = cd.seek_sec;
    r.seek_sect = cd.seek_sect;
    r.read_min = static_cast<uint8_t>(cd.read_min);
    r.read_sec = static_cast<uint8_t>(cd.read_sec);
    r.read_sect = static_cast<uint8_t>(cd.read_sect);
    r.read_cmd = cd.read_cmd;
    r.reading = static_cast<uint8_t>(cd.reading);
    r.pending_cmd = cd.pending_cmd;
    r.pending_active = static_cast<uint8_t>(cd.pending_active);
    r.queued_cmd = cd.queued_cmd;
    r.queued_flag = static_cast<uint8_t>(cd.queued_flag);
    r.response_count = static_cast<uint8_t>(cd.response_count > 16 ? 16 : cd.response_count);
    // Copies all 16 bytes whatever the count, so only the first response_count of them belong to
    // this response.
    std::memcpy(r.response, cd.response_fifo, 16);
}

void history_sector(int32_t lba, int32_t length, const SectorHeaderInfo& info, const uint8_t* bytes, int count) {
    CdromSectorRecord& r = sector_history[sector_history_seq % CDROM_SECTOR_HISTORY_SIZE];
    std::memset(&r, 0, sizeof r);
    r.seq = sector_history_seq++;
    r.lba = lba;
    r.length = length;
    r.frame = static_cast<uint32_t>(s_frame_count);
    r.mode_reg = cd.mode_reg;
    r.raw = cd.last_have_raw;
    // The first eight bytes are taken as they lie in memory, so reordering SectorHeaderInfo
    // changes what the history shows.
    std::memcpy(r.header, &info, 8);
    // At most 128 bytes are kept. The record's length still holds the value passed in, and copied
    // says how many bytes are valid.
    const int n = count < 0 ? 0 : (count > 128 ? 128 : count);
    r.copied = static_cast<uint16_t>(n);
    if (bytes) std::memcpy(r.bytes, bytes, static_cast<size_t>(n));
}

// Starts a record at the current cycle and returns the number that later calls use to add to it.
// The flags begin at zero, and the statistics skip the record until bit 0x01 is set.
int64_t timing_open() {
    CdromTimingRecord& r = s_cd_timing[s_cd_timing_total % CDROM_TIMING_SIZE];
    std::memset(&r, 0, sizeof r);
    r.seq = s_cd_timing_total;
    r.event = now();
    // With no scheduled time the event counts as its own due time, so it shows up as exactly on
    // schedule.
    r.due = cd.timing_next_due ? cd.timing_next_due : r.event;
    r.frame = static_cast<uint32_t>(s_frame_count);
    r.lba = read_position_lba();
    g_last_timing_seq = static_cast<int64_t>(s_cd_timing_total);
    return static_cast<int64_t>(s_cd_timing_total++);
}

// Adds bits without clearing earlier ones. A number whose record has been overwritten is silently
// ignored.
void timing_flag(int64_t seq, uint8_t flags) {
    if (CdromTimingRecord* r = timing_at(seq)) r->flags |= flags;
}

void timing_armed(int64_t seq) {
    if (CdromTimingRecord* r = timing_at(seq)) {
        r->flags |= 0x10;
        r->armed = now();
        // Only a record that still exists becomes the newest, so timing_note_raise normally has a
        // live one to complete.
        s_newest_armed = seq;
    }
}

void timing_note_raise() {
    CdromTimingRecord* r = timing_at(s_newest_armed);
    // Bit 0x20 lets the first raise win; later raises for the same record would otherwise stretch
    // its measured delay.
    if (r && !(r->flags & 0x20)) {
        r->flags |= 0x20;
        r->raised = now();
    }
}

void burst_note_sector() {
    const uint32_t frame = static_cast<uint32_t>(s_frame_count);
    if (s_burst_count > 0) {
        CdromReadBurst& b = s_bursts[(s_burst_count - 1) % CDROM_BURST_SIZE];
        // Sectors up to 30 frames apart share a burst: after frame 100, one at frame 130 extends
        // it and one at 131 opens a new one. The sum is 64-bit so that it cannot wrap near the top
        // of the frame range.
        if (static_cast<uint64_t>(b.last_frame) + 30 >= frame) {
            b.last_frame = frame;
            b.last_tick = host_ms();
            ++b.sectors;
            return;
        }
    }
    CdromReadBurst& b = s_bursts[s_burst_count % CDROM_BURST_SIZE];
    b.first_frame = b.last_frame = frame;
    b.first_tick = b.last_tick = host_ms();
    b.sectors = 1;
    const bool warm = warm_active();
    // Rate and divisor are sampled when the burst opens and stay as they were, even if the speed
    // changes during it. A divisor of 0 marks a burst that began while warm_active() was true.
    b.rate = static_cast<uint32_t>(warm ? warm_rate() : g_instant_max_per_frame);
    b.divisor = static_cast<uint32_t>(warm ? 0 : g_disc_speed_divisor);
    ++s_burst_count;
}

// The flag tells "no burst yet" apart from a burst that ended in frame 0, since both return 0. The
// pointer must not be null.
uint64_t last_burst_frame_end(bool* any) {
    *any = s_burst_count > 0;
    return s_burst_count ? s_bursts[(s_burst_count - 1) % CDROM_BURST_SIZE].last_frame : 0;
}

void stream_open() {
    s_stream_open = true;
    // Remembers the timing count so that stream_close can tell whether any record was added in
    // between.
    s_stream_open_total = s_cd_timing_total;
    ++s_cd_stream_starts;
}

void stream_close() {
    if (!s_stream_open) return;
    s_stream_open = false;
    // Opened at 40 records and closed at 40, the stream was silent; closed at 41, it delivered
    // something and ends the run of silent ones. A repeated close returns above and is not counted
    // twice.
    if (s_cd_timing_total == s_stream_open_total) {
        ++s_cd_silent_reads;
        if (++s_silent_run > s_silent_max) s_silent_max = s_silent_run;
    } else {
        s_silent_run = 0;
    }
}

// Closes the stream without judging it: no silent read is counted even if no record was added, and
// the current run is reset.
void stream_close_resident() {
    s_stream_open = false;
    s_silent_run = 0;
}

void probe_add(int which, int64_t cycles) {
    // Five probes exist, and an index outside 0 to 4 would write past the arrays. A negative
    // duration still counts as an event but adds no cycles.
    if (which < 0 || which > 4) return;
    ++s_probe_count[which];
    s_probe_cycles[which] += static_cast<uint64_t>(cycles < 0 ? 0 : cycles);
}

// Timing records and bursts are kept. Closing the stream here also judges it, so an open stream
// without a record counts as silent.
void diag_reset_rings() {
    clear_used(cdrom_trace, cdrom_trace_seq);
    clear_used(command_history, command_history_seq);
    clear_used(sector_history, sector_history_seq);
    stream_close();
}

void note_dataready_fire() { ++s_dataready_fires; }
void note_int1_pended() { ++s_int1_pended; }
void note_int1_lost() { ++s_int1_lost; }

void bisect_log() {
    static const bool on = env_on("PSX_RB_CD_BISECT");
    if (!on) return;
    std::fprintf(stderr,
                 "corvantix: rb cd-bisect ReadN-arm cyc=%llu csv=%u rd0=%d mode=%02x div=%d cmd=%02x lba=%d "
                 "seek=%02d:%02d:%02d irq_f=%02x present_d=%d\n",
                 static_cast<unsigned long long>(now()), interrupts_get_cycles_since_vblank(), cd.read_delay,
                 cd.mode_reg, g_disc_speed_divisor, cd.read_cmd, read_position_lba(), cd.read_min, cd.read_sec,
                 cd.read_sect, cd.irq_flag, static_cast<int>(until(cd.irq_present_due)));
    std::fflush(stderr);
}

void rb_command_log(const char* stage, uint8_t cmd, const uint8_t* params, int count) {
    if (!psx_netplay_cd_bisect_active()) return;
    // Sixteen bytes as two digits with commas take 47 characters, so 64 is enough for both texts.
    // A dash stands for an empty list.
    char ptxt[64] = "-", rtxt[64] = "-";
    count = count < 0 ? 0 : (count > 16 ? 16 : count);
    for (int i = 0, o = 0; params && i < count; ++i) o += std::snprintf(ptxt + o, sizeof ptxt - o, i ? ",%02x" : "%02x", params[i]);
    const int rn = cd.response_count > 16 ? 16 : cd.response_count;
    for (int i = 0, o = 0; i < rn; ++i) o += std::snprintf(rtxt + o, sizeof rtxt - o, i ? ",%02x" : "%02x", cd.response_fifo[i]);
    const int tracks = (cmd == 0x13 && cd.iso) ? iso_cdda_track_count(cd.iso) : 0;
    // Track count and track start are looked up only for commands 0x13 and 0x14, by the same rules
    // as the command handlers, but without the 150 sectors cmd_gettd adds. -1 means the lookup did
    // not apply.
    int td_lba = -1;
    if (cmd == 0x14 && cd.iso) {
        const uint8_t t = count > 0 && params ? params[0] : 0;
        td_lba = static_cast<int>((t == 0 || t == 0xAA) ? iso_cdda_sector_count(cd.iso)
                                                        : iso_cdda_track_start_lba(cd.iso, from_bcd(t)));
    }
    std::fprintf(stderr,
                 "corvantix: rb cd-cmd %s sim=%u cyc=%llu csv=%u cmd=%02x n=%d params=%s stat=%02x rn=%d resp=%s "
                 "irq_f=%02x mode=%02x reading=%d pend=%d/%d pend_cmd=%02x seek=%02d:%02d:%02d lba=%d "
                 "rMSF=%02d:%02d:%02d tracks=%d td_lba=%d resim=%d\n",
                 stage, static_cast<unsigned>(psx_netplay_sim_tick()), static_cast<unsigned long long>(now()),
                 interrupts_get_cycles_since_vblank(), cmd, count, ptxt, cd.stat_reg, rn, rtxt, cd.irq_flag,
                 cd.mode_reg, static_cast<int>(cd.reading), static_cast<int>(cd.pending_active),
                 static_cast<int>(cd.pending_active ? until(cd.pending_due) : 0), cd.pending_cmd, cd.seek_min,
                 cd.seek_sec, cd.seek_sect, cd.setloc_lba, cd.read_min, cd.read_sec, cd.read_sect, tracks, td_lba,
                 psx_netplay_is_resimulating());
    std::fflush(stderr);
}

}  // namespace cdrom_detail

using namespace cdrom_detail;

extern "C" {

// Hands out the live ring, not a copy, together with the running count. Once the count exceeds the
// ring size, the oldest entry sits at count modulo size.
uint64_t cdrom_debug_get_trace(const CdromTraceEntry** ring) {
    if (ring) *ring = cdrom_trace;
    return cdrom_trace_seq;
}
void cdrom_debug_clear_trace(void) {
    clear_used(cdrom_trace, cdrom_trace_seq);
}
uint64_t cdrom_debug_get_command_history(const CdromCommandRecord** ring) {
    if (ring) *ring = command_history;
    return command_history_seq;
}
void cdrom_debug_clear_command_history(void) {
    clear_used(command_history, command_history_seq);
}
uint64_t cdrom_debug_get_sector_history(const CdromSectorRecord** ring) {
    if (ring) *ring = sector_history;
    return sector_history_seq;
}
void cdrom_debug_clear_sector_history(void) {
    clear_used(sector_history, sector_history_seq);
}

int cdrom_debug_copy_last_sector(int offset, int length, uint8_t* dest, CdromLastSectorInfo* info) {
    // Filled before any check on the copy, so a caller can pass a null dest and still get the
    // details of the last sector.
    if (info) {
        info->fifo_unread = cd.fifo.unread() ? 1 : 0;
        info->fifo_pos = cd.fifo.pos;
        info->fifo_size = cd.fifo.size;
        info->lba = cd.last_lba;
        info->size = cd.last_size;
        info->frame = cd.last_frame;
        info->mode = cd.last_mode;
        info->raw = cd.last_have_raw;
    }
    const int size = cd.last_size > kSlotBytes ? kSlotBytes : cd.last_size;
    if (!dest || offset < 0 || offset >= size || length <= 0) return 0;
    // Comparing with the remaining size avoids adding offset and length, which could overflow. For
    // a 2048-byte sector, offset 2000 and length 100 copy 48 bytes.
    const int n = length < size - offset ? length : size - offset;
    std::memcpy(dest, cd.last_buf + offset, static_cast<size_t>(n));
    return n;
}

void cdrom_debug_snapshot(CdromDebugSnapshot* s) {
    if (!s) return;
    // Zeroing the whole structure first keeps any field or padding not assigned below from
    // carrying old memory to the reader.
    std::memset(s, 0, sizeof *s);
    s->trace_count = cdrom_trace_seq;
    s->index_reg = cd.index_reg;
    s->stat_reg = cd.stat_reg;
    s->request_reg = cd.request_reg;
    s->irq_enable = cd.irq_enable;
    s->irq_flag = cd.irq_flag;
    s->mode_register = cd.mode_reg;
    s->seek_min = cd.seek_min;
    s->seek_sec = cd.seek_sec;
    s->seek_sect = cd.seek_sect;
    s->pending_cmd = cd.pending_cmd;
    s->queued_cmd = cd.queued_cmd;
    s->queued_flag = static_cast<uint8_t>(cd.queued_flag);
    s->queued_param_count = static_cast<uint8_t>(cd.queued_count);
    s->disc_present_lid_closed = disc_present() ? 1 : 0;
    s->param_count = cd.param_count;
    s->response_read = cd.response_read;
    s->response_count = cd.response_count;
    s->data_fifo_read_pos = cd.fifo.pos;
    s->data_fifo_available = cd.fifo.unread() ? 1 : 0;
    s->data_fifo_size = cd.fifo.size;
    s->reading = static_cast<int32_t>(cd.reading);
    s->read_min = cd.read_min;
    s->read_sec = cd.read_sec;
    s->read_sect = cd.read_sect;
    s->read_cmd = cd.read_cmd;
    s->filter_file = cd.filter_file;
    s->filter_channel = cd.filter_channel;
    s->muted = cd.muted;
    s->read_delay = cd.read_delay;
    s->cycles_to_present = until(cd.irq_present_due);
    s->pending_active = static_cast<int32_t>(cd.pending_active);
    s->cycles_to_pending = cd.pending_active ? until(cd.pending_due) : 0;
    s->pending_armed = static_cast<int32_t>(cd.pending_armed);
    s->speed_divisor = g_disc_speed_divisor;
    s->i_stat = i_stat;
    s->last_sector_lba = cd.last_lba;
    s->last_sector_size = cd.last_size;
    s->last_sector_frame = cd.last_frame;
    s->last_sector_mode = cd.last_mode;
    s->last_sector_raw = cd.last_have_raw;
    s->int1_pended = s_int1_pended;
    s->int1_lost = s_int1_lost;
    s->ring_starved = cd.ring_starved;
    s->ring_dropped = cd.ring_dropped;
    s->consumer_waits = cd.accel_waits;
    s->consumer_wait_cycles = cd.accel_wait_cycles;
    s->held_dataready = cd.pending_dataready;
}

uint64_t cdrom_timing_total(void) { return s_cd_timing_total; }

int cdrom_timing_record(uint64_t sequence, CdromTimingRecord* out) {
    // A sequence of 2^63 or more turns negative in the cast and is refused like any other unknown
    // one. With a null out the call only tests whether the record still exists.
    const CdromTimingRecord* r = timing_at(static_cast<int64_t>(sequence));
    if (!r) return 0;
    if (out) *out = *r;
    return 1;
}

// Moves the start of the window instead of erasing records, so sequence numbers held elsewhere
// stay valid. Stream starts and probes have no such baseline and are set to zero.
void cdrom_timing_reset(void) {
    s_window_total = s_cd_timing_total;
    s_window_cycle = now();
    s_cd_stream_starts = 0;
    std::memset(s_probe_count, 0, sizeof s_probe_count);
    std::memset(s_probe_cycles, 0, sizeof s_probe_cycles);
}

int cdrom_timing_stats_json(char* buffer, int size) {
    typedef unsigned long long ull;
    const uint64_t records = s_cd_timing_total - s_window_total;
    // With 10000 records issued and the window opened at 1000, 9000 fall inside it, 4904 of those
    // are overwritten and the scan starts at 5904.
    const uint64_t dropped = records > CDROM_TIMING_SIZE ? records - CDROM_TIMING_SIZE : 0;
    const uint64_t first = s_cd_timing_total - (records - dropped);
    uint64_t data = 0, exact = 0, early = 0, late = 0, late_sum = 0, late_max = 0, bins[5] = {0, 0, 0, 0, 0};
    uint64_t armed = 0, arm_sum = 0, arm_max = 0, exposed = 0, exp_sum = 0, exp_max = 0, exp_over = 0;
    // Starts at the maximum so that the first data record replaces it; the span is reported only
    // if there was one.
    uint64_t pended = 0, lost = 0, refills = 0, earliest_due = UINT64_MAX, latest_event = 0;
    for (uint64_t s = first; s < s_cd_timing_total; ++s) {
        const CdromTimingRecord& r = s_cd_timing[s % CDROM_TIMING_SIZE];
        if (r.seq != s || !(r.flags & 0x01)) continue;
        ++data;
        if (r.due < earliest_due) earliest_due = r.due;
        if (r.event > latest_event) latest_event = r.event;
        // Early sectors are counted but stay out of the bins and the late average, as the unsigned
        // difference would wrap.
        if (r.event < r.due) {
            ++early;
        } else {
            const uint64_t l = r.event - r.due;
            if (l == 0) ++exact;
            else ++late, late_sum += l;
            if (l > late_max) late_max = l;
            // Bins by cycles late: 0, 1 to 64, 65 to 1024, 1025 to 5000, and above. A sector 64
            // cycles late lands in the second bin, one 65 late in the third.
            bins[l == 0 ? 0 : l <= 64 ? 1 : l <= 1024 ? 2 : l <= 5000 ? 3 : 4]++;
        }
        if (r.flags & 0x10) {
            ++armed;
            const uint64_t d = r.armed - r.event;
            arm_sum += d;
            if (d > arm_max) arm_max = d;
        }
        if (r.flags & 0x20) {
            ++exposed;
            // Measured from the sector event to the raised interrupt, not from the arming, so it
            // includes the arm delay.
            const uint64_t d = r.raised - r.event;
            exp_sum += d;
            if (d > exp_max) exp_max = d;
            if (d > 451584) ++exp_over;
        }
        if (r.flags & 0x04) ++pended;
        if (r.flags & 0x08) ++lost;
        if (r.flags & 0x02) ++refills;
    }
    // Adds up all five probes as if none overlapped, which makes it an upper bound on the latency.
    uint64_t upper = 0;
    for (int i = 0; i < 5; ++i) upper += s_probe_cycles[i];
    char tmp[2048];
    // Writes the members without enclosing braces, so the caller can place them inside an object
    // of its own.
    const int n = std::snprintf(
        tmp, sizeof tmp,
        "\"stream_starts\":%llu,\"records\":%llu,\"dropped\":%llu,\"data_sectors\":%llu,\"schedule_exact\":%llu,"
        "\"schedule_early\":%llu,\"schedule_late\":%llu,\"late_cycles_avg\":%llu,\"late_cycles_max\":%llu,"
        "\"late_bins\":[%llu,%llu,%llu,%llu,%llu],\"irq_armed\":%llu,\"arm_delay_avg\":%llu,\"arm_delay_max\":%llu,"
        "\"intc_exposed\":%llu,\"exposure_delay_avg\":%llu,\"exposure_delay_max\":%llu,"
        "\"exposure_over_1x_sector\":%llu,\"pended\":%llu,\"lost\":%llu,\"dma_refills\":%llu,"
        "\"data_span_cycles\":%llu,\"window_cycles\":%llu,\"read_start_count\":%llu,\"read_start_cycles\":%llu,"
        "\"pause_count\":%llu,\"pause_cycles\":%llu,\"seek_count\":%llu,\"seek_cycles\":%llu,\"motor_count\":%llu,"
        "\"motor_cycles\":%llu,\"stop_count\":%llu,\"stop_cycles\":%llu,\"latency_upper_cycles\":%llu",
        (ull)s_cd_stream_starts, (ull)records, (ull)dropped, (ull)data, (ull)exact, (ull)early, (ull)late,
        (ull)(late ? late_sum / late : 0), (ull)late_max, (ull)bins[0], (ull)bins[1], (ull)bins[2], (ull)bins[3],
        (ull)bins[4], (ull)armed, (ull)(armed ? arm_sum / armed : 0), (ull)arm_max, (ull)exposed,
        (ull)(exposed ? exp_sum / exposed : 0), (ull)exp_max, (ull)exp_over, (ull)pended, (ull)lost, (ull)refills,
        (ull)(data && latest_event > earliest_due ? latest_event - earliest_due : 0), (ull)(now() - s_window_cycle),
        (ull)s_probe_count[0], (ull)s_probe_cycles[0], (ull)s_probe_count[1], (ull)s_probe_cycles[1],
        (ull)s_probe_count[2], (ull)s_probe_cycles[2], (ull)s_probe_count[3], (ull)s_probe_cycles[3],
        (ull)s_probe_count[4], (ull)s_probe_cycles[4], (ull)upper);
    // Truncates to the caller's size and terminates the text. The return value is the full length,
    // so a result of size or more means it was cut off.
    if (buffer && size > 0) std::snprintf(buffer, static_cast<size_t>(size), "%s", tmp);
    return n;
}

int cdrom_get_bursts(CdromReadBurst* out, int max) {
    if (!out || max <= 0) return 0;
    uint64_t n = s_burst_count < CDROM_BURST_SIZE ? s_burst_count : CDROM_BURST_SIZE;
    if (static_cast<uint64_t>(max) < n) n = static_cast<uint64_t>(max);
    // Newest first: out[0] is the latest burst, which further sectors may still extend.
    for (uint64_t i = 0; i < n; ++i) out[i] = s_bursts[(s_burst_count - 1 - i) % CDROM_BURST_SIZE];
    return static_cast<int>(n);
}

uint64_t cdrom_get_burst_total(void) { return s_burst_count; }

// Each pointer may be null. cdrom_timing_reset sets starts back to zero, while silent and max_run
// keep running.
void cdrom_silent_read_stats(uint64_t* starts, uint64_t* silent, uint64_t* max_run) {
    if (starts) *starts = s_cd_stream_starts;
    if (silent) *silent = s_cd_silent_reads;
    if (max_run) *max_run = s_silent_max;
}

uint64_t cdrom_get_dataready_fires(void) { return s_dataready_fires; }

}  // extern "C"
