// The SPU event ring and the debug records.
#include "spu/spu_debug.h"

#include <cstring>

#include "machine/debug_hooks.h"
#include "spu/spu_cd_input.h"
#include "spu/spu_internal.h"

// Keeps a ring of SPU events and copies the shared SPU state into fixed-size records for the debug
// server. Events are stamped with the voice's registers as they are recorded, and read back from
// the newest ones, oldest first. The record functions zero the caller's struct, then fill it from
// the state as last rendered, without advancing the SPU. The asserts pin the record sizes, so a
// changed field that alters one stops the build.
static_assert(sizeof(SpuEvent) == 32, "event record layout");
static_assert(sizeof(SpuDebugInfo) == 80, "debug info layout");
static_assert(sizeof(SpuVoiceState) == 52, "voice state layout");
static_assert(sizeof(SpuGlobalState) == 72, "global state layout");

namespace {

SpuEvent s_events[SPU_EVENT_RING];  // 32 MiB, static
uint64_t s_event_seq = 0;
// Masked on use rather than wrapped: the ring size is a power of two, so the slot sequence stays
// continuous even when this 32-bit index overflows.
uint32_t s_event_idx = 0;

// Bit v stands for hardware voice v; private voices are not in the mask.
uint32_t active_mask() {
    uint32_t m = 0;
    for (int v = 0; v < cvx_spu::kHwVoices; ++v)
        if (cvx_spu::g.voices[v].active) m |= 1u << v;
    return m;
}

void fill_voice(SpuVoiceState* o, int vi, const uint16_t* r, uint8_t mode) {
    using namespace cvx_spu;
    const Voice& v = g.voices[vi];
    std::memset(o, 0, sizeof *o);
    o->active = static_cast<uint32_t>(v.active);
    for (int k = 0; k < 6; ++k) o->regs[k] = r[k];
    // Register 6 is left out: the record has seven slots, and the last takes register 7, the
    // repeat address.
    o->regs[6] = r[7];
    o->cur_addr = v.cur_addr;
    o->repeat_addr = v.repeat_addr;
    o->flags = v.flags;
    o->sample_idx = static_cast<uint8_t>(v.sample_idx);
    o->phase = static_cast<uint16_t>(v.phase);
    o->env = v.env;
    o->env_phase = v.env_phase;
    // The volume in effect, computed from the register and the voice's envelope; the raw register
    // is already in regs[0].
    o->cur_vol_l = static_cast<int16_t>(effective_volume(r[0], g.voice_env[vi][0]));
    o->cur_vol_r = static_cast<int16_t>(effective_volume(r[1], g.voice_env[vi][1]));
    o->bank = v.bank;
    o->next_bank = v.next_bank;
    o->mode = mode;
}

}  // namespace

namespace cvx_spu {

void event_record(uint32_t kind, uint32_t voice, uint32_t value) {
    SpuEvent& e = s_events[s_event_idx & (SPU_EVENT_RING - 1)];
    e.seq = s_event_seq;
    e.frame = static_cast<uint32_t>(s_frame_count);
    e.kind = static_cast<uint8_t>(kind);
    e.v = static_cast<uint8_t>(voice);
    e.addr = value;
    // Voices 24 to 47 take their registers from the private set, so voice 30 reads
    // private_regs[6]. Any higher number, such as 0xFF for no voice, has no registers and records
    // zeros.
    if (voice < static_cast<uint32_t>(kAllVoices)) {
        const uint16_t* r = voice < static_cast<uint32_t>(kHwVoices) ? &g.regs[voice * 8] : g.private_regs[voice - kHwVoices];
        e.pitch = r[2];
        e.adsr_lo = r[4];
        e.adsr_hi = r[5];
        e.vol_l = r[0];
        e.vol_r = r[1];
    } else {
        e.pitch = e.adsr_lo = e.adsr_hi = e.vol_l = e.vol_r = 0;
    }
    ++s_event_seq;
    ++s_event_idx;
}

}  // namespace cvx_spu

extern "C" {

const char* spu_event_kind_name(uint32_t kind) {
    switch (kind) {
        case SPU_EV_KEYON: return "KEYON";
        case SPU_EV_KEYOFF: return "KEYOFF";
        case SPU_EV_END_STOP: return "END_STOP";
        case SPU_EV_END_LOOP: return "END_LOOP";
        case SPU_EV_IRQ: return "IRQ";
        default: return "?";
    }
}

// Counts every event since the last reset, including those the ring has since overwritten.
uint64_t spu_event_total(void) { return s_event_seq; }

uint32_t spu_event_get(SpuEvent* dst, uint32_t count) {
    if (!dst || count == 0 || s_event_seq == 0) return 0;
    const uint64_t retained = s_event_seq < SPU_EVENT_RING ? s_event_seq : SPU_EVENT_RING;
    const uint32_t n = static_cast<uint32_t>(count < retained ? count : retained);
    // Starts n slots behind the next one to write. After 1,048,580 events, a request for 3 gives
    // first = 1,048,577, which masks to slots 1, 2 and 3.
    const uint32_t first = s_event_idx - n;
    for (uint32_t i = 0; i < n; ++i) dst[i] = s_events[(first + i) & (SPU_EVENT_RING - 1)];
    return n;
}

void spu_event_reset(void) {
    // Only the slots written since the last reset can hold anything: the ring starts zeroed, and
    // clearing all 32 MiB would fault in every page of it at each start for nothing.
    const uint64_t used = s_event_seq < SPU_EVENT_RING ? s_event_seq : SPU_EVENT_RING;
    std::memset(s_events, 0, static_cast<size_t>(used) * sizeof s_events[0]);
    s_event_seq = 0;
    // Writing restarts at slot 0, so the used slots are again the front of the ring, the part the
    // next reset clears.
    s_event_idx = 0;
}

void spu_debug_info(SpuDebugInfo* out) {
    using namespace cvx_spu;
    if (!out) return;
    std::memset(out, 0, sizeof *out);
    out->ctrl = g.regs[R_CTRL];
    out->active_mask = active_mask();
    for (int h = 0; h < 2; ++h) {
        const uint16_t reg = g.regs[R_MAIN_L + h];
        // With bit 15 set the envelope level is halved. Otherwise shifting left drops bit 15 and
        // shifting back extends the sign from bit 14: 0x3FFF gives 16383 and 0x4000 gives -16384,
        // so both cases share one scale.
        const int16_t val = (reg & 0x8000u) ? static_cast<int16_t>(g.main_env[h].level >> 1)
                                            : static_cast<int16_t>(static_cast<int16_t>(static_cast<uint16_t>(reg << 1)) >> 1);
        if (h == 0) out->main_l = val;
        else out->main_r = val;
    }
    out->cd_vol_l = g.regs[R_CD_VOL_L];
    out->cd_vol_r = g.regs[R_CD_VOL_R];
    out->key_on_count = g.key_on_count;
    out->render_frames = g.render_frames;
    out->nonzero_frames = g.nonzero_frames;
    out->last_peak = g.last_peak;
    out->peak = g.peak;
    out->cd_queued = spu_cd_audio_queued();
    out->cd_pushed = spu_cd_audio_pushed();
    out->cd_overflow = spu_cd_audio_overflow();
    out->cd_underflow = cd_underflows();
}

// Returns the pointer it was given; a voice past 23 yields an all-zero record, with no other sign
// of failure.
SpuVoiceState* spu_get_voice_state(uint32_t voice, SpuVoiceState* out) {
    using namespace cvx_spu;
    if (!out) return out;
    if (voice >= static_cast<uint32_t>(kHwVoices)) {
        std::memset(out, 0, sizeof *out);
        return out;
    }
    const uint32_t bit = 1u << voice;
    // Voices 16 to 23 have their bits in the high register, so the halves are joined before
    // testing.
    const uint32_t non = g.regs[R_NON] | (static_cast<uint32_t>(g.regs[R_NON_HI]) << 16);
    const uint32_t eon = g.regs[R_EON] | (static_cast<uint32_t>(g.regs[R_EON_HI]) << 16);
    // Mode bit 0 comes from R_NON and bit 1 from R_EON; a voice set in both reads 3.
    fill_voice(out, static_cast<int>(voice), &g.regs[voice * 8],
               static_cast<uint8_t>(((non & bit) ? 1u : 0u) | ((eon & bit) ? 2u : 0u)));
    return out;
}

int spu_get_private_voice_state(uint32_t voice, SpuVoiceState* out) {
    using namespace cvx_spu;
    if (!out) return 0;
    if (voice > 23) {
        std::memset(out, 0, sizeof *out);
        return 0;
    }
    // Private voice 0 is voice 24 in the shared state, but its registers and mode are indexed from
    // 0. The mode is copied as stored, not built from R_NON and R_EON.
    fill_voice(out, kHwVoices + static_cast<int>(voice), g.private_regs[voice], g.private_modes[voice]);
    return 1;
}

void spu_get_global_state(SpuGlobalState* out) {
    using namespace cvx_spu;
    if (!out) return;
    std::memset(out, 0, sizeof *out);
    // Relies on each high-half register directly following its low half in the register array.
    auto pair = [](uint32_t lo) { return g.regs[lo] | (static_cast<uint32_t>(g.regs[lo + 1]) << 16); };
    out->ctrl = g.regs[R_CTRL];
    out->main_vol_l = g.regs[R_MAIN_L];
    out->main_vol_r = g.regs[R_MAIN_R];
    // Key-on, key-off and end flags come from the latches, not the register array, cut to the 24
    // hardware voices.
    out->kon = g.kon_latch & 0xFFFFFFu;
    out->koff = g.koff_latch & 0xFFFFFFu;
    out->pmon = pair(R_PMON);
    out->non = pair(R_NON);
    out->eon = pair(R_EON);
    out->endx = g.endx_latch & 0xFFFFFFu;
    out->active_mask = active_mask();
    out->irq_flag = g.irq_flag;
    out->reverb_enable = (g.regs[R_CTRL] >> 7) & 1u;
    // Address registers count 8-byte units: 0x200 becomes byte address 0x1000.
    out->irq_addr = static_cast<uint32_t>(g.regs[R_IRQ_ADDR]) * 8u;
    out->reverb_base = static_cast<uint32_t>(g.regs[R_MBASE]) * 8u;
    out->rev_cur = g.rev_cur;
    out->capture_pos = g.capture_pos;
    out->noise_lfsr = g.noise_lfsr;
    for (int v = 0; v < kHwVoices; ++v) {
        // Bit 15 of a volume register selects sweep mode; the masks start from the zeroed record.
        if (g.regs[v * 8] & 0x8000u) out->sweep_l_mask |= 1u << v;
        if (g.regs[v * 8 + 1] & 0x8000u) out->sweep_r_mask |= 1u << v;
    }
    // Bit 0 is left and bit 1 right, so 3 means both main volumes sweep.
    out->main_sweep = ((g.regs[R_MAIN_L] >> 15) & 1u) | (((g.regs[R_MAIN_R] >> 15) & 1u) << 1);
}

}  // extern "C"
