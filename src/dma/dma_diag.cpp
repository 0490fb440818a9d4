// DMA diagnostics (register-event trace, CD-ROM DMA history, CD read log, controller state) and
// the 253-byte snapshot section.
#include <cstring>
#include <initializer_list>

#include "machine/native_contract.h"
#include "machine/debug_hooks.h"
#include "disc/cdrom_dma.h"
#include "dma/dma_internal.h"
#include "machine/interrupts.h"
#include "machine/memory.h"
#include "dma/gpu_ws_hooks.h"

using namespace dma_core;

namespace {

// The entry numbered s sits at s % DMA_TRACE_RING_SIZE, so dma_trace_seq is both the next number
// and the count recorded since the last clear.
DmaTraceEntry dma_trace_ring[DMA_TRACE_RING_SIZE];
uint64_t dma_trace_seq = 0;

DmaCdromHistoryEntry cdrom_dma_history[DMA_CDROM_HISTORY_SIZE];
// The open transfer is built here, outside the ring, and copied into its slot only by
// cdrom_capture_close.
DmaCdromHistoryEntry cdrom_dma_active_entry;
bool cdrom_dma_history_active = false;
uint64_t cdrom_dma_history_seq = 0;

struct CdLogEntry {
    int32_t lba;
    uint32_t dest, size;
};
CdLogEntry cd_dma_log[DMA_CD_LOG_SIZE];
uint32_t cd_dma_log_total = 0;
// The 16-bit width matches DMA_CD_LOG_SIZE, which keeps the index in range without a modulo.
// Changing the log's size means changing this type too.
uint16_t cd_dma_log_head = 0;

// A ring's entries past its sequence number were not written since it was last cleared (each
// entry lands at seq % size): clearing only the written ones leaves the same bytes, without
// touching (and faulting in) the pages of a ring that barely filled.
template <typename T, size_t N>
void clear_written(T (&ring)[N], uint64_t seq) {
    // With 3 entries recorded in the 16,384-entry trace ring, 3 are cleared; with 20,000 recorded,
    // the whole ring is.
    std::memset(ring, 0, sizeof(T) * static_cast<size_t>(seq < N ? seq : N));
}

// Claims the next slot and stamps it with the state at this moment. The "after" fields are read
// here, so callers must trace once the register change is done and pass in the values saved before
// it.
DmaTraceEntry& next_trace_entry() {
    const uint64_t s = dma_trace_seq++;
    DmaTraceEntry& e = dma_trace_ring[s % DMA_TRACE_RING_SIZE];
    // The slot may hold an entry from the previous lap. Zeroing it makes the fields that a given
    // kind does not set read as 0.
    std::memset(&e, 0, sizeof e);
    e.seq = s;
    e.frame = static_cast<uint32_t>(s_frame_count);
    e.dpcr = dpcr;
    e.dicr_after = dicr_read_form(dicr);
    e.i_stat_after = i_stat;
    e.func = g_debug_current_func_addr;
    e.pc = g_debug_last_store_pc;
    return e;
}

// Little-endian cursors over the fixed section.
struct Writer {
    uint8_t* p;
    const uint8_t* end;
    void u8(uint8_t v) {
        if (p && end - p >= 1) *p++ = v;
    }
    void u32(uint32_t v) {
        if (!p || end - p < 4) return;
        for (int i = 0; i < 4; ++i) *p++ = static_cast<uint8_t>(v >> (8 * i));
    }
};
// There is no bounds check here: dma_snapshot_read must have verified the exact size before the
// first read.
struct Reader {
    const uint8_t* p;
    uint8_t u8() { return *p++; }
    uint32_t u32() {
        // Assembling the word from bytes makes the result independent of the host's byte order and
        // of the alignment of `p`.
        const uint32_t v = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
        p += 4;
        return v;
    }
};

// A job takes 18 bytes: two flag bytes and four words. The field order must stay the same as in
// dma_r_async.
void dma_w_async(Writer& w, const DmaAsyncJob& j) {
    w.u8(j.active);
    w.u8(j.started);
    w.u32(j.total);
    w.u32(j.remaining);
    w.u32(j.credit);
    w.u32(j.start_addr);
}

DmaAsyncJob dma_r_async(Reader& r) {
    DmaAsyncJob j;
    j.active = r.u8();
    j.started = r.u8();
    j.total = r.u32();
    j.remaining = r.u32();
    j.credit = r.u32();
    j.start_addr = r.u32();
    return j;
}

// Everything the section carries, so a load can be checked whole before anything changes.
struct Section {
    DmaChannelRegs channels[7];
    uint32_t dpcr, dicr;
    DmaAsyncJob mdec[2], cdrom;
    DmaGpuLinkedList ll;
    DmaDelayedComplete delayed[7];
};

}  // namespace

namespace dma_core {

// `ch` indexes the channel registers, so it must be 0 to 6. `dicr_before` is the raw stored value;
// it is converted to the read form here so that it compares directly with dicr_after.
void trace(uint32_t kind, int ch, uint32_t words, uint32_t dicr_before, uint32_t istat_before) {
    DmaTraceEntry& e = next_trace_entry();
    e.kind = kind;
    e.channel = ch;
    e.words = words;
    e.madr = channels[ch].madr;
    e.bcr = channels[ch].bcr;
    e.chcr = channels[ch].chcr;
    e.dicr_before = dicr_read_form(dicr_before);
    e.i_stat_before = istat_before;
}

void trace_dicr_write(uint32_t value, uint32_t mask, uint32_t dicr_before, uint32_t istat_before) {
    DmaTraceEntry& e = next_trace_entry();
    e.kind = DMA_TRACE_DICR_WRITE;
    // A DICR write belongs to no single channel.
    e.channel = -1;
    e.address = kDicr;
    e.value = value;
    e.mask = mask;
    e.dicr_before = dicr_read_form(dicr_before);
    e.i_stat_before = istat_before;
}

// Starts the record of a channel 3 transfer, taking its number now and sampling the registers and
// the drive before any word is captured.
void cdrom_capture_open(uint32_t start, uint32_t words) {
    CdromDebugSnapshot cd;
    cdrom_debug_snapshot(&cd);
    DmaCdromHistoryEntry& e = cdrom_dma_active_entry;
    std::memset(&e, 0, sizeof e);
    e.seq = cdrom_dma_history_seq++;
    e.frame_start = static_cast<uint32_t>(s_frame_count);
    e.start_addr = e.final_addr = start;
    e.requested_words = words;
    e.bcr = channels[3].bcr;
    e.chcr = channels[3].chcr;
    e.dpcr = dpcr;
    e.dicr_start = dicr_read_form(dicr);
    e.i_stat_start = i_stat;
    e.func = g_debug_current_func_addr;
    e.pc = g_debug_last_store_pc;
    e.lba = cd.last_sector_lba;
    // With an empty data FIFO, the size of the last sector read stands in.
    e.sector_size = cd.data_fifo_size > 0 ? cd.data_fifo_size : cd.last_sector_size;
    e.sector_read_pos_start = cd.data_fifo_read_pos;
    // A last-sector mode of 0 falls back to the current mode register.
    e.mode = cd.last_sector_mode ? cd.last_sector_mode : cd.mode_register;
    e.sector_available_start = cd.data_fifo_available ? 1 : 0;
    cdrom_dma_history_active = true;
}

// Keeps the first 16 and the latest 16 words. After a 20-word transfer, first_words holds words 0
// to 15 and last_words holds words 4 to 19; up to 16 words, both hold the same data.
void cdrom_capture_word(uint32_t w) {
    DmaCdromHistoryEntry& e = cdrom_dma_active_entry;
    if (e.first_count < 16) e.first_words[e.first_count++] = w;
    if (e.last_count < 16) {
        e.last_words[e.last_count++] = w;
    } else {
        std::memmove(e.last_words, e.last_words + 1, 15 * sizeof(uint32_t));
        e.last_words[15] = w;
    }
    ++e.moved_words;
}

void cdrom_capture_close(uint32_t addr, int completed) {
    CdromDebugSnapshot cd;
    cdrom_debug_snapshot(&cd);
    DmaCdromHistoryEntry& e = cdrom_dma_active_entry;
    e.frame_end = static_cast<uint32_t>(s_frame_count);
    e.final_addr = addr & g_psx_ram_mask;
    e.dicr_end = dicr_read_form(dicr);
    e.completed = completed ? 1 : 0;
    e.i_stat_end = i_stat;
    e.sector_read_pos_end = cd.data_fifo_read_pos;
    e.sector_available_end = cd.data_fifo_available ? 1 : 0;
    // The slot comes from the number taken at open, not from the current count.
    cdrom_dma_history[e.seq % DMA_CDROM_HISTORY_SIZE] = e;
    cdrom_dma_history_active = false;
}

bool cdrom_capture_is_open() { return cdrom_dma_history_active; }

void cd_log_append(int32_t lba, uint32_t dest, uint32_t size) {
    cd_dma_log[cd_dma_log_head] = CdLogEntry{lba, dest, size};
    ++cd_dma_log_head;  // wraps at 65,536 by its width
    ++cd_dma_log_total;
}

// Clears before zeroing each sequence number, because clear_written needs the old count to know
// how far the ring was filled. The CD read log keeps its contents and its counters.
void diag_reset() {
    clear_written(dma_trace_ring, dma_trace_seq);
    dma_trace_seq = 0;
    clear_written(cdrom_dma_history, cdrom_dma_history_seq);
    std::memset(&cdrom_dma_active_entry, 0, sizeof cdrom_dma_active_entry);
    cdrom_dma_history_active = false;
    cdrom_dma_history_seq = 0;
}

}  // namespace dma_core

extern "C" {

// Hands out the live ring, not a copy. With a returned count n above 0, the newest entry is at (n
// - 1) % DMA_TRACE_RING_SIZE.
uint64_t dma_debug_get_trace(const DmaTraceEntry** ring) {
    if (ring) *ring = dma_trace_ring;
    return dma_trace_seq;
}

void dma_debug_clear_trace(void) {
    clear_written(dma_trace_ring, dma_trace_seq);
    dma_trace_seq = 0;
}

// The count includes a transfer that is still open, whose slot is filled only when it closes.
uint64_t dma_debug_get_cdrom_history(const DmaCdromHistoryEntry** ring) {
    if (ring) *ring = cdrom_dma_history;
    return cdrom_dma_history_seq;
}

// Also abandons an open capture, since its number belongs to the sequence being restarted.
void dma_debug_clear_cdrom_history(void) {
    clear_written(cdrom_dma_history, cdrom_dma_history_seq);
    std::memset(&cdrom_dma_active_entry, 0, sizeof cdrom_dma_active_entry);
    cdrom_dma_history_active = false;
    cdrom_dma_history_seq = 0;
}

uint32_t cd_dma_log_get_total(void) { return cd_dma_log_total; }

void cd_dma_log_get_entry(uint32_t i, int32_t* lba, uint32_t* dest, uint32_t* size) {
    // After 70,000 appends, entries 0 to 4,463 have been overwritten and 4,464 is the oldest left.
    // The first test keeps the unsigned subtraction from wrapping while the log is not yet full.
    const bool too_old = cd_dma_log_total > DMA_CD_LOG_SIZE && i < cd_dma_log_total - DMA_CD_LOG_SIZE;
    if (i >= cd_dma_log_total || too_old) {
        // Only `lba` signals a missing entry; `dest` and `size` are left untouched.
        if (lba) *lba = -1;
        return;
    }
    const CdLogEntry& e = cd_dma_log[i % DMA_CD_LOG_SIZE];
    if (lba) *lba = e.lba;
    if (dest) *dest = e.dest;
    if (size) *size = e.size;
}

void dma_debug_get_state(DmaDebugState* out) {
    if (!out) return;
    out->dpcr = dpcr;
    out->dicr = dicr_read_form(dicr);
    for (int ch = 0; ch < 7; ++ch) {
        DmaChannelDebug& d = out->ch[ch];
        d.madr = channels[ch].madr;
        d.bcr = channels[ch].bcr;
        d.chcr = channels[ch].chcr;
        // A running job takes precedence, then a GPU list walk, then the delayed completion.
        // Channels 4 to 6 have only the last.
        const DmaAsyncJob* job = ch <= 1 ? &mdec_async[ch] : ch == 3 ? &cdrom_async : nullptr;
        if (job && job->active) {
            d.active = 1;
            d.remaining_words = job->remaining;
            d.cycles_accum = job->credit;
        } else if (ch == 2 && gpu_ll.active) {
            d.active = 1;
            // This counts what is left of the current node, not of the whole list.
            d.remaining_words = gpu_ll.count - gpu_ll.index;
            d.cycles_accum = gpu_ll.step_wait;
        } else {
            d.active = delayed[ch].active;
            d.remaining_words = delayed[ch].words;
            d.cycles_accum = delayed[ch].cycles;
        }
    }
}

int dma_snapshot_bytes(void) { return DMA_SNAPSHOT_BYTES; }

// The section is 84 bytes of channel registers, 8 of DPCR and DICR, 54 for three jobs, 44 of list
// walk and 63 of delayed completions: 253 in all. A field added here also needs DMA_SNAPSHOT_BYTES
// and dma_snapshot_read changed.
int dma_snapshot_write(uint8_t* out) {
    if (!out) return 0;
    Writer w{out, out + DMA_SNAPSHOT_BYTES};
    for (const DmaChannelRegs& c : channels) {
        w.u32(c.madr);
        w.u32(c.bcr);
        w.u32(c.chcr);
    }
    w.u32(dpcr);
    // The raw value is saved, not the read form, because bit 31 is computed on each read.
    w.u32(dicr);
    dma_w_async(w, mdec_async[0]);
    dma_w_async(w, mdec_async[1]);
    dma_w_async(w, cdrom_async);
    const DmaGpuLinkedList& l = gpu_ll;
    w.u8(l.active);
    w.u8(l.phase);
    w.u8(l.emit);
    w.u8(l.fault);
    for (uint32_t v : {l.start, l.node, l.next, l.count, l.index, l.step_wait, l.nodes, l.limit, l.words,
                       static_cast<uint32_t>(l.rank)})
        w.u32(v);
    for (const DmaDelayedComplete& d : delayed) {
        w.u8(d.active);
        w.u32(d.words);
        w.u32(d.cycles);
    }
    return static_cast<int>(w.p - out);
}

int dma_snapshot_read(const uint8_t* in, int size) {
    if (!in || size != DMA_SNAPSHOT_BYTES) return 0;
    // Decode and check the whole section first: a refused section leaves every field as it was.
    Section s;
    Reader r{in};
    for (DmaChannelRegs& c : s.channels) {
        c.madr = r.u32();
        c.bcr = r.u32();
        c.chcr = r.u32();
    }
    s.dpcr = r.u32();
    s.dicr = r.u32() & 0x7FFF807Fu;  // bits 7-14 and 31 are never stored
    s.mdec[0] = dma_r_async(r);
    s.mdec[1] = dma_r_async(r);
    s.cdrom = dma_r_async(r);
    DmaGpuLinkedList& l = s.ll;
    l.active = r.u8();
    l.phase = r.u8();
    l.emit = r.u8();
    l.fault = r.u8();
    l.start = r.u32();
    l.node = r.u32();
    l.next = r.u32();
    l.count = r.u32();
    l.index = r.u32();
    l.step_wait = r.u32();
    l.nodes = r.u32();
    l.limit = r.u32();
    l.words = r.u32();
    l.rank = static_cast<int32_t>(r.u32());
    // An index beyond the count would make count - index wrap to a huge number of remaining words.
    // Returning here is harmless to the controller, as only the local section has been filled.
    if (l.index > l.count || l.phase > 3) return 0;
    for (DmaDelayedComplete& d : s.delayed) {
        d.active = r.u8();
        d.words = r.u32();
        d.cycles = r.u32();
    }

    // Must be read before gpu_ll is replaced below, as it tells whether the old walk's hooks still
    // need closing.
    const bool was_active = gpu_ll.active != 0;
    std::memcpy(channels, s.channels, sizeof channels);
    dpcr = s.dpcr;
    dicr = s.dicr;  // as stored: no interrupt is raised or re-evaluated
    mdec_async[0] = s.mdec[0];
    mdec_async[1] = s.mdec[1];
    cdrom_async = s.cdrom;
    gpu_ll = s.ll;
    std::memcpy(delayed, s.delayed, sizeof delayed);
    if (was_active) gpu_ws_end_linked_list();
    if (gpu_ll.active) {
        // Follows the begin and prepass order of gpu_list_start. The saved rank goes in last,
        // because the prepass starts from the head of the list while the restored walk may be
        // partway through it.
        gpu_ws_begin_linked_list();
        gpu_ws_prepass_linked_list(gpu_ll.start);
        gpu_ws_restore_linked_list_rank(gpu_ll.rank);
    }
    return 1;
}

}  // extern "C"
