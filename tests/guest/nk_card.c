/* A memory-card round trip through the native kernel's file functions: format, create a
 * three-block save, write and read back 8,192 bytes, and list the card. */
#include "nk_card_files.h"

/* Makes one fixed run of file calls on bu00: and prints their answers without branching on them,
   so the output is the result; the later reads and the listing depend on the save created first. */
NK_KFN(k_printf, 0xA0, 0x3F)
NK_KFN(k_open, 0xB0, 0x32)
NK_KFN(k_lseek, 0xB0, 0x33)
NK_KFN(k_read, 0xB0, 0x34)
NK_KFN(k_write, 0xB0, 0x35)
NK_KFN(k_close, 0xB0, 0x36)
NK_KFN(k_format, 0xB0, 0x41)
NK_KFN(k_firstfile, 0xB0, 0x42)
NK_KFN(k_nextfile, 0xB0, 0x43)
NK_KFN(k_InitCARD, 0xB0, 0x4A)
NK_KFN(k_bu_init, 0xA0, 0x70)
NK_START

int k_lseek(int fd, int off, int whence);
int k_read(int fd, void* buf, int n);
int k_write(int fd, const void* buf, int n);

static unsigned char out[8192], in[8192];

int main(void) {
    k_InitCARD(0);
    k_bu_init();
    k_printf("format %d\n", k_format("bu00:"));
    /* The upper half of the mode is the size in blocks: 3 * 8192 = 24576 bytes. */
    int fd = k_open("bu00:TESTSAVE", (3u << 16) | 0x200u | 3u);
    k_printf("create %d\n", fd);
    k_printf("close %d\n", k_close(fd));
    k_printf("again %d\n", k_open("bu00:TESTSAVE", 0x200u | (1u << 16) | 3u));

    /* i * 13 alone repeats every 256 bytes; adding i >> 8 makes byte 256 hold 1 where byte 0 holds
       0, so misplaced data shows. */
    for (u32 i = 0; i < sizeof out; i++) out[i] = (unsigned char)(i * 13 + (i >> 8));
    fd = k_open("bu00:TESTSAVE", 3);
    k_printf("write %d\n", k_write(fd, out, sizeof out));
    k_printf("seek %d\n", k_lseek(fd, 0, 0));
    k_printf("read %d\n", k_read(fd, in, sizeof in));
    int same = 1;
    for (u32 i = 0; i < sizeof in; i++)
        if (in[i] != out[i]) same = 0;
    k_printf("same %d\n", same);
    /* Only 576 bytes lie between 24000 and the save's end at 24576, so the 8192-byte request
       crosses it. */
    k_lseek(fd, 24000, 0);
    k_printf("tail %d\n", k_read(fd, in, 8192));
    k_close(fd);

    struct DirEntry d;
    struct DirEntry* e = k_firstfile("bu00:*", &d);
    while (e) {
        k_printf("file %s %d %x\n", d.name, d.size, d.head);
        e = k_nextfile(&d);
    }
    k_printf("missing %d\n", k_open("bu00:NOSUCH", 3));
    k_printf("bad %d\n", k_open("bu00:A/B", 3));
    return 0;
}
