/* Three sprite packets in RAM, each behind a node header; the game hands the first two to its
 * sprite routine draw_sprite (a0 = the node) and the third to draw_other. The anchor half-word
 * the sprite tagger reads is kept at 0x80100010; 0x600DF00D at 0x80100004 marks the end. */
typedef unsigned int u32;

#define DONE (*(volatile u32*)0x80100004u)
#define ANCHOR (*(volatile short*)0x80100010u)
#define SEEN (*(volatile u32*)0x80100014u)

__asm__(".section .text.start\n.globl _start\n.set push\n.set noreorder\n_start:\n"
        "  lui $sp, 0x801F\n  jal main\n  ori $sp, $sp, 0xFF00\n  jr $zero\n  nop\n.set pop\n.text\n");

static void put_sprite(volatile u32* node, u32 x) {
    node[0] = (4u << 24) | 0xFFFFFFu;    /* 4 words, end of list */
    node[1] = 0x64808080u;               /* textured sprite */
    node[2] = (100u << 16) | x;          /* y 100 */
    node[3] = 0;                         /* u, v, clut */
    node[4] = (16u << 16) | 16u;         /* 16 x 16 */
}

__attribute__((noinline)) void draw_sprite(volatile u32* node) { SEEN += node[2] & 0xFFFFu; }
__attribute__((noinline)) void draw_other(volatile u32* node) { SEEN += node[2] & 0xFFFFu; }

int main(void) {
    volatile u32* const a = (volatile u32*)0x80100100u;
    volatile u32* const b = (volatile u32*)0x80100140u;
    volatile u32* const c = (volatile u32*)0x80100180u;
    put_sprite(a, 20);
    put_sprite(b, 150);
    put_sprite(c, 290);
    SEEN = 0;
    ANCHOR = 288;
    draw_sprite(a);
    ANCHOR = -7;
    draw_sprite(b);
    draw_other(c);
    DONE = 0x600DF00Du;
    for (;;) {
    }
    return 0;
}
