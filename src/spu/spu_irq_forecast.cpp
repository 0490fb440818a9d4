// The earliest output frame whose rendering can raise the SPU's interrupt, so the machine core
// services the SPU only then instead of at every sample boundary.
//
// The sample loop checks the interrupt address at three kinds of sound-RAM access: a voice's
// block fetch, the four capture-buffer writes of every frame and the reverb's work-area reads
// and writes every other frame. Between two changes from outside the loop (a register write, a
// transfer, a key on or off, a state load) the loop is a fixed function of its state, so where
// each of those accesses falls can be worked out ahead: the capture position and the reverb's
// address move by 2 a step, a voice fetches its next block when its pitch has carried it past
// 28 samples. A voice's next block address follows the flags of the block it plays, read here
// from sound RAM; a block in a part of RAM the loop itself writes (the capture buffers, the
// reverb's work area while reverb writes) may change before it is fetched, so the forecast ends
// there. A pitch-modulated voice is taken at the fastest pitch, which fetches earliest. The
// forecast is never later than the loop's first check of the interrupt address's unit; it may be
// earlier (the loop then only finds nothing there and the next forecast is made).
#include "spu/spu_ctrl.h"

#include "machine/psx_cycles.h"
#include "spu/spu_internal.h"

namespace cvx_spu {

bool g_forecast_valid = false;

namespace {

// Frames looked ahead at most: a forecast that finds nothing this far is made again when the
// loop reaches its end.
constexpr uint32_t kHorizon = 1024;
constexpr uint32_t kReverbStepFrames = 2;
// The guest cycle at which the forecast frame ends (rendered by then), valid while
// g_forecast_valid and the loop has not rendered it.
uint64_t s_at = 0;

// The reverb's sound-RAM accesses in one step (reverb_step's order does not matter here, only the
// set): the register holding the offset, the register whose value * 8 is taken off it (0: none),
// the bytes added, and whether the access is made only while reverb writes (an all-pass filter
// writes its own address then; it reads only the one its delay register points to).
struct RevAccess {
    uint16_t reg;
    uint16_t back;
    int16_t extra;
    bool writing_only;
};
constexpr RevAccess kRevAccesses[] = {
    {0x1D4, 0, -2, false}, {0x1E0, 0, 0, false}, {0x1D4, 0, 0, false}, {0x1D6, 0, -2, false},
    {0x1E2, 0, 0, false},  {0x1D6, 0, 0, false}, {0x1E4, 0, -2, false}, {0x1F2, 0, 0, false},
    {0x1E4, 0, 0, false},  {0x1E6, 0, -2, false}, {0x1F0, 0, 0, false}, {0x1E6, 0, 0, false},
    {0x1D8, 0, 0, false},  {0x1DC, 0, 0, false}, {0x1E8, 0, 0, false}, {0x1EC, 0, 0, false},
    {0x1DA, 0, 0, false},  {0x1DE, 0, 0, false}, {0x1EA, 0, 0, false}, {0x1EE, 0, 0, false},
    {0x1F4, 0x1C0, 0, false}, {0x1F4, 0, 0, true}, {0x1F6, 0x1C0, 0, false}, {0x1F6, 0, 0, true},
    {0x1F8, 0x1C2, 0, false}, {0x1F8, 0, 0, true}, {0x1FA, 0x1C2, 0, false}, {0x1FA, 0, 0, true},
};

int64_t mod(int64_t a, int64_t m) {
    const int64_t r = a % m;
    return r < 0 ? r + m : r;
}

// Frames until the capture position writes into the unit at byte `unit_addr` (all four buffers
// write at the same position).
uint32_t capture_frames(uint32_t unit_addr) {
    if (unit_addr >= 0x1000u) return kHorizon;
    const uint32_t o = unit_addr & 0x3FFu, cp = g.capture_pos;
    if (((cp - o) & 0x3FFu) <= 6u) return 0;
    return ((o - cp) & 0x3FFu) >> 1;
}

// Frames until a reverb step touches the unit at byte `unit_addr`.
uint32_t reverb_frames(uint32_t unit_addr, bool writing) {
    const uint32_t base = static_cast<uint32_t>(g.regs[R_MBASE]) * 8u;
    if (unit_addr < base) return kHorizon;
    const uint32_t first = g.rev_phase == 1 ? 0u : 1u;  // the frame of the next step
    // A work address below the area or odd (only a state from elsewhere holds one) does not move
    // by 2 a step from the first step on: looked at again after that step.
    if (g.rev_cur < base || (g.rev_cur & 1u)) return first;
    const int64_t size = kRamBytes - base;
    const int64_t rel = g.rev_cur - base, window = unit_addr - base;
    uint64_t steps = ~uint64_t{0};
    for (const RevAccess& a : kRevAccesses) {
        if (a.writing_only && !writing) continue;
        int64_t off = static_cast<int64_t>(g.regs[a.reg / 2]) * 8 + a.extra;
        if (a.back) off -= static_cast<int64_t>(g.regs[a.back / 2]) * 8;
        const int64_t t = mod(rel + off, size);
        const int64_t ahead = mod(t - window, size);
        const uint64_t n = ahead <= 6 ? 0 : static_cast<uint64_t>(mod(window - t, size)) / 2u;
        if (n < steps) steps = n;
    }
    const uint64_t frames = first + steps * kReverbStepFrames;
    return frames < kHorizon ? static_cast<uint32_t>(frames) : kHorizon;
}

// The frame of a voice's j-th fetch from now (0-based): the first frame at whose start its
// sample index has passed 27 for the (j+1)-th time, at `step` a frame. kHorizon when beyond.
uint32_t fetch_frame(uint32_t idx, uint32_t phase, uint32_t step, uint32_t j) {
    const int64_t need = 28 * static_cast<int64_t>(j + 1) - idx;
    if (need <= 0) return 0;
    if (step == 0) return kHorizon;
    const int64_t num = need * 4096 - phase;
    const int64_t f = (num + step - 1) / step;
    return f < kHorizon ? static_cast<uint32_t>(f) : kHorizon;
}

// Frames until voice `vi` fetches a block covering the unit at byte `unit_addr`, or reads a block
// the loop may rewrite first; `limit` is the best found so far (nothing later matters).
uint32_t voice_frames(int vi, uint32_t unit_addr, uint32_t pmon, uint16_t c, uint32_t limit) {
    const Voice& v = g.voices[vi];
    const bool hw = vi < kHwVoices;
    const uint16_t* r = hw ? &g.regs[vi * 8] : g.private_regs[vi - kHwVoices];
    const uint32_t pitch = r[2];
    // A voice that makes nothing stays so until a register write (the sample loop's rule), and a
    // voice bound to a mod's sample bank reads no sound RAM.
    if (!(v.active || (hw && (pitch != 0 || v.sample_idx > 27))) || v.bank != 0) return limit;
    if (v.sample_idx > 31 || v.phase > 0xFFFu) return 0;  // not a state the loop leaves
    uint32_t step = hw && vi > 0 && ((pmon >> vi) & 1u) ? 0x4000u : pitch;
    if (step > 0x4000u) step = 0x4000u;
    const uint32_t written_from = (c & 0x80u) ? static_cast<uint32_t>(g.regs[R_MBASE]) * 8u : kRamBytes;
    uint32_t cur = v.cur_addr, rep = v.repeat_addr, flags = v.flags;
    for (uint32_t j = 0;; ++j) {
        const uint32_t f = fetch_frame(v.sample_idx, v.phase, step, j);
        if (f >= limit) return limit;
        // fetch_block's address rule.
        if (flags & 1u) cur = rep & kRamMask;
        uint32_t a = cur & kRamMask, next;
        if (a + 16 > kRamBytes) {
            a = 0;
            next = 16;
        } else {
            next = (a + 16) & kRamMask;
        }
        if (unit_addr + 8 > a && unit_addr < a + 16) return f;
        if (a < 0x1000u || a + 16 > written_from) return f;
        flags = g.ram[a + 1];
        if (flags & 4u) rep = a;
        cur = next;
    }
}

// kNone: the loop cannot raise the interrupt until something from outside changes its state.
constexpr uint32_t kNone = ~0u;

uint32_t forecast_frames() {
    const uint16_t c = ctrl();
    if (!irq_enabled(c) || g.irq_flag) return kNone;
    const uint32_t unit_addr = static_cast<uint32_t>(g.regs[R_IRQ_ADDR]) * 8u;
    uint32_t best = capture_frames(unit_addr);
    const uint32_t rev = reverb_frames(unit_addr, (c & 0x80u) != 0);
    if (rev < best) best = rev;
    const uint32_t pmon = g.regs[R_PMON] | (static_cast<uint32_t>(g.regs[R_PMON_HI]) << 16);
    const int voices = g.private_enabled ? kAllVoices : kHwVoices;
    for (int vi = 0; vi < voices && best > 0; ++vi) best = voice_frames(vi, unit_addr, pmon, c, best);
    return best;
}

}  // namespace

void forecast_forget() {
    g_forecast_valid = false;
    psx_devices_schedule_touched();
}

}  // namespace cvx_spu

using namespace cvx_spu;

extern "C" {

uint64_t spu_irq_forecast_cycle(void) {
    // Kept while the loop has not rendered the forecast frame: rendering is the evolution the
    // forecast followed, and everything else that changes the loop's state forgets it.
    if (g_forecast_valid && g.clock < s_at) return s_at;
    if (!g.clock_valid) return ~uint64_t{0};
    const uint32_t k = forecast_frames();
    if (k == kNone) s_at = ~uint64_t{0};
    else s_at = g.clock + static_cast<uint64_t>(k + (k < kHorizon ? 1u : 0u)) * kFrameCycles;
    g_forecast_valid = true;
    return s_at;
}

void spu_irq_forecast_forget(void) { forecast_forget(); }

}  // extern "C"
