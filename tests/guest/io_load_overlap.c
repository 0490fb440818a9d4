/* Loads from on-die I/O registers and the instructions after them, timed with root counter 2 on
 * the system clock:
 *   nops     the cycles of 32 loads from I_STAT, each followed by s independent nops (s = 0..7)
 *   use      the same loads, each followed by its delay slot and 7 more slots, the loaded
 *            register used in slot s of those 7 (s = 1..7)
 *   restart  counter 2 read right after a mode write restarts it, in the compiler's layout of
 *            timers_console.c (value, mode, andi, sltiu, value, the second read on a line of
 *            its own), first from a cold instruction cache, then warm
 * Each timed block runs twice in a row and the second run is printed, so its code is cached. */
#include "nk_kcall.h"

NK_KFN(k_printf, 0xA0, 0x3F)
NK_START

int k_printf(const char* fmt, ...);

#define T2_MODE (*(volatile u32*)0x1F801124u)

#define STR_(x) #x
#define STR(x) STR_(x)

/* The block between two reads of counter 2's value (t9 holds 0x1F800000), run twice. */
#define TIMED(name, body)                                                           \
    static u32 name(void) {                                                         \
        u32 a, b, n;                                                                \
        __asm__ volatile(".set push\n.set noreorder\n"                              \
                         "lui $t9, 0x1F80\n"                                        \
                         "li %2, 2\n"                                               \
                         "1:\n"                                                     \
                         "lw %0, 0x1120($t9)\n"                                     \
                         "nop\n" body                                               \
                         "lw %1, 0x1120($t9)\n"                                     \
                         "addiu %2, %2, -1\n"                                       \
                         "bnez %2, 1b\n"                                            \
                         "nop\n"                                                    \
                         ".set pop\n"                                               \
                         : "=&r"(a), "=&r"(b), "=&r"(n)                             \
                         :                                                          \
                         : "t7", "t8", "t9", "memory");                             \
        return (b - a) & 0xFFFFu;                                                   \
    }

#define NOPS(s) ".rept " STR(s) "\nnop\n.endr\n"
#define LOADS_NOPS(s) ".rept 32\nlw $t8, 0x1070($t9)\n" NOPS(s) ".endr\n"
#define LOADS_USE(s) ".rept 32\nlw $t8, 0x1070($t9)\nnop\n" NOPS(s - 1) "addu $t7, $t7, $t8\n" NOPS(7 - s) ".endr\n"

TIMED(nops0, LOADS_NOPS(0))
TIMED(nops1, LOADS_NOPS(1))
TIMED(nops2, LOADS_NOPS(2))
TIMED(nops3, LOADS_NOPS(3))
TIMED(nops4, LOADS_NOPS(4))
TIMED(nops5, LOADS_NOPS(5))
TIMED(nops6, LOADS_NOPS(6))
TIMED(nops7, LOADS_NOPS(7))
TIMED(use1, LOADS_USE(1))
TIMED(use2, LOADS_USE(2))
TIMED(use3, LOADS_USE(3))
TIMED(use4, LOADS_USE(4))
TIMED(use5, LOADS_USE(5))
TIMED(use6, LOADS_USE(6))
TIMED(use7, LOADS_USE(7))

/* Counter 2's value right after the mode write that restarts it. */
static u32 restart(void) {
    u32 a, b;
    __asm__ volatile(".set push\n.set noreorder\n"
                     "lui $t9, 0x1F80\n"
                     ".balign 16\n"
                     "lw %0, 0x1120($t9)\n"
                     "sw $zero, 0x1124($t9)\n"
                     "andi %0, %0, 0xffff\n"
                     "sltiu %0, %0, 1001\n"
                     "lw %1, 0x1120($t9)\n"
                     "nop\n"
                     ".set pop\n"
                     : "=&r"(a), "=&r"(b)
                     :
                     : "t9", "memory");
    return b & 0xFFFFu;
}

int main(void) {
    u32 (*const nops[8])(void) = {nops0, nops1, nops2, nops3, nops4, nops5, nops6, nops7};
    u32 (*const uses[7])(void) = {use1, use2, use3, use4, use5, use6, use7};
    T2_MODE = 0; /* system clock, free run */
    const u32 cold = restart();
    const u32 warm = restart();
    k_printf("restart cold %u warm %u\n", cold, warm);
    k_printf("nops");
    for (u32 s = 0; s < 8; s++) k_printf(" %u", nops[s]());
    k_printf("\nuse");
    for (u32 s = 0; s < 7; s++) k_printf(" %u", uses[s]());
    k_printf("\n");
    return 0;
}
