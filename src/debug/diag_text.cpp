#include "debug/diag_text.h"

#include <cstdarg>
#include <cstdio>

extern "C" void diag_append(char* buf, size_t cap, size_t* pos, const char* fmt, ...) {
    if (!buf || *pos >= cap) return;
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(buf + *pos, cap - *pos, fmt, ap);
    va_end(ap);
    if (n < 0 || static_cast<size_t>(n) >= cap - *pos) {
        buf[*pos] = 0;  // a piece that did not fit is not left half written
        *pos = cap;
        return;
    }
    *pos += static_cast<size_t>(n);
}
