# Counts vblanks in a handler behind the exception vector (at 0x80002000) and sets the display
# start once a frame (the guest at work) for 300 frames, then
# turns interrupts off and jumps to itself for ever: a guest that stops with the host still
# ticking its frames around it.
#include "vector_stub.inc"
    .set noreorder
    .set noat
    .equ FRAMES, 300
    .section .text.start
    .globl _start
_start:
    INSTALL_VECTOR_STUB handler
    sw    $zero, 0x2000($t6)
    lui   $t0, 0x1F80
    li    $t1, 1
    sw    $t1, 0x1074($t0)      # I_MASK = vblank
    li    $t1, 0x401
    mtc0  $t1, $12              # SR = IEc | IM2
    nop
    li    $s0, 0
wait:
    lw    $t3, 0x2000($t6)
    nop
    beq   $t3, $s0, wait
    nop
    move  $s0, $t3
    # Once a frame the display start, as a game's frame flip would (the guest at work).
    lui   $t0, 0x1F80
    lui   $t1, 0x0500
    sw    $t1, 0x1814($t0)
    sltiu $t4, $t3, FRAMES
    bnez  $t4, wait
    nop
    mtc0  $zero, $12            # interrupts off
    nop
stuck:
    j     stuck
    nop

handler:
    lui   $k0, 0x1F80
    sw    $zero, 0x1070($k0)
    lui   $k0, 0x8000
    lw    $k1, 0x2000($k0)
    nop
    addiu $k1, $k1, 1
    sw    $k1, 0x2000($k0)
    mfc0  $k0, $14
    nop
    jr    $k0
    rfe
