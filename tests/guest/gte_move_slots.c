/* Moves out of the GTE (MFC2, CFC2) in the shapes a game's GTE code puts them, each case a loop of
 * eight rounds so that most rounds run from the instruction cache: the value a move brings lands a
 * slot late, so the instruction right after it reads the register's old value and the one after
 * that the new one. Round k (1..8) moves 10k (MAC0 of an NCLIP over the triangle (0,0) (k,0)
 * (0,10)), or 3k from H; every case starts a round with the moved register at 7 and prints what
 * the slot read (summed over the rounds) and what the instruction after it read, as "slot/next":
 *   busy     CFC2 of H and MFC2 of MAC0 right after the NCLIP that makes it, still running
 *   loadslot MFC2 in a load's delay slot, the load into another register: the load lands after the
 *            move, the move a slot later (the slot sum adds the load's value)
 *   loadin   a load in the move's delay slot: the move lands after the load, the load a slot later
 *            (the slot sum adds the move's value)
 *   twice    a move in the delay slot of a move (the slot sum adds the first move's value)
 *   branch   a branch in the move's delay slot decides on the old value (7: not taken, counted)
 *   cycles   counter 2 on the system clock across eight rounds of the busy case, printed as read. */
#include "nk_kcall.h"

NK_KFN(k_printf, 0xA0, 0x3F)
NK_START

int k_printf(const char* fmt, ...);

u32 cell = 14;

/* Round setup: SXY1 = (k, 0) and H = 3k from t3 (k), the moved register t0 at 7; t1 holds &cell. */
#define ROUND_HEAD                                                                                   \
    "  mtc2 $t3, $13\n  addu $t4, $t3, $t3\n  addu $t4, $t4, $t3\n  ctc2 $t4, $26\n  nop\n  nop\n" \
    "  addiu $t0, $zero, 7\n  .word 0x4B400006\n" /* NCLIP */

/* a0: where the two sums go. v0 and v1 sum, t3 counts the rounds 1..8. */
#define CASE(name, body)                                                                           \
    __asm__(".section .text\n.globl " #name "\n.set push\n.set noreorder\n.set noat\n" #name ":\n"  \
            "  la $t1, cell\n  move $v0, $zero\n  move $v1, $zero\n  addiu $t3, $zero, 1\n"         \
            "1:\n" ROUND_HEAD body                                                                  \
            "  addiu $t3, $t3, 1\n  sltiu $at, $t3, 9\n  bne $at, $zero, 1b\n  nop\n"               \
            "  sw $v0, 0($a0)\n  jr $ra\n  sw $v1, 4($a0)\n.set pop\n");
void busy(u32* out);
void loadslot(u32* out);
void loadin(u32* out);
void twice(u32* out);
void branch(u32* out);

/* H first (the command does not change it), then MAC0 while the NCLIP still runs. */
CASE(busy,
     "  cfc2 $t0, $26\n  addu $v0, $v0, $t0\n  addu $v1, $v1, $t0\n"
     "  addiu $t0, $zero, 7\n  mfc2 $t0, $24\n  addu $v0, $v0, $t0\n  addu $v1, $v1, $t0\n")
/* lw t2 (5 before, 14 after), then the move in its slot: the instruction after the move reads t2
 * landed and t0 old. */
CASE(loadslot,
     "  addiu $t2, $zero, 5\n  lw $t2, 0($t1)\n  mfc2 $t0, $24\n  addu $at, $t2, $t0\n  addu $v0, $v0, $at\n"
     "  addu $v1, $v1, $t0\n")
/* The load into t2 (5 before) in the move's slot: the instruction after the load reads t0 landed
 * and t2 old. */
CASE(loadin,
     "  addiu $t2, $zero, 5\n  mfc2 $t0, $24\n  lw $t2, 0($t1)\n  addu $at, $t2, $t0\n  addu $v0, $v0, $at\n"
     "  addu $v1, $v1, $t2\n")
/* mfc2 t0, MAC0, then cfc2 t2, H (5 before) in its slot: the second's slot reads t0 landed, t2 old. */
CASE(twice,
     "  addiu $t2, $zero, 5\n  mfc2 $t0, $24\n  cfc2 $t2, $26\n  addu $at, $t2, $t0\n  addu $v0, $v0, $at\n"
     "  addu $v1, $v1, $t2\n")
/* bne t0, 7 in the move's slot reads 7 and is not taken; the word after its slot reads the new value. */
CASE(branch,
     "  addiu $at, $zero, 7\n  mfc2 $t0, $24\n  bne $t0, $at, 2f\n  nop\n  addiu $v0, $v0, 1\n"
     "2: addu $v1, $v1, $t0\n")

/* Eight rounds of the busy case between two reads of counter 2 (system clock, reset by its mode
 * write): answers the cycles counted. */
u32 timed(void);
__asm__(".section .text\n.globl timed\n.set push\n.set noreorder\n.set noat\ntimed:\n"
        "  lui $t5, 0x1F80\n  la $t1, cell\n  move $v0, $zero\n  move $v1, $zero\n  addiu $t3, $zero, 1\n"
        "  sw $zero, 0x1124($t5)\n  lw $t6, 0x1120($t5)\n"
        "1:\n" ROUND_HEAD
        "  mfc2 $t0, $24\n  addu $v0, $v0, $t0\n  addu $v1, $v1, $t0\n"
        "  addiu $t3, $t3, 1\n  sltiu $at, $t3, 9\n  bne $at, $zero, 1b\n  nop\n"
        "  lw $t7, 0x1120($t5)\n  nop\n  jr $ra\n  subu $v0, $t7, $t6\n.set pop\n");

int main(void) {
    u32 sr;
    __asm__ volatile("mfc0 %0, $12\nnop" : "=r"(sr));
    sr |= 0x40000000u; /* COP2 usable */
    __asm__ volatile("mtc0 %0, $12\nnop\nnop" ::"r"(sr));
    /* SXY0 (0, 0), SXY2 (0, 10): NCLIP gives 10 * SX1. */
    const u32 zero = 0, sxy2 = 10u << 16;
    __asm__ volatile("mtc2 %0, $12\nmtc2 %1, $14\nnop\nnop" ::"r"(zero), "r"(sxy2));
    u32 r[5][2];
    busy(r[0]);
    loadslot(r[1]);
    loadin(r[2]);
    twice(r[3]);
    branch(r[4]);
    const u32 cycles = timed();
    k_printf("moves busy %u/%u loadslot %u/%u loadin %u/%u twice %u/%u branch %u/%u\n", r[0][0], r[0][1], r[1][0],
             r[1][1], r[2][0], r[2][1], r[3][0], r[3][1], r[4][0], r[4][1]);
    k_printf("moves cycles %u\n", cycles);
    return 0;
}
