// The SPU's save-state section. A section is decoded into a scratch copy and checked whole
// before anything is committed, so a damaged or hostile state cannot leave the SPU half-restored
// or with indices that would read outside a voice's sample window.
#include "spu/spu_snapshot.h"

#include <cstring>
#include <vector>

#include "machine/psx_cycles.h"
#include "spu/spu.h"
#include "spu/spu_internal.h"
#include "base/hash_crc32.h"

using namespace cvx_spu;

namespace {

// kBase is 512 register bytes, 24 * 114 voice bytes and 64 bytes of shared state. kLongBase adds
// 24 * 139 = 3,336, where 139 is 16 register bytes, 1 mode, 8 owner and a 114-byte voice. Neither
// counts the 4-byte clock phase.
constexpr uint32_t kBase = 3312, kLongBase = 6648, kVoiceBytes = 114, kPrivBytes = 139;

int put(PstCursor* c, const void* src, uint32_t n) {
    // Testing pos against len first keeps the subtraction from wrapping, and comparing n with what
    // is left avoids overflow in pos + n. A refused write moves nothing.
    if (!c->wbuf || c->pos > c->len || n > c->len - c->pos) return 0;
    std::memcpy(c->wbuf + c->pos, src, n);
    c->pos += n;
    return 1;
}
void w8(PstCursor* c, uint8_t v) { put(c, &v, 1); }
void w16(PstCursor* c, uint16_t v) {
    const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    put(c, b, 2);
}
// Low word first; the reader joins the halves in the same order.
void w64(PstCursor* c, uint64_t v) {
    pst_w_u32(c, static_cast<uint32_t>(v));
    pst_w_u32(c, static_cast<uint32_t>(v >> 32));
}

void write_env(PstCursor* c, const VolEnv& e) {
    w16(c, static_cast<uint16_t>(e.level));
    pst_w_u32(c, e.counter);
}

// The order and widths here are the stored format, 114 bytes in all, and read_voice must follow
// them exactly.
void write_voice(PstCursor* c, int vi) {
    const Voice& v = g.voices[vi];
    pst_w_u32(c, static_cast<uint32_t>(v.active));
    pst_w_u32(c, v.cur_addr);
    pst_w_u32(c, v.repeat_addr);
    pst_w_u32(c, v.bank);
    pst_w_u32(c, v.next_bank);
    // The 28 current samples go out before the three older ones, though the older ones come first
    // in memory.
    for (int i = 0; i < 28; ++i) w16(c, static_cast<uint16_t>(v.smp[3 + i]));
    for (int i = 0; i < 3; ++i) w16(c, static_cast<uint16_t>(v.smp[i]));
    pst_w_u32(c, v.sample_idx);
    pst_w_u32(c, v.phase);
    w16(c, static_cast<uint16_t>(v.adpcm_s1));
    w16(c, static_cast<uint16_t>(v.adpcm_s2));
    w8(c, v.flags);
    w16(c, static_cast<uint16_t>(v.env));
    pst_w_u32(c, v.env_counter);
    w8(c, v.env_phase);
    write_env(c, g.voice_env[vi][0]);
    write_env(c, g.voice_env[vi][1]);
}

// Everything the section restores, decoded before it is committed.
struct Scratch {
    uint16_t regs[256];
    Voice voices[kAllVoices];
    VolEnv voice_env[kAllVoices][2];
    VolEnv main_env[2];
    uint32_t transfer_addr, key_on_count, endx_latch, kon_latch, koff_latch;
    uint8_t irq_flag;
    uint16_t noise_lfsr;
    uint32_t noise_timer, rev_cur;
    uint8_t rev_phase;
    uint32_t rev_in_hold_l, rev_in_hold_r, rev_out_l, rev_out_r, capture_pos;
    uint16_t private_regs[24][8];
    uint8_t private_modes[24];
    uint64_t private_owners[24];
    uint32_t phase;
};

bool r8(PstCursor* c, uint8_t* v) { return pst_r_bytes(c, v, 1) != 0; }
bool r16s(PstCursor* c, int16_t* v) {
    uint16_t u;
    if (!pst_r_u16(c, &u)) return false;
    *v = static_cast<int16_t>(u);
    return true;
}

// A volume or ADSR counter is reset whenever it reaches bit 15, so a saved one is below it.
bool read_env(PstCursor* c, VolEnv* e) {
    return r16s(c, &e->level) && pst_r_u32(c, &e->counter) && e->counter < 0x8000u;
}

bool read_voice(PstCursor* c, Voice* v, VolEnv* env) {
    uint32_t active;
    // Whatever the section does not carry, padding included, starts at zero and so reaches the
    // live voice as zero.
    std::memset(v, 0, sizeof *v);
    if (!pst_r_u32(c, &active) || !pst_r_u32(c, &v->cur_addr) || !pst_r_u32(c, &v->repeat_addr) ||
        !pst_r_u32(c, &v->bank) || !pst_r_u32(c, &v->next_bank))
        return false;
    v->active = static_cast<int32_t>(active);
    for (int i = 0; i < 28; ++i)
        if (!r16s(c, &v->smp[3 + i])) return false;
    for (int i = 0; i < 3; ++i)
        if (!r16s(c, &v->smp[i])) return false;
    if (!pst_r_u32(c, &v->sample_idx) || !pst_r_u32(c, &v->phase) || !r16s(c, &v->adpcm_s1) ||
        !r16s(c, &v->adpcm_s2) || !r8(c, &v->flags) || !r16s(c, &v->env) || !pst_r_u32(c, &v->env_counter) ||
        !r8(c, &v->env_phase) || !read_env(c, &env[0]) || !read_env(c, &env[1]))
        return false;
    // sample_idx may exceed 27 because a freshly keyed voice holds 28. Phase is a 12-bit fraction,
    // banks must stay inside the table, and envelope phases run from 0 to 3, with 3 the release.
    return v->bank <= 31 && v->next_bank <= 31 && v->cur_addr <= kRamMask && v->repeat_addr <= kRamMask &&
           v->sample_idx <= 31 && v->phase <= 0xFFFu && v->env >= 0 && v->env_counter < 0x8000u &&
           v->env_phase <= 3;
}

}  // namespace

extern "C" {

int pst_w_u32(PstCursor* c, uint32_t v) {
    const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                          static_cast<uint8_t>(v >> 24)};
    return put(c, b, 4);
}

// On refusal neither dst nor the cursor changes.
int pst_r_bytes(PstCursor* c, void* dst, uint32_t n) {
    if (!c->rbuf || c->pos > c->len || n > c->len - c->pos) return 0;
    std::memcpy(dst, c->rbuf + c->pos, n);
    c->pos += n;
    return 1;
}

int pst_r_u16(PstCursor* c, uint16_t* v) {
    uint8_t b[2];
    if (!pst_r_bytes(c, b, 2)) return 0;
    *v = static_cast<uint16_t>(b[0] | (b[1] << 8));
    return 1;
}

int pst_r_u32(PstCursor* c, uint32_t* v) {
    uint8_t b[4];
    // The top byte is made unsigned before its shift, since a value such as 0x80 << 24 does not
    // fit a signed int.
    if (!pst_r_bytes(c, b, 4)) return 0;
    *v = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
    return 1;
}

// Claiming or playing a private voice selects the long form, and giving the voices back does not
// return to the short one.
uint32_t spu_snapshot_bytes(void) { return g.private_enabled ? SPU_SNAPSHOT_LONG : SPU_SNAPSHOT_SHORT; }

int spu_snapshot_len_ok(uint32_t len) {
    // Clearing bit 2 folds the forms with a clock phase onto those without: 3,316 becomes 3,312
    // and 6,652 becomes 6,648.
    const uint32_t l = len & ~4u;
    return l == kBase || l == kLongBase;
}

// buf must hold spu_snapshot_bytes() bytes. Catching up first brings the voices to the present
// cycle, so the saved clock phase matches them.
void spu_snapshot_write(uint8_t* buf) {
    if (!buf) return;
    spu_catch_up();
    // The results of the writes below are not looked at, so the size constants must grow with any
    // added field; otherwise the clock phase, written last, would no longer fit.
    PstCursor c{buf, nullptr, spu_snapshot_bytes(), 0};
    for (uint16_t r : g.regs) w16(&c, r);
    for (int v = 0; v < kHwVoices; ++v) write_voice(&c, v);
    pst_w_u32(&c, g.transfer_addr);
    pst_w_u32(&c, g.key_on_count);
    pst_w_u32(&c, g.endx_latch);
    pst_w_u32(&c, g.kon_latch);
    pst_w_u32(&c, g.koff_latch);
    w8(&c, g.irq_flag);
    w16(&c, g.noise_lfsr);
    pst_w_u32(&c, g.noise_timer);
    pst_w_u32(&c, g.rev_cur);
    w8(&c, g.rev_phase);
    pst_w_u32(&c, static_cast<uint32_t>(g.rev_in_hold_l));
    pst_w_u32(&c, static_cast<uint32_t>(g.rev_in_hold_r));
    pst_w_u32(&c, static_cast<uint32_t>(g.rev_out_l));
    pst_w_u32(&c, static_cast<uint32_t>(g.rev_out_r));
    pst_w_u32(&c, g.capture_pos);
    write_env(&c, g.main_env[0]);
    write_env(&c, g.main_env[1]);
    if (g.private_enabled) {
        for (int i = 0; i < 24; ++i) {
            for (uint16_t r : g.private_regs[i]) w16(&c, r);
            w8(&c, g.private_modes[i]);
            w64(&c, g.private_owners[i]);
            write_voice(&c, kHwVoices + i);
        }
    }
    pst_w_u32(&c, static_cast<uint32_t>(psx_get_cycle_count() - g.clock));
}

// The cycle counter must already hold its restored value when this is called, because the SPU
// clock is set relative to it. Every return of 0 comes before the first write to g.
int spu_snapshot_read(const uint8_t* buf, uint32_t len) {
    if (!buf || !spu_snapshot_len_ok(len)) return 0;
    const bool is_long = (len & ~4u) == kLongBase;
    static Scratch s;  // static: 10 KiB is too much for some host thread stacks
    // The scratch outlives the call, so it is cleared each time: a short section then commits
    // zeroed private voices, and a form without a clock phase gets phase 0. Calls may not overlap.
    std::memset(&s, 0, sizeof s);
    PstCursor c{nullptr, buf, len, 0};
    for (uint16_t& r : s.regs)
        if (!pst_r_u16(&c, &r)) return 0;
    for (int v = 0; v < kHwVoices; ++v)
        if (!read_voice(&c, &s.voices[v], s.voice_env[v])) return 0;
    uint32_t h0, h1, o0, o1;
    if (!pst_r_u32(&c, &s.transfer_addr) || !pst_r_u32(&c, &s.key_on_count) || !pst_r_u32(&c, &s.endx_latch) ||
        !pst_r_u32(&c, &s.kon_latch) || !pst_r_u32(&c, &s.koff_latch) || !r8(&c, &s.irq_flag) ||
        !pst_r_u16(&c, &s.noise_lfsr) || !pst_r_u32(&c, &s.noise_timer) || !pst_r_u32(&c, &s.rev_cur) ||
        !r8(&c, &s.rev_phase) || !pst_r_u32(&c, &h0) || !pst_r_u32(&c, &h1) || !pst_r_u32(&c, &o0) ||
        !pst_r_u32(&c, &o1) || !pst_r_u32(&c, &s.capture_pos) || !read_env(&c, &s.main_env[0]) ||
        !read_env(&c, &s.main_env[1]))
        return 0;
    // The reverb and capture positions address 16-bit samples and so must be even as well as in
    // range; the end latch has one bit for each of the 24 hardware voices.
    if (s.transfer_addr > kRamMask || s.endx_latch > 0xFFFFFFu || s.irq_flag > 1 || s.noise_timer >= 0x20000u ||
        s.rev_cur > 0x7FFFEu || (s.rev_cur & 1u) || s.rev_phase > 1 || s.capture_pos > 0x3FEu || (s.capture_pos & 1u))
        return 0;
    if (is_long) {
        for (int i = 0; i < 24; ++i) {
            uint32_t lo, hi;
            for (uint16_t& r : s.private_regs[i])
                if (!pst_r_u16(&c, &r)) return 0;
            if (!r8(&c, &s.private_modes[i]) || s.private_modes[i] > 3 || !pst_r_u32(&c, &lo) || !pst_r_u32(&c, &hi))
                return 0;
            s.private_owners[i] = lo | (static_cast<uint64_t>(hi) << 32);
            if (!read_voice(&c, &s.voices[kHwVoices + i], s.voice_env[kHwVoices + i])) return 0;
        }
    }
    // Bit 2 of the length tells whether the clock phase follows.
    if (len & 4u) {
        if (!pst_r_u32(&c, &s.phase)) return 0;
    }
    // The whole section checks out: commit.
    std::memcpy(g.regs, s.regs, sizeof g.regs);
    std::memcpy(g.voices, s.voices, sizeof g.voices);
    std::memcpy(g.voice_env, s.voice_env, sizeof g.voice_env);
    std::memcpy(g.main_env, s.main_env, sizeof g.main_env);
    g.transfer_addr = s.transfer_addr;
    g.key_on_count = s.key_on_count;
    g.endx_latch = s.endx_latch;
    g.kon_latch = s.kon_latch;
    g.koff_latch = s.koff_latch;
    g.irq_flag = s.irq_flag;
    g.noise_lfsr = s.noise_lfsr;
    g.noise_timer = s.noise_timer;
    g.rev_cur = s.rev_cur;
    g.rev_phase = s.rev_phase;
    g.rev_in_hold_l = static_cast<int32_t>(h0);
    g.rev_in_hold_r = static_cast<int32_t>(h1);
    g.rev_out_l = static_cast<int32_t>(o0);
    g.rev_out_r = static_cast<int32_t>(o1);
    g.capture_pos = s.capture_pos;
    std::memcpy(g.private_regs, s.private_regs, sizeof g.private_regs);
    std::memcpy(g.private_modes, s.private_modes, sizeof g.private_modes);
    std::memcpy(g.private_owners, s.private_owners, sizeof g.private_owners);
    g.private_enabled = is_long ? 1 : 0;  // a short section clears every private voice
    const uint64_t now = psx_get_cycle_count();
    // Only the part within one frame is kept, so an oversized phase cannot put the clock whole
    // frames back and cause extra rendering.
    const uint64_t back = s.phase % kFrameCycles;
    // Early in a run the counter may be smaller than the phase; the clock then starts at now
    // instead of wrapping below zero.
    g.clock = now >= back ? now - back : now;
    g.clock_valid = 1;
    // Forecasts and queued output come from the state just replaced, so they are dropped once the
    // new one is in place.
    forecast_forget();
    spu_output_flush();
    return 1;
}

// Takes a real snapshot, catch-up included, and hashes three slices of it. The voice slice is 24 *
// 114 = 2,736 bytes from 512, so the rest starts at 3,248 and takes in the private voices and the
// clock phase.
void spu_snapshot_part_digests(SpuSnapshotDigests* out) {
    if (!out) return;
    static std::vector<uint8_t> scratch;  // grows as needed and stays allocated
    const uint32_t n = spu_snapshot_bytes();
    // The buffer never shrinks, so the last digest uses n, not the buffer's size, to leave out
    // bytes of an earlier long section.
    if (scratch.size() < n) scratch.resize(n);
    spu_snapshot_write(scratch.data());
    out->regs = crc32_compute(scratch.data(), 512);
    out->voices = crc32_compute(scratch.data() + 512, 2736);
    out->rest = crc32_compute(scratch.data() + 3248, n - 3248);
}

}  // extern "C"
