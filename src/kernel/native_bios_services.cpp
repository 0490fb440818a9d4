// The native kernel's service table: routes every A0/B0/C0 function that is not an event
// function to its native implementation, and holds the kernel heap, thread, interrupt-chain,
// acknowledge-switch, CD-ROM event and system-information services.
#include "kernel/native_bios_services.h"

#include "disc/cdrom.h"
#include "machine/exceptions_native.h"
#include "machine/memory.h"
#include "kernel/native_bios_internal.h"

namespace {

// Answers kernel calls by reading arguments from the guest's registers, working on kernel tables
// in guest RAM and leaving the result in v0. psx_native_bios_service tries the groups in a fixed
// order and stops at the first one that answers. The return value is separate from v0: 0 means not
// provided or refused, 1 means continue at ra, 2 means continue at cpu->pc. Thread, event and
// chain helpers check a table's address and size before touching it, and find it again through its
// kernel words on each call, so no host copy exists.
inline uint32_t& reg(CPUState* c, int r) { return c->gpr[r]; }

constexpr uint32_t kTcbBytes = 192;
constexpr uint32_t kEvBytes = 28;
// The order fixes which handle lands in which kernel word: entry 4 (0x8000) has its handle at
// 0xB680 + 16 = 0xB690.
constexpr uint32_t kCdSpecs[5] = {0x10, 0x20, 0x40, 0x80, 0x8000};

// ---- threads ----

bool thread_table(CPUState* cpu, uint32_t* table, uint32_t* count) {
    *table = nk_kw(cpu, 0x110);
    // The size is in bytes, not blocks: 768 gives 768 / 192 = 4 threads. A size that is not a
    // whole number of blocks is refused.
    const uint32_t size = nk_kw(cpu, 0x114);
    if (*table == 0 || size == 0 || size % kTcbBytes || !nk_in_ram(*table, size)) return false;
    *count = size / kTcbBytes;
    return true;
}

int service_thread(CPUState* cpu, uint32_t vector, uint32_t fn) {
    uint32_t table, count;
    if (!thread_table(cpu, &table, &count)) return 0;
    uint32_t& v0 = reg(cpu, NK_V0);
    // Status word 0x1000 marks a free block and 0x4000 one in use. Testing fn alone is enough for
    // OpenTh, because the router sends only B0:0E-10 and C0:05 here.
    if (vector == 0xC0 || fn == 0x0E) {  // C0:05 and OpenTh take the first free block
        uint32_t i = 0;
        while (i < count && nk_rd32(cpu, table + kTcbBytes * i) != 0x1000u) ++i;
        if (i == count) {
            // A full table is still an answered call: the guest gets -1 in v0 while the router
            // gets 1.
            v0 = 0xFFFFFFFFu;
        } else if (vector == 0xC0) {
            // C0:05 only reports the index; the block stays free.
            v0 = i;
        } else {
            const uint32_t t = table + kTcbBytes * i;
            nk_wr32(cpu, t, 0x4000u);
            nk_wr32(cpu, t + 4, 0x1000u);
            // The saved registers start at offset 8, four bytes each, so register 28 (gp) is at
            // 0x78. The word at 0x88 follows all 32 of them and takes the entry address from a0.
            nk_wr32(cpu, t + 8 + 4 * NK_GP, reg(cpu, NK_A2));
            nk_wr32(cpu, t + 8 + 4 * NK_SP, reg(cpu, NK_A1));
            nk_wr32(cpu, t + 8 + 4 * NK_FP, reg(cpu, NK_A1));
            nk_wr32(cpu, t + 0x88, reg(cpu, NK_A0));
            // The low half of the handle is the block index, which closing and switching recover
            // with the 0xFFFF mask: 0xFF000002 names block 2.
            v0 = 0xFF000000u | i;
        }
        nk_charge(36);
        return 1;
    }
    const uint32_t idx = reg(cpu, NK_A0) & 0xFFFFu;
    if (fn == 0x0F) {
        if (idx >= count) return 0;
        // Closing rewrites only the status word, which is all the free-block search looks at.
        nk_wr32(cpu, table + kTcbBytes * idx, 0x1000u);
        v0 = 1;
        nk_charge(36);
        return 1;
    }
    // ChangeTh
    const uint32_t block = table + kTcbBytes * idx;
    // The range test comes first so that a bad index never causes a read beyond the table. Unlike
    // closing, a refused switch counts as handled, with v0 = 0.
    if (idx >= count || nk_rd32(cpu, block) != 0x4000u) {
        v0 = 0;
        return 1;
    }
    // Set before the system call, since nothing after it writes the result.
    v0 = 1;
    nk_charge(36);
    const uint32_t pcb = nk_kw(cpu, 0x108);
    const uint32_t current = pcb ? nk_rd32(cpu, pcb) : 0;
    // The mask drops the segment bits, so 0x8000E1C0 and 0xA000E1C0 count as the same block.
    // Switching to the running thread ends here without a system call.
    if (((current ^ block) & 0x1FFFFFFFu) == 0) return 1;
    reg(cpu, NK_A0) = 3;
    reg(cpu, NK_A1) = block;
    // A nonzero answer means the system call moved the program counter, so the caller must not
    // resume at ra.
    return psx_syscall(cpu, 0) ? 2 : 1;
}

// ---- interrupt chains ----

bool priority_head(CPUState* cpu, uint32_t prio, uint32_t* head) {
    const uint32_t table = nk_kw(cpu, 0x100);
    // Four priorities of 8 bytes each make the 32 bytes checked; priority 2 has its head at table
    // + 16.
    if (table == 0 || !nk_in_ram(table, 32) || prio > 3) return false;
    *head = table + 8 * prio;
    return true;
}

// A chain node must be word-aligned with its three words in RAM; the first word is the link to the
// next node.
bool node_ok(uint32_t node) { return node != 0 && (node & 3u) == 0 && nk_in_ram(node, 12); }

// The old head must be saved in the node's link before the head is overwritten, or the rest of the
// chain is lost. The newest node comes first.
void push_node(CPUState* cpu, uint32_t head, uint32_t node) {
    nk_wr32(cpu, node, nk_rd32(cpu, head));
    nk_wr32(cpu, head, node);
}

// ---- CD-ROM events ----

bool event_table(CPUState* cpu, uint32_t* table, uint32_t* count) {
    *table = cpu->read_word(0xA0000120u);
    const uint32_t size = cpu->read_word(0xA0000124u);
    // The cap of 65536 entries keeps every index within the low 16 bits of an event handle.
    if (*table == 0 || size == 0 || size % kEvBytes || size / kEvBytes > 65536u || (*table & 3u) ||
        !nk_in_ram(*table, size))
        return false;
    *count = size / kEvBytes;
    return true;
}

int service_cd_events(CPUState* cpu, uint32_t fn) {
    uint32_t table, count;
    if (!event_table(cpu, &table, &count)) return 0;
    if (fn == 0x54 || fn == 0x71) {
        if (!cdrom_has_disc()) return 0;
        // All five free slots are found before any is written, so a shortage leaves the table
        // unchanged.
        uint32_t idx[5], found = 0;
        for (uint32_t i = 0; i < count && found < 5; ++i)
            if (nk_rd32(cpu, table + kEvBytes * i + 4) == 0) idx[found++] = i;
        if (found < 5) return 0;
        for (uint32_t k = 0; k < 5; ++k) {
            const uint32_t b = table + kEvBytes * idx[k];
            nk_wr32(cpu, b, 0xF0000003u);
            nk_wr32(cpu, b + 4, 0x2000u);
            nk_wr32(cpu, b + 8, kCdSpecs[k]);
            nk_wr32(cpu, b + 12, 0x2000u);
            nk_wr32(cpu, b + 16, 0);
            // The handles are kept for the closing call: slot 7 is stored as 0xF1000007.
            nk_set_kw(cpu, 0xB680u + 4 * k, 0xF1000000u | idx[k]);
        }
        nk_set_kw(cpu, 0xB018u, 1);
        // Bit 0 enables interrupts and bit 10 unmasks the hardware interrupt line.
        cpu->cop0[PSX_COP0_SR] |= 0x401u;
    } else {
        uint32_t handles[5];
        // Every handle is checked before any event is released, so one bad handle changes nothing.
        // A zero handle is accepted and skipped.
        for (uint32_t k = 0; k < 5; ++k) {
            handles[k] = nk_kw(cpu, 0xB680u + 4 * k);
            if (handles[k] != 0 && ((handles[k] & 0xFFFF0000u) != 0xF1000000u || (handles[k] & 0xFFFFu) >= count))
                return 0;
        }
        // Only the global enable is cleared; bit 10 stays as it was.
        cpu->cop0[PSX_COP0_SR] &= ~1u;
        for (uint32_t k = 0; k < 5; ++k)
            if (handles[k]) nk_wr32(cpu, table + kEvBytes * (handles[k] & 0xFFFFu) + 4, 0);
        nk_set_kw(cpu, 0xB018u, 0);
    }
    nk_charge(100);
    return 1;
}

}  // namespace

uint32_t nk_system_info(CPUState* cpu, uint32_t index) {
    switch (index) {
    case 0: return 0x20260101u;
    case 1: return 3;
    case 2: return 0xB0B0u;
    case 3: return cpu->cop0[PSX_COP0_PRID];
    // The shift turns megabytes into kilobytes: 2 becomes 2048.
    case 5: return nk_kw(cpu, 0x60) << 10;
    case 7: return 0x400;
    case 9: return 0x200;
    case 14: return 1;
    default: return 0;
    }
}

namespace {

// The root-counter functions B0:02-06 (init_timer, get_timer, enable_timer_irq,
// disable_timer_irq, restart_timer) the SDKs' SetRCnt, GetRCnt, StartRCnt, StopRCnt and
// ResetRCnt call. t: counter 0-2 (3, the vblank, only for the interrupt mask).
int service_root_counter(CPUState* cpu, uint32_t fn) {
    const uint32_t t = reg(cpu, NK_A0);
    uint32_t& v0 = reg(cpu, NK_V0);
    const uint32_t port = 0x1F801100u + 16u * t;
    // Default answer for a counter out of range, which still counts as handled.
    v0 = 0;
    switch (fn) {
    case 0x02:
        if (t < 3) {
            // IRQ repeat and reset at the target; the flags' gate bit enables the sync mode, a
            // clear system-clock bit takes the counter's other clock, the interrupt bit asks
            // for the interrupt at the target.
            const uint32_t flags = reg(cpu, NK_A2);
            // Example: flags 0x1001 give 0x48, no 0x100 because bit 0 is set, then 0x10 for the
            // interrupt, so 0x58.
            uint32_t mode = (flags & 0x10u) ? 0x49u : 0x48u;
            if (!(flags & 1u)) mode |= 0x100u;
            if (flags & 0x1000u) mode |= 0x10u;
            nk_wr16(cpu, port + 4u, 0);
            nk_wr16(cpu, port + 8u, reg(cpu, NK_A1));
            // Writing the mode restarts the count from 0, so it comes last, once the target is in
            // place.
            nk_wr16(cpu, port + 4u, mode);
            v0 = 1;
        }
        break;
    case 0x03:
        if (t < 3) v0 = nk_rd32(cpu, port) & 0xFFFFu;
        break;
    case 0x04:
    case 0x05:
        if (t <= 3) {
            // Counters 0, 1 and 2 give 0x10, 0x20 and 0x40; the vblank is bit 0.
            const uint32_t bit = t == 3 ? 1u : 0x10u << t;
            const uint32_t mask = nk_rd32(cpu, NK_I_MASK);
            nk_wr32(cpu, NK_I_MASK, fn == 0x04 ? (mask | bit) : (mask & ~bit));
            v0 = 1;
        }
        break;
    case 0x06:
        if (t < 3) {
            nk_wr16(cpu, port, 0);
            v0 = 1;
        }
        break;
    default:
        return 0;
    }
    nk_charge(24);
    return 1;
}

// Steps 4, 5 and 7 of the routing for the kernel's own bookkeeping functions; -1 = not mine.
int service_kernel(CPUState* cpu, uint32_t vector, uint32_t fn) {
    const uint32_t a0 = reg(cpu, NK_A0), a1 = reg(cpu, NK_A1);
    uint32_t& v0 = reg(cpu, NK_V0);
    if (vector == 0xB0) {
        switch (fn) {
        case 0x00: v0 = nk_heap_malloc(cpu, NK_KERNEL_HEAP, a0); nk_charge(32); return 1;
        // Addresses 0 to 7 are ignored, yet the call is still answered and charged.
        case 0x01: if (a0 > 7) nk_heap_free(cpu, NK_KERNEL_HEAP, a0); nk_charge(32); return 1;
        case 0x18: nk_set_kw(cpu, 0xB000u, 0); nk_charge(24); return 1;
        case 0x19: nk_set_kw(cpu, 0xB000u, a0); nk_charge(24); return 1;
        case 0x02: case 0x03: case 0x04: case 0x05: case 0x06: return service_root_counter(cpu, fn);
        case 0x56: v0 = 0x680; nk_charge(24); return 1;
        case 0x57: v0 = 0x500; nk_charge(24); return 1;
        default: return -1;
        }
    }
    if (vector == 0xC0) {
        switch (fn) {
        case 0x08: nk_heap_init(cpu, NK_KERNEL_HEAP, a0, a1); nk_charge(32); return 1;
        case 0x00: case 0x01: case 0x02: case 0x03: case 0x0C: return nk_service_irq_chain(cpu, fn);
        case 0x0D:
            // Indexes 0 to 10 cover the eleven words from 0xB01C to 0xB044 that C0:0C clears.
            if (a0 > 10) return 0;
            nk_set_kw(cpu, 0xB01Cu + 4 * a0, a1);
            nk_charge(24);
            return 1;
        default: return -1;
        }
    }
    return -1;
}

}  // namespace

int nk_service_irq_chain(CPUState* cpu, uint32_t fn) {
    uint32_t head;
    if (!priority_head(cpu, reg(cpu, NK_A0), &head)) return 0;
    const uint32_t node = reg(cpu, NK_A1);
    uint32_t& v0 = reg(cpu, NK_V0);
    switch (fn) {
    case 0x00:
        // Pushing in ascending order leaves 0xB530 at the head and 0xB500 last of the four.
        for (uint32_t k = 0; k < 4; ++k) push_node(cpu, head, 0xB500u + 16 * k);
        // 0x71 covers the vblank and the three counters; other sources keep their mask bits.
        nk_wr32(cpu, NK_I_MASK, nk_rd32(cpu, NK_I_MASK) & ~0x71u);
        for (uint32_t n = 0; n < 3; ++n)
            for (uint32_t r = 0; r < 3; ++r) nk_wr32(cpu, 0x1F801100u + 16 * n + 4 * r, 0);
        // These are the four words that C0:0A later reads and replaces.
        for (uint32_t k = 0; k < 4; ++k) nk_set_kw(cpu, 0xB008u + 4 * k, 1);
        v0 = 0;
        break;
    case 0x01:
        push_node(cpu, head, 0xB550u);
        v0 = 0;
        break;
    case 0x0C:
        push_node(cpu, head, 0xB540u);
        for (uint32_t n = 0; n < 11; ++n) nk_set_kw(cpu, 0xB01Cu + 4 * n, 0);
        v0 = 0;
        break;
    case 0x02:
        if (!node_ok(node)) return 0;
        push_node(cpu, head, node);
        v0 = 0;
        break;
    case 0x03: {
        if (!node_ok(node)) return 0;
        uint32_t cur = nk_rd32(cpu, head);
        v0 = 0;
        // The head has no predecessor node, so the table's own word is relinked instead.
        if (cur == node) {
            nk_wr32(cpu, head, nk_rd32(cpu, node));
            v0 = node;
            break;
        }
        // RAM holds no more aligned words than this, so a longer walk must be going round a loop.
        const uint32_t limit = g_psx_ram_size / 4;
        for (uint32_t steps = 0; cur != 0; ++steps) {
            // Each node is checked before its link is read, so a damaged chain ends the call with
            // 0.
            if (steps >= limit || (cur & 3u) || !nk_in_ram(cur, 12)) return 0;
            const uint32_t next = nk_rd32(cpu, cur);
            if (next == node) {
                nk_wr32(cpu, cur, nk_rd32(cpu, node));
                v0 = node;
                break;
            }
            cur = next;
        }
        break;
    }
    default:
        return 0;
    }
    nk_charge(36);
    return 1;
}

int nk_service_plain_return(CPUState* cpu, uint32_t vector, uint32_t fn) {
    // The console kernel's table entries that do nothing but return 0: the unused A0 slots
    // among the CD-ROM and memory-card helpers (57h-5Ah, 73h-77h, 79h-7Bh, 7Dh, 7Fh-80h, 82h-8Fh,
    // B0h-B1h, B3h) and C0:0Eh-11h, 14h. Programs built with the console's SDKs call some of them.
    bool plain = false;
    if (vector == 0xA0)
        plain = (fn >= 0x57 && fn <= 0x5A) || (fn >= 0x73 && fn <= 0x77) || (fn >= 0x79 && fn <= 0x7B) || fn == 0x7D ||
                fn == 0x7F || fn == 0x80 || (fn >= 0x82 && fn <= 0x8F) || fn == 0xB0 || fn == 0xB1 || fn == 0xB3;
    else if (vector == 0xC0)
        plain = (fn >= 0x0E && fn <= 0x11) || fn == 0x14;
    if (!plain) return 0;
    reg(cpu, NK_V0) = 0;
    nk_charge(12);
    return 1;
}

int psx_native_bios_service(CPUState* cpu, uint32_t vector, uint32_t fn) {
    int r;
    // 1: LoadExec, LoadTest, Load, Exec, CD-ROM events, system information, GPU.
    if (vector == 0xA0) {
        if (fn == 0x51) return nk_service_loadexec(cpu);
        if (fn == 0x41 || fn == 0x42) return nk_service_load(cpu, fn);
        if (fn == 0x43) return nk_service_exec(cpu);
        if (fn == 0x54 || fn == 0x56 || fn == 0x71 || fn == 0x72) return service_cd_events(cpu, fn);
        if (fn == 0x9D) {
            reg(cpu, NK_V0) = nk_system_info(cpu, reg(cpu, NK_A0));
            nk_charge(24);
            return 1;
        }
        if (fn >= 0x46 && fn <= 0x4E) return nk_service_gpu(cpu, fn);
    }
    // 2 and 5: console output (a failure falls through to the file service).
    if ((r = nk_service_console(cpu, vector, fn)) != 0) return r;
    // 3: pads.
    if (vector == 0xB0 && fn >= 0x12 && fn <= 0x16) {
        // Tells a failed pad call from its ordinary result; either way the later services are not
        // tried.
        int failed = 0;
        r = nk_service_pad(cpu, fn, &failed);
        return failed ? 0 : r;
    }
    // 4, 5: kernel heap, interrupt chains, acknowledge switches, tables, exception hook.
    if ((r = service_kernel(cpu, vector, fn)) >= 0) return r;
    // 6: files and memory cards.
    if (psx_native_card_service(cpu, vector, fn)) return 1;
    // 7
    uint32_t& v0 = reg(cpu, NK_V0);
    if (vector == 0xB0 && fn == 0x5B) {
        // The old value must be read before the next line replaces it.
        v0 = nk_kw(cpu, 0xB004u);
        nk_set_kw(cpu, 0xB004u, reg(cpu, NK_A0));
        nk_charge(24);
        return 1;
    }
    if (vector == 0xC0 && fn == 0x0A) {
        const uint32_t counter = reg(cpu, NK_A0);
        if (counter > 3) return 0;
        v0 = nk_kw(cpu, 0xB008u + 4 * counter);
        nk_set_kw(cpu, 0xB008u + 4 * counter, reg(cpu, NK_A1));
        nk_charge(24);
        return 1;
    }
    if ((vector == 0xB0 && fn >= 0x0E && fn <= 0x10) || (vector == 0xC0 && fn == 0x05))
        return service_thread(cpu, vector, fn);
    // A library call's own answer passes through whole: longjmp's "PC changed" must reach the
    // caller that restores the jump buffer.
    if (vector == 0xA0 && (r = nk_service_library(cpu, fn)) != 0) return r;
    if ((r = nk_service_setup(cpu, vector, fn)) != 0) return r;
    // Comes last, so a plain 0 is given only when every earlier service has declined.
    return nk_service_plain_return(cpu, vector, fn);
}
