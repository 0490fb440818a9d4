/* Building a reply line piece by piece: printf-style text appended to a string. */
#ifndef CVX_DEBUG_REPLY_TEXT_H
#define CVX_DEBUG_REPLY_TEXT_H

#include <string>

/* Appends the formatted text, whole however long. */
void reply_append(std::string* out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

#endif
