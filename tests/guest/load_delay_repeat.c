/* A load in a transfer's delay slot, made many thousands of times: the instruction execution
 * continues from (a callee's first instruction, a branch's target, a return address, the next
 * word) reads the register's old value every time, however the interpreter's dispatcher splits
 * the run around it. Interrupts are masked, so nothing may land the load early. Each shape starts
 * with t0 = 12 and loads 14 into it; it answers what its destination read. Printed: for each
 * shape, how many of the runs read 12 at the destination. */
#include "nk_kcall.h"

NK_KFN(k_printf, 0xA0, 0x3F)
NK_START

int k_printf(const char* fmt, ...);

u32 cell = 14;

#define SHAPE(name, body)                                                                         \
    __asm__(".section .text\n.globl " #name "\n.set push\n.set noreorder\n.set noat\n" #name ":\n" \
            "  la $t1, cell\n  addiu $t0, $zero, 12\n  move $v0, $zero\n" body ".set pop\n");
u32 via_jal(void);
u32 via_jalr(void);
u32 via_beq(void);
u32 via_jr(void);
u32 via_plain(void);

SHAPE(via_jal,
      "  move $t9, $ra\n  jal 1f\n  lw $t0, 0($t1)\n  jr $t9\n  nop\n"
      "1: addu $v0, $t0, $zero\n  jr $ra\n  nop\n")
SHAPE(via_jalr,
      "  move $t9, $ra\n  la $t8, 1f\n  jalr $t8\n  lw $t0, 0($t1)\n  jr $t9\n  nop\n"
      "1: addu $v0, $t0, $zero\n  jr $ra\n  nop\n")
SHAPE(via_beq,
      "  beq $zero, $zero, 1f\n  lw $t0, 0($t1)\n  addiu $v0, $zero, 99\n"
      "1: addu $v0, $t0, $zero\n  jr $ra\n  nop\n")
SHAPE(via_jr,
      "  move $t9, $ra\n  jal 1f\n  nop\n  addu $v0, $t0, $zero\n  jr $t9\n  nop\n"
      "1: jr $ra\n  lw $t0, 0($t1)\n")
SHAPE(via_plain, "  lw $t0, 0($t1)\n  addu $v0, $t0, $zero\n  jr $ra\n  nop\n")

static u32 irq_off(void) {
    u32 sr;
    __asm__ volatile("mfc0 %0, $12\n nop\n mtc0 %1, $12\n nop" : "=&r"(sr) : "r"(0) : "memory");
    return sr;
}
static void irq_restore(u32 sr) { __asm__ volatile("mtc0 %0, $12\n nop" : : "r"(sr) : "memory"); }

#define RUNS 20000u

int main(void) {
    u32 (*const shapes[5])(void) = {via_jal, via_jalr, via_beq, via_jr, via_plain};
    u32 old_seen[5] = {0, 0, 0, 0, 0};
    const u32 sr = irq_off();
    for (u32 i = 0; i < RUNS; ++i)
        for (u32 s = 0; s < 5; ++s)
            if (shapes[s]() == 12u) ++old_seen[s];
    irq_restore(sr);
    k_printf("repeat jal %u jalr %u beq %u jr %u plain %u of %u\n", old_seen[0], old_seen[1], old_seen[2],
             old_seen[3], old_seen[4], RUNS);
    return 0;
}
