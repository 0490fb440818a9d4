/* The data-write breakpoint program with the watched store an unaligned one (SWR into the
 * word's upper three bytes) and the debug vector installed as a k0 stub, printed through the
 * kernel. */
#include "nk_kcall.h"

NK_KFN(k_printf, 0xA0, 0x3F)
int k_printf(const char* fmt, ...);

#define DATA_BREAK_PRINT 1
#define DATA_BREAK_STORE "swr %1, 1(%0)"
#define DATA_BREAK_STUB 1
#include "cop0_data_break.inc"
