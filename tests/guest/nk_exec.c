/* A program that loads and runs another one from the disc through the kernel, as menus and
 * loaders do: LoadTest (the header only), Load (the text too), Exec (bss cleared, stack and gp
 * set, two parameters, back here with the registers as they were), then exit, after which
 * nothing more of the program runs. The test puts CHILD.EXE on the disc: it stores a0, a1, gp
 * and sp at 0x80003000 and returns. */
#include "nk_kcall.h"

NK_KFN(k_printf, 0xA0, 0x3F)
NK_KFN(k_exit, 0xA0, 0x06)
NK_KFN(k_LoadTest, 0xA0, 0x41)
NK_KFN(k_Load, 0xA0, 0x42)
NK_KFN(k_Exec, 0xA0, 0x43)
NK_START

int k_printf(const char* fmt, ...);
void k_exit(int code);
u32 k_LoadTest(const char* name, u32* header);
u32 k_Load(const char* name, u32* header);
u32 k_Exec(u32* header, u32 a, u32 b);

#define W(a) (*(volatile u32*)(a))

static u32 hdr[15];

int main(void) {
    const u32 missing = k_LoadTest("cdrom:\\NOPE.EXE;1", hdr);
    W(0x80100000u) = 0;
    const u32 entry = k_LoadTest("cdrom:\\CHILD.EXE;1", hdr);
    k_printf("loadtest %x %x %x %x %x\n", missing, entry, hdr[2], hdr[8], W(0x80100000u));
    for (u32 i = 0; i < hdr[7]; i += 4) W(hdr[6] + i) = 0xAAAAAAAAu;
    const u32 loaded = k_Load("cdrom:\\CHILD.EXE;1", hdr);
    u32 sp, gp;
    __asm__ volatile("move %0, $sp\n move %1, $gp" : "=r"(sp), "=r"(gp));
    const u32 ran = k_Exec(hdr, 11, 22);
    u32 sp2, gp2;
    __asm__ volatile("move %0, $sp\n move %1, $gp" : "=r"(sp2), "=r"(gp2));
    k_printf("exec %u %x %u %u %x %x %x %d\n", loaded, W(0x80100000u), ran, W(0x80003000u), W(0x80003004u),
             W(0x80003008u), W(0x8000300Cu), sp == sp2 && gp == gp2);
    k_printf("bss %x %x\n", W(hdr[6]), W(hdr[6] + hdr[7] - 4));
    k_printf("before exit\n");
    k_exit(3);
    k_printf("after exit\n");
    return 0;
}
