// Instruction cache model: tags and valid bits only, enough to decide hit or miss and charge
// the refill. Each entry stores the word address it caches, so a hit is one compare.
#include "machine/psx_icache.h"

#include <cstdlib>
#include <cstring>

#include "machine/lockstep.h"
#include "machine/slow_features.h"
#include "machine/cycle_scale.h"
#include "machine/psx_cycles.h"
#include "platform/env.h"

// Entries start at 1: bit 1 set means invalid, and 1 equals no word address.
#define CVX_IC_1x4 1u, 1u, 1u, 1u
#define CVX_IC_1x16 CVX_IC_1x4, CVX_IC_1x4, CVX_IC_1x4, CVX_IC_1x4
#define CVX_IC_1x64 CVX_IC_1x16, CVX_IC_1x16, CVX_IC_1x16, CVX_IC_1x16
#define CVX_IC_1x256 CVX_IC_1x64, CVX_IC_1x64, CVX_IC_1x64, CVX_IC_1x64

extern "C" {
uint32_t g_psx_icache_tv[1024] = {CVX_IC_1x256, CVX_IC_1x256, CVX_IC_1x256, CVX_IC_1x256};
uint64_t g_psx_icache_gen = 1;
int32_t g_psx_icache_active = -1;
}

namespace {

constexpr uint32_t kEntries = 1024;
constexpr uint32_t kInvalid = 2;  // bit 1 of an entry
constexpr uint32_t kUncachedAbove = 0x9FFFFFFFu;  // KSEG1 and KSEG2 bypass the cache

enum ShadowState { kShadowIdle = 0, kShadowRecording = 1, kShadowReplaying = 2 };

int32_t s_env_icache = -1;  // cached "PSX_ICACHE", -1 until read
int32_t s_icache_shadow_state = kShadowIdle;
uint32_t s_icache_shadow_entry[kEntries];
uint32_t s_icache_shadow_live[kEntries];

int32_t read_env_switch() {
    return cvx::platform::env_flag_on_unless_zero("PSX_ICACHE") ? 1 : 0;
}

// Lockstep replay re-runs guest code that already ran once; only the overlay shadow's own
// replay, which works on its saved copy of the cache, may touch the entries then.
inline bool blocked_by_replay() {
    return g_ls_replay_active && s_icache_shadow_state != kShadowReplaying;
}

inline bool model_on() {
    if (g_psx_icache_active < 0) {
        g_psx_icache_active = psx_icache_enabled();
        psx_slow_feature_set(PSX_SLOW_ICACHE_UNRESOLVED, 0);
    }
    return g_psx_icache_active != 0;
}

inline uint32_t* line_of(uint32_t addr) { return &g_psx_icache_tv[(addr >> 2) & 0x3FCu]; }

// Tags all four words of the line with their own addresses; word i is valid when bit i of
// `valid` is set.
inline void tag_line(uint32_t addr, uint32_t valid) {
    psx_icache_gen_move();
    uint32_t* line = line_of(addr);
    const uint32_t base = addr & 0xFFFFFFF0u;
    for (uint32_t i = 0; i < 4; ++i) line[i] = base + 4 * i + (((valid >> i) & 1u) ? 0 : kInvalid);
}

__attribute__((noinline)) void fetch_miss(CPUState* cpu, uint32_t addr) {
    if (blocked_by_replay() || !model_on()) return;
    if (cpu) {
        // The refill stall covers a pending load delay.
        cpu->ld_delay[cpu->ld_index] = 0;
        cpu->ld_index = 0;
    }
    uint32_t cost = 4;
    if (addr <= kUncachedAbove) {
        // The refill streams from the missed word to the end of the line; earlier words stay
        // invalid.
        const uint32_t w = (addr >> 2) & 3u;
        tag_line(addr, 0xFu & (0xFu << w));
        cost = 7 - w;
    }
    if (g_psx_gcs_recip_q16 != 0x10000u) {
        cost = psx_gcs_scale(cost);
        if (cost == 0) return;
    }
    psx_advance_cycles(cost);
}

void copy_entries(uint32_t* dst, const uint32_t* src) {
    if (dst == g_psx_icache_tv) psx_icache_gen_move();
    std::memcpy(dst, src, kEntries * sizeof(uint32_t));
}

}  // namespace

extern "C" {

// A hit changes nothing whether or not the model is on or a replay runs, so the tag compare
// comes first and is all a hit costs.
void psx_icache_fetch(CPUState* cpu, uint32_t addr) {
    if (g_psx_icache_tv[(addr >> 2) & (kEntries - 1)] == addr) return;
    fetch_miss(cpu, addr);
}

void psx_icache_fetch_miss(CPUState* cpu, uint32_t addr) { psx_icache_fetch(cpu, addr); }

void psx_icache_fetch_fn(CPUState* cpu, uint32_t addr) { psx_icache_fetch(cpu, addr); }

void psx_icache_isc_store(uint32_t cache_ctrl, uint32_t addr, uint32_t value) {
    if (blocked_by_replay() || !model_on()) return;
    // Only the code cache with a tag or data store bit set takes the isolated store.
    if (!(cache_ctrl & 0x800u) || !(cache_ctrl & 0x7u)) return;
    const uint32_t valid = (cache_ctrl & 0x4u) ? (value << (8 * (addr & 3u))) & 0xFu : 0;
    tag_line(addr, valid);
}

int psx_icache_enabled(void) {
    if (s_env_icache < 0) s_env_icache = read_env_switch();
    return s_env_icache;
}

void psx_icache_reset(void) {
    s_env_icache = read_env_switch();
    g_psx_icache_active = s_env_icache;
    psx_slow_feature_set(PSX_SLOW_ICACHE_UNRESOLVED, g_psx_icache_active < 0);
    for (uint32_t i = 0; i < kEntries; ++i) g_psx_icache_tv[i] = 1;
    psx_icache_gen_move();
}

int psx_icache_shadow_record_begin(void) {
    if (s_icache_shadow_state != kShadowIdle) return 0;
    s_icache_shadow_state = kShadowRecording;
    copy_entries(s_icache_shadow_entry, g_psx_icache_tv);
    return 1;
}

int psx_icache_shadow_replay_begin(void) {
    if (s_icache_shadow_state != kShadowRecording) return 0;
    s_icache_shadow_state = kShadowReplaying;
    copy_entries(s_icache_shadow_live, g_psx_icache_tv);
    copy_entries(g_psx_icache_tv, s_icache_shadow_entry);
    return 1;
}

void psx_icache_shadow_replay_end(void) {
    if (s_icache_shadow_state != kShadowReplaying) return;
    copy_entries(g_psx_icache_tv, s_icache_shadow_live);
    s_icache_shadow_state = kShadowIdle;
}

void psx_icache_shadow_abort(void) {
    if (s_icache_shadow_state == kShadowReplaying) copy_entries(g_psx_icache_tv, s_icache_shadow_live);
    s_icache_shadow_state = kShadowIdle;
}

void psx_icache_snapshot_write(uint8_t out[4096]) {
    for (uint32_t i = 0; i < kEntries; ++i) {
        const uint32_t v = g_psx_icache_tv[i];
        out[4 * i] = (uint8_t)v;
        out[4 * i + 1] = (uint8_t)(v >> 8);
        out[4 * i + 2] = (uint8_t)(v >> 16);
        out[4 * i + 3] = (uint8_t)(v >> 24);
    }
}

int psx_icache_snapshot_read(const uint8_t* data, uint32_t size) {
    if (!data || size != PSX_ICACHE_SNAPSHOT_BYTES) return 0;
    psx_icache_gen_move();
    for (uint32_t i = 0; i < kEntries; ++i) {
        const uint8_t* p = data + 4 * i;
        g_psx_icache_tv[i] = (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
    }
    return 1;
}

}  // extern "C"
