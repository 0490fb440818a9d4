// The thread event and restore traces are written by the machine core's hooks below (every
// context save and restore, ChangeThread outcome, switch at exception exit and exception
// escape); no component records saved registers or EvCB walks, so those two histories stay
// empty and their replies say so.
#include "debug/thread_irq_traces.h"
#include "debug/debug_history.h"

#include "machine/published.h"
#include "machine/crash_trace.h"
#include "machine/native_contract.h"
#include "machine/traps.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine/slow_features.h"
#include "machine/debug_hooks.h"
#include "debug/debug_request.h"
#include "debug/debug_server.h"
#include "debug/freeze_dump_sections.h"
#include "debug/trace_reply.h"
#include "dma/dma_diag.h"
#include "machine/guest_threads.h"
#include "machine/interrupt_diag.h"
#include "machine/interrupts.h"
#include "machine/memory.h"
#include "machine/psx_cycles.h"

using cvx::debug::clamp_int;
using cvx::debug::hex_key;
using cvx::debug::num_key;
using cvx::debug::DumpBuf;

namespace {

using ull = unsigned long long;

// Ring sizes in entries. An event's slot is its sequence number modulo the size, so event 65536 of
// the thread ring lands in slot 0 again and overwrites event 0. Changing a size needs no other
// edit in the functions below, since they index and clamp through these names.
constexpr uint64_t kThreadCap = 65536, kRestoreCap = 65536, kSregCap = 262144, kWalkCap = 4096;

// One thread event. The plain register fields are the live CPU at the moment of the event; the
// saved_ fields come from the target thread's control block in guest memory, so the two sets can
// differ. Addresses are kept as the guest wrote them, segment bits included.
struct ThreadTraceEntry {
    uint64_t seq;
    uint32_t kind, current_tcb, target_tcb, current_state, target_state, current_ptr, target_pc, func, store_pc, ra, sp, a0,
        a1, a2, a3, s0, s1, s2, s3, sr, epc, saved_a0, saved_a1, saved_a2, saved_a3, saved_s0, saved_s1, saved_s2, saved_s3,
        saved_sp, saved_ra, saved_pc, saved_sr, task_ptr, task_state, task_mode, task_submode, istat, imask, frame;
    uint8_t in_exc;
};
// One context restore or escape. It differs from a thread event in keeping the jump value, the
// restore target and the CPU's own pc, along with v0 and v1, and it holds no registers read back
// from a control block.
struct RestoreTraceEntry {
    uint64_t seq;
    uint32_t kind, jmp, target, cpu_pc, func, store_pc, byte_seq, ra, sp, v0, v1, a0, a1, a2, a3, s0, s1, sr, epc, istat, imask,
        frame;
    uint8_t in_exc;
};
// One row of saved registers. s holds s0 to s7 while prev_s has room for s0 to s3 alone, and the
// stk fields are named by their hexadecimal suffix.
struct SregTraceEntry {
    uint64_t seq;
    uint32_t tcb, func, ra, sp, s[8], prev_s[4], a0, a1, a2, a3, stk10, stk14, stk18, stk1c, stk20, stk28, stk40, task_ptr,
        task_state, task_mode, task_submode, frame;
    uint8_t reason;
};
// Five consecutive guest words, read from offsets 0, 4, 8, 12 and 16 of a 28-byte record; the last
// eight bytes of the record are not kept.
struct EvcbEntry {
    uint32_t cls, status, spec, mode, fhandler;
};
// A copy of the guest's event control block table. entries has a fixed 32 slots and entry_count
// says how many are filled, so readers must stop at the smaller of the two. A tag of zero prints
// as "entry", any other value as "exit".
struct EvcbSnapshot {
    uint64_t seq, fn_entry_seq;
    uint32_t tag, evcb_base, evcb_total_bytes, entry_count, a0, a1, v0, counter_7514, flag_755A, flag_75C0, frame;
    EvcbEntry entries[32];
};

ThreadTraceEntry s_thread[kThreadCap];
// Doubles as the sequence number of the next event and as the count since the last clear. It keeps
// growing past the ring size; the oldest event still held is the total minus held().
uint64_t s_thread_total = 0;
RestoreTraceEntry s_restore[kRestoreCap];
uint64_t s_restore_total = 0;
SregTraceEntry s_sreg[kSregCap];
uint64_t s_sreg_total = 0;
uint32_t s_sreg_last[64][4];  // per-thread last saved registers, cleared with the trace

// Allocated when the server starts, unlike the static rings above. It is null before that and
// after a failed allocation, so it must be tested before any use.
EvcbSnapshot* s_walk = nullptr;
uint64_t s_walk_total = 0, s_walk_entries = 0, s_walk_exits = 0, s_walk_unwound = 0;
int s_walk_pending = 0;

// How many entries a ring still holds: the total until the ring fills, then its size. With a total
// of 70000 and a size of 65536 it gives 65536, so the oldest readable sequence number is 4464.
uint64_t held(uint64_t total, uint64_t cap) { return total < cap ? total : cap; }

// The bound test comes before the table lookup, so a kind above 4 gives "unknown" and does not
// read past the five names.
const char* restore_kind_name(uint32_t k) {
    static const char* const names[] = {"unknown", "restore_escape", "rfe_escape", "restore_resume", "rfe_resume"};
    return k <= 4 ? names[k] : "unknown";
}

// Appends one event as a JSON object. The comma goes in front of the object, so the caller passes
// first for the first row it prints, not for the first slot it looks at; with filters the two
// differ.
void add_thread(DumpBuf& b, bool first, const ThreadTraceEntry& e) {
    b.add("%s{\"seq\":%llu,\"kind\":%u,\"name\":\"%s\",\"current_tcb\":\"0x%08X\",\"target_tcb\":\"0x%08X\",\"current_state\":\"0x%08X\","
          "\"target_state\":\"0x%08X\",\"current_ptr\":\"0x%08X\",\"target_pc\":\"0x%08X\",\"func\":\"0x%08X\",\"store_pc\":\"0x%08X\","
          "\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"s0\":\"0x%08X\","
          "\"s1\":\"0x%08X\",\"s2\":\"0x%08X\",\"s3\":\"0x%08X\",\"sr\":\"0x%08X\",\"epc\":\"0x%08X\",",
          first ? "" : ",", (ull)e.seq, e.kind, thread_kind_name(e.kind), e.current_tcb, e.target_tcb, e.current_state,
          e.target_state, e.current_ptr, e.target_pc, e.func, e.store_pc, e.ra, e.sp, e.a0, e.a1, e.a2, e.a3, e.s0, e.s1, e.s2,
          e.s3, e.sr, e.epc);
    // Continues the object opened by the call above, whose text ends in a comma. A field added at
    // the seam must keep that comma between the two halves.
    b.add("\"saved_a0\":\"0x%08X\",\"saved_a1\":\"0x%08X\",\"saved_a2\":\"0x%08X\",\"saved_a3\":\"0x%08X\",\"saved_s0\":\"0x%08X\","
          "\"saved_s1\":\"0x%08X\",\"saved_s2\":\"0x%08X\",\"saved_s3\":\"0x%08X\",\"saved_sp\":\"0x%08X\",\"saved_ra\":\"0x%08X\","
          "\"saved_pc\":\"0x%08X\",\"saved_sr\":\"0x%08X\",\"task_ptr\":\"0x%08X\",\"task_state\":\"0x%08X\",\"task_mode\":\"0x%08X\","
          "\"task_submode\":\"0x%08X\",\"istat\":\"0x%08X\",\"imask\":\"0x%08X\",\"frame\":%u,\"in_exc\":%u}",
          e.saved_a0, e.saved_a1, e.saved_a2, e.saved_a3, e.saved_s0, e.saved_s1, e.saved_s2, e.saved_s3, e.saved_sp,
          e.saved_ra, e.saved_pc, e.saved_sr, e.task_ptr, e.task_state, e.task_mode, e.task_submode, e.istat, e.imask, e.frame,
          e.in_exc);
}

// The row text is a little under 450 bytes with ordinary counters. The callers set aside 512 bytes
// for each row, so a new field here means checking their sizes and stop tests as well.
void add_restore(DumpBuf& b, bool first, const RestoreTraceEntry& e) {
    b.add("%s{\"seq\":%llu,\"kind\":%u,\"name\":\"%s\",\"jmp\":%u,\"target\":\"0x%08X\",\"cpu_pc\":\"0x%08X\",\"func\":\"0x%08X\","
          "\"store_pc\":\"0x%08X\",\"byte_seq\":%u,\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"v0\":\"0x%08X\",\"v1\":\"0x%08X\","
          "\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"s0\":\"0x%08X\",\"s1\":\"0x%08X\",\"sr\":\"0x%08X\","
          "\"epc\":\"0x%08X\",\"istat\":\"0x%08X\",\"imask\":\"0x%08X\",\"frame\":%u,\"in_exc\":%u}",
          first ? "" : ",", (ull)e.seq, e.kind, restore_kind_name(e.kind), e.jmp, e.target, e.cpu_pc, e.func, e.store_pc,
          e.byte_seq, e.ra, e.sp, e.v0, e.v1, e.a0, e.a1, e.a2, e.a3, e.s0, e.s1, e.sr, e.epc, e.istat, e.imask, e.frame, e.in_exc);
}

void add_sreg(DumpBuf& b, bool first, const SregTraceEntry& e) {
    b.add("%s{\"seq\":%llu,\"tcb\":\"0x%08X\",\"func\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"s0\":\"0x%08X\",\"s1\":\"0x%08X\","
          "\"s2\":\"0x%08X\",\"s3\":\"0x%08X\",\"s4\":\"0x%08X\",\"s5\":\"0x%08X\",\"s6\":\"0x%08X\",\"s7\":\"0x%08X\","
          "\"prev_s0\":\"0x%08X\",\"prev_s1\":\"0x%08X\",\"prev_s2\":\"0x%08X\",\"prev_s3\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
          "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"stk10\":\"0x%08X\",\"stk14\":\"0x%08X\",\"stk18\":\"0x%08X\",\"stk1c\":\"0x%08X\","
          "\"stk20\":\"0x%08X\",\"stk28\":\"0x%08X\",\"stk40\":\"0x%08X\",\"task_ptr\":\"0x%08X\",\"task_state\":\"0x%08X\","
          "\"task_mode\":\"0x%08X\",\"task_submode\":\"0x%08X\",\"frame\":%u,\"reason\":%u}",
          first ? "" : ",", (ull)e.seq, e.tcb, e.func, e.ra, e.sp, e.s[0], e.s[1], e.s[2], e.s[3], e.s[4], e.s[5], e.s[6], e.s[7],
          e.prev_s[0], e.prev_s[1], e.prev_s[2], e.prev_s[3], e.a0, e.a1, e.a2, e.a3, e.stk10, e.stk14, e.stk18, e.stk1c,
          e.stk20, e.stk28, e.stk40, e.task_ptr, e.task_state, e.task_mode, e.task_submode, e.frame, e.reason);
}

// A shorter row than add_sreg, for the neighbourhood search: it drops s4 to s7, the argument
// registers and some stack and task fields. That is why the search sets aside 640 bytes a row
// where the dump sets aside 1024.
void add_sreg_window(DumpBuf& b, bool first, const SregTraceEntry& e) {
    b.add("%s{\"seq\":%llu,\"frame\":%u,\"tcb\":\"0x%08X\",\"func\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"s0\":\"0x%08X\","
          "\"s1\":\"0x%08X\",\"s2\":\"0x%08X\",\"s3\":\"0x%08X\",\"prev_s0\":\"0x%08X\",\"prev_s1\":\"0x%08X\",\"stk10\":\"0x%08X\","
          "\"stk14\":\"0x%08X\",\"stk18\":\"0x%08X\",\"stk1c\":\"0x%08X\",\"stk20\":\"0x%08X\",\"stk40\":\"0x%08X\","
          "\"task_state\":\"0x%08X\",\"task_mode\":\"0x%08X\",\"reason\":%u}",
          first ? "" : ",", (ull)e.seq, e.frame, e.tcb, e.func, e.ra, e.sp, e.s[0], e.s[1], e.s[2], e.s[3], e.prev_s[0],
          e.prev_s[1], e.stk10, e.stk14, e.stk18, e.stk1c, e.stk20, e.stk40, e.task_state, e.task_mode, e.reason);
}

// Builds a little-endian word from four byte reads, so the address needs no alignment: bytes 78 56
// 34 12 in rising order give 0x12345678. It goes through the machine's normal read path, whereas
// peek_word goes through the crash peek.
uint32_t read_le_word(uint32_t addr) {
    return static_cast<uint32_t>(psx_read_byte(addr)) | static_cast<uint32_t>(psx_read_byte(addr + 1)) << 8 |
           static_cast<uint32_t>(psx_read_byte(addr + 2)) << 16 | static_cast<uint32_t>(psx_read_byte(addr + 3)) << 24;
}

// Sends the object in several pieces instead of filling one buffer. The callers hold a
// DebugReplyLine for the whole reply, so that the pieces and the caller's header and closing
// bracket make one line.
void emit_evcb_snapshot_json(const EvcbSnapshot& s) {
    debug_server_send_fmt("{\"seq\":%llu,\"fn_entry_seq\":%llu,\"tag\":\"%s\",\"evcb_base\":\"0x%08X\",\"evcb_total_bytes\":%u,"
                          "\"entry_count\":%u,\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"v0\":\"0x%08X\",\"counter_7514\":%u,"
                          "\"flag_755A\":\"0x%08X\",\"flag_75C0\":\"0x%08X\",\"frame\":%u,\"entries\":[",
                          (ull)s.seq, (ull)s.fn_entry_seq, s.tag ? "exit" : "entry", s.evcb_base, s.evcb_total_bytes,
                          s.entry_count, s.a0, s.a1, s.v0, s.counter_7514, s.flag_755A, s.flag_75C0, s.frame);
    // The second bound guards the fixed array: an entry_count above 32 would otherwise read past
    // the end of entries.
    for (uint32_t i = 0; i < s.entry_count && i < 32; ++i) {
        if (i) debug_server_send_line(",");
        const EvcbEntry& e = s.entries[i];
        debug_server_send_fmt("{\"i\":%u,\"class\":\"0x%08X\",\"status\":\"0x%08X\",\"spec\":\"0x%08X\",\"mode\":\"0x%08X\","
                              "\"fhandler\":\"0x%08X\"}",
                              i, e.cls, e.status, e.spec, e.mode, e.fhandler);
    }
    debug_server_send_line("]}");
}

void send_ok(int id) { debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id); }

// A guest word read without side effects (0 outside RAM and the scratchpad).
uint32_t peek_word(uint32_t addr) {
    // A read that yields fewer than four bytes counts as a failure, so a word straddling the end
    // of memory gives 0 and not a partial value. A result of 0 can therefore also be a genuine
    // zero in guest memory.
    uint8_t b[4] = {0, 0, 0, 0};
    if (crash_peek_guest(addr, b, 4) != 4) return 0;
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
           static_cast<uint32_t>(b[3]) << 24;
}

// The registers both event traces keep.
template <typename Entry>
void copy_common_regs(Entry& e, const CPUState* cpu) {
    // The indexes are MIPS register numbers: 31 is ra, 29 sp, 4 to 7 the arguments and 16 onward
    // the callee-saved registers. In coprocessor 0, 12 is the status register and 14 the exception
    // pc.
    e.ra = cpu->gpr[31];
    e.sp = cpu->gpr[29];
    e.a0 = cpu->gpr[4];
    e.a1 = cpu->gpr[5];
    e.a2 = cpu->gpr[6];
    e.a3 = cpu->gpr[7];
    e.s0 = cpu->gpr[16];
    e.s1 = cpu->gpr[17];
    e.sr = cpu->cop0[12];
    e.epc = cpu->cop0[14];
}

// Masks off the segment bits before the range test, so 0x8000E000 is checked as 0xE000. Adding the
// block size makes the whole control block fit, not just its first byte; the masked value is small
// enough that the sum cannot wrap.
bool tcb_in_ram(uint32_t tcb) { return tcb != 0 && (tcb & 0x1FFFFFFFu) + PSX_TCB_SIZE <= g_psx_ram_size; }

}  // namespace

extern "C" {

// Turns an event kind into the name shown in both the live replies and the freeze dump. The
// numbers have gaps, and a kind in a gap prints as "unknown" with its number beside it, so a new
// kind is still readable before it gets a name here.
const char* thread_kind_name(uint32_t kind) {
    switch (kind) {
        case 1: return "save";
        case 2: return "restore";
        case 3: return "change_enter";
        case 4: return "invalid";
        case 5: return "same";
        case 6: return "inactive_current";
        case 7: return "target_missing";
        case 8: return "switch_to";
        case 9: return "switch_back";
        case 10: return "fiber_entry";
        case 11: return "fiber_done";
        case 12: return "fiber_return_restore";
        case 13: return "fiber_dispatch_exit";
        case 20: return "syscall3_enter";
        case 24: return "syscall3_enter_in_exc";
        case 26: return "fiber_dispatch_exit_in_exc";
        case 30: return "inexc_switch_escape";
        case 31: return "inexc_switch_defer";
        case 32: return "deferred_switch_escape";
        case 33: return "deferred_switch_stale";
        case 34: return "syscall3_in_exc_switch";
        default: return "unknown";
    }
}

// Records one event in the next slot of the thread ring. Everything is copied at the time of the
// call, including the target's saved registers, because the guest may overwrite its control block
// long before anyone asks for the trace.
void debug_server_log_thread_event(int kind, CPUState* cpu, uint32_t current_tcb, uint32_t target_tcb, uint32_t pc) {
    ThreadTraceEntry& e = s_thread[s_thread_total % kThreadCap];
    // Slots are reused once the ring wraps. Without this, the fields skipped below for a null CPU
    // or a control block outside RAM would show the values of an event 65536 earlier.
    std::memset(&e, 0, sizeof e);
    e.seq = s_thread_total;
    e.kind = static_cast<uint32_t>(kind);
    e.current_tcb = current_tcb;
    e.target_tcb = target_tcb;
    e.target_pc = pc;
    e.func = g_debug_current_func_addr;
    e.store_pc = g_debug_last_store_pc;
    // Callers may have no CPU state at hand; the live registers then stay zero and the rest of the
    // event is still recorded.
    if (cpu) {
        copy_common_regs(e, cpu);
        e.s2 = cpu->gpr[18];
        e.s3 = cpu->gpr[19];
    }
    // The two control blocks are checked separately, so an event with a bad or zero target still
    // shows the state of the current thread, and the other way round.
    if (tcb_in_ram(current_tcb)) e.current_state = peek_word(current_tcb + PSX_TCB_STATUS);
    // The registers the target thread will resume with, as its TCB holds them.
    if (tcb_in_ram(target_tcb)) {
        e.target_state = peek_word(target_tcb + PSX_TCB_STATUS);
        e.saved_a0 = peek_word(target_tcb + PSX_TCB_GPR(4));
        e.saved_a1 = peek_word(target_tcb + PSX_TCB_GPR(5));
        e.saved_a2 = peek_word(target_tcb + PSX_TCB_GPR(6));
        e.saved_a3 = peek_word(target_tcb + PSX_TCB_GPR(7));
        e.saved_s0 = peek_word(target_tcb + PSX_TCB_GPR(16));
        e.saved_s1 = peek_word(target_tcb + PSX_TCB_GPR(17));
        e.saved_s2 = peek_word(target_tcb + PSX_TCB_GPR(18));
        e.saved_s3 = peek_word(target_tcb + PSX_TCB_GPR(19));
        e.saved_sp = peek_word(target_tcb + PSX_TCB_GPR(29));
        e.saved_ra = peek_word(target_tcb + PSX_TCB_GPR(31));
        e.saved_pc = peek_word(target_tcb + PSX_TCB_PC);
        e.saved_sr = peek_word(target_tcb + PSX_TCB_SR);
    }
    // The pointer's low physical address is turned into its cached kernel address before the peek.
    // This is the kernel's own idea of the current thread block chain, kept beside current_tcb so
    // the two can be compared.
    e.current_ptr = peek_word(0x80000000u | PSX_KERNEL_PCB_PTR);
    e.istat = i_stat;
    e.imask = i_mask;
    // Cut to 32 bits, which matches the default upper frame limit of 0xFFFFFFFF that the trace
    // commands use to mean no limit.
    e.frame = static_cast<uint32_t>(s_frame_count);
    e.in_exc = psx_get_in_exception() ? 1 : 0;
    // Counted last: until here the total still names the slot being filled, and the handlers stop
    // below the total.
    ++s_thread_total;
}

// Records a restore or escape in the same way as the thread events, but takes no CPU argument: the
// registers come from the debug CPU pointer, and stay zero while that is null.
void debug_server_log_restore_event(int kind, uint32_t target, int jmp) {
    RestoreTraceEntry& e = s_restore[s_restore_total % kRestoreCap];
    std::memset(&e, 0, sizeof e);
    e.seq = s_restore_total;
    e.kind = static_cast<uint32_t>(kind);
    e.jmp = static_cast<uint32_t>(jmp);
    e.target = target;
    e.func = g_debug_current_func_addr;
    e.store_pc = g_debug_last_store_pc;
    if (const CPUState* cpu = debug_cpu_ptr) {
        copy_common_regs(e, cpu);
        e.cpu_pc = cpu->pc;
        e.v0 = cpu->gpr[2];
        e.v1 = cpu->gpr[3];
    }
    e.istat = i_stat;
    e.imask = i_mask;
    e.frame = static_cast<uint32_t>(s_frame_count);
    e.in_exc = psx_get_in_exception() ? 1 : 0;
    ++s_restore_total;
}

uint64_t thread_trace_total(void) { return s_thread_total; }
uint64_t restore_trace_total(void) { return s_restore_total; }

// Allocates the walk ring on the first start and keeps it on later ones. A restart clears the
// counters but not the snapshots; that is enough, because readers count back from s_walk_total and
// cannot reach an old slot once it is 0.
void thread_irq_traces_server_started(void) {
    if (!s_walk) s_walk = static_cast<EvcbSnapshot*>(std::calloc(kWalkCap, sizeof(EvcbSnapshot)));
    s_walk_total = s_walk_entries = s_walk_exits = s_walk_unwound = 0;
    s_walk_pending = 0;
}

// Replies with thread events chosen by sequence, frame, kind and thread. It first settles the
// range to scan and the row limit, then walks the ring up from the oldest candidate or, with
// newest set, down from the latest event.
void handle_thread_trace(int id, const char* line) {
    const int count = clamp_int(json_get_int(line, "count", 200), 0, 2048);
    const bool newest = json_get_int(line, "newest", 0) != 0;
    const uint64_t total = s_thread_total, avail = held(total, kThreadCap), oldest = total - avail;
    uint64_t seq_lo = 0, frame_lo = 0, frame_hi = 0xFFFFFFFFu, kind = 0, cur = 0, tgt = 0, tcb = 0;
    const bool has_seq = num_key(line, "seq_lo", &seq_lo);
    num_key(line, "frame_lo", &frame_lo);
    num_key(line, "frame_hi", &frame_hi);
    const bool has_kind = num_key(line, "kind", &kind), has_cur = num_key(line, "current_tcb", &cur);
    const bool has_tgt = num_key(line, "target_tcb", &tgt), has_tcb = num_key(line, "tcb", &tcb);
    // Judged by value for the frame limits, so a request that spells out frame_lo 0 still counts
    // as unfiltered. The other four count as soon as they are present, even with the value 0.
    const bool filtering = has_kind || has_cur || has_tgt || has_tcb || frame_lo != 0 || frame_hi != 0xFFFFFFFFu;
    uint64_t c = static_cast<uint64_t>(count) < avail ? static_cast<uint64_t>(count) : avail;
    uint64_t s;
    if (has_seq) {
        // A start before the oldest held event moves up to it, and one past the end moves down to
        // the total, which gives an empty reply. With a total of 70000, seq_lo 100 starts at 4464,
        // and seq_lo 69990 with a count of 200 lowers the row limit to 10.
        s = seq_lo > oldest ? seq_lo : oldest;
        if (s > total) s = total;
        if (s + c > total) c = total - s;
    } else {
        // A filter must look through the whole ring, since its matches may lie anywhere. Without
        // one the last rows are wanted, so a total of 70000 and a count of 200 start at 69800.
        s = filtering ? oldest : total - c;
    }
    // Sized by the row limit and not by the matches, which are unknown until the scan. The 256
    // bytes added to the buffer are outside cap and leave room for the closing text.
    const size_t cap = static_cast<size_t>(c) * 1152;
    DumpBuf b(cap + 256);
    if (b.refuse_oom(id)) return;
    b.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id, (ull)total, (ull)avail);
    int emitted = 0;
    auto match = [&](const ThreadTraceEntry& e) {
        // Both frame limits are inclusive. Thread addresses are compared as whole words, so
        // 0x0000E000 does not match an event stored with 0x8000E000; tcb accepts the thread on
        // either side of the event, while the other two keys each test one side.
        if (e.frame < frame_lo || e.frame > frame_hi) return false;
        if (has_kind && e.kind != kind) return false;
        if (has_cur && e.current_tcb != cur) return false;
        if (has_tgt && e.target_tcb != tgt) return false;
        if (has_tcb && e.current_tcb != tcb && e.target_tcb != tcb) return false;
        return true;
    };
    // Skipped events do not raise emitted, so the row limit counts matches and the comma logic
    // stays right when the first slots are filtered out.
    auto visit = [&](uint64_t q) {
        const ThreadTraceEntry& e = s_thread[q % kThreadCap];
        if (filtering && !match(e)) return;
        add_thread(b, emitted == 0, e);
        ++emitted;
    };
    // A row is begun only while at least 896 bytes of cap remain, which with the 256 spare bytes
    // gives it 1152. When the row limit is 0 there is no cap to subtract from, so stop is held at
    // 0 instead of wrapping.
    const size_t stop = cap > 896 ? cap - 896 : 0;
    if (!newest) {
        for (uint64_t q = s; q < total && static_cast<uint64_t>(emitted) < c && b.pos <= stop; ++q) visit(q);
    } else {
        // The total is the sequence number of an event not yet written, so the walk lowers q
        // before each visit. Rows come out newest first, and a given seq_lo acts as the lower
        // limit.
        const uint64_t low = s > oldest ? s : oldest;
        for (uint64_t q = total; q > low && static_cast<uint64_t>(emitted) < c && b.pos <= stop;) visit(--q);
    }
    // oldest_seq lets a client that reads in steps see whether events between its last request and
    // this one have been overwritten.
    b.add("],\"emitted\":%d,\"oldest_seq\":%llu}", emitted, (ull)oldest);
    debug_server_send_line(b.p);
}

// Zeroes the slots and restarts the sequence numbers at 0, so a client that remembers a seq_lo
// from before must start over.
void handle_thread_trace_clear(int id, const char*) {
    debug_ring_zero_release(s_thread, sizeof s_thread);
    s_thread_total = 0;
    send_ok(id);
}

// Sends the last n restores, oldest first, with no filters. A row is begun only while 256 bytes of
// cap remain; together with the 256 spare bytes that leaves it at least 512.
void handle_restore_trace(int id, const char* line) {
    const int count = clamp_int(json_get_int(line, "count", 200), 0, 65536);
    const uint64_t total = s_restore_total, avail = held(total, kRestoreCap);
    const uint64_t n = static_cast<uint64_t>(count) < avail ? static_cast<uint64_t>(count) : avail;
    const size_t cap = static_cast<size_t>(n) * 512;
    DumpBuf b(cap + 256);
    if (b.refuse_oom(id)) return;
    b.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id, (ull)total, (ull)avail);
    for (uint64_t q = total - n, k = 0; q < total && b.pos + 256 <= cap; ++q, ++k) add_restore(b, k == 0, s_restore[q % kRestoreCap]);
    b.add("]}");
    debug_server_send_line(b.p);
}

// Sends the restores whose byte_seq lies in an inclusive window around the one asked for. The
// limit on rows is separate from the scan, so the reply can tell how many matched even when it
// cannot carry them all.
void handle_restore_trace_window(int id, const char* line) {
    const int byte_seq = json_get_int(line, "byte_seq", -1);
    if (byte_seq < 0) {
        debug_server_send_error(id, "missing byte_seq");
        return;
    }
    int before = json_get_int(line, "before", 8), after = json_get_int(line, "after", 16);
    if (before < 0) before = 0;
    if (after < 0) after = 0;
    // Many entries share a byte sequence: without a count the window is held to the default of
    // restore_trace, and the reply says when it holds back matches.
    const int count = clamp_int(json_get_int(line, "count", 200), 1, 65536);
    // The lower edge stops at 0, and the upper edge is widened to 64 bits before the addition so a
    // large after cannot overflow. For byte_seq 3 with the defaults 8 and 16 the window is 0 to
    // 19.
    const int64_t lo = byte_seq - before > 0 ? byte_seq - before : 0;
    const int64_t hi = static_cast<int64_t>(byte_seq) + after;
    const size_t cap = static_cast<size_t>(count) * 512 + 512;
    DumpBuf b(cap);
    if (b.refuse_oom(id)) return;
    const uint64_t total = s_restore_total, avail = held(total, kRestoreCap);
    b.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"byte_seq\":%d,\"count\":%d,\"entries\":[", id,
          (ull)total, (ull)avail, byte_seq, count);
    int emitted = 0, matched = 0;
    for (uint64_t q = total - avail; q < total; ++q) {
        const RestoreTraceEntry& e = s_restore[q % kRestoreCap];
        if (e.byte_seq < lo || e.byte_seq > hi) continue;
        ++matched;
        // Carries on instead of leaving the loop, so matched keeps counting after the rows or the
        // buffer run out. A matched above emitted tells the client to narrow the window or raise
        // count.
        if (emitted >= count || b.pos > cap - 512) continue;
        add_restore(b, emitted == 0, e);
        ++emitted;
    }
    b.add("],\"emitted\":%d,\"matched\":%d}", emitted, matched);
    debug_server_send_line(b.p);
}

void handle_restore_trace_clear(int id, const char*) {
    debug_ring_zero_release(s_restore, sizeof s_restore);
    s_restore_total = 0;
    send_ok(id);
}

// Dumps saved-register rows by sequence, thread, function range and frame range. The count is held
// to at least 1, which also keeps cap at 1024 or more, so that the unsigned cap - 768 in the loops
// cannot wrap.
void handle_sreg_trace_dump(int id, const char* line) {
    const int count = clamp_int(json_get_int(line, "count", 256), 1, 4096);
    const bool newest = json_get_int(line, "newest", 0) != 0;
    const uint64_t total = s_sreg_total, avail = held(total, kSregCap), oldest = total - avail;
    uint64_t seq_lo = 0, frame_lo = 0, frame_hi = 0xFFFFFFFFu;
    uint32_t tcb = 0, func_lo = 0, func_hi = 0xFFFFFFFFu;
    const bool has_seq = num_key(line, "seq_lo", &seq_lo), has_tcb = hex_key(line, "tcb", &tcb);
    hex_key(line, "func_lo", &func_lo);
    hex_key(line, "func_hi", &func_hi);
    num_key(line, "frame_lo", &frame_lo);
    num_key(line, "frame_hi", &frame_hi);
    const bool filtering = has_tcb || func_lo != 0 || frame_lo != 0 || func_hi != 0xFFFFFFFFu || frame_hi != 0xFFFFFFFFu;
    uint64_t start;
    // An explicit start wins and is clamped into the held range; a filter, or a count that covers
    // everything, starts at the oldest row. Otherwise it counts back from the end: a total of
    // 300000 and a count of 256 start at 299744.
    if (has_seq)
        start = seq_lo < oldest ? oldest : seq_lo > total ? total : seq_lo;
    else if (filtering || static_cast<uint64_t>(count) >= total)
        start = oldest;
    else
        start = total - count > oldest ? total - count : oldest;
    const size_t cap = static_cast<size_t>(count) * 1024;
    DumpBuf b(cap + 256);
    if (b.refuse_oom(id)) return;
    b.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"oldest_seq\":%llu,\"entries\":[", id, (ull)total, (ull)avail,
          (ull)oldest);
    int emitted = 0;
    auto visit = [&](uint64_t q) {
        const SregTraceEntry& e = s_sreg[q % kSregCap];
        // A slot is trusted by its own sequence number and not by its position; one that holds
        // another event is passed over. The function range below leaves out func_hi, while the
        // frame range includes frame_hi.
        if (e.seq != q) return;
        if (has_tcb && e.tcb != tcb) return;
        if (e.func < func_lo || e.func >= func_hi || e.frame < frame_lo || e.frame > frame_hi) return;
        add_sreg(b, emitted == 0, e);
        ++emitted;
    };
    if (!newest) {
        for (uint64_t q = start; q < total && emitted < count && b.pos < cap - 768; ++q) visit(q);
    } else {
        for (uint64_t q = total; q > start && emitted < count && b.pos < cap - 768;) visit(--q);
    }
    b.add("],\"emitted\":%d}", emitted);
    debug_server_send_line(b.p);
}

// Looks for one saved-register row and shows the rows around it. The search stops at the first hit
// from the chosen end, and the window is then cut to what the ring still holds.
void handle_sreg_trace_find(int id, const char* line) {
    const uint64_t total = s_sreg_total;
    // Answers without allocating a buffer. This short reply carries no available or oldest_seq, so
    // clients should test found first.
    if (total == 0) {
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"found\":false,\"total\":0,\"entries\":[]}", id);
        return;
    }
    uint32_t tcb = 0;
    const bool has_tcb = hex_key(line, "tcb", &tcb);
    uint64_t frame_lo = 0, frame_hi = 0xFFFFFFFFu;
    num_key(line, "frame_lo", &frame_lo);
    num_key(line, "frame_hi", &frame_hi);
    // Both conditions are on unless the request turns them off: by default a hit must come from
    // one of the three functions listed below and have s0 and s1 both zero.
    const int zero = json_get_int(line, "zero", 1), yield_only = json_get_int(line, "yield_only", 1);
    const bool newest = json_get_int(line, "newest", 0) != 0;
    const int window = clamp_int(json_get_int(line, "window", 24), 0, 80);
    const uint64_t avail = held(total, kSregCap), oldest = total - avail;
    auto hit = [&](uint64_t q) {
        const SregTraceEntry& e = s_sreg[q % kSregCap];
        if (e.seq != q || (has_tcb && e.tcb != tcb) || e.frame < frame_lo || e.frame > frame_hi) return false;
        if (yield_only == 1 && e.func != 0x800223E0u && e.func != 0x800171D4u && e.func != 0x8005B40Cu) return false;
        if (zero == 1 && (e.s[0] != 0 || e.s[1] != 0)) return false;
        return true;
    };
    bool found = false;
    uint64_t m = 0;
    if (!newest) {
        for (uint64_t q = oldest; q < total && !found; ++q)
            if (hit(q)) found = true, m = q;
    } else {
        for (uint64_t q = total; q > oldest && !found;)
            if (hit(--q)) found = true, m = q;
    }
    // Room for the match and a full window on each side: the default 24 gives 49 rows and 31360
    // bytes, the largest window of 80 gives 161 rows.
    const size_t cap = static_cast<size_t>(2 * window + 1) * 640;
    DumpBuf b(cap + 512);
    if (b.refuse_oom(id)) return;
    b.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"oldest_seq\":%llu,\"found\":%s", id, (ull)total, (ull)avail,
          (ull)oldest, found ? "true" : "false");
    if (!found) {
        b.add(",\"entries\":[]}");
        debug_server_send_line(b.p);
        return;
    }
    const SregTraceEntry& me = s_sreg[m % kSregCap];
    b.add(",\"match_seq\":%llu,\"match_frame\":%u,\"entries\":[", (ull)m, me.frame);
    // Compared by addition, because m - window would wrap for a match near the start. With oldest
    // 0, a match at 10 and a window of 24, the rows run from 0 up to but not including 35, or to
    // the total if that is lower.
    const uint64_t from = m > oldest + window ? m - window : oldest;
    const uint64_t to = m + window + 1 < total ? m + window + 1 : total;
    int k = 0;
    for (uint64_t q = from; q < to && b.pos < cap - 128; ++q) {
        const SregTraceEntry& e = s_sreg[q % kSregCap];
        // Neighbours are held to the requested thread but not to the frame, function or zero
        // conditions, so the reply shows what that thread did around the match. Rows of other
        // threads still use up part of the window.
        if (e.seq != q || (has_tcb && e.tcb != tcb)) continue;
        add_sreg_window(b, k++ == 0, e);
    }
    b.add("]}");
    debug_server_send_line(b.p);
}

void handle_sreg_trace_stats(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"capacity\":%u}", id, (ull)s_sreg_total,
                          (ull)held(s_sreg_total, kSregCap), static_cast<unsigned>(kSregCap));
}

void handle_sreg_trace_clear(int id, const char*) {
    debug_ring_zero_release(s_sreg, sizeof s_sreg);
    std::memset(s_sreg_last, 0, sizeof s_sreg_last);
    s_sreg_total = 0;
    send_ok(id);
}

// Sends the latest entries of the machine core's context ring, oldest first. The loop needs no
// fill test: a row is about 170 bytes at its widest and the buffer has 256 for each.
void handle_thread_ctx_ring(int id, const char* line) {
    const int count = clamp_int(json_get_int(line, "count", 64), 0, 256);
    const uint64_t total = g_thread_ctx_ring_seq, avail = held(total, PSX_THREAD_CTX_RING_SIZE);
    const uint64_t n = static_cast<uint64_t>(count) < avail ? static_cast<uint64_t>(count) : avail;
    DumpBuf b(n * 256 + 256);
    b.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id, (ull)total, (ull)avail);
    for (uint64_t q = total - n, k = 0; q < total; ++q, ++k) {
        // The mask takes the sequence number modulo 256, so entry 300 is read from slot 44. It
        // ties this line to a ring of 256 slots, which is also the highest count accepted above.
        const PsxThreadCtxEntry& e = g_thread_ctx_ring[q & 0xFFu];
        b.add("%s{\"seq\":%u,\"frame\":%u,\"op\":\"%s\",\"tcb\":\"0x%08X\",\"resume_pc\":\"0x%08X\",\"sp\":\"0x%08X\",\"ra\":\"0x%08X\","
              "\"sr\":\"0x%08X\",\"epc\":\"0x%08X\"}",
              k ? "," : "", e.seq, e.frame, e.kind ? "restore" : "save", e.tcb, e.resume_pc, e.sp, e.ra, e.sr, e.epc);
    }
    b.add("]}");
    debug_server_send_line(b.p);
}

// Sends entries of the interrupt context ring. The count is applied before the frame limits: the
// last c entries are taken and then filtered, so a search for older frames needs a larger count.
void handle_irqctx_ring(int id, const char* line) {
    const int frame_lo = json_get_int(line, "frame_lo", -1), frame_hi = json_get_int(line, "frame_hi", -1);
    const int count = clamp_int(json_get_int(line, "count", 128), 1, static_cast<int>(PSX_IRQCTX_RING_SIZE));
    const uint64_t total = g_irqctx_seq, avail = held(total, PSX_IRQCTX_RING_SIZE);
    const uint64_t c = static_cast<uint64_t>(count) < avail ? static_cast<uint64_t>(count) : avail;
    // Room for every entry at its widest numbers (some 620 bytes; a typical one is 500): a smaller
    // share per entry let the last one be cut mid-object once the ring held 128.
    const size_t cap = static_cast<size_t>(c) * 640;
    DumpBuf b(cap + 512);
    if (b.refuse_oom(id)) return;
    b.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, (ull)total);
    int emitted = 0;
    for (uint64_t q = total - c; q < total && b.pos < cap + 64; ++q) {
        const PsxIrqCtxEntry& e = g_irqctx_ring[q % PSX_IRQCTX_RING_SIZE];
        // The sign is tested before the cast. The default of -1 means no limit, and cast to
        // unsigned it would become 4294967295 and reject nearly every frame.
        if (frame_lo >= 0 && e.frame < static_cast<uint32_t>(frame_lo)) continue;
        if (frame_hi >= 0 && e.frame > static_cast<uint32_t>(frame_hi)) continue;
        // Several reply keys differ from the field names, for example take_pc for candidate_pc,
        // restored for handed_back, redirects for restarts, and the _saved keys for the _entry
        // fields. Clients depend on the keys, so renaming a field must leave this text as it is.
        b.add("%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"vblank\":%u,\"d44\":\"0x%08X\",\"cdrom_active\":%u,\"dma_depth\":%d,"
              "\"sr\":\"0x%08X\",\"istat\":\"0x%08X\",\"imask\":\"0x%08X\",\"take_pc\":\"0x%08X\",\"real_epc\":\"0x%08X\","
              "\"exit_pc\":\"0x%08X\",\"exit_reason\":%u,\"same_thread\":%u,\"restored\":%u,\"v0_exit\":\"0x%08X\","
              "\"v0_saved\":\"0x%08X\",\"v1_exit\":\"0x%08X\",\"v1_saved\":\"0x%08X\",\"ra_exit\":\"0x%08X\",\"ra_saved\":\"0x%08X\","
              "\"redirects\":%u,\"entry_sp\":\"0x%08X\",\"pump_site\":%u,\"exit_cycle\":%llu}",
              emitted ? "," : "", (ull)e.seq, (ull)e.cycle, e.frame, static_cast<uint32_t>(e.vblank), e.game_word,
              static_cast<uint32_t>(e.cdrom_dma_active), e.dma_depth, e.sr, e.i_stat, e.i_mask, e.candidate_pc, e.epc, e.exit_pc,
              e.reason, e.same_thread, e.handed_back, e.v0_exit, e.v0_entry, e.v1_exit, e.v1_entry, e.ra_exit, e.ra_entry,
              e.restarts, e.sp, static_cast<uint32_t>(e.pump_site), (ull)e.exit_cycle);
        ++emitted;
    }
    b.add("],\"emitted\":%d}", emitted);
    debug_server_send_line(b.p);
}

void handle_irq_exc_stats(int id, const char*) {
    // The order is that of the two per-source arrays read below. The first eleven names follow the
    // PlayStation's interrupt bits 0 to 10, and the twelfth slot is for software interrupts.
    static const char* const names[12] = {"vblank", "gpu", "cdrom", "dma", "tmr0", "tmr1", "tmr2", "sio0", "sio1", "spu", "lightpen", "sw"};
    // A fixed size is enough because the number of sources is fixed: with twenty-digit counters
    // the twelve objects stay under 800 bytes.
    DumpBuf b(2048);
    b.add("{\"id\":%d,\"ok\":true,\"cycle\":%llu,\"frame\":%llu,\"deliveries\":%llu,\"exits\":%llu,\"exc_cycles\":%llu,\"src\":{", id,
          (ull)psx_get_cycle_count(), (ull)s_frame_count, (ull)g_irq_deliver_count, (ull)g_exc_exits_total, (ull)g_exc_cycles_total);
    for (int i = 0; i < 12; ++i)
        b.add("%s\"%s\":{\"n\":%llu,\"cyc\":%llu}", i ? "," : "", names[i], (ull)g_exc_src_deliveries[i], (ull)g_exc_src_cycles[i]);
    b.add("}}");
    debug_server_send_line(b.p);
}

// Shows at once what decides whether an interrupt can be taken: a pending source that is also
// unmasked, IEc in bit 0 and IM2 in bit 10 of the status register. A status of 0x00400401 reports
// IEc, IM2 and BEV all as 1. Without a CPU pointer the status reads as 0.
void handle_irq_state(int id, const char*) {
    const uint32_t sr = debug_cpu_ptr ? debug_cpu_ptr->cop0[12] : 0;
    DmaDebugState d{};
    dma_debug_get_state(&d);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",\"pending\":\"0x%08X\",\"cop0_sr\":\"0x%08X\","
                          "\"IEc\":%d,\"IM2\":%d,\"BEV\":%d,\"dpcr\":\"0x%08X\",\"dicr\":\"0x%08X\"}",
                          id, i_stat, i_mask, i_stat & i_mask, sr, static_cast<int>(sr & 1u), static_cast<int>((sr >> 10) & 1u),
                          static_cast<int>((sr >> 22) & 1u), d.dpcr, d.dicr);
}

void handle_imask_trace(int id, const char* line) {
    const DebugReplyLine one_line;  // one object: header, records and the closing bracket
    const int count = json_get_int(line, "count", 64);
    const int only_b7c = json_get_int(line, "only_b7c", 0);
    int32_t h = 0;
    uint32_t t = 0;
    const PsxImaskTraceRecord* ring = memory_get_imask_trace(&h, &t);
    uint32_t n = count < 0 ? 0 : static_cast<uint32_t>(count);
    if (n > t) n = t;
    if (n > PSX_IMASK_TRACE_SIZE) n = PSX_IMASK_TRACE_SIZE;
    // A non-empty ring yields at least one record, so a count of 0 or below asks for the latest
    // one. The two limits before this keep n within what was written and what the ring can hold.
    if (t != 0 && n == 0) n = 1;
    // The count in the header is the number of records looked at. With only_b7c set, some of them
    // are skipped and the entries array can be shorter.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"bit7_sets\":%d,\"bit7_clears\":%d,\"total\":%d,\"count\":%d,\"entries\":[", id,
                          static_cast<int>(memory_get_imask_bit7_set_count()), static_cast<int>(memory_get_imask_bit7_clear_count()),
                          static_cast<int>(t), static_cast<int>(n));
    int k = 0;
    for (uint32_t i = 0; ring && i < n; ++i) {
        // h is the slot after the newest record, so the walk starts n slots before it and ends at
        // h - 1. Adding the ring size brings a start below zero back into range: h of 2 and n of 5
        // begin three slots before the end of the ring.
        const PsxImaskTraceRecord& r = ring[(static_cast<uint32_t>(h) - n + i + PSX_IMASK_TRACE_SIZE) % PSX_IMASK_TRACE_SIZE];
        if (only_b7c == 1 && r.bit7_clear == 0) continue;
        // Counts the records sent and not i, so a skipped first record does not leave a comma at
        // the head of the array.
        if (k++) debug_server_send_line(",");
        debug_server_send_fmt("{\"old\":\"0x%03X\",\"new\":\"0x%03X\",\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"w\":%d,\"b7s\":%d,\"b7c\":%d,"
                              "\"exc\":%d}",
                              r.old_mask, r.new_mask, r.func, r.store_pc, r.width_bits, r.bit7_set, r.bit7_clear, r.in_exception);
    }
    debug_server_send_line("]}");
}

// Reads the guest's event control blocks as they are now, without touching the walk ring, and
// replies in the same form as a ring snapshot.
void handle_evcb_snapshot(int id, const char*) {
    if (!debug_cpu_ptr) {
        debug_server_send_error(id, "no cpu ptr");
        return;
    }
    EvcbSnapshot s{};
    // The highest 64-bit value stands in for a sequence number, so a live snapshot cannot be taken
    // for row 0 of the ring.
    s.seq = s.fn_entry_seq = UINT64_MAX;
    s.evcb_base = read_le_word(0x120);
    s.evcb_total_bytes = read_le_word(0x124);
    s.a0 = debug_cpu_ptr->gpr[4];
    s.a1 = debug_cpu_ptr->gpr[5];
    s.v0 = debug_cpu_ptr->gpr[2];
    s.counter_7514 = read_le_word(0x7514);
    s.flag_755A = psx_read_byte(0x755A);
    s.flag_75C0 = read_le_word(0x75C0);
    s.frame = static_cast<uint32_t>(s_frame_count);
    // Each block is 28 bytes, and the array holds 32 of them. A size of 448 gives 16; 923 still
    // divides down to 32, and from 924 the division would give 33, so the limit takes over there.
    s.entry_count = s.evcb_total_bytes > 923 ? 32 : s.evcb_total_bytes / 28;
    // Turns the guest pointer into a RAM offset, so 0x80001000 becomes 0x1000 and the range test
    // in the loop can compare it with the RAM size.
    const uint32_t base = s.evcb_base & g_psx_ram_mask & 0x7FFFFFu;
    uint32_t got = 0;
    for (uint32_t i = 0; i < s.entry_count; ++i) {
        const uint32_t a = base + 28 * i;
        // The table's place and size come from guest memory and may be garbage. The walk ends at
        // the first block that would cross the end of RAM, and got keeps the number really read.
        if (a + 28 > g_psx_ram_size) break;
        s.entries[i] = EvcbEntry{read_le_word(a), read_le_word(a + 4), read_le_word(a + 8), read_le_word(a + 12), read_le_word(a + 16)};
        ++got;
    }
    // Replaces the count worked out from the table size, so the reply lists the blocks that were
    // read and no zero-filled ones after them.
    s.entry_count = got;
    const DebugReplyLine one_line;  // one object: header, the snapshot and the closing bracket
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"snapshot\":", id);
    emit_evcb_snapshot_json(s);
    debug_server_send_line("}");
}

// Sends the latest walk snapshots, oldest first. The shown value is the smaller of the count and
// what the ring holds, so with an empty ring the loop does not run and the reply has an empty
// array.
void handle_evcb_walk_dump(int id, const char* line) {
    if (!s_walk) {
        debug_server_send_error(id, "evcb ring not allocated");
        return;
    }
    const int count = clamp_int(json_get_int(line, "count", 8), 1, static_cast<int>(kWalkCap));
    uint64_t shown = held(s_walk_total, kWalkCap);
    if (shown > static_cast<uint64_t>(count)) shown = static_cast<uint64_t>(count);
    const DebugReplyLine one_line;  // one object: header, the snapshots and the closing bracket
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entry_count\":%llu,\"exit_count\":%llu,\"shown\":%d,\"snapshots\":[", id,
                          (ull)s_walk_total, (ull)s_walk_entries, (ull)s_walk_exits, static_cast<int>(shown));
    for (uint64_t q = s_walk_total - shown, k = 0; q < s_walk_total; ++q, ++k) {
        if (k) debug_server_send_line(",");
        emit_evcb_snapshot_json(s_walk[q % kWalkCap]);
    }
    debug_server_send_line("]}");
}

// Reads counters alone, so unlike the dump it also answers when the ring was not allocated.
void handle_evcb_walk_stats(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entry_count\":%llu,\"exit_count\":%llu,\"unwound_count\":%llu,"
                          "\"pending_active\":%d,\"ring_cap\":%d,\"max_entries\":%d}",
                          id, (ull)s_walk_total, (ull)s_walk_entries, (ull)s_walk_exits, (ull)s_walk_unwound, s_walk_pending,
                          static_cast<int>(kWalkCap), 32);
}

// Switches how finely the machine steps between events. Any mode other than "conservative" selects
// normal, so a misspelt mode is accepted; the reply names the mode now in force and is the way to
// check.
void handle_overlay_native_event_granularity(int id, const char* line) {
    char mode[64];
    if (!json_get_str(line, "mode", mode)) {
        debug_server_send_error(id, "missing mode (conservative|normal)");
        return;
    }
    g_event_step_conservative = std::strcmp(mode, "conservative") == 0 ? 1 : 0;
    // The flag and the slow-feature switch are set from the same value here and must stay in step;
    // code that changes one needs to change the other.
    psx_slow_feature_set(PSX_SLOW_CONSERVATIVE, g_event_step_conservative);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"event_granularity\":\"%s\"}", id,
                          g_event_step_conservative ? "conservative" : "normal");
}

}  // extern "C"

// ---- freeze dump sections (heartbeat thread; the totals are read relaxed) ----

extern "C" {

// Writes the thread ring into a freeze dump from the heartbeat thread. The total is loaded once
// and passed on, so the range stays fixed even if the machine logs further events meanwhile.
void debug_server_freeze_dump_thread_trace_json(FILE* f, uint32_t cap) {
    const uint64_t total = __atomic_load_n(&s_thread_total, __ATOMIC_RELAXED);
    // A shorter row than add_thread's, without the saved registers and task fields, printed
    // straight to the file with no buffer to allocate. The separator arrives as a string instead
    // of a first flag, and the shared keys keep the same names as in the live reply.
    const auto print = [](FILE* out, const ThreadTraceEntry& e, const char* comma) {
        std::fprintf(out,
                     "%s{\"seq\":%llu,\"kind\":%u,\"name\":\"%s\",\"current_tcb\":\"0x%08X\",\"target_tcb\":\"0x%08X\","
                     "\"current_state\":\"0x%08X\",\"target_state\":\"0x%08X\",\"target_pc\":\"0x%08X\",\"func\":\"0x%08X\","
                     "\"store_pc\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
                     "\"sr\":\"0x%08X\",\"epc\":\"0x%08X\",\"istat\":\"0x%08X\",\"imask\":\"0x%08X\",\"frame\":%u,"
                     "\"in_exc\":%u}",
                     comma, (ull)e.seq, e.kind, thread_kind_name(e.kind), e.current_tcb, e.target_tcb,
                     e.current_state, e.target_state, e.target_pc, e.func, e.store_pc, e.ra, e.sp, e.a0, e.a1, e.sr,
                     e.epc, e.istat, e.imask, e.frame, static_cast<unsigned>(e.in_exc));
    };
    cvx::debug::write_section(f, s_thread, total, kThreadCap, cap, print);
}

// The counterpart for the restore ring, with the general registers apart from ra and sp left out.
// A change to a shared key in add_restore should be made here too, so the dump and the live reply
// can be read by the same tools.
void debug_server_freeze_dump_restore_trace_json(FILE* f, uint32_t cap) {
    const uint64_t total = __atomic_load_n(&s_restore_total, __ATOMIC_RELAXED);
    const auto print = [](FILE* out, const RestoreTraceEntry& e, const char* comma) {
        std::fprintf(out,
                     "%s{\"seq\":%llu,\"kind\":%u,\"name\":\"%s\",\"jmp\":%u,\"target\":\"0x%08X\",\"cpu_pc\":\"0x%08X\","
                     "\"func\":\"0x%08X\",\"store_pc\":\"0x%08X\",\"byte_seq\":%u,\"ra\":\"0x%08X\",\"sp\":\"0x%08X\","
                     "\"sr\":\"0x%08X\",\"epc\":\"0x%08X\",\"istat\":\"0x%08X\",\"imask\":\"0x%08X\",\"frame\":%u,"
                     "\"in_exc\":%u}",
                     comma, (ull)e.seq, e.kind, restore_kind_name(e.kind), e.jmp, e.target, e.cpu_pc,
                     e.func, e.store_pc, e.byte_seq, e.ra, e.sp, e.sr, e.epc, e.istat, e.imask, e.frame,
                     static_cast<unsigned>(e.in_exc));
    };
    cvx::debug::write_section(f, s_restore, total, kRestoreCap, cap, print);
}

}  // extern "C"
