#include "debug/reply_text.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

void reply_append(std::string* out, const char* fmt, ...) {
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (n > 0) out->append(buf, static_cast<size_t>(std::min(n, static_cast<int>(sizeof buf) - 1)));
}
