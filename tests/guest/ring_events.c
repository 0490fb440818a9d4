/* Events for the debug server's rings: main opens a thread and switches to it five times (each
 * switch a context save and a restore), the thread counts and switches back, main prints the
 * count through the kernel and then waits for ever, so the rings can be read while it runs. */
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
static volatile u32 rounds;

static void thread_body(void) {
    for (;;) {
        ++rounds;
        k_ChangeTh(MAIN_THREAD);
    }
}

int main(void) {
    u32 gp;
    __asm__ volatile("move %0, $gp" : "=r"(gp));
    const u32 th = k_OpenTh(thread_body, (u32)&thread_stack[252], gp);
    for (int i = 0; i < 5; ++i) k_ChangeTh(th);
    k_printf("rounds %d\n", (int)rounds);
    for (;;) {
    }
}
