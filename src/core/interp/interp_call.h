// The common call: a call from interpreted code to clean game text whose nested dispatch the
// interpreter makes without the tests the switches settle (shared by the call's routing and the
// interpreter dispatch it makes).
#pragma once

#include <cstdint>

#include "core/bios_dispatch.h"
#include "machine/cpu_state.h"
#include "core/interp/interp_fast_internal.h"
#include "core/interp/interp_internal.h"
#include "core/interp/interp_transfer.h"
#include "machine/bios_registry.h"
#include "core/mod_function_replacement.h"

namespace cvx_interp {

// Whether a call the interpreter makes (JAL, or JALR linking ra) to a target whose current answers
// are `a` takes the common road: no slow feature, dispatch switch or native replacement armed, no
// debug poll or recursion trip due at the callee's dispatch, the built-in backend active with its
// empty table and the fast path on, and the target clean game text (its answers' `common`). Every
// test the call's routing, the nested dispatcher loop's first dispatch and the interpreter's
// dispatch body make before the callee's records then answers as here, so the road makes those
// records itself (dispatch_call_clean_text). A word kept by setters stands in for the switches it
// covers (verify mode checks both against their switches at every such call).
__attribute__((always_inline)) inline bool common_call(const TargetAnswer& a) {
    const uint32_t rare = g_psx_interp_slow_armed | g_psx_dispatch_switches |
                          static_cast<uint32_t>(g_psx_mod_function_replacements);
    return __builtin_expect(rare == 0, 1) && __builtin_expect(a.common, 1) && __builtin_expect(!debug_poll_next(), 1) &&
           g_psx_dispatch_depth < s_recursion_limit && psx_bios_active &&
           psx_bios_active->dispatch_call == OpenBIOS_psx_dispatch_call && OpenBIOS_dispatch_config.count == 0 &&
           fast_path_on();
}

// Verify mode, at every call from `pc` common_call let through: the words it read must be what their
// switches answer, and the tests they stand in for must answer as it assumed.
void check_common_call(uint32_t pc, uint32_t target, const TargetAnswer& a);

// The interpreter dispatch of clean game text at `pc` made for the common call (see common_call),
// after its dispatcher pass answered the table and ran nothing but its trace: dirty_ram_dispatch's
// records and run, the tests that common_call settled left out. `offer`: the dispatcher's config.
// Answers 0 when the interpreter did not handle pc, 2 when the callee's chain came back to `stop`
// and the interrupt check there was the quiet one (nothing ran since, the PC left at `stop`, no
// call bail), else 1.
int dispatch_clean_text(CPUState* c, uint32_t pc, uint32_t stop, uint32_t call_sp, const PsxBiosDispatchConfig* offer,
                        TargetAnswer& a);

}  // namespace cvx_interp
