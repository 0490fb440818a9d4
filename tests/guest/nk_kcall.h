/* Kernel calls the way PS1 programs make them: jump to the vector with the function number in
 * t1 (set in the delay slot). */
#ifndef NK_KCALL_H
#define NK_KCALL_H

typedef unsigned int u32;

#define NK_KFN(name, vec, n)                                                                      \
    __asm__(".section .text\n.globl " #name "\n.set push\n.set noreorder\n" #name ":\n"           \
            "  addiu $t2, $zero, " #vec "\n  jr $t2\n  addiu $t1, $zero, " #n "\n.set pop\n");

/* Program entry: a stack below 2 MiB, main, then the end of the run (jump to 0). */
#define NK_START                                                                                  \
    __asm__(".section .text.start\n.globl _start\n.set push\n.set noreorder\n_start:\n"         \
            "  lui $sp, 0x801F\n  jal main\n  ori $sp, $sp, 0xFF00\n  jr $zero\n  nop\n"      \
            ".set pop\n.text\n");

#endif
