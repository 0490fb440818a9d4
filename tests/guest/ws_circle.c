/* A still picture for checking the picture's shape on screen: a 320x240 NTSC display, a dark
 * green flat background quad over the whole screen and a white disc of radius 80 in its middle
 * (a fan of 64 flat triangles), drawn every frame into one of two buffers while the other is
 * shown, paced by the kernel's vblank event. Shown at the right aspect the disc is round. The
 * ground overhangs both edges by 160 pixels (as far as 21:9 widens), and a red mark left of the
 * picture and a blue one right of it (x -48..-16 and 336..368, rows 100..140) show only where
 * extra columns are drawn. */
#include "screen_320.inc"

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

int main(void) {
    run_frames();
    return 0;
}
