/*
 * Keeps two records of memory-card reads: a summary table of sectors and a ring of the RAM stores
 * that took the card's data bytes. Arming announces a byte together with the card state it came
 * from; the next checked store whose low byte equals it is logged and disarms the check. When a
 * sector is summarised, the ring is searched for a store of its data phase, and the sector's RAM
 * start is worked out from that store's address and index.
 */
#include "sio/card_recorders.h"
#include "debug/debug_history.h"

#include <cstring>

#include "machine/native_contract.h"
#include "machine/ram_store_switches.h"
#include "machine/debug_hooks.h"
#include "machine/psx_cycles.h"

namespace {

CardReadSummaryEntry s_summary[CARD_READ_SUMMARY_CAP];
uint32_t s_summary_count = 0;
uint64_t s_summary_seq = 0;

CardDataWrite s_writes[CARD_DATA_WRITES_CAP];
uint32_t s_write_index = 0;
// Stores ever logged, also the next sequence number. It advances and resets together with
// s_write_index, so entry n sits in slot n % CARD_DATA_WRITES_CAP.
uint64_t s_write_total = 0;
uint8_t s_armed_byte = 0;
uint16_t s_armed_state = 0;
uint8_t s_armed_idx = 0;
uint8_t s_armed_slot = 0;

}  // namespace

extern "C" {

void card_read_summary_record(uint8_t slot, uint32_t cmd, int16_t sector, uint32_t checksum, uint32_t data_idx,
                              const uint8_t* data) {
    // The table keeps the earliest reads: once full it drops new ones until a reset.
    if (s_summary_count >= CARD_READ_SUMMARY_CAP) return;
    CardReadSummaryEntry& e = s_summary[s_summary_count];
    std::memset(&e, 0, sizeof e);
    e.seq = s_summary_seq++;
    e.cyc = psx_get_cycle_count();
    e.current_func = g_debug_current_func_addr;
    e.last_store_pc = g_debug_last_store_pc;
    e.sector = static_cast<uint16_t>(sector);
    e.slot = slot;
    e.cmd = static_cast<uint8_t>(cmd & 0x7Fu);
    e.checksum = static_cast<uint8_t>(checksum);
    e.data_idx = static_cast<uint8_t>(data_idx);
    if (data) std::memcpy(e.data, data, sizeof e.data);
    ++s_summary_count;
}

void card_read_summary_record_sector(uint8_t slot, uint32_t cmd, int16_t sector, uint32_t checksum,
                                     uint32_t data_idx, const uint8_t* data, uint64_t writes_since) {
    const uint32_t held = s_summary_count;
    card_read_summary_record(slot, cmd, sector, checksum, data_idx, data);
    // A full summary took no read: its newest entry keeps its own destination.
    if (s_summary_count > held) card_read_summary_set_dest(static_cast<int>(card_data_writes_sector_dest(writes_since)));
}

uint32_t card_read_summary_get(const CardReadSummaryEntry** out) {
    if (out) *out = s_summary;
    return s_summary_count;
}

void card_read_summary_reset(void) {
    std::memset(s_summary, 0, sizeof s_summary);
    s_summary_count = 0;
    s_summary_seq = 0;
}

void card_read_summary_set_dest(int dest) {
    if (s_summary_count) s_summary[s_summary_count - 1].dest_ram = static_cast<uint32_t>(dest);
}

// Arming again before a match replaces the awaited byte. The flag and the store switch change
// together here, on a match and on reset.
void card_data_writes_arm(int byte, int mc_state, int mc_idx, int slot) {
    s_armed_byte = static_cast<uint8_t>(byte);
    s_armed_state = static_cast<uint16_t>(mc_state);
    s_armed_idx = static_cast<uint8_t>(mc_idx);
    s_armed_slot = static_cast<uint8_t>(slot);
    g_card_data_write_armed = 1;
    psx_ram_store_switch_set(PSX_RSS_CARD_DATA, 1);
}

void card_data_writes_check(uint32_t addr, uint32_t value, uint32_t width) {
    // Only the low byte is compared, so a word store of 0x12345678 matches an armed 0x78.
    if (!g_card_data_write_armed || (value & 0xFFu) != s_armed_byte) return;
    CardDataWrite& w = s_writes[s_write_index];
    w.seq = s_write_total++;
    w.cyc = psx_get_cycle_count();
    w.addr = addr;
    w.store_pc = g_debug_last_store_pc;
    w.func = g_debug_current_func_addr;
    w.value = value;
    w.mc_state = s_armed_state;
    w.mc_idx = s_armed_idx;
    w.width = static_cast<uint8_t>(width);
    w.slot = s_armed_slot;
    g_card_data_write_armed = 0;
    psx_ram_store_switch_set(PSX_RSS_CARD_DATA, 0);
    s_write_index = (s_write_index + 1) % CARD_DATA_WRITES_CAP;
}

uint32_t card_data_writes_get(const CardDataWrite** ring, uint64_t* total, int* head) {
    if (ring) *ring = s_writes;
    if (total) *total = s_write_total;
    // The head is the next slot to be written, which in a full ring holds the oldest entry.
    if (head) *head = static_cast<int>(s_write_index);
    return s_write_total < CARD_DATA_WRITES_CAP ? static_cast<uint32_t>(s_write_total) : CARD_DATA_WRITES_CAP;
}

uint32_t card_data_writes_sector_dest(uint64_t since) {
    // A start older than the ring's content moves up to the oldest entry still held, since earlier
    // slots have been overwritten.
    const uint64_t oldest = s_write_total > CARD_DATA_WRITES_CAP ? s_write_total - CARD_DATA_WRITES_CAP : 0;
    for (uint64_t n = since > oldest ? since : oldest; n < s_write_total; ++n) {
        const CardDataWrite& w = s_writes[n % CARD_DATA_WRITES_CAP];
        // The data phase's reads: in state 10 the data index already counts the byte read (the
        // index 0 read is the sector's low byte), in state 11 the last data byte is read.
        if ((w.mc_state == 10 || w.mc_state == 11) && w.mc_idx >= 1) return w.addr - (w.mc_idx - 1u);
    }
    // 0 stands for no data-phase store found.
    return 0;
}

void card_data_writes_reset(void) {
    debug_ring_zero_release(s_writes, sizeof s_writes);
    s_write_total = 0;
    s_write_index = 0;
    g_card_data_write_armed = 0;
    psx_ram_store_switch_set(PSX_RSS_CARD_DATA, 0);
}


}  // extern "C"
