/* Kernel library calls that programs built with the console's SDKs make, beyond nk_lib.c's:
 * qsort and bsearch calling back into the program, strcat/strncat, the string searches,
 * strtok, the character and number conversions, the A0 table's putchar and puts, and table
 * entries the console answers with a bare return. Each line prints what the console's kernel
 * answers. */
#include "nk_kcall.h"

/* Feeds fixed inputs to the library calls and prints indexes, strings or flags instead of raw
   addresses. The sort comes first because bsearch works on the array it leaves, and both call back
   into by_value while the kernel call is still running. The timer part comes last and reads the
   hardware registers directly to check what the calls set. */
NK_KFN(k_printf, 0xA0, 0x3F)
NK_KFN(k_todigit, 0xA0, 0x0A)
NK_KFN(k_strtol, 0xA0, 0x0D)
NK_KFN(k_atoi, 0xA0, 0x10)
NK_KFN(k_strcat, 0xA0, 0x15)
NK_KFN(k_strncat, 0xA0, 0x16)
NK_KFN(k_strchr, 0xA0, 0x1E)
NK_KFN(k_strrchr, 0xA0, 0x1F)
NK_KFN(k_strpbrk, 0xA0, 0x20)
NK_KFN(k_strspn, 0xA0, 0x21)
NK_KFN(k_strcspn, 0xA0, 0x22)
NK_KFN(k_strtok, 0xA0, 0x23)
NK_KFN(k_strstr, 0xA0, 0x24)
NK_KFN(k_toupper, 0xA0, 0x25)
NK_KFN(k_tolower, 0xA0, 0x26)
NK_KFN(k_qsort, 0xA0, 0x31)
NK_KFN(k_bsearch, 0xA0, 0x36)
NK_KFN(k_putchar, 0xA0, 0x3C)
NK_KFN(k_puts, 0xA0, 0x3E)
NK_KFN(k_a0_57, 0xA0, 0x57)
NK_KFN(k_c0_14, 0xC0, 0x14)
NK_KFN(k_init_timer, 0xB0, 0x02)
NK_KFN(k_get_timer, 0xB0, 0x03)
NK_KFN(k_enable_timer_irq, 0xB0, 0x04)
NK_KFN(k_disable_timer_irq, 0xB0, 0x05)
NK_KFN(k_restart_timer, 0xB0, 0x06)
NK_START

int k_printf(const char* fmt, ...);
u32 k_todigit(u32 c);
int k_strtol(const char* s, char** end, int base);
int k_atoi(const char* s);
char* k_strcat(char* d, const char* s);
char* k_strncat(char* d, const char* s, int n);
char* k_strchr(const char* s, int c);
char* k_strrchr(const char* s, int c);
char* k_strpbrk(const char* s, const char* set);
int k_strspn(const char* s, const char* set);
int k_strcspn(const char* s, const char* set);
char* k_strtok(char* s, const char* set);
char* k_strstr(const char* s, const char* w);
int k_toupper(int c);
int k_tolower(int c);
void k_qsort(void* base, u32 n, u32 width, int (*cmp)(const void*, const void*));
void* k_bsearch(const void* key, const void* base, u32 n, u32 width, int (*cmp)(const void*, const void*));
void k_putchar(int c);
void k_puts(const char* s);
u32 k_a0_57(u32 a);
u32 k_c0_14(u32 a);
u32 k_init_timer(u32 t, u32 reload, u32 flags);
u32 k_get_timer(u32 t);
u32 k_enable_timer_irq(u32 t);
u32 k_disable_timer_irq(u32 t);
u32 k_restart_timer(u32 t);

#define T2_MODE (*(volatile u32*)0x1F801124u)
#define T2_TARGET (*(volatile u32*)0x1F801128u)
#define I_MASK (*(volatile u32*)0x1F801074u)

static u32 s_calls;
/* Compares instead of subtracting, so no pair of ints can overflow into the wrong sign. */
static int by_value(const void* a, const void* b) {
    s_calls++;
    const int x = *(const int*)a, y = *(const int*)b;
    return x < y ? -1 : x > y ? 1 : 0;
}

static int v[12] = {42, -7, 19, 0, 1000, 3, -250, 88, 5, 64, 17, 2};
static char buf[32] = "native";
static char tok[] = ",one,,two;three";

int main(void) {
    k_qsort(v, 12, 4, by_value);
    /* Ordering 12 values takes at least 11 comparisons; the exact count depends on the algorithm,
       so only whether it passed 11 is printed. */
    k_printf("qsort %d %d %d %d %d %d %d %d %d %d %d %d calls %s\n", v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7],
             v[8], v[9], v[10], v[11], s_calls > 11 ? "yes" : "no");
    const int key = 64, missing = 6;
    /* Needs v sorted: 64 is then at index 9, while 6 would fall between 5 and 17 and is absent. */
    const int* hit = (const int*)k_bsearch(&key, v, 12, 4, by_value);
    const int* miss = (const int*)k_bsearch(&missing, v, 12, 4, by_value);
    k_printf("bsearch %d %d\n", hit ? (int)(hit - v) : -1, miss ? (int)(miss - v) : -1);

    k_strcat(buf, "-ker");
    k_strncat(buf, "nelXYZ", 3);
    k_printf("cat %s\n", buf);
    const char* s = "a,b;;cd,e";
    /* Counting from 0, the semicolons are at 3 and 4, the commas at 1 and 7 and "cd" at 5, which
       gives 3 7 3 3 3 5. */
    k_printf("search %d %d %d %d %d %d\n", (int)(k_strchr(s, ';') - s), (int)(k_strrchr(s, ',') - s),
             (int)(k_strpbrk(s, ";d") - s), k_strspn("aab,c", "ab"), k_strcspn("xyz;q", ";,"),
             (int)(k_strstr(s, "cd") - s));
    k_printf("absent %d %d\n", k_strchr(s, 'z') == 0, k_strstr(s, "zz") == 0);
    /* Null in the later calls goes on in the same text, which must be writable. The leading and
       doubled commas yield no empty tokens. */
    char* t1 = k_strtok(tok, ",;");
    char* t2 = k_strtok(0, ",;");
    char* t3 = k_strtok(0, ",;");
    char* t4 = k_strtok(0, ",;");
    k_printf("tok %s %s %s %d\n", t1, t2, t3, t4 == 0);
    char* end = 0;
    /* Skips the blanks, takes the sign and 0x prefix and stops at the exclamation mark: -31, with
       end left there. */
    const int hex = k_strtol("  -0x1f!", &end, 16);
    k_printf("conv %d %d %d %c %c %u %u %u\n", k_atoi("  123abc"), hex, k_strtol("0755", 0, 0), k_toupper('q'),
             k_tolower('Q'), k_todigit('7'), k_todigit('f'), k_todigit('#'));
    k_printf("end %c\n", *end);
    k_putchar('p');
    k_putchar('\n');
    k_puts("puts line\n");
    k_printf("plain %u %u\n", k_a0_57(5), k_c0_14(9));
    /* SetRCnt(RCntCNT2, 0x1000, RCntMdINTR | RCntMdSC) as the SDK's libraries make it */
    const u32 ok = k_init_timer(2, 0x1000, 0x1001);
    /* The mask keeps the setup bits 0 to 9; status bits above them change as the counter runs. */
    const u32 mode = T2_MODE & 0x3FFu, target = T2_TARGET;
    k_restart_timer(2);
    /* The exact count depends on timing, so it is only compared with half the 0x1000 target. */
    const u32 early = k_get_timer(2);
    /* The mask bit is sampled before the disable call, and the print reads it again afterwards. */
    const u32 on = k_enable_timer_irq(2), mask_on = I_MASK & 0x40u;
    k_disable_timer_irq(2);
    k_printf("rcnt %u %x %x %s %u %x %x %u\n", ok, mode, target, early < 0x800 ? "low" : "high", on, mask_on,
             I_MASK & 0x40u, k_init_timer(4, 0, 0));
    return 0;
}
