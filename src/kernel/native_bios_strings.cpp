// The rest of the native kernel's C library that programs built with the console's SDKs call:
// character and number conversion, string concatenation and searches, strtok, and the sorting
// and searching functions that call back into the program (qsort, lsearch, bsearch). Strings stop at
// their terminator or at the end of the memory they start in, as the other string functions do.
#include "kernel/native_bios_boot.h"
#include "kernel/native_bios_internal.h"
#include "kernel/native_kernel_events.h"
#include "machine/memory.h"

namespace {

inline uint32_t& reg(CPUState* c, int r) { return c->gpr[r]; }

// Where strtok keeps the rest of the string it is cutting (a kernel word of its own).
constexpr uint32_t kStrtokNext = 0xB04Cu;
// What the console's todigit answers for a character that is not a digit of any base.
constexpr uint32_t kNotADigit = 9999999u;

// The length of the string at s, at most to the end of the memory it starts in.
uint32_t length(CPUState* cpu, uint32_t s) {
    const uint32_t room = nk_bounded_count(s, 0xFFFFFFFFu);
    uint32_t n = 0;
    while (n < room && nk_rd8(cpu, s + n) != 0) ++n;
    return n;
}

bool in_set(CPUState* cpu, uint32_t set, uint32_t ch) {
    const uint32_t n = length(cpu, set);
    for (uint32_t i = 0; i < n; ++i)
        if (nk_rd8(cpu, set + i) == ch) return true;
    return false;
}

// The first character of s from `set` (want true) or not from it (false): its index, or the
// string's length when there is none.
uint32_t span(CPUState* cpu, uint32_t s, uint32_t set, bool want) {
    const uint32_t n = length(cpu, s);
    uint32_t i = 0;
    while (i < n && in_set(cpu, set, nk_rd8(cpu, s + i)) != want) ++i;
    return i;
}

uint32_t digit_of(uint32_t ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'z') return ch - 'a' + 10u;
    if (ch >= 'A' && ch <= 'Z') return ch - 'A' + 10u;
    return kNotADigit;
}

bool is_space(uint32_t ch) { return ch == ' ' || (ch >= 9 && ch <= 13); }

// strtol and strtoul: leading blanks, a sign, a "0x" before hexadecimal (base 0 or 16), a
// leading 0 for octal with base 0; the value wraps as the console's 32-bit arithmetic does.
// `end` (when not 0) receives the address after the last digit taken (s when there was none),
// and so does `end_out` (when not null).
uint32_t to_number(CPUState* cpu, uint32_t s, uint32_t end, uint32_t base, uint32_t* end_out = nullptr) {
    uint32_t p = s;
    const uint32_t room = nk_bounded_count(s, 0xFFFFFFFFu);
    auto at = [&](uint32_t q) { return q - s < room ? nk_rd8(cpu, q) : 0u; };
    while (is_space(at(p))) ++p;
    bool negative = false;
    if (at(p) == '-' || at(p) == '+') negative = at(p++) == '-';
    if ((base == 0 || base == 16) && at(p) == '0' && (at(p + 1) | 0x20u) == 'x' && digit_of(at(p + 2)) < 16) {
        p += 2;
        base = 16;
    } else if (base == 0) {
        base = at(p) == '0' ? 8 : 10;
    }
    uint32_t v = 0;
    const uint32_t first = p;
    if (base >= 2 && base <= 36)
        for (uint32_t d; (d = digit_of(at(p))) < base; ++p) v = v * base + d;
    if (end != 0 && nk_in_ram(end, 4)) nk_wr32(cpu, end, p == first ? s : p);
    if (end_out) *end_out = p == first ? s : p;
    return negative ? 0u - v : v;
}

// One call of the program's comparison function on two elements; its answer as a signed value.
// The caller's return address is the kernel's to keep across the call.
int32_t compare(CPUState* cpu, uint32_t fn, uint32_t a, uint32_t b) {
    const uint32_t ra = reg(cpu, NK_RA), sp = reg(cpu, NK_SP);
    reg(cpu, NK_A0) = a;
    reg(cpu, NK_A1) = b;
    reg(cpu, NK_RA) = PSX_NK_CALLBACK_STOP;
    psx_native_call_guest(cpu, fn, PSX_NK_CALLBACK_STOP);
    const int32_t r = static_cast<int32_t>(reg(cpu, NK_V0));
    reg(cpu, NK_RA) = ra;
    reg(cpu, NK_SP) = sp;
    return r;
}

void swap_elements(CPUState* cpu, uint32_t a, uint32_t b, uint32_t width) {
    for (uint32_t i = 0; i < width; ++i) {
        const uint32_t x = nk_rd8(cpu, a + i);
        nk_wr8(cpu, a + i, nk_rd8(cpu, b + i));
        nk_wr8(cpu, b + i, x);
    }
}

// qsort in place (a heap sort: no host recursion, n log n calls of the program's function).
void sort(CPUState* cpu, uint32_t base, uint32_t n, uint32_t width, uint32_t fn) {
    auto elem = [&](uint32_t i) { return base + i * width; };
    auto sift = [&](uint32_t root, uint32_t end) {
        for (;;) {
            uint32_t child = 2 * root + 1;
            if (child >= end) return;
            if (child + 1 < end && compare(cpu, fn, elem(child), elem(child + 1)) < 0) ++child;
            if (compare(cpu, fn, elem(root), elem(child)) >= 0) return;
            swap_elements(cpu, elem(root), elem(child), width);
            root = child;
        }
    };
    for (uint32_t i = n / 2; i-- > 0;) sift(i, n);
    for (uint32_t end = n; end-- > 1;) {
        swap_elements(cpu, elem(0), elem(end), width);
        sift(0, end);
    }
}

// A call's fifth argument, on the stack above the four the registers carry; false when that
// word is not in RAM.
bool fifth_argument(CPUState* cpu, uint32_t* out) {
    const uint32_t sp = reg(cpu, NK_SP);
    if (!nk_in_ram(sp + 16u, 4)) return false;
    *out = nk_rd32(cpu, sp + 16u);
    return true;
}

}  // namespace

// Answers 1 when it ran fn, 0 when fn is not one of its functions or a pointer is unusable.
int nk_service_strings(CPUState* cpu, uint32_t fn) {
    const uint32_t a0 = reg(cpu, NK_A0), a1 = reg(cpu, NK_A1), a2 = reg(cpu, NK_A2), a3 = reg(cpu, NK_A3);
    uint32_t& v0 = reg(cpu, NK_V0);
    uint32_t cycles = 24;
    switch (fn) {
    case 0x0A:  // todigit
        v0 = digit_of(a0 & 0xFFu);
        break;
    case 0x0C:  // strtoul
    case 0x0D:  // strtol
        v0 = a0 == 0 ? 0u : to_number(cpu, a0, a1, a2);
        cycles = nk_bytes_cycles(cycles, 4u * (a0 ? length(cpu, a0) : 0u));
        break;
    case 0x10:  // atoi
    case 0x11:  // atol
        v0 = a0 == 0 ? 0u : to_number(cpu, a0, 0, 10);
        cycles = nk_bytes_cycles(cycles, 4u * (a0 ? length(cpu, a0) : 0u));
        break;
    case 0x12: {  // atob(s, result): strtol to base 10 into *result; the address after the digits
        if (a0 == 0 || !nk_in_ram(a1, 4)) return 0;
        uint32_t end = a0;
        nk_wr32(cpu, a1, to_number(cpu, a0, 0, 10, &end));
        v0 = end;
        cycles = nk_bytes_cycles(cycles, 4u * length(cpu, a0));
        break;
    }
    case 0x15:  // strcat
    case 0x16: {  // strncat
        if (a0 == 0 || a1 == 0) {
            v0 = 0;
            break;
        }
        const uint32_t at = a0 + length(cpu, a0);
        uint32_t n = length(cpu, a1);
        if (fn == 0x16 && static_cast<int32_t>(a2) < static_cast<int32_t>(n)) n = static_cast<int32_t>(a2) > 0 ? a2 : 0u;
        if (nk_bounded_count(at, n + 1u) != n + 1u) return 0;
        nk_copy_bytes(cpu, at, a1, n, 1);
        nk_wr8(cpu, at + n, 0);
        cycles = nk_bytes_cycles(cycles, 4u * (at - a0 + n));
        v0 = a0;
        break;
    }
    case 0x1C:  // index
    case 0x1E:  // strchr
    case 0x1D:  // rindex
    case 0x1F: {  // strrchr
        v0 = 0;
        if (a0 == 0) break;
        const uint32_t n = length(cpu, a0), ch = a1 & 0xFFu;
        const bool last = fn == 0x1D || fn == 0x1F;
        for (uint32_t i = 0; i < n; ++i)
            if (nk_rd8(cpu, a0 + i) == ch) {
                v0 = a0 + i;
                if (!last) break;
            }
        cycles = nk_bytes_cycles(cycles, 4u * n);
        break;
    }
    case 0x20: {  // strpbrk
        v0 = 0;
        if (a0 == 0 || a1 == 0) break;
        const uint32_t i = span(cpu, a0, a1, true);
        if (i < length(cpu, a0)) v0 = a0 + i;
        cycles = nk_bytes_cycles(cycles, 8u * i);
        break;
    }
    case 0x21:  // strspn
    case 0x22:  // strcspn
        v0 = (a0 == 0 || a1 == 0) ? 0u : span(cpu, a0, a1, fn == 0x22);
        cycles = nk_bytes_cycles(cycles, 8u * v0);
        break;
    case 0x23: {  // strtok: a0 the string to start cutting (0: go on with the last one)
        uint32_t s = a0 != 0 ? a0 : nk_kw(cpu, kStrtokNext);
        v0 = 0;
        if (s == 0 || a1 == 0) break;
        s += span(cpu, s, a1, false);
        if (nk_rd8(cpu, s) == 0) {
            nk_set_kw(cpu, kStrtokNext, 0);
            break;
        }
        const uint32_t cut = s + span(cpu, s, a1, true);
        if (nk_rd8(cpu, cut) != 0) {
            nk_wr8(cpu, cut, 0);
            nk_set_kw(cpu, kStrtokNext, cut + 1u);
        } else {
            nk_set_kw(cpu, kStrtokNext, 0);
        }
        v0 = s;
        cycles = nk_bytes_cycles(cycles, 8u * (cut - s));
        break;
    }
    case 0x24: {  // strstr
        v0 = 0;
        if (a0 == 0 || a1 == 0) break;
        const uint32_t n = length(cpu, a0), m = length(cpu, a1);
        for (uint32_t i = 0; i + m <= n; ++i) {
            uint32_t k = 0;
            while (k < m && nk_rd8(cpu, a0 + i + k) == nk_rd8(cpu, a1 + k)) ++k;
            if (k == m) {
                v0 = a0 + i;
                break;
            }
        }
        cycles = nk_bytes_cycles(cycles, 4u * n);
        break;
    }
    case 0x25:  // toupper
        v0 = (a0 & 0xFFu) >= 'a' && (a0 & 0xFFu) <= 'z' ? (a0 & 0xFFu) - 0x20u : (a0 & 0xFFu);
        break;
    case 0x26:  // tolower
        v0 = (a0 & 0xFFu) >= 'A' && (a0 & 0xFFu) <= 'Z' ? (a0 & 0xFFu) + 0x20u : (a0 & 0xFFu);
        break;
    case 0x31: {  // qsort(base, count, width, compare)
        const uint64_t bytes = static_cast<uint64_t>(a1) * a2;
        if (a1 > 1 && a2 != 0) {
            if (bytes > 0xFFFFFFFFull || nk_bounded_count(a0, static_cast<uint32_t>(bytes)) != bytes || a3 == 0) return 0;
            sort(cpu, a0, a1, a2, a3);
            cycles = nk_bytes_cycles(cycles, static_cast<uint32_t>(bytes));
        }
        v0 = 0;
        break;
    }
    case 0x35: {  // lsearch(key, base, count, width, compare): the first element compare calls equal
        uint32_t cmp;
        if (!fifth_argument(cpu, &cmp)) return 0;
        uint32_t found = 0;
        if (a2 != 0 && a3 != 0) {
            // As qsort: the whole array must lie in the memory it starts in.
            const uint64_t bytes = static_cast<uint64_t>(a2) * a3;
            if (cmp == 0 || bytes > 0xFFFFFFFFull || nk_bounded_count(a1, static_cast<uint32_t>(bytes)) != bytes) return 0;
            for (uint32_t i = 0; i < a2; ++i)
                if (compare(cpu, cmp, a0, a1 + i * a3) == 0) {
                    found = a1 + i * a3;
                    break;
                }
        }
        v0 = found;
        break;
    }
    case 0x36: {  // bsearch(key, base, count, width, compare): the fifth argument on the stack
        uint32_t cmp;
        if (!fifth_argument(cpu, &cmp)) return 0;
        uint32_t found = 0;
        if (a2 != 0 && a3 != 0) {
            if (cmp == 0) return 0;
            uint32_t lo = 0, hi = a2;
            while (lo < hi) {
                const uint32_t mid = lo + (hi - lo) / 2u;
                const int32_t c = compare(cpu, cmp, a0, a1 + mid * a3);
                if (c == 0) {
                    found = a1 + mid * a3;
                    break;
                }
                if (c < 0) hi = mid;
                else lo = mid + 1u;
            }
        }
        v0 = found;
        break;
    }
    default:
        return 0;
    }
    nk_charge(cycles);
    return 1;
}
