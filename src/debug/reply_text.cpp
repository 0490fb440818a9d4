#include "debug/reply_text.h"

#include <cstdarg>
#include <cstdio>

void reply_append(std::string* out, const char* fmt, ...) {
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (n <= 0) return;
    if (static_cast<size_t>(n) < sizeof buf) {
        out->append(buf, static_cast<size_t>(n));
        return;
    }
    // A piece that quotes a path can be longer than the stack's room: formatted again into the
    // reply itself, so that it ends where its text does, never mid-path.
    const size_t at = out->size();
    out->resize(at + static_cast<size_t>(n) + 1);
    va_start(ap, fmt);
    std::vsnprintf(&(*out)[at], static_cast<size_t>(n) + 1, fmt, ap);
    va_end(ap);
    out->resize(at + static_cast<size_t>(n));
}
