/* The native kernel's C library seen from a guest program: heap, strings, setjmp/longjmp,
 * rand and printf. Results go to standard output through the kernel's printf. */
#include "nk_kcall.h"

/* Exercises one library area after another and prints each result. Heap blocks print as offsets
   from HEAP, and each heap step depends on what the earlier ones left allocated, so their order
   and sizes belong together. InitHeap has to come before the first malloc. */
NK_KFN(k_printf, 0xA0, 0x3F)
NK_KFN(k_setjmp, 0xA0, 0x13)
NK_KFN(k_longjmp, 0xA0, 0x14)
NK_KFN(k_strcmp, 0xA0, 0x17)
NK_KFN(k_strcpy, 0xA0, 0x19)
NK_KFN(k_strlen, 0xA0, 0x1B)
NK_KFN(k_memmove, 0xA0, 0x2C)
NK_KFN(k_rand, 0xA0, 0x2F)
NK_KFN(k_srand, 0xA0, 0x30)
NK_KFN(k_malloc, 0xA0, 0x33)
NK_KFN(k_free, 0xA0, 0x34)
NK_KFN(k_realloc, 0xA0, 0x38)
NK_KFN(k_InitHeap, 0xA0, 0x39)
NK_KFN(k_puts, 0xB0, 0x3F)
NK_KFN(k_putchar, 0xB0, 0x3D)
NK_START

int k_printf(const char* fmt, ...);
__attribute__((returns_twice)) int k_setjmp(u32* buf);
__attribute__((noreturn)) void k_longjmp(u32* buf, int value);
int k_strcmp(const char* a, const char* b);
char* k_strcpy(char* d, const char* s);
int k_strlen(const char* s);
void* k_memmove(void* d, const void* s, u32 n);
int k_rand(void);
void k_srand(u32 seed);
void* k_malloc(u32 n);
void k_free(void* p);
void* k_realloc(void* p, u32 n);
void k_InitHeap(void* base, u32 size);
void k_puts(const char* s);
void k_putchar(int c);

#define HEAP ((char*)0x80100000)

static u32 jbuf[12];
static volatile int jumps;

int main(void) {
    k_InitHeap(HEAP, 0x10000);
    char* p1 = k_malloc(100);
    char* p2 = k_malloc(200);
    k_free(p1);
    char* p3 = k_malloc(50);
    k_printf("malloc %x %x %x\n", (u32)(p1 - HEAP), (u32)(p2 - HEAP), (u32)(p3 - HEAP));
    char* g = k_realloc(p2, 400);
    char* s = k_realloc(g, 16);
    k_free(p3);
    char* big = k_malloc(0x8000);
    k_printf("realloc %x %x big %x\n", (u32)(g - HEAP), (u32)(s - HEAP), (u32)(big - HEAP));
    k_free(s);
    k_free(big);
    k_free(big); /* a second release changes nothing */
    /* A block of 0xF000 bytes in a 0x10000 heap must overlap the 0x8000 one just freed, so it fits
       only if released neighbours were joined. */
    char* again = k_malloc(0xF000);
    k_printf("merged %x\n", (u32)(again - HEAP));

    char text[32];
    k_strcpy(text, "native kernel");
    /* Source and destination overlap: memmove gives "nanativeernel", while a plain forward copy
       would give "nanananaernel". */
    k_memmove(text + 2, text, 6);
    k_printf("str %d %s %d\n", k_strlen(text), text, k_strcmp("abc", "abd") < 0);

    jumps = 0;
    /* Returns twice: 0 at first, then 7 through longjmp, by which time jumps is 1 and the block is
       skipped. */
    int v = k_setjmp(jbuf);
    if (v == 0) {
        jumps++;
        k_longjmp(jbuf, 7);
    }
    k_printf("longjmp %d after %d\n", v, jumps);

    k_srand(1);
    k_printf("rand %x\n", k_rand());

    /* By C's rules %hhd cuts 0x1FF to -1, %hd cuts 0x18000 to -32768, and %*d takes 4 as the width
       for 9. */
    k_printf("[%5s|%-5s|%.2s|%d|%i|%u|%x|%X|%o|%c|%p|%08x|%+d|%hhd|%hd|%%|%*d]\n", "ab", "ab", "abcdef", -42,
             7, 4000000000u, 0xBEEF, 0xBEEF, 8, 'Z', 0x1234, 0xAB, 5, 0x1FF, 0x18000, 4, 9);
    k_puts((const char*)0);
    k_putchar('\n');
    return 0;
}
