/* Sub-pixel geometry for PGXP: thin flat triangles whose corners the GTE projects to
 * quarter-pixel screen positions (identity rotation, no translation, H = 256 and every vertex
 * at depth 1024, so a screen coordinate is the vertex coordinate / 4 plus the centre). The
 * results are stored with SWC2 into a GPU linked list sent by DMA, as games send their
 * primitives: the integer words a PS1 draws, with the precise positions PGXP tracks. Each
 * triangle is a narrow wedge from one corner of its cell, so where its long edges fall changes
 * with every quarter pixel. */
#include "screen_320.inc"

#define DPCR (*(volatile u32*)0x1F8010F0u)
#define D2_MADR (*(volatile u32*)0x1F8010A0u)
#define D2_BCR (*(volatile u32*)0x1F8010A4u)
#define D2_CHCR (*(volatile u32*)0x1F8010A8u)

#define COLS 8
#define ROWS 6
#define TRIS (COLS * ROWS)

/* One packet: the link word, then a flat triangle (colour command and three vertices). */
static u32 packets[TRIS + 1][5] __attribute__((aligned(4)));

static void gte_setup(void) {
    u32 sr;
    __asm__ volatile("mfc0 %0, $12\nnop" : "=r"(sr));
    sr |= 0x40000000u; /* COP2 usable */
    __asm__ volatile("mtc0 %0, $12\nnop\nnop" ::"r"(sr));
    const u32 one = 0x1000u;
    __asm__ volatile(
        "ctc2 %0, $0\nctc2 $zero, $1\nctc2 %0, $2\nctc2 $zero, $3\nctc2 %0, $4\n"
        "ctc2 $zero, $5\nctc2 $zero, $6\nctc2 $zero, $7\n" ::"r"(one));
    const u32 ofx = 160u << 16, ofy = 120u << 16, h = 256u;
    __asm__ volatile("ctc2 %0, $24\nctc2 %1, $25\nctc2 %2, $26\nnop\nnop" ::"r"(ofx), "r"(ofy), "r"(h));
}

static u32 vxy(s32 x, s32 y) { return ((u32)(y & 0xFFFF) << 16) | ((u32)x & 0xFFFFu); }

/* Projects three vertices (x, y at depth 1024, in quarter pixels from the centre) into the
 * packet's vertex words. */
static void project(u32* out, s32 x0, s32 y0, s32 x1, s32 y1, s32 x2, s32 y2) {
    const u32 z = 1024u;
    __asm__ volatile(
        "mtc2 %0, $0\nmtc2 %3, $1\nmtc2 %1, $2\nmtc2 %3, $3\nmtc2 %2, $4\nmtc2 %3, $5\nnop\nnop\n"
        ".word 0x4A280030\nnop\nnop\n" /* RTPT */
        ::"r"(vxy(x0, y0)),
        "r"(vxy(x1, y1)), "r"(vxy(x2, y2)), "r"(z));
    __asm__ volatile("swc2 $12, 0(%0)\nswc2 $13, 4(%0)\nswc2 $14, 8(%0)\nnop" ::"r"(out) : "memory");
}

static void build_list(void) {
    for (u32 i = 0; i < TRIS; ++i) {
        const s32 col = (s32)(i % COLS), row = (s32)(i / COLS);
        /* Cells of 36 x 36 pixels (144 quarters) from (-144, -108); each wedge is offset within
         * its cell by i quarter pixels and leans by a few more. */
        const s32 bx = (-144 + col * 36) * 4 + (s32)(i & 3), by = (-108 + row * 36) * 4 + (s32)((i >> 2) & 3);
        u32* p = packets[i];
        p[0] = (4u << 24) | ((u32)packets[i + 1] & 0x00FFFFFFu);
        p[1] = 0x20000000u | (0x40u + (u32)col * 24u) | ((0x40u + (u32)row * 30u) << 8) | (0xE0u << 16);
        project(&p[2], bx + 1, by + 2, bx + 121 + (s32)(i % 5), by + 15 + (s32)(i % 3), bx + 9 + (s32)(i % 7),
                by + 118);
    }
    packets[TRIS][0] = 0x00FFFFFFu; /* end of list */
}

static void draw_frame(void) {
    flat_quad(0x101010u, 0, 0, SCREEN_W, SCREEN_H);
    gpu_wait_ready();
    build_list();
    DPCR = DPCR | 0x800u;
    GP1 = 0x04000002u; /* DMA to GP0 */
    D2_MADR = (u32)packets[0] & 0x00FFFFFFu;
    D2_BCR = 0;
    D2_CHCR = 0x01000401u; /* linked list, from RAM */
    while (D2_CHCR & 0x01000000u) {
    }
    gpu_wait_ready();
}

int main(void) {
    gte_setup();
    run_frames();
    return 0;
}
