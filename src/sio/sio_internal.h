// State shared by the serial-port modules (registers and timing, pads, card protocol,
// snapshot, diagnostics). Not part of the public interface.
#pragma once

#include <cstdint>

#include "sio/sio_pad.h"

namespace cvx::sio {

constexpr int32_t kByteCycles = 1088;
constexpr int32_t kAckDelay = 170;
// Comes to 1258 cycles: a whole byte time followed by the acknowledge delay.
constexpr int32_t kSyncAckDelay = kByteCycles + kAckDelay;
// Room to spare for the replies built in sio_pad.cpp, which are at most eight bytes; reply_byte
// also checks its index against this size.
constexpr int kPadResponseCap = 34;

// STAT bits the port drives.
constexpr uint16_t kStatTxReady = 0x0001;
constexpr uint16_t kStatRxReady = 0x0002;
constexpr uint16_t kStatTxIdle = 0x0004;
constexpr uint16_t kStatAck = 0x0080;
constexpr uint16_t kStatIrq = 0x0200;

// The starting status 0x0005 is transmitter ready and idle with nothing received.
struct Port {
    uint8_t tx_data = 0, rx_data = 0xFF;
    uint16_t stat = 0x0005, mode = 0, ctrl = 0, baud = 0;
    uint16_t sio1_mode = 0, sio1_ctrl = 0, sio1_baud = 0;
    int32_t shift_active = 0;
    uint8_t shift_byte = 0;
    int32_t shift_remaining = 0, shift_ack_irq_en = 0;
    int32_t tx_buffered = 0;
    uint8_t tx_buffer = 0;
    int32_t tx_buffer_ack_irq_en = 0;
    int32_t pending_ack = 0, ack_remaining = 0, pending_ack_irq_en = 0;
    int32_t timing_active = 0;
    int32_t bus_owner = 0, bus_byte_index = 0;
    int32_t active_device = 0, selected_slot = 0;
    int32_t irq_pending = 0, irq_countdown = 0;
    int32_t ack_visible_reads = 0;
    uint8_t irq_pending_source = 0, irq_pending_slot = 0, irq_pending_delay = 0, irq_pending_mc_state = 0;
    uint32_t irq_pending_byte_seq = 0;
};

struct PadPort {
    // Active low, as on the wire: a 0 bit is a pressed button, so 0xFFFF means none.
    uint16_t buttons = 0xFFFF;
    uint8_t stick[4] = {0x80, 0x80, 0x80, 0x80};
    // analog holds the pad kind: 0 digital, 1 analog, 2 the jog pad, 3 neGcon. analog_device
    // remembers whether 1 or 2 was last in use, so command 0x44 can return to it from digital.
    uint8_t analog = 0, analog_device = 1, in_config = 0, supports_config = 1, locked = 0;
    // A type change waiting for a packet boundary: -1 is none, -2 flips digital and analog, and 0
    // to 3 name a kind.
    int8_t type_req = -1;
    uint8_t rumble_map[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    uint8_t rumble_small = 0, rumble_large = 0;
    uint8_t negcon[3] = {0, 0, 0};
    uint8_t jog_cmd = 0, jog_strength = 0;
    int8_t jog_last = 0;
    uint8_t device_kind = 0;
    uint16_t guncon[3] = {0xFFFF, 1, 10};
    uint8_t mouse_buttons = 0;
    int16_t mouse_motion[2] = {0, 0};
    uint8_t mouse_pressed = 0;
    uint64_t mouse_press_cycle[2] = {0, 0};
    SioPadHistory history{};
};

struct Pad {
    // One bit per logical port, that is, after any swap.
    uint8_t connected = 0;
    PadPort port[2];
    int32_t state = 0;
    uint8_t cmd = 0;
    uint8_t response[kPadResponseCap] = {};
    uint8_t response_len = 0, response_idx = 0;
    int32_t active_logical = 0;
    int32_t legacy_cfg = 0;
    int32_t swapped = 0;
    int32_t multitap_analog = 0;
    uint64_t host_type_generation = 0;
};

struct CardSlot {
    int32_t state = 0;
    // The low seven bits are the command letter; bit 7 marks a card replaced during the command.
    uint8_t cmd = 0;
    uint16_t sector = 0;
    uint8_t msb = 0, lsb = 0;
    uint8_t data[128] = {};
    int32_t data_idx = 0;
    // Bit 3 of flag reports a newly inserted card and stays up until a write succeeds.
    uint8_t checksum = 0, flag = 0x08;
};

// mc_load_slot and mc_save_live copy whole slots between live and saved, so a flag meant to last
// must be set in both, or the next copy undoes it.
struct Card {
    CardSlot live;  // the running command; `live.flag` is mc_flag
    int32_t slot = 0;
    CardSlot saved[2];
};

extern Port g_port;
extern Pad g_pad;
extern Card g_card;

// Port (sio.cpp).
void sio_process_byte(uint8_t byte);

// Pads (sio_pad.cpp).
void pad_process_byte(uint8_t byte);
void pad_protocol_reset();
void pad_init_defaults();
void pad_commit_pending_requests();
void pad_commit_type(int port, int kind);
void pad_history_reset(int port);
void pad_reset_mouse_guncon(int port);
void pad_reset_mouse_guncon_in(PadPort& pp);

// Card protocol (sio_card.cpp).
void mc_process_byte(uint8_t byte);
void mc_load_slot(int port);
void mc_save_live(int port);
int mc_any_active();

// Diagnostics (sio_diag.cpp).
void diag_trace_byte(uint8_t sent, uint8_t reply, int state_before, int state_after, int dev_before,
                     int dev_after, int abort_counted);
void diag_irq_raised(uint32_t istat_before, uint32_t istat_after);
void diag_txn_open();
void diag_txn_close(int end_code, int end_state);
int diag_txn_is_open();
void diag_txn_note_card_byte(uint8_t sent, uint8_t reply, int state_before, int state_after, int acked_probe);
void diag_on_tx(uint8_t byte);
void diag_on_ack_for_card();
void diag_arm_audit(int device, uint16_t ctrl, uint16_t stat_before, uint16_t stat_after, int armed);
void diag_reset_open_txn();
extern uint32_t g_mc_abort_count, g_mc_abort_state, g_mc_probe_count, g_mc_ack_count, g_mc_cmd_count,
    g_mc_read_count, g_mc_read_done, g_mc_last_caller, g_mc_max_state;
extern uint16_t g_mc_abort_ctrl;

}  // namespace cvx::sio
