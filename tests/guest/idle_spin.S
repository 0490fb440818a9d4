# Waits for 60 vblanks: a handler behind the exception vector counts them at 0x80002000 and
# sets the flag at 0x80002004; the main loop spins on the flag, clears it, runs a countdown
# delay loop and records the count it saw in the table at 0x80002100 (60 words) and a running
# sum at 0x80002008. Ends by jumping to PC 0.
#include "vector_stub.inc"
    .set noreorder
    .set noat
    .equ FRAMES, 60
    .equ DELAY, 3000
    .section .text.start
    .globl _start
_start:
    INSTALL_VECTOR_STUB handler
    sw    $zero, 0x2000($t6)
    sw    $zero, 0x2004($t6)
    sw    $zero, 0x2008($t6)
    li    $s0, 0                # frames recorded
    li    $s1, 0                # running sum
    addiu $s2, $t6, 0x2100      # table cursor
    # I_MASK = vblank; SR = IEc | IM2
    lui   $t0, 0x1F80
    li    $t1, 1
    sw    $t1, 0x1074($t0)
    li    $t1, 0x401
    mtc0  $t1, $12
    nop
frame:
spin:
    lw    $t3, 0x2004($t6)
    nop
    beqz  $t3, spin
    nop
    sw    $zero, 0x2004($t6)
    li    $t0, DELAY
delay:
    addiu $t0, $t0, -1
    bnez  $t0, delay
    nop
    lw    $t3, 0x2000($t6)
    nop
    sw    $t3, 0($s2)
    addiu $s2, $s2, 4
    addu  $s1, $s1, $t3
    addu  $s1, $s1, $t0         # 0 once the delay loop has really ended
    sw    $s1, 0x2008($t6)
    addiu $s0, $s0, 1
    sltiu $t4, $s0, FRAMES
    bnez  $t4, frame
    nop
    jr    $zero
    nop

handler:
    lui   $k0, 0x1F80
    sw    $zero, 0x1070($k0)    # acknowledge every line
    lui   $k0, 0x8000
    lw    $k1, 0x2000($k0)
    nop
    addiu $k1, $k1, 1
    sw    $k1, 0x2000($k0)
    li    $k1, 1
    sw    $k1, 0x2004($k0)
    mfc0  $k0, $14
    nop
    jr    $k0
    rfe
