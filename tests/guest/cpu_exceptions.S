# Exceptions the CPU raises on its own, taken by the program's handler behind the vector:
# an unassigned COP0 operation (Reserved Instruction), COP1 and COP3 with their usable bits
# clear (Coprocessor Unusable), instruction fetches from the scratchpad and from an I/O port
# (instruction bus error), and a COP0 move in user mode. The handler records Cause and EPC
# per exception at 0x2100 + 8 * n and counts them at 0x2000; it returns past the faulting
# instruction, or to ra for a bus error (the jump that reached the bad address was a JALR), and
# always back into kernel mode. The program ends (jump to PC 0) after the last case.
#include "vector_stub.inc"
    .set noreorder
    .set noat
    .section .text.start
    .globl _start
_start:
    INSTALL_VECTOR_STUB handler
    sw    $zero, 0x2000($t6)
    sw    $zero, 0x2004($t6)
    li    $t1, 0x40000000       # SR: CU2 only, kernel mode, interrupts off
    mtc0  $t1, $12
    nop
    .word 0x43E00000            # unassigned COP0 operation
    .word 0x44000000            # COP1 (MFC1 r0, f0)
    .word 0x4C000000            # COP3
    # A "jr ra; nop" in the scratchpad must not run: the fetch faults.
    lui   $t0, 0x1F80
    li    $t1, 0x03E00008
    sw    $t1, 0($t0)
    sw    $zero, 4($t0)
    jalr  $t0
    nop
    lui   $t0, 0x1F80
    ori   $t0, $t0, 0x1820      # MDEC command/status port
    jalr  $t0
    nop
    # User mode: KUp set, then RFE in the delay slot of the jump makes it current.
    li    $t1, 0x40000008
    mtc0  $t1, $12
    la    $t0, user
    jr    $t0
    rfe
user:
    mfc0  $t2, $12              # COP0 in user mode without CU0
    nop
    li    $t1, 0x5A5A
    sw    $t1, 0x2004($t6)      # reached after the last exception
    jr    $zero
    nop

handler:
    sw    $t0, 0x2010($zero)
    sw    $t1, 0x2014($zero)
    lw    $t0, 0x2000($zero)
    mfc0  $k0, $13
    mfc0  $k1, $14
    sll   $t1, $t0, 3
    sw    $k0, 0x2100($t1)
    sw    $k1, 0x2104($t1)
    addiu $t0, $t0, 1
    sw    $t0, 0x2000($zero)
    # back to kernel mode after the RFE: clear KUp and KUo
    mfc0  $t0, $12
    li    $t1, ~0x28
    and   $t0, $t0, $t1
    mtc0  $t0, $12
    andi  $k0, $k0, 0x7C
    li    $t1, 6 << 2           # instruction bus error
    lw    $t0, 0x2010($zero)
    bne   $k0, $t1, 1f
    addiu $k1, $k1, 4
    move  $k1, $ra
1:  lw    $t1, 0x2014($zero)
    nop
    jr    $k1
    rfe
