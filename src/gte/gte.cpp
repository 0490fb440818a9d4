// GTE register file forms. The command engine is not here yet (see gte.h).
#include "gte/gte.h"

#include "machine/muldiv_timing.h"

namespace {

// Moves words between the CPU side and the COP2 register arrays in CPUState, giving each register
// its own width and sign. Writes normalise a value before storing it, and reads narrow it again,
// so a word that reached the arrays by another path still reads in the right form. Some data
// registers are views of others: 15 reads as 14, 28 and 29 are packed from 9 to 11, and 31 is
// counted from 30.
inline uint32_t sext16(uint32_t v) { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(v))); }

// Control registers kept sign-extended from 16 bits.
inline bool ctrl_is_s16(uint32_t r) { return r == 4 || r == 12 || r == 20 || r == 26 || r == 27 || r == 29 || r == 30; }

inline bool data_is_s16(uint32_t r) { return r == 1 || r == 3 || r == 5 || (r >= 8 && r <= 11); }
inline bool data_is_u16(uint32_t r) { return r == 7 || (r >= 16 && r <= 19); }

uint32_t leading_count(uint32_t v) {
    // Inverting a negative value turns its leading ones into zeros, so 0xFFFF0000 counts as 16.
    // __builtin_clz is undefined for 0, hence the fixed 32 for 0 and 0xFFFFFFFF.
    const uint32_t x = (v & 0x80000000u) ? ~v : v;
    return x ? static_cast<uint32_t>(__builtin_clz(x)) : 32u;
}

uint32_t colour_field(uint32_t ir) {
    // The sign test needs the word stored sign-extended. 0x0F80 gives 31; 0x1000 gives 32 and is
    // held at 31.
    const int32_t c = static_cast<int32_t>(ir) >> 7;
    return c < 0 ? 0u : (c > 0x1F ? 0x1Fu : static_cast<uint32_t>(c));
}

uint32_t packed_colour(const CPUState* cpu) {
    return colour_field(cpu->cop2_data[9]) | (colour_field(cpu->cop2_data[10]) << 5) |
           (colour_field(cpu->cop2_data[11]) << 10);
}

}  // namespace

extern "C" {

void gte_execute(CPUState* cpu, uint32_t command) { psx_gte_set(cpu, psx_gte_cmd_latency(command)); }

void gte_precision_store_word(uint32_t, uint32_t) {}

uint32_t gte_read_ctrl(CPUState* cpu, uint32_t reg) {
    if (reg > 31) return 0;
    const uint32_t v = cpu->cop2_ctrl[reg];
    return ctrl_is_s16(reg) ? sext16(v) : v;
}

void gte_write_ctrl(CPUState* cpu, uint32_t reg, uint32_t value) {
    if (reg > 31) return;
    if (ctrl_is_s16(reg)) {
        value = sext16(value);
    } else if (reg == 31) {
        // Bits 0 to 11 read as zero and bit 31 is derived, not writable: 0x80001000 is stored as
        // 0x00001000, while 0x00002000 becomes 0x80002000.
        value &= 0x7FFFF000u;
        if (value & 0x7F87E000u) value |= 0x80000000u;
    }
    cpu->cop2_ctrl[reg] = value;
}

uint32_t gte_read_data(CPUState* cpu, uint32_t reg) {
    if (reg > 31) return 0;
    const uint32_t v = cpu->cop2_data[reg];
    if (data_is_s16(reg)) return sext16(v);
    if (data_is_u16(reg)) return v & 0xFFFFu;
    if (reg == 15) return cpu->cop2_data[14];
    if (reg == 28 || reg == 29) return packed_colour(cpu);
    if (reg == 31) return leading_count(cpu->cop2_data[30]);
    return v;
}

void gte_write_data(CPUState* cpu, uint32_t reg, uint32_t value) {
    if (reg > 31) return;
    uint32_t* d = cpu->cop2_data;
    if (data_is_s16(reg)) {
        d[reg] = sext16(value);
    } else if (data_is_u16(reg)) {
        d[reg] = value & 0xFFFFu;
    } else if (reg == 15) {  // pushes the screen-XY FIFO
        // Older entries move down before the new one lands, or one would be lost.
        d[12] = d[13];
        d[13] = d[14];
        d[14] = value;
        d[15] = value;
    } else if (reg == 28) {
        d[28] = value & 0x7FFFu;
        // The shift by 7 undoes colour_field, so the same five bits read back.
        d[9] = (value & 0x1Fu) << 7;
        d[10] = ((value >> 5) & 0x1Fu) << 7;
        d[11] = ((value >> 10) & 0x1Fu) << 7;
    } else if (reg == 29 || reg == 31) {
        // computed from other registers, not written
    } else if (reg == 30) {
        d[30] = value;
        d[31] = leading_count(value);
    } else {
        d[reg] = value;
    }
}

}  // extern "C"
