# Counts interrupts: installs a handler behind the exception vector, enables vblank in I_MASK
# and IEc/IM2 in SR, spins until the handler has counted IRQ_TARGET interrupts, then jumps to
# PC 0 so the scheduler loop ends. The count lives at 0x80002000.
#include "vector_stub.inc"
    .set noreorder
    .set noat
    .equ IRQ_TARGET, 5
    .section .text.start
    .globl _start
_start:
    INSTALL_VECTOR_STUB handler
    sw    $zero, 0x2000($t6)
    # I_MASK = vblank; SR = IEc | IM2
    lui   $t0, 0x1F80
    li    $t1, 1
    sw    $t1, 0x1074($t0)
    li    $t1, 0x401
    mtc0  $t1, $12
    nop
spin:
    lw    $t3, 0x2000($t6)
    nop
    sltiu $t4, $t3, IRQ_TARGET
    bnez  $t4, spin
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
    mfc0  $k0, $14
    nop
    jr    $k0
    rfe
