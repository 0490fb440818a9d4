/*
 * Intercepts guest jumps to kernel entry points and either services them on the host or returns 0
 * so that the guest code at that PC runs. The configure functions pick the mode by setting the
 * static switches and installing or clearing the hook pointer. In native kernel mode a PC goes
 * through native_dispatch, which trusts a vector, table entry or stub only while guest RAM still
 * holds the words the boot wrote there. In the other modes only B0 calls and the BIOS shell's
 * entry can be handled here. Intercepted calls that complete are logged in one ring, shared by all
 * modes, which readers address by sequence number.
 */
#include "kernel/bios_hle.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine/game_started.h"
#include "machine/bios_registry.h"
#include "machine/guest_activity.h"
#include "machine/published.h"
#include "machine/memory.h"
#include "kernel/bioscall_trace.h"
#include "kernel/kernel_fatal.h"
#include "kernel/native_bios_boot.h"
#include "kernel/native_bios_services.h"
#include "kernel/native_kernel_events.h"
#include "machine/psx_cycles.h"
#include "machine/scheduler.h"
#include "machine/traps.h"
#include "machine/cycle_charge.h"

namespace {

int32_t s_native_kernel_on = 0;
int32_t s_call_hle_on = 0;
int32_t s_boot_skip_on = 0;
// Latch for the boot skip: the shell's entry is answered once per configure, so a later jump there
// runs the real shell.
int32_t s_shell_skipped = 0;
// Number of the next new ring entry. Folded repeats do not advance it, so it counts entries, not
// calls.
uint64_t s_ring_seq = 0;
PsxHleRingEntry s_ring[PSX_HLE_RING_SIZE];

// How many of the newest entries a call is compared with. A guest loop polling up to eight
// different calls in turn only raises their repeat counts and does not push older history out of
// the ring.
constexpr uint32_t kCoalesceWindow = 8;

// The built-in image's digest; an empty or malformed one never matches.
bool is_builtin_digest(const char* sha) {
    const char* ref = OpenBIOS_psx_bios_backend.expected_sha256;
    if (!sha || std::strlen(ref) != 64) return false;
    return std::strcmp(sha, ref) == 0;
}

// Follows two pointers: the word at 0x108 gives a block whose first word is the running thread's
// record. After a native boot 0x108 holds 0xE020 and 0xE020 holds 0xE024, so the result is 0xE024.
// A null pointer, or one past the end of RAM, yields 0 and is not followed.
uint32_t current_tcb_for_ring(CPUState* cpu) {
    const uint32_t pcb = cpu->read_word(0xA0000108u);
    if (pcb == 0) return 0;
    const uint32_t phys = pcb & 0x1FFFFFFFu;
    if (phys >= g_psx_ram_size) return 0;
    return cpu->read_word(0xA0000000u + phys);
}

// The argument registers, ra and the thread are read at the time of recording. For a natively
// serviced call that is after the service ran, so they show any change it made.
void hle_record(uint32_t vec, uint32_t fn, CPUState* cpu, uint32_t result, uint8_t route) {
    const uint64_t now = psx_get_cycle_count();
    const uint32_t a0 = cpu->gpr[4], a1 = cpu->gpr[5], a2 = cpu->gpr[6], a3 = cpu->gpr[7], ra = cpu->gpr[31];
    const uint32_t tcb = current_tcb_for_ring(cpu);
    const uint8_t exc = psx_get_in_exception() ? 1u : 0u;
    // Limited to the entries that exist, so the subtraction in the loop cannot wrap while the ring
    // is still filling.
    const uint64_t look = s_ring_seq < kCoalesceWindow ? s_ring_seq : kCoalesceWindow;
    for (uint64_t i = 1; i <= look; ++i) {
        PsxHleRingEntry& e = s_ring[(s_ring_seq - i) % PSX_HLE_RING_SIZE];
        if (e.vec == vec && e.fn == fn && e.route == route && e.a0 == a0 && e.a1 == a1 && e.a2 == a2 &&
            e.a3 == a3 && e.ra == ra && e.v0 == result && e.tcb == tcb && e.exc == exc) {
            // The first call's cycle stays in `cycle`; `cycle_last` and `repeat` show how long and
            // how often the same call went on.
            ++e.repeat;
            e.cycle_last = now;
            return;
        }
    }
    PsxHleRingEntry& e = s_ring[s_ring_seq % PSX_HLE_RING_SIZE];
    e.seq = s_ring_seq;
    e.cycle = e.cycle_last = now;
    e.vec = vec;
    e.fn = fn;
    e.a0 = a0;
    e.a1 = a1;
    e.a2 = a2;
    e.a3 = a3;
    e.ra = ra;
    e.v0 = result;
    e.repeat = 1;
    e.tcb = tcb;
    e.route = route;
    e.exc = exc;
    ++s_ring_seq;
}

uint32_t word_at(CPUState* cpu, uint32_t phys) { return cpu->read_word(0x80000000u | phys); }

bool marker_at(CPUState* cpu, uint32_t phys) { return word_at(cpu, phys) == PSX_NK_MARKER; }

// Encodes a MIPS J instruction, whose low 26 bits are the target's word index: 0x8E00 >> 2 is
// 0x2380, giving 0x08002380. The top four address bits come from the PC, so the target must lie in
// the caller's 256 MiB region.
uint32_t jump_to(uint32_t target) { return 0x08000000u | ((target & 0x0FFFFFFFu) >> 2); }

// Compares a stub with the words write_kernel_image laid down. A game may patch a stub in place,
// and then its own code has to run. A0:9D has a longer stub that first loads v0 from 0xB098, so it
// is checked apart.
bool native_stub_unchanged(CPUState* cpu, const PsxNativeBiosTable& row, uint32_t fn) {
    if (row.vector == 0xA0u && fn == 0x9Du) {
        const uint32_t a = 0x80000000u | PSX_NK_A9D_STUB;
        return cpu->read_word(a) == 0x3C020001u && cpu->read_word(a + 4) == 0x8C42B098u &&
               cpu->read_word(a + 8) == (0x24090000u | 0x9Du) && cpu->read_word(a + 12) == jump_to(row.entry_stub) &&
               cpu->read_word(a + 16) == 0u;
    }
    // Ordinary stubs are three words: load the function number into t1, jump to the row's entry
    // stub, nop. A0:65 is at 0x9000 + 12 * 0x65 = 0x94BC.
    const uint32_t a = 0x80000000u | (row.stubs + 12u * fn);
    return cpu->read_word(a) == (0x24090000u | fn) && cpu->read_word(a + 4) == jump_to(row.entry_stub) &&
           cpu->read_word(a + 8) == 0u;
}

void native_service_dispatch(CPUState* cpu, uint32_t vec, uint32_t fn) {
    if (vec == 0xB0u && fn == 0x0Au) {
        native_wait_event(cpu, 0);
        hle_record(vec, fn, cpu, cpu->gpr[2], PSX_HLE_ROUTE_NATIVE);
        return;
    }
    if (vec == 0xB0u && fn == 0x17u && psx_get_in_exception()) native_exception_return(cpu);
    // The B0 services shared with the non-native mode come first; what they decline falls to the
    // general native service below.
    if (vec == 0xB0u && fn != 0x17u && hle_service_b0(cpu, fn)) {
        hle_record(vec, fn, cpu, cpu->gpr[2], PSX_HLE_ROUTE_NATIVE);
        return;
    }
    const int r = psx_native_bios_service(cpu, vec, fn);
    if (r == PSX_NATIVE_SVC_UNAVAILABLE) psx_native_bios_unavailable(cpu, vec, fn);
    hle_record(vec, fn, cpu, cpu->gpr[2], PSX_HLE_ROUTE_NATIVE);
    // The service chose a new guest PC, so the guest does not simply return to ra. Batched cycles
    // are flushed before the scheduler resumes there, and the ring entry is already written by
    // then.
    if (r == PSX_NATIVE_SVC_PC_CHANGED) {
        psx_cyc_batch_flush();
        if (psx_get_in_exception()) psx_restore_state_escape();
        psx_scheduler_resume_at(cpu->pc);
    }
}

// The service of one table function reached through its stub or entry stub.
int service_fn(CPUState* cpu, const PsxNativeBiosTable& row, uint32_t fn) {
    // The number comes from guest register t1 and can be anything. The call does not return, so
    // nothing past the table's end is dispatched.
    if (fn >= row.count) psx_native_bios_unavailable(cpu, row.vector, fn);
    native_service_dispatch(cpu, row.vector, fn);
    return 1;
}

// Acts as the guest's own dispatcher would: takes the function number from t1 and looks the entry
// up in the table in guest RAM, where games install replacements.
int vector_call(CPUState* cpu, const PsxNativeBiosTable& row) {
    const uint32_t fn = cpu->gpr[9];
    if (fn >= row.count) psx_native_bios_unavailable(cpu, row.vector, fn);
    const uint32_t entry = word_at(cpu, row.table + 4u * fn);
    const uint32_t expected =
        (row.vector == 0xA0u && fn == 0x9Du) ? (0x80000000u | PSX_NK_A9D_STUB) : 0x80000000u + row.stubs + 12u * fn;
    // Both checks are needed: a game can redirect the table entry, or leave it alone and overwrite
    // the stub it points to.
    if (entry == expected && native_stub_unchanged(cpu, row, fn)) {
        native_service_dispatch(cpu, row.vector, fn);
        return 1;
    }
    if (entry == 0) psx_native_bios_unavailable(cpu, row.vector, fn);
    // The game replaced the function: run its own.
    psx_dispatch_call(cpu, entry, cpu->gpr[31]);
    return 1;
}

// The boot writes a jump and three zero words at each call vector. Any difference means the game
// hooked the vector itself, and native_dispatch then lets that code run.
bool vector_intact(CPUState* cpu, uint32_t vec, const PsxNativeBiosTable& row) {
    return word_at(cpu, vec) == jump_to(row.dispatch) && word_at(cpu, vec + 4) == 0 && word_at(cpu, vec + 8) == 0 &&
           word_at(cpu, vec + 12) == 0;
}

[[noreturn]] void entry_unavailable(CPUState* cpu, uint32_t pc) {
    kernel_fatal("native BIOS entry unavailable: %08x ra=%08x", pc, cpu->gpr[31]);
}

// Stub n of a row at this address, or -1.
int stub_index(uint32_t pc, const PsxNativeBiosTable& row) {
    // Tested before the subtraction, which would wrap for a lower PC. For the B0 row, 0x9924 is
    // 0x24 bytes past 0x9900, so it is stub 3; 0x9926 is inside a stub and gives -1.
    if (pc < row.stubs) return -1;
    const uint32_t off = pc - row.stubs;
    if (off % 12u) return -1;
    const uint32_t n = off / 12u;
    return n < row.count ? static_cast<int>(n) : -1;
}

// Returns 1 when the PC was handled and 0 when the guest code there is to run. Fixed kernel
// addresses count only while their marker word is in place, since a game may have put its own code
// there.
int native_dispatch(CPUState* cpu, uint32_t pc) {
    switch (pc) {
    case PSX_NK_PAD_POLL_ON:
    case PSX_NK_PAD_POLL_OFF:
        if (!marker_at(cpu, pc)) return 0;
        cpu->write_word(0x80000000u | 0xB108u, pc == PSX_NK_PAD_POLL_ON ? 1u : 0u);
        psx_cpu_charge(16);
        return 1;
    case PSX_NK_WAIT_RESUME:
        if (!marker_at(cpu, pc)) return 0;
        native_wait_event(cpu, 1);
        return 1;
    case PSX_NK_EXC_ENTRY:
    case PSX_NK_EXC_CONTINUE:
        if (!marker_at(cpu, pc)) return 0;
        native_exception_entry(cpu, pc == PSX_NK_EXC_CONTINUE);
    case PSX_NK_A9D_STUB:
        if (!native_stub_unchanged(cpu, psx_native_bios_tables[0], 0x9Du)) return 0;
        // The stub's instruction that loads t1 is not executed, so its effect is reproduced here.
        cpu->gpr[9] = 0x9Du;
        native_service_dispatch(cpu, 0xA0u, 0x9Du);
        return 1;
    case PSX_NK_PROGRAM_RETURN & 0x1FFFFFFFu:
        entry_unavailable(cpu, pc);
    default:
        break;
    }
    for (const PsxNativeBiosTable& row : psx_native_bios_tables) {
        if (pc == row.entry_stub) {
            if (!marker_at(cpu, pc)) return 0;
            return service_fn(cpu, row, cpu->gpr[9]);
        }
        if (pc == row.vector) {
            if (!vector_intact(cpu, pc, row)) return 0;
            return vector_call(cpu, row);
        }
        const int n = stub_index(pc, row);
        if (n >= 0) {
            // The boot leaves this slot of the A0 row unfilled because A0:9D has its stub
            // elsewhere, so an arrival here is not a kernel call.
            if (row.vector == 0xA0u && n == 0x9D) return 0;
            if (!native_stub_unchanged(cpu, row, static_cast<uint32_t>(n))) return 0;
            cpu->gpr[9] = static_cast<uint32_t>(n);
            native_service_dispatch(cpu, row.vector, static_cast<uint32_t>(n));
            return 1;
        }
    }
    // No BIOS ROM code runs in native mode, so a jump into the ROM range stops the run.
    if (pc >= 0x1FC00000u && pc <= 0x1FC7FFFFu) entry_unavailable(cpu, pc);
    return 0;
}

}  // namespace

extern "C" {

psx_bios_hle_hook_fn g_psx_bios_hle_hook = nullptr;

void psx_native_bios_unavailable(CPUState* cpu, uint32_t vector, uint32_t fn) {
    kernel_fatal("native BIOS service unavailable: %02x:%02x ra=%08x args=%08x,%08x,%08x,%08x", vector, fn, cpu->gpr[31],
                 cpu->gpr[4], cpu->gpr[5], cpu->gpr[6], cpu->gpr[7]);
}

int bios_hle_dispatch(CPUState* cpu, uint32_t pc) {
    // Counted and traced before the mode is looked at, so calls passed on to the BIOS are
    // included.
    if (pc == 0xA0u || pc == 0xB0u || pc == 0xC0u) {
        published_inc(g_guest_device_requests);  // a kernel call: the guest is at work
        psx_bioscall_record(pc, cpu->gpr[9], 0x80000000u | pc, cpu->gpr[4], cpu->gpr[5], cpu->gpr[6], cpu->gpr[7],
                            cpu->gpr[31]);
    }
    if (s_native_kernel_on) return native_dispatch(cpu, pc);
    if (pc == 0xB0u) {
        const uint32_t fn = cpu->gpr[9];
        if (s_call_hle_on && hle_service_b0(cpu, fn)) {
            hle_record(0xB0u, fn, cpu, cpu->gpr[2], PSX_HLE_ROUTE_NATIVE);
            return 1;
        }
        // The BIOS has not run yet, so there is no result to record and 0 is stored.
        hle_record(0xB0u, fn, cpu, 0, PSX_HLE_ROUTE_PASSED);
        return 0;
    }
    if (pc == 0xA0u || pc == 0xC0u) {
        hle_record(pc, cpu->gpr[9], cpu, 0, PSX_HLE_ROUTE_PASSED);
        return 0;
    }
    const uint32_t shell = psx_bios_image.shell_entry_phys;
    // Returning 1 with v0 = 0 makes the shell look as if it had run and returned at once, so the
    // boot goes on to the disc.
    if (shell != 0 && pc == shell && s_boot_skip_on && !s_shell_skipped && !fntrace_is_game_started()) {
        cpu->gpr[2] = 0;
        s_shell_skipped = 1;
        hle_record(shell, 0, cpu, 0, PSX_HLE_ROUTE_SHELL_SKIP);
        return 1;
    }
    return 0;
}

// With HLE asked for, an image that declares its event callback return gets call HLE; one with
// only a digest gets it if it is the built-in image. An unknown digest with no boot skip installs
// no hook at all. It also leaves native mode and rearms the shell skip, but keeps the ring's
// contents.
psx_bios_hle_hook_fn psx_bios_hle_configure(int hle, int boot_skip) {
    s_native_kernel_on = 0;
    s_shell_skipped = 0;
    const bool has_shell = psx_bios_image.shell_entry_phys != 0;
    const bool skip = boot_skip && has_shell;
    bool install;
    if (hle && psx_bios_image.deliver_event_ret != 0) {
        s_call_hle_on = 1;
        s_boot_skip_on = skip;
        install = true;
    } else if (hle && psx_bios_image.sha256) {
        s_call_hle_on = is_builtin_digest(psx_bios_image.sha256);
        s_boot_skip_on = skip;
        install = skip || s_call_hle_on;
    } else {
        s_call_hle_on = 0;
        s_boot_skip_on = skip;
        install = skip;
    }
    g_psx_bios_hle_hook = install ? bios_hle_dispatch : nullptr;
    return g_psx_bios_hle_hook;
}

void psx_bios_hle_configure_native(void) {
    s_native_kernel_on = 1;
    s_call_hle_on = 1;
    // There is no BIOS shell to skip in native mode.
    s_boot_skip_on = 0;
    g_psx_bios_hle_hook = bios_hle_dispatch;
}

int psx_bios_hle_enabled(void) { return s_call_hle_on; }
int psx_bios_hle_boot_skip_enabled(void) { return s_boot_skip_on; }
int psx_bios_hle_native_kernel(void) { return s_native_kernel_on; }
int psx_bios_hle_boot_turbo_active(void) { return s_boot_skip_on && !fntrace_is_game_started(); }

const char* psx_bios_hle_backend_name(void) {
    if (s_native_kernel_on) return "HLE (native kernel)";
    if (s_call_hle_on) return "HLE (LLE fallback)";
    return "LLE (vurerovezu BIOS)";
}

int psx_bios_hle_event_abi_supported(void) {
    return psx_bios_image.deliver_event_ret != 0 || is_builtin_digest(psx_bios_image.sha256);
}

int psx_bios_hle_dispatch_quiet(uint32_t pc) {
    if (!g_psx_bios_hle_hook) return 1;
    // Nothing is known about a foreign hook, so no PC is quiet for it.
    if (g_psx_bios_hle_hook != bios_hle_dispatch) return 0;
    if (pc == 0xA0u || pc == 0xB0u || pc == 0xC0u) return 0;
    if (s_native_kernel_on) {
        // From the first entry stub to the end of the C0 stubs: 0x9D80 + 12 * 0x20 = 0x9F00. This
        // range and the list below must cover each PC native_dispatch acts on, or a caller relying
        // on this answer would miss the hook.
        if (pc >= 0x8E00u && pc <= 0x9EFFu) return 0;
        switch (pc) {
        case 0xA000u:
        case 0xA104u:
        case 0xA108u:
        case 0xA10Cu:
        case 0xA180u:
        case 0xA5C8u:
        case 0xA5D8u: return 0;
        default: break;
        }
        if (pc >= 0x1FC00000u && pc <= 0x1FC7FFFFu) return 0;
        return 1;
    }
    // Ignores whether the skip was already used, which costs at most a needless hook call.
    return !(psx_bios_image.shell_entry_phys != 0 && pc == psx_bios_image.shell_entry_phys);
}

// The skip outputs stay 0 when condition 2 is off and either HLE is not requested or condition 1
// is on. Otherwise the skip follows its request and support. Input {1,0,0,0,1,1} gives {0,1,1,0}:
// HLE is unsupported but the skip still goes ahead.
void psx_bios_hle_plan(int out[4], const int in[6]) {
    const bool hle_req = in[0] != 0, cond1 = in[1] != 0, cond2 = in[2] != 0;
    const bool hle_ok = in[3] != 0, skip_ok = in[4] != 0, skip_req = in[5] != 0;
    out[0] = hle_req && hle_ok;
    out[2] = hle_req && !hle_ok;
    if ((hle_req && cond1 && !cond2) || (!hle_req && !cond2)) {
        out[1] = 0;
        out[3] = 0;
    } else {
        out[1] = skip_req && skip_ok;
        out[3] = skip_req && !skip_ok;
    }
}

uint64_t psx_hle_ring_seq(void) { return s_ring_seq; }

const PsxHleRingEntry* psx_hle_ring_entry(uint64_t seq) {
    // With 20000 entries appended, numbers 3616 to 19999 are still held. The pointer is into the
    // live ring, so the entry can still gain repeats or be overwritten by later calls.
    if (seq >= s_ring_seq || s_ring_seq - seq > PSX_HLE_RING_SIZE) return nullptr;
    return &s_ring[seq % PSX_HLE_RING_SIZE];
}

}  // extern "C"
