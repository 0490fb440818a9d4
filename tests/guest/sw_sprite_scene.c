/* A still 320 x 240 scene of screen clears, sprites and flat rectangles only, every primitive on
 * whole 1x pixels: drawn at any internal scale it must give the 1x picture with each pixel an
 * s x s block. A 4-bit texture with transparent texels and texels that blend, sprites opaque,
 * semi-transparent in all four modes, modulated, cut by the drawing area and by the screen edge;
 * flat rectangles in the four blend modes and under the mask test. Then squares drawn as
 * triangles that keep the blocks too: 32 x 32 on whole pixels, flat, or textured from a texture whose
 * colour changes with v only, in rows of transparent, blending and opaque texels (with power-of-
 * two sizes the v of every row comes out exact at any scale, and both triangles of a quad give a
 * pixel the same colour, so where the shared edge falls does not show); some from an 8-bit page,
 * dimmed, one after its CLUT changed. Drawn once, then held. */
typedef unsigned int u32;

#define GP0 (*(volatile u32*)0x1F801810u)
#define GP1 (*(volatile u32*)0x1F801814u)
#define DONE (*(volatile u32*)0x80100004u)

__asm__(".section .text.start\n.globl _start\n.set push\n.set noreorder\n_start:\n"
        "  lui $sp, 0x801F\n  jal main\n  ori $sp, $sp, 0xFF00\n  jr $zero\n  nop\n.set pop\n.text\n");

static void wait_gpu(void) {
    while (!(GP1 & 0x04000000u)) {
    }
}

static void fill(u32 rgb, u32 x, u32 y, u32 w, u32 h) {
    wait_gpu();
    GP0 = 0x02000000u | rgb;
    GP0 = (y << 16) | x;
    GP0 = (h << 16) | w;
}

/* Textured sprite from texel (0, 0) of the page at (512, 0), CLUT at (512, 256). */
static void sprite(u32 cmd, u32 x, u32 y, u32 w, u32 h) {
    wait_gpu();
    GP0 = cmd;
    GP0 = (y << 16) | x;
    GP0 = (((256u << 6) | (512u >> 4)) << 16) | (3u << 8) | 5u; /* clut, v 3, u 5 */
    GP0 = (h << 16) | w;
}

/* The same with the fixed sizes (8 x 8, 16 x 16), which take no size word. */
static void sprite_fixed(u32 cmd, u32 x, u32 y) {
    wait_gpu();
    GP0 = cmd;
    GP0 = (y << 16) | x;
    GP0 = (((256u << 6) | (512u >> 4)) << 16) | (3u << 8) | 5u;
}

static void rect(u32 cmd, u32 x, u32 y, u32 w, u32 h) {
    wait_gpu();
    GP0 = cmd;
    GP0 = (y << 16) | x;
    GP0 = (h << 16) | w;
}

/* A 32 x 32 square at (x, y) textured from texel (0, 0) of the page `tpage` through `clut`, as
 * two textured triangles (an axis-aligned textured quad would be drawn as a rectangle). cmd is
 * the triangle command with its colour. */
static void textured_square(u32 cmd, u32 x, u32 y, u32 clut, u32 tpage) {
    wait_gpu();
    GP0 = cmd;
    GP0 = (y << 16) | x;
    GP0 = (clut << 16) | (0u << 8) | 0u;
    GP0 = (y << 16) | (x + 32u);
    GP0 = (tpage << 16) | (0u << 8) | 32u;
    GP0 = ((y + 32u) << 16) | x;
    GP0 = (32u << 8) | 0u;
    wait_gpu();
    GP0 = cmd;
    GP0 = (y << 16) | (x + 32u);
    GP0 = (clut << 16) | (0u << 8) | 32u;
    GP0 = ((y + 32u) << 16) | x;
    GP0 = (tpage << 16) | (32u << 8) | 0u;
    GP0 = ((y + 32u) << 16) | (x + 32u);
    GP0 = (32u << 8) | 32u;
}

/* The square from the 4-bit page at (576, 0), CLUT at (512, 256). */
static void textured_quad(u32 cmd, u32 x, u32 y, u32 semi_mode) {
    textured_square(cmd, x, y, (256u << 6) | (512u >> 4), 9u | (semi_mode << 5));
}

/* A 64 x 32 axis-aligned textured quad at (x, y) from the sprites' page at (512, 0), its 32 x 16 texels
 * magnified to two pixels each (drawn as one stretched rectangle), mirrored left to right when
 * `mirrored`. cmd is the quad command with its colour. */
static void stretched_quad(u32 cmd, u32 x, u32 y, u32 mirrored) {
    const u32 clut = (256u << 6) | (512u >> 4), tpage = 8u;
    const u32 ul = mirrored ? 32u : 0u, ur = mirrored ? 0u : 32u;
    wait_gpu();
    GP0 = cmd;
    GP0 = (y << 16) | x;
    GP0 = (clut << 16) | (0u << 8) | ul;
    GP0 = (y << 16) | (x + 64u);
    GP0 = (tpage << 16) | (0u << 8) | ur;
    GP0 = ((y + 32u) << 16) | x;
    GP0 = (16u << 8) | ul;
    GP0 = ((y + 32u) << 16) | (x + 64u);
    GP0 = (16u << 8) | ur;
}

/* The same square from the 8-bit page at (640, 0) with its 256-entry CLUT at (512, 257). */
static void textured_quad8(u32 cmd, u32 x, u32 y) {
    textured_square(cmd, x, y, (257u << 6) | (512u >> 4), 10u | (1u << 7));
}

/* CLUT entries first, first + 1 of the 8-bit page set to lo, hi. */
static void clut8_pair(u32 first, u32 lo, u32 hi) {
    wait_gpu();
    GP0 = 0xA0000000u;
    GP0 = (257u << 16) | (512u + first);
    GP0 = (1u << 16) | 2u;
    GP0 = lo | (hi << 16);
}

static void flat_quad(u32 cmd, u32 x, u32 y) {
    wait_gpu();
    GP0 = cmd;
    GP0 = (y << 16) | x;
    GP0 = (y << 16) | (x + 32u);
    GP0 = ((y + 32u) << 16) | x;
    GP0 = ((y + 32u) << 16) | (x + 32u);
}

static void page(u32 semi_mode) { GP0 = 0xE1000000u | (semi_mode << 5) | 8u; /* page x 512, 4-bit */ }

int main(void) {
    GP1 = 0x00000000u;
    GP1 = 0x06C60260u;               /* horizontal display range */
    GP1 = 0x07042018u;               /* vertical display range */
    GP1 = 0x08000001u;               /* 320 x 240, NTSC, 15-bit */
    GP1 = 0x05000000u;               /* display area at 0, 0 */
    GP1 = 0x03000000u;               /* display on */
    GP0 = 0xE5000000u;               /* no offset */

    /* The texture: 64 x 64 4-bit texels, index (x + 3 y) & 15, with index 0 transparent. */
    wait_gpu();
    GP0 = 0xA0000000u;
    GP0 = (0u << 16) | 512u;
    GP0 = (64u << 16) | 16u;
    for (u32 y = 0; y < 64; ++y)
        for (u32 x = 0; x < 64; x += 8) {
            u32 word = 0;
            for (u32 k = 0; k < 8; ++k) word |= ((x + k + 3 * y) & 15u) << (4 * k);
            GP0 = word;
        }
    /* The CLUT: entry 0 transparent, odd entries with bit 15 (they blend), even ones opaque. */
    wait_gpu();
    GP0 = 0xA0000000u;
    GP0 = (256u << 16) | 512u;
    GP0 = (1u << 16) | 16u;
    for (u32 i = 0; i < 16; i += 2) {
        const u32 lo = i == 0 ? 0u : ((i * 2u) | ((31u - i) << 5) | ((i * 7u & 31u) << 10));
        const u32 hi = 0x8000u | ((31u - i) | ((i * 3u & 31u) << 5) | ((i + 9u) << 10));
        GP0 = lo | (hi << 16);
    }

    /* The quads' texture: 64 x 64 4-bit texels, index (v >> 1) & 15 along every row. */
    wait_gpu();
    GP0 = 0xA0000000u;
    GP0 = (0u << 16) | 576u;
    GP0 = (64u << 16) | 16u;
    for (u32 y = 0; y < 64; ++y)
        for (u32 x = 0; x < 64; x += 8) GP0 = ((y >> 1) & 15u) * 0x11111111u;

    /* The 8-bit quads' texture: 64 x 64 texels, index 17 ((v >> 1) & 15) along every row, and
     * its CLUT: entry 0 transparent, entry 17 a red so dark that a dim colour takes it to black,
     * the others bright, every other one with bit 15. */
    wait_gpu();
    GP0 = 0xA0000000u;
    GP0 = (0u << 16) | 640u;
    GP0 = (64u << 16) | 32u;
    for (u32 y = 0; y < 64; ++y)
        for (u32 x = 0; x < 64; x += 4) GP0 = ((y >> 1) & 15u) * 17u * 0x01010101u;
    wait_gpu();
    GP0 = 0xA0000000u;
    GP0 = (257u << 16) | 512u;
    GP0 = (1u << 16) | 256u;
    for (u32 i = 0; i < 256; i += 2) {
        const u32 lo = i == 0 ? 0u : (31u - (i & 15u)) | ((i >> 3) << 5) | ((i & 7u) << 12);
        const u32 hi = i + 1u == 17u ? 0x0001u : 0x8000u | ((i >> 4) << 1) | (31u << 5) | ((i & 31u) << 10);
        GP0 = lo | (hi << 16);
    }

    {
        GP0 = 0xE3000000u;                        /* drawing area 0,0 .. */
        GP0 = 0xE4000000u | (239u << 10) | 319u;  /* .. 319,239 */
        GP0 = 0xE6000000u;                        /* no mask bits */
        fill(0x203040u, 0, 0, 320, 240);
        fill(0x00A0F0u, 16, 8, 48, 24);
        fill(0x4000FFu, 304, 224, 16, 16);

        page(0);
        sprite(0x65808080u, 8, 40, 40, 32);      /* raw, opaque */
        sprite(0x64604020u, 56, 40, 40, 32);     /* modulated */
        sprite(0x67808080u, 104, 40, 40, 32);    /* raw, semi (mode 0) */
        page(1);
        sprite(0x66A08060u, 152, 40, 40, 32);    /* modulated, semi (mode 1) */
        page(2);
        sprite(0x67808080u, 200, 40, 40, 32);    /* mode 2 */
        page(3);
        sprite(0x66FF80FFu, 248, 40, 40, 32);    /* mode 3 */
        page(0);
        sprite(0x65808080u, 300, 80, 40, 20);    /* past the screen's right edge */
        sprite_fixed(0x7D808080u, 20, 90);       /* 16 x 16 sprite */
        sprite_fixed(0x75808080u, 50, 90);       /* 8 x 8 sprite */

        /* Flat rectangles in each blend mode over the sprites. */
        for (u32 m = 0; m < 4; ++m) {
            page(m);
            rect(0x62000000u | (0x40u << 16) | (0x90u << 8) | 0xF0u, 10 + 60 * m, 60, 50, 50);
        }

        /* Under a drawing area that cuts sprites and rectangles mid-way. */
        GP0 = 0xE3000000u | (130u << 10) | 37u;
        GP0 = 0xE4000000u | (200u << 10) | 201u;
        page(0);
        sprite(0x65808080u, 20, 120, 60, 40);
        rect(0x60FF00FFu, 190, 190, 40, 30);
        /* Mask: set bit 15 while drawing one rectangle, then test it for another over it. */
        GP0 = 0xE4000000u | (239u << 10) | 319u;
        GP0 = 0xE6000001u;
        rect(0x6000FF00u, 100, 150, 40, 40);
        GP0 = 0xE6000002u;
        sprite(0x65808080u, 90, 140, 60, 60);
        rect(0x62FFFFFFu, 120, 170, 60, 40);
        GP0 = 0xE6000000u;

        /* Quads: raw, modulated, blending (modes 0, 1, 2) raw and modulated; flat, opaque and
         * blending (mode 3). */
        GP0 = 0xE3000000u;
        textured_quad(0x25808080u, 0, 196, 0);
        textured_quad(0x246040A0u, 34, 196, 0);
        textured_quad(0x27808080u, 68, 196, 0);
        textured_quad(0x26A08060u, 102, 196, 1);
        textured_quad(0x27808080u, 136, 196, 2);
        flat_quad(0x28F0A030u, 170, 196);
        /* Stretched textured quads, raw and modulated, the second mirrored. */
        stretched_quad(0x2D808080u, 236, 100, 0);
        stretched_quad(0x2C6080C0u, 236, 136, 1);
        page(3);
        flat_quad(0x2A30C0F0u, 190, 188);
        /* 8-bit quads modulated by a dim colour (entry 17 comes out black, not transparent),
         * the same again, then again after two of its CLUT entries (34 and 35) changed. */
        page(0);
        textured_quad8(0x24202020u, 220, 196);
        textured_quad8(0x24202020u, 254, 196);
        clut8_pair(34u, 0x7FFFu, 0x801Fu);
        textured_quad8(0x24202020u, 288, 196);
    }
    DONE = 0x600DF00Du; /* drawn */
    for (;;) {
    }
    return 0;
}
