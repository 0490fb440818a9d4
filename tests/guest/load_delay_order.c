/* Loads and branches in the order the R3000A runs them: the instruction that runs right after a
 * load reads the register's old value wherever that instruction is (the next word, a branch's
 * target, a callee's first instruction, a return address), and the one after it reads the new
 * value. Each case starts with t0 = 12 and loads 14 into it; v0 is what the load's delay slot read
 * and v1 what the instruction after that read, printed as "v0/v1":
 *   plain    the next word
 *   taken    a load in a taken branch's delay slot: the branch's target
 *   nottaken a load in the slot of a branch not taken: the word after the slot
 *   nested   a load in the slot of a branch that is itself a jump's delay slot (the load stands at
 *            the jump's target): the branch's target
 *   call     a load in a JAL's slot: the callee's first instruction
 *   ret      a load in a JR RA's slot: the instruction at the return address
 *   loop     a loop whose closing branch has a load of arr[k] in its slot and whose head adds t0
 *            into a sum (v0): each head reads the value before the last load, arr[k - 2]; v1 is
 *            what the word after the loop's last slot read (arr[198])
 *   chain    two counters (v0, v1) built along a loop of branches and jumps in other branches'
 *            delay slots, 40 rounds: the second transfer's delay slot is the first one's
 *            destination, then control goes to the second one's destination. */
#include "nk_kcall.h"

NK_KFN(k_printf, 0xA0, 0x3F)
NK_START

int k_printf(const char* fmt, ...);

u32 cell = 14;
u32 arr[200];

/* a0: where v0 and v1 go. t1 holds &cell, t0 starts at 12. */
#define CASE(name, body)                                                                          \
    __asm__(".section .text\n.globl " #name "\n.set push\n.set noreorder\n.set noat\n" #name ":\n" \
            "  la $t1, cell\n  addiu $t0, $zero, 12\n  move $v0, $zero\n  move $v1, $zero\n" body    \
            "  sw $v0, 0($a0)\n  jr $ra\n  sw $v1, 4($a0)\n.set pop\n");
void plain(u32* out);
void taken(u32* out);
void nottaken(u32* out);
void nested(u32* out);
void call_case(u32* out);
void ret_case(u32* out);
void loop_case(u32* out);
void chain(u32* out);

CASE(plain, "  lw $t0, 0($t1)\n  addu $v0, $t0, $zero\n  addu $v1, $t0, $zero\n")
CASE(taken,
     "  beq $zero, $zero, 1f\n  lw $t0, 0($t1)\n  addiu $v0, $zero, 99\n"
     "1: addu $v0, $t0, $zero\n  addu $v1, $t0, $zero\n")
CASE(nottaken, "  bne $zero, $zero, 1f\n  lw $t0, 0($t1)\n  addu $v0, $t0, $zero\n  addu $v1, $t0, $zero\n1:\n")
CASE(nested,
     "  j 1f\n  beq $zero, $zero, 2f\n  addiu $v0, $zero, 99\n"
     "1: lw $t0, 0($t1)\n  addiu $v0, $zero, 98\n"
     "2: addu $v0, $t0, $zero\n  addu $v1, $t0, $zero\n")
CASE(call_case,
     "  move $t9, $ra\n  jal 3f\n  lw $t0, 0($t1)\n  move $ra, $t9\n  b 4f\n  nop\n"
     "3: addu $v0, $t0, $zero\n  jr $ra\n  addu $v1, $t0, $zero\n"
     "4:\n")
CASE(ret_case,
     "  move $t9, $ra\n  jal 3f\n  nop\n  addu $v0, $t0, $zero\n  addu $v1, $t0, $zero\n  move $ra, $t9\n"
     "  b 4f\n  nop\n"
     "3: jr $ra\n  lw $t0, 0($t1)\n"
     "4:\n")
CASE(loop_case,
     "  addiu $t2, $zero, 200\n  move $t3, $zero\n  la $t4, arr\n  move $t0, $zero\n"
     "1: addu $t3, $t3, $t0\n  addiu $t2, $t2, -1\n  addiu $t4, $t4, 4\n  bne $t2, $zero, 1b\n"
     "  lw $t0, -4($t4)\n"
     "  addu $v1, $t0, $zero\n  move $v0, $t3\n")
CASE(chain,
     "  addiu $t2, $zero, 40\n"
     "0: addiu $t2, $t2, -1\n"
     "  bne $t2, $zero, 1f\n"    /* taken but in the last round */
     "  j 2f\n"                  /* in its slot: its own slot is 1f, or the next word */
     "  addiu $v1, $v1, 1\n"
     "1: addiu $v0, $v0, 3\n"
     "  addiu $v0, $v0, 100\n"   /* never runs */
     "2: bgez $t2, 3f\n"         /* always taken */
     "  beq $t2, $zero, 4f\n"    /* in its slot, taken in the last round: its own slot is 3f */
     "  addiu $v1, $v1, 50\n"    /* never runs */
     "3: addiu $v0, $v0, 7\n"
     "  j 0b\n"
     "  addiu $v1, $v1, 2\n"
     "4:\n")

int main(void) {
    for (u32 k = 0; k < 200; ++k) arr[k] = 1000 + k;
    u32 r[8][2];
    plain(r[0]);
    taken(r[1]);
    nottaken(r[2]);
    nested(r[3]);
    call_case(r[4]);
    ret_case(r[5]);
    loop_case(r[6]);
    chain(r[7]);
    k_printf("order plain %u/%u taken %u/%u nottaken %u/%u nested %u/%u call %u/%u ret %u/%u\n", r[0][0], r[0][1],
             r[1][0], r[1][1], r[2][0], r[2][1], r[3][0], r[3][1], r[4][0], r[4][1], r[5][0], r[5][1]);
    k_printf("order loop %u/%u chain %u/%u\n", r[6][0], r[6][1], r[7][0], r[7][1]);
    return 0;
}
