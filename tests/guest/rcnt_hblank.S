# Counts root-counter 1 interrupts over one frame: counter 1 counts hblanks with target 1,
# reset at target and a repeating interrupt, so it interrupts once per line. The handler counts
# vblanks at 0x2000 and, from the first vblank on, counter-1 interrupts at 0x2004; the program
# ends (jump to PC 0) at the second vblank.
#include "vector_stub.inc"
    .set noreorder
    .set noat
    .section .text.start
    .globl _start
_start:
    INSTALL_VECTOR_STUB handler
    sw    $zero, 0x2000($t6)
    sw    $zero, 0x2004($t6)
    lui   $t0, 0x1F80
    li    $t1, 1
    sw    $t1, 0x1118($t0)      # counter 1 target
    li    $t1, 0x158            # hblank source, repeat IRQ at target, reset at target
    sw    $t1, 0x1114($t0)
    li    $t1, 0x21             # I_MASK: vblank and counter 1
    sw    $t1, 0x1074($t0)
    li    $t1, 0x401            # SR: IEc | IM2
    mtc0  $t1, $12
    nop
spin:
    lw    $t3, 0x2000($t6)
    nop
    sltiu $t4, $t3, 2
    bnez  $t4, spin
    nop
    mtc0  $zero, $12
    nop
    jr    $zero
    nop

handler:
    sw    $at, 0x2010($zero)
    lui   $k0, 0x1F80
    lw    $k1, 0x1070($k0)
    sw    $zero, 0x1070($k0)    # acknowledge every line
    # Counter 1 before vblank: a line interrupt taken together with a vblank belongs to the
    # frame that vblank ends, so the window is [first vblank, second vblank) at any phase.
    andi  $k0, $k1, 0x20
    beqz  $k0, 1f
    nop
    lw    $at, 0x2000($zero)
    nop
    beqz  $at, 1f               # not measuring before the first vblank
    nop
    lw    $at, 0x2004($zero)
    nop
    addiu $at, $at, 1
    sw    $at, 0x2004($zero)
1:  andi  $k0, $k1, 1
    beqz  $k0, 2f
    nop
    lw    $at, 0x2000($zero)
    nop
    addiu $at, $at, 1
    sw    $at, 0x2000($zero)
2:  lw    $at, 0x2010($zero)
    mfc0  $k0, $14
    nop
    jr    $k0
    rfe
