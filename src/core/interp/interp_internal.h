// Shared between the interpreter's source files.
#pragma once

#include <cstdint>

#include "machine/cpu_state.h"
#include "core/interp/interp.h"
#include "machine/interp_evidence.h"
#include "machine/dirty_ram.h"
#include "machine/memory.h"

namespace cvx_interp {

// Cached host pointer to main RAM (fetched once; the array never moves).
extern uint8_t* g_interp_ram;
__attribute__((always_inline)) inline uint8_t* interp_ram() {
    if (__builtin_expect(g_interp_ram == nullptr, 0)) g_interp_ram = memory_get_ram_ptr();
    return g_interp_ram;
}

// fetch_word for the run loops' per-instruction fetch, inlined.
inline uint32_t fetch_insn(uint32_t phys) {
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "guest words are read in host order");
    phys &= 0x1FFFFFFFu;
    if ((phys & 0x1F800000u) == 0) phys &= g_psx_ram_mask;
    if (phys > g_psx_ram_mask - 3u) return 0xFFFFFFFFu;  // outside main RAM: nothing to run there
    uint32_t w;
    __builtin_memcpy(&w, interp_ram() + phys, 4);
    return w;
}

// The delay-slot instruction of the branch being executed entered an exception (0 at rest), and
// that branch's taken destination (the load-delay slot's settling reads it after the branch).
extern int32_t s_slot_exception;
extern uint32_t s_branch_target;

// The executed-code bitmaps for the instruction at pc: the first time a word of RAM executes,
// its word bit and its page bit are set (the page bit is set with the first word bit of its page
// and cleared with all of them).
inline void note_executed(uint32_t pc) {
    const uint32_t phys = pc & 0x1FFFFFFFu;
    if (phys < g_psx_ram_size) {
        uint32_t& word = g_dirty_ram_exec_pc_bitmap[phys >> 7];
        const uint32_t bit = 1u << ((phys >> 2) & 31u);
        if (__builtin_expect(!(word & bit), 0)) {
            word |= bit;
            g_dirty_ram_exec_page_bitmap[phys >> 17] |= 1u << ((phys >> 12) & 31u);
        }
    }
}

// Records a refusal; answers 1.
uint32_t refuse(uint32_t pc, uint32_t insn, const char* reason);
// Routes an interpreted call (JAL, JALR with rd 31) after its delay slot ran.
uint32_t route_call(CPUState* cpu, uint32_t pc, uint32_t target, bool is_jal, uint32_t* next_pc);
// Nonzero while verify mode replays a run whose closing JAL the fast path ran up to its delay
// slot: route_call then leaves the call where the fast path left it (the PC at the callee), to be
// routed once after the comparison.
extern int32_t s_calls_held;
// How the last routed call ended, for the call/return ring (codes as the ring documents).
extern uint32_t g_route_end;
// The call/return ring's slot for a JALR at `pc` in the armed range (start fields filled), and
// its end fields once the call was routed.
void* callret_begin(CPUState* cpu, uint32_t pc, uint32_t target);
void callret_end(void* entry, CPUState* cpu, uint32_t code);
// Instruction count at the interpreter's last interrupt check.
extern uint64_t s_last_pump_insns;
// psx_check_interrupts with `pc` as the safe resume PC and `site` as the pump site for its
// duration (site < 0: the site is left as it is); both are put back afterwards.
void check_with_safe_pc(CPUState* cpu, uint32_t pc, int32_t site);
// The running mod span's physical bounds (both 0: none).
extern uint32_t s_span_lo, s_span_hi;
inline bool in_span(uint32_t pc) {
    const uint32_t p = pc & 0x1FFFFFFFu;
    return p >= s_span_lo && p < s_span_hi;
}

// What a dispatch to a recent branch target finds from the target alone, kept with the target:
// a taken branch mostly goes where it went before. The folded address and the dirty and
// in-place answers are good while the answer generation and the RAM mask stand; the PC-table
// slot while it still holds the address; the dispatch-bitmap note while the code-write
// generation stands (every clearing of those bitmaps moves it).
struct TargetAnswer {
    uint32_t pc, ram_mask;
    uint64_t gen;
    uint32_t phys;          // pc folded
    bool clean;             // !dirty_ram_is_dirty(pc)
    bool text_ok;           // clean game text in main RAM that an in-place dispatch may enter
    bool whole_page;        // an entry whose page test the address answers while the tables are empty
    DirtyRamPcEntry* slot;  // pc's PC-table slot (null: not looked up yet, or the table was full)
    uint64_t marked_gen;    // code-write generation at which pc's dispatch-bitmap bits were set (0: never)
    bool common;            // text_ok and whole_page, and no counted site: what the common transfer asks of pc
};
constexpr uint32_t kTargetAnswers = 1024;
extern TargetAnswer s_target_answers[kTargetAnswers];
// Takes pc's answers again (pc not 0; an empty entry holds PC 0).
void target_answer_fill(TargetAnswer& e, uint32_t pc);
// pc's answers, current.
__attribute__((always_inline)) inline TargetAnswer& target_answer(uint32_t pc) {
    TargetAnswer& e = s_target_answers[(pc >> 2) & (kTargetAnswers - 1u)];
    if (__builtin_expect(e.pc != pc || e.gen != g_dirty_ram_answer_gen || e.ram_mask != g_psx_ram_mask, 0))
        target_answer_fill(e, pc);
    return e;
}
// !dirty_ram_is_dirty(pc), pc not 0.
inline bool target_clean(uint32_t pc) { return target_answer(pc).clean; }

}  // namespace cvx_interp
