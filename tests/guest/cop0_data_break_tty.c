/* The data-write breakpoint program, printing its results through the kernel as well. */
#include "nk_kcall.h"

NK_KFN(k_printf, 0xA0, 0x3F)
int k_printf(const char* fmt, ...);
#define DATA_BREAK_PRINT 1
#include "cop0_data_break.inc"
