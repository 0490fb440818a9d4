// The overlay loader's state as its own files (dispatch, shadow diff, diagnostics) share it.
// Nothing outside src/overlay includes this.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "machine/cpu_state.h"
#include "overlay/overlay_manifest.h"

#include "overlay/overlay_callbacks.h"

namespace cvx_overlay {

void fill_callbacks();

constexpr int kCandCap = 32768;
constexpr int kCacheCap = 4096;

struct Candidate {
    uint32_t entry;    // physical
    uint32_t segment;  // top three bits
    void (*function)(CPUState*);
    uint32_t range_start[OVERLAY_MAX_RANGES];  // physical
    uint32_t range_len[OVERLAY_MAX_RANGES];
    int32_t range_count;
    uint32_t crc;
    uint32_t val_gen;
    int32_t state;  // 0 matches, 1 stale, 2 blacklisted
    int32_t dll;
    uint8_t tier;
    int32_t next;
    uint32_t diff_passes;
    int32_t device_touch;
};

extern Candidate g_cand[kCandCap];
extern int32_t g_cand_count;
extern int32_t g_valid_count;
extern void (*g_flush_table[kCacheCap])(void);

// Diff settings and shadow state (shadow diff file).
extern int g_diff_mode;
extern uint32_t g_diff_addr;
extern int g_shadow_running;
extern int32_t g_shadow_cand;
extern int s_native_exec_flag;
bool cand_selected_for_diff(int32_t c);
void run_shadow_diff(CPUState* cpu, int32_t c, uint32_t pc);
uint64_t shadow_calls();
// Runs a candidate's function with the flush bookkeeping of a native call.
void call_candidate_function(int32_t c, CPUState* cpu);

// The loader's last message (256 bytes, each replacing the one before).
void logf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
uint64_t diffgate_refusals();

}  // namespace cvx_overlay
