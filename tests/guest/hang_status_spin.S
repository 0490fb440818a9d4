# After 300 frames at work, waits for a status word (0x80002010) that nothing ever sets, its
# interrupts still on: the guest's frames keep arriving, its main line makes no progress.
#include "frame_count.inc"
    .set noreorder
    .set noat
    .section .text.start
    .globl _start
_start:
    FRAMES_AT_WORK handler, 300
    sw    $zero, 0x2010($t6)
status:
    lw    $t3, 0x2010($t6)
    nop
    beqz  $t3, status
    nop
    jr    $zero
    nop

handler:
    FRAME_COUNT_HANDLER
