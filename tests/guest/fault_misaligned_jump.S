# Jumps to an address whose low bits are set, with the native kernel's own exception handling:
# the fetch raises an address error that no program handler takes.
    .set noreorder
    .section .text.start
    .globl _start
_start:
    la    $t0, target
    addiu $t0, $t0, 2
    jr    $t0
    nop
target:
    j     target
    nop
