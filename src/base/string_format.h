// printf-style formatting into a std::string of whatever length the text needs: a message that
// quotes a path comes out whole, never cut to a buffer.
#pragma once

#include <cstdarg>
#include <string>

std::string string_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// `ap` is used up, as vsnprintf uses it.
std::string string_vprintf(const char* fmt, va_list ap) __attribute__((format(printf, 1, 0)));
