/*
 * Runs a PlayStation kernel's event calls and exception handling on the host, working on the event
 * blocks, handler chains and thread blocks kept in guest memory. An exception enters at
 * native_exception_entry, which saves the thread, walks the four priority chains and leaves
 * through a hook or native_exception_return. Chain routines raise events through the same delivery
 * loop that the B0 calls and host drivers use, and that loop marks a block ready or calls its
 * guest handler. Status words in guest RAM are the shared state: a wait or test turns a ready
 * block back to enabled. Guest registers are the argument channel, so nested calls overwrite them.
 */
#include "kernel/native_kernel_events.h"

#include <cstdio>
#include <cstring>
#include <cstdlib>

#include "machine/interp_state.h"
#include "machine/cycle_charge.h"
#include "kernel/bios_hle.h"
#include "machine/bios_registry.h"
#include "machine/guest_threads.h"
#include "machine/idle_skip.h"
#include "machine/memory.h"
#include "kernel/native_bios_boot.h"
#include "kernel/native_bios_services.h"
#include "machine/psx_cycles.h"
#include "machine/traps.h"
#include "machine/published.h"
#include "kernel/kernel_fatal.h"

namespace {

constexpr uint32_t kIStat = 0x1F801070u;
constexpr uint32_t kIMask = 0x1F801074u;
constexpr uint32_t kMaxBlocks = 4096u;

// The text goes through a "%s" format, so a percent sign in a message is printed and not read as a
// conversion.
[[noreturn]] void fatal(const char* msg) { kernel_fatal("%s", msg); }

uint32_t rd(CPUState* cpu, uint32_t a) { return cpu->read_word(a); }

// The kernel's vector code at 0x80000080: lui k0, 0x8001; addiu k0, k0, 0xA000; jr k0.
constexpr uint32_t kVectorLui = 0x3C1A8001u, kVectorAddiu = 0x275AA000u, kVectorJr = 0x03400008u;

// The code is bits 2 to 6 of Cause: a Cause of 0x30 gives 12, arithmetic overflow. Bit 31 means
// the fault hit a branch delay slot, in which case EPC holds the address of the branch before it.
[[noreturn]] void unhandled_cpu_exception(CPUState* cpu) {
    const uint32_t cause = cpu->cop0[13], code = (cause >> 2) & 31u;
    const char* what = "exception";
    switch (code) {
    case 4: what = "address error on a load or an instruction fetch"; break;
    case 5: what = "address error on a store"; break;
    case 6: case 7: what = "bus error"; break;
    case 8: what = "system call"; break;
    case 9: what = "breakpoint"; break;
    case 10: what = "reserved instruction"; break;
    case 11: what = "coprocessor unusable"; break;
    case 12: what = "arithmetic overflow"; break;
    default: break;
    }
    char msg[192];
    std::snprintf(msg, sizeof msg,
                  "native kernel: guest %s (cause code %u) at EPC=%08x%s, BadVAddr=%08x: no handler for it\n", what,
                  code, cpu->cop0[14], (cause & 0x80000000u) ? " (branch delay slot)" : "", cpu->cop0[8]);
    fatal(msg);
}
void wr(CPUState* cpu, uint32_t a, uint32_t v) { cpu->write_word(a, v); }

// Below 8 MiB physical with n bytes of the active RAM from the address on.
bool in_ram(uint32_t addr, uint64_t n) {
    const uint32_t phys = addr & 0x1FFFFFFFu;
    // Any of these bits set means a physical address of 8 MiB or more, so I/O registers and ROM
    // are refused before the mask below could fold them into RAM.
    if (phys & 0x1F800000u) return false;
    // The sum is 64-bit so a large n cannot wrap. With 0x200000 bytes of RAM and a mask of
    // 0x1FFFFF, an offset of 0x1FFFFC passes for n = 4 and fails for n = 8.
    return static_cast<uint64_t>(g_psx_ram_size) >= static_cast<uint64_t>(phys & g_psx_ram_mask) + n;
}

struct EventTable {
    uint32_t addr;
    // Holds the table size in bytes as read by event_table, until usable_table or driver_table
    // divides it into a number of blocks.
    uint32_t count;
};

EventTable event_table(CPUState* cpu) {
    return {rd(cpu, 0xA0000000u | PSX_NK_EVCB_TABLE_PTR), rd(cpu, 0xA0000000u | PSX_NK_EVCB_TABLE_SIZE)};
}

// The table the B0 functions accept (count holds the block count on success).
bool usable_table(CPUState* cpu, EventTable* t) {
    *t = event_table(cpu);
    const uint32_t size = t->count;
    // A size that is not a whole number of blocks is refused. On failure count may still be in
    // bytes, so callers must not use it.
    if (t->addr == 0 || size % PSX_EV_BLOCK_SIZE) return false;
    t->count = size / PSX_EV_BLOCK_SIZE;
    return t->count >= 1 && t->count <= kMaxBlocks;
}

// The table host drivers deliver to: it must lie in RAM for its whole size.
bool driver_table(CPUState* cpu, EventTable* t) {
    *t = event_table(cpu);
    const uint32_t size = t->count;
    if (t->addr == 0 || size == 0 || size % PSX_EV_BLOCK_SIZE || !in_ram(t->addr, size)) return false;
    t->count = size / PSX_EV_BLOCK_SIZE;
    return true;
}

// The low 16 bits of a handle are the block index and the upper bits are dropped, so no tag is
// checked here. The index is not compared with the table's count either.
uint32_t block_of(uint32_t table, uint32_t handle) { return table + PSX_EV_BLOCK_SIZE * (handle & 0xFFFFu); }

void charge(uint32_t n) { psx_cpu_charge(n); }

// Delivery on the kernel's own account: a0/a1 = class/spec, ra = the callback stop.
void kernel_deliver(CPUState* cpu, uint32_t cls, uint32_t spec) {
    cpu->gpr[4] = cls;
    cpu->gpr[5] = spec;
    // These register writes are not undone here, and delivery also sets v0. A caller that needs
    // the guest's values must save them, as psx_native_kernel_syscall does.
    cpu->gpr[31] = PSX_NK_CALLBACK_STOP;
    psx_native_bios_event(cpu, cls, spec, 1);
}

// A chain routine: built-in ones answer on the host, guest ones are called with ra at the
// callback stop and answer in v0.
uint32_t call_routine(CPUState* cpu, uint32_t routine, uint32_t node) {
    const int code = native_builtin_irq_decode(cpu, routine & 0x1FFFFFFFu);
    // The decoded value packs two fields: 9 means slot 4, part 1.
    if (code >= 0) return native_builtin_irq_call(cpu, static_cast<uint32_t>(code) >> 1, code & 1, node);
    cpu->gpr[31] = PSX_NK_CALLBACK_STOP;
    psx_native_call_guest(cpu, routine, PSX_NK_CALLBACK_STOP);
    return cpu->gpr[2];
}

// Each priority entry is 8 bytes with the chain head first. A node holds the next pointer at +0,
// the handler at +4 and the verifier at +8. A handler runs only when its verifier returns
// non-zero, and a routine may leave the exception and so end the walk early.
void run_chains(CPUState* cpu) {
    const uint32_t prio = rd(cpu, 0x80000000u | PSX_NK_IRQ_PRIO_TABLE_PTR);
    if (prio == 0) return;
    if (!in_ram(prio, 32)) fatal("native IRQ: invalid priority table\n");
    // Nodes are word aligned, so RAM has at most this many distinct ones. A longer walk must be
    // going round a loop, and the visit count stops it.
    const uint32_t max_nodes = g_psx_ram_size / 4u;
    for (uint32_t p = 0; p < 4; ++p) {
        uint32_t node = rd(cpu, prio + 8u * p);
        uint32_t visited = 0;
        while (node != 0) {
            if ((node & 3u) || !in_ram(node, 12) || ++visited > max_nodes) {
                char msg[64];
                std::snprintf(msg, sizeof msg, "native IRQ: invalid handler chain at priority %u\n", p);
                fatal(msg);
            }
            const uint32_t handler = rd(cpu, node + 4);
            const uint32_t verifier = rd(cpu, node + 8);
            if (verifier != 0) {
                const uint32_t r = call_routine(cpu, verifier, node);
                if (r != 0 && handler != 0) {
                    // The handler receives the verifier's result in a0.
                    cpu->gpr[4] = r;
                    call_routine(cpu, handler, node);
                }
            }
            // The link is read after the routines have run, so a change they make to this node's
            // next pointer takes effect in the current walk.
            node = rd(cpu, node);
        }
    }
}

// Interrupt bits for built-in slots 0 to 3: the three root counters, then vertical blank.
constexpr uint32_t kSlotMask[4] = {0x10u, 0x20u, 0x40u, 0x01u};

struct LineClass {
    uint32_t line;
    uint32_t cls;
};
constexpr LineClass kDefaultLines[11] = {{2, 0xF0000003u}, {9, 0xF0000009u},  {1, 0xF0000002u}, {10, 0xF000000Au},
                                         {8, 0xF000000Bu}, {0, 0xF0000001u},  {4, 0xF0000005u}, {5, 0xF0000006u},
                                         {6, 0xF0000006u}, {7, 0xF0000008u},  {3, 0xF0000004u}};

uint32_t pending(CPUState* cpu) { return rd(cpu, kIStat) & rd(cpu, kIMask); }

// Works on the saved copy of the thread in its TCB, not on live registers, because the exception
// return reloads from there. A plain interrupt (code 0) returns 0 and lets the chain go on; a
// system call (8 shifted left by 2 is 0x20) is handled fully and does not return to the chain.
uint32_t syscall_verifier(CPUState* cpu) {
    const uint32_t tcb = psx_sched_current_tcb(cpu);
    if (tcb == 0 || !in_ram(tcb, PSX_TCB_SIZE)) fatal("native syscall verifier: invalid current thread\n");
    const uint32_t code = rd(cpu, tcb + PSX_TCB_CAUSE) & 0x3Cu;
    if (code == 0) return 0;
    if (code != 0x20u) {
        char msg[64];
        std::snprintf(msg, sizeof msg, "native syscall verifier: unsupported exception %02x\n", code);
        fatal(msg);
    }
    // Steps past the syscall instruction; without this the thread would execute it again on
    // return.
    wr(cpu, tcb + PSX_TCB_PC, rd(cpu, tcb + PSX_TCB_PC) + 4u);
    const uint32_t a0 = rd(cpu, tcb + PSX_TCB_GPR(4));
    const uint32_t sr = rd(cpu, tcb + PSX_TCB_SR);
    switch (a0) {
    case 0: break;
    case 1:
        // The result is 1 only when both bits were set: a saved SR of 0x404 gives 1 and 0x400
        // gives 0. Both bits end up clear either way.
        wr(cpu, tcb + PSX_TCB_GPR(2), (sr & 0x404u) == 0x404u ? 1u : 0u);
        wr(cpu, tcb + PSX_TCB_SR, sr & ~0x404u);
        break;
    case 2: wr(cpu, tcb + PSX_TCB_SR, sr | 0x404u); break;
    case 3: {
        const uint32_t target = rd(cpu, tcb + PSX_TCB_GPR(5));
        const uint32_t pcb = rd(cpu, 0x80000000u | PSX_NK_PCB_PTR);
        if (!in_ram(target, PSX_TCB_SIZE) || !in_ram(pcb, 4)) fatal("native syscall verifier: invalid thread target\n");
        // The first word of the process block is replaced by the new thread. The 1 below goes into
        // the calling thread's saved v0, which it sees when it is next resumed.
        wr(cpu, pcb, target);
        wr(cpu, tcb + PSX_TCB_GPR(2), 1u);
        break;
    }
    default: kernel_deliver(cpu, 0xF0000010u, 0x4000u); break;
    }
    native_exception_return(cpu);
}

}  // namespace

extern "C" {

void psx_native_call_guest(CPUState* cpu, uint32_t routine, uint32_t stop) {
    // The phase is saved and put back rather than reset, so a guest call made from inside another
    // one leaves the outer phase intact.
    const int32_t phase = g_exec_phase;
    published_set(g_exec_phase, 3);
    psx_dispatch_call(cpu, routine, stop);
    published_set(g_exec_phase, phase);
}

void hle_deliver_event(CPUState* cpu, uint32_t table, uint32_t count, uint32_t stop) {
    // Class and spec are read once, before the loop, because a guest callback may change a0 and a1
    // while later blocks still have to be compared.
    const uint32_t cls = cpu->gpr[4], spec = cpu->gpr[5];
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t b = table + PSX_EV_BLOCK_SIZE * i;
        // Only an enabled block matches, so one that is already ready is not delivered again until
        // a test, wait or undeliver re-arms it. The loop does not stop at the first match: several
        // blocks can share a class and spec.
        if (rd(cpu, b + 4) != PSX_EV_STATUS_ENABLED || rd(cpu, b) != cls || rd(cpu, b + 8) != spec) continue;
        const uint32_t mode = rd(cpu, b + 12);
        if (mode == PSX_EV_MODE_READY) {
            wr(cpu, b + 4, PSX_EV_STATUS_READY);
        } else if (mode == PSX_EV_MODE_CALLBACK) {
            const uint32_t handler = rd(cpu, b + 16);
            if (handler == 0) continue;
            // The callback needs ra to be the stop address so that its return ends the nested run;
            // the caller's ra is put back before the next block.
            const uint32_t ra = cpu->gpr[31];
            cpu->gpr[31] = stop;
            psx_native_call_guest(cpu, handler, stop);
            cpu->gpr[31] = ra;
        }
    }
    cpu->gpr[2] = 0;
    charge(12u * count + 36u);
}

void hle_undeliver_event(CPUState* cpu, uint32_t table, uint32_t count, uint32_t cls, uint32_t spec) {
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t b = table + PSX_EV_BLOCK_SIZE * i;
        if (rd(cpu, b + 4) == PSX_EV_STATUS_READY && rd(cpu, b) == cls && rd(cpu, b + 8) == spec &&
            rd(cpu, b + 12) == PSX_EV_MODE_READY)
            wr(cpu, b + 4, PSX_EV_STATUS_ENABLED);
    }
}

void hle_set_event_status(CPUState* cpu, uint32_t block, uint32_t status) { wr(cpu, block + 4, status); }

// Returns 1 when the call was handled and 0 when it was not, including when the table is unusable.
// Arguments come from a0 to a3 and the result goes to v0.
int hle_service_b0(CPUState* cpu, uint32_t fn) {
    EventTable t;
    if (!usable_table(cpu, &t)) return 0;
    const uint32_t n = t.count;
    uint32_t* v0 = &cpu->gpr[2];
    switch (fn) {
    case 0x07: {
        uint32_t stop = cpu->gpr[31];
        if (!psx_bios_hle_native_kernel() && psx_bios_image.deliver_event_ret != 0) stop = psx_bios_image.deliver_event_ret;
        if (stop == 0) return 0;
        hle_deliver_event(cpu, t.addr, n, stop);
        return 1;
    }
    case 0x08:
        // Takes the first free block. With block 3 free the charge is 6 * 3 + 46 = 64; a full
        // table of 16 blocks costs 6 * 16 + 40 = 136 and returns 0xFFFFFFFF.
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t b = t.addr + PSX_EV_BLOCK_SIZE * i;
            if (rd(cpu, b + 4) != PSX_EV_STATUS_FREE) continue;
            wr(cpu, b, cpu->gpr[4]);
            wr(cpu, b + 8, cpu->gpr[5]);
            wr(cpu, b + 12, cpu->gpr[6]);
            wr(cpu, b + 16, cpu->gpr[7]);
            wr(cpu, b + 4, PSX_EV_STATUS_DISABLED);
            *v0 = PSX_EV_HANDLE_BASE | i;
            charge(6u * i + 46u);
            return 1;
        }
        *v0 = 0xFFFFFFFFu;
        charge(6u * n + 40u);
        return 1;
    case 0x09:
        hle_set_event_status(cpu, block_of(t.addr, cpu->gpr[4]), PSX_EV_STATUS_FREE);
        *v0 = 1;
        charge(36);
        return 1;
    case 0x0B: {
        const uint32_t b = block_of(t.addr, cpu->gpr[4]);
        const bool ready = rd(cpu, b + 4) == PSX_EV_STATUS_READY;
        // Testing consumes the event: the block goes back to enabled, so one delivery is reported
        // once.
        if (ready) hle_set_event_status(cpu, b, PSX_EV_STATUS_ENABLED);
        *v0 = ready ? 1u : 0u;
        charge(40);
        return 1;
    }
    case 0x0C:
    case 0x0D: {
        const uint32_t b = block_of(t.addr, cpu->gpr[4]);
        // A free block stays free, so enabling a closed handle cannot bring it back. The caller
        // gets 1 in either case.
        if (rd(cpu, b + 4) != PSX_EV_STATUS_FREE)
            hle_set_event_status(cpu, b, fn == 0x0C ? PSX_EV_STATUS_ENABLED : PSX_EV_STATUS_DISABLED);
        *v0 = 1;
        charge(40);
        return 1;
    }
    case 0x20:
        hle_undeliver_event(cpu, t.addr, n, cpu->gpr[4], cpu->gpr[5]);
        *v0 = 0;
        charge(12u * n + 36u);
        return 1;
    default: return 0;
    }
}

void psx_native_bios_event(CPUState* cpu, uint32_t cls, uint32_t spec, int deliver) {
    EventTable t;
    // With no valid table in RAM the event is dropped silently. Delivery overwrites a0, a1 and v0,
    // while undelivery leaves registers alone.
    if (!driver_table(cpu, &t)) return;
    if (deliver) {
        cpu->gpr[4] = cls;
        cpu->gpr[5] = spec;
        hle_deliver_event(cpu, t.addr, t.count, PSX_NK_CALLBACK_STOP);
    } else {
        hle_undeliver_event(cpu, t.addr, t.count, cls, spec);
    }
}

// The wait can be broken off and re-entered with resume set. The block address then comes from v1,
// where the first entry left it, and the status check that refuses a block neither enabled nor
// ready is skipped.
void native_wait_event(CPUState* cpu, int resume) {
    uint32_t block;
    if (resume) {
        block = cpu->gpr[3];
    } else {
        block = block_of(event_table(cpu).addr, cpu->gpr[4]);
    }
    if (!in_ram(block, PSX_EV_BLOCK_SIZE)) psx_native_bios_unavailable(cpu, 0xB0u, 0x0Au);
    const uint32_t ra = cpu->gpr[31];
    const uint32_t st = rd(cpu, block + 4);
    if (!resume && st != PSX_EV_STATUS_ENABLED && st != PSX_EV_STATUS_READY) {
        cpu->gpr[2] = 0;
        cpu->pc = ra;
        charge(40);
        return;
    }
    cpu->gpr[3] = block;
    while (rd(cpu, block + 4) != PSX_EV_STATUS_READY) {
        // Guest time jumps to the next event that can raise an enabled interrupt, where the
        // interrupt may deliver the event: counted from the present cycle, so the wait ends at
        // the event's own cycle however the interpreter batched the cycles before it.
        const uint32_t gap = psx_idle_cycles_from_now_to_next_observable_event();
        // The PC must name the resume point before time advances, so that an interrupt taken here
        // returns into the wait and not to the original call.
        cpu->pc = 0x80000000u | PSX_NK_WAIT_RESUME;
        // At least one cycle is committed, so a gap of zero cannot leave the loop spinning with
        // time standing still.
        psx_cycles_commit(gap ? gap : 1u);
        psx_check_interrupts_at(cpu, 0x80000000u | PSX_NK_WAIT_RESUME);
        // Interrupt handling may have changed v1 and ra, and a resumed wait depends on both.
        cpu->gpr[3] = block;
        cpu->gpr[31] = ra;
    }
    hle_set_event_status(cpu, block, PSX_EV_STATUS_ENABLED);
    cpu->gpr[2] = 1;
    cpu->pc = ra;
    charge(40);
}

// Returns slot * 2 + part, or -1 for anything that is not a built-in routine. Each slot covers 8
// bytes, one word per part; with a base that is a multiple of 8, offset 0x24 gives slot 4, part 1,
// so 9.
int native_builtin_irq_decode(CPUState* cpu, uint32_t addr) {
    const uint32_t phys = addr & 0x1FFFFFFFu;
    if (phys < PSX_NK_BUILTIN_IRQ || phys > 0xA157u || (phys & 3u)) return -1;
    // A word the guest has overwritten no longer holds the marker, so the address is then called
    // as ordinary guest code.
    if (rd(cpu, 0x80000000u | phys) != PSX_NK_MARKER) return -1;
    const uint32_t off = phys - PSX_NK_BUILTIN_IRQ;
    return static_cast<int>(((off / 8u) << 1) | ((phys >> 2) & 1u));
}

// Part 1 is the verifier and part 0 the handler. A verifier's 0 makes run_chains skip the handler
// and go on to the next node.
uint32_t native_builtin_irq_call(CPUState* cpu, uint32_t slot, uint32_t part, uint32_t node) {
    (void)node;
    if (slot < 4) {
        const uint32_t mask = kSlotMask[slot];
        if (part == 1) {
            if (!(pending(cpu) & mask)) return 0;
            kernel_deliver(cpu, 0xF2000000u + slot, 2u);
            return 1;
        }
        if (rd(cpu, 0x80000000u | (PSX_NK_RCNT_AUTO_ACK + 4u * slot)) == 0) return 0;
        // Writing 0 to an I_STAT bit acknowledges it and writing 1 leaves it alone, so only this
        // source is cleared. The return that follows ends the exception, and later nodes do not
        // run.
        wr(cpu, kIStat, ~mask);
        native_exception_return(cpu);
    }
    if (slot == 4 && part == 1) {
        for (const LineClass& l : kDefaultLines) {
            const uint32_t bit = 1u << l.line;
            // Pending bits are read again for each line, since a callback for an earlier line may
            // have acknowledged or masked this one.
            if (!(pending(cpu) & bit)) continue;
            kernel_deliver(cpu, l.cls, 0x1000u);
            if (rd(cpu, 0x80000000u | (PSX_NK_LINE_ACK + 4u * l.line)) != 0) wr(cpu, kIStat, ~bit);
        }
        // Answering 0 even after deliveries lets the rest of the chain run.
        return 0;
    }
    if (slot == 5 && part == 1) return syscall_verifier(cpu);
    if (slot == 6) {
        if (part == 1) return pending(cpu) & 1u;
        psx_native_card_vblank(cpu);
        return 0;
    }
    return 0;
}

// Leaves the exception through system call 3 with the current thread's block as its argument.
// Control must not come back, so callers put no cleanup after it.
void native_exception_return(CPUState* cpu) {
    cpu->gpr[4] = 3;
    cpu->gpr[5] = psx_sched_current_tcb(cpu);
    psx_cyc_batch_flush();
    psx_syscall(cpu, 0);
    fatal("native exception return came back\n");
}

int psx_native_kernel_syscall(CPUState* cpu, uint32_t code) {
    // Status bit 22 selects the ROM exception vectors, in which case the RAM vector tested below
    // is not in use. A return of 0 means the system call was not handled here.
    if (!psx_bios_hle_native_kernel() || (cpu->cop0[12] & (1u << 22))) return 0;
    // The shortcut holds only while the vector is unchanged. The addiu immediate is sign-extended,
    // so the jump goes to 0x80010000 - 0x6000 = 0x8000A000.
    if (rd(cpu, 0x80000080u) != kVectorLui || rd(cpu, 0x80000084u) != kVectorAddiu ||
        rd(cpu, 0x80000088u) != kVectorJr)
        return 0;
    // The console's handler saves the thread and leaves through it: nothing the handling
    // touches reaches the caller.
    uint32_t regs[32];
    std::memcpy(regs, cpu->gpr, sizeof regs);
    const uint32_t hi = cpu->hi, lo = cpu->lo;
    if (code != 0) kernel_deliver(cpu, 0xF0000010u, 0x4000u);
    std::memcpy(cpu->gpr, regs, sizeof regs);
    cpu->hi = hi;
    cpu->lo = lo;
    charge(40);
    return 1;
}

void native_exception_entry(CPUState* cpu, int continuation) {
    // Only the kernel's own delivery (an interrupt, or the thread change leaving one) arrives
    // here inside an exception. Outside one, a Cause naming an exception is the CPU's own (an
    // address error the interpreter raised, say) reaching the kernel's vector: the console's
    // kernel has no handler for those and hangs, so the run stops naming it.
    if (!continuation && !psx_get_in_exception() && (cpu->cop0[13] & 0x7Cu) != 0) unhandled_cpu_exception(cpu);
    if (continuation) {
        const uint32_t tcb = psx_sched_current_tcb(cpu);
        if (tcb == 0 || !psx_get_in_exception() || !in_ram(tcb, PSX_TCB_SIZE))
            fatal("native exception continuation without a live TCB\n");
        // v0 is reloaded from the thread block because the save below would otherwise replace the
        // stored value with whatever the register holds now.
        cpu->gpr[2] = rd(cpu, tcb + PSX_TCB_GPR(2));
    }
    const uint32_t tcb = psx_sched_current_tcb(cpu);
    if (tcb == 0 || !psx_get_in_exception()) fatal("native exception entry without an active TCB\n");

    // The thread is saved as it was before the exception pushed the interrupt/mode stack.
    const uint32_t sr = cpu->cop0[12];
    // Pops the three-level stack by one: low bits 000100 become 000001. The live SR is put back
    // after the save because the handlers still run inside the exception.
    cpu->cop0[12] = (sr & ~0x3Fu) | ((sr >> 2) & 0xFu);
    psx_sched_save_context(cpu, tcb, cpu->cop0[14]);
    cpu->cop0[12] = sr;

    // Bits 2 and 3 are the CD-ROM and DMA lines. The run stops if either is pending while a kernel
    // CD handler is registered.
    if (rd(cpu, 0x80000000u | PSX_NK_CD_HANDLERS) != 0 && (pending(cpu) & 0xCu))
        fatal("native BIOS CD IRQ provider gap: kernel CD handlers still active\n");

    cpu->gpr[28] = 0;
    // Guest routines called from the chains run on the exception stack, so the interrupted
    // thread's own stack is not touched.
    cpu->gpr[29] = cpu->gpr[30] = PSX_NK_EXC_STACK;
    run_chains(cpu);

    const uint32_t hook = rd(cpu, 0x80000000u | PSX_NK_EXC_HOOK);
    if (hook != 0) {
        // The hook points to a jump buffer of 48 bytes, twelve registers, which must lie wholly in
        // RAM before it is restored.
        if (!in_ram(hook, 48)) {
            char msg[128];
            std::snprintf(msg, sizeof msg,
                          "native IRQ provider gap: no usable custom exception hook (I_STAT=%04x I_MASK=%04x)\n",
                          rd(cpu, kIStat), rd(cpu, kIMask));
            fatal(msg);
        }
        cpu->gpr[4] = hook;
        cpu->gpr[5] = 1;
        // The hook is entered as a longjmp with value 1. It replaces the normal return, so success
        // escapes from this host call and anything else is fatal.
        if (psx_native_bios_service(cpu, 0xA0u, 0x14u) == PSX_NATIVE_SVC_PC_CHANGED) {
            psx_cyc_batch_flush();
            psx_restore_state_escape();
        }
        fatal("native exception hook failed to restore its jump buffer\n");
    }
    native_exception_return(cpu);
}

}  // extern "C"
