# A guest that waits on a timer for ever with its interrupts masked and writes no device after its
# start: it reads root counter 1 (counting hblanks, free-running) and counts a frame in RAM every
# 263 lines. No vblank, no acknowledge, no drawing: only its reads of the moving counter show it
# alive.
    .set noreorder
    .set noat
    .section .text.start
    .globl _start
_start:
    mtc0  $zero, $12            # interrupts off for good
    nop
    lui   $t0, 0x1F80
    sw    $zero, 0x1074($t0)    # I_MASK = 0: nothing is delivered
    li    $t1, 0x100            # counter 1 counts hblanks, free-running
    sw    $t1, 0x1114($t0)
    lui   $t7, 0x800F           # the frame counter's word
    li    $s1, 0                # the line the frame started at
    li    $s2, 0                # frames counted
wait:
    lw    $t1, 0x1110($t0)
    nop
    subu  $t2, $t1, $s1
    andi  $t2, $t2, 0xFFFF      # lines since the frame started, across the counter's wrap
    sltiu $t3, $t2, 263
    bnez  $t3, wait
    nop
    addiu $s1, $s1, 263
    andi  $s1, $s1, 0xFFFF
    addiu $s2, $s2, 1
    b     wait
    sw    $s2, 0($t7)           # a RAM store: no device hears it
