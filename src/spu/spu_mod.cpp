// Mod sample banks, private voices, the PCM overlay and the output gate.
#include "spu/spu_mod.h"

#include <cstring>
#include <new>

#include "spu/spu.h"
#include "spu/spu_internal.h"

using namespace cvx_spu;

namespace {

// The range test comes first, so g_banks is never indexed past 31. Bank 0 is refused here, though
// spu_bind_next_voice_bank takes it without a registration.
bool bank_registered(uint32_t b) { return b >= 1 && b <= 31 && g_banks[b].data != nullptr; }
bool mask_ok(uint32_t m) { return m != 0 && m <= 0xFFFFFFu; }

// With bit 15 clear the word is a fixed volume and takes effect at once as twice its value: 0x3FFF
// gives level 0x7FFE. With bit 15 set the current level stays, so a change starts from what is
// heard now. Both counters restart either way.
void set_volumes(uint32_t i, uint16_t l, uint16_t r) {
    g.private_regs[i][0] = l;
    g.private_regs[i][1] = r;
    VolEnv* e = g.voice_env[kHwVoices + i];
    if (!(l & 0x8000u)) e[0].level = static_cast<int16_t>(static_cast<uint16_t>(l << 1));
    if (!(r & 0x8000u)) e[1].level = static_cast<int16_t>(static_cast<uint16_t>(r << 1));
    e[0].counter = e[1].counter = 0;
}

// Shared by the plain and the owned call, which have already checked the arguments and the owner.
// The catch-up must come before any state changes, so that time already passed is rendered with
// the old voice.
int play(uint32_t i, uint32_t bank, const uint16_t* regs, uint32_t mode) {
    spu_catch_up();
    forecast_forget();
    g.private_enabled = 1;
    std::memcpy(g.private_regs[i], regs, sizeof g.private_regs[i]);
    g.private_modes[i] = static_cast<uint8_t>(mode);
    Voice& v = g.voices[kHwVoices + i];
    // Clearing the voice also puts the envelope back to phase 0 and level 0, so it must come
    // before the fields below are set. The volume levels live in g.voice_env, outside Voice, and
    // are set by set_volumes.
    std::memset(&v, 0, sizeof v);
    v.active = 1;
    v.bank = bank;
    // One past the last decoded sample (27), so the zeroed window counts as used up.
    v.sample_idx = 28;
    // Address words count 8-byte units; the mask keeps the result inside 512 KiB and on a 16-byte
    // block. For example 0x0203 * 8 = 0x1018 becomes 0x1010.
    v.cur_addr = (static_cast<uint32_t>(regs[3]) * 8u) & 0x7FFF0u;
    v.repeat_addr = (static_cast<uint32_t>(regs[7]) * 8u) & 0x7FFF0u;
    set_volumes(i, regs[0], regs[1]);
    ++g.key_on_count;
    event_record(EV_KEYON, kHwVoices + i, v.cur_addr);
    return 1;
}

// A stopped voice is not silenced here: it enters envelope phase 3 and stays active, so its owner
// cannot give it back yet.
void release(uint32_t i) {
    Voice& v = g.voices[kHwVoices + i];
    if (!v.active) return;
    event_record(EV_KEYOFF, kHwVoices + i, v.cur_addr);
    v.env_phase = 3;
    v.env_counter = 0;
}

bool play_args_ok(uint32_t voice, uint32_t bank, const uint16_t* regs, uint32_t mode) {
    return voice <= 23 && bank_registered(bank) && regs && mode <= 3;
}

}  // namespace

extern "C" {

int spu_register_sample_bank(uint32_t bank, const void* data, uint32_t length) {
    if (bank < 1 || bank > 31 || !data || length < 1 || length > kRamBytes || (length & 15u)) return 0;
    SampleBank& b = g_banks[bank];
    // A filled bank is never overwritten here. Registering the same bytes again succeeds,
    // different bytes or another length are refused, so a voice playing from the bank keeps its
    // data.
    if (b.data) return b.length == length && std::memcmp(b.data, data, length) == 0;
    uint8_t* copy = new (std::nothrow) uint8_t[length];
    if (!copy) return 0;
    std::memcpy(copy, data, length);
    b.data = copy;
    b.length = length;
    return 1;
}

uint32_t spu_sample_bank_epoch(void) { return g_bank_epoch; }

int spu_bind_next_voice_bank(uint32_t voice, uint32_t bank) {
    if (voice > 23 || bank > 31 || (bank != 0 && !bank_registered(bank))) return 0;
    g.voices[voice].next_bank = bank;
    return 1;
}

// All or nothing: the first loop only checks, the second assigns. A voice the caller already owns
// passes even while it sounds, but an unowned one must be silent. With mask 0x5, if voice 2
// belongs to someone else, voice 0 is not taken either.
int spu_private_voice_claim(uint64_t owner, uint32_t mask) {
    if (!owner || !mask_ok(mask)) return 0;
    for (uint32_t i = 0; i < 24; ++i)
        if ((mask & (1u << i)) && g.private_owners[i] != owner &&
            (g.private_owners[i] != 0 || g.voices[kHwVoices + i].active))
            return 0;
    for (uint32_t i = 0; i < 24; ++i)
        if (mask & (1u << i)) g.private_owners[i] = owner;
    g.private_enabled = 1;
    return 1;
}

// Refused as a whole while any named voice is still active, so an owner stops its voices first and
// retries once spu_private_voice_active no longer shows them.
int spu_private_voice_release(uint64_t owner, uint32_t mask) {
    if (!owner || !mask_ok(mask)) return 0;
    for (uint32_t i = 0; i < 24; ++i)
        if ((mask & (1u << i)) && (g.private_owners[i] != owner || g.voices[kHwVoices + i].active)) return 0;
    for (uint32_t i = 0; i < 24; ++i)
        if (mask & (1u << i)) g.private_owners[i] = 0;
    return 1;
}

uint64_t spu_private_voice_owner(uint32_t voice) { return voice > 23 ? 0 : g.private_owners[voice]; }

int spu_private_voice_play(uint32_t voice, uint32_t bank, const uint16_t* regs, uint32_t mode) {
    if (!play_args_ok(voice, bank, regs, mode) || g.private_owners[voice] != 0) return 0;
    return play(voice, bank, regs, mode);
}

int spu_private_voice_play_owned(uint64_t owner, uint32_t voice, uint32_t bank, const uint16_t* regs,
                                 uint32_t mode) {
    if (!play_args_ok(voice, bank, regs, mode) || !owner || g.private_owners[voice] != owner) return 0;
    return play(voice, bank, regs, mode);
}

// Owned voices are skipped without a report, and bits above 23 have no effect. The owned form
// refuses both cases instead.
void spu_private_voice_stop(uint32_t mask) {
    spu_catch_up();
    for (uint32_t i = 0; i < 24; ++i)
        if ((mask & (1u << i)) && g.private_owners[i] == 0) release(i);
}

int spu_private_voice_stop_owned(uint64_t owner, uint32_t mask) {
    if (!owner || !mask_ok(mask)) return 0;
    for (uint32_t i = 0; i < 24; ++i)
        if ((mask & (1u << i)) && g.private_owners[i] != owner) return 0;
    // Reached only when the caller owns every named voice, so a refusal changes nothing.
    spu_catch_up();
    for (uint32_t i = 0; i < 24; ++i)
        if (mask & (1u << i)) release(i);
    return 1;
}

int spu_private_voice_volume(uint32_t voice, uint16_t left, uint16_t right) {
    if (voice > 23 || g.private_owners[voice] != 0) return 0;
    spu_catch_up();
    set_volumes(voice, left, right);
    return 1;
}

int spu_private_voice_volume_owned(uint64_t owner, uint32_t voice, uint16_t left, uint16_t right) {
    if (voice > 23 || !owner || g.private_owners[voice] != owner) return 0;
    spu_catch_up();
    set_volumes(voice, left, right);
    return 1;
}

// Voices still fading out after a stop are included.
uint32_t spu_private_voice_active(void) {
    uint32_t m = 0;
    for (int i = 0; i < 24; ++i)
        if (g.voices[kHwVoices + i].active) m |= 1u << i;
    return m;
}

void spu_set_pcm_overlay(void (*overlay)(int16_t*, int32_t)) { g_pcm_overlay = overlay; }
void spu_set_output_gate(int (*gate)(void)) { g_output_gate = gate; }

}  // extern "C"
