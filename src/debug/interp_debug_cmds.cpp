/*
 * Answers debug-client requests about the interpreter by reading global counters, one-record logs,
 * ring buffers and snapshots, and formatting them as single JSON replies. Handlers take the
 * request id and the raw JSON line, pull optional keys out of it, and echo the id so the client
 * can match the answer. Several commands both arm a watch and report it: the presence of a key
 * decides which, and arming discards the earlier capture. The usual order is therefore arm, let
 * the machine run, then send the same or a companion command without the arming key to read the
 * result. Long replies are built in a bounded DumpBuf whose loops stop before the space runs out.
 */
#include "debug/interp_debug_cmds.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "machine/native_contract.h"
#include "core/fntrace.h"
#include "core/interp/interp.h"
#include "core/interp/interp_diag.h"
#include "machine/slow_features.h"
#include "machine/debug_hooks.h"
#include "debug/debug_request.h"
#include "debug/debug_server.h"
#include "debug/dump_path.h"
#include "debug/trace_reply.h"
#include "machine/dirty_ram.h"
#include "machine/interrupt_diag.h"
#include "machine/interrupts.h"
#include "machine/memory.h"
#include "machine/psx_cycles.h"
#include "sio/sio_diag.h"

using cvx::debug::clamp_int;
using cvx::debug::hex_key;
using cvx::debug::num_key;
using cvx::debug::DumpBuf;

namespace {

using ull = unsigned long long;

// The index is the MIPS register number, so the order must match the gpr arrays passed to
// add_regs; entry 29 is sp and entry 31 is ra.
const char* const kRegNames[32] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2",
                                   "t3",   "t4", "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5",
                                   "s6",   "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"};

// Must be the last thing added to a reply. It starts with a comma, so at least one member has to
// precede it, and its final text closes both the regs object and the enclosing reply object that
// the caller left open.
void add_regs(DumpBuf& b, const uint32_t* gpr) {
    b.add(",\"regs\":{");
    for (int i = 0; i < 32; ++i) b.add("%s\"%s\":\"0x%08X\"", i ? "," : "", kRegNames[i], gpr[i]);
    b.add("}}");
}

// The filter keys of the three log commands: [lo, hi) over the record's filter field.
void range_keys(const char* line, const char* lo_key, const char* hi_key, uint32_t* lo, uint32_t* hi) {
    *lo = 0;
    *hi = 0xFFFFFFFFu;
    // The defaults are stored first, so both outputs hold a value whatever hex_key reports. With
    // them the window takes in all values except 0xFFFFFFFF itself, because hi is exclusive.
    hex_key(line, lo_key, lo);
    hex_key(line, hi_key, hi);
}

// Formats the record for the file dump only. It is narrower than the live reply of
// handle_dirty_insn_log, which also carries at, k0, k1, current_tcb and the task fields, so a new
// field has to be added in both places to show up in both.
std::string insn_log_json(const DirtyRamInsnLog& e) {
    char buf[1024];
    // The arguments are matched to the format by position alone. The cast on seq is there because
    // uint64_t may be unsigned long on some platforms, while %llu requires unsigned long long.
    std::snprintf(buf, sizeof buf,
                  "{\"seq\":%llu,\"pc\":\"0x%08X\",\"insn\":\"0x%08X\",\"next_pc\":\"0x%08X\",\"target\":\"0x%08X\","
                  "\"before_s0\":\"0x%08X\",\"after_s0\":\"0x%08X\",\"sp\":\"0x%08X\",\"ra\":\"0x%08X\",\"v0\":\"0x%08X\","
                  "\"v1\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"t0\":\"0x%08X\","
                  "\"t1\":\"0x%08X\",\"t2\":\"0x%08X\",\"frame\":%u,\"transferred\":%u}",
                  (ull)e.seq, e.pc, e.insn, e.next_pc, e.target, e.before_s0, e.after_s0, e.sp, e.ra, e.v0, e.v1, e.a0, e.a1,
                  e.a2, e.a3, e.t0, e.t1, e.t2, e.frame, e.transferred);
    return buf;
}

// File form of the block record. Here sp follows t2, while the live reply puts it before t0, so
// consumers should look fields up by key and not by position.
std::string block_log_json(const DirtyRamBlockLog& e) {
    char buf[512];
    std::snprintf(buf, sizeof buf,
                  "{\"seq\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\","
                  "\"a3\":\"0x%08X\",\"t0\":\"0x%08X\",\"t1\":\"0x%08X\",\"t2\":\"0x%08X\",\"sp\":\"0x%08X\",\"frame\":%u}",
                  (ull)e.seq, e.target, e.ra, e.a0, e.a1, e.a2, e.a3, e.t0, e.t1, e.t2, e.sp, e.frame);
    return buf;
}

// The one-record log files go into the dump folder (client paths are confined there).
void dump_file(int id, const char* line, const char* default_name, uint64_t count, const std::string& record) {
    std::string path;
    // given points into path's storage, so path must stay alive and unmodified until the reply has
    // been sent. Null means the client named no file and default_name applies.
    const char* given = json_get_string(line, "path", &path) ? path.c_str() : nullptr;
    // A zero count means nothing was ever logged, and the file then holds an empty array. The
    // caller has formatted the record by this time anyway; it is simply dropped here.
    const std::string text = "[" + (count ? record : std::string()) + "]\n";
    const int r = debug_dump_write_file(given, default_name, text);
    // These two codes have their own message from debug_dump_error_text. Any other non-zero result
    // is reported as a plain open failure below.
    if (r == -2 || r == DEBUG_DUMP_FULL_CODE) {
        debug_server_send_error(id, debug_dump_error_text(r, ""));
        return;
    }
    if (r != 0) {
        debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"open failed\"}", id);
        return;
    }
    // The temporary string from json_escaped lives until the end of this full expression, so its
    // c_str pointer stays valid for the call. The name sent back is the one requested, or the
    // default.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"file\":\"%s\",\"entries\":%d}", id,
                          json_escaped(given ? given : default_name).c_str(), count ? 1 : 0);
}

}  // namespace

extern "C" {

// ---- dirty-RAM statistics and logs ----

void handle_dirty_ram_stats(int id, const char* line) {
    uint32_t lo = 0, hi = 0xFFFFFFFFu;
    // Client bounds are reduced to 29-bit physical addresses, as the table entries are below, so
    // 0x80010000 and 0xA0010000 both select 0x00010000. The default hi is left unmasked and thus
    // admits any masked address.
    if (hex_key(line, "lo", &lo)) lo &= 0x1FFFFFFFu;
    if (hex_key(line, "hi", &hi)) hi &= 0x1FFFFFFFu;
    const int skip = json_get_int(line, "skip", 0);
    DumpBuf b(65536);
    if (b.refuse_oom(id)) return;
    b.add("{\"id\":%d,\"ok\":true,\"blocks_run\":%llu,\"insns_run\":%llu,\"aborts\":%llu,\"guard_yields\":%llu,"
          "\"native_handoffs\":%llu,\"dirty_bitmap\":\"0x%08X\",\"per_pc\":[",
          id, (ull)g_dirty_ram_blocks_run, (ull)g_dirty_ram_insns_run, (ull)g_dirty_ram_aborts,
          (ull)g_dirty_ram_guard_yields, (ull)g_dirty_ram_native_handoffs, dirty_ram_get_bitmap());
    int matching = 0, emitted = 0;
    for (uint32_t i = 0; i < DIRTY_RAM_PC_TABLE_SIZE; ++i) {
        const DirtyRamPcEntry& e = g_dirty_ram_pc_table[i];
        // A slot with a zero address or a zero entry count is treated as unused, so physical
        // address 0 can never be listed.
        if (e.phys == 0 || e.entries == 0) continue;
        const uint32_t p = e.phys & 0x1FFFFFFFu;
        if (p < lo || p >= hi) continue;
        // The increment comes first so that matching counts all hits in the range, including those
        // skipped or left out for lack of room. Once pos passes 63487 no further row is added,
        // which keeps 2049 bytes of the 65536 for the rest of the reply. A client pages by sending
        // skip as the sum of per_pc_skipped and per_pc_emitted, as long as the table has not
        // changed in between.
        if (matching++ < skip || b.pos > 63487) continue;
        // The key names differ from the fields: hits prints entries, and entries prints
        // fresh_entries. occ_ok is only the lowest bit of flags, and the address is printed as
        // stored, without the mask used for filtering.
        b.add("%s{\"pc\":\"0x%08X\",\"hits\":%llu,\"insns\":%llu,\"entries\":%llu,\"occ_crc\":\"0x%08X\",\"occ_ok\":%u,"
              "\"ext_ra\":\"0x%08X\"}",
              emitted ? "," : "", e.phys, (ull)e.entries, (ull)e.insns, (ull)e.fresh_entries, e.crc, e.flags & 1u, e.ra);
        ++emitted;
    }
    // Reports how many matches were really passed over. With 25 matches, a skip of 10 gives 10, a
    // skip of 40 gives 25, and a negative skip gives 0.
    const int skipped = skip < matching ? (skip > 0 ? skip : 0) : matching;
    b.add("],\"per_pc_matching\":%d,\"per_pc_skipped\":%d,\"per_pc_emitted\":%d,\"dirty_bitmap_words\":[", matching, skipped,
          emitted);
    const uint32_t words = dirty_ram_get_bitmap_word_count();
    // This word count also bounds the two text bitmap lists further down. Each list may end early:
    // a word takes at most 13 bytes, and none is started with 64 or fewer bytes left, so the
    // closing brackets still fit after the last list.
    for (uint32_t i = 0; i < words && b.pos <= 65471; ++i) b.add("%s\"0x%08X\"", i ? "," : "", dirty_ram_get_bitmap_word(i));
    uint64_t mism = 0;
    // The five values are printed in order as range, length, mismatch address, live value and
    // reference value. They start at zero so the reply is defined even if the call leaves them
    // alone.
    uint32_t last[5] = {};
    dirty_ram_text_exact_mismatch_stats(&mism, last);
    b.add("],\"text_native_blocked\":%llu,\"text_diverged_pages\":%u,\"text_exact_mismatches\":%llu,"
          "\"text_exact_last_range\":\"0x%08X\",\"text_exact_last_len\":%u,\"text_exact_last_mismatch\":\"0x%08X\","
          "\"text_exact_last_live\":%u,\"text_exact_last_ref\":%u,\"text_modified_bitmap_words\":[",
          (ull)dirty_ram_text_native_blocked(), dirty_ram_text_diverged_pages(), (ull)mism, last[0], last[1], last[2],
          last[3], last[4]);
    for (uint32_t i = 0; i < words && b.pos < 65472; ++i)
        b.add("%s\"0x%08X\"", i ? "," : "", dirty_ram_text_modified_bitmap_word(i));
    b.add("],\"text_diverged_bitmap_words\":[");
    for (uint32_t i = 0; i < words && b.pos < 65472; ++i)
        b.add("%s\"0x%08X\"", i ? "," : "", dirty_ram_text_diverged_bitmap_word(i));
    b.add("]}");
    debug_server_send_line(b.p);
}

void handle_dirty_ram_unsupported(int id, const char*) {
    // The reason is free text and may hold quotes or backslashes, so it is escaped before it goes
    // into the JSON string. A null pointer becomes an empty reason.
    char reason[256];
    json_escape_string(reason, sizeof reason, g_dirty_ram_last_unsupported_reason ? g_dirty_ram_last_unsupported_reason : "");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"aborts\":%llu,\"midblock\":%llu,\"entry\":\"0x%08X\",\"entry_ra\":\"0x%08X\","
                          "\"entry_sp\":\"0x%08X\",\"entry_insns\":%u,\"last_pc\":\"0x%08X\",\"last_insn\":\"0x%08X\","
                          "\"reason\":\"%s\"}",
                          id, (ull)g_dirty_ram_aborts, (ull)g_dirty_ram_unsupported_midblock, g_dirty_ram_last_unsupported_entry,
                          g_dirty_ram_last_unsupported_entry_ra, g_dirty_ram_last_unsupported_entry_sp,
                          static_cast<uint32_t>(g_dirty_ram_last_unsupported_insns), g_dirty_ram_last_unsupported_pc,
                          g_dirty_ram_last_unsupported_insn, reason);
}

// Reports the single block record that is kept, if its target falls in the requested window. The
// bounds are compared unmasked, unlike in handle_dirty_ram_stats, so the segment bits must match
// the recorded address. The count key is read and ignored, since there is at most one entry to
// return.
void handle_dirty_block_log(int id, const char* line) {
    uint32_t lo, hi;
    range_keys(line, "target_lo", "target_hi", &lo, &hi);
    (void)json_get_int(line, "count", 0);
    const uint64_t total = g_dirty_ram_block_log_seq;
    const DirtyRamBlockLog& e = g_dirty_ram_block_log;
    // A zero total means the record was never filled, so it must not be shown even though its zero
    // target could match. When available is 1 and emitted is 0, a record exists but the filter
    // rejected it.
    const bool show = total > 0 && e.target >= lo && e.target < hi;
    DumpBuf b(1024);
    b.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"target_lo\":\"0x%08X\",\"target_hi\":\"0x%08X\",\"entries\":[",
          id, (ull)total, total ? 1ull : 0ull, lo, hi);
    if (show)
        b.add("{\"seq\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\","
              "\"a3\":\"0x%08X\",\"sp\":\"0x%08X\",\"t0\":\"0x%08X\",\"t1\":\"0x%08X\",\"t2\":\"0x%08X\",\"frame\":%u}",
              (ull)e.seq, e.target, e.ra, e.a0, e.a1, e.a2, e.a3, e.sp, e.t0, e.t1, e.t2, e.frame);
    b.add("],\"emitted\":%d}", show ? 1 : 0);
    debug_server_send_line(b.p);
}

// Works like handle_dirty_block_log on the flow record. The record also has a pc, but the window
// is tested against the target only.
void handle_dirty_flow_log(int id, const char* line) {
    uint32_t lo, hi;
    range_keys(line, "target_lo", "target_hi", &lo, &hi);
    (void)json_get_int(line, "count", 0);
    const uint64_t total = g_dirty_ram_flow_log_seq;
    const DirtyRamFlowLog& e = g_dirty_ram_flow_log;
    const bool show = total > 0 && e.target >= lo && e.target < hi;
    DumpBuf b(1024);
    b.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"target_lo\":\"0x%08X\",\"target_hi\":\"0x%08X\",\"entries\":[",
          id, (ull)total, total ? 1ull : 0ull, lo, hi);
    if (show)
        b.add("{\"seq\":%llu,\"pc\":\"0x%08X\",\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
              "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"sp\":\"0x%08X\",\"frame\":%u}",
              (ull)e.seq, e.pc, e.target, e.ra, e.a0, e.a1, e.a2, e.a3, e.sp, e.frame);
    b.add("],\"emitted\":%d}", show ? 1 : 0);
    debug_server_send_line(b.p);
}

void handle_dirty_insn_log(int id, const char* line) {
    uint32_t lo, hi;
    range_keys(line, "pc_lo", "pc_hi", &lo, &hi);
    const int changed_only = json_get_int(line, "changed_only", 0);
    (void)json_get_int(line, "count", 0);
    const uint64_t total = g_dirty_ram_insn_log_seq;
    const DirtyRamInsnLog& e = g_dirty_ram_insn_log;
    // With changed_only non-zero, the record is shown only if the instruction altered s0. An
    // instruction that rewrote s0 with the same value counts as unchanged.
    const bool show = total > 0 && e.pc >= lo && e.pc < hi && (!changed_only || e.before_s0 != e.after_s0);
    DumpBuf b(2048);
    b.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"pc_lo\":\"0x%08X\",\"pc_hi\":\"0x%08X\",\"changed_only\":%d,"
          "\"entries\":[",
          id, (ull)total, total ? 1ull : 0ull, lo, hi, changed_only);
    if (show)
        b.add("{\"seq\":%llu,\"pc\":\"0x%08X\",\"insn\":\"0x%08X\",\"next_pc\":\"0x%08X\",\"target\":\"0x%08X\","
              "\"before_s0\":\"0x%08X\",\"after_s0\":\"0x%08X\",\"sp\":\"0x%08X\",\"ra\":\"0x%08X\",\"v0\":\"0x%08X\","
              "\"v1\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"t0\":\"0x%08X\","
              "\"t1\":\"0x%08X\",\"t2\":\"0x%08X\",\"at\":\"0x%08X\",\"k0\":\"0x%08X\",\"k1\":\"0x%08X\","
              "\"current_tcb\":\"0x%08X\",\"task_ptr\":\"0x%08X\",\"task_mode\":\"0x%08X\",\"task_submode\":\"0x%08X\","
              "\"frame\":%u,\"transferred\":%u}",
              (ull)e.seq, e.pc, e.insn, e.next_pc, e.target, e.before_s0, e.after_s0, e.sp, e.ra, e.v0, e.v1, e.a0, e.a1, e.a2,
              e.a3, e.t0, e.t1, e.t2, e.at, e.k0, e.k1, e.current_tcb, e.task_ptr, e.task_mode, e.task_submode, e.frame,
              e.transferred);
    b.add("],\"emitted\":%d}", show ? 1 : 0);
    debug_server_send_line(b.p);
}

void handle_dirty_insn_dump_file(int id, const char* line) {
    dump_file(id, line, "dirty_insn_log.json", g_dirty_ram_insn_log_seq, insn_log_json(g_dirty_ram_insn_log));
}

void handle_dirty_block_dump_file(int id, const char* line) {
    dump_file(id, line, "dirty_block_log.json", g_dirty_ram_block_log_seq, block_log_json(g_dirty_ram_block_log));
}

// ---- instruction freeze and interpreter watches ----

void handle_insn_freeze(int id, const char* line) {
    uint32_t addr = 0;
    // The address is stored in 29-bit physical form. Without the addr key the earlier address
    // stays in force, but the lines below still restart the count, so this command cannot be used
    // as a harmless query; handle_insn_freeze_status is the one for that.
    if (hex_key(line, "addr", &addr)) g_insn_freeze_addr = addr & 0x1FFFFFFFu;
    // A missing nth means 1, not the value set before, so it has to be sent again with each
    // request that needs another value.
    g_insn_freeze_nth = static_cast<uint32_t>(json_get_int(line, "nth", 1));
    g_insn_freeze_count = 0;
    g_insn_log_frozen = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freeze_addr\":\"0x%08X\",\"nth\":%u}", id, g_insn_freeze_addr,
                          g_insn_freeze_nth);
}

void handle_insn_freeze_status(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freeze_addr\":\"0x%08X\",\"nth\":%u,\"count\":%u,\"frozen\":%d,"
                          "\"insn_log_seq\":%llu}",
                          id, g_insn_freeze_addr, g_insn_freeze_nth, g_insn_freeze_count, g_insn_log_frozen,
                          (ull)g_dirty_ram_insn_log_seq);
}

void handle_insn_freeze_target(int id, const char* line) {
    uint32_t t = 0;
    // The target is stored exactly as given, with no physical mask, in contrast to the address in
    // handle_insn_freeze.
    if (hex_key(line, "target", &t)) g_insn_freeze_on_target = t;
    // The frozen flag is shared with handle_insn_freeze, so setting a target also clears a freeze
    // reached through the address. The snapshot is marked invalid so that an old capture is not
    // taken for one belonging to the new target.
    g_insn_log_frozen = 0;
    g_freeze_snap_valid = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freeze_on_target\":\"0x%08X\"}", id, g_insn_freeze_on_target);
}

// The fields and registers are printed even when valid is 0, in which case they are leftovers and
// must be disregarded. The target shown is the one set now, not part of the captured state.
void handle_insn_freeze_snapshot(int id, const char*) {
    DumpBuf b(2048);
    b.add("{\"id\":%d,\"ok\":true,\"valid\":%d,\"pc\":\"0x%08X\",\"insn\":\"0x%08X\",\"tcb\":\"0x%08X\",\"target\":\"0x%08X\"", id,
          static_cast<int>(g_freeze_snap_valid), g_freeze_snap_pc, g_freeze_snap_insn, g_freeze_snap_tcb,
          g_insn_freeze_on_target);
    add_regs(b, g_freeze_snap_gpr);
    debug_server_send_line(b.p);
}

void handle_dirty_insn_gate(int id, const char* line) {
    // The bounds are written straight into the gate globals, one after the other, and nothing
    // checks that lo is below hi. The reply reads the globals back, so it shows what is in force.
    hex_key(line, "lo", &g_insn_gate_lo);
    hex_key(line, "hi", &g_insn_gate_hi);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"gate_lo\":\"0x%08X\",\"gate_hi\":\"0x%08X\"}", id, g_insn_gate_lo,
                          g_insn_gate_hi);
}

void handle_ra_load_watch(int id, const char* line) {
    uint32_t v = 0;
    // Sending a value arms the watch and drops the previous capture before the reply is built. To
    // collect a result, send the command without the value key; repeating the value would throw
    // the capture away.
    if (hex_key(line, "value", &v)) {
        g_ra_load_watch = v;
        g_ra_load_snap_valid = 0;
    }
    DumpBuf b(2048);
    b.add("{\"id\":%d,\"ok\":true,\"watch\":\"0x%08X\",\"valid\":%d,\"load_pc\":\"0x%08X\",\"insn\":\"0x%08X\","
          "\"before_ra\":\"0x%08X\",\"src_addr\":\"0x%08X\"",
          id, g_ra_load_watch, static_cast<int>(g_ra_load_snap_valid), g_ra_load_snap_pc, g_ra_load_snap_insn,
          g_ra_load_snap_before_ra, g_ra_load_snap_srcaddr);
    add_regs(b, g_ra_load_snap_gpr);
    debug_server_send_line(b.p);
}

void handle_s3_smear_watch(int id, const char* line) {
    uint32_t lo = 0;
    // Only lo triggers a change; hi or excl sent alone is ignored and the request acts as a query.
    // All three bounds are replaced together, so an omitted hi becomes 0, which leaves an empty
    // window and the watch unarmed.
    if (hex_key(line, "lo", &lo)) {
        uint32_t hi = 0, excl = 0;
        hex_key(line, "hi", &hi);
        hex_key(line, "excl", &excl);
        g_s3_smear_lo = lo;
        g_s3_smear_hi = hi;
        g_s3_smear_excl = excl;
        g_s3_smear_valid = 0;
    }
    // The armed state is not stored but derived from the window. With lo 0x1000 and hi 0x2000 it
    // is true; with hi 0 it is false.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"excl\":\"0x%08X\",\"valid\":%d,"
                          "\"pc\":\"0x%08X\",\"insn\":\"0x%08X\",\"s3_old\":\"0x%08X\",\"s3_new\":\"0x%08X\","
                          "\"call_target\":\"0x%08X\",\"frame\":%u}",
                          id, g_s3_smear_lo < g_s3_smear_hi ? "true" : "false", g_s3_smear_lo, g_s3_smear_hi, g_s3_smear_excl,
                          static_cast<int>(g_s3_smear_valid), g_s3_smear_pc, g_s3_smear_insn, g_s3_smear_old, g_s3_smear_new,
                          g_s3_smear_tgt, g_s3_smear_frame);
}

// One command with several modes, tested in this order: disarm, set a window from lo and hi, lo
// alone, and otherwise dump the ring. A lone hi counts as a plain dump request. The order matters,
// because disarm has to win even when a window is sent along with it.
void handle_callret_watch(int id, const char* line) {
    // Accepts a non-zero number, or the exact text "disarm":true with no space after the colon.
    const int disarm = json_get_int(line, "disarm", 0) || std::strstr(line, "\"disarm\":true") != nullptr;
    uint32_t lo = 0, hi = 0;
    const bool has_lo = hex_key(line, "lo", &lo), has_hi = hex_key(line, "hi", &hi);
    // Taken before any change, so it is used only on the two paths that leave the window as it
    // was: the error for lo without hi, and the ring dump.
    const char* armed = callret_armed() ? "true" : "false";
    if (disarm) {
        // The sequence counter is left alone here, so entries recorded before disarming can still
        // be read with a later dump.
        g_callret_lo = g_callret_hi = 0;
        psx_slow_feature_set(PSX_SLOW_CALLRET, 0);
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":false,\"lo\":\"0x00000000\",\"hi\":\"0x00000000\"}", id);
        return;
    }
    if (has_lo && has_hi) {
        g_callret_lo = lo;
        g_callret_hi = hi;
        // The slow-path feature is on only for a non-empty window, which keeps the flag in step
        // with the armed state in the reply. An empty window is stored and acknowledged with a
        // note instead of being refused.
        psx_slow_feature_set(PSX_SLOW_CALLRET, g_callret_lo < g_callret_hi);
        // Resetting the sequence hides the old ring entries without erasing them, since the dump
        // reads only as many slots as the sequence covers.
        g_callret_seq = 0;
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"armed\":%s%s}", id, lo, hi,
                              lo < hi ? "true" : "false", lo < hi ? "" : ",\"note\":\"empty window (hi <= lo) - NOT recording\"");
        return;
    }
    if (has_lo) {
        // A lone lo of 0 disarms, while lo 0 together with a hi above it was already handled as a
        // normal window. Any other lone lo is refused, and the current window is reported
        // unchanged.
        if (lo == 0) {
            g_callret_lo = g_callret_hi = 0;
            psx_slow_feature_set(PSX_SLOW_CALLRET, 0);
            debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":false,\"lo\":\"0x00000000\",\"hi\":\"0x00000000\","
                                  "\"note\":\"disarmed (legacy lo=0 spelling; prefer disarm=true)\"}",
                                  id);
        } else {
            debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"lo without hi\",\"armed\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\","
                                  "\"note\":\"pass BOTH lo and hi (hi > lo) to arm, or disarm=true to stop; window left unchanged\"}",
                                  id, armed, g_callret_lo, g_callret_hi);
        }
        return;
    }
    const uint64_t total = g_callret_seq, n = total < CALLRET_RING_SIZE ? total : CALLRET_RING_SIZE;
    // Reserves 512 bytes for each retained entry plus 512 for the header, so the buffer grows with
    // what the ring holds.
    const size_t cap = static_cast<size_t>(n + 1) * 512;
    DumpBuf b(cap);
    if (b.refuse_oom(id)) return;
    b.add("{\"id\":%d,\"ok\":true,\"armed\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"total\":%llu,\"entries\":[", id, armed,
          g_callret_lo, g_callret_hi, (ull)total);
    // Walks from the oldest retained entry to the newest, with the modulo turning a sequence
    // number into a slot. If fewer than 600 bytes were left the loop would end early, and the
    // newest entries would be the ones missing.
    for (uint64_t s = total - n, k = 0; s < total && b.left() >= 600; ++s, ++k) {
        const CallRetEntry& e = g_callret_ring[s % CALLRET_RING_SIZE];
        b.add("%s{\"cyc\":%llu,\"f\":%u,\"pc\":\"0x%08X\",\"tgt\":\"0x%08X\",\"path\":%u,\"sp_b\":\"0x%08X\",\"ra_b\":\"0x%08X\","
              "\"s0_b\":\"0x%08X\",\"s3_b\":\"0x%08X\",\"pc_a\":\"0x%08X\",\"ra_a\":\"0x%08X\",\"sp_a\":\"0x%08X\",\"s0_a\":\"0x%08X\","
              "\"s3_a\":\"0x%08X\",\"v0_a\":\"0x%08X\",\"bail\":%u,\"rfe\":%u,\"esc\":%u,\"in_exc\":%u,\"dstatic\":%u,"
              "\"dblocks\":%u,\"dexc\":%u,\"last_func\":\"0x%08X\"}",
              k ? "," : "", (ull)e.cycle, e.frame, e.jalr_pc, e.target, e.end_code, e.sp, e.ra, e.s0, e.s3, e.end_pc, e.end_ra,
              e.end_sp, e.end_s0, e.end_s3, e.end_v0, e.end_bail, e.end_rfe_pending, e.end_escape_reason, e.end_in_exception,
              e.grow_static_hits, e.grow_blocks_run, e.grow_watchdog_irqs, e.cur_func);
    }
    b.add("]}");
    debug_server_send_line(b.p);
}

void handle_d44_ring(int id, const char*) {
    // The ring holds 32 records. With a total of 40, n is 32 and the loop covers sequences 8 to
    // 39, reading slots 8 to 31 and then 0 to 7.
    const uint64_t total = g_d44_seq, n = total < 32 ? total : 32;
    DumpBuf b(8192);
    b.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, (ull)total);
    for (uint64_t s = total - n, k = 0; s < total && b.pos < 7936; ++s, ++k) {
        const PsxD44Record& e = g_d44_ring[s % 32];
        b.add("%s{\"seq\":%llu,\"frame\":%u,\"old\":\"0x%08X\",\"new\":\"0x%08X\",\"store_pc\":\"0x%08X\",\"dma_depth\":%d,"
              "\"dma_ch\":%d,\"dma_madr\":\"0x%08X\",\"dma_bcr\":\"0x%08X\"}",
              k ? "," : "", (ull)e.seq, e.frame, e.previous, e.value, e.store_pc, static_cast<int>(e.dma_depth),
              static_cast<int>(e.dma_channel), e.dma_madr, e.dma_bcr);
    }
    b.add("]}");
    debug_server_send_line(b.p);
}

// Gathers a one-shot picture for diagnosing a hang: interrupt and serial state, interpreter
// counters, and a histogram of the functions entered most recently. It only reads state and arms
// nothing, so it can be sent repeatedly.
void handle_freeze_check(int id, const char* line) {
    // The clamp keeps the window at 1 or more, so the subtraction below cannot go wrong, and caps
    // the scan at 65536 trace entries.
    const int window = clamp_int(json_get_int(line, "window", 256), 1, 65536);
    uint64_t checks = 0, exc_entries = 0, reentry = 0;
    int32_t dispatches = 0, in_exc = 0;
    uint32_t cooldown = 0;
    psx_get_freeze_diag(&checks, &dispatches, &in_exc, &cooldown, &exc_entries, &reentry);
    int32_t sio_pending = 0, sio_countdown = 0, card_active = 0;
    uint16_t sio_stat = 0, sio_ctrl = 0;
    sio_get_freeze_diag(&sio_pending, &sio_countdown, &sio_stat, &sio_ctrl, &card_active);

    // The recent-function histogram: 16 slots; a newcomer replaces the first smallest slot
    // only while that count is at most 1.
    struct Slot {
        uint32_t func, count;
    } hist[16] = {};
    int used = 0;
    uint32_t fmin = 0xFFFFFFFFu, fmax = 0, recent = 0;
    const uint64_t total = function_trace_entry_total();
    // With a total of 1000 and a window of 256 the scan covers entries 744 to 999. With only 100
    // entries it starts at 0, which avoids unsigned wraparound.
    const uint64_t from = total > static_cast<uint64_t>(window) ? total - window : 0;
    for (uint64_t s = from; s < total; ++s) {
        uint32_t f = 0;
        // Entries that cannot be read are passed over before recent is raised, so recent_total may
        // be smaller than the window.
        if (!function_trace_entry_func(s, &f)) continue;
        ++recent;
        // The range is updated before the histogram decides whether to keep the function, so it
        // also covers functions that end up in no slot.
        if (f < fmin) fmin = f;
        if (f > fmax) fmax = f;
        int k = 0;
        while (k < used && hist[k].func != f) ++k;
        if (k < used) {
            ++hist[k].count;
        } else if (used < 16) {
            hist[used++] = Slot{f, 1};
        } else {
            int m = 0;
            for (int j = 1; j < 16; ++j)
                if (hist[j].count < hist[m].count) m = j;
            // Once all 16 slots have a count of 2 or more, newcomers are dropped. A function that
            // was replaced and comes back starts again at 1, so the counts are lower bounds and
            // their sum may be less than recent_total.
            if (hist[m].count <= 1) hist[m] = Slot{f, 1};
        }
    }
    for (int i = 1; i < used; ++i)  // stable: equal counts keep their order
        for (int j = i; j > 0 && hist[j].count > hist[j - 1].count; --j) std::swap(hist[j], hist[j - 1]);
    // With no readable entry fmin would still hold its starting value of 0xFFFFFFFF, so it is set
    // to 0 to match fmax.
    if (recent == 0) fmin = 0;
    const SioIrqEntry* irqs = nullptr;
    uint32_t irq_index = 0;
    const uint32_t irq_total = sio_get_irq_ring(&irqs, &irq_index);
    DumpBuf b(8192);
    // The reply is assembled in pieces, and each piece before the histogram ends with a comma, so
    // none can be removed or moved to the end without breaking the JSON.
    b.add("{\"id\":%d,\"ok\":true,\"current_func\":\"0x%08X\",\"last_store_pc\":\"0x%08X\",\"total_checks\":%llu,"
          "\"dispatch_count\":%u,\"in_exception\":%d,\"post_exception_cooldown\":%d,\"exception_entries\":%llu,"
          "\"exception_reentry_blocks\":%llu,\"sio_irq_pending\":%d,\"sio_irq_countdown\":%d,\"sio_stat\":\"0x%04X\","
          "\"sio_ctrl\":\"0x%04X\",\"sio_card_active\":%d,\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",",
          id, g_debug_current_func_addr, g_debug_last_store_pc, (ull)checks, static_cast<uint32_t>(dispatches), in_exc,
          static_cast<int>(cooldown), (ull)exc_entries, (ull)reentry, sio_pending, sio_countdown, sio_stat, sio_ctrl,
          card_active, i_stat, i_mask);
    // The interpreter keeps no async-RFE resume PC, set count or async reach PC: those print 0.
    b.add("\"async_rfe_resume_pc\":\"0x%08X\",\"dirty_safe_resume_pc\":\"0x%08X\",\"async_rfe_set\":%llu,\"async_rfe_fire\":%llu,"
          "\"reach_dirty\":%llu,\"reach_traps\":%llu,\"reach_async\":\"0x%08X\",\"dirty_ram_blocks\":%llu,\"dirty_ram_insns\":%llu,"
          "\"dirty_ram_aborts\":%llu,\"dirty_ram_guard_yields\":%llu,\"slice_fired\":%llu,\"slice_irq_taken\":%llu,"
          "\"slice_block\":\"0x%08X\",\"slice_first_pc\":\"0x%08X\",\"slice_first_insn\":\"0x%08X\",\"slice_committed\":\"0x%08X\","
          "\"slice_istat\":\"0x%08X\",\"slice_imask\":\"0x%08X\",\"slice_sr\":\"0x%08X\",\"slice_entry_deliverable\":%u,",
          0u, g_dirty_safe_resume_pc, 0ull, (ull)g_async_rfe_fire_count, (ull)g_sentinel_reach_dirty,
          (ull)g_sentinel_reach_traps, 0u, (ull)g_dirty_ram_blocks_run, (ull)g_dirty_ram_insns_run, (ull)g_dirty_ram_aborts,
          (ull)g_dirty_ram_guard_yields, (ull)g_slice_fired, (ull)g_slice_irq_taken, g_slice_last_block,
          g_slice_last_first_pc, g_slice_last_first_insn, g_slice_last_committed, g_slice_last_istat, g_slice_last_imask,
          g_slice_last_sr, g_slice_entry_deliverable);
    // irq_index is one past the newest entry. Adding the capacity before subtracting 1 keeps the
    // index from wrapping below zero: index 5 gives slot 4, and index 0 gives the last slot. The
    // test on irq_total avoids touching the ring when nothing was recorded.
    const uint32_t byte_seq = irq_total ? irqs[(irq_index + SIO_IRQ_RING_CAP - 1u) % SIO_IRQ_RING_CAP].byte_seq : 0;
    // paused, step_count and run_to are constants of 0 here, so they say nothing about the state
    // of the machine.
    b.add("\"fn_entry_total\":%llu,\"sio_irq_total\":%u,\"sio_byte_seq\":%u,\"mc_max_state\":%d,\"mc_aborts\":%d,"
          "\"mc_read_done\":%d,\"tx_writes\":%d,\"psx_cycle_count\":%llu,\"frame_count\":%llu,\"paused\":%d,\"step_count\":%d,"
          "\"run_to\":%u,\"client_connected\":%d,\"window\":%d,\"recent_func_min\":\"0x%08X\",\"recent_func_max\":\"0x%08X\","
          "\"recent_total\":%u,",
          (ull)total, irq_total, byte_seq, static_cast<int>(sio_get_mc_max_state()), static_cast<int>(sio_get_mc_abort_count()),
          static_cast<int>(sio_get_mc_read_done()), static_cast<int>(sio_get_tx_writes()), (ull)psx_get_cycle_count(),
          (ull)s_frame_count, 0, 0, 0u, debug_server_is_connected(), window, fmin, fmax, recent);
    // pczero_async_rfe is likewise a fixed 0. The piece ends with the histogram array left open
    // for the loop below.
    b.add("\"pczero_count\":%llu,\"pczero_addr\":\"0x%08X\",\"pczero_ra\":\"0x%08X\",\"pczero_in_exc\":%u,"
          "\"pczero_async_rfe\":\"0x%08X\",\"pczero_dirty_safe\":\"0x%08X\",\"nestgate_depth\":%llu,\"nestgate_rfepend\":%llu,"
          "\"nestgate_escreason\":%llu,\"nestgate_iec\":%llu,\"hist\":[",
          (ull)g_pczero_count, g_pczero_addr, g_pczero_ra, g_pczero_in_exc, 0u, g_pczero_dirty_safe, (ull)g_nestgate_depth,
          (ull)g_nestgate_rfepend, (ull)g_nestgate_escreason, (ull)g_nestgate_iec);
    // The slots are already sorted by falling count, so if the buffer ran short the least frequent
    // functions would be lost first.
    for (int i = 0; i < used && b.pos < 8128; ++i) b.add("%s{\"func\":\"0x%08X\",\"count\":%u}", i ? "," : "", hist[i].func, hist[i].count);
    b.add("]}");
    debug_server_send_line(b.p);
}

}  // extern "C"
