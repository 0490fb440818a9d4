/* Bounded text building shared by the diagnostic commands and reports: formats at *pos inside
 * buf; once something did not fit, *pos stays at cap and later appends do nothing. */
#ifndef CVX_DEBUG_DIAG_TEXT_H
#define CVX_DEBUG_DIAG_TEXT_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

void diag_append(char* buf, size_t cap, size_t* pos, const char* fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 4, 5)))
#endif
    ;

#ifdef __cplusplus
}
#endif

#endif
