/* Sixteen flat rectangles at x = -150 .. 450 (step 40): each is sent only when the game's own
 * screen test accepts it, a BLTZ on x (off the left edge) and an SLTI of x against 320 (off the
 * right edge), at the labelled instructions ws_site_bltz and ws_site_slti. The number sent is
 * kept at 0x80100000; 0x600DF00D at 0x80100004 marks the end. */
typedef unsigned int u32;

#define GP0 (*(volatile u32*)0x1F801810u)
#define SENT (*(volatile u32*)0x80100000u)
#define DONE (*(volatile u32*)0x80100004u)

__asm__(".section .text.start\n.globl _start\n.set push\n.set noreorder\n_start:\n"
        "  lui $sp, 0x801F\n  jal main\n  ori $sp, $sp, 0xFF00\n  jr $zero\n  nop\n.set pop\n.text\n");

__attribute__((noinline)) static int on_screen(int x) {
    int r;
    __asm__ volatile(".set push\n.set noreorder\n"
                     ".globl ws_site_bltz\n"
                     "ws_site_bltz: bltz %1, 1f\n"
                     "  move %0, $zero\n"
                     ".globl ws_site_slti\n"
                     "ws_site_slti: slti %0, %1, 320\n"
                     "1:\n"
                     ".set pop\n"
                     : "=&r"(r)
                     : "r"(x));
    return r;
}

int main(void) {
    u32 sent = 0;
    for (int i = 0; i < 16; ++i) {
        const int x = -150 + 40 * i;
        if (!on_screen(x)) continue;
        GP0 = 0x60FFFFFFu;                                  /* flat rectangle, white */
        GP0 = ((u32)40u << 16) | ((u32)x & 0xFFFFu);        /* y 40, x */
        GP0 = (16u << 16) | 16u;                            /* 16 x 16 */
        sent += 1;
    }
    SENT = sent;
    DONE = 0x600DF00Du;
    for (;;) {
    }
    return 0;
}
