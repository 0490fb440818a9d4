/* Game text translation as the guest dispatcher meets it: the call at every dispatched function
 * entry and the one-test skip in front of it. The translation layer defines them
 * (present/text_xlate.cpp), with its tables and start-up in present/text_xlate.h. */
#ifndef CVX_CORE_TEXT_XLATE_HOOKS_H
#define CVX_CORE_TEXT_XLATE_HOOKS_H

#include <stdint.h>

#include "machine/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* At every dispatched guest function entry (callers may skip it while text_xlate_dispatch_armed()
 * is false: it then does nothing). */
void text_xlate_on_dispatch(CPUState* cpu, uint32_t pc);
/* The same call, answering whether it wrote anything: guest RAM (a replacement below the stack
 * pointer, an in-place pass) or an argument register. An answer of 0 means it only read guest RAM
 * and kept its own records, so every answer the dispatcher found about the code, the RAM pages and
 * the registers before it still holds: the interpreter's common roads make this call themselves
 * at their dispatch points and go on as they would without it. */
int text_xlate_dispatch(CPUState* cpu, uint32_t pc);

/* For the interpreter's steady loops, which make many alike rounds of a loop in one step: the
 * calls made so far; the calls that did more than count (a capture, a replacement, an in-place
 * pass); whether calls that would each find what the last one found may be made as counts only
 * (no in-place pass is pending that one of them could come due for); and the count set to what
 * that many such calls leave. */
uint64_t text_xlate_calls_counted(void);
uint64_t text_xlate_call_effects(void);
int text_xlate_calls_may_be_counted(void);
void text_xlate_calls_count_to(uint64_t calls);

#ifdef __cplusplus
}

#include <atomic>

namespace cvx::xlate {
/* Capture and apply switches; read by the dispatcher's one-test skip. */
extern std::atomic<bool> g_capture_on;
extern std::atomic<bool> g_apply_armed;
}  // namespace cvx::xlate

inline bool text_xlate_dispatch_armed() {
    return cvx::xlate::g_capture_on.load(std::memory_order_relaxed) ||
           cvx::xlate::g_apply_armed.load(std::memory_order_relaxed);
}
#endif

#endif
