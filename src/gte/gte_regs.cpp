// GTE register file: canonical word forms in CPUState, MTC2/MFC2/CTC2/CFC2, command entry and
// dispatch, HLE packets and the empty diagnostic answers.
#include <bit>
#include <cstddef>
#include <cstdio>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "gte/ws_gte_notes.h"
#include "gte/gte.h"
#include "gte/gte_correction.h"
#include "gte/gte_internal.h"
#include "gte/pgxp.h"
#include "machine/muldiv_timing.h"

namespace Corvantix::GTE {

namespace {

inline uint32_t sext16(uint32_t v) { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(v))); }

// Control registers kept sign-extended from 16 bits: 4, 12, 20, 26, 27, 29, 30.
constexpr uint32_t kCtrlS16Mask = 0x6C101010u;
inline bool ctrl_is_s16(uint32_t r) { return (kCtrlS16Mask >> r) & 1u; }

uint64_t s_unknown_commands = 0;

inline int16_t lo16(uint32_t w) { return static_cast<int16_t>(w & 0xFFFFu); }
inline int16_t hi16(uint32_t w) { return static_cast<int16_t>(w >> 16); }
inline uint32_t pair(int16_t lo, int16_t hi) {
    return static_cast<uint32_t>(static_cast<uint16_t>(lo)) | (static_cast<uint32_t>(static_cast<uint16_t>(hi)) << 16);
}

// The record lies as the backing's 64 words (data 0-31, control 0-31), so a command copies the
// whole backing in and out.
static_assert(std::endian::native == std::endian::little, "16-bit registers lie in the low halves of their words");
static_assert(sizeof(GTEState) == sizeof(CPUState::cop2_data) + sizeof(CPUState::cop2_ctrl), "GTEState is the backing's 64 words");
static_assert(offsetof(CPUState, cop2_ctrl) == offsetof(CPUState, cop2_data) + sizeof(CPUState::cop2_data),
              "control words follow the data words");
constexpr size_t data_at(uint32_t r) { return r * 4; }
constexpr size_t ctrl_at(uint32_t r) { return 128 + r * 4; }
static_assert(offsetof(GTEState, VX0) == data_at(0) && offsetof(GTEState, VY0) == data_at(0) + 2 &&
                  offsetof(GTEState, VZ0) == data_at(1) && offsetof(GTEState, VX1) == data_at(2) &&
                  offsetof(GTEState, VZ1) == data_at(3) && offsetof(GTEState, VX2) == data_at(4) &&
                  offsetof(GTEState, VZ2) == data_at(5) && offsetof(GTEState, RGBC) == data_at(6) &&
                  offsetof(GTEState, OTZ) == data_at(7) && offsetof(GTEState, IR0) == data_at(8) &&
                  offsetof(GTEState, IR3) == data_at(11) && offsetof(GTEState, SXY0) == data_at(12) &&
                  offsetof(GTEState, SXYP) == data_at(15) && offsetof(GTEState, SZ0) == data_at(16) &&
                  offsetof(GTEState, SZ3) == data_at(19) && offsetof(GTEState, RGB0) == data_at(20) &&
                  offsetof(GTEState, RES1) == data_at(23) && offsetof(GTEState, MAC0) == data_at(24) &&
                  offsetof(GTEState, MAC3) == data_at(27) && offsetof(GTEState, IRGB) == data_at(28) &&
                  offsetof(GTEState, ORGB) == data_at(29) && offsetof(GTEState, LZCS) == data_at(30) &&
                  offsetof(GTEState, LZCR) == data_at(31),
              "GTEState's data fields lie as data words 0 to 31");
static_assert(offsetof(GTEState, RT11) == ctrl_at(0) && offsetof(GTEState, RT21) == ctrl_at(1) + 2 &&
                  offsetof(GTEState, RT33) == ctrl_at(4) && offsetof(GTEState, TRX) == ctrl_at(5) &&
                  offsetof(GTEState, L11) == ctrl_at(8) && offsetof(GTEState, L33) == ctrl_at(12) &&
                  offsetof(GTEState, RBK) == ctrl_at(13) && offsetof(GTEState, LR1) == ctrl_at(16) &&
                  offsetof(GTEState, LB3) == ctrl_at(20) && offsetof(GTEState, RFC) == ctrl_at(21) &&
                  offsetof(GTEState, OFX) == ctrl_at(24) && offsetof(GTEState, OFY) == ctrl_at(25) &&
                  offsetof(GTEState, H) == ctrl_at(26) && offsetof(GTEState, DQA) == ctrl_at(27) &&
                  offsetof(GTEState, DQB) == ctrl_at(28) && offsetof(GTEState, ZSF3) == ctrl_at(29) &&
                  offsetof(GTEState, ZSF4) == ctrl_at(30) && offsetof(GTEState, FLAG) == ctrl_at(31),
              "GTEState's control fields lie as control words 0 to 31");

inline void load_record(GTEState* s, const CPUState* cpu) { std::memcpy(s, cpu->cop2_data, sizeof *s); }
inline void store_record(CPUState* cpu, const GTEState* s) { std::memcpy(cpu->cop2_data, s, sizeof *s); }

// The backing's own canonical form: the derived words, and SXYP (data 15) mirroring SXY2.
void canonicalize_backing(CPUState* cpu) {
    GTEState s;
    load_record(&s, cpu);
    s.SXYP = s.SXY2;
    gte_canonical_form(&s);
    store_record(cpu, &s);
}

// The record the commands read: SXYP as SXY2, LZCR from LZCS, FLAG without its summary bit.
void unpack(GTEState* s, const CPUState* cpu) {
    load_record(s, cpu);
    s->SXYP = s->SXY2;
    s->LZCR = gte_leading_count(s->LZCS);
    s->FLAG &= 0x7FFFF000u;
}

// Every word in its stored form from the record's fields.
void pack(CPUState* cpu, const GTEState* s) {
    GTEState out = *s;
    gte_canonical_form(&out);
    store_record(cpu, &out);
}

void note_unknown(uint32_t number) {
    if (s_unknown_commands++ == 0)
        std::fprintf(stderr, "corvantix: GTE command 0x%02X has no function; registers left unchanged\n",
                     static_cast<unsigned>(number));
}

// A command runs on the backing itself, seen as the record, and then gives its words their stored
// form: what unpacking the fields, the command and packing them again give, without the moves.
// Every command starts FLAG afresh and reads neither SXYP nor LZCR, so the record needs nothing
// first; SXYP then mirrors SXY2 (a push sets both, and unpacking gave SXYP SXY2's word). A command
// writes only OTZ, IR0-IR3, the FIFOs, MAC0-MAC3 and FLAG; every other word keeps its value.
void execute_impl(CPUState* cpu, uint32_t command) {
    // The record lies as the backing's words do (checked above) and may alias them.
    GTEState* const s = reinterpret_cast<GTEState*>(cpu->cop2_data);
    const uint32_t number = command & 0x3Fu;
    if ((number == 0x01 || number == 0x30) && !detail::s_gte_replay_sandbox)
        psx_ws_note_gte_project(number == 0x30 ? 3 : 1);
    if (!gte_run_command(s, command)) {
        // The console would compute garbage here; leaving every register as it was and
        // reporting the program's fault is the sound answer.
        note_unknown(number);
        s->FLAG = 0;
        return;
    }
    pgxp_gte_op_end(number);
    s->SXYP = s->SXY2;
    gte_canonical_form(s);
}

}  // namespace

void gte_canonical_form(GTEState* s) {
    auto hi = [](int16_t v) { return static_cast<int16_t>(v >> 15); };
    s->VZ0_hi = hi(s->VZ0); s->VZ1_hi = hi(s->VZ1); s->VZ2_hi = hi(s->VZ2);
    s->OTZ_hi = 0;
#if defined(__SSE2__)
    // IR0-IR3 and SZ0-SZ3 are four words in a row each.
    __m128i irw, szw;
    std::memcpy(&irw, &s->IR0, 16);
    std::memcpy(&szw, &s->SZ0, 16);
    const __m128i irs = _mm_srai_epi32(_mm_slli_epi32(irw, 16), 16);
    szw = _mm_and_si128(szw, _mm_set1_epi32(0xFFFF));
    std::memcpy(&s->IR0, &irs, 16);
    std::memcpy(&s->SZ0, &szw, 16);
    // ORGB from the same four words: each IR >> 7 (it fits 16 bits) held to 0..31.
    __m128i f = _mm_srai_epi32(irs, 7);
    f = _mm_packs_epi32(f, f);
    f = _mm_min_epi16(_mm_max_epi16(f, _mm_setzero_si128()), _mm_set1_epi16(31));
    const uint64_t q = static_cast<uint64_t>(_mm_cvtsi128_si64(f));
    s->IRGB = s->ORGB = static_cast<uint32_t>((q >> 16) & 0x1Fu) | static_cast<uint32_t>((q >> 32) & 0x1Fu) << 5 |
                        static_cast<uint32_t>((q >> 48) & 0x1Fu) << 10;
#else
    s->IR0_hi = hi(s->IR0); s->IR1_hi = hi(s->IR1); s->IR2_hi = hi(s->IR2); s->IR3_hi = hi(s->IR3);
    s->SZ0_hi = s->SZ1_hi = s->SZ2_hi = s->SZ3_hi = 0;
    s->IRGB = s->ORGB = gte_orgb_pack(s->IR1, s->IR2, s->IR3);
#endif
    s->LZCR = gte_leading_count(s->LZCS);
    s->RT33_hi = hi(s->RT33); s->L33_hi = hi(s->L33); s->LB3_hi = hi(s->LB3);
    s->H_hi = hi(static_cast<int16_t>(s->H)); s->DQA_hi = hi(s->DQA);
    s->ZSF3_hi = hi(s->ZSF3); s->ZSF4_hi = hi(s->ZSF4);
}

uint32_t gte_leading_count(uint32_t v) {
    if (v == 0 || v == 0xFFFFFFFFu) return 32;
    const uint32_t x = v ^ static_cast<uint32_t>(static_cast<int32_t>(v) >> 31);
    return static_cast<uint32_t>(__builtin_clz(x));
}

uint32_t gte_orgb_pack(int32_t ir1, int32_t ir2, int32_t ir3) {
    auto field = [](int32_t ir) -> uint32_t {
        if (ir <= 0) return 0;
        const int32_t c = ir >> 7;
        return c > 31 ? 31u : static_cast<uint32_t>(c);
    };
    return field(ir1) | (field(ir2) << 5) | (field(ir3) << 10);
}

void gte_mtc2(GTEState* s, uint32_t reg, uint32_t v) {
    switch (reg) {
    case 0: s->VX0 = lo16(v); s->VY0 = hi16(v); break;
    case 1: s->VZ0 = lo16(v); break;
    case 2: s->VX1 = lo16(v); s->VY1 = hi16(v); break;
    case 3: s->VZ1 = lo16(v); break;
    case 4: s->VX2 = lo16(v); s->VY2 = hi16(v); break;
    case 5: s->VZ2 = lo16(v); break;
    case 6: s->RGBC = v; break;
    case 7: s->OTZ = static_cast<uint16_t>(v); break;
    case 8: s->IR0 = lo16(v); break;
    case 9: s->IR1 = lo16(v); break;
    case 10: s->IR2 = lo16(v); break;
    case 11: s->IR3 = lo16(v); break;
    case 12: s->SXY0 = v; break;
    case 13: s->SXY1 = v; break;
    case 14: s->SXY2 = s->SXYP = v; break;
    case 15: s->SXY0 = s->SXY1; s->SXY1 = s->SXY2; s->SXY2 = s->SXYP = v; break;
    case 16: s->SZ0 = static_cast<uint16_t>(v); break;
    case 17: s->SZ1 = static_cast<uint16_t>(v); break;
    case 18: s->SZ2 = static_cast<uint16_t>(v); break;
    case 19: s->SZ3 = static_cast<uint16_t>(v); break;
    case 20: s->RGB0 = v; break;
    case 21: s->RGB1 = v; break;
    case 22: s->RGB2 = v; break;
    case 23: s->RES1 = v; break;
    case 24: s->MAC0 = static_cast<int32_t>(v); break;
    case 25: s->MAC1 = static_cast<int32_t>(v); break;
    case 26: s->MAC2 = static_cast<int32_t>(v); break;
    case 27: s->MAC3 = static_cast<int32_t>(v); break;
    case 28:
        s->IR1 = static_cast<int16_t>((v & 0x1Fu) << 7);
        s->IR2 = static_cast<int16_t>(((v >> 5) & 0x1Fu) << 7);
        s->IR3 = static_cast<int16_t>(((v >> 10) & 0x1Fu) << 7);
        break;
    case 30: s->LZCS = v; s->LZCR = gte_leading_count(v); break;
    default: break;  // 29 and 31 are derived; 32+ do not exist
    }
}

uint32_t gte_mfc2(const GTEState* s, uint32_t reg) {
    auto sx = [](int16_t v) { return static_cast<uint32_t>(static_cast<int32_t>(v)); };
    switch (reg) {
    case 0: return pair(s->VX0, s->VY0);
    case 1: return sx(s->VZ0);
    case 2: return pair(s->VX1, s->VY1);
    case 3: return sx(s->VZ1);
    case 4: return pair(s->VX2, s->VY2);
    case 5: return sx(s->VZ2);
    case 6: return s->RGBC;
    case 7: return s->OTZ;
    case 8: return sx(s->IR0);
    case 9: return sx(s->IR1);
    case 10: return sx(s->IR2);
    case 11: return sx(s->IR3);
    case 12: return s->SXY0;
    case 13: return s->SXY1;
    case 14: return s->SXY2;
    case 15: return s->SXY2;
    case 16: return s->SZ0;
    case 17: return s->SZ1;
    case 18: return s->SZ2;
    case 19: return s->SZ3;
    case 20: return s->RGB0;
    case 21: return s->RGB1;
    case 22: return s->RGB2;
    case 23: return s->RES1;
    case 24: return static_cast<uint32_t>(s->MAC0);
    case 25: return static_cast<uint32_t>(s->MAC1);
    case 26: return static_cast<uint32_t>(s->MAC2);
    case 27: return static_cast<uint32_t>(s->MAC3);
    case 28:
    case 29: return gte_orgb_pack(s->IR1, s->IR2, s->IR3);
    case 30: return s->LZCS;
    case 31: return gte_leading_count(s->LZCS);
    default: return 0;
    }
}

void gte_ctc2(GTEState* s, uint32_t reg, uint32_t v) {
    const int32_t w = static_cast<int32_t>(v);
    switch (reg) {
    case 0: s->RT11 = lo16(v); s->RT12 = hi16(v); break;
    case 1: s->RT13 = lo16(v); s->RT21 = hi16(v); break;
    case 2: s->RT22 = lo16(v); s->RT23 = hi16(v); break;
    case 3: s->RT31 = lo16(v); s->RT32 = hi16(v); break;
    case 4: s->RT33 = lo16(v); break;
    case 5: s->TRX = w; break;
    case 6: s->TRY = w; break;
    case 7: s->TRZ = w; break;
    case 8: s->L11 = lo16(v); s->L12 = hi16(v); break;
    case 9: s->L13 = lo16(v); s->L21 = hi16(v); break;
    case 10: s->L22 = lo16(v); s->L23 = hi16(v); break;
    case 11: s->L31 = lo16(v); s->L32 = hi16(v); break;
    case 12: s->L33 = lo16(v); break;
    case 13: s->RBK = w; break;
    case 14: s->GBK = w; break;
    case 15: s->BBK = w; break;
    case 16: s->LR1 = lo16(v); s->LR2 = hi16(v); break;
    case 17: s->LR3 = lo16(v); s->LG1 = hi16(v); break;
    case 18: s->LG2 = lo16(v); s->LG3 = hi16(v); break;
    case 19: s->LB1 = lo16(v); s->LB2 = hi16(v); break;
    case 20: s->LB3 = lo16(v); break;
    case 21: s->RFC = w; break;
    case 22: s->GFC = w; break;
    case 23: s->BFC = w; break;
    case 24: s->OFX = w; break;
    case 25: s->OFY = w; break;
    case 26: s->H = static_cast<uint16_t>(v); break;
    case 27: s->DQA = lo16(v); break;
    case 28: s->DQB = w; break;
    case 29: s->ZSF3 = lo16(v); break;
    case 30: s->ZSF4 = lo16(v); break;
    case 31:
        s->FLAG = v & 0x7FFFF000u;
        if (v & kFlagErrorMask) s->FLAG |= 0x80000000u;
        break;
    default: break;
    }
}

uint32_t gte_cfc2(const GTEState* s, uint32_t reg) {
    auto sx = [](int16_t v) { return static_cast<uint32_t>(static_cast<int32_t>(v)); };
    switch (reg) {
    case 0: return pair(s->RT11, s->RT12);
    case 1: return pair(s->RT13, s->RT21);
    case 2: return pair(s->RT22, s->RT23);
    case 3: return pair(s->RT31, s->RT32);
    case 4: return sx(s->RT33);
    case 5: return static_cast<uint32_t>(s->TRX);
    case 6: return static_cast<uint32_t>(s->TRY);
    case 7: return static_cast<uint32_t>(s->TRZ);
    case 8: return pair(s->L11, s->L12);
    case 9: return pair(s->L13, s->L21);
    case 10: return pair(s->L22, s->L23);
    case 11: return pair(s->L31, s->L32);
    case 12: return sx(s->L33);
    case 13: return static_cast<uint32_t>(s->RBK);
    case 14: return static_cast<uint32_t>(s->GBK);
    case 15: return static_cast<uint32_t>(s->BBK);
    case 16: return pair(s->LR1, s->LR2);
    case 17: return pair(s->LR3, s->LG1);
    case 18: return pair(s->LG2, s->LG3);
    case 19: return pair(s->LB1, s->LB2);
    case 20: return sx(s->LB3);
    case 21: return static_cast<uint32_t>(s->RFC);
    case 22: return static_cast<uint32_t>(s->GFC);
    case 23: return static_cast<uint32_t>(s->BFC);
    case 24: return static_cast<uint32_t>(s->OFX);
    case 25: return static_cast<uint32_t>(s->OFY);
    case 26: return sx(static_cast<int16_t>(s->H));
    case 27: return sx(s->DQA);
    case 28: return static_cast<uint32_t>(s->DQB);
    case 29: return sx(s->ZSF3);
    case 30: return sx(s->ZSF4);
    case 31: return s->FLAG;
    default: return 0;
    }
}

bool gte_run_command(GTEState* s, uint32_t cmd) {
    detail::s_nclip_last_zero_safe = false;
    switch (cmd & 0x3Fu) {
    case 0x01: gte_rtps(s, cmd); return true;
    case 0x06: gte_nclip(s, cmd); return true;
    case 0x0C: gte_op(s, cmd); return true;
    case 0x10: gte_dpcs(s, cmd); return true;
    case 0x11: gte_intpl(s, cmd); return true;
    case 0x12: gte_mvmva(s, cmd); return true;
    case 0x13: gte_ncds(s, cmd); return true;
    case 0x14: gte_cdp(s, cmd); return true;
    case 0x16: gte_ncdt(s, cmd); return true;
    case 0x1B: gte_nccs(s, cmd); return true;
    case 0x1C: gte_cc(s, cmd); return true;
    case 0x1E: gte_ncs(s, cmd); return true;
    case 0x20: gte_nct(s, cmd); return true;
    case 0x28: gte_sqr(s, cmd); return true;
    case 0x29: gte_dpcl(s, cmd); return true;
    case 0x2A: gte_dpct(s, cmd); return true;
    case 0x2D: gte_avsz3(s, cmd); return true;
    case 0x2E: gte_avsz4(s, cmd); return true;
    case 0x30: gte_rtpt(s, cmd); return true;
    case 0x3D: gte_gpf(s, cmd); return true;
    case 0x3E: gte_gpl(s, cmd); return true;
    case 0x3F: gte_ncct(s, cmd); return true;
    default: return false;
    }
}

}  // namespace Corvantix::GTE

using namespace Corvantix::GTE;

extern "C" {

void gte_execute(CPUState* cpu, uint32_t command) {
    execute_impl(cpu, command);
    psx_gte_set(cpu, psx_gte_cmd_latency(command));
}

void psx_hle_gte_execute(CPUState* cpu, uint32_t command) { execute_impl(cpu, command); }

void gte_precision_store_word(uint32_t addr, uint32_t reg) {
    if (reg >= 12 && reg <= 15 && !detail::s_gte_replay_sandbox) pgxp_store_gte_reg(addr, reg);
}

uint32_t gte_read_ctrl(CPUState* cpu, uint32_t reg) {
    if (reg > 31) return 0;
    const uint32_t v = cpu->cop2_ctrl[reg];
    return ctrl_is_s16(reg) ? sext16(v) : v;
}

void gte_write_ctrl(CPUState* cpu, uint32_t reg, uint32_t value) {
    if (reg > 31) return;
    detail::s_nclip_last_zero_safe = false;
    if (ctrl_is_s16(reg)) {
        value = sext16(value);
    } else if (reg == 31) {
        value &= 0x7FFFF000u;
        if (value & kFlagErrorMask) value |= 0x80000000u;
    }
    cpu->cop2_ctrl[reg] = value;
}

uint32_t gte_read_data(CPUState* cpu, uint32_t reg) {
    if (reg > 31) return 0;
    const uint32_t* d = cpu->cop2_data;
    switch (reg) {
    case 1: case 3: case 5: case 8: case 9: case 10: case 11: return sext16(d[reg]);
    case 7: case 16: case 17: case 18: case 19: return d[reg] & 0xFFFFu;
    case 15: return d[14];
    case 28: case 29: return gte_orgb_pack(lo16(d[9]), lo16(d[10]), lo16(d[11]));
    case 31: return gte_leading_count(d[30]);
    default: return d[reg];
    }
}

void gte_write_data(CPUState* cpu, uint32_t reg, uint32_t value) {
    if (reg > 31) return;
    detail::s_nclip_last_zero_safe = false;
    uint32_t* d = cpu->cop2_data;
    const bool note = !detail::s_gte_replay_sandbox;
    switch (reg) {
    case 1: case 3: case 5: case 8: d[reg] = sext16(value); break;
    case 9: case 10: case 11:
        d[reg] = sext16(value);
        d[28] = d[29] = gte_orgb_pack(lo16(d[9]), lo16(d[10]), lo16(d[11]));
        break;
    case 7: case 16: case 17: case 18: case 19: d[reg] = value & 0xFFFFu; break;
    case 12: case 13:
        d[reg] = value;
        if (note) pgxp_gte_reg_written(reg, value);
        break;
    case 14:
        d[14] = d[15] = value;
        if (note) pgxp_gte_reg_written(14, value);
        break;
    case 15:
        d[12] = d[13];
        d[13] = d[14];
        d[14] = d[15] = value;
        if (note) pgxp_gte_reg_written(15, value);
        break;
    case 28:
        d[9] = (value & 0x1Fu) << 7;
        d[10] = ((value >> 5) & 0x1Fu) << 7;
        d[11] = ((value >> 10) & 0x1Fu) << 7;
        d[28] = d[29] = value & 0x7FFFu;
        break;
    case 29: d[28] = d[29] = gte_orgb_pack(lo16(d[9]), lo16(d[10]), lo16(d[11])); break;
    case 30: d[30] = value; d[31] = gte_leading_count(value); break;
    case 31: d[31] = gte_leading_count(d[30]); break;
    default: d[reg] = value; break;
    }
}

void gte_canonicalize_cpu_state(CPUState* cpu) {
    canonicalize_backing(cpu);
    gte_precision_timeline_invalidate();
}

uint64_t gte_unknown_command_count(void) { return s_unknown_commands; }

void psx_hle_gte_packet_load(GTEState* s, const CPUState* cpu) { unpack(s, cpu); }

int psx_hle_gte_packet_command(GTEState* s, uint32_t command) {
    const uint32_t n = command & 0x3Fu;
    if (n != 0x06 && n != 0x10 && n != 0x12 && n != 0x2A && n != 0x2D && n != 0x2E) return 0;
    gte_run_command(s, command);
    pgxp_gte_op_end(n);
    return 1;
}

void psx_hle_gte_packet_store(CPUState* cpu, const GTEState* s) { pack(cpu, s); }

uint64_t gte_get_exec_count(void) { return 0; }
uint32_t gte_rtp_ring_total(void) { return 0; }
uint32_t gte_latch_total(void) { return 0; }
uint32_t gte_intpl_ring_total(void) { return 0; }

static int empty_dump(char* buf, size_t size) {
    if (buf && size) buf[0] = '\0';
    return 0;
}
int gte_rtp_ring_dump_json(char* buf, size_t size, int, int) { return empty_dump(buf, size); }
int gte_intpl_ring_dump_json(char* buf, size_t size, int, int) { return empty_dump(buf, size); }
int gte_latch_dump_json(char* buf, size_t size, int) { return empty_dump(buf, size); }
int gte_fstat_dump_json(char* buf, size_t size, int) { return empty_dump(buf, size); }

}  // extern "C"
