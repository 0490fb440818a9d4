// The memory card as SIO0 sees it: probe 0x81, then read ("R"), write ("W") or get-ID ("S"),
// one byte per exchange. Frames come from and go to the card images; a frame write is flushed
// to the card file before the status byte is produced.
#include "sio/card_recorders.h"
#include "machine/psx_cycles.h"
#include "sio/memcard.h"
#include "sio/sio.h"
#include "sio/sio_internal.h"
#include "sio/sio_progress.h"

namespace cvx::sio {

Card g_card;

namespace {

void (*s_cards_replaced_hook)(void) = nullptr;
int s_hold_armed = 0;
uint32_t s_hold_seq = 0;
uint64_t s_hold_progress_cyc = 0;
constexpr uint64_t kHoldLimit = 5644800;  // a sixth of a second of guest time
uint64_t s_read_writes_from = 0;  // the card data-write count when the sector's data phase began

void answer(uint8_t value, bool ack) {
    g_port.rx_data = value;
    g_port.stat |= kStatTxReady | kStatRxReady | kStatTxIdle;
    if (ack)
        g_port.stat |= kStatAck;
    else
        g_port.stat &= static_cast<uint16_t>(~kStatAck);
}

uint8_t letter(const CardSlot& c) { return c.cmd & 0x7F; }
bool replaced(const CardSlot& c) { return (c.cmd & 0x80) != 0; }

uint8_t checksum_of(const CardSlot& c) {
    uint8_t x = c.msb ^ c.lsb;
    for (uint8_t b : c.data) x ^= b;
    return x;
}

// The card file under the port was read again because another program changed it: the command
// under way ends as on a card just inserted, and the next commands answer FLAG 0x08 (as at
// power-on), so the game reads the card's directory again rather than saving over the other
// program's frames from the directory it read before.
void show_outside_change(CardSlot& c) {
    c.cmd |= 0x80;
    c.flag |= 0x08;
    g_card.saved[g_card.slot & 1].flag |= 0x08;
}

void load_frame(CardSlot& c) {
    if (!replaced(c) && c.sector <= 0x3FF &&
        memcard_take_outside_change(static_cast<uint32_t>(g_card.slot), c.sector, 0))
        show_outside_change(c);
    if (replaced(c) || c.sector > 0x3FF) {
        for (uint8_t& b : c.data) b = 0xFF;
    } else {
        (void)memcard_read_sector(static_cast<uint32_t>(g_card.slot), c.sector, c.data);
    }
    c.checksum = checksum_of(c);
}

void verify_and_write(CardSlot& c, uint8_t received) {
    const uint32_t port = static_cast<uint32_t>(g_card.slot);
    if (received != checksum_of(c)) {
        c.checksum = c.sector <= 0x3FF ? 0x4E : 0xFF;
    } else if (c.sector > 0x3FF) {
        c.checksum = 0xFF;
    } else if (replaced(c)) {
        c.checksum = 0x4E;
    } else if (memcard_take_outside_change(port, c.sector, 1)) {
        show_outside_change(c);
        c.checksum = 0x4E;
    } else if (memcard_write_sector(port, c.sector, c.data) != 0) {
        c.checksum = 0x4E;
    } else {
        memcard_flush(port);
        const int flushed = memcard_last_flush_result(port);
        // Another copy saved between this command's start and its publication: the card was read
        // again and the write not made, so the game is told so and sees a new card.
        if (flushed == MEMCARD_FLUSH_CHANGED_ELSEWHERE) show_outside_change(c);
        c.checksum = flushed == 0 ? 0x47 : 0x4E;
    }
}

// The data index stays inside the frame buffer whatever a restored state held.
void store_data(CardSlot& c, uint8_t byte) {
    if (c.data_idx >= 0 && c.data_idx < 128) c.data[c.data_idx] = byte;
    ++c.data_idx;
}

}  // namespace

void mc_load_slot(int port) { g_card.live = g_card.saved[port & 1]; }

void mc_save_live(int port) { g_card.saved[port & 1] = g_card.live; }

int mc_any_active() { return g_card.live.state != 0 || g_card.saved[0].state != 0 || g_card.saved[1].state != 0; }

void mc_process_byte(uint8_t byte) {
    CardSlot& c = g_card.live;
    if (static_cast<uint32_t>(c.state) > g_mc_max_state) g_mc_max_state = static_cast<uint32_t>(c.state);
    switch (c.state) {
    case 0:
        if (byte != 0x81) {
            answer(0xFF, false);
            return;
        }
        g_card.slot = g_port.selected_slot & 1;
        if (memcard_is_present(static_cast<uint32_t>(g_card.slot))) {
            c.cmd &= 0x7F;
            ++g_mc_ack_count;
            answer(0xFF, true);
            c.state = 1;
        } else {
            answer(0xFF, false);
        }
        return;
    case 1:
        ++g_mc_cmd_count;
        c.cmd = static_cast<uint8_t>((c.cmd & 0x80) | (byte & 0x7F));
        if (byte == 0x52 || byte == 0x57 || byte == 0x53) {
            if (byte == 0x52) ++g_mc_read_count;
            answer(c.flag, true);
            c.state = 2;
        } else {
            answer(0xFF, false);
            c.state = 0;
        }
        return;
    case 2: answer(0x5A, true); c.state = 3; return;
    case 3:
        answer(0x5D, true);
        c.state = letter(c) == 0x53 ? 19 : 4;
        return;
    case 4:
        c.msb = byte;
        answer(0x00, true);
        c.state = 5;
        return;
    case 5:
        c.lsb = byte;
        c.sector = static_cast<uint16_t>(c.msb * 256 + c.lsb);
        c.data_idx = 0;
        if (letter(c) == 0x52) {
            load_frame(c);
            answer(0x00, true);
            c.state = 6;
        } else {
            answer(c.msb, true);
            c.state = 13;
        }
        return;
    case 6: answer(0x5C, true); c.state = 7; return;
    case 7: answer(0x5D, true); c.state = 8; return;
    case 8: answer(c.msb, true); c.state = 9; return;
    case 9:
        card_data_writes_get(nullptr, &s_read_writes_from, nullptr);  // where this sector's bytes go
        c.data_idx = 0;
        answer(c.lsb, true);
        c.state = 10;
        return;
    case 10: {
        const uint8_t v = (c.data_idx >= 0 && c.data_idx < 128) ? c.data[c.data_idx] : 0xFF;
        ++c.data_idx;
        answer(v, true);
        if (c.data_idx >= 128) c.state = 11;
        return;
    }
    case 11: answer(c.checksum, true); c.state = 12; return;
    case 12:
        ++g_mc_read_done;
        card_read_summary_record_sector(static_cast<uint8_t>(g_card.slot), c.cmd, static_cast<int16_t>(c.sector),
                                        c.checksum, static_cast<uint32_t>(c.data_idx), c.data, s_read_writes_from);
        answer((c.sector > 0x3FF || replaced(c)) ? 0xFF : 0x47, false);
        c.state = 0;
        return;
    case 13:
        store_data(c, byte);
        answer(c.lsb, true);
        c.state = 14;
        return;
    case 14:
        store_data(c, byte);
        answer(0x00, true);
        if (c.data_idx >= 128) c.state = 15;
        return;
    case 15:
        verify_and_write(c, byte);
        answer(0x00, true);
        c.state = 16;
        return;
    case 16: answer(0x5C, true); c.state = 17; return;
    case 17: answer(0x5D, true); c.state = 18; return;
    case 18:
        // A write that found a new card (replaced under it) did not take: the flag stays up.
        c.flag = replaced(c) ? 0x08 : 0;
        answer(c.checksum, false);
        c.state = 0;
        return;
    case 19: answer(0x04, true); c.state = 20; return;
    case 20: answer(0x00, true); c.state = 21; return;
    case 21: answer(0x00, true); c.state = 22; return;
    case 22: answer(0x80, false); c.state = 0; return;
    default:
        answer(0xFF, false);
        c.state = 0;
        return;
    }
}

}  // namespace cvx::sio

using namespace cvx::sio;

extern "C" {

int32_t sio_card_flag(uint32_t port) { return port < 2 ? g_card.saved[port].flag : -1; }

void sio_card_mark_written(uint32_t port) {
    if (port > 1) return;
    g_card.saved[port].flag = 0;
    if (static_cast<uint32_t>(g_card.slot) == port) g_card.live.flag = 0;
}

void sio_card_show_inserted(uint32_t port) {
    if (port > 1) return;
    g_card.saved[port].flag |= 0x08;
    if (static_cast<uint32_t>(g_card.slot) == port) g_card.live.flag |= 0x08;
}

void sio_set_cards_replaced_hook(void (*hook)(void)) { s_cards_replaced_hook = hook; }

void sio_cards_replaced(void) {
    // A command under way ends on the old card; the next one finds a card freshly inserted
    // (FLAG bit 3, as at power-on) until a write clears it, so the game reads its directory again.
    if (g_card.live.state != 0) g_card.live.cmd |= 0x80;
    for (CardSlot& s : g_card.saved)
        if (s.state != 0) s.cmd |= 0x80;
    g_card.live.flag |= 0x08;
    for (CardSlot& s : g_card.saved) s.flag |= 0x08;
    if (s_cards_replaced_hook) s_cards_replaced_hook();
}

int sio_hold_present_for_card(void) {
    if (!mc_any_active()) {
        s_hold_armed = 0;
        return 0;
    }
    const uint32_t seq = sio_get_seq();
    const uint64_t now = psx_get_cycle_count();
    if (s_hold_armed && seq == s_hold_seq) return now - s_hold_progress_cyc < kHoldLimit ? 1 : 0;
    s_hold_seq = seq;
    s_hold_progress_cyc = now;
    s_hold_armed = 1;
    return 1;
}

}  // extern "C"
