/* Two guest threads through the kernel's thread calls: main opens a thread and switches to it,
 * the thread prints and switches back for ever, and main's code then ends. The run must end
 * there, each line printed once (the thread is not resumed from its stale context). */
#include "nk_kcall.h"

NK_KFN(k_printf, 0xA0, 0x3F)
NK_KFN(k_OpenTh, 0xB0, 0x0E)
NK_KFN(k_ChangeTh, 0xB0, 0x10)
NK_START

int k_printf(const char* fmt, ...);
u32 k_OpenTh(void (*pc)(void), u32 sp, u32 gp);
u32 k_ChangeTh(u32 thread);

#define MAIN_THREAD 0xFF000000u

static u32 thread_stack[256];

static void thread_body(void) {
    for (;;) {
        k_printf("in thread\n");
        k_ChangeTh(MAIN_THREAD);
        k_printf("thread resumed\n");
    }
}

int main(void) {
    u32 gp;
    __asm__ volatile("move %0, $gp" : "=r"(gp));
    const u32 th = k_OpenTh(thread_body, (u32)&thread_stack[252], gp);
    k_printf("opened %x\n", th & 0xFFFFu);
    k_ChangeTh(th);
    k_printf("back to main\n");
    return 0;
}
