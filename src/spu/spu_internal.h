// State shared by the SPU's own source files (registers, voices, sample loop, snapshot, debug
// view, mod extensions). Nothing outside src/spu includes this.
#pragma once

#include <atomic>
#include <cstdint>

namespace cvx_spu {

constexpr uint32_t kRamBytes = 0x80000u;
constexpr uint32_t kRamMask = 0x7FFFFu;
constexpr int kHwVoices = 24;
constexpr int kAllVoices = 48;
constexpr uint32_t kChunkFrames = 2048;
constexpr uint32_t kOutFrames = 16384;
constexpr uint32_t kFrameCycles = 768;

// Register indices (offset / 2).
enum : uint32_t {
    R_MAIN_L = 0x180 / 2, R_MAIN_R = 0x182 / 2, R_RVOL_L = 0x184 / 2, R_RVOL_R = 0x186 / 2,
    R_KON = 0x188 / 2, R_KON_HI = 0x18A / 2, R_KOFF = 0x18C / 2, R_KOFF_HI = 0x18E / 2,
    R_PMON = 0x190 / 2, R_PMON_HI = 0x192 / 2, R_NON = 0x194 / 2, R_NON_HI = 0x196 / 2,
    R_EON = 0x198 / 2, R_EON_HI = 0x19A / 2, R_ENDX = 0x19C / 2, R_ENDX_HI = 0x19E / 2,
    R_MBASE = 0x1A2 / 2, R_IRQ_ADDR = 0x1A4 / 2, R_XFER_ADDR = 0x1A6 / 2, R_FIFO = 0x1A8 / 2,
    R_CTRL = 0x1AA / 2, R_STAT = 0x1AE / 2, R_CD_VOL_L = 0x1B0 / 2, R_CD_VOL_R = 0x1B2 / 2,
    R_CUR_MAIN_L = 0x1B8 / 2, R_CUR_MAIN_R = 0x1BA / 2,
};

struct Voice {
    int32_t active;
    uint32_t cur_addr;
    uint32_t repeat_addr;
    uint32_t bank;
    uint32_t next_bank;
    // smp[0..2] is the history (samples 25..27 of the previous block), smp[3..30] the
    // decoded block: one array so the interpolation reads its four points without branches.
    int16_t smp[31];
    uint32_t sample_idx;
    uint32_t phase;
    int16_t adpcm_s1;
    int16_t adpcm_s2;
    uint8_t flags;
    int16_t env;
    uint32_t env_counter;
    uint8_t env_phase;
};

struct VolEnv {
    int16_t level;
    uint32_t counter;
};

struct SampleBank {
    uint8_t* data;
    uint32_t length;
};

struct State {
    uint16_t regs[256];
    uint8_t ram[kRamBytes];
    Voice voices[kAllVoices];
    VolEnv voice_env[kAllVoices][2];
    VolEnv main_env[2];
    uint32_t transfer_addr;
    uint8_t irq_flag;
    uint32_t kon_latch, koff_latch, endx_latch, key_on_count;
    uint16_t noise_lfsr;
    uint32_t noise_timer;
    uint32_t rev_cur;
    uint8_t rev_phase;
    int32_t rev_in_hold_l, rev_in_hold_r, rev_out_l, rev_out_r;
    uint32_t capture_pos;
    // Private voices (mod extensions).
    uint16_t private_regs[24][8];
    uint8_t private_modes[24];
    uint64_t private_owners[24];
    uint8_t private_enabled;
    // Clock.
    uint64_t clock;
    uint8_t clock_valid;
    uint8_t catching_up;
    // Debug counters.
    uint64_t render_frames, nonzero_frames;
    uint32_t peak, last_peak;
};

extern State g;
extern SampleBank g_banks[32];
extern uint32_t g_bank_epoch;
extern int (*g_output_gate)(void);
extern void (*g_pcm_overlay)(int16_t* frames, int32_t count);

// The output ring: the host's audio pump may be polled from diagnostics, so the indices are
// atomics (relaxed: the emulation thread is the only writer).
extern uint32_t g_out[kOutFrames];
extern std::atomic<uint32_t> g_out_head, g_out_count;
extern std::atomic<uint64_t> g_out_drops;

inline uint16_t ctrl() { return g.regs[R_CTRL]; }
// Sound-RAM accesses check the IRQ address only while the SPU and its interrupt are enabled.
inline bool irq_enabled(uint16_t c) { return (c & 0x8040u) == 0x8040u; }

void irq_check(uint32_t addr, uint32_t len);
// Forgets the forecast of the next interrupt (spu_irq_forecast.cpp): called by every change to
// the sample loop's state from outside the loop, after catching up.
void forecast_forget();
// The check of a 16-bit access at an even address (the capture buffers, the reverb's work area),
// made several times a frame: it covers a single 8-byte unit, so only an access in the IRQ
// address's unit goes on to irq_check.
inline void irq_check_half(uint32_t addr) {
    if (((addr & kRamMask) >> 3) == g.regs[R_IRQ_ADDR]) irq_check(addr, 2);
}
void key_on_voice(int v);
void key_off_voice(int v);
void event_record(uint32_t kind, uint32_t voice, uint32_t value);
void events_clear();
void reverb_reset();

// The CD input ring as the sample loop consumes it.
bool cd_take(int16_t* l, int16_t* r);
uint64_t cd_pushed();
uint32_t cd_queued();
void cd_note_underflow();
uint64_t cd_underflows();
void cd_reset_all();

void fetch_block(Voice& v, int vi, bool hw, uint16_t c);
void reverb_step(int32_t inL, int32_t inR, uint16_t c);
int32_t effective_volume(uint16_t reg, const VolEnv& e);

// The shadow tap the high-quality mixer reads (filled only while that mixer is on).
extern bool g_shadow_tap_on;
extern uint32_t g_shadow_tap_frame;
void shadow_tap_begin(uint32_t frames, bool enabled);
void shadow_tap_voice(int vi, const Voice& v);
void shadow_tap_main(uint32_t frame, int32_t ml, int32_t mr, bool enabled);
void shadow_chunk_end(int16_t* frames, uint32_t count);
void shadow_reset();

enum : uint32_t { EV_KEYON = 1, EV_KEYOFF = 2, EV_END_STOP = 3, EV_END_LOOP = 4, EV_IRQ = 5 };

inline int16_t clamp16(int32_t v) {
    return static_cast<int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v));
}

}  // namespace cvx_spu
