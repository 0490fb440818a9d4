#include "kernel/kernel_fatal.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "machine/debug_hooks.h"

extern "C" void kernel_fatal(const char* fmt, ...) {
    static char text[512];  // static: the halt keeps the text as the run's reason
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    size_t n = std::strlen(text);
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r')) text[--n] = '\0';
    psx_fatal_halt(text);
}
