# Writes the squares 0..15 to the table at 0x80001000, then stops on a BREAK.
    .set noreorder
    .section .text.start
    .globl _start
_start:
    lui   $t0, 0x8000
    ori   $t0, $t0, 0x1000
    move  $t1, $zero
    li    $t2, 16
1:  mult  $t1, $t1
    mflo  $t3
    sw    $t3, 0($t0)
    addiu $t1, $t1, 1
    bne   $t1, $t2, 1b
    addiu $t0, $t0, 4
    break 0
    nop
