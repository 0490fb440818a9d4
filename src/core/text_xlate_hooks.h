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
