/* Branches and jumps in the delay slot of another branch, as the R3000A runs them: the second
 * transfer's own delay slot is the instruction at the first one's destination, and control then
 * goes to the second one's destination. Each case adds markers to v0 so the line it prints says
 * which instructions ran, once each:
 *   jj      J in the slot of a J: the first target's instruction (10), then the second's (1000)
 *   bj      J in the slot of a BEQ not taken: the slot's next word (1), then the J's target (100)
 *   jb      BNE taken in the slot of a J: the J's target word (10), then the BNE's target (1000)
 *   jbn     BEQ not taken in the slot of a J: the J's target (10), then the word after it (100)
 *   jal     JAL in the slot of a J: its delay slot is the J's target (10), the callee (100), then
 *           the return at the JAL's address + 8 (2)
 *   jrj     J in the slot of a JR: the JR's target (10), then the J's target (1000)
 *   link    BGEZAL in the slot of a J links the BGEZAL's address + 8 (printed as the offset) */
#include "nk_kcall.h"

NK_KFN(k_printf, 0xA0, 0x3F)
NK_START

int k_printf(const char* fmt, ...);

#define CASE(name, body)                                                                          \
    __asm__(".section .text\n.globl " #name "\n.set push\n.set noreorder\n.set noat\n" #name ":\n" \
            "  move $v0, $zero\n" body ".set pop\n");
u32 jj(void);
u32 bj(void);
u32 jb(void);
u32 jbn(void);
u32 jal_case(void);
u32 jrj(void);
u32 link_case(void);

CASE(jj,
     "  j 1f\n  j 2f\n  addiu $v0, $v0, 1\n"
     "1: addiu $v0, $v0, 10\n  addiu $v0, $v0, 100\n"
     "2: addiu $v0, $v0, 1000\n  jr $ra\n  nop\n")
CASE(bj,
     "  addiu $t1, $zero, 1\n  beq $t1, $zero, 1f\n  j 2f\n  addiu $v0, $v0, 1\n  addiu $v0, $v0, 10\n"
     "1: addiu $v0, $v0, 5000\n"
     "2: addiu $v0, $v0, 100\n  jr $ra\n  nop\n")
CASE(jb,
     "  addiu $t1, $zero, 1\n  j 1f\n  bne $t1, $zero, 2f\n  addiu $v0, $v0, 1\n"
     "1: addiu $v0, $v0, 10\n  addiu $v0, $v0, 100\n"
     "2: addiu $v0, $v0, 1000\n  jr $ra\n  nop\n")
CASE(jbn,
     "  addiu $t1, $zero, 1\n  j 1f\n  beq $t1, $zero, 2f\n  addiu $v0, $v0, 1\n"
     "1: addiu $v0, $v0, 10\n  addiu $v0, $v0, 100\n  jr $ra\n  nop\n"
     "2: addiu $v0, $v0, 1000\n  jr $ra\n  nop\n")
CASE(jal_case,
     "  move $t9, $ra\n  j 1f\n  jal 3f\n  addiu $v0, $v0, 1\n  addiu $v0, $v0, 2\n  jr $t9\n  nop\n"
     "1: addiu $v0, $v0, 10\n  addiu $v0, $v0, 5000\n  jr $t9\n  nop\n"
     "3: addiu $v0, $v0, 100\n  jr $ra\n  nop\n")
CASE(jrj,
     "  la $t1, 1f\n  jr $t1\n  j 2f\n  addiu $v0, $v0, 1\n"
     "1: addiu $v0, $v0, 10\n  addiu $v0, $v0, 100\n"
     "2: addiu $v0, $v0, 1000\n  jr $ra\n  nop\n")
CASE(link_case,
     "  move $t9, $ra\n  move $ra, $zero\n  la $t2, 0f\n  j 1f\n0: bgezal $zero, 2f\n  nop\n"
     "1: nop\n  nop\n"
     "2: subu $v0, $ra, $t2\n  jr $t9\n  nop\n")

int main(void) {
    k_printf("slots jj %u bj %u jb %u jbn %u jal %u jrj %u link %u\n", jj(), bj(), jb(), jbn(), jal_case(), jrj(),
             link_case());
    return 0;
}
