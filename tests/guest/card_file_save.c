/* A game's saves through the kernel's card files ("bu00:"): each save creates a one-block file
 * "<tag>SAVE<n>" on card 1 and writes 128 bytes of it; a create or write that fails is tried
 * again, as a game does when the card tells it the save did not take.
 *
 * The host drives it through RAM: it writes `tag` (a letter) and raises `request`; the program
 * makes saves up to that number, each printed with its result (the byte count written, or -1)
 * and the tries it took. */
#include "nk_card_files.h"

NK_KFN(k_printf, 0xA0, 0x3F)
NK_KFN(k_open, 0xB0, 0x32)
NK_KFN(k_write, 0xB0, 0x35)
NK_KFN(k_close, 0xB0, 0x36)
NK_KFN(k_InitCARD, 0xB0, 0x4A)
NK_KFN(k_bu_init, 0xA0, 0x70)
NK_START

int k_write(int fd, const void* buf, int n);

volatile u32 tag = 'X';
volatile u32 request = 0;
volatile u32 done = 0;

static void save(u32 n) {
    char name[16] = "bu00:XSAVE0";
    name[5] = (char)tag;
    name[10] = (char)('0' + n);
    unsigned char data[128];
    for (int i = 0; i < 128; ++i) data[i] = (unsigned char)(tag + i);
    int result = -1, tries = 0;
    while (tries < 8 && result < 0) {
        ++tries;
        int fd = k_open(name, (1u << 16) | 0x200u | 3u);  // create, one block
        if (fd < 0) fd = k_open(name, 3u);                // made by a try whose write failed
        if (fd < 0) continue;
        result = k_write(fd, data, 128);
        k_close(fd);
        if (result != 128) result = -1;
    }
    k_printf("card save %cSAVE%d wrote %d tries %d\n", (int)tag, (int)n, result, tries);
}

int main(void) {
    k_InitCARD(0);
    k_bu_init();
    k_printf("card directory read\n");
    for (;;) {
        const u32 want = request;
        while (done < want) {
            save(done + 1);
            done = done + 1;
        }
    }
}
