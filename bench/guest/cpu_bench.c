/* A CPU-bound guest program for the interpreter's speed: a table-driven CRC-32 over a buffer,
 * a recursive quicksort and a recursive Fibonacci, mixed into one checksum. The benchmark runs
 * cpu_bench_run and compares its answer with the same C built on the host (HOST_BUILD). */
typedef unsigned int u32;
typedef unsigned char u8;

#define CPU_BENCH_BYTES 8192u
#define CPU_BENCH_SORT 1024u

static u32 s_crc_table[256];
static u8 s_buf[CPU_BENCH_BYTES];
static u32 s_sort[CPU_BENCH_SORT];

static void crc_table_init(void) {
    for (u32 n = 0; n < 256; n++) {
        u32 c = n;
        for (u32 k = 0; k < 8; k++) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        s_crc_table[n] = c;
    }
}

static u32 crc32_of(const u8* p, u32 n) {
    u32 c = 0xFFFFFFFFu;
    for (u32 i = 0; i < n; i++) c = s_crc_table[(c ^ p[i]) & 0xFFu] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

static void quicksort(u32* a, int lo, int hi) {
    while (lo < hi) {
        const u32 pivot = a[(lo + hi) >> 1];
        int i = lo, j = hi;
        while (i <= j) {
            while (a[i] < pivot) i++;
            while (a[j] > pivot) j--;
            if (i <= j) {
                const u32 t = a[i];
                a[i] = a[j];
                a[j] = t;
                i++;
                j--;
            }
        }
        /* Recurse into the smaller side, loop on the larger. */
        if (j - lo < hi - i) {
            quicksort(a, lo, j);
            lo = i;
        } else {
            quicksort(a, i, hi);
            hi = j;
        }
    }
}

static u32 fib(u32 n) { return n < 2u ? n : fib(n - 1u) + fib(n - 2u); }

/* One round: fill, checksum, sort, check the order, recurse; the seed and the recursion's depth
 * come from the round's number. */
static u32 cpu_bench_round(u32 r, u32 sum) {
    u32 s = 0x1234567u + r * 0x9E3779B9u;
    for (u32 i = 0; i < CPU_BENCH_BYTES; i++) {
        s = s * 1664525u + 1013904223u;
        s_buf[i] = (u8)(s >> 24);
    }
    sum = (sum << 5 | sum >> 27) ^ crc32_of(s_buf, CPU_BENCH_BYTES);
    for (u32 i = 0; i < CPU_BENCH_SORT; i++) {
        s = s * 1664525u + 1013904223u;
        s_sort[i] = s >> 3;
    }
    quicksort(s_sort, 0, (int)CPU_BENCH_SORT - 1);
    u32 sorted = 1;
    for (u32 i = 1; i < CPU_BENCH_SORT; i++) sorted &= s_sort[i - 1] <= s_sort[i];
    sum += s_sort[CPU_BENCH_SORT / 3] ^ (sorted << 31);
    return sum ^ fib(16u + (r & 3u));
}

u32 cpu_bench_run(u32 rounds) {
    u32 sum = 0;
    crc_table_init();
    for (u32 r = 0; r < rounds; r++) sum = cpu_bench_round(r, sum);
    return sum;
}

/* A program with a start of its own (the disc form, cpu_bench_disc.c) defines CPU_BENCH_OWN_START. */
#if !defined(HOST_BUILD) && !defined(CPU_BENCH_OWN_START)
/* The answer of 4 rounds goes to 0x80000100, then the done marker to 0x80000104. */
__asm__(".section .text.start\n.globl _start\n.set noreorder\n_start:\n"
        "  lui $sp, 0x801F\n  ori $sp, $sp, 0xFF00\n  jal cpu_bench_run\n  li $a0, 4\n"
        "  lui $t0, 0x8000\n  sw $v0, 0x100($t0)\n"
        "  lui $t1, 0x600D\n  ori $t1, $t1, 0xF00D\n  sw $t1, 0x104($t0)\n"
        "1: b 1b\n  nop\n.set reorder\n.text\n");
#endif
