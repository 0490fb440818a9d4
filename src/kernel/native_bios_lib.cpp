// The native kernel's C library (strings, memory, random numbers, setjmp/longjmp, FlushCache)
// and its two heaps, kept in guest RAM in the console kernel's layout.
#include "machine/cycle_charge.h"
#include "machine/memory.h"
#include "kernel/native_bios_internal.h"
#include "kernel/native_bios_services.h"
#include "machine/psx_icache.h"

namespace {

// Strings longer than RAM can only be wrapping through mirrors: stop there.
constexpr uint32_t kStringLimit = PSX_RAM_MAX_BYTES;

inline uint32_t& reg(CPUState* c, int r) { return c->gpr[r]; }

// Holds the addresses of the control words, not their values. The address in term doubles as the
// end marker: a free list ends at the block whose next equals it.
struct Heap {
    uint32_t head, start, end, term;  // guest addresses of the control words
};

Heap heap_at(uint32_t ctl) {
    return Heap{NK_KSEG0(ctl), NK_KSEG0(ctl + 4), NK_KSEG0(ctl + 8), NK_KSEG0(ctl + 12)};
}

// Sizes include the 8-byte header, so 8 is the smallest legal block. blk < end is tested before
// end - blk is taken, which keeps that unsigned subtraction from wrapping. A heap whose start word
// is 0 has no valid blocks.
bool heap_valid_block(CPUState* cpu, const Heap& h, uint32_t blk, uint32_t size) {
    const uint32_t start = nk_rd32(cpu, h.start), end = nk_rd32(cpu, h.end);
    if (start == 0 || start >= end) return false;
    if (blk < start || blk >= end) return false;
    if (size < 8 || size > end - blk) return false;
    if ((blk & 7u) || (size & 7u)) return false;
    return nk_in_ram(blk, size) != 0;
}

// One step of a free-list walk: the block's header must be valid and its next either the
// terminator or at/after its end (so the walk always moves forward).
bool heap_step_ok(CPUState* cpu, const Heap& h, uint32_t blk, uint32_t* next, uint32_t* size) {
    *next = nk_rd32(cpu, blk);
    *size = nk_rd32(cpu, blk + 4);
    if (!heap_valid_block(cpu, h, blk, *size)) return false;
    return *next == h.term || (*next != 0 && *next >= blk + *size);
}

// Adds the 8-byte header and rounds up to a multiple of 8: 0 gives 8, 1 and 8 both give 16, 9
// gives 24. Callers turn away n above 0xFFFFFFF0 first, since n + 15 would wrap to a tiny size.
uint32_t needed_size(uint32_t n) { return (n + 15u) & ~7u; }

}  // namespace

int nk_in_ram(uint32_t addr, uint32_t n) {
    if (addr > 0xBFFFFFFFu) return 0;  // KSEG2: the bus ignores it
    const uint32_t phys = addr & 0x1FFFFFFFu;
    if (phys >= PSX_RAM_MAX_BYTES) return 0;
    const uint32_t off = phys & g_psx_ram_mask;
    // Subtracting from the RAM size, rather than adding n to off, cannot overflow for a huge n. A
    // range that crosses the end of active RAM is refused, not wrapped into the next mirror.
    return g_psx_ram_size >= off && g_psx_ram_size - off >= n;
}

// Segment and mirror bits drop out, so two addresses of the same RAM byte give the same offset.
uint32_t nk_ram_offset(uint32_t addr) { return addr & 0x1FFFFFFFu & g_psx_ram_mask; }

uint32_t nk_bounded_count(uint32_t addr, uint32_t n) {
    if (n == 0) return 0;
    // This limit stays in force when addr starts in none of the three memories below.
    uint32_t room = NK_SMALL_AREA;
    const uint32_t phys = addr & 0x1FFFFFFFu;
    if (addr <= 0xBFFFFFFFu && phys < PSX_RAM_MAX_BYTES) {
        const uint32_t off = phys & g_psx_ram_mask;
        room = g_psx_ram_size > off ? g_psx_ram_size - off : 0;
    } else if (addr <= 0xBFFFFFFFu && phys >= 0x1F800000u && phys < 0x1F800400u) {
        // For example, 0x1F8003F0 with n = 64 leaves room for 16 bytes, so 16 is returned. Callers
        // that must not shorten a request compare the result with n.
        room = 0x1F800400u - phys;
    } else if (addr <= 0xBFFFFFFFu && phys >= 0x1FC00000u && phys < 0x1FC80000u) {
        room = 0x1FC80000u - phys;
    }
    return n < room ? n : room;
}

// The console's library moves one byte per loop of a few instructions; a word per cycle here
// keeps long copies from costing the same as short ones without slowing games that use them.
uint32_t nk_bytes_cycles(uint32_t base, uint32_t n) { return base + n / 4u; }

void nk_charge(uint32_t n) { psx_cpu_charge(n); }

void nk_copy_bytes(CPUState* cpu, uint32_t dst, uint32_t src, uint32_t count, int overlap_safe) {
    if (count == 0) return;
    if (overlap_safe && nk_in_ram(dst, count) && nk_in_ram(src, count)) {
        // Overlap is judged on RAM offsets, because the same bytes can be reached through
        // different segments: 0x80001000 and 0xA0001004 lie 4 bytes apart.
        const uint32_t d = nk_ram_offset(dst), s = nk_ram_offset(src);
        if (d >= s && d < s + count) {
            for (uint32_t i = count; i-- > 0;) nk_wr8(cpu, dst + i, nk_rd8(cpu, src + i));
            return;
        }
    }
    uint32_t i = 0;
    // Byte steps run until both addresses are word aligned. With ends 2 and 6 that takes two
    // steps; with ends 1 and 2 it never happens, and this loop copies everything. Words are
    // therefore used only when the addresses differ by a multiple of 4, which makes an overlapping
    // forward copy give the same bytes as a bytewise one.
    while (i < count && (((dst + i) | (src + i)) & 3u)) {
        nk_wr8(cpu, dst + i, nk_rd8(cpu, src + i));
        ++i;
    }
    for (; count - i >= 4; i += 4) nk_wr32(cpu, dst + i, nk_rd32(cpu, src + i));
    for (; i < count; ++i) nk_wr8(cpu, dst + i, nk_rd8(cpu, src + i));
}

void nk_fill_bytes(CPUState* cpu, uint32_t dst, uint32_t value, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) nk_wr8(cpu, dst + i, value);
}

void nk_heap_init(CPUState* cpu, uint32_t ctl, uint32_t addr, uint32_t size) {
    const Heap h = heap_at(ctl);
    // The empty list is written before the arguments are checked, so a refused area leaves a heap
    // where each allocation returns 0 instead of one with stale pointers.
    nk_wr32(cpu, h.head, h.term);
    nk_wr32(cpu, h.start, 0);
    nk_wr32(cpu, h.end, 0);
    nk_wr32(cpu, h.term, 0);
    nk_wr32(cpu, h.term + 4, 0);
    if (size < 16 || addr > 0xFFFFFFF8u || !nk_in_ram(addr, size)) return;
    const uint32_t start = (addr + 7u) & ~7u;
    // Gives up the bytes lost to aligning start plus 8 more at the end. For addr 0x80010004 and
    // size 0x1000, start is 0x80010008 and usable is 0xFF0. Alignment costs at most 7 bytes, so
    // with size at least 16 the subtraction cannot go below zero.
    const uint32_t usable = (addr + size - start - 8u) & ~7u;
    if (usable < 8) return;
    nk_wr32(cpu, h.start, start);
    nk_wr32(cpu, h.end, start + usable);
    nk_wr32(cpu, h.head, start);
    nk_wr32(cpu, start, h.term);
    nk_wr32(cpu, start + 4, usable);
}

// Best fit: an exact match is taken at once, otherwise the smallest larger block, the lowest
// address winning a tie. An invalid header met on the way makes the request fail with the list
// unchanged.
uint32_t nk_heap_malloc(CPUState* cpu, uint32_t ctl, uint32_t n) {
    const Heap h = heap_at(ctl);
    if (n > 0xFFFFFFF0u) return 0;
    if (nk_rd32(cpu, h.head) == 0) return 0;
    const uint32_t need = needed_size(n);
    // link is the address of the word that points to cur: the head word at first, then the
    // previous block's next, which is its first word. One write to link thus unlinks a block
    // wherever it stands.
    uint32_t link = h.head, cur = nk_rd32(cpu, h.head);
    uint32_t best = 0, best_link = 0, best_next = 0, best_size = 0;
    while (cur != h.term) {
        uint32_t next, size;
        if (!heap_step_ok(cpu, h, cur, &next, &size)) return 0;
        if (size == need) {
            nk_wr32(cpu, link, next);
            return cur + 8;
        }
        if (size > need && (best == 0 || size < best_size)) {
            best = cur;
            best_link = link;
            best_next = next;
            best_size = size;
        }
        link = cur;
        cur = next;
    }
    if (best == 0) return 0;
    // The front is handed out and the remainder takes the block's place in the list, keeping
    // address order. A request for 20 bytes needs 32, so a free block of 64 leaves 32. Both sizes
    // are multiples of 8, so the remainder always has room for its header.
    const uint32_t rest = best + need;
    nk_wr32(cpu, rest, best_next);
    nk_wr32(cpu, rest + 4, best_size - need);
    nk_wr32(cpu, best_link, rest);
    nk_wr32(cpu, best + 4, need);
    return best + 8;
}

// Puts the block back in address order and merges it with free neighbours that touch it. A bad
// header, a damaged list or a block that overlaps free space makes it return without writing
// anything.
void nk_heap_free(CPUState* cpu, uint32_t ctl, uint32_t p) {
    const Heap h = heap_at(ctl);
    const uint32_t blk = p - 8;
    uint32_t size = nk_rd32(cpu, blk + 4);
    if (!heap_valid_block(cpu, h, blk, size) || nk_rd32(cpu, h.head) == 0) return;
    uint32_t link = h.head, cur = nk_rd32(cpu, h.head), prev = 0, prev_size = 0;
    uint32_t cur_next = 0, cur_size = 0;
    while (cur != h.term) {
        if (!heap_step_ok(cpu, h, cur, &cur_next, &cur_size)) return;
        // The list is sorted by address, so here prev is the last free block below blk and cur the
        // first at or above it.
        if (cur >= blk) break;
        prev = cur;
        prev_size = cur_size;
        link = cur;
        cur = cur_next;
    }
    if (prev != 0 && prev + prev_size > blk) return;     // overlaps the previous free block
    if (cur != h.term && cur < blk + size) return;        // already free, or overlapping
    uint32_t next = cur;
    // The following block is absorbed first, so that the merge with the previous one below takes
    // in all three. With prev at 0x100 (32 bytes), blk at 0x120 (16) and cur at 0x130 (24), size
    // becomes 40 and prev ends up with 72.
    if (cur != h.term && cur == blk + size) {
        size += cur_size;
        next = cur_next;
    }
    if (prev != 0 && prev + prev_size == blk) {
        nk_wr32(cpu, prev, next);
        nk_wr32(cpu, prev + 4, prev_size + size);
        return;
    }
    nk_wr32(cpu, blk, next);
    nk_wr32(cpu, blk + 4, size);
    nk_wr32(cpu, link, blk);
}

namespace {

// Tries in turn to shrink in place, grow into the free block right behind, and move. A result of 0
// for a nonzero n leaves the caller's block allocated with its contents intact.
uint32_t heap_realloc(CPUState* cpu, uint32_t p, uint32_t n) {
    const uint32_t ctl = NK_USER_HEAP;
    const Heap h = heap_at(ctl);
    if (p == 0) return nk_heap_malloc(cpu, ctl, n);
    if (n == 0) {
        if (p > 7) nk_heap_free(cpu, ctl, p);
        return 0;
    }
    if (n > 0xFFFFFFF0u || p <= 7) return 0;
    const uint32_t blk = p - 8, cur = nk_rd32(cpu, blk + 4);
    if (!heap_valid_block(cpu, h, blk, cur)) return 0;
    const uint32_t need = needed_size(n);
    if (need <= cur) {
        if (need < cur) {
            nk_wr32(cpu, blk + 4, need);
            // The cut-off tail gets a header of its own and goes through the normal free, which
            // also merges it with a free block behind it. Shrinking 64 to 32 frees 32 bytes at blk
            // + 32.
            const uint32_t tail = blk + need;
            nk_wr32(cpu, tail + 4, cur - need);
            if (tail < 0xFFFFFFF8u) nk_heap_free(cpu, ctl, tail + 8);
        }
        return p;
    }
    // Grow in place into a free block that starts right at the end.
    uint32_t link = h.head, f = nk_rd32(cpu, h.head);
    while (f != h.term) {
        uint32_t next, size;
        if (!heap_step_ok(cpu, h, f, &next, &size)) return 0;
        if (f == blk + cur) {
            const uint32_t take = need - cur;
            if (size >= take) {
                if (size == take) {
                    nk_wr32(cpu, link, next);
                } else {
                    // The free block's header moves up past the bytes taken. Growing 32 to 48
                    // beside a free block of 40 takes 16 and leaves 24.
                    const uint32_t rest = f + take;
                    nk_wr32(cpu, rest, next);
                    nk_wr32(cpu, rest + 4, size - take);
                    nk_wr32(cpu, link, rest);
                }
                nk_wr32(cpu, blk + 4, need);
                return p;
            }
            break;
        }
        // In a sorted list, a free block beyond the end means that none starts exactly at it.
        if (f > blk + cur) break;
        link = f;
        f = next;
    }
    const uint32_t q = nk_heap_malloc(cpu, ctl, n);
    if (q == 0) return 0;
    // cur - 8 is the old payload without its header. It fits, since this point is reached only
    // when the new size is larger. The old block is freed after the copy because freeing may
    // overwrite its header or merge it.
    nk_copy_bytes(cpu, q, p, cur - 8, 0);
    nk_heap_free(cpu, ctl, p);
    return q;
}

int32_t compare_bytes(CPUState* cpu, uint32_t a, uint32_t b, uint32_t n, bool stop_at_zero) {
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t x = nk_rd8(cpu, a + i), y = nk_rd8(cpu, b + i);
        // Bytes compare as unsigned values and the result is their difference, not just a sign:
        // 0x80 against 0x01 gives 127.
        if (x != y) return static_cast<int32_t>(x) - static_cast<int32_t>(y);
        if (stop_at_zero && x == 0) return 0;
    }
    return 0;
}

// The 12 registers setjmp keeps, in buffer order.
constexpr int kJmpRegs[12] = {NK_RA, NK_SP, NK_FP, 16, 17, 18, 19, 20, 21, 22, 23, NK_GP};

}  // namespace

int nk_service_library(CPUState* cpu, uint32_t fn) {
    const uint32_t a0 = reg(cpu, NK_A0), a1 = reg(cpu, NK_A1), a2 = reg(cpu, NK_A2);
    // A reference into the register file, so assigning it sets the guest's result at once. The
    // arguments were copied above and keep their values.
    uint32_t& v0 = reg(cpu, NK_V0);
    uint32_t cycles = 24;
    switch (fn) {
    case 0x0E:
    case 0x0F: {
        const int32_t x = static_cast<int32_t>(a0);
        // Negating as unsigned avoids signed overflow; 0x80000000 comes back unchanged.
        v0 = x < 0 ? 0u - a0 : a0;
        break;
    }
    case 0x13:
        for (int i = 0; i < 12; ++i) nk_wr32(cpu, a0 + 4u * i, reg(cpu, kJmpRegs[i]));
        v0 = 0;
        nk_charge(36);
        return 1;
    case 0x14:
        for (int i = 0; i < 12; ++i) reg(cpu, kJmpRegs[i]) = nk_rd32(cpu, a0 + 4u * i);
        // The saved return address becomes the pc, so the program continues as if the call that
        // filled the buffer had returned again, this time with a1 as its result. An a1 of 0 is
        // passed on as it is.
        cpu->pc = reg(cpu, NK_RA);
        v0 = a1;
        nk_charge(36);
        return 2;
    case 0x17:
        v0 = static_cast<uint32_t>(compare_bytes(cpu, a0, a1, kStringLimit, true));
        break;
    case 0x18:
        v0 = static_cast<uint32_t>(compare_bytes(cpu, a0, a1, a2, true));
        break;
    case 0x19:
    case 0x1A: {
        // strncpy writes all n bytes (zeros after the string): the whole area must be there.
        if (fn == 0x1A && nk_bounded_count(a0, a2) != a2) return 0;
        const uint32_t limit = fn == 0x19 ? kStringLimit : a2;
        uint32_t i = 0;
        for (; i < limit; ++i) {
            const uint32_t c = nk_rd8(cpu, a1 + i);
            nk_wr8(cpu, a0 + i, c);
            if (c == 0) break;
        }
        // i < limit means the terminator was copied, and the rest is zeroed: "ab" with n = 5
        // writes two letters and three zeros. A source of n or more characters fills the area
        // without a terminator.
        if (fn == 0x1A && i < limit)
            for (++i; i < limit; ++i) nk_wr8(cpu, a0 + i, 0);
        cycles = nk_bytes_cycles(cycles, i);
        v0 = a0;
        break;
    }
    case 0x1B: {
        uint32_t n = 0;
        while (n < kStringLimit && nk_rd8(cpu, a0 + n) != 0) ++n;
        v0 = n;
        break;
    }
    // Copies and fills past the end of the memory they start in are refused (the unavailable
    // stop, as for a bad pointer); searches and compares stop at that end instead.
    case 0x27:  // bcopy(src, dst, n)
        // A zero or negative count, or a null source, copies nothing and still counts as done,
        // with a0 as the result.
        if (a0 != 0 && static_cast<int32_t>(a2) > 0) {
            if (nk_bounded_count(a0, a2) != a2 || nk_bounded_count(a1, a2) != a2) return 0;
            nk_copy_bytes(cpu, a1, a0, a2, 0);
            cycles = nk_bytes_cycles(cycles, a2);
        }
        v0 = a0;
        break;
    case 0x28:
        if (a0 != 0 && static_cast<int32_t>(a1) > 0) {
            if (nk_bounded_count(a0, a1) != a1) return 0;
            nk_fill_bytes(cpu, a0, 0, a1);
            cycles = nk_bytes_cycles(cycles, a1);
            v0 = a0;
        } else {
            v0 = 0;
        }
        break;
    case 0x29:
    case 0x2D: {
        // The nested calls give the smallest of the requested count and the room left at either
        // address, so a count of 0xFFFFFFFF ends with the nearer memory end.
        const uint32_t n = nk_bounded_count(a0, nk_bounded_count(a1, a2));
        v0 = (a0 == 0 || a1 == 0) ? 0u : static_cast<uint32_t>(compare_bytes(cpu, a0, a1, n, false));
        cycles = nk_bytes_cycles(cycles, n);
        break;
    }
    case 0x2A:
    case 0x2C:
        if (nk_bounded_count(a0, a2) != a2 || nk_bounded_count(a1, a2) != a2) return 0;
        // Only 0x2C asks for the overlap check; 0x2A copies forward even when the areas overlap.
        nk_copy_bytes(cpu, a0, a1, a2, fn == 0x2C);
        cycles = nk_bytes_cycles(cycles, a2);
        v0 = a0;
        break;
    case 0x2B:
        if (nk_bounded_count(a0, a2) != a2) return 0;
        nk_fill_bytes(cpu, a0, a1, a2);
        cycles = nk_bytes_cycles(cycles, a2);
        v0 = a0;
        break;
    case 0x2E: {
        v0 = 0;
        const uint32_t n = nk_bounded_count(a0, a2);
        uint32_t i = 0;
        for (; i < n; ++i)
            if (nk_rd8(cpu, a0 + i) == (a1 & 0xFFu)) {
                v0 = a0 + i;
                break;
            }
        cycles = nk_bytes_cycles(cycles, i);
        break;
    }
    case 0x2F: {
        // The state lives in guest RAM and advances modulo 2^32. Only bits 16 to 30 are returned,
        // giving 0 to 32767: a seed of 1 becomes 0x41C67EA6 and yields 0x41C6.
        const uint32_t seed = nk_kw(cpu, 0xB050u) * 0x41C64E6Du + 0x3039u;
        nk_set_kw(cpu, 0xB050u, seed);
        v0 = (seed >> 16) & 0x7FFFu;
        break;
    }
    case 0x30:
        nk_set_kw(cpu, 0xB050u, a0);
        break;
    case 0x33:
        v0 = nk_heap_malloc(cpu, NK_USER_HEAP, a0);
        break;
    case 0x34:
        // Pointers up to 7 are ignored, as subtracting the header size would wrap below address 0.
        if (a0 > 7) nk_heap_free(cpu, NK_USER_HEAP, a0);
        cycles = 32;
        break;
    case 0x37: {
        // The product is formed in 64 bits so that 0x10000 times 0x10000 fails instead of wrapping
        // to a zero-byte request.
        const uint64_t total = static_cast<uint64_t>(a0) * a1;
        v0 = total > 0xFFFFFFFFull ? 0u : nk_heap_malloc(cpu, NK_USER_HEAP, static_cast<uint32_t>(total));
        if (v0) {
            nk_fill_bytes(cpu, v0, 0, static_cast<uint32_t>(total));
            cycles = nk_bytes_cycles(cycles, static_cast<uint32_t>(total));
        }
        break;
    }
    case 0x38:
        v0 = heap_realloc(cpu, a0, a1);
        break;
    case 0x39:
        nk_heap_init(cpu, NK_USER_HEAP, a0, a1);
        cycles = 32;
        break;
    case 0x44:
        psx_icache_reset();
        nk_wr32(cpu, PSX_CACHE_CTRL_ADDR, 0x1E988u);
        cycles = 40;
        break;
    default:
        // The result is passed straight back, so the charge below does not apply to these
        // functions.
        return nk_service_strings(cpu, fn);
    }
    nk_charge(cycles);
    return 1;
}
