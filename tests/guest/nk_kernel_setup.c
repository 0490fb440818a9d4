/* Kernel calls beyond nk_lib_more.c's that the console's kernel answers and returns from: atob
 * and lsearch, the console's text input, SetConf with the tables it lays, SetMemSize and
 * GetSystemInfo, the vectors and exception handler put back, the device and A0-table calls,
 * the card find mode and the C0 entries that only return. Each line prints the console's
 * answers. */
#include "nk_kcall.h"

/* Makes kernel calls in groups and prints what each group answers or leaves in low memory. The
   stubs load only t1 and t2 before jumping, so arguments, stack and return address reach the
   kernel as the C caller left them. Order matters in main: SetConf replaces the tables that the
   event and thread calls then use, and the overwritten vector words must be rebuilt before
   interrupts return. */
NK_KFN(k_printf, 0xA0, 0x3F)
NK_KFN(k_getc, 0xA0, 0x08)
NK_KFN(k_atob, 0xA0, 0x12)
NK_KFN(k_lsearch, 0xA0, 0x35)
NK_KFN(k_getchar, 0xA0, 0x3B)
NK_KFN(k_gets, 0xA0, 0x3D)
NK_KFN(k_init_vectors, 0xA0, 0x45)
NK_KFN(k_SetConf, 0xA0, 0x9C)
NK_KFN(k_GetConf9D, 0xA0, 0x9D)
NK_KFN(k_SetCdromIrqAutoAbort, 0xA0, 0x9E)
NK_KFN(k_SetMemSize, 0xA0, 0x9F)
NK_KFN(k_card_auto, 0xA0, 0xAD)
NK_KFN(k_GetSystemInfo, 0xA0, 0xB4)
NK_KFN(k_OpenEvent, 0xB0, 0x08)
NK_KFN(k_OpenTh, 0xB0, 0x0E)
NK_KFN(k_b_getc, 0xB0, 0x3A)
NK_KFN(k_b_getchar, 0xB0, 0x3C)
NK_KFN(k_b_gets, 0xB0, 0x3E)
NK_KFN(k_free_event_slot, 0xC0, 0x04)
NK_KFN(k_InstallExceptionHandlers, 0xC0, 0x07)
NK_KFN(k_c0_0e, 0xC0, 0x0E)
NK_KFN(k_c0_11, 0xC0, 0x11)
NK_KFN(k_InstallDevices, 0xC0, 0x12)
NK_KFN(k_FlushStdInOutPut, 0xC0, 0x13)
NK_KFN(k_set_card_find_mode, 0xC0, 0x1A)
NK_KFN(k_KernelRedirect, 0xC0, 0x1B)
NK_KFN(k_AdjustA0Table, 0xC0, 0x1C)
NK_KFN(k_get_card_find_mode, 0xC0, 0x1D)
NK_START

int k_printf(const char* fmt, ...);
int k_getc(int fd);
char* k_atob(const char* s, int* out);
/* The fifth argument travels on the stack; the stub leaves sp alone, so cmp arrives where the
   calling convention puts it. */
void* k_lsearch(const void* key, const void* base, u32 n, u32 width, int (*cmp)(const void*, const void*));
int k_getchar(void);
char* k_gets(char* buf);
void k_init_vectors(void);
void k_SetConf(u32 events, u32 threads, u32 stack);
u32 k_GetConf9D(u32 index);
void k_SetCdromIrqAutoAbort(u32 type, u32 flag);
int k_SetMemSize(u32 megabytes);
void k_card_auto(u32 flag);
u32 k_GetSystemInfo(u32 index);
u32 k_OpenEvent(u32 cls, u32 spec, u32 mode, void* fn);
u32 k_OpenTh(void (*pc)(void), u32 sp, u32 gp);
int k_b_getc(int fd);
int k_b_getchar(void);
char* k_b_gets(char* buf);
u32 k_free_event_slot(void);
void k_InstallExceptionHandlers(void);
u32 k_c0_0e(u32 a);
u32 k_c0_11(u32 a);
void k_InstallDevices(u32 tty);
void k_FlushStdInOutPut(void);
void k_set_card_find_mode(u32 mode);
void k_KernelRedirect(u32 tty);
void k_AdjustA0Table(void);
u32 k_get_card_find_mode(void);

#define KW(a) (*(volatile u32*)(0x80000000u | (a)))

static u32 s_calls;
static int same(const void* a, const void* b) {
    s_calls++;
    return *(const int*)a - *(const int*)b;
}

/* Clears the whole status register, not just the interrupt enable bit, and hands back the old word
   for irq_restore. The early-clobber mark on sr keeps the two operands in different registers; if
   they shared one, mfc0 would overwrite the zero before mtc0 stores it. */
static u32 irq_off(void) {
    u32 sr;
    __asm__ volatile("mfc0 %0, $12\n nop\n mtc0 %1, $12\n nop" : "=&r"(sr) : "r"(0) : "memory");
    return sr;
}
static void irq_restore(u32 sr) { __asm__ volatile("mtc0 %0, $12\n nop" : : "r"(sr) : "memory"); }

static void idle(void) {
    for (;;) {
    }
}

static int v[6] = {9, 4, 7, 4, 1, 3};

int main(void) {
    int n = 0;
    const char* src = "  -42x";
    const char* end = k_atob(src, &n);
    k_printf("atob %d %c %d\n", n, *end, (int)(end - src));

    const int key = 4, missing = 5;
    const int* hit = (const int*)k_lsearch(&key, v, 6, 4, same);
    /* Copied before the second search because s_calls keeps adding up. The value 4 is at indexes 1
       and 3, so a search from the front stops at 1 after two calls. */
    const u32 calls = s_calls;
    const int* miss = (const int*)k_lsearch(&missing, v, 6, 4, same);
    k_printf("lsearch %d %u %d %u\n", hit ? (int)(hit - v) : -1, calls, miss ? (int)(miss - v) : -1, s_calls);

    /* Starts as junk so that a zero first byte shows the call wrote an empty line. */
    char line[8] = "junk";
    const char* got = k_gets(line);
    char line2[8] = "junk";
    const char* got2 = k_b_gets(line2);
    k_printf("input %d %d %d %d %d %d %d\n", k_getc(0), k_getchar(), k_b_getc(0), k_b_getchar(), got == line,
             line[0], got2 == line2 && line2[0] == 0);

    /* SetConf(events, threads, stack): new tables of those sizes, the CD events first */
    k_SetConf(8, 2, 0x801FFF00u);
    /* Read before the event is opened and again afterwards, to show whether OpenEvent used up the
       slot. */
    const u32 slot = k_free_event_slot();
    const u32 ev = k_OpenEvent(0xF0000010u, 2, 0x2000, 0);
    u32 gp;
    __asm__ volatile("move %0, $gp" : "=r"(gp));
    const u32 th1 = k_OpenTh(idle, 0x801F0000u, gp), th2 = k_OpenTh(idle, 0x801F0000u, gp);
    k_printf("setconf %u %u %x %u %x %x %x\n", KW(0x124), KW(0x114), KW(0x98 + 0xB000), slot, ev, th1, th2);
    k_printf("after %u\n", k_free_event_slot());
    k_SetConf(2000, 2, 0x801FFF00u); /* does not fit: the tables stay */
    k_printf("unfit %u %u\n", KW(0x124), KW(0x114));

    const int ok8 = k_SetMemSize(8);
    const u32 kib8 = k_GetSystemInfo(5);
    const int bad = k_SetMemSize(3);
    /* Read between the 3 and 2 megabyte calls, so it shows whether the word left by the 8 megabyte
       call survived. */
    const u32 kept = KW(0x60);
    const int ok2 = k_SetMemSize(2);
    k_printf("memsize %d %u %d %u %d %u %d\n", ok8, kib8, bad, kept, ok2, k_GetSystemInfo(5),
             k_GetSystemInfo(0) == k_GetConf9D(0));

    /* The exception vector and the C0 vector's slot, broken and put back (interrupts off) */
    const u32 sr = irq_off();
    /* Until the handler is put back, an interrupt would run into this overwritten word, the fourth
       at the 0x80 vector. */
    KW(0x8C) = 0x00001025u;
    KW(0xC4) = 0x00001025u;
    k_InstallExceptionHandlers();
    /* Taken before init_vectors runs, so these two words show the work of InstallExceptionHandlers
       alone. */
    const u32 exc = KW(0x80), exc_slot = KW(0x8C);
    k_init_vectors();
    const u32 cvec = KW(0xC4);
    irq_restore(sr);
    k_printf("vectors %x %x %x\n", exc, exc_slot, cvec);

    k_InstallDevices(0);
    k_KernelRedirect(0);
    k_AdjustA0Table();
    k_FlushStdInOutPut();
    k_SetCdromIrqAutoAbort(1, 1);
    k_card_auto(1);
    k_set_card_find_mode(1);
    k_printf("devices %u %u %u\n", k_get_card_find_mode(), k_c0_0e(7), k_c0_11(7));
    return 0;
}
