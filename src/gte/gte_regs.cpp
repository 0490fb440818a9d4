// GTE register file: canonical word forms in CPUState, MTC2/MFC2/CTC2/CFC2, command entry and
// dispatch, HLE packets and the empty diagnostic answers.
#include <bit>
#include <cstddef>
#include <cstdio>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "gpu/ext/ws_gte_notes.h"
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

// The record's control fields RT11 .. OFY in the order and at the offsets of control words 0 to 25.
constexpr size_t kCtrlBlockBytes = 26 * 4;
static_assert(std::endian::native == std::endian::little, "control words are copied as the record's 16-bit pairs");
static_assert(offsetof(GTEState, RT33) - offsetof(GTEState, RT11) == 16 && offsetof(GTEState, TRX) - offsetof(GTEState, RT11) == 20 &&
                  offsetof(GTEState, L11) - offsetof(GTEState, RT11) == 32 && offsetof(GTEState, L33) - offsetof(GTEState, RT11) == 48 &&
                  offsetof(GTEState, RBK) - offsetof(GTEState, RT11) == 52 && offsetof(GTEState, LR1) - offsetof(GTEState, RT11) == 64 &&
                  offsetof(GTEState, LB3) - offsetof(GTEState, RT11) == 80 && offsetof(GTEState, RFC) - offsetof(GTEState, RT11) == 84 &&
                  offsetof(GTEState, OFY) - offsetof(GTEState, RT11) == kCtrlBlockBytes - 4,
              "GTEState's control fields lie as control words 0 to 25");

[[gnu::always_inline]] inline void canonicalize_backing(CPUState* cpu) {
    uint32_t* d = cpu->cop2_data;
    uint32_t* c = cpu->cop2_ctrl;
    d[1] = sext16(d[1]); d[3] = sext16(d[3]); d[5] = sext16(d[5]);
#if defined(__SSE2__)
    // Run before every register write: IR0-IR3 and SZ0-SZ3 are four words in a row each.
    __m128i* ir = reinterpret_cast<__m128i*>(d + 8);
    __m128i* sz = reinterpret_cast<__m128i*>(d + 16);
    const __m128i irs = _mm_srai_epi32(_mm_slli_epi32(_mm_loadu_si128(ir), 16), 16);
    _mm_storeu_si128(ir, irs);
    _mm_storeu_si128(sz, _mm_and_si128(_mm_loadu_si128(sz), _mm_set1_epi32(0xFFFF)));
    // ORGB from the same four words: each IR >> 7 (it fits 16 bits) held to 0..31.
    __m128i f = _mm_srai_epi32(irs, 7);
    f = _mm_packs_epi32(f, f);
    f = _mm_min_epi16(_mm_max_epi16(f, _mm_setzero_si128()), _mm_set1_epi16(31));
    const uint64_t q = static_cast<uint64_t>(_mm_cvtsi128_si64(f));
    d[28] = d[29] = static_cast<uint32_t>((q >> 16) & 0x1Fu) | static_cast<uint32_t>((q >> 32) & 0x1Fu) << 5 |
                    static_cast<uint32_t>((q >> 48) & 0x1Fu) << 10;
#else
    d[8] = sext16(d[8]); d[9] = sext16(d[9]); d[10] = sext16(d[10]); d[11] = sext16(d[11]);
    d[16] &= 0xFFFFu; d[17] &= 0xFFFFu; d[18] &= 0xFFFFu; d[19] &= 0xFFFFu;
    d[28] = d[29] = gte_orgb_pack(lo16(d[9]), lo16(d[10]), lo16(d[11]));
#endif
    d[7] &= 0xFFFFu;
    d[15] = d[14];
    d[31] = gte_leading_count(d[30]);
    c[4] = sext16(c[4]); c[12] = sext16(c[12]); c[20] = sext16(c[20]); c[26] = sext16(c[26]);
    c[27] = sext16(c[27]); c[29] = sext16(c[29]); c[30] = sext16(c[30]);
}

void unpack(GTEState* s, const CPUState* cpu) {
    const uint32_t* d = cpu->cop2_data;
    const uint32_t* c = cpu->cop2_ctrl;
    s->VX0 = lo16(d[0]); s->VY0 = hi16(d[0]); s->VZ0 = lo16(d[1]);
    s->VX1 = lo16(d[2]); s->VY1 = hi16(d[2]); s->VZ1 = lo16(d[3]);
    s->VX2 = lo16(d[4]); s->VY2 = hi16(d[4]); s->VZ2 = lo16(d[5]);
    s->RGBC = d[6];
    s->OTZ = static_cast<uint16_t>(d[7]);
    s->IR0 = lo16(d[8]); s->IR1 = lo16(d[9]); s->IR2 = lo16(d[10]); s->IR3 = lo16(d[11]);
    s->SXY0 = d[12]; s->SXY1 = d[13]; s->SXY2 = d[14]; s->SXYP = d[14];
    s->SZ0 = static_cast<uint16_t>(d[16]); s->SZ1 = static_cast<uint16_t>(d[17]);
    s->SZ2 = static_cast<uint16_t>(d[18]); s->SZ3 = static_cast<uint16_t>(d[19]);
    s->RGB0 = d[20]; s->RGB1 = d[21]; s->RGB2 = d[22]; s->RES1 = d[23];
    s->MAC0 = static_cast<int32_t>(d[24]);
    s->MAC1 = static_cast<int32_t>(d[25]); s->MAC2 = static_cast<int32_t>(d[26]); s->MAC3 = static_cast<int32_t>(d[27]);
    s->LZCS = d[30];
    s->LZCR = gte_leading_count(d[30]);
    // Control words 0 to 25 are, on this little-endian host, the record's fields from RT11 to OFY
    // as they lie (each 16-bit pair in its word, the 32-bit ones whole; the padding after RT33,
    // L33 and LB3 takes the upper half of words 4, 12 and 20, which nothing reads): one copy.
    std::memcpy(&s->RT11, c, kCtrlBlockBytes);
    s->H = static_cast<uint16_t>(c[26]); s->DQA = lo16(c[27]); s->DQB = static_cast<int32_t>(c[28]);
    s->ZSF3 = lo16(c[29]); s->ZSF4 = lo16(c[30]);
    s->FLAG = c[31] & 0x7FFFF000u;
}

void pack(CPUState* cpu, const GTEState* s) {
    auto sx = [](int16_t v) { return static_cast<uint32_t>(static_cast<int32_t>(v)); };
    uint32_t* d = cpu->cop2_data;
    d[0] = pair(s->VX0, s->VY0); d[1] = sx(s->VZ0);
    d[2] = pair(s->VX1, s->VY1); d[3] = sx(s->VZ1);
    d[4] = pair(s->VX2, s->VY2); d[5] = sx(s->VZ2);
    d[6] = s->RGBC; d[7] = s->OTZ;
    d[8] = sx(s->IR0); d[9] = sx(s->IR1); d[10] = sx(s->IR2); d[11] = sx(s->IR3);
    d[12] = s->SXY0; d[13] = s->SXY1; d[14] = s->SXY2; d[15] = s->SXYP;
    d[16] = s->SZ0; d[17] = s->SZ1; d[18] = s->SZ2; d[19] = s->SZ3;
    d[20] = s->RGB0; d[21] = s->RGB1; d[22] = s->RGB2; d[23] = s->RES1;
    d[24] = static_cast<uint32_t>(s->MAC0); d[25] = static_cast<uint32_t>(s->MAC1);
    d[26] = static_cast<uint32_t>(s->MAC2); d[27] = static_cast<uint32_t>(s->MAC3);
    d[28] = d[29] = gte_orgb_pack(s->IR1, s->IR2, s->IR3);
    d[30] = s->LZCS; d[31] = gte_leading_count(s->LZCS);
    uint32_t* c = cpu->cop2_ctrl;
    c[0] = pair(s->RT11, s->RT12); c[1] = pair(s->RT13, s->RT21); c[2] = pair(s->RT22, s->RT23);
    c[3] = pair(s->RT31, s->RT32); c[4] = sx(s->RT33);
    c[5] = static_cast<uint32_t>(s->TRX); c[6] = static_cast<uint32_t>(s->TRY); c[7] = static_cast<uint32_t>(s->TRZ);
    c[8] = pair(s->L11, s->L12); c[9] = pair(s->L13, s->L21); c[10] = pair(s->L22, s->L23);
    c[11] = pair(s->L31, s->L32); c[12] = sx(s->L33);
    c[13] = static_cast<uint32_t>(s->RBK); c[14] = static_cast<uint32_t>(s->GBK); c[15] = static_cast<uint32_t>(s->BBK);
    c[16] = pair(s->LR1, s->LR2); c[17] = pair(s->LR3, s->LG1); c[18] = pair(s->LG2, s->LG3);
    c[19] = pair(s->LB1, s->LB2); c[20] = sx(s->LB3);
    c[21] = static_cast<uint32_t>(s->RFC); c[22] = static_cast<uint32_t>(s->GFC); c[23] = static_cast<uint32_t>(s->BFC);
    c[24] = static_cast<uint32_t>(s->OFX); c[25] = static_cast<uint32_t>(s->OFY);
    c[26] = sx(static_cast<int16_t>(s->H)); c[27] = sx(s->DQA); c[28] = static_cast<uint32_t>(s->DQB);
    c[29] = sx(s->ZSF3); c[30] = sx(s->ZSF4); c[31] = s->FLAG;
}

// pack after a command: a command changes only OTZ, IR0-IR3, the screen and depth FIFOs, the
// colour FIFO, MAC0-MAC3 and FLAG (every command's code writes no other field), so the other
// words keep their values and only take the canonical form pack would give them: the 16-bit
// ones sign-extended, data 31 from data 30. The words come out as pack writes them.
void pack_after_command(CPUState* cpu, const GTEState* s) {
    auto sx = [](int16_t v) { return static_cast<uint32_t>(static_cast<int32_t>(v)); };
    uint32_t* d = cpu->cop2_data;
    d[1] = sext16(d[1]); d[3] = sext16(d[3]); d[5] = sext16(d[5]);
    d[7] = s->OTZ;
    d[8] = sx(s->IR0); d[9] = sx(s->IR1); d[10] = sx(s->IR2); d[11] = sx(s->IR3);
    d[12] = s->SXY0; d[13] = s->SXY1; d[14] = s->SXY2; d[15] = s->SXYP;
    d[16] = s->SZ0; d[17] = s->SZ1; d[18] = s->SZ2; d[19] = s->SZ3;
    d[20] = s->RGB0; d[21] = s->RGB1; d[22] = s->RGB2;
    d[24] = static_cast<uint32_t>(s->MAC0); d[25] = static_cast<uint32_t>(s->MAC1);
    d[26] = static_cast<uint32_t>(s->MAC2); d[27] = static_cast<uint32_t>(s->MAC3);
    d[28] = d[29] = gte_orgb_pack(s->IR1, s->IR2, s->IR3);
    d[31] = gte_leading_count(d[30]);
    uint32_t* c = cpu->cop2_ctrl;
    c[4] = sext16(c[4]); c[12] = sext16(c[12]); c[20] = sext16(c[20]); c[26] = sext16(c[26]);
    c[27] = sext16(c[27]); c[29] = sext16(c[29]); c[30] = sext16(c[30]); c[31] = s->FLAG;
}

void note_unknown(uint32_t number) {
    if (s_unknown_commands++ == 0)
        std::fprintf(stderr, "corvantix: GTE command 0x%02X has no function; registers left unchanged\n",
                     static_cast<unsigned>(number));
}

void execute_impl(CPUState* cpu, uint32_t command) {
    GTEState s;
    unpack(&s, cpu);
    const uint32_t number = command & 0x3Fu;
    if ((number == 0x01 || number == 0x30) && !detail::s_gte_replay_sandbox)
        psx_ws_note_gte_project(number == 0x30 ? 3 : 1);
    if (!gte_run_command(&s, command)) {
        // The console would compute garbage here; leaving every register as it was and
        // reporting the program's fault is the sound answer.
        note_unknown(number);
        cpu->cop2_ctrl[31] = 0;
        return;
    }
    pgxp_gte_op_end(number);
    pack_after_command(cpu, &s);
}

}  // namespace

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
    canonicalize_backing(cpu);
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
    canonicalize_backing(cpu);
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
