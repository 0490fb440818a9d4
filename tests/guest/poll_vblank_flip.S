# A guest that runs for ever with its interrupts masked: it polls I_STAT for the vblank bit,
# acknowledges it, counts it at 0x80002000 and flips the display start between two buffers
# every frame, as a game that never enables interrupts does. Alive, though it takes no vblank.
    .set noreorder
    .set noat
    .section .text.start
    .globl _start
_start:
    mtc0  $zero, $12            # interrupts off for good
    nop
    lui   $t0, 0x1F80
    sw    $zero, 0x1074($t0)    # I_MASK = 0: nothing is delivered
    lui   $t6, 0x8000
    sw    $zero, 0x2000($t6)
    li    $s0, 0                # the buffer shown: 0 or 240 lines down
wait:
    lw    $t1, 0x1070($t0)      # I_STAT
    nop
    andi  $t1, $t1, 1
    beqz  $t1, wait
    nop
    li    $t1, 0xFFFFFFFE
    sw    $t1, 0x1070($t0)      # acknowledge the vblank
    lw    $t2, 0x2000($t6)
    nop
    addiu $t2, $t2, 1
    sw    $t2, 0x2000($t6)
    xori  $s0, $s0, 240
    sll   $t3, $s0, 10
    lui   $t4, 0x0500
    or    $t4, $t4, $t3
    b     wait
    sw    $t4, 0x1814($t0)      # GP1(05h): show the other buffer
