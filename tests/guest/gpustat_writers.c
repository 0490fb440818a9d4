/* GPUSTAT read back after each kind of write that changes a field it shows, the word read once
 * before every change (so a word kept from the last read is in place when the field changes):
 *   reset   GP1 00h
 *   mode    GP1 08h, 320 wide
 *   e1      GP0 E1h (page, blending, depth, dither)
 *   e6      GP0 E6h (both mask bits)
 *   page    a textured triangle's page word
 *   dma     GP1 04h, towards the GPU
 *   on      GP1 03h, display on
 *   ilace   GP1 08h, 640x480 interlaced, 24-bit (the interlace field, bit 13, left out)
 *   read    GP0 C0h, a VRAM read pending; "read done" after GPUREAD took its pixels
 *   field   whether bit 13 changes within a few frames while interlaced
 *   end     GP1 00h again */
#include "nk_kcall.h"

NK_KFN(k_printf, 0xA0, 0x3F)
NK_START

int k_printf(const char* fmt, ...);

#define REG(a) (*(volatile u32*)(a))
#define GP0 REG(0x1F801810u)
#define GPUREAD REG(0x1F801810u)
#define GP1 REG(0x1F801814u)

static void show(const char* what, u32 mask) {
    (void)GP1;
    k_printf("%s %08x\n", what, GP1 & mask);
}

int main(void) {
    const u32 all = 0x7FFFFFFFu, no_field = 0x7FFFDFFFu; /* less the line flag (and the field) */
    GP1 = 0x00000000u;
    show("reset", all);
    GP1 = 0x08000001u;
    show("mode", all);
    GP0 = 0xE10002FFu;
    show("e1", all);
    GP0 = 0xE6000003u;
    show("e6", all);
    GP0 = 0x24808080u;
    GP0 = 0x00000000u;
    GP0 = 0x00000000u;
    GP0 = 0x00100010u;
    GP0 = 0x01AE0000u;
    GP0 = 0x00100000u;
    GP0 = 0x00000000u;
    show("page", all);
    GP1 = 0x04000002u;
    show("dma", all);
    GP1 = 0x03000000u;
    show("on", all);
    GP1 = 0x08000037u;
    show("ilace", no_field);
    GP0 = 0xC0000000u;
    GP0 = 0x00000000u;
    GP0 = 0x00010002u;
    show("read", no_field);
    (void)GPUREAD;
    show("read done", no_field);
    const u32 first = GP1 & 0x2000u;
    u32 flipped = 0;
    for (u32 i = 0; i < 4000000u && !flipped; i++) flipped = (GP1 & 0x2000u) != first;
    k_printf("field %s\n", flipped ? "flips" : "stays");
    GP1 = 0x00000000u;
    show("end", all);
    return 0;
}
