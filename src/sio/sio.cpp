// SIO0: registers, the byte shifter and acknowledge timing in guest cycles, and the router that
// hands each completed byte to the pad or the memory card. SIO1 registers are latches only.
#include "sio/sio.h"

#include <cstdlib>

#include "sio/card_recorders.h"
#include "sio/sio_ctrl_trace.h"
#include "machine/event_trace.h"
#include "machine/debug_hooks.h"
#include "machine/debug_server_hooks.h"
#include "machine/interrupts.h"
#include "platform/env.h"
#include "sio/sio_counters.h"
#include "sio/sio_diag.h"
#include "sio/sio_internal.h"
#include "sio/sio_progress.h"

namespace cvx::sio {

// Moves each byte written to DATA through a shifter and a one-byte buffer, hands it on completion
// to the pad or the card, and turns the device's acknowledge into a delayed status bit and
// interrupt. data_write starts the timing, pace_walk spends guest cycles on it, and shift_complete
// and ack_fire are the two events that result. The first byte of a selection picks the device in
// g_port.active_device, and CTRL writes end the transfer by clearing it. Card progress lives apart
// in g_card, so code that ends a transfer must settle both.
Port g_port;

// Kept outside Port, so resetting the port state does not zero the counts.
SioCounters g_counters;

namespace {

// -1 until the environment has been read, then 0 or 1 for the rest of the run.
int s_pad_sync_rx = -1;
uint16_t s_last_stat_observed = 0xFFFF;

bool pad_sync_rx_enabled() {
    if (s_pad_sync_rx < 0) {
        s_pad_sync_rx = cvx::platform::env_flag_on_if_one("PSX_SIO_PAD_SYNC_RX") ? 1 : 0;
    }
    return s_pad_sync_rx == 1;
}

// Drops the byte being shifted, the buffered byte and the pending acknowledge. STAT, timing_active
// and the bus owner are left alone, so callers adjust those themselves.
void clear_engine() {
    Port& p = g_port;
    p.shift_active = 0;
    p.shift_remaining = 0;
    p.shift_ack_irq_en = 0;
    p.tx_buffered = 0;
    p.tx_buffer_ack_irq_en = 0;
    p.pending_ack = 0;
    p.ack_remaining = 0;
    p.pending_ack_irq_en = 0;
}

void clear_bus() {
    g_port.bus_owner = 0;
    g_port.bus_byte_index = 0;
}

bool in_flight() { return g_port.shift_active || g_port.tx_buffered || g_port.pending_ack; }

// Records what the coming interrupt belongs to: source 1 is the card, 2 anything else. Called
// after the byte is processed, because routing may only then have set the slot and device.
void fill_irq_descriptors(uint8_t source) {
    Port& p = g_port;
    p.irq_pending_source = source;
    p.irq_pending_slot = static_cast<uint8_t>(p.selected_slot);
    p.irq_pending_delay = static_cast<uint8_t>(kAckDelay);
    p.irq_pending_mc_state = static_cast<uint8_t>(g_card.live.state);
    p.irq_pending_byte_seq = sio_get_seq();
}

void raise_irq(uint32_t cause) {
    const uint32_t before = i_stat;
    psx_irq_raise(PSX_IRQ_PAD_CARD, cause);
    event_ring_record_aux(10, 28, cause);
    diag_irq_raised(before, i_stat);
}

// The older access-counted interrupt; only a restored snapshot arms it.
void irq_step() {
    Port& p = g_port;
    if (!p.irq_pending || p.irq_countdown <= 0) return;
    if (--p.irq_countdown != 0) return;
    p.irq_pending = 0;
    p.ack_visible_reads = 2;
    // With the interrupt bit still latched, only the status bits change; a second request is not
    // raised until CTRL has cleared the latch.
    if (p.stat & kStatIrq) {
        p.stat |= kStatTxReady | kStatTxIdle | kStatAck;
        return;
    }
    p.stat |= kStatTxReady | kStatTxIdle | kStatAck | kStatIrq;
    raise_irq(1);
}

void shift_complete() {
    Port& p = g_port;
    const uint8_t byte = p.shift_byte;
    // Counted before the byte is processed, since processing may move the card out of its data
    // states.
    if (byte == 0x01 && g_card.live.state >= 10 && g_card.live.state <= 12) ++g_counters.pad_byte_in_card_data;
    sio_process_byte(byte);
    ++g_counters.shift_completes;
    p.shift_active = 0;
    p.shift_remaining = 0;
    fill_irq_descriptors(p.active_device == 2 ? 1 : 2);
    // The device signals its acknowledge by setting the ACK bit during processing. The bit is
    // taken back here and held as pending_ack, so the game sees it only once kAckDelay cycles have
    // passed.
    const bool acked = (p.stat & kStatAck) != 0;
    p.stat &= static_cast<uint16_t>(~kStatAck);
    if (acked) {
        p.pending_ack = 1;
        p.ack_remaining = kAckDelay;
        p.pending_ack_irq_en = p.shift_ack_irq_en;
    }
    // The buffered byte starts shifting at once, with the interrupt enable latched when it was
    // written. It counts in bus_byte_index a second time here, after the count at its write.
    if (p.tx_buffered) {
        p.shift_active = 1;
        p.shift_byte = p.tx_buffer;
        p.shift_remaining = kByteCycles;
        p.shift_ack_irq_en = p.tx_buffer_ack_irq_en;
        p.tx_buffered = 0;
        p.tx_buffer_ack_irq_en = 0;
        ++p.bus_byte_index;
        ++g_counters.tx_buffer_promoted;
        if (p.bus_owner == 1) ++g_counters.tx_buffer_promoted_during_card;
        p.stat |= kStatRxReady | kStatTxIdle;
    } else {
        p.stat |= kStatTxReady | kStatRxReady | kStatTxIdle;
        // A pending acknowledge still needs the clock, so timing stays on and ack_fire turns it
        // off.
        if (!p.pending_ack) p.timing_active = 0;
    }
}

void ack_fire() {
    Port& p = g_port;
    p.pending_ack = 0;
    p.ack_remaining = 0;
    p.stat |= kStatAck;
    // Two STAT reads will show ACK: the first leaves the count at 1, the second brings it to 0 and
    // clears the bit after taking its value.
    p.ack_visible_reads = 2;
    // Either the enable latched at the write or the one in CTRL now is enough for an interrupt. If
    // the interrupt bit is already set, ACK still shows but nothing new is raised.
    if (p.pending_ack_irq_en || (p.ctrl & 0x1000)) {
        p.pending_ack_irq_en = 0;
        if (!(p.stat & kStatIrq)) {
            p.stat |= kStatIrq;
            raise_irq(0);
            if (p.irq_pending_source == 1 || p.active_device == 2) diag_on_ack_for_card();
            ++g_counters.ack_fires;
        }
    }
    if (!in_flight()) p.timing_active = 0;
}

// Shifter and acknowledge count down on one clock; the earlier event happens first and a shift
// wins a tie.
void pace_walk(int64_t budget) {
    // Spends the budget event by event. With 30 cycles left in a shift and a budget of 64, it
    // steps 30, completes the byte, and spends the other 34 on whatever that armed, such as the
    // acknowledge.
    Port& p = g_port;
    // A walk with work pending is a burst; the debug server's burst statistics count it once armed.
    const bool counted = g_sio_burst_armed && (p.shift_active || p.pending_ack);
    uint32_t events = 0, fires = 0;
    for (;;) {
        if (p.shift_active && p.shift_remaining <= 0) {
            shift_complete();
            ++events;
            continue;
        }
        if (p.pending_ack && p.ack_remaining <= 0) {
            ack_fire();
            ++events;
            ++fires;
            continue;
        }
        // Tested after the two due checks, so an event already at zero happens even when no budget
        // is left.
        if (budget <= 0) break;
        int64_t next = -1;
        if (p.shift_active) next = p.shift_remaining;
        if (p.pending_ack && (next < 0 || p.ack_remaining < next)) next = p.ack_remaining;
        if (next < 0) {
            if (counted) diag_burst_note(events, fires, SIO_BURST_IDLE);
            return;
        }
        const int64_t step = next <= budget ? next : budget;
        if (p.shift_active) p.shift_remaining -= static_cast<int32_t>(step);
        if (p.pending_ack) p.ack_remaining -= static_cast<int32_t>(step);
        budget -= step;
        // When the event falls exactly on the end of the budget, next equals step and the loop
        // goes round once more, so it happens in this walk and not the next.
        if (next > step) break;  // budget ran out first
    }
    if (counted) diag_burst_note(events, fires, SIO_BURST_CAPPED);
}

// An unanswered byte reads back as 0xFF, and ACK is not set, so no acknowledge or interrupt
// follows from it.
void no_answer() {
    g_port.stat |= kStatTxReady | kStatTxIdle;
    g_port.rx_data = 0xFF;
}

void route_pad_first(uint8_t byte) {
    // A card command still in progress is saved under its slot before the live state is zeroed for
    // the pad.
    if (g_card.live.state != 0) {
        mc_save_live(g_card.slot);
        g_card.live.state = 0;
    }
    g_port.active_device = 1;
    pad_process_byte(byte);
}

void route_first(uint8_t byte, int* abort_counted) {
    Port& p = g_port;
    // CTRL bit 13 selects the slot: 0x2003 gives slot 1, 0x0003 gives slot 0.
    p.selected_slot = (p.ctrl >> 13) & 1;
    if (byte == 0x01) {
        route_pad_first(byte);
        return;
    }
    // The selected slot's state must be loaded first, because the tests below decide from it
    // whether a command is under way.
    mc_load_slot(p.selected_slot);
    if (byte == 0x81) {
        if (g_card.live.state != 0) {
            ++g_mc_abort_count;
            g_mc_abort_state = static_cast<uint32_t>(g_card.live.state);
            g_mc_abort_ctrl = p.ctrl;
            *abort_counted = 1;
            if (diag_txn_is_open()) diag_txn_close(2, g_card.live.state);
        }
        // Zeroed before the byte is passed on, so 0x81 is taken as the start of a command and not
        // as a byte inside the old one.
        g_card.live.state = 0;
        ++g_mc_probe_count;
        p.active_device = 2;
        g_card.slot = p.selected_slot;
        g_mc_last_caller = g_debug_current_func_addr;
        if (!diag_txn_is_open()) diag_txn_open();
        // A byte other than 0x81 continues the command only if that slot's card was in the middle
        // of one; otherwise the last branch idles the card and answers 0xFF.
        mc_process_byte(byte);
    } else if (g_card.live.state != 0 && p.selected_slot == g_card.slot) {
        p.active_device = 2;
        if (!diag_txn_is_open()) diag_txn_open();
        mc_process_byte(byte);
    } else {
        if (diag_txn_is_open() && g_card.live.state != 0) diag_txn_close(4, g_card.live.state);
        g_card.live.state = 0;
        no_answer();
    }
}

void data_write(uint8_t byte) {
    Port& p = g_port;
    ++g_counters.tx_writes;
    p.tx_data = byte;
    g_counters.last_ctrl_on_tx = p.ctrl;
    diag_on_tx(byte);
    // With transmit disabled the byte is counted and kept in tx_data, but it reaches no device.
    if (!(p.ctrl & 0x0001)) {
        ++g_counters.tx_gated;
        return;
    }
    // In this mode pad bytes skip the shifter and are processed at the write itself. On a fresh
    // bus 0x01 comes this way, while 0x81 still takes the timed path below.
    if (pad_sync_rx_enabled() && p.active_device != 2 &&
        (p.active_device == 1 || p.bus_owner == 2 || byte == 0x01)) {
        ++p.bus_byte_index;
        // Clears what the previous byte left in flight, so its late acknowledge cannot be mistaken
        // for this byte's.
        clear_engine();
        p.bus_owner = 2;
        p.timing_active = 0;
        const uint16_t before = p.stat;
        sio_process_byte(byte);
        int armed = 0;
        // Only the acknowledge is delayed here, and only when its interrupt is enabled; otherwise
        // ACK stays visible in STAT straight away.
        if ((p.stat & kStatAck) && (p.ctrl & 0x1000)) {
            p.pending_ack = 1;
            p.ack_remaining = kSyncAckDelay;
            p.pending_ack_irq_en = 1;
            p.timing_active = 1;
            p.stat &= static_cast<uint16_t>(~(kStatTxReady | kStatTxIdle | kStatAck));
            event_ring_record_aux(9, 28, static_cast<uint32_t>(kSyncAckDelay));
            fill_irq_descriptors(2);
            armed = 1;
        } else {
            p.stat |= kStatTxReady | kStatTxIdle;
        }
        diag_arm_audit(p.active_device, p.ctrl, before, p.stat, armed);
        return;
    }
    // The first byte after the bus is cleared names the owner: 0x81 gives 1 for the card, 0x01
    // gives 2 for the pad, anything else 3.
    if (p.bus_byte_index == 0) p.bus_owner = byte == 0x81 ? 1 : byte == 0x01 ? 2 : 3;
    ++p.bus_byte_index;
    // Three writes in quick succession show the limits: the first goes to the shifter, the second
    // to the buffer, and the third is dropped and only counted.
    if (!p.shift_active) {
        p.stat &= static_cast<uint16_t>(~(kStatTxReady | kStatTxIdle));
        p.shift_active = 1;
        p.shift_byte = byte;
        p.shift_remaining = kByteCycles;
        // The enable is latched with the byte, so switching it off in CTRL before the acknowledge
        // does not cancel this byte's interrupt.
        p.shift_ack_irq_en = (p.ctrl & 0x1000) ? 1 : 0;
        p.timing_active = 1;
    } else if (!p.tx_buffered) {
        p.stat &= static_cast<uint16_t>(~kStatTxIdle);
        p.tx_buffered = 1;
        p.tx_buffer = byte;
        p.tx_buffer_ack_irq_en = (p.ctrl & 0x1000) ? 1 : 0;
        ++g_counters.tx_writes_buffered;
    } else {
        ++g_counters.tx_writes_dropped_busy;
    }
}

void ctrl_write(uint16_t value) {
    Port& p = g_port;
    const uint16_t old = p.ctrl;
    p.ctrl = value;
    // Clearing the latched interrupt bit is what lets the next acknowledge raise a new request.
    if (value & 0x0010) {
        p.stat &= static_cast<uint16_t>(~(kStatAck | kStatIrq));
        p.ack_visible_reads = 0;
    }
    // A reset zeroes CTRL too, so the select and transmit tests further down compare old with
    // value and not with p.ctrl. The log entry is closed before the card state it reports is
    // wiped.
    if (value & 0x0040) {
        if (g_card.live.state != 0) {
            ++g_mc_abort_count;
            g_mc_abort_state = static_cast<uint32_t>(g_card.live.state);
            g_mc_abort_ctrl = value;
        }
        if (diag_txn_is_open()) diag_txn_close(3, g_card.live.state);
        p.stat = 0x0005;
        p.mode = p.ctrl = p.baud = 0;
        pad_protocol_reset();
        g_card.live.state = 0;
        g_card.saved[0].state = g_card.saved[1].state = 0;
        p.active_device = 0;
        p.irq_pending = p.irq_countdown = 0;
        p.ack_visible_reads = 0;
        clear_engine();
        clear_bus();
        p.timing_active = 0;
    }
    // Select going from 0 to 1 starts a fresh byte count, so the next byte names the bus owner
    // again.
    if (!(old & 0x0002) && (value & 0x0002)) clear_bus();
    // Turning transmit off discards bytes in flight before any device sees them. While select
    // stays on, the bus owner and count are kept.
    if ((old & 0x0001) && !(value & 0x0001) && in_flight()) {
        clear_engine();
        p.stat |= kStatTxReady | kStatTxIdle;
        p.timing_active = 0;
        if (!(value & 0x0002)) clear_bus();
    }
    // Dropping select ends the whole transaction. The card's live FLAG is copied to its slot
    // first, while active_device still says the card was in use; the loop then clears every other
    // listed field and leaves flag as it is.
    if ((old & 0x0002) && !(value & 0x0002)) {
        if (p.active_device == 2) {
            if (g_card.live.state != 0 && diag_txn_is_open()) diag_txn_close(6, g_card.live.state);
            g_card.saved[g_card.slot & 1].flag = g_card.live.flag;
        }
        p.stat |= kStatTxReady | kStatTxIdle;
        g_card.live.state = 0;
        for (CardSlot& s : g_card.saved) {
            s.state = 0;
            s.cmd = 0;
            s.sector = 0;
            s.msb = s.lsb = 0;
            s.data_idx = 0;
            s.checksum = 0;
        }
        pad_protocol_reset();
        p.active_device = 0;
        clear_engine();
        clear_bus();
        p.timing_active = 0;
    }
    sio_progress_set_card_active(mc_any_active());
}

uint16_t stat_read() {
    Port& p = g_port;
    const uint16_t value = p.stat;
    if (value != s_last_stat_observed) s_last_stat_observed = value;
    // The count drops after the value was taken, so the read that uses up the count still returns
    // ACK.
    if (p.ack_visible_reads > 0 && --p.ack_visible_reads == 0) p.stat &= static_cast<uint16_t>(~kStatAck);
    return value;
}

}  // namespace

void sio_process_byte(uint8_t byte) {
    Port& p = g_port;
    // Taken before routing, since the diagnostics below need the state and device as they were
    // when the byte arrived.
    const int state_before = g_card.live.state;
    const int dev_before = p.active_device;
    int abort_counted = 0;
    bool to_card = false;
    switch (p.active_device) {
    case 0:
        route_first(byte, &abort_counted);
        // route_first leaves device 2 only when the card took the byte, not for a pad or an
        // unanswered byte.
        to_card = p.active_device == 2;
        break;
    case 1:
        pad_process_byte(byte);
        break;
    default:
        if (g_card.live.state != 0) {
            to_card = true;
            mc_process_byte(byte);
        } else if (byte == 0x81) {
            if (!diag_txn_is_open()) diag_txn_open();
            to_card = true;
            mc_process_byte(byte);
        } else {
            // The card is idle and the byte is not for it, so the port gives up the device. 0x01
            // goes to the pad; after any other value the next byte is routed as a first byte
            // again.
            p.active_device = 0;
            p.selected_slot = (p.ctrl >> 13) & 1;
            if (byte == 0x01)
                route_pad_first(byte);
            else
                no_answer();
        }
        break;
    }
    if (to_card && diag_txn_is_open()) {
        const int acked_probe = state_before == 0 && byte == 0x81 && (p.stat & kStatAck);
        diag_txn_note_card_byte(byte, p.rx_data, state_before, g_card.live.state, acked_probe);
    }
    diag_trace_byte(byte, p.rx_data, state_before, g_card.live.state, dev_before, p.active_device, abort_counted);
    sio_progress_set_card_active(mc_any_active());
}

// Resets the port only; pad and card state are left to the caller.
void sio_reset_port_state() {
    g_port = Port{};
    s_last_stat_observed = 0xFFFF;
}

}  // namespace cvx::sio

using namespace cvx::sio;

extern "C" {

uint32_t sio_read(uint32_t addr) {
    // A game that spins on the serial port between frames still answers debug tools.
    if ((++g_counters.debug_poll_counter & 1023u) == 0) debug_server_poll();
    // Stepped before the register is read, so a STAT read sees an interrupt that comes due on this
    // very access.
    irq_step();
    Port& p = g_port;
    switch (addr) {
    case 0x1F801040: {
        const uint8_t v = p.rx_data;
        // Reading DATA clears the ready bit but leaves rx_data in place, so a second read returns
        // the same byte.
        p.stat &= static_cast<uint16_t>(~kStatRxReady);
        // A byte of a card's sector data phase: the debug recorder looks for where it is stored.
        if (p.active_device == 2 && g_card.live.state >= 10 && g_card.live.state <= 12)
            card_data_writes_arm(v, g_card.live.state, g_card.live.data_idx, g_card.slot);
        return v;
    }
    case 0x1F801044: return stat_read();
    case 0x1F801048: return p.mode;
    case 0x1F80104A: return p.ctrl;
    case 0x1F80104E: return p.baud;
    case 0x1F801058: return p.sio1_mode;
    case 0x1F80105A: return p.sio1_ctrl;
    case 0x1F80105E: return p.sio1_baud;
    default: return 0;
    }
}

void sio_write(uint32_t addr, uint32_t value) {
    if ((++g_counters.debug_poll_counter & 1023u) == 0) debug_server_poll();
    debug_server_log_sio_write(addr, value, 4);
    Port& p = g_port;
    const uint16_t v = static_cast<uint16_t>(value);
    switch (addr) {
    case 0x1F801040: data_write(static_cast<uint8_t>(value)); break;
    case 0x1F801048: p.mode = v; break;
    case 0x1F80104A: ctrl_write(v); break;
    case 0x1F80104E: p.baud = v; break;
    case 0x1F801058: p.sio1_mode = v; break;
    // The mask drops bits 0x10 and 0x40, so 0x0055 is stored as 0x0005.
    case 0x1F80105A: p.sio1_ctrl = v & 0xFFAFu; break;
    case 0x1F80105E: p.sio1_baud = v; break;
    default: break;
    }
    irq_step();
}

void sio_tick(int32_t steps) {
    if (steps > 0) pace_walk(steps);
    irq_step();
}

void sio_tick_quantum(void) {
    pace_walk(64);
    irq_step();
}

// Takes the nearest positive countdown: 40 cycles to an acknowledge and 500 to a shift's end give
// 40. A shift's end counts although it raises nothing itself, because it can arm an acknowledge.
// Countdowns at zero or below are passed over.
uint32_t sio_cycles_to_irq(uint32_t mask) {
    if (!(mask & 0x80u)) return 0xFFFFFFFFu;
    const Port& p = g_port;
    uint32_t best = 0xFFFFFFFFu;
    auto take = [&best](int32_t v) {
        if (v > 0 && static_cast<uint32_t>(v) < best) best = static_cast<uint32_t>(v);
    };
    if (p.irq_pending) take(p.irq_countdown);
    if (p.timing_active) {
        if (p.pending_ack) take(p.ack_remaining);
        if (p.shift_active) take(p.shift_remaining);
    }
    return best;
}

void sio_advance(int32_t cycles) {
    if (cycles == 0) return;
    ++g_counters.advance_called;
    // With no byte or acknowledge under way there is nothing to count down, so the walk is
    // skipped.
    if (!g_port.timing_active) return;
    ++g_counters.advance_with_work;
    pace_walk(cycles);
}

void sio_init(void) {
    // Read before the pad defaults are set and put back after them, so the configured value
    // survives a restart.
    const int32_t legacy = g_pad.legacy_cfg;
    sio_reset_port_state();
    pad_init_defaults();
    g_pad.legacy_cfg = legacy;
    g_card.live = CardSlot{};
    g_card.slot = 0;
    g_card.saved[0] = CardSlot{};
    g_card.saved[1] = CardSlot{};
    diag_reset_open_txn();
    sio_progress_set_card_active(0);
}

}  // extern "C"
