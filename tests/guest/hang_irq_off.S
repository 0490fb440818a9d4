# After 300 frames at work, turns interrupts off and jumps to itself for ever: a guest that stops
# with the host still ticking its frames around it.
#include "frame_count.inc"
    .set noreorder
    .set noat
    .section .text.start
    .globl _start
_start:
    FRAMES_AT_WORK handler, 300
    mtc0  $zero, $12            # interrupts off
    nop
stuck:
    j     stuck
    nop

handler:
    FRAME_COUNT_HANDLER
