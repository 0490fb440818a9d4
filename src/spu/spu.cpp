// The SPU core: register file, sound RAM and transfers, the 24 (+24 private) voices, reverb and
// the lazy sample loop that renders every output frame due up to the current guest cycle.
#include "spu/spu.h"

#include <algorithm>
#include <cstring>

#include "machine/interrupts.h"
#include "machine/psx_cycles.h"
#include "spu/audio_trace.h"
#include "spu/spu_debug.h"
#include "spu/spu_internal.h"

namespace cvx_spu {

State g;
SampleBank g_banks[32];
uint32_t g_bank_epoch = 0;
int (*g_output_gate)(void) = nullptr;
void (*g_pcm_overlay)(int16_t*, int32_t) = nullptr;
uint32_t g_out[kOutFrames];
std::atomic<uint32_t> g_out_head{0}, g_out_count{0};
std::atomic<uint64_t> g_out_drops{0};

namespace {

// The Gaussian interpolation table of the console's hardware documentation.
const int16_t kGauss[512] = {
    -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1,
    0, 0, 0, 0, 0, 0, 0, 1,
    1, 1, 1, 2, 2, 2, 3, 3,
    3, 4, 4, 5, 5, 6, 7, 7,
    8, 9, 9, 10, 11, 12, 13, 14,
    15, 16, 17, 18, 19, 21, 22, 24,
    25, 27, 28, 30, 32, 33, 35, 37,
    39, 41, 44, 46, 48, 51, 53, 56,
    58, 61, 64, 67, 70, 73, 77, 80,
    84, 87, 91, 95, 99, 103, 107, 111,
    116, 120, 125, 130, 135, 140, 145, 150,
    156, 161, 167, 173, 179, 186, 192, 199,
    205, 212, 219, 227, 234, 242, 250, 257,
    266, 274, 283, 291, 300, 309, 319, 328,
    338, 348, 358, 369, 379, 390, 401, 412,
    424, 436, 448, 460, 473, 485, 498, 512,
    525, 539, 553, 567, 582, 597, 612, 627,
    643, 659, 675, 692, 708, 726, 743, 761,
    779, 797, 816, 835, 854, 874, 894, 914,
    935, 956, 977, 999, 1020, 1043, 1066, 1089,
    1112, 1136, 1160, 1184, 1209, 1234, 1260, 1286,
    1312, 1339, 1366, 1394, 1422, 1450, 1479, 1508,
    1537, 1567, 1598, 1628, 1660, 1691, 1723, 1756,
    1789, 1822, 1856, 1890, 1924, 1959, 1995, 2031,
    2067, 2104, 2141, 2179, 2217, 2256, 2295, 2334,
    2374, 2415, 2456, 2497, 2539, 2582, 2624, 2668,
    2712, 2756, 2801, 2846, 2892, 2938, 2985, 3032,
    3079, 3128, 3176, 3225, 3275, 3325, 3376, 3427,
    3479, 3531, 3584, 3637, 3691, 3745, 3799, 3855,
    3910, 3967, 4023, 4081, 4138, 4197, 4255, 4315,
    4374, 4435, 4495, 4557, 4619, 4681, 4744, 4807,
    4871, 4935, 5000, 5065, 5131, 5197, 5264, 5332,
    5399, 5468, 5536, 5606, 5676, 5746, 5817, 5888,
    5959, 6032, 6104, 6177, 6251, 6325, 6400, 6475,
    6550, 6626, 6702, 6779, 6856, 6934, 7012, 7091,
    7170, 7249, 7329, 7409, 7490, 7571, 7653, 7735,
    7817, 7900, 7983, 8066, 8150, 8234, 8319, 8404,
    8489, 8575, 8661, 8748, 8834, 8922, 9009, 9097,
    9185, 9273, 9362, 9451, 9541, 9630, 9720, 9811,
    9901, 9992, 10083, 10174, 10266, 10358, 10450, 10542,
    10635, 10727, 10820, 10913, 11007, 11100, 11194, 11288,
    11382, 11476, 11571, 11665, 11760, 11855, 11950, 12045,
    12140, 12236, 12331, 12427, 12522, 12618, 12714, 12809,
    12905, 13001, 13097, 13193, 13289, 13385, 13481, 13577,
    13673, 13769, 13865, 13961, 14056, 14152, 14248, 14343,
    14439, 14534, 14630, 14725, 14820, 14915, 15010, 15104,
    15199, 15293, 15387, 15481, 15575, 15669, 15762, 15855,
    15948, 16041, 16133, 16226, 16317, 16409, 16500, 16592,
    16682, 16773, 16863, 16953, 17042, 17131, 17220, 17308,
    17396, 17484, 17571, 17658, 17744, 17830, 17916, 18001,
    18086, 18170, 18254, 18337, 18420, 18502, 18584, 18665,
    18746, 18826, 18905, 18985, 19063, 19141, 19219, 19295,
    19372, 19447, 19522, 19597, 19671, 19744, 19816, 19888,
    19959, 20030, 20100, 20169, 20238, 20306, 20373, 20439,
    20505, 20570, 20634, 20698, 20760, 20822, 20884, 20944,
    21004, 21063, 21121, 21178, 21235, 21290, 21345, 21399,
    21452, 21505, 21556, 21607, 21657, 21706, 21754, 21801,
    21848, 21893, 21938, 21982, 22025, 22066, 22107, 22148,
    22187, 22225, 22262, 22299, 22334, 22369, 22402, 22435,
    22467, 22498, 22527, 22556, 22584, 22611, 22637, 22662,
    22686, 22709, 22731, 22752, 22772, 22791, 22809, 22826,
    22842, 22857, 22871, 22884, 22896, 22908, 22918, 22927,
    22935, 22942, 22948, 22953, 22957, 22960, 22962, 22963,
};

const int32_t kF0[16] = {0, 60, 115, 98, 122, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
const int32_t kF1[16] = {0, 0, -52, -55, -60, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
// Decoded in place of a block that cannot be read: end without repeat, silence.
const uint8_t kSilentEnd[16] = {0x00, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// Chunk buffers: static so the render path never allocates.
int16_t s_block[kChunkFrames * 2];
int16_t s_voice_sum[kChunkFrames * 2];
int16_t s_voice_silence[kChunkFrames * 2];

// One tick of the envelope rule shared by ADSR and volume sweeps; `cmp` is the level the
// exponential-increase slowdown compares, `never` the rate that keeps an increment of 0.
inline bool env_tick(int32_t& level, uint32_t& counter, uint32_t rate, bool dec, bool expo, int32_t cmp,
                     uint32_t never) {
    int32_t step = dec ? static_cast<int32_t>(rate & 3u) - 8 : 7 - static_cast<int32_t>(rate & 3u);
    uint32_t inc = 0x8000u;
    if (rate < 44) step *= 1 << ((47 - rate) >> 2);
    else if (rate >= 48) inc = 0x8000u >> ((rate >> 2) - 11);
    if (expo) {
        if (dec) {
            step = (level * step) >> 15;
        } else if (cmp >= 0x6000) {
            if (rate < 40) {
                step >>= 2;
            } else if (rate < 44) {
                step >>= 1;
                inc = 0x4000u;
            } else {
                inc >>= 2;
            }
        }
    }
    if (inc == 0 && rate != never) inc = 1;
    counter += inc;
    if (!(counter & 0x8000u)) return false;
    counter = 0;
    const int32_t n = level + step;
    level = n < 0 ? 0 : (n > 0x7FFF ? 0x7FFF : n);
    return true;
}

// Volume sweep tick for a register in sweep form (bit 15 set). The slowdown of an exponential
// increase looks at the signed level before clamping (level > 0x5FFF).
inline void sweep_env_step(VolEnv& e, uint16_t reg) {
    const bool neg = reg & 0x1000u;
    const int32_t signed_level = neg ? -static_cast<int32_t>(e.level) : e.level;
    int32_t m = signed_level < 0 ? 0 : (signed_level > 0x7FFF ? 0x7FFF : signed_level);
    if (env_tick(m, e.counter, reg & 0x7Fu, reg & 0x2000u, reg & 0x4000u, signed_level, 0x7F))
        e.level = static_cast<int16_t>(neg ? -m : m);
}

inline int32_t eff_volume(uint16_t reg, const VolEnv& e) {
    return (reg & 0x8000u) ? e.level : static_cast<int16_t>(static_cast<uint16_t>(reg << 1));
}

void adsr_tick(Voice& v, uint16_t lo, uint16_t hi) {
    int32_t level = v.env;
    if (v.env_phase == 0) {
        if (level < 0x7FFF) {
            env_tick(level, v.env_counter, (lo >> 8) & 0x7Fu, false, lo & 0x8000u, level, 0x7F);
            v.env = static_cast<int16_t>(level);
            return;
        }
        v.env_phase = 1;  // a full attack hands this same sample to the decay
    }
    switch (v.env_phase) {
        case 1:
            if (env_tick(level, v.env_counter, ((lo >> 4) & 0xFu) * 4u, true, true, level, 0x7F) &&
                level < static_cast<int32_t>(((lo & 0xFu) + 1u) * 0x800u))
                v.env_phase = 2;
            break;
        case 2:
            env_tick(level, v.env_counter, (hi >> 6) & 0x7Fu, hi & 0x4000u, hi & 0x8000u, level, 0x7F);
            break;
        default:
            env_tick(level, v.env_counter, (hi & 0x1Fu) * 4u, true, hi & 0x20u, level, 0x7C);
            if (level == 0) v.active = 0;
            break;
    }
    v.env = static_cast<int16_t>(level);
}

}  // namespace

// Follows the loop flags of the block just played, then fetches and decodes the next one.
void fetch_block(Voice& v, int vi, bool hw, uint16_t c) {
    v.sample_idx -= 28;
    if (v.flags & 1u) {
        v.cur_addr = v.repeat_addr & kRamMask;
        if (v.flags & 2u) {
            if (v.active) event_record(EV_END_LOOP, static_cast<uint32_t>(vi), v.repeat_addr);
        } else {
            if (v.active) event_record(EV_END_STOP, static_cast<uint32_t>(vi), v.repeat_addr);
            v.env_phase = 3;
            v.env = 0;
            v.env_counter = 0;
        }
    }
    uint32_t a = v.cur_addr & kRamMask, next;
    if (a + 16 > kRamBytes) {
        a = 0;
        next = 16;
    } else {
        next = (a + 16) & kRamMask;
    }
    const uint8_t* src = kSilentEnd;
    if (v.bank == 0) {
        if (irq_enabled(c)) irq_check(a, 16);
        src = g.ram + a;
    } else if (v.bank < 32 && g_banks[v.bank].data && g_banks[v.bank].length >= 16 &&
               a <= g_banks[v.bank].length - 16) {
        src = g_banks[v.bank].data + a;
    }
    v.smp[0] = v.smp[28];
    v.smp[1] = v.smp[29];
    v.smp[2] = v.smp[30];
    uint32_t shift = src[0] & 0xFu;
    if (shift > 12) shift = 12;
    const int32_t f0 = kF0[src[0] >> 4], f1 = kF1[src[0] >> 4];
    if (f0 == 0 && f1 == 0) {
        // A block without prediction (filter 0, and the unused ones, whose weights are 0): each
        // sample is its nibble scaled, the rounding (32 >> 6) adds nothing and no sum can leave
        // 16 bits, so nothing carries from one sample to the next. The silent blocks a voice that
        // is off keeps reading are such blocks.
        for (int j = 0; j < 14; ++j) {
            const uint32_t b = src[2 + j];
            v.smp[3 + 2 * j] = static_cast<int16_t>(static_cast<int16_t>(static_cast<uint16_t>(b << 12)) >> shift);
            v.smp[4 + 2 * j] =
                static_cast<int16_t>(static_cast<int16_t>(static_cast<uint16_t>((b >> 4) << 12)) >> shift);
        }
        v.adpcm_s1 = v.smp[30];
        v.adpcm_s2 = v.smp[29];
    } else {
        int32_t s1 = v.adpcm_s1, s2 = v.adpcm_s2;
        for (int i = 0; i < 28; ++i) {
            const uint8_t b = src[2 + (i >> 1)];
            const int32_t nib = (i & 1) ? (b >> 4) : (b & 0xF);
            const int32_t n = static_cast<int16_t>(static_cast<uint16_t>(nib << 12));
            const int32_t x = clamp16((n >> shift) + ((s1 * f0 + s2 * f1 + 32) >> 6));
            s2 = s1;
            s1 = x;
            v.smp[3 + i] = static_cast<int16_t>(x);
        }
        v.adpcm_s1 = static_cast<int16_t>(s1);
        v.adpcm_s2 = static_cast<int16_t>(s2);
    }
    v.flags = src[1];
    if (v.flags & 4u) {
        v.repeat_addr = a;
        if (hw) g.regs[vi * 8 + 7] = static_cast<uint16_t>(a >> 3);
    }
    v.cur_addr = next;
    if (hw && (v.flags & 1u)) g.endx_latch |= 1u << vi;
}

namespace {

// Per-chunk inputs that cannot change inside a chunk.
struct ChunkRegs {
    uint16_t ctrl;
    uint32_t non, eon, pmon;
};

// Whether a voice (hw: a hardware one, with its pitch register) makes anything at a frame: one
// that is on, or a hardware voice off that still runs through its blocks (a pitch, or a block
// to read). Any other makes nothing and stays so until a register write.
inline bool voice_runs(const Voice& v, bool hw, uint32_t pitch) {
    return v.active || (hw && (pitch != 0 || v.sample_idx > 27));
}

// One voice for one output frame. Returns the voice's sample (0 when it produced none) and
// adds its weighted contribution to the sums.
__attribute__((always_inline)) inline int32_t run_voice(int vi, const ChunkRegs& cr, int32_t prev, int32_t& dl,
                                                        int32_t& dr, int32_t& rl, int32_t& rr) {
    Voice& v = g.voices[vi];
    const bool hw = vi < kHwVoices;
    const uint16_t* r = hw ? &g.regs[vi * 8] : g.private_regs[vi - kHwVoices];
    const uint32_t pitch = r[2];
    if (!voice_runs(v, hw, pitch)) return 0;
    if (v.sample_idx > 27) fetch_block(v, vi, hw, cr.ctrl);
    int32_t s = 0;
    const uint32_t bit = hw ? (1u << vi) : 0u;
    const uint8_t mode = hw ? 0 : g.private_modes[vi - kHwVoices];
    if (v.active) {
        const bool noise = hw ? (cr.non & bit) != 0 : (mode & 1u) != 0;
        if (noise) {
            s = clamp16((static_cast<int16_t>(g.noise_lfsr) * v.env) >> 15);
        } else {
            const uint32_t i = (v.phase >> 4) & 0xFFu;
            const int16_t* p = &v.smp[v.sample_idx];  // p[0..3]: samples idx-3 .. idx
            const int32_t out = (kGauss[0xFF - i] * p[0] + kGauss[0x1FF - i] * p[1] + kGauss[0x100 + i] * p[2] +
                                 kGauss[i] * p[3]) >> 15;
            s = clamp16((out * v.env) >> 15);
        }
        if (g_shadow_tap_on) shadow_tap_voice(vi, v);
        adsr_tick(v, r[4], r[5]);
    }
    uint32_t step = pitch;
    if (hw && vi > 0 && (cr.pmon & bit))
        step = static_cast<uint32_t>(((prev + 0x8000) * static_cast<int16_t>(static_cast<uint16_t>(step))) >> 15) &
               0xFFFFu;
    if (step > 0x4000u) step = 0x4000u;
    const uint32_t t = v.phase + step;
    v.phase = t & 0xFFFu;
    v.sample_idx += t >> 12;
    if (s != 0) {
        const int32_t vl = eff_volume(r[0], g.voice_env[vi][0]);
        const int32_t vr = eff_volume(r[1], g.voice_env[vi][1]);
        const int32_t al = (vl * s) >> 15, ar = (vr * s) >> 15;
        dl += al;
        dr += ar;
        if (hw ? (cr.eon & bit) != 0 : (mode & 2u) != 0) {
            rl += al;
            rr += ar;
        }
    }
    return s;
}

// A hardware voice that is off, with no pitch modulation, through frames [0, frames) of a chunk:
// it makes no sample, so all it does is step through its blocks as run_voice steps it (a block
// fetched whenever the last is played, which sets its end flag and repeat address; an off voice
// records no end event). Nothing it touches is read by the other voices or the mix inside a
// chunk, so it runs apart from the frame loop, up to a fetch from sound RAM the frame loop writes
// in the chunk (the capture buffers, and the reverb's work area while reverb writes) or, while
// the SPU's interrupt is on, a fetch of the interrupt address's unit (whose check and record must
// come in frame order with the loop's own): there it stops, before that frame, and answers the
// frame from which the frame loop runs it (`frames` when it ran them all).
uint32_t run_quiet_voice(int vi, uint16_t ctrl, uint32_t frames) {
    Voice& v = g.voices[vi];
    uint32_t step = g.regs[vi * 8 + 2];
    if (step > 0x4000u) step = 0x4000u;
    const uint32_t written_from = (ctrl & 0x80u) ? static_cast<uint32_t>(g.regs[R_MBASE]) * 8u : kRamBytes;
    // The interrupt unit's byte address, or one no block reaches.
    const uint32_t irq_unit = irq_enabled(ctrl) ? static_cast<uint32_t>(g.regs[R_IRQ_ADDR]) * 8u : 0xFFFFFFF0u;
    uint32_t phase = v.phase, idx = v.sample_idx;
    uint32_t i = 0;
    for (; i < frames; ++i) {
        if (idx > 27) {
            if (v.bank == 0) {
                // The block the fetch reads (fetch_block's rule).
                uint32_t a = ((v.flags & 1u) ? v.repeat_addr : v.cur_addr) & kRamMask;
                if (a + 16 > kRamBytes) a = 0;
                if (a < 0x1000u || a + 16 > written_from || (irq_unit + 8 > a && irq_unit < a + 16)) break;
            }
            v.sample_idx = idx;
            fetch_block(v, vi, true, ctrl);
            idx = v.sample_idx;
        }
        const uint32_t t = phase + step;
        phase = t & 0xFFFu;
        idx += t >> 12;
    }
    v.phase = phase;
    v.sample_idx = idx;
    return i;
}

void noise_clock(uint16_t c) {
    const uint32_t shift = (c >> 10) & 0xFu, step = (c >> 8) & 3u;
    const uint32_t frac = (g.noise_timer & (0u - (1u << shift)) & 0x3FFFu) + (1u << shift);
    const uint32_t carry = frac >> 14;
    const uint32_t sub = ((g.noise_timer >> 14) & 7u) + carry * (shift == 15 ? 4u : step + 4u);
    g.noise_timer = (frac & 0x3FFFu) | ((sub & 7u) << 14);
    if (sub > 7) {
        const uint32_t l = g.noise_lfsr;
        const uint32_t fb = ~((l >> 15) ^ (l >> 12) ^ (l >> 11) ^ (l >> 10)) & 1u;
        g.noise_lfsr = static_cast<uint16_t>((l << 1) | fb);
    }
}

// Reverb work-area access: every address wraps into [mBASE*8, 0x80000).
struct Rev {
    uint32_t base, size;
    bool irq;
    uint32_t addr(uint32_t reg, int32_t d) const {
        int64_t t = static_cast<int64_t>(g.rev_cur) - base + static_cast<int64_t>(g.regs[reg]) * 8 + d;
        // Usually within one turn of the ring; the division is only for tiny work areas.
        if (t >= static_cast<int64_t>(size)) {
            t -= size;
            if (t >= static_cast<int64_t>(size)) t %= static_cast<int64_t>(size);
        } else if (t < 0) {
            t += size;
            if (t < 0) {
                t %= static_cast<int64_t>(size);
                if (t < 0) t += size;
            }
        }
        return (base + static_cast<uint32_t>(t)) & 0x7FFFEu;
    }
    int32_t rd(uint32_t reg, int32_t d = 0) const {
        const uint32_t a = addr(reg, d);
        if (irq) irq_check_half(a);
        return static_cast<int16_t>(static_cast<uint16_t>(g.ram[a] | (g.ram[a + 1] << 8)));
    }
    void wr(uint32_t reg, int32_t v) const {
        const uint32_t a = addr(reg, 0);
        if (irq) irq_check_half(a);
        const uint16_t w = static_cast<uint16_t>(clamp16(v));
        g.ram[a] = static_cast<uint8_t>(w);
        g.ram[a + 1] = static_cast<uint8_t>(w >> 8);
    }
};

inline int32_t vreg(uint32_t off) { return static_cast<int16_t>(g.regs[off / 2]); }
inline int32_t mul(int64_t a, int32_t b) { return static_cast<int32_t>((a * b) >> 15); }

}  // namespace

void reverb_step(int32_t inL, int32_t inR, uint16_t c) {
    Rev rv;
    rv.base = static_cast<uint32_t>(g.regs[R_MBASE]) * 8u;
    rv.size = kRamBytes - rv.base;
    rv.irq = irq_enabled(c);
    const bool e = c & 0x80u;
    const int32_t vIIR = vreg(0x1C4), vWALL = vreg(0x1CE);
    const int32_t Lin = mul(inL, vreg(0x1FC)), Rin = mul(inR, vreg(0x1FE));
    auto reflect = [&](uint32_t m, uint32_t d, int32_t in) {
        const int32_t prev = rv.rd(m / 2, -2);
        const int32_t val = prev + mul(static_cast<int64_t>(in) + mul(rv.rd(d / 2), vWALL) - prev, vIIR);
        if (e) rv.wr(m / 2, val);
        else rv.rd(m / 2);  // frozen buffer: the word is still read (and IRQ-checked)
    };
    reflect(0x1D4, 0x1E0, Lin);  // mLSAME, dLSAME
    reflect(0x1D6, 0x1E2, Rin);  // mRSAME, dRSAME
    reflect(0x1E4, 0x1F2, Lin);  // mLDIFF, dRDIFF
    reflect(0x1E6, 0x1F0, Rin);  // mRDIFF, dLDIFF
    int32_t Lout = mul(rv.rd(0x1D8 / 2), vreg(0x1C6)) + mul(rv.rd(0x1DC / 2), vreg(0x1C8)) +
                   mul(rv.rd(0x1E8 / 2), vreg(0x1CA)) + mul(rv.rd(0x1EC / 2), vreg(0x1CC));
    int32_t Rout = mul(rv.rd(0x1DA / 2), vreg(0x1C6)) + mul(rv.rd(0x1DE / 2), vreg(0x1C8)) +
                   mul(rv.rd(0x1EA / 2), vreg(0x1CA)) + mul(rv.rd(0x1EE / 2), vreg(0x1CC));
    auto allpass = [&](int32_t& out, uint32_t m, uint32_t dreg, uint32_t volreg) {
        const int32_t d = -static_cast<int32_t>(g.regs[dreg / 2]) * 8;
        const int32_t vol = vreg(volreg);
        const int32_t t = out - mul(rv.rd(m / 2, d), vol);
        if (e) rv.wr(m / 2, t);
        out = rv.rd(m / 2, d) + mul(clamp16(t), vol);
    };
    allpass(Lout, 0x1F4, 0x1C0, 0x1D0);
    allpass(Rout, 0x1F6, 0x1C0, 0x1D0);
    allpass(Lout, 0x1F8, 0x1C2, 0x1D2);
    allpass(Rout, 0x1FA, 0x1C2, 0x1D2);
    g.rev_out_l = mul(clamp16(Lout), vreg(0x184));
    g.rev_out_r = mul(clamp16(Rout), vreg(0x186));
    g.rev_cur = (g.rev_cur + 2) & 0x7FFFEu;
    if (g.rev_cur < rv.base) g.rev_cur = rv.base;
}

namespace {

inline void capture_write(uint32_t addr, int32_t v, bool irq) {
    if (irq) irq_check_half(addr);
    const uint16_t w = static_cast<uint16_t>(v);
    g.ram[addr] = static_cast<uint8_t>(w);
    g.ram[addr + 1] = static_cast<uint8_t>(w >> 8);
}

void out_append(const int16_t* f, uint32_t c) {
    uint32_t head = g_out_head.load(std::memory_order_relaxed);
    uint32_t count = g_out_count.load(std::memory_order_relaxed);
    uint64_t drops = 0;
    for (uint32_t i = 0; i < c; ++i) {
        const uint32_t w = static_cast<uint16_t>(f[2 * i]) |
                           (static_cast<uint32_t>(static_cast<uint16_t>(f[2 * i + 1])) << 16);
        if (count == kOutFrames) {  // full: the oldest frame gives way
            g_out[head] = w;
            head = (head + 1) & (kOutFrames - 1);
            ++drops;
        } else {
            g_out[(head + count) & (kOutFrames - 1)] = w;
            ++count;
        }
    }
    g_out_head.store(head, std::memory_order_relaxed);
    g_out_count.store(count, std::memory_order_relaxed);
    if (drops) g_out_drops.fetch_add(drops, std::memory_order_relaxed);
}

bool voices_active(bool priv) {
    for (int v = 0; v < kHwVoices; ++v)
        if (voice_runs(g.voices[v], true, g.regs[v * 8 + 2])) return true;
    if (priv)
        for (int v = kHwVoices; v < kAllVoices; ++v)
            if (voice_runs(g.voices[v], false, 0)) return true;
    return false;
}

void render_chunk(uint32_t c, bool emit) {
    ++g_spu_render_blocks;
    ChunkRegs cr;
    cr.ctrl = ctrl();
    cr.non = g.regs[R_NON] | (static_cast<uint32_t>(g.regs[R_NON_HI]) << 16);
    cr.eon = g.regs[R_EON] | (static_cast<uint32_t>(g.regs[R_EON_HI]) << 16);
    cr.pmon = g.regs[R_PMON] | (static_cast<uint32_t>(g.regs[R_PMON_HI]) << 16);
    const int32_t cd_vl = static_cast<int16_t>(g.regs[R_CD_VOL_L]);
    const int32_t cd_vr = static_cast<int16_t>(g.regs[R_CD_VOL_R]);
    const bool enabled = cr.ctrl & 0x8000u;
    const bool irq = irq_enabled(cr.ctrl);
    const bool priv = g.private_enabled;
    uint32_t chunk_peak = 0;
    shadow_tap_begin(c, enabled);
    if (!enabled) {
        std::memset(s_block, 0, c * 4);
        for (uint32_t i = 0; i < c; ++i)
            if (g_shadow_tap_on)
                shadow_tap_main(i, eff_volume(g.regs[R_MAIN_L], g.main_env[0]),
                                eff_volume(g.regs[R_MAIN_R], g.main_env[1]), false);
    } else {
        const bool active = voices_active(priv);
        const bool cd_on = cr.ctrl & 1u, cd_rev = (cr.ctrl & 5u) == 5u;
        // No register changes inside a chunk, so which voices sweep their volume is known for the
        // whole chunk; and so are the voices that can make anything in it (voice_runs): one that
        // makes nothing stays so, and its sample reads as 0. Found once for a chunk of a few
        // frames or more (a program that polls the SPU's registers makes chunks of a frame or
        // two, for which every voice is asked at every frame instead).
        uint64_t sweeps = 0, live = ~uint64_t{0};
        // Which voices sweep their volume: found for every chunk (two register reads a voice,
        // where a chunk of a frame or two asked them at every frame), so the frame loop steps only
        // those.
        for (int v = 0; v < kHwVoices; ++v) {
            const uint16_t* r = &g.regs[v * 8];
            sweeps |= static_cast<uint64_t>(((r[0] | r[1]) >> 15) & 1u) << v;
        }
        for (int v = kHwVoices; priv && v < kAllVoices; ++v) {
            const uint16_t* r = g.private_regs[v - kHwVoices];
            sweeps |= static_cast<uint64_t>(((r[0] | r[1]) >> 15) & 1u) << v;
        }
        struct Join {
            uint32_t frame;
            int voice;
        };
        Join joins[kHwVoices];
        uint32_t njoins = 0;
        if (c >= 4u) {
            live = 0;
            for (int v = 0; v < kHwVoices; ++v)
                live |= static_cast<uint64_t>(voice_runs(g.voices[v], true, g.regs[v * 8 + 2])) << v;
            for (int v = kHwVoices; priv && v < kAllVoices; ++v)
                live |= static_cast<uint64_t>(voice_runs(g.voices[v], false, 0)) << v;
            // The hardware voices that run off (run_quiet_voice) leave the frame loop, up to the
            // frame where one reads what the loop writes: there it joins it again (`joins`, by
            // frame). Their samples in the loop read as 0 meanwhile, as an off voice's do.
            {
                uint64_t quiet = 0;
                for (int v = 0; v < kHwVoices; ++v)
                    if (((live >> v) & 1u) && !g.voices[v].active && (v == 0 || !((cr.pmon >> v) & 1u)))
                        quiet |= uint64_t{1} << v;
                live &= ~quiet;
                for (; quiet; quiet &= quiet - 1u) {
                    const int v = __builtin_ctzll(quiet);
                    const uint32_t at = run_quiet_voice(v, cr.ctrl, c);
                    if (at < c) joins[njoins++] = Join{at, v};
                }
                std::sort(joins, joins + njoins, [](const Join& a, const Join& b) { return a.frame < b.frame; });
            }
        }
        uint32_t next_join = 0;
        for (uint32_t i = 0; i < c; ++i) {
            for (; next_join < njoins && joins[next_join].frame == i; ++next_join)
                live |= uint64_t{1} << joins[next_join].voice;
            g_shadow_tap_frame = i;
            const uint16_t ml_reg = g.regs[R_MAIN_L], mr_reg = g.regs[R_MAIN_R];
            const int32_t ml = eff_volume(ml_reg, g.main_env[0]), mr = eff_volume(mr_reg, g.main_env[1]);
            if (ml_reg & 0x8000u) sweep_env_step(g.main_env[0], ml_reg);
            if (mr_reg & 0x8000u) sweep_env_step(g.main_env[1], mr_reg);
            for (uint64_t m = sweeps; m; m &= m - 1u) {
                const int v = __builtin_ctzll(m);
                const uint16_t* r = v < kHwVoices ? &g.regs[v * 8] : g.private_regs[v - kHwVoices];
                if (r[0] & 0x8000u) sweep_env_step(g.voice_env[v][0], r[0]);
                if (r[1] & 0x8000u) sweep_env_step(g.voice_env[v][1], r[1]);
            }
            int32_t dl = 0, dr = 0, rl = 0, rr = 0, cap1 = 0, cap3 = 0;
            if (active) {
                // Only the live voices, in order; a voice's pitch modulation reads the sample of
                // the voice before, which is 0 unless that one ran just before it (the first
                // private voice has none).
                int last = -2;
                int32_t last_s = 0;
                const uint64_t runs = live & ((uint64_t{1} << (priv ? kAllVoices : kHwVoices)) - 1u);
                for (uint64_t m = runs; m; m &= m - 1u) {
                    const int v = __builtin_ctzll(m);
                    const int32_t prev = (last == v - 1 && v != kHwVoices) ? last_s : 0;
                    last_s = run_voice(v, cr, prev, dl, dr, rl, rr);
                    last = v;
                    if (v == 1) cap1 = last_s;
                    else if (v == 3) cap3 = last_s;
                }
                s_voice_sum[2 * i] = clamp16(dl);
                s_voice_sum[2 * i + 1] = clamp16(dr);
            }
            int16_t cl = 0, crr = 0;
            if (cd_take(&cl, &crr)) {
                if (cd_on) {
                    const int32_t al = (cl * cd_vl) >> 15, ar = (crr * cd_vr) >> 15;
                    dl += al;
                    dr += ar;
                    if (cd_rev) {
                        rl += al;
                        rr += ar;
                    }
                }
            } else if (cd_on && cd_pushed() != 0) {
                cd_note_underflow();
            }
            const uint32_t cp = g.capture_pos;
            capture_write(0x000 + cp, cl, irq);
            capture_write(0x400 + cp, crr, irq);
            capture_write(0x800 + cp, cap1, irq);
            capture_write(0xC00 + cp, cap3, irq);
            g.capture_pos = (cp + 2) & 0x3FFu;
            noise_clock(cr.ctrl);
            int32_t ro_l, ro_r;
            if (g.rev_phase == 0) {
                g.rev_in_hold_l = rl;
                g.rev_in_hold_r = rr;
                ro_l = g.rev_out_l;
                ro_r = g.rev_out_r;
                g.rev_phase = 1;
            } else {
                const int32_t old_l = g.rev_out_l, old_r = g.rev_out_r;
                reverb_step(clamp16((g.rev_in_hold_l + rl) >> 1), clamp16((g.rev_in_hold_r + rr) >> 1), cr.ctrl);
                ro_l = (old_l + g.rev_out_l) >> 1;
                ro_r = (old_r + g.rev_out_r) >> 1;
                g.rev_phase = 0;
            }
            int32_t L = (clamp16(dl + ro_l) * ml) >> 15, R = (clamp16(dr + ro_r) * mr) >> 15;
            if (L > 0x7FFF) L = 0x7FFF;
            if (R > 0x7FFF) R = 0x7FFF;
            s_block[2 * i] = static_cast<int16_t>(L);
            s_block[2 * i + 1] = static_cast<int16_t>(R);
            const uint32_t al = static_cast<uint32_t>(L < 0 ? -L : L), ar = static_cast<uint32_t>(R < 0 ? -R : R);
            const uint32_t a = al > ar ? al : ar;
            if (a) {
                ++g.nonzero_frames;
                if (a > chunk_peak) chunk_peak = a;
            }
            if (g_shadow_tap_on) shadow_tap_main(i, ml, mr, true);
        }
        audio_trace_pcm(3, active ? s_voice_sum : s_voice_silence, static_cast<int32_t>(c));
    }
    g.render_frames += c;
    g.last_peak = chunk_peak;
    if (chunk_peak > g.peak) g.peak = chunk_peak;
    shadow_chunk_end(s_block, c);
    if (g_pcm_overlay) g_pcm_overlay(s_block, static_cast<int32_t>(c));
    audio_trace_pcm(0, s_block, static_cast<int32_t>(c));
    if (emit) out_append(s_block, c);
}

void key_mask(uint32_t mask, bool on) {
    for (int v = 0; v < kHwVoices; ++v)
        if (mask & (1u << v)) {
            if (on) key_on_voice(v);
            else key_off_voice(v);
        }
}

inline void ram_store16(uint32_t a, uint16_t v) {
    g.ram[a] = static_cast<uint8_t>(v);
    g.ram[a + 1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

void irq_check(uint32_t addr, uint32_t len) {
    if (len == 0) return;
    const uint32_t a = addr & kRamMask;
    const uint32_t first = a >> 3, last = (a + len - 1) >> 3;
    const uint32_t target = g.regs[R_IRQ_ADDR];
    for (uint32_t u = first; u <= last; ++u) {
        if ((u & 0xFFFFu) != target) continue;
        if (g.irq_flag) return;
        g.irq_flag = 1;
        psx_irq_raise(PSX_IRQ_SPU, u * 8);
        event_record(EV_IRQ, 0xFF, u * 8);
        return;
    }
}

void key_on_voice(int v) {
    Voice& x = g.voices[v];
    const uint32_t bank = x.next_bank;
    std::memset(&x, 0, sizeof x);  // the binding is used by this key on only
    x.bank = bank;
    x.active = 1;
    x.sample_idx = 28;
    x.cur_addr = (static_cast<uint32_t>(g.regs[v * 8 + 3]) * 8u) & 0x7FFF0u;
    x.repeat_addr = (static_cast<uint32_t>(g.regs[v * 8 + 7]) * 8u) & 0x7FFF0u;
    g.endx_latch &= ~(1u << v);
    ++g.key_on_count;
    event_record(EV_KEYON, static_cast<uint32_t>(v), x.cur_addr);
}

void key_off_voice(int v) {
    Voice& x = g.voices[v];
    if (!x.active) return;
    event_record(EV_KEYOFF, static_cast<uint32_t>(v), x.cur_addr);
    x.env_phase = 3;
    x.env_counter = 0;
}

int32_t effective_volume(uint16_t reg, const VolEnv& e) { return eff_volume(reg, e); }

namespace {

// Renders every output frame that ends by guest cycle `limit`.
void render_to(uint64_t limit) {
    if (limit - g.clock < kFrameCycles || limit < g.clock || g.catching_up) return;
    g.catching_up = 1;
    uint64_t n = (limit - g.clock) / kFrameCycles;
    g.clock += n * kFrameCycles;
    bool emit = true;
    if (g_output_gate) emit = g_output_gate() == 0;
    while (n > 0) {
        const uint32_t c = n > kChunkFrames ? kChunkFrames : static_cast<uint32_t>(n);
        render_chunk(c, emit);
        n -= c;
    }
    g.catching_up = 0;
}

}  // namespace

}  // namespace cvx_spu

using namespace cvx_spu;

extern "C" {

uint64_t g_spu_render_blocks = 0;
uint64_t g_spu_catch_ups = 0;

void spu_init(void) {
    if (++g_bank_epoch == 0) g_bank_epoch = 1;
    for (int b = 1; b < 32; ++b) {
        delete[] g_banks[b].data;
        g_banks[b] = SampleBank{nullptr, 0};
    }
    std::memset(&g, 0, sizeof g);
    spu_event_reset();
    cd_reset_all();
    shadow_reset();
    g.clock = psx_get_cycle_count();
    g.clock_valid = 1;
    forecast_forget();
    spu_output_flush();
}

void spu_catch_up(void) {
    ++g_spu_catch_ups;
    const uint64_t now = psx_get_cycle_count();
    if (!g.clock_valid || now < g.clock) {
        // The first call anchors the clock; guest time moved back (a state load) re-anchors it.
        g.clock = now;
        g.clock_valid = 1;
        forecast_forget();
        return;
    }
    render_to(now);
}

void spu_cd_input_catch_up(void) {
    const uint64_t to = psx_spu_sample_rendered_to();
    if (to != 0 && g.clock_valid) render_to(to);
}

void spu_cd_input_catch_up_to(uint64_t cycle) {
    if (!g.clock_valid || cycle == 0) return;
    // While the pump renders at sample boundaries its rule says how far a device may render;
    // otherwise every frame that ends before the sector's cycle is rendered from the ring as it
    // stood, so the sector's first frame is the one after (a frame ending on the cycle itself
    // waits, as it would for the pump's service there).
    const uint64_t pumped = psx_spu_sample_rendered_to();
    const uint64_t to = pumped != 0 && pumped < cycle ? pumped : cycle - 1;
    const uint64_t now = psx_get_cycle_count();
    render_to(to < now ? to : now);
}

uint16_t spu_read(uint32_t addr) {
    spu_catch_up();
    if (addr >= 0x1F801E00u && addr < 0x1F801E60u) {
        const uint32_t v = (addr - 0x1F801E00u) >> 2, h = (addr >> 1) & 1u;
        return static_cast<uint16_t>(eff_volume(g.regs[v * 8 + h], g.voice_env[v][h]));
    }
    if (addr < 0x1F801C00u || addr > 0x1F801DFFu) return 0;
    const uint32_t off = addr - 0x1F801C00u, i = off >> 1;
    if (off < 0x180) {
        const uint32_t v = off >> 4, reg = i & 7u;
        if (reg <= 1) return (g.regs[i] & 0x8000u) ? static_cast<uint16_t>(g.voice_env[v][reg].level) : g.regs[i];
        if (reg == 6) return static_cast<uint16_t>(g.voices[v].env);
        return g.regs[i];
    }
    switch (i) {
        case R_MAIN_L:
        case R_MAIN_R:
            return (g.regs[i] & 0x8000u) ? static_cast<uint16_t>(g.main_env[i - R_MAIN_L].level) : g.regs[i];
        case R_ENDX: return static_cast<uint16_t>(g.endx_latch);
        case R_ENDX_HI: return static_cast<uint16_t>((g.endx_latch >> 16) & 0xFFu);
        case R_STAT: {
            const uint16_t c = ctrl();
            return static_cast<uint16_t>((c & 0x3Fu) | ((c & 0x20u) << 2) | (g.irq_flag ? 0x40u : 0u) |
                                         ((g.capture_pos & 0x200u) ? 0x800u : 0u));
        }
        case R_CUR_MAIN_L:
        case R_CUR_MAIN_R: {
            const uint32_t h = i - R_CUR_MAIN_L;
            return static_cast<uint16_t>(eff_volume(g.regs[R_MAIN_L + h], g.main_env[h]));
        }
        default: return g.regs[i];
    }
}

void spu_write(uint32_t addr, uint32_t value) {
    spu_catch_up();
    if (addr < 0x1F801C00u || addr > 0x1F801DFFu) return;
    const uint16_t v = static_cast<uint16_t>(value);
    audio_trace_event(1, static_cast<int32_t>(addr), v);
    forecast_forget();
    const uint32_t off = addr - 0x1F801C00u, i = off >> 1;
    g.regs[i] = v;
    const uint16_t c = ctrl();
    if (off < 0x180) {
        const uint32_t vc = off >> 4, reg = i & 7u;
        if (reg <= 1) {
            VolEnv& e = g.voice_env[vc][reg];
            if (!(v & 0x8000u)) e.level = static_cast<int16_t>(static_cast<uint16_t>(v << 1));
            e.counter = 0;
        } else if (reg == 7) {
            g.voices[vc].repeat_addr = (static_cast<uint32_t>(v) * 8u) & 0x7FFF0u;
        }
        return;
    }
    switch (i) {
        case R_MAIN_L:
        case R_MAIN_R: {
            VolEnv& e = g.main_env[i - R_MAIN_L];
            if (!(v & 0x8000u)) e.level = static_cast<int16_t>(static_cast<uint16_t>(v << 1));
            e.counter = 0;
            break;
        }
        case R_KON:
            g.kon_latch = (g.kon_latch & 0xFFFF0000u) | v;
            key_mask(v, true);
            break;
        case R_KON_HI:
            g.kon_latch = (g.kon_latch & 0xFFFFu) | (static_cast<uint32_t>(v) << 16);
            key_mask(static_cast<uint32_t>(v) << 16, true);
            break;
        case R_KOFF:
            g.koff_latch = (g.koff_latch & 0xFFFF0000u) | v;
            key_mask(v, false);
            break;
        case R_KOFF_HI:
            g.koff_latch = (g.koff_latch & 0xFFFFu) | (static_cast<uint32_t>(v) << 16);
            key_mask(static_cast<uint32_t>(v) << 16, false);
            break;
        case R_MBASE: g.rev_cur = static_cast<uint32_t>(v) * 8u; break;
        case R_IRQ_ADDR:
            if (irq_enabled(c)) irq_check(g.transfer_addr, 2);
            break;
        case R_XFER_ADDR:
            g.transfer_addr = static_cast<uint32_t>(v) * 8u;
            if (irq_enabled(c)) irq_check(g.transfer_addr, 2);
            break;
        case R_FIFO:
            if (irq_enabled(c)) irq_check(g.transfer_addr, 2);
            if (g.transfer_addr + 1 <= kRamMask) ram_store16(g.transfer_addr, v);
            g.transfer_addr = (g.transfer_addr + 2) & kRamMask;
            break;
        case R_CTRL:
            if (!(v & 0x40u)) g.irq_flag = 0;
            else if (v & 0x8000u) irq_check(g.transfer_addr, 2);
            break;
        default: break;
    }
}

int spu_dma_ready(void) { return 1; }
int spu_irq_can_raise(void) { return irq_enabled(ctrl()) && !g.irq_flag; }
uint8_t* spu_get_ram(void) { return g.ram; }
uint8_t* spu_get_ram_ptr(void) { return g.ram; }
uint32_t spu_get_ram_bytes(void) { return kRamBytes; }

uint32_t spu_ram_peek(uint32_t addr, void* dst, uint32_t length) {
    if (!dst || addr > kRamMask) return 0;
    const uint32_t n = length < kRamBytes - addr ? length : kRamBytes - addr;
    std::memcpy(dst, g.ram + addr, n);
    return n;
}

uint32_t spu_output_available(void) { return g_out_count.load(std::memory_order_relaxed); }

uint32_t spu_output_pop(int16_t* dst, uint32_t max_frames) {
    if (!dst) return 0;
    uint32_t head = g_out_head.load(std::memory_order_relaxed);
    const uint32_t count = g_out_count.load(std::memory_order_relaxed);
    const uint32_t n = max_frames < count ? max_frames : count;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t w = g_out[head];
        dst[2 * i] = static_cast<int16_t>(static_cast<uint16_t>(w));
        dst[2 * i + 1] = static_cast<int16_t>(static_cast<uint16_t>(w >> 16));
        head = (head + 1) & (kOutFrames - 1);
    }
    g_out_head.store(head, std::memory_order_relaxed);
    g_out_count.store(count - n, std::memory_order_relaxed);
    return n;
}

void spu_output_drop(uint32_t frames) {
    const uint32_t count = g_out_count.load(std::memory_order_relaxed);
    const uint32_t n = frames < count ? frames : count;
    g_out_head.store((g_out_head.load(std::memory_order_relaxed) + n) & (kOutFrames - 1), std::memory_order_relaxed);
    g_out_count.store(count - n, std::memory_order_relaxed);
}

void spu_output_flush(void) {
    g_out_head.store(0, std::memory_order_relaxed);
    g_out_count.store(0, std::memory_order_relaxed);
}

uint64_t spu_output_overflow_drops(void) { return g_out_drops.load(std::memory_order_relaxed); }

}  // extern "C"
