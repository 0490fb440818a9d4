/* The GPU DMA channel's registers as a program reads them back:
 *   block   BCR after a block transfer (sync mode 1) of one block of one word
 *   list    MADR and DICR after a linked list ended by each terminator, with the channel's
 *           interrupt enabled, then DICR after the program acknowledges by writing back what it
 *           read (0xFFFFFF ends it plainly; the others also set DICR bit 15)
 *   madr    MADR written with a KSEG0 address while the channel is disabled */
#include "nk_kcall.h"

NK_KFN(k_printf, 0xA0, 0x3F)
NK_START

int k_printf(const char* fmt, ...);

#define REG(a) (*(volatile u32*)(a))
#define GP1 REG(0x1F801814u)
#define MADR2 REG(0x1F8010A0u)
#define BCR2 REG(0x1F8010A4u)
#define CHCR2 REG(0x1F8010A8u)
#define DPCR REG(0x1F8010F0u)
#define DICR REG(0x1F8010F4u)

static u32 s_words[4] __attribute__((aligned(4)));
static u32 s_node __attribute__((aligned(4)));

static void wait_done(void) {
    for (u32 i = 0; i < 100000u && (CHCR2 & 0x01000000u); i++) {
    }
}

int main(void) {
    DPCR = DPCR | 0x800u;
    GP1 = 0x04000002u; /* DMA towards the GPU */
    s_words[0] = 0; /* a GP0 no-op */
    MADR2 = (u32)s_words;
    BCR2 = 0x00010001u;
    CHCR2 = 0x01000201u;
    wait_done();
    k_printf("block bcr %08x\n", BCR2);

    const u32 ends[4] = {0xFFFFFFu, 0xFFFFF0u, 0x800000u, 0x800001u};
    for (u32 i = 0; i < 4; i++) {
        DICR = 0x7F000000u; /* flags cleared, bus error and enables off */
        DICR = 0x00840000u; /* master and channel 2 interrupt enables */
        s_node = ends[i];   /* a node of no words whose link ends the list */
        MADR2 = (u32)&s_node;
        BCR2 = 0;
        CHCR2 = 0x01000401u;
        wait_done();
        const u32 madr = MADR2, dicr = DICR;
        DICR = dicr; /* acknowledge: write back what was read */
        k_printf("list %06x madr %08x dicr %08x ack %08x\n", ends[i], madr, dicr, DICR);
    }
    DICR = 0x7F000000u;

    DPCR = DPCR & ~0x800u;
    MADR2 = 0x801FFEF0u;
    k_printf("madr %08x\n", MADR2);
    return 0;
}
