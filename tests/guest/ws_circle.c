/* A still picture for checking the picture's shape on screen: a 320x240 NTSC display, a dark
 * green flat background quad over the whole screen and a white disc of radius 80 in its middle
 * (a fan of 64 flat triangles), drawn every frame into one of two buffers while the other is
 * shown, paced by the kernel's vblank event. Shown at the right aspect the disc is round. The
 * ground overhangs both edges by 160 pixels (as far as 21:9 widens), and a red mark left of the
 * picture and a blue one right of it (x -48..-16 and 336..368, rows 100..140) show only where
 * extra columns are drawn. */
#include "nk_kcall.h"

NK_KFN(OpenEvent, 0xB0, 0x08)
NK_KFN(WaitEvent, 0xB0, 0x0A)
NK_KFN(EnableEvent, 0xB0, 0x0C)
NK_START

u32 OpenEvent(u32 cls, u32 spec, u32 mode, void (*handler)(void));
u32 WaitEvent(u32 ev);
u32 EnableEvent(u32 ev);

typedef int s32;

#define GP0 (*(volatile u32*)0x1F801810u)
#define GP1 (*(volatile u32*)0x1F801814u)
#define GPUSTAT (*(volatile u32*)0x1F801814u)
#define I_MASK (*(volatile u32*)0x1F801074u)

#define SCREEN_W 320
#define SCREEN_H 240
#define RADIUS 80
#define SEGMENTS 64

/* cos(i * 2pi / 64) * 4096 for i = 0..16 (a quarter wave). */
static const short k_cos_quarter[17] = {4096, 4076, 4017, 3920, 3784, 3612, 3406, 3166, 2896,
                                        2598, 2276, 1931, 1567, 1189, 799,  401,  0};

static s32 icos64(u32 i) {
    i &= 63u;
    if (i <= 16u) return k_cos_quarter[i];
    if (i <= 32u) return -k_cos_quarter[32u - i];
    if (i <= 48u) return -k_cos_quarter[i - 32u];
    return k_cos_quarter[64u - i];
}
static s32 isin64(u32 i) { return icos64(i + 48u); }

static void gpu_wait_ready(void) {
    while (!(GPUSTAT & (1u << 26))) {
    }
}
static u32 xy(s32 x, s32 y) { return ((u32)(y & 0x7FF) << 16) | ((u32)x & 0x7FFu); }

static void set_draw_buffer(u32 y0) {
    gpu_wait_ready();
    GP0 = 0xE3000000u | (y0 << 10);
    GP0 = 0xE4000000u | ((y0 + SCREEN_H - 1u) << 10) | (SCREEN_W - 1u);
    GP0 = 0xE5000000u | (y0 << 11);
}

static void flat_quad(u32 colour, s32 x0, s32 y0, s32 x1, s32 y1) {
    gpu_wait_ready();
    GP0 = 0x28000000u | colour;
    GP0 = xy(x0, y0);
    GP0 = xy(x1, y0);
    GP0 = xy(x0, y1);
    GP0 = xy(x1, y1);
}

static void draw_frame(void) {
    /* The ground reaches past both edges as a game's world does; the red and blue marks lie
     * wholly outside the 4:3 picture, so only a picture with extra columns shows them. */
    flat_quad(0x003000u, -160, 0, SCREEN_W + 160, SCREEN_H);
    flat_quad(0x0000FFu, -48, 100, -16, 140);
    flat_quad(0xFF0000u, SCREEN_W + 16, 100, SCREEN_W + 48, 140);
    const s32 cx = SCREEN_W / 2, cy = SCREEN_H / 2;
    for (u32 i = 0; i < SEGMENTS; i++) {
        gpu_wait_ready();
        GP0 = 0x20FFFFFFu; /* flat triangle, white */
        GP0 = xy(cx, cy);
        GP0 = xy(cx + ((icos64(i) * RADIUS) >> 12), cy + ((isin64(i) * RADIUS) >> 12));
        GP0 = xy(cx + ((icos64(i + 1u) * RADIUS) >> 12), cy + ((isin64(i + 1u) * RADIUS) >> 12));
    }
}

static void exit_critical(void) {
    __asm__ volatile(".set push\n.set noreorder\naddiu $a0, $zero, 2\nsyscall\nnop\n.set pop\n" ::: "a0", "memory");
}

int main(void) {
    GP1 = 0x00000000u;
    GP1 = 0x03000001u;
    GP1 = 0x06000000u | ((0x260u + SCREEN_W * 8u) << 12) | 0x260u;
    GP1 = 0x07000000u | (256u << 10) | 16u;
    GP1 = 0x08000001u;
    GP1 = 0x05000000u;
    gpu_wait_ready();
    GP0 = 0xE1000000u | (1u << 10);
    GP0 = 0xE2000000u;
    GP0 = 0xE6000000u;

    const u32 vblank = OpenEvent(0xF2000003u, 2u, 0x2000u, 0);
    EnableEvent(vblank);
    I_MASK = I_MASK | 1u;
    exit_critical();

    for (u32 frame = 0;; frame++) {
        const u32 y0 = (frame & 1u) ? SCREEN_H : 0u;
        set_draw_buffer(y0);
        draw_frame();
        WaitEvent(vblank);
        GP1 = 0x05000000u | (y0 << 10);
        if (frame == 0) GP1 = 0x03000000u;
    }
    return 0;
}
