// DIV and DIVU into hi and lo, shared by the plain interpreter and the pre-decoded runs.
#pragma once

#include <cstdint>

#include "machine/cpu_state.h"

namespace cvx_interp {

// The results the console gives for a zero divisor and for the one signed quotient that
// overflows (0x80000000 / -1) are kept: guest code relies on them instead of trapping.
inline void divide_into_hilo(CPUState* c, bool is_signed, uint32_t a, uint32_t b) {
    if (is_signed) {
        const int32_t n = static_cast<int32_t>(a), m = static_cast<int32_t>(b);
        if (m == 0) {
            c->lo = n < 0 ? 1u : 0xFFFFFFFFu;
            c->hi = a;
        } else if (a == 0x80000000u && m == -1) {
            c->lo = 0x80000000u;
            c->hi = 0;
        } else {
            c->lo = static_cast<uint32_t>(n / m);
            c->hi = static_cast<uint32_t>(n % m);
        }
    } else if (b == 0) {
        c->lo = 0xFFFFFFFFu;
        c->hi = a;
    } else {
        c->lo = a / b;
        c->hi = a % b;
    }
}

}  // namespace cvx_interp
