// Exceptions raised by translated code. The fatal paths run with native frames of
// translated code below them and never return, so they hold no objects with destructors.
#include "machine/exceptions_native.h"
#include "platform/atomic_file.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine/crash_trace.h"
#include "machine/debug_hooks.h"
#include "machine/dispatch_trace.h"
#include "machine/bios_registry.h"
#include "machine/guest_threads.h"
#include "machine/memory.h"
#include "machine/kernel_syscall.h"
#include "machine/traps.h"
#include "platform/env.h"
#include "machine/dispatch_state.h"
#include "machine/published.h"

extern "C" {

// Carries out SYSCALL and BREAK for translated code, resolves jumps that found no code to run, and
// stops the run on faults it cannot pass to the guest. A handled case continues through the CPU
// state: pc becomes a vector or a stub's target, or 0, mostly with a reason in g_pc0_reason. A
// fatal case formats a message into a plain char buffer and ends in trap_crash. Beside this, the
// bail ledger and the $ra tripwire keep first-occurrence evidence in file-wide state and leave the
// guest's registers and memory alone.
uint64_t g_psx_bail_anomaly = 0;
// The first bail seen, filled once by psx_bail_record under s_bail_any; later bails go only into
// the ledger.
uint32_t g_bail_first_wild_pc = 0, g_bail_first_site_ra = 0, g_bail_first_site_sp = 0, g_bail_first_guest_sp = 0;
uint32_t g_bail_first_frame = 0, g_bail_first_in_exc = 0;
// The moment $ra first turned into 1, filled once by psx_ra_tripwire; the values mean something
// only while g_ra_tw_latched is 1.
uint32_t g_ra_tw_site = 0, g_ra_tw_prev_ra = 0, g_ra_tw_pc = 0, g_ra_tw_frame = 0, g_ra_tw_in_exc = 0, g_ra_tw_sp = 0;
uint32_t g_ra_tw_latched = 0;

}  // extern "C"

namespace {

constexpr uint32_t kVector = 0x80000080u;
// Vector taken instead of kVector while SR bit 22 (BEV) is set.
constexpr uint32_t kBevVector = 0xBFC00180u;
// Physical address of the idle stub: a dispatch there is no miss, it just ends with pc 0.
constexpr uint32_t kIdleStubPhys = 0xE10u;

// One distinct (site_ra, wild_pc) pair. The stack pointers and the frame are those of its first
// bail; later ones only raise count.
struct BailEntry {
    uint32_t site_ra, wild_pc, site_sp, guest_sp;
    uint64_t count;
    uint32_t frame;
    uint8_t used;
};
// Must stay a power of two: the slot hash and the probe wrap with & (kLedgerSize - 1).
constexpr uint32_t kLedgerSize = 1024;
BailEntry s_bail_ledger[kLedgerSize];
uint32_t s_bail_unique = 0;
int s_bail_any = 0;

PsxBreakVectorStats s_break_stats = {0, 0, 0};

// -1 until the environment is read, then 0 or 1 for the rest of the run.
int s_fail_fast = -1;
uint64_t s_sentinel_reaches = 0;

int fail_fast_enabled() {
    if (s_fail_fast < 0) {
        s_fail_fast = cvx::platform::env_flag_on_unless_zero("PSX_FAIL_FAST_UNKNOWN_DISPATCH") ? 1 : 0;
    }
    return s_fail_fast;
}

// Widens a 16-bit immediate as the CPU does: 0x0017 stays 0x17, 0xFFF0 becomes 0xFFFFFFF0.
inline uint32_t sext16(uint32_t v) { return (uint32_t)(int32_t)(int16_t)(v & 0xFFFFu); }
inline uint32_t op_of(uint32_t w) { return w >> 26; }
inline uint32_t rs_of(uint32_t w) { return (w >> 21) & 31u; }
inline uint32_t rt_of(uint32_t w) { return (w >> 16) & 31u; }
inline uint32_t rd_of(uint32_t w) { return (w >> 11) & 31u; }
// JR is opcode 0 (SPECIAL) with function code 8.
inline bool is_jr(uint32_t w) { return op_of(w) == 0 && (w & 0x3Fu) == 8; }
inline bool is_jr_reg(uint32_t w, uint32_t r) { return is_jr(w) && rs_of(w) == r; }

// Status stack push as the R3000A does on exception entry.
inline void sr_push(CPUState* cpu) {
    uint32_t sr = cpu->cop0[PSX_COP0_SR];
    // Moves the current and previous mode/interrupt bit pairs up one place and drops the old pair.
    // The new current pair is 0, which means kernel mode with interrupts off: low bits 0x05 become
    // 0x14.
    cpu->cop0[PSX_COP0_SR] = (sr & ~0x3Fu) | ((sr << 2) & 0x3Cu);
}

// An instruction fetch from the scratchpad or the I/O ports: nothing there answers an
// instruction read, and the console raises an instruction bus error (ExcCode 6) naming the
// address in EPC; BadVaddr is left alone. The guest's handler takes it at the vector.
bool fetch_bus_error(CPUState* cpu, uint32_t a) {
    // Addresses from 0xC0000000 up are not mirrors of physical memory, so the mask below would
    // wrongly fold them onto the I/O range.
    if (a > 0xBFFFFFFFu) return false;
    const uint32_t p = a & 0x1FFFFFFFu;
    if (p < 0x1F800000u || p >= 0x1F804000u) return false;
    cpu->cop0[PSX_COP0_EPC] = a;
    // The mask clears the branch-delay flag (bit 31) and the ExcCode field (bits 2 to 6) and keeps
    // the rest, including the pending interrupt bits.
    cpu->cop0[PSX_COP0_CAUSE] = (cpu->cop0[PSX_COP0_CAUSE] & 0x7FFFFF83u) | (6u << 2);
    const bool bev = (cpu->cop0[PSX_COP0_SR] & (1u << 22)) != 0;
    sr_push(cpu);
    cpu->pc = bev ? kBevVector : kVector;
    return true;
}

// LUI r, hi then ADDIU/ORI r, r, lo: the handler address the pair builds.
bool lui_pair_target(uint32_t w0, uint32_t w1, uint32_t* reg, uint32_t* target) {
    // The outputs are written only when the pair matches, so a caller may use them only after
    // true.
    if (op_of(w0) != 0x0F) return false;
    uint32_t r = rt_of(w0);
    if (rs_of(w1) != r || rt_of(w1) != r) return false;
    uint32_t hi = (w0 & 0xFFFFu) << 16;
    // ORI fills the low half, while ADDIU adds a signed value and can borrow from the high half:
    // with LUI 0x8001 and 0xFFF0, ORI gives 0x8001FFF0 and ADDIU 0x8000FFF0.
    if (op_of(w1) == 0x0D) *target = hi | (w1 & 0xFFFFu);
    else if (op_of(w1) == 0x09) *target = hi + sext16(w1);
    else return false;
    *reg = r;
    return true;
}

void set_gpr(CPUState* cpu, uint32_t r, uint32_t v) {
    // Register 0 is hard-wired to zero, so a decoded write to it has to be dropped.
    if (r != 0) cpu->gpr[r] = v;
}

size_t append(char* buf, size_t cap, size_t len, const char* fmt, ...) __attribute__((format(printf, 4, 5)));
size_t append(char* buf, size_t cap, size_t len, const char* fmt, ...) {
    if (len >= cap) return len;
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(buf + len, cap - len, fmt, ap);
    va_end(ap);
    if (n < 0) return len;
    len += (size_t)n;
    // vsnprintf returns the length it wanted, not what fitted. Clamping to cap - 1 keeps the
    // result on the terminator, so calls after a truncation stay in bounds and add nothing.
    return len < cap ? len : cap - 1;
}

size_t ram_scan(char* buf, size_t cap, size_t len, uint32_t value) {
    len = append(buf, cap, len, "\n  RAM scan for 0x%08X:\n", value);
    int found = 0;
    if (g_psx_ram) {
        // Looks at aligned words only and stops after 16 hits, so a common value cannot fill the
        // report.
        for (uint32_t off = 0; off + 4 <= g_psx_ram_size && found < 16; off += 4) {
            uint32_t w;
            std::memcpy(&w, g_psx_ram + off, 4);
            if (w == value) {
                len = append(buf, cap, len, "    RAM[0x%08X] = 0x%08X\n", 0x80000000u + off, w);
                found++;
            }
        }
    }
    if (!found) len = append(buf, cap, len, "    (not found in live PSX RAM)\n");
    return len;
}

[[noreturn]] void misaligned_dispatch_fatal(CPUState* cpu, uint32_t a, uint32_t p) {
    static char buf[16384];  // static: a fatal path, and too large for a fiber's stack
    const size_t cap = sizeof buf;
    const uint32_t* g = cpu->gpr;
    size_t len = append(buf, cap, 0,
                        "DISPATCH FATAL: misaligned target 0x%08X\n  aligned form: 0x%08X\n  physical:     0x%08X\n"
                        "  cpu->pc:      0x%08X\n  $ra:          0x%08X\n  $t9:          0x%08X\n"
                        "  $v0:          0x%08X\n  $a0:          0x%08X\n  $a1:          0x%08X\n"
                        "  $a2:          0x%08X\n  $a3:          0x%08X\n  COP0_EPC:     0x%08X\n"
                        "  COP0_SR:      0x%08X\n  COP0_Cause:   0x%08X\n",
                        a, a & ~3u, p, cpu->pc, g[31], g[25], g[2], g[4], g[5], g[6], g[7],
                        cpu->cop0[PSX_COP0_EPC], cpu->cop0[PSX_COP0_SR], cpu->cop0[PSX_COP0_CAUSE]);
    uint64_t seq = crash_trace_dispatch_seq_get();
    // The sequence number counts all dispatches so far, so the tail is the last min(seq, 32) of
    // them: at seq 100 the loop reads entries 68 to 99, at seq 5 entries 0 to 4.
    int n = seq < 32 ? (int)seq : 32;
    len = append(buf, cap, len, "\n  dispatch_tail (last %d of %llu):\n", n, (unsigned long long)seq);
    for (int i = 0; i < n; i++) {
        if (len + 48 >= cap) break;
        uint64_t idx = seq - (uint64_t)n + (uint64_t)i;
        len = append(buf, cap, len, "    [%3d] 0x%08X\n", i, crash_trace_dispatch_ring_get(idx));
    }
    // Searches for the bad target as it stands and then for its aligned form, since either may be
    // the word stored in a guest table or on its stack.
    len = ram_scan(buf, cap, len, a);
    ram_scan(buf, cap, len, a & ~3u);
    std::fputs(buf, stderr);
    std::fflush(stderr);
    trap_crash(buf);
}

// The BIOS's tiny RAM stubs (call stubs and table jumps), carried out without native code.
bool run_ram_stub(CPUState* cpu, uint32_t a) {
    // Recognises a stub purely by its instruction words. Each pattern is checked in full before
    // the CPU is changed, so false leaves pc and the registers as they were and the caller can go
    // on to record a miss.
    uint32_t w0 = cpu->read_word(a), w1 = cpu->read_word(a + 4), w2 = cpu->read_word(a + 8);
    if (op_of(w0) == 2) {
        // J keeps the top four address bits of where it stands and replaces the other 28 with its
        // word index times 4.
        cpu->pc = (a & 0xF0000000u) | ((w0 << 2) & 0x0FFFFFFCu);
        return true;
    }
    if (is_jr(w0)) {
        cpu->pc = cpu->gpr[rs_of(w0)];
        return true;
    }
    if (op_of(w0) == 0x09 && rs_of(w0) == 0 && is_jr_reg(w1, rt_of(w0))) {
        // The call stub: table address, jump, function number in the delay slot.
        if ((w2 & 0xFFE00000u) == 0x24000000u) set_gpr(cpu, rt_of(w2), sext16(w2));
        // For 0x240A00B0, 0x01400008, 0x24090017 the delay slot puts 0x17 into register 9 and pc
        // becomes 0xB0.
        cpu->pc = sext16(w0);
        return true;
    }
    uint32_t r, target;
    if (lui_pair_target(w0, w1, &r, &target)) {
        if (is_jr_reg(w2, r)) {
            cpu->pc = target;
            return true;
        }
        // What is left is the table jump: LUI/ADDIU (or ORI) build the table address in r, SLL
        // scales the index, ADD or ADDU adds it, LW fetches the entry and JR takes it.
        uint32_t w3 = cpu->read_word(a + 12), w4 = cpu->read_word(a + 16), w5 = cpu->read_word(a + 20);
        if ((w2 & 0xFC0007FFu) != 0x80u) return false;  // SLL d, i, 2
        uint32_t d = rd_of(w2), i = rt_of(w2);
        if ((w3 & 0xFC0007FEu) != 0x20u || rs_of(w3) != r || rd_of(w3) != r || rt_of(w3) != d) return false;
        // r * 0x210000 puts the register number into both the base field (bit 21) and the target
        // field (bit 16), so this accepts only a load of r through r.
        if ((w4 & 0xFFFF0000u) != (0x8C000000u | r * 0x210000u)) return false;
        // A NOP may fill the load delay slot before the JR; the jump is then one word further on.
        if (w5 == 0) w5 = cpu->read_word(a + 24);
        if (!is_jr_reg(w5, r)) return false;
        // Does the shift, add and load in one step: with the table at 0x200 and an index of 0x17,
        // pc is read from 0x25C.
        cpu->pc = cpu->read_word(target + 4u * cpu->gpr[i]);
        return true;
    }
    return false;
}

}  // namespace

extern "C" {

// Writes the file before halting, because nothing runs after the halt; a failed write is ignored
// so that it cannot keep the halt from happening. The temporary string is gone by the end of its
// statement, before psx_fatal_halt.
void trap_crash(const char* message) {
    // Through a private temporary: a link or FIFO at the name is replaced, never followed.
    (void)cvx::platform::replace_file_contents("psx_crash.txt", std::string(message ? message : "") + "\n", nullptr,
                                               false);
    psx_fatal_halt(message);
}

void psx_save_critical_context(CPUState* cpu, uint32_t resume_pc, uint32_t kind) {
    if (!cpu || !cpu->read_word || !cpu->write_word) return;
    uint32_t t = psx_sched_current_tcb(cpu);
    if (!psx_sched_tcb_valid(cpu, t)) return;
    // A caller without a PC of its own (pc 0) must not turn the thread's resume PC into 4.
    if (resume_pc == 0) resume_pc = cpu->read_word(t + PSX_TCB_PC);
    // The live SR is taken before the save, as kind 1 derives its result from it.
    uint32_t sr = cpu->cop0[PSX_COP0_SR];
    psx_sched_save_context(cpu, t, resume_pc);
    uint32_t saved_sr = cpu->read_word(t + PSX_TCB_SR);
    if (kind == 1) {
        // Works on the saved copy, where 0x404 is the previous interrupt enable (bit 2) and the
        // mask bit of the hardware interrupt line (bit 10). Return from exception moves bit 2 into
        // bit 0, so clearing it makes the thread resume with interrupts off.
        cpu->write_word(t + PSX_TCB_SR, saved_sr & ~0x404u);
        // The saved $v0 is 1 only if both the enable and the line's mask bit were on: SR 0x401
        // gives 1, 0x001 or 0x400 gives 0.
        cpu->write_word(t + PSX_TCB_GPR(2), (sr & 0x401u) == 0x401u ? 1u : 0u);
    } else if (kind == 2) {
        cpu->write_word(t + PSX_TCB_SR, saved_sr | 0x404u);
    }
    // ExcCode 8 (SYSCALL) shifted into place is 0x20.
    cpu->write_word(t + PSX_TCB_CAUSE, (cpu->cop0[PSX_COP0_CAUSE] & 0x7FFFFF83u) | 0x20u);
}

// The service is chosen by $a0, not by the code field of the instruction. Returns 0 when the call
// was completed here, 1 after the guest's own exception handler was dispatched, and for $a0 = 3
// whatever the thread switch returns.
uint32_t psx_syscall(CPUState* cpu, uint32_t code) {
    (void)code;
    const uint32_t pc = cpu->pc;
    // Game code calls with pc 0 (no address of its own): keep the thread's resume PC then.
    const uint32_t resume = pc ? pc + 4u : 0u;
    const uint32_t a0 = cpu->gpr[4];
    switch (a0) {
    case 1: {
        // Read before the bit is cleared below, since it becomes the guest's return value.
        uint32_t iec = cpu->cop0[PSX_COP0_SR] & 1u;
        psx_save_critical_context(cpu, resume, 1);
        g_pc0_reason = 3;
        cpu->gpr[2] = iec;
        cpu->cop0[PSX_COP0_SR] &= ~1u;
        cpu->pc = 0;
        return 0;
    }
    case 2:
        psx_save_critical_context(cpu, resume, 2);
        cpu->cop0[PSX_COP0_SR] |= 0x401u;
        g_pc0_reason = 3;
        cpu->pc = 0;
        return 0;
    case 3:
        return psx_change_thread(cpu);
    default:
        break;
    }
    // The native kernel takes the other codes in place while its own vector is installed;
    // entering its exception code from here would find no exception in progress.
    if (psx_native_kernel_syscall(cpu, a0)) {
        g_pc0_reason = 3;
        cpu->pc = 0;
        return 0;
    }
    // Dispatching to an empty vector would only run into zeros, so this stops with the SYSCALL's
    // number and address while they are still known.
    if (cpu->read_word(kVector) == 0) {
        char msg[96];
        std::snprintf(msg, sizeof msg, "SYSCALL %u with no handler @ PC=0x%08X", a0, pc);
        trap_crash(msg);
    }
    const bool bev = (cpu->cop0[PSX_COP0_SR] & (1u << 22)) != 0;
    // EPC names the SYSCALL itself, so stepping past it is the guest handler's job, unlike the pc
    // + 4 saved for codes 1 and 2.
    cpu->cop0[PSX_COP0_EPC] = pc;
    cpu->cop0[PSX_COP0_CAUSE] = (cpu->cop0[PSX_COP0_CAUSE] & ~0x7Cu) | 0x20u;
    sr_push(cpu);
    psx_dispatch(cpu, bev ? kBevVector : kVector);
    return 1;
}

void psx_break(CPUState* cpu, uint32_t code, uint32_t pc) {
    (void)cpu;
    char msg[64];
    std::snprintf(msg, sizeof msg, "BREAK @ PC=0x%08X, code=0x%05X", pc, code);
    trap_crash(msg);
}

// Returns 1 with the CPU set up to continue at the vector, or 0 with nothing changed, leaving the
// BREAK to the caller.
int psx_break_enter_guest_vector(CPUState* cpu, uint32_t pc) {
    if (psx_get_in_exception()) return 0;
    if (cpu->cop0[PSX_COP0_SR] & (1u << 22)) return 0;
    uint32_t w0 = cpu->read_word(kVector), w1 = cpu->read_word(kVector + 4), w2 = cpu->read_word(kVector + 8);
    uint32_t r, target;
    if (!lui_pair_target(w0, w1, &r, &target) || !is_jr_reg(w2, r)) return 0;
    uint32_t phys = target & 0x1FFFFFFFu;
    // Accepts only a handler in RAM above the first 64 KiB, the kernel area: a vector leading to
    // 0x80011000 passes, one leading to 0x80000C80 is declined.
    if (phys < 0x10000u || phys > 0x1FFFFFu) return 0;
    cpu->cop0[PSX_COP0_EPC] = pc;
    cpu->pc = kVector;
    // ExcCode 9 (breakpoint) shifted into place is 0x24.
    cpu->cop0[PSX_COP0_CAUSE] = (cpu->cop0[PSX_COP0_CAUSE] & 0x7FFFFF83u) | 0x24u;
    sr_push(cpu);
    if (s_break_stats.count == 0) {
        s_break_stats.first_pc = pc;
        // The BREAK code sits in bits 6 to 25 of the instruction: 0x000001CD gives 7.
        s_break_stats.first_code = (cpu->read_word(pc) >> 6) & 0xFFFFFu;
    }
    // Stops at the maximum instead of wrapping, because a count of 0 would make the next BREAK
    // overwrite the first one recorded.
    if (s_break_stats.count != 0xFFFFFFFFu) s_break_stats.count++;
    return 1;
}

void psx_break_guest_vector_stats(PsxBreakVectorStats* out) {
    if (out) *out = s_break_stats;
}

void psx_arith_overflow(CPUState* cpu) {
    char msg[48];
    std::snprintf(msg, sizeof msg, "OVERFLOW @ PC=0x%08X", cpu->pc);
    trap_crash(msg);
}

void psx_unaligned_access(CPUState* cpu, uint32_t addr, uint32_t pc) {
    char buf[1024];
    const size_t cap = sizeof buf;
    const uint32_t* g = cpu->gpr;
    size_t len = append(buf, cap, 0,
                        "ADEL: addr=0x%08X PC=0x%08X ra=0x%08X v0=0x%08X a0=0x%08X t9=0x%08X (hit #%d)\n"
                        "  Callback table at 0x800DFEE0:",
                        addr, pc, g[31], g[2], g[4], g[25], 1);
    // Eleven words, 0x800DFEE0 to 0x800DFF08; the mask printed after them is the very next word.
    for (uint32_t i = 0; i <= 10; i++)
        len = append(buf, cap, len, " [%d]=0x%08X", (int)i, cpu->read_word(0x800DFEE0u + 4u * i));
    append(buf, cap, len, "\n  Mask=0x%08X s0=0x%08X s1=0x%08X s2=0x%08X", cpu->read_word(0x800DFF0Cu), g[16],
           g[17], g[18]);
    trap_crash(buf);
}

// The order of the tests matters: null, sentinel and idle stub are ordinary ends, and the
// alignment and bus-error checks must come before run_ram_stub, which reads instruction words at
// the address. Only what passes all of them counts as a miss.
void psx_unknown_dispatch(CPUState* cpu, uint32_t a, uint32_t p) {
    if (a == 0) {
        g_pc0_reason = 4;
        cpu->pc = 0;
        return;
    }
    if (a == PSX_EXC_SENTINEL) {
        if (psx_get_in_exception()) {
            // Set first, since the jump out of the exception skips everything below.
            cpu->pc = 0;
            psx_exception_longjmp();
        }
        // Outside an exception the sentinel gets no special return: unless it is also the idle
        // stub, it goes through the checks below like any other address.
        s_sentinel_reaches++;
        if (p == kIdleStubPhys) {
            cpu->pc = 0;
            return;
        }
    } else if (p == kIdleStubPhys) {
        cpu->pc = 0;
        return;
    }
    if (a & 3u) misaligned_dispatch_fatal(cpu, a, p);
    if (fetch_bus_error(cpu, a)) return;
    if (run_ram_stub(cpu, a)) return;

    const uint32_t ra = cpu->gpr[31], a0 = cpu->gpr[4], a1 = cpu->gpr[5];
    // Recorded before the fail-fast test, so the miss is in the ring for the crash dump as well as
    // for a run that goes on.
    psx_unknown_dispatch_record(a, p, ra, a0, a1);
    if (fail_fast_enabled()) {
        psx_crash_trace_dump("fail_fast_unknown_dispatch", nullptr);
        // The translator's seeds can only help where translated code could be: the BIOS ROM, or
        // RAM of a build that links translated game code.
        const bool seedable = (p >= 0x1FC00000u && p < 0x1FC80000u) || g_psx_game_dispatch_rows != 0;
        const char* hint = seedable ? "(reriduiler discovery gap: if addr is BIOS ROM, seed it \xE2\x80\x94 "
                                      "reriduiler/seeds/ \xE2\x80\x94 and regen; PSX_FAIL_FAST_UNKNOWN_DISPATCH=0 to "
                                      "survive-and-log instead)"
                                    : "(no code is known at this address: no loaded program covers it and the "
                                      "guest wrote no code there; PSX_FAIL_FAST_UNKNOWN_DISPATCH=0 to survive-and-log "
                                      "instead)";
        char msg[512];
        std::snprintf(msg, sizeof msg,
                      "FAIL-FAST unknown dispatch: addr=0x%08X phys=0x%08X ra=0x%08X a0=0x%08X a1=0x%08X \xE2\x80\x94 "
                      "see psx_last_run_report.json\n%s\n",
                      a, p, ra, a0, a1, hint);
        trap_crash(msg);
    }
    g_pc0_reason = 4;
    cpu->pc = 0;
}

void psx_bail_record(uint32_t site_ra, uint32_t site_sp, uint32_t wild_pc, uint32_t guest_sp) {
    const uint32_t frame = (uint32_t)s_frame_count;
    if (!s_bail_any) {
        s_bail_any = 1;
        published_set(g_bail_first_wild_pc, wild_pc);
        published_set(g_bail_first_site_ra, site_ra);
        g_bail_first_site_sp = site_sp;
        g_bail_first_guest_sp = guest_sp;
        published_set(g_bail_first_frame, frame);
        published_set(g_bail_first_in_exc, (uint32_t)psx_get_in_exception());
    }
    // Hashes the pair to a home slot and probes up to 16 slots with wrap-around: from 1020 it
    // visits 1020 to 1023, then 0 to 11.
    const uint32_t h = ((wild_pc * 0x9E37u) ^ (site_ra * 0x9E3779B1u)) & (kLedgerSize - 1);
    for (uint32_t k = 0; k < 16; k++) {
        BailEntry& e = s_bail_ledger[(h + k) & (kLedgerSize - 1)];
        if (e.used && e.site_ra == site_ra && e.wild_pc == wild_pc) {
            e.count++;
            return;
        }
        // Entries are never removed, so the first unused slot proves the pair is not stored
        // further along and can take it.
        if (!e.used) {
            e = BailEntry{site_ra, wild_pc, site_sp, guest_sp, 1, frame, 1};
            s_bail_unique++;
            return;
        }
    }
    // With all 16 slots held by other pairs the bail is counted on the home slot. That entry's
    // count can therefore include other pairs, and s_bail_unique does not rise.
    s_bail_ledger[h].count++;
}

void psx_bail_ledger_top(uint32_t* site_ra, uint32_t* wild_pc, uint32_t* site_sp, uint32_t* guest_sp,
                         uint64_t* count, uint32_t* unique) {
    // A strict comparison, so on equal counts the lower slot wins; an empty ledger yields zeros.
    // Any output pointer may be null.
    const BailEntry* top = nullptr;
    for (const BailEntry& e : s_bail_ledger)
        if (e.used && (!top || e.count > top->count)) top = &e;
    if (site_ra) *site_ra = top ? top->site_ra : 0;
    if (wild_pc) *wild_pc = top ? top->wild_pc : 0;
    if (site_sp) *site_sp = top ? top->site_sp : 0;
    if (guest_sp) *guest_sp = top ? top->guest_sp : 0;
    if (count) *count = top ? top->count : 0;
    if (unique) *unique = s_bail_unique;
}

uint32_t psx_ra_tripwire(CPUState* cpu, uint32_t prev_ra, uint32_t pc, uint32_t site) {
    const uint32_t before = g_ra_tw_latched;
    // Fires only on the change to 1, not when $ra already held 1 before, and only once per run.
    if (!g_ra_tw_latched && cpu->gpr[31] == 1u && prev_ra != 1u) {
        published_set(g_ra_tw_site, site);
        published_set(g_ra_tw_prev_ra, prev_ra);
        published_set(g_ra_tw_pc, pc);
        published_set(g_ra_tw_frame, (uint32_t)s_frame_count);
        published_set(g_ra_tw_in_exc, (uint32_t)psx_get_in_exception());
        published_set(g_ra_tw_sp, cpu->gpr[29]);
        // Set after the other fields, so the record is filled in before it is marked as present.
        published_set(g_ra_tw_latched, 1);
    }
    // The latch as it was on entry: the call that trips the wire still returns 0, later ones
    // return 1.
    return before;
}

}  // extern "C"
