/* A still scene for the bloom effect, on a black ground: an opaque light grey square, touching
 * it on its right an additive semi-transparent square of the same colour (semi-transparency
 * mode 1, B + F), and further right a darker additive one below the bloom threshold. Only the
 * additive squares are bloom sources; every edge lies on a multiple of 16. */
#include "screen_320.inc"

static void mono_rect(u32 command_colour, s32 x, s32 y, s32 w, s32 h) {
    gpu_wait_ready();
    GP0 = command_colour;
    GP0 = xy(x, y);
    GP0 = xy(w, h);
}

static void draw_frame(void) {
    flat_quad(0x000000u, 0, 0, SCREEN_W, SCREEN_H);
    gpu_wait_ready();
    GP0 = 0xE1000000u | (1u << 10) | (1u << 5); /* dither on, semi-transparency mode 1 */
    mono_rect(0x60B0B0B0u, 64, 80, 64, 80);     /* opaque */
    mono_rect(0x62B0B0B0u, 128, 80, 64, 80);    /* semi-transparent: additive on black */
    mono_rect(0x62606060u, 240, 80, 64, 80);    /* additive, too dark to glow by itself */
}

int main(void) {
    run_frames();
    return 0;
}
