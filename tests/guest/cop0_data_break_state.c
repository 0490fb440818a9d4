/* The data-write breakpoint program with a wait of some frames before arming DCIC and another
 * between arming and the stores, so that a machine state saved during the second wait holds DCIC
 * armed while a fresh run of the program has not armed it yet; printed through the kernel. */
#include "nk_kcall.h"

NK_KFN(k_printf, 0xA0, 0x3F)
int k_printf(const char* fmt, ...);

/* About 30 frames of guest time. */
static void wait_frames(void) {
    for (volatile u32 i = 0; i < 750000u; ++i) {
    }
}

#define DATA_BREAK_PRINT 1
#define DATA_BREAK_WAIT wait_frames
#include "cop0_data_break.inc"
