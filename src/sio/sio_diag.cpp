// Serial-port diagnostics: fixed rings in static storage, appended on the emulation thread as a
// side effect of the port and card protocol. The freeze heartbeat reads a few counters without
// locks; a stale value is fine there.
#include "sio/sio_diag.h"

#include <cstring>

#include "machine/native_contract.h"
#include "machine/debug_hooks.h"
#include "machine/interrupts.h"
#include "machine/memory.h"
#include "machine/psx_cycles.h"
#include "machine/traps.h"
#include "sio/sio_counters.h"
#include "sio/sio_internal.h"
#include "sio/sio_progress.h"

namespace cvx::sio {

// mc_process_byte raises the acknowledge, command and read counts and keeps the highest state
// seen. The read count goes up at the command byte and g_mc_read_done at the closing status byte,
// whatever that status is, so a gap between the two means reads still running or given up.
uint32_t g_mc_abort_count = 0, g_mc_abort_state = 0, g_mc_probe_count = 0, g_mc_ack_count = 0, g_mc_cmd_count = 0,
         g_mc_read_count = 0, g_mc_read_done = 0, g_mc_last_caller = 0, g_mc_max_state = 0;
uint16_t g_mc_abort_ctrl = 0;

namespace {

// The first four fields add up over the run, while ctrl, the two status values and countdown
// describe the last byte recorded and are overwritten by the next one.
struct ArmAudit {
    uint32_t bytes, armed, not_acked, acked_without_irq_en;
    uint16_t ctrl, stat_before, stat_after;
    uint32_t countdown;
};

SioTraceEntry s_trace[SIO_TRACE_CAP];
// Names the next slot to write: the newest entry sits one behind it, and once the ring has wrapped
// this slot holds the oldest.
uint32_t s_trace_idx = 0;
SioIrqEntry s_irq[SIO_IRQ_RING_CAP];
uint32_t s_irq_idx = 0, s_irq_seq = 0;
SioCardTxn s_txn_buf[SIO_TXN_CAP];
// Filled byte by byte and copied into the ring only when it closes, so the ring holds finished
// transactions.
SioCardTxn s_txn_cur;
int s_txn_open = 0;
uint32_t s_txn_idx = 0, s_txn_seq = 0;
SioCardHandoffEntry s_handoff[SIO_CARD_HANDOFF_CAP];
uint32_t s_handoff_idx = 0, s_handoff_count = 0;
// Set by the first selected probe or abandoned read and never cleared, so events before that point
// leave no entry and later ones keep recording.
int s_handoff_armed = 0;
ArmAudit s_audit_none, s_audit_pad, s_audit_card;
SioBurstStats s_burst{};

uint8_t ram_7514() {
    const uint8_t* ram = memory_get_ram_ptr();
    return ram ? ram[0x7514] : 0;
}

}  // namespace

// The caller has to capture the "before" values ahead of handling the byte. Everything else is
// sampled at the time of the call from the port, the saved card slots and the machine.
void diag_trace_byte(uint8_t sent, uint8_t reply, int state_before, int state_after, int dev_before, int dev_after,
                     int abort_counted) {
    SioTraceEntry& e = s_trace[s_trace_idx];
    e.seq = sio_get_seq();
    e.sent = sent;
    e.reply = reply;
    e.mc_state_before = static_cast<uint8_t>(state_before);
    e.mc_state_after = static_cast<uint8_t>(state_after);
    e.device_before = static_cast<uint8_t>(dev_before);
    e.device_after = static_cast<uint8_t>(dev_after);
    e.ctrl = g_port.ctrl;
    e.func = g_debug_current_func_addr;
    e.abort_counted = static_cast<uint8_t>(abort_counted);
    // Clamped because the field has eight bits: a countdown of kSyncAckDelay, 1258, is stored as
    // 255, where a plain cast would give the misleading 234.
    e.irq_countdown = static_cast<uint8_t>(g_port.irq_countdown > 255 ? 255 : g_port.irq_countdown < 0 ? 0 : g_port.irq_countdown);
    e.in_exception = psx_get_in_exception() ? 1 : 0;
    e.ram_7514 = ram_7514();
    e.sr = memory_get_sr();
    e.saved_state0 = static_cast<uint8_t>(g_card.saved[0].state);
    e.saved_state1 = static_cast<uint8_t>(g_card.saved[1].state);
    s_trace_idx = (s_trace_idx + 1) % SIO_TRACE_CAP;
    sio_progress_note_byte();
}

// The irq_pending fields say which byte and card state the interrupt belongs to, while ctrl,
// active_device and func are read now and may already have moved on. s_irq_seq counts every entry
// ever written, so a total above the ring size tells a reader that old entries are gone.
void diag_irq_raised(uint32_t istat_before, uint32_t istat_after) {
    SioIrqEntry& e = s_irq[s_irq_idx];
    e.seq = s_irq_seq;
    e.byte_seq = g_port.irq_pending_byte_seq;
    e.istat_before = istat_before;
    e.istat_after = istat_after;
    e.mc_state = g_port.irq_pending_mc_state;
    e.active_device = static_cast<uint32_t>(g_port.active_device);
    e.ctrl = g_port.ctrl;
    e.func = g_debug_current_func_addr;
    e.ram_7514 = ram_7514();
    e.source = g_port.irq_pending_source;
    e.port = g_port.irq_pending_slot;
    e.delay = g_port.irq_pending_delay;
    s_irq_idx = (s_irq_idx + 1) % SIO_IRQ_RING_CAP;
    ++s_irq_seq;
}

// Clearing the record makes cmd 0 mean "no command noted yet", and 0xFFFF is set afterwards for
// "no frame", since frame 0 is a real one. A transaction still open must be closed first, or its
// bytes are dropped and its number is used again.
void diag_txn_open() {
    std::memset(&s_txn_cur, 0, sizeof s_txn_cur);
    s_txn_open = 1;
    s_txn_cur.txn_seq = s_txn_seq;
    s_txn_cur.byte_seq_open = sio_get_seq();
    s_txn_cur.func_open = g_debug_current_func_addr;
    s_txn_cur.port = static_cast<uint8_t>(g_port.selected_slot);
    s_txn_cur.frame = 0xFFFF;
}

int diag_txn_is_open() { return s_txn_open; }

void diag_txn_close(int end_code, int end_state) {
    if (!s_txn_open) return;
    s_txn_cur.end_state = static_cast<uint8_t>(end_state);
    s_txn_cur.end_code = static_cast<uint8_t>(end_code);
    s_txn_cur.func_close = g_debug_current_func_addr;
    // A read probe given up after its first parameter byte.
    if (end_code == 6 && s_txn_cur.bytes == 3 && s_txn_cur.sent[0] == 0x81 && s_txn_cur.sent[1] == 0x52) {
        // Arming here lets the mask changes and acknowledges that follow be recorded even if no
        // selected probe had armed the ring.
        s_handoff_armed = 1;
        card_handoff_push(1, 0x52);
    }
    // The number moves on only at close, so it also equals the count of finished transactions.
    ++s_txn_seq;
    s_txn_open = 0;
    s_txn_buf[s_txn_idx] = s_txn_cur;
    s_txn_idx = (s_txn_idx + 1) % SIO_TXN_CAP;
}

// Call this with a transaction open and after mc_process_byte has handled the byte, because it
// reads the command and frame from the live card state. It closes the transaction itself when the
// protocol falls back to state 0.
void diag_txn_note_card_byte(uint8_t sent, uint8_t reply, int state_before, int state_after, int acked_probe) {
    SioCardTxn& t = s_txn_cur;
    // A full frame read takes 140 exchanges: ten up to the address echo, 128 data bytes, the
    // checksum and the status. The buffers therefore hold it whole, and bytes past 256 are counted
    // but not kept.
    if (t.bytes < 256) {
        t.sent[t.bytes] = sent;
        t.received[t.bytes] = reply;
    }
    // Stops at the top of the 16-bit range instead of wrapping to 0, which would start overwriting
    // the first bytes.
    if (t.bytes < 0xFFFF) ++t.bytes;
    t.byte_seq_last = sio_get_seq();
    if (t.cmd == 0) t.cmd = g_card.live.cmd & 0x7F;
    // For reads and writes the sector is put together in the step that leaves state 5, so 6 or 13
    // is the first state in which it belongs to this command.
    if (state_after > 5 && g_card.live.sector != 0xFFFF) t.frame = g_card.live.sector;
    if (acked_probe) ++t.acked_probes;
    if (state_after == 0) {
        // End code 5 is a command letter the card refused. A read or write that reached its last
        // byte gets 1 for the status 0x47 and 7 for anything else, so a write with a bad checksum,
        // answered 0x4E, closes as code 7 in state 18.
        if (state_before == 1) diag_txn_close(5, 1);
        else if (state_before == 12 || state_before == 18) diag_txn_close(reply == 0x47 ? 1 : 7, state_before);
        else if (state_before == 22) diag_txn_close(1, 22);
    }
}

// Only a probe sent with control bit 1 set arms the ring. After that the test is on the value
// alone, so a data byte that happens to be 0x52 is logged as well.
void diag_on_tx(uint8_t byte) {
    if (byte == 0x81 && (g_port.ctrl & 0x0002)) s_handoff_armed = 1;
    if (s_handoff_armed && (byte == 0x81 || byte == 0x52 || byte == 0x53 || byte == 0x57)) card_handoff_push(4, byte);
}

void diag_on_ack_for_card() {
    if (s_handoff_armed) card_handoff_push(5, 0);
}

void diag_arm_audit(int device, uint16_t ctrl, uint16_t stat_before, uint16_t stat_after, int armed) {
    sio_card_arm_audit_record(device, ctrl, stat_before, stat_after, armed, static_cast<uint32_t>(g_port.irq_countdown));
}

void diag_reset_open_txn() { s_txn_open = 0; }

}  // namespace cvx::sio

using namespace cvx::sio;

extern "C" {

// Hands out the ring itself, not a copy, so entries can change under the reader. Either pointer
// may be null.
uint32_t sio_get_trace(const SioTraceEntry** buffer, uint32_t* index) {
    if (buffer) *buffer = s_trace;
    if (index) *index = s_trace_idx;
    return sio_get_seq();
}

uint32_t sio_get_irq_ring(const SioIrqEntry** buffer, uint32_t* index) {
    if (buffer) *buffer = s_irq;
    if (index) *index = s_irq_idx;
    return s_irq_seq;
}

uint32_t sio_get_card_txns(const SioCardTxn** buffer, uint32_t* index, int* open) {
    if (buffer) *buffer = s_txn_buf;
    if (index) *index = s_txn_idx;
    if (open) *open = s_txn_open;
    return s_txn_seq;
}

// Points at the record still being filled, which the next card byte changes; null when no
// transaction is open.
const SioCardTxn* sio_get_card_txn_live(void) { return s_txn_open ? &s_txn_cur : nullptr; }

const SioCardHandoffEntry* sio_get_card_handoff(uint32_t* index, uint32_t* count) {
    if (index) *index = s_handoff_idx;
    if (count) *count = s_handoff_count;
    return s_handoff;
}

uint32_t sio_card_handoff_cap(void) { return SIO_CARD_HANDOFF_CAP; }
int sio_card_handoff_armed(void) { return s_handoff_armed; }

// Does not test the armed flag; its callers do. The kinds pushed in this module are 1 for an
// abandoned read, 2 and 3 for interrupt mask bit 7 going on and off, 4 for a sent byte and 5 for
// an acknowledge.
void card_handoff_push(uint8_t kind, uint8_t byte) {
    SioCardHandoffEntry& e = s_handoff[s_handoff_idx];
    e.kind = kind;
    e.byte = byte;
    e.imask = static_cast<uint16_t>(i_mask & 0x7FFu);
    e.store_pc = g_debug_last_store_pc;
    e.func = g_debug_current_func_addr;
    e.ctrl = g_port.ctrl;
    e.stat = g_port.stat;
    e.mc_state = static_cast<uint32_t>(g_card.live.state);
    e.cycle = psx_get_cycle_count();
    s_handoff_idx = (s_handoff_idx + 1) % SIO_CARD_HANDOFF_CAP;
    ++s_handoff_count;
}

// Only a change of bit 7, the controller and card interrupt, is recorded: 0x8D to 0x0D pushes kind
// 3, and a write that leaves the bit alone pushes nothing.
void sio_card_handoff_on_imask(uint32_t old_mask, uint32_t new_mask) {
    if (!s_handoff_armed) return;
    if ((old_mask & 0x80u) && !(new_mask & 0x80u)) card_handoff_push(3, 0);
    else if (!(old_mask & 0x80u) && (new_mask & 0x80u)) card_handoff_push(2, 0);
}

void sio_card_arm_audit_record(int device, uint16_t ctrl, uint16_t stat_before, uint16_t stat_after, int armed,
                               uint32_t countdown) {
    ArmAudit& a = device == 2 ? s_audit_card : device == 1 ? s_audit_pad : s_audit_none;
    ++a.bytes;
    if (armed) ++a.armed;
    // This count and the next both require an unarmed byte and opposite acknowledge bits, so no
    // byte lands in two of them. An acknowledged byte with control bit 12 set that still armed
    // nothing shows up only as the remainder of bytes.
    if (!(stat_after & kStatAck) && !armed) ++a.not_acked;
    if (!armed && (stat_after & kStatAck) && !(ctrl & 0x1000)) ++a.acked_without_irq_en;
    a.ctrl = ctrl;
    a.stat_before = stat_before;
    a.stat_after = stat_after;
    a.countdown = countdown;
}

void sio_get_card_arm_audit(uint32_t out[21]) {
    const ArmAudit* order[3] = {&s_audit_card, &s_audit_pad, &s_audit_none};
    for (int i = 0; i < 3; ++i) {
        const ArmAudit& a = *order[i];
        // Seven words per device in the order card, pad, none: the pad's begin at out[7] and the
        // last group's at out[14].
        uint32_t* o = out + 7 * i;
        o[0] = a.bytes;
        o[1] = a.armed;
        o[2] = a.not_acked;
        o[3] = a.acked_without_irq_en;
        o[4] = a.ctrl;
        o[5] = a.stat_before;
        o[6] = a.stat_after;
    }
}

uint32_t sio_get_card_arm_countdown_after(void) { return s_audit_card.countdown; }

void sio_get_pace_state(uint64_t out[16]) {
    const Port& p = g_port;
    const SioCounters& c = g_counters;
    // Readers go by position, so the constant entries must keep their places. Negative remaining
    // counts arrive sign-extended and read correctly when cast back to a signed type.
    const uint64_t v[16] = {1,
                            64,
                            static_cast<uint64_t>(p.shift_active),
                            static_cast<uint64_t>(static_cast<int64_t>(p.shift_remaining)),
                            static_cast<uint64_t>(p.tx_buffered),
                            static_cast<uint64_t>(p.pending_ack),
                            static_cast<uint64_t>(static_cast<int64_t>(p.ack_remaining)),
                            static_cast<uint64_t>(p.bus_owner),
                            static_cast<uint64_t>(p.bus_byte_index),
                            c.tx_writes_buffered,
                            c.tx_writes_dropped_busy,
                            0,
                            c.tx_buffer_promoted,
                            c.tx_buffer_promoted_during_card,
                            c.pad_byte_in_card_data,
                            0};
    std::memcpy(out, v, sizeof v);
}

int sio_timing_active(void) { return g_port.timing_active; }

int g_sio_burst_armed = 0;

void sio_burst_stats_arm(void) { g_sio_burst_armed = 1; }

// Counts whether or not bursts are armed, so the caller has to test g_sio_burst_armed. The mean
// length of a burst is iters_total divided by calls.
void diag_burst_note(uint32_t iters, uint32_t fires, int reason) {
    SioBurstStats& b = s_burst;
    ++b.calls;
    b.iters_total += iters;
    if (iters > b.iter_max) b.iter_max = iters;
    b.last_iters = iters;
    b.fires_in_burst += fires;
    if (reason == SIO_BURST_IDLE) ++b.break_idle;
    else if (reason == SIO_BURST_MODE_CLEAR) ++b.break_mode_clear;
    else if (reason == SIO_BURST_CAPPED) ++b.break_capped;
    b.last_break_reason = reason;
}

void sio_get_burst_stats(SioBurstStats* out) {
    if (out) *out = s_burst;
}

void sio_get_freeze_diag(int32_t* irq_pending, int32_t* countdown, uint16_t* stat, uint16_t* ctrl,
                         int32_t* card_active) {
    if (irq_pending) *irq_pending = g_port.irq_pending;
    if (countdown) *countdown = g_port.irq_countdown;
    if (stat) *stat = g_port.stat;
    if (ctrl) *ctrl = g_port.ctrl;
    if (card_active) *card_active = mc_any_active();
}

uint64_t sio_get_advance_called(void) { return g_counters.advance_called; }
uint64_t sio_get_advance_with_work(void) { return g_counters.advance_with_work; }

uint32_t sio_get_mc_probe_count(void) { return g_mc_probe_count; }
uint32_t sio_get_mc_ack_count(void) { return g_mc_ack_count; }
uint32_t sio_get_mc_cmd_count(void) { return g_mc_cmd_count; }
uint32_t sio_get_mc_read_count(void) { return g_mc_read_count; }
uint32_t sio_get_mc_read_done(void) { return g_mc_read_done; }
uint32_t sio_get_mc_last_caller(void) { return g_mc_last_caller; }
uint32_t sio_get_mc_abort_count(void) { return g_mc_abort_count; }
uint32_t sio_get_mc_abort_state(void) { return g_mc_abort_state; }
uint16_t sio_get_mc_abort_ctrl(void) { return g_mc_abort_ctrl; }
uint32_t sio_get_mc_max_state(void) { return g_mc_max_state; }
uint32_t sio_get_tx_writes(void) { return g_counters.tx_writes; }
uint32_t sio_get_tx_gated(void) { return g_counters.tx_gated; }
uint16_t sio_get_last_ctrl_on_tx(void) { return g_counters.last_ctrl_on_tx; }

// These return the fields as they stand and change nothing, so looking at a register from the
// debugger does not use up a guest-visible read.
uint16_t sio_peek_stat(void) { return g_port.stat; }
uint16_t sio_peek_ctrl(void) { return g_port.ctrl; }
uint8_t sio_peek_rx_data(void) { return g_port.rx_data; }
int32_t sio_peek_ack_visible_reads(void) { return g_port.ack_visible_reads; }

}  // extern "C"
