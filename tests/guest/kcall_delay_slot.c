/* Hand-written functions that make their first kernel call with work in the JAL's delay slot:
 * s0 gets its high half before the call and its low half in the delay slot of the JAL that
 * reaches the rand stub, so the value only survives when the delay slot runs exactly once and
 * the kernel entry keeps s0. Four copies are called one after another, then in the other
 * order; each must answer 0x13572468, whichever runs first. */
#include "nk_kcall.h"

NK_KFN(k_printf, 0xA0, 0x3F)
NK_START

int k_printf(const char* fmt, ...);

#define SHAPE(name)                                                                                \
    __asm__(".section .text\n.globl " #name "\n.set push\n.set noreorder\n" #name ":\n"           \
            "  addiu $sp, $sp, -24\n  sw $ra, 20($sp)\n  sw $s0, 16($sp)\n"                     \
            "  lui $s0, 0x1357\n  jal " #name "_rand\n  addiu $s0, $s0, 0x2468\n"                 \
            "  move $v0, $s0\n  lw $ra, 20($sp)\n  lw $s0, 16($sp)\n  jr $ra\n"                  \
            "  addiu $sp, $sp, 24\n"                                                             \
            #name "_rand:\n  addiu $t2, $zero, 0xA0\n  jr $t2\n  addiu $t1, $zero, 0x2F\n"        \
            ".set pop\n");

SHAPE(shape_a)
SHAPE(shape_b)
SHAPE(shape_c)
SHAPE(shape_d)

u32 shape_a(void);
u32 shape_b(void);
u32 shape_c(void);
u32 shape_d(void);

int main(void) {
    const u32 a = shape_a();
    const u32 b = shape_b();
    const u32 c = shape_c();
    const u32 d = shape_d();
    k_printf("shapes %x %x %x %x\n", a, b, c, d);
    const u32 d2 = shape_d();
    const u32 c2 = shape_c();
    const u32 b2 = shape_b();
    const u32 a2 = shape_a();
    k_printf("reversed %x %x %x %x\n", d2, c2, b2, a2);
    return 0;
}
