/*
 * Formats in two passes, one that measures the text and one that fills a string of that size.
 */
#include "base/string_format.h"

#include <cstdio>

std::string string_vprintf(const char* fmt, va_list ap) {
    va_list again;
    // Measuring uses up this copy, which leaves `ap` fresh for the second pass.
    va_copy(again, ap);
    const int n = std::vsnprintf(nullptr, 0, fmt, again);
    va_end(again);
    if (n <= 0) return std::string();
    std::string out(static_cast<size_t>(n), '\0');
    std::vsnprintf(out.data(), out.size() + 1, fmt, ap);
    return out;
}

std::string string_printf(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string out = string_vprintf(fmt, ap);
    va_end(ap);
    return out;
}
