/* What the SPU shows the debug server: its event ring (key on/off, loop ends, interrupts) and
 * summary, per-voice and global records. None of these catch up. */
#ifndef CVX_SPU_SPU_DEBUG_H
#define CVX_SPU_SPU_DEBUG_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SPU_EVENT_RING 0x100000u

enum { SPU_EV_KEYON = 1, SPU_EV_KEYOFF = 2, SPU_EV_END_STOP = 3, SPU_EV_END_LOOP = 4, SPU_EV_IRQ = 5 };

typedef struct SpuEvent {
    uint64_t seq;
    uint32_t frame;
    uint8_t kind;
    uint8_t v; /* voice 0..47, 0xFF for none */
    uint16_t pitch;
    uint32_t addr;
    uint16_t adsr_lo, adsr_hi;
    uint16_t vol_l, vol_r;
    uint32_t reserved;
} SpuEvent;

typedef struct SpuDebugInfo {
    uint32_t ctrl;
    uint32_t active_mask;
    int16_t main_l, main_r;
    uint16_t cd_vol_l, cd_vol_r;
    uint32_t key_on_count;
    uint32_t pad0;
    uint64_t render_frames;
    uint64_t nonzero_frames;
    uint32_t last_peak;
    uint32_t peak;
    uint32_t cd_queued;
    uint32_t pad1;
    uint64_t cd_pushed;
    uint64_t cd_overflow;
    uint64_t cd_underflow;
} SpuDebugInfo;

typedef struct SpuVoiceState {
    uint32_t active;
    uint16_t regs[7]; /* volume l/r, pitch, start, ADSR lo/hi, repeat */
    uint16_t pad0;
    uint32_t cur_addr;
    uint32_t repeat_addr;
    uint8_t flags;
    uint8_t sample_idx;
    uint16_t phase;
    int16_t env;
    uint8_t env_phase;
    uint8_t pad1;
    int16_t cur_vol_l, cur_vol_r;
    uint32_t bank;
    uint32_t next_bank;
    uint8_t mode;
    uint8_t pad2[3];
} SpuVoiceState;

typedef struct SpuGlobalState {
    uint16_t ctrl;
    uint16_t main_vol_l, main_vol_r;
    uint16_t pad0;
    uint32_t kon, koff, pmon, non, eon, endx;
    uint32_t active_mask;
    uint16_t irq_flag;
    uint16_t reverb_enable;
    uint32_t irq_addr;
    uint32_t reverb_base;
    uint32_t rev_cur;
    uint32_t capture_pos;
    uint16_t noise_lfsr;
    uint16_t pad1;
    uint32_t sweep_l_mask, sweep_r_mask;
    uint32_t main_sweep;
} SpuGlobalState;

/* The name the debug server prints for an event kind ("?" for an unknown one). */
const char* spu_event_kind_name(uint32_t kind);
uint64_t spu_event_total(void);
uint32_t spu_event_get(SpuEvent* dst, uint32_t count);
void spu_event_reset(void);
void spu_debug_info(SpuDebugInfo* out);
SpuVoiceState* spu_get_voice_state(uint32_t voice, SpuVoiceState* out);
int spu_get_private_voice_state(uint32_t voice, SpuVoiceState* out);
void spu_get_global_state(SpuGlobalState* out);

#ifdef __cplusplus
}
#endif

#endif
