# A guest that runs for ever with its interrupts masked and one picture buffer: it paces itself
# by root counter 1 (counting hblanks), takes no vblank, acknowledges none, never moves its
# display start, and draws a fill of a new colour over the picture every frame. Alive, though
# only its drawing shows it.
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
    li    $s0, 0                # the fill colour
    lui   $t5, 0x00FF
    ori   $t5, $t5, 0xFFFF      # colour mask
    lui   $t6, 0x00F0
    ori   $t6, $t6, 0x0140      # 320 x 240
frame:
    sw    $zero, 0x1110($t0)    # counter 1 = 0
wait:
    lw    $t1, 0x1110($t0)
    nop
    andi  $t1, $t1, 0xFFFF
    sltiu $t2, $t1, 263         # one frame of lines
    bnez  $t2, wait
    nop
    addiu $s0, $s0, 0x0123
    and   $t3, $s0, $t5
    lui   $t4, 0x0200
    or    $t3, $t3, $t4
    sw    $t3, 0x1810($t0)      # GP0(02h): fill, colour
    sw    $zero, 0x1810($t0)    # at 0,0
    b     frame
    sw    $t6, 0x1810($t0)      # 320 x 240
