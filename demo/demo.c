/* The demo disc's program: a small PlayStation program that shows the runtime drawing a moving,
 * shaded and textured picture without any game disc. It sets the GPU up the way a game does
 * (reset, 320x240 NTSC display, draw area and offset), uploads a 64x64 15-bit texture, and then
 * draws each frame into one of two buffers while the other is shown:
 *   - a full-screen Gouraud-shaded background (dark blue at the top, violet at the bottom),
 *   - a Gouraud triangle with red, green and blue corners spinning around (90, 120),
 *   - a raw textured square (orange and white checkers) sliding left and right,
 *   - a shaded textured strip along the bottom whose tint pulses.
 * Frames are paced by the kernel's vblank event (OpenEvent/WaitEvent), as libraries' VSync do.
 * Freestanding: no C library, kernel calls through the A0/B0 vectors. */
typedef unsigned int u32;
typedef unsigned short u16;
typedef int s32;

#define GP0 (*(volatile u32*)0x1F801810u)
#define GP1 (*(volatile u32*)0x1F801814u)
#define GPUSTAT (*(volatile u32*)0x1F801814u)
#define I_MASK (*(volatile u32*)0x1F801074u)

#define KFUNC(name, vec, n)                                                                     \
    __asm__(".section .text\n.globl " #name "\n.set push\n.set noreorder\n" #name ":\n"        \
            "  addiu $t2, $zero, " #vec "\n  jr $t2\n  addiu $t1, $zero, " #n "\n.set pop\n");
u32 OpenEvent(u32 cls, u32 spec, u32 mode, void (*handler)(void));
u32 WaitEvent(u32 ev);
u32 EnableEvent(u32 ev);
KFUNC(OpenEvent, 0xB0, 0x08)
KFUNC(WaitEvent, 0xB0, 0x0A)
KFUNC(EnableEvent, 0xB0, 0x0C)

#define VBLANK_CLASS 0xF2000003u
#define EV_SPEC_INTERRUPT 2u
#define EV_MODE_READY 0x2000u

#define SCREEN_W 320
#define SCREEN_H 240
#define TEX_X 640 /* texture page 10, outside both display buffers */
#define TEX_Y 0
#define TEX_SIZE 64
#define TEXPAGE_15BIT ((2u << 7) | (TEX_X / 64))

/* Frames drawn so far; the demo never ends, the host stops it. */
volatile u32 demo_frame;

/* sin(i * 2pi / 256) * 4096 for i = 0..64 (the first quarter wave). */
static const short k_sin_quarter[65] = {
    0,    101,  201,  301,  401,  501,  601,  700,  799,  897,  995,  1092, 1189,
    1285, 1380, 1474, 1567, 1660, 1751, 1842, 1931, 2019, 2106, 2191, 2276, 2359,
    2440, 2520, 2598, 2675, 2751, 2824, 2896, 2967, 3035, 3102, 3166, 3229, 3290,
    3349, 3406, 3461, 3513, 3564, 3612, 3659, 3703, 3745, 3784, 3822, 3857, 3889,
    3920, 3948, 3973, 3996, 4017, 4036, 4052, 4065, 4076, 4085, 4091, 4095, 4096};

static s32 isin(u32 a) {
    a &= 255u;
    if (a < 64u) return k_sin_quarter[a];
    if (a < 128u) return k_sin_quarter[128u - a];
    if (a < 192u) return -k_sin_quarter[a - 128u];
    return -k_sin_quarter[256u - a];
}
static s32 icos(u32 a) { return isin(a + 64u); }

static void gpu_wait_ready(void) {
    while (!(GPUSTAT & (1u << 26))) {
    }
}
static u32 xy(s32 x, s32 y) { return ((u32)(y & 0x7FF) << 16) | ((u32)x & 0x7FFu); }
static u32 rgb(u32 r, u32 g, u32 b) { return (b << 16) | (g << 8) | r; }
static u32 uv(u32 u, u32 v, u32 high) { return (high << 16) | (v << 8) | u; }

static void set_draw_buffer(u32 y0) {
    gpu_wait_ready();
    GP0 = 0xE3000000u | (y0 << 10);                                    /* top-left */
    GP0 = 0xE4000000u | ((y0 + SCREEN_H - 1u) << 10) | (SCREEN_W - 1u); /* bottom-right */
    GP0 = 0xE5000000u | (y0 << 11);                                    /* offset (0, y0) */
}

static void upload_texture(void) {
    gpu_wait_ready();
    GP0 = 0x01000000u; /* clear the texture cache */
    GP0 = 0xA0000000u;
    GP0 = xy(TEX_X, TEX_Y);
    GP0 = ((u32)TEX_SIZE << 16) | TEX_SIZE;
    for (u32 y = 0; y < TEX_SIZE; y++) {
        for (u32 x = 0; x < TEX_SIZE; x += 2) {
            u32 pair = 0;
            for (u32 k = 0; k < 2; k++) {
                const u32 cx = x + k;
                /* 8x8 checkers of orange and white; never 0 (a transparent texel). */
                const u32 px = (((cx >> 3) ^ (y >> 3)) & 1u) ? (31u | (16u << 5)) : (31u | (31u << 5) | (31u << 10));
                pair |= px << (16u * k);
            }
            GP0 = pair;
        }
    }
}

/* The background's top colour lives in RAM under its own symbol (mod tests patch it). */
volatile u32 demo_background_top = (72u << 16) | (16u << 8) | 16u;

static void draw_background(void) {
    const u32 top = demo_background_top;
    gpu_wait_ready();
    GP0 = 0x38000000u | top;
    GP0 = xy(0, 0);
    GP0 = top;
    GP0 = xy(SCREEN_W, 0);
    GP0 = rgb(72, 16, 104);
    GP0 = xy(0, SCREEN_H);
    GP0 = rgb(72, 16, 104);
    GP0 = xy(SCREEN_W, SCREEN_H);
}

static void draw_spinner(u32 frame) {
    const s32 cx = 90, cy = 120, r = 70;
    const u32 a = frame * 2u;
    s32 vx[3], vy[3];
    for (u32 i = 0; i < 3; i++) {
        const u32 ang = a + i * 85u; /* about a third of a turn apart */
        vx[i] = cx + ((icos(ang) * r) >> 12);
        vy[i] = cy + ((isin(ang) * r) >> 12);
    }
    gpu_wait_ready();
    GP0 = 0x30000000u | rgb(255, 0, 0);
    GP0 = xy(vx[0], vy[0]);
    GP0 = rgb(0, 255, 0);
    GP0 = xy(vx[1], vy[1]);
    GP0 = rgb(0, 0, 255);
    GP0 = xy(vx[2], vy[2]);
}

static void draw_slider(u32 frame) {
    const s32 x = 190 + ((isin(frame * 3u) * 50) >> 12);
    const s32 y = 60;
    gpu_wait_ready();
    GP0 = 0x2D808080u; /* textured quad, opaque, raw texture */
    GP0 = xy(x, y);
    GP0 = uv(0, 0, 0);
    GP0 = xy(x + TEX_SIZE, y);
    GP0 = uv(TEX_SIZE - 1, 0, TEXPAGE_15BIT);
    GP0 = xy(x, y + TEX_SIZE);
    GP0 = uv(0, TEX_SIZE - 1, 0);
    GP0 = xy(x + TEX_SIZE, y + TEX_SIZE);
    GP0 = uv(TEX_SIZE - 1, TEX_SIZE - 1, 0);
}

static void draw_strip(u32 frame) {
    /* Tint pulses between dim and full (0x80 is the neutral modulation). */
    const u32 t = (u32)(96 + ((isin(frame * 4u) * 32) >> 12));
    const s32 x0 = 180, x1 = 310, y0 = 180, y1 = 228;
    gpu_wait_ready();
    GP0 = 0x3C000000u | rgb(t, 32, 32);
    GP0 = xy(x0, y0);
    GP0 = uv(0, 0, 0);
    GP0 = rgb(32, t, 32);
    GP0 = xy(x1, y0);
    GP0 = uv(TEX_SIZE - 1, 0, TEXPAGE_15BIT);
    GP0 = rgb(32, 32, t);
    GP0 = xy(x0, y1);
    GP0 = uv(0, TEX_SIZE - 1, 0);
    GP0 = rgb(t, t, t);
    GP0 = xy(x1, y1);
    GP0 = uv(TEX_SIZE - 1, TEX_SIZE - 1, 0);
}

static void exit_critical(void) {
    __asm__ volatile(".set push\n.set noreorder\naddiu $a0, $zero, 2\nsyscall\nnop\n.set pop\n" ::: "a0", "memory");
}

int main(void) {
    GP1 = 0x00000000u;                         /* reset */
    GP1 = 0x03000001u;                         /* display off until the first frame is drawn */
    GP1 = 0x06000000u | ((0x260u + SCREEN_W * 8u) << 12) | 0x260u; /* horizontal range */
    GP1 = 0x07000000u | (256u << 10) | 16u;    /* vertical range: 240 NTSC lines */
    GP1 = 0x08000001u;                         /* 320x240, NTSC, 15-bit, not interlaced */
    GP1 = 0x05000000u;                         /* display start (0, 0) */
    gpu_wait_ready();
    GP0 = 0xE1000000u | (1u << 10) | TEXPAGE_15BIT; /* draw mode: no dither, 15-bit texture page */
    GP0 = 0xE2000000u;                              /* no texture window */
    GP0 = 0xE6000000u;                              /* no mask bits */
    upload_texture();

    const u32 vblank = OpenEvent(VBLANK_CLASS, EV_SPEC_INTERRUPT, EV_MODE_READY, 0);
    EnableEvent(vblank);
    I_MASK = I_MASK | 1u;
    exit_critical();

    for (u32 frame = 0;; frame++) {
        const u32 y0 = (frame & 1u) ? SCREEN_H : 0u;
        set_draw_buffer(y0);
        draw_background();
        draw_spinner(frame);
        draw_slider(frame);
        draw_strip(frame);
        WaitEvent(vblank);
        GP1 = 0x05000000u | (y0 << 10); /* show what was just drawn */
        if (frame == 0) GP1 = 0x03000000u;
        demo_frame = frame + 1u;
    }
    return 0;
}

__asm__(".section .text.start\n.globl _start\n.set push\n.set noreorder\n_start:\n"
        "  lui $sp, 0x801F\n  jal main\n  ori $sp, $sp, 0xFFF0\n  jr $zero\n  nop\n"
        ".set pop\n.text\n");
