# Runs a reserved opcode with the native kernel's own exception handling: a Reserved Instruction
# exception that no program handler takes.
    .set noreorder
    .section .text.start
    .globl _start
_start:
    nop
    .word 0xFC000000
    nop
spin:
    j     spin
    nop
