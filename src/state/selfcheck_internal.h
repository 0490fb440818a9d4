// Pieces of the rollback self-check that tests reach directly.
#pragma once

#include <cstddef>
#include <cstdint>

// The labels of the compared parts in which two 33-word digest records differ, joined by ","
// (at most 127 characters); returns how many differ.
int psx_selfcheck_parts_diff(const uint32_t* a, const uint32_t* b, char* out, size_t size);
// One draw of the mash generator (xorshift32; a state that becomes 0 restarts at 0xA5A5A5A5).
uint32_t psx_selfcheck_xorshift(uint32_t* state);

// What the machine looks like just before a reload, as the "load ambient pre" line reports it.
struct SelfcheckAmbient {
    uint32_t dirty_resume, irq_resume, irq_chk_pc;
    uint64_t irq_chk_cyc, tot_chk;
    uint32_t fast_m, code_gen;
    uint64_t stores, irqctx;
    int ls_sup, ls_mode, idle_skip, ovl;
    uint32_t txt_div;
    uint64_t kb_clean, kb_mism;
};
// Reads the fields from the running machine.
SelfcheckAmbient psx_selfcheck_ambient_now(void);
// The whole line (newline included) for window `window`, the pass about to run and how the
// reload was reached; returns the length snprintf reports.
int psx_selfcheck_format_ambient(char* out, size_t size, uint32_t window, int pass, const char* via,
                                 const SelfcheckAmbient& a);
