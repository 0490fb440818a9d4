/* System calls and a CPU exception under the native kernel. SYSCALL codes 0 and 4 and up reach
 * the kernel's system-call handling: code 0 does nothing, 4 and up deliver the unknown-system-
 * call event (class 0xF0000010, spec 0x4000); both come back after the SYSCALL with every
 * register as it was. Then a load from an odd address raises an address error, which the
 * kernel has no handler for: the run must stop naming it, never look like a normal end. */
#include "nk_kcall.h"

NK_KFN(k_printf, 0xA0, 0x3F)
NK_KFN(OpenEvent, 0xB0, 0x08)
NK_KFN(TestEvent, 0xB0, 0x0B)
NK_KFN(EnableEvent, 0xB0, 0x0C)
NK_START

int k_printf(const char* fmt, ...);
u32 OpenEvent(u32 cls, u32 spec, u32 mode, void (*handler)(void));
u32 TestEvent(u32 ev);
u32 EnableEvent(u32 ev);

/* SYSCALL with a0 = code while v0, s0 and t0 hold marks; answers whether all came back. */
static u32 syscall_keeps_registers(u32 code) {
    u32 v0, s0, t0;
    __asm__ volatile(".set push\n.set noreorder\n"
                     "  move $a0, %3\n  li $v0, 0x1234\n  li $s0, 0x5678\n  li $t0, 0x9ABC\n"
                     "  syscall\n  nop\n"
                     "  move %0, $v0\n  move %1, $s0\n  move %2, $t0\n.set pop\n"
                     : "=r"(v0), "=r"(s0), "=r"(t0)
                     : "r"(code)
                     : "$2", "$4", "$8", "$16", "memory");
    return v0 == 0x1234 && s0 == 0x5678 && t0 == 0x9ABC;
}

int main(void) {
    const u32 ev = OpenEvent(0xF0000010u, 0x4000u, 0x2000u, 0);
    EnableEvent(ev);
    const u32 kept0 = syscall_keeps_registers(0);
    const u32 seen0 = TestEvent(ev);
    const u32 kept9 = syscall_keeps_registers(9);
    const u32 seen9 = TestEvent(ev);
    k_printf("syscall 0 kept %d event %d\n", kept0, seen0);
    k_printf("syscall 9 kept %d event %d\n", kept9, seen9);
    volatile u32 odd = 0x80100001u;
    k_printf("loaded %x\n", *(volatile u32*)odd);
    return 0;
}
