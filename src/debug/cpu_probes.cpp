// No component records probe hits, samples or probe-trace entries yet; the commands arm, clear
// and report those stores. The cycle watch records through the block hook.
#include "debug/cpu_probes.h"
#include "debug/debug_history.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/interp/interp_diag.h"
#include "machine/lockstep.h"
#include "machine/slow_features.h"
#include "machine/debug_hooks.h"
#include "debug/debug_request.h"
#include "debug/debug_server.h"
#include "debug/trace_reply.h"
#include "machine/psx_cycles.h"
#include "platform/env.h"

using cvx::debug::clamp_int;
using cvx::debug::hex_key;
using cvx::debug::num_key;
using cvx::debug::DumpBuf;

namespace {

using ull = unsigned long long;

// One slot per watched PC. The pc is the physical address (top three bits cleared), the last_*
// values are overwritten on each hit, and t0_zero plus t0_nonzero adds up to count.
struct PcProbe {
    uint32_t pc;
    uint64_t count;
    uint32_t last_t0, last_fp, last_v0, last_mode, last_depth, last_ot_base, last_ot_index, last_frame;
    uint32_t t0_zero, t0_nonzero;
};
// A snapshot of one hit. Samples are appended until the cap is reached and never overwritten, so
// the store holds the first hits after arming, not the latest.
struct ProbeSample {
    uint32_t pc, frame, t0, fp, v0, mode, depth, ot_base, ot_index;
};
// The meaning of cycles depends on the mode: the absolute cycle count when one PC is watched, the
// cycles elapsed since the anchor when a region is watched. In region mode pc is the end PC.
struct CycHit {
    uint32_t hit_index, pc;
    uint64_t cycles;
};
struct ProbeTraceEntry {
    uint64_t seq;
    uint32_t pc, func, store_pc, byte_seq, ra, sp, v0, v1, a0, a1, a2, a3, sr, epc, istat, imask, frame;
    uint8_t in_exc;
};

PcProbe s_pc_probe[16];
// Only the first s_pc_probe_n slots are valid. The armed flag is separate, so the table can be
// filled before hits start to count.
int32_t s_pc_probe_n = 0, s_pc_probe_armed = 0;
ProbeSample s_pc_probe_samples[64];
// The cap in force must stay within the 64 slots of the array; each way of arming sets its own
// value.
uint32_t s_pc_probe_sample_n = 0, s_pc_probe_sample_max = 32;

// The raw addresses are kept only to be echoed in replies, while comparisons use the physical
// ones. An end_phys of 0 selects single-PC mode.
uint32_t s_cyc_watch_anchor_raw = 0, s_cyc_watch_anchor_phys = 0, s_cyc_watch_end_raw = 0, s_cyc_watch_end_phys = 0;
uint32_t s_cyc_watch_max_hits = 16, s_cyc_watch_hits = 0;
int32_t s_cyc_watch_armed = 0, s_cyc_watch_in_region = 0;
uint64_t s_cyc_watch_region_start = 0;
// No masked PC can equal this start value, so the first block seen after arming is never taken for
// a repeat.
uint32_t s_cyc_watch_last_phys = 0xFFFFFFFFu;
uint64_t s_cyc_watch_last_cycle = UINT64_MAX;
CycHit s_cyc_watch_ring[1024];

// An entry lives at its sequence number modulo 65536. The sequence counts everything recorded, not
// what is still held, so it may exceed the ring's size.
ProbeTraceEntry s_probe_trace[65536];
uint64_t s_probe_trace_seq = 0;

// Preset PCs, chosen by number in probe_add_list. No list has more than nine entries, so one
// always fits the sixteen slots; some addresses, such as 0x80044580, appear in several lists.
const uint32_t kList1[] = {0x80044580, 0x80044C80, 0x80044CB0, 0x80044CDC, 0x80044D10,
                           0x80044D18, 0x80044DA4, 0x80044E58, 0x80044EC8};
const uint32_t kList2[] = {0x80044580, 0x800440A0, 0x80044120, 0x80044154, 0x800441A8, 0x800441C0, 0x80044268, 0x80044DA4};
const uint32_t kList3[] = {0x8006A52C, 0x8006A564, 0x8006A57C, 0x8006A590, 0x8006A5B4, 0x8006A610, 0x8006A69C, 0x8006A6B8};
const uint32_t kList4[] = {0x8006A608, 0x80023094, 0x80053E10, 0x800440A0, 0x80044580,
                           0x800441A8, 0x80052F98, 0x800444EC, 0x80044DA4};
const uint32_t kList5[] = {0x8006AAF0, 0x8006AB58, 0x8006ACE0, 0x8006A52C, 0x8006A608, 0x8006AE90, 0x8006AD20, 0x80044580};

// Rebuilds bits 0 and 1 of the shared mask from the two armed flags and keeps the other bits. Call
// it after every change to either flag, or the hook state goes stale. The cycle watch alone gives
// 1; armed PC probes give 3, with or without the watch.
void update_interest() {
    // Bit 0 is what makes the interpreter call the block hook, so armed PC probes raise it too.
    g_psx_debug_block_interest = (g_psx_debug_block_interest & ~3) | (s_cyc_watch_armed || s_pc_probe_armed ? 1 : 0) |
                                 (s_pc_probe_armed ? 2 : 0);
    // This follows bit 0, so disarming one of the two tools leaves the feature on while the other
    // still needs it.
    psx_slow_feature_set(PSX_SLOW_DEBUG_TRAPS, g_psx_debug_block_interest & 1);
}

// Disarms and empties the probe table. The slots must be zeroed because probe_add writes only the
// pc and relies on the counters being 0. The sample cap is left alone, so callers set it
// themselves.
void probes_clear() {
    s_pc_probe_armed = 0;
    s_pc_probe_n = 0;
    s_pc_probe_sample_n = 0;
    update_interest();
    std::memset(s_pc_probe, 0, sizeof s_pc_probe);
    std::memset(s_pc_probe_samples, 0, sizeof s_pc_probe_samples);
}

// Drops address 0, duplicates and anything past sixteen slots without telling the caller;
// s_pc_probe_n shows what was really added.
void probe_add(uint32_t addr) {
    // Clearing the segment bits makes the cached and uncached views of an address one probe:
    // 0x80044580 and 0xA0044580 both become 0x00044580.
    const uint32_t p = addr & 0x1FFFFFFFu;
    if (p == 0 || s_pc_probe_n >= 16) return;
    for (int i = 0; i < s_pc_probe_n; ++i)
        if (s_pc_probe[i].pc == p) return;
    s_pc_probe[s_pc_probe_n++].pc = p;
}

// Adds to whatever the table already holds. Any number outside 2 to 5 selects the first list.
void probe_add_list(int which) {
    const uint32_t* l = kList1;
    size_t n = sizeof kList1 / 4;
    switch (which) {
        case 2: l = kList2, n = sizeof kList2 / 4; break;
        case 3: l = kList3, n = sizeof kList3 / 4; break;
        case 4: l = kList4, n = sizeof kList4 / 4; break;
        case 5: l = kList5, n = sizeof kList5 / 4; break;
        default: break;
    }
    for (size_t i = 0; i < n; ++i) probe_add(l[i]);
}

// Splits on commas and white space, skipping the empty pieces between adjacent separators, as in
// "0x80044580, 0x800440A0".
void probe_add_text(const char* text) {
    std::string t(text);
    size_t i = 0;
    while (i < t.size()) {
        const size_t j = t.find_first_of(", \t\n", i);
        const std::string tok = t.substr(i, j == std::string::npos ? std::string::npos : j - i);
        // Base 0 means hexadecimal needs its 0x prefix; bare digits are read as decimal and a
        // leading 0 as octal. Text that is no number gives 0, which probe_add ignores.
        if (!tok.empty()) probe_add(static_cast<uint32_t>(std::strtoul(tok.c_str(), nullptr, 0)));
        if (j == std::string::npos) break;
        i = j + 1;
    }
}

void send_ok(int id) { debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id); }

}  // namespace

extern "C" {

// Starts a fresh watch and discards the earlier hits. The armed flag goes down first and up last,
// so it is never set over half-replaced settings. An end of 0 records each arrival at pc;
// otherwise the time from pc to end is recorded.
void cyc_watch_arm(uint32_t pc, uint32_t end, uint32_t n) {
    s_cyc_watch_armed = 0;
    s_cyc_watch_in_region = 0;
    s_cyc_watch_region_start = 0;
    s_cyc_watch_last_phys = 0xFFFFFFFFu;
    s_cyc_watch_last_cycle = UINT64_MAX;
    s_cyc_watch_anchor_raw = pc;
    s_cyc_watch_anchor_phys = pc & 0x1FFFFFFFu;
    s_cyc_watch_end_raw = end;
    s_cyc_watch_end_phys = end & 0x1FFFFFFFu;
    // The limit is also the bound for ring indexes, so it must stay within 1 to 1024: 0 becomes 1
    // and 5000 becomes 1024.
    s_cyc_watch_max_hits = n < 1 ? 1 : n > 1024 ? 1024 : n;
    s_cyc_watch_hits = 0;
    std::memset(s_cyc_watch_ring, 0, sizeof s_cyc_watch_ring);
    s_cyc_watch_armed = 1;
    update_interest();
}

// A null cpu still counts as a hit, with its registers read as 0, so it raises t0_zero.
void pc_probe_observe(uint32_t pc, const CPUState* cpu) {
    if (!s_pc_probe_armed) return;
    const uint32_t p = pc & 0x1FFFFFFFu;
    for (int i = 0; i < s_pc_probe_n; ++i) {
        PcProbe& slot = s_pc_probe[i];
        if (slot.pc != p) continue;
        // Registers 8, 30 and 2 are t0, fp and v0 in the MIPS naming.
        const uint32_t t0 = cpu ? cpu->gpr[8] : 0, fp = cpu ? cpu->gpr[30] : 0, v0 = cpu ? cpu->gpr[2] : 0;
        const uint32_t frame = static_cast<uint32_t>(s_frame_count);
        ++slot.count;
        ++(t0 ? slot.t0_nonzero : slot.t0_zero);
        slot.last_t0 = t0;
        slot.last_fp = fp;
        slot.last_v0 = v0;
        slot.last_frame = frame;
        // mode, depth and the ordering-table fields belong to one game's renderer and stay 0.
        if (s_pc_probe_sample_n < s_pc_probe_sample_max && s_pc_probe_sample_n < 64)
            s_pc_probe_samples[s_pc_probe_sample_n++] = ProbeSample{p, frame, t0, fp, v0, 0, 0, 0, 0};
        // probe_add refuses duplicates, so no later slot can match.
        return;
    }
}

// Single-PC mode stores the cycle count at each anchor hit. Region mode alternates between waiting
// for the anchor and waiting for the end: entered at cycle 1000 and left at 1500, it records 500.
void cyc_watch_observe(uint32_t pc) {
    if (!s_cyc_watch_armed) return;
    const uint32_t p = pc & 0x1FFFFFFFu;
    const uint64_t now = psx_get_cycle_count();
    // The same block reported twice at one cycle count is a single arrival. A loop that returns to
    // it later has a higher count and passes.
    if (p == s_cyc_watch_last_phys && now == s_cyc_watch_last_cycle) return;
    s_cyc_watch_last_phys = p;
    s_cyc_watch_last_cycle = now;
    if (s_cyc_watch_end_phys == 0) {
        if (p == s_cyc_watch_anchor_phys && s_cyc_watch_hits < s_cyc_watch_max_hits) {
            s_cyc_watch_ring[s_cyc_watch_hits] = CycHit{s_cyc_watch_hits, p, now};
            ++s_cyc_watch_hits;
        }
    } else if (!s_cyc_watch_in_region) {
        if (p == s_cyc_watch_anchor_phys) {
            s_cyc_watch_in_region = 1;
            s_cyc_watch_region_start = now;
        }
    } else if (p == s_cyc_watch_end_phys) {
        s_cyc_watch_in_region = 0;
        if (s_cyc_watch_hits < s_cyc_watch_max_hits) {
            s_cyc_watch_ring[s_cyc_watch_hits] = CycHit{s_cyc_watch_hits, p, now - s_cyc_watch_region_start};
            ++s_cyc_watch_hits;
        }
    }
    // The watch disarms itself when full and drops its claim on the block hook. The hits stay in
    // place for the dump.
    if (s_cyc_watch_hits >= s_cyc_watch_max_hits) {
        s_cyc_watch_armed = 0;
        update_interest();
    }
}

void cpu_probes_arm_from_env(void) {
    const auto nd = cvx::platform::env_get("PSX_ND_INTRO_PROBE");
    const auto pcs = cvx::platform::env_get("PSX_PC_PROBE");
    // Only the first character decides: a value starting with '0' leaves the presets off.
    const bool nd_on = nd && !nd->empty() && (*nd)[0] != '0';
    if (nd_on || (pcs && !pcs->empty())) {
        probes_clear();
        s_pc_probe_sample_max = 48;
        if (nd_on) {
            const long which = std::strtol(nd->c_str(), nullptr, 0);
            // Text that is no number parses as 0 and adds no preset, though the table has been
            // cleared by then.
            if (which != 0) probe_add_list(static_cast<int>(which));
        }
        if (pcs && !pcs->empty()) probe_add_text(pcs->c_str());
        // With no usable address the probes stay disarmed, and the block hook is not kept busy for
        // an empty table.
        if (s_pc_probe_n > 0) {
            s_pc_probe_armed = 1;
            update_interest();
            std::printf("corvantix: pc_probe armed (%d pcs)\n", s_pc_probe_n);
            std::fflush(stdout);
        }
    }
    const auto cw = cvx::platform::env_get("PSX_CYC_WATCH");
    if (cw && !cw->empty()) {
        char* end = nullptr;
        const uint32_t pc = static_cast<uint32_t>(std::strtoul(cw->c_str(), &end, 0));
        uint32_t stop = 0;
        // The form is "pc-end": the first parse stops at the dash and the rest is the end. Without
        // a dash, stop remains 0, which means single-PC mode.
        if (end && *end == '-') stop = static_cast<uint32_t>(std::strtoul(end + 1, nullptr, 0));
        const auto nv = cvx::platform::env_get("PSX_CYC_WATCH_N");
        // An unparsable count becomes 0, which cyc_watch_arm raises to 1; only an unset or empty
        // variable gives 16.
        const uint32_t n = nv && !nv->empty() ? static_cast<uint32_t>(std::strtoul(nv->c_str(), nullptr, 0)) : 16;
        cyc_watch_arm(pc, stop, n);
        std::printf("corvantix: cyc_watch armed from boot pc=0x%08X end=0x%08X n=%u\n", pc, stop, s_cyc_watch_max_hits);
        std::fflush(stdout);
    }
}

// The old probes are cleared before the request is checked, so a refused request also ends the
// previous session. A preset and a pcs list may be combined.
void handle_pc_probe_arm(int id, const char* line) {
    probes_clear();
    s_pc_probe_sample_max = static_cast<uint32_t>(clamp_int(json_get_int(line, "n", 32), 1, 64));
    const int nd = json_get_int(line, "nd_intro", 0);
    if (nd != 0) probe_add_list(nd);
    // The list whole: one cut at a buffer could end mid-address and probe another one.
    std::string pcs;
    if (json_get_string(line, "pcs", &pcs) && !pcs.empty()) probe_add_text(pcs.c_str());
    if (s_pc_probe_n == 0) {
        debug_server_send_error(id, "pc_probe_arm needs pcs=... and/or nd_intro=1..5");
        return;
    }
    s_pc_probe_armed = 1;
    update_interest();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":1,\"n_pcs\":%d,\"sample_max\":%u,\"nd_intro\":%d}", id, s_pc_probe_n,
                          s_pc_probe_sample_max, nd);
}

// Changes nothing, so it can be repeated while the probes are armed. PCs are shown as physical
// addresses: a probe set on 0x80044580 is listed as 0x00044580.
void handle_pc_probe_dump(int id, const char*) {
    const DebugReplyLine one_line;  // one object: header, records and the closing bracket
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":%d,\"n_pcs\":%d,\"sample_max\":%u,\"samples_n\":%u,\"slots\":[", id,
                          s_pc_probe_armed, s_pc_probe_n, s_pc_probe_sample_max, s_pc_probe_sample_n);
    for (int i = 0; i < s_pc_probe_n; ++i) {
        const PcProbe& p = s_pc_probe[i];
        debug_server_send_fmt("%s{\"pc\":\"0x%08X\",\"count\":%llu,\"t0_zero\":%u,\"t0_nonzero\":%u,\"last_t0\":\"0x%08X\","
                              "\"last_fp\":\"0x%08X\",\"last_v0\":\"0x%08X\",\"last_mode\":\"0x%08X\",\"last_depth\":\"0x%08X\","
                              "\"last_ot_base\":\"0x%08X\",\"last_ot_index\":\"0x%08X\",\"last_frame\":%u}",
                              i ? "," : "", p.pc, (ull)p.count, p.t0_zero, p.t0_nonzero, p.last_t0, p.last_fp, p.last_v0,
                              p.last_mode, p.last_depth, p.last_ot_base, p.last_ot_index, p.last_frame);
    }
    debug_server_send_line("],\"samples\":[");
    for (uint32_t i = 0; i < s_pc_probe_sample_n && i < 64; ++i) {
        const ProbeSample& s = s_pc_probe_samples[i];
        debug_server_send_fmt("%s{\"pc\":\"0x%08X\",\"frame\":%u,\"t0\":\"0x%08X\",\"fp\":\"0x%08X\",\"v0\":\"0x%08X\","
                              "\"mode\":\"0x%08X\",\"depth\":\"0x%08X\",\"ot_base\":\"0x%08X\",\"ot_index\":\"0x%08X\"}",
                              i ? "," : "", s.pc, s.frame, s.t0, s.fp, s.v0, s.mode, s.depth, s.ot_base, s.ot_index);
    }
    debug_server_send_line("]}");
}

void handle_pc_probe_clear(int id, const char*) {
    probes_clear();
    send_ok(id);
}

void handle_cyc_watch(int id, const char* line) {
    uint32_t pc = 0, end = 0;
    // Refused before anything is touched, so a running watch survives a request without pc.
    if (!hex_key(line, "pc", &pc)) {
        debug_server_send_error(id, "cyc_watch requires pc");
        return;
    }
    // The result is ignored because end is optional; its initial 0 selects single-PC mode.
    hex_key(line, "end", &end);
    // Clamped while still signed: -5 becomes 1, whereas converting it first would give a huge
    // count and so 1024 hits.
    const int n = clamp_int(json_get_int(line, "n", 16), 1, 1024);
    cyc_watch_arm(pc, end, static_cast<uint32_t>(n));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"anchor\":\"0x%08X\",\"anchor_phys\":\"0x%08X\",\"end\":\"0x%08X\","
                          "\"end_phys\":\"0x%08X\",\"region\":%d,\"max_hits\":%u}",
                          id, s_cyc_watch_anchor_raw, s_cyc_watch_anchor_phys, s_cyc_watch_end_raw, s_cyc_watch_end_phys,
                          s_cyc_watch_end_phys ? 1 : 0, s_cyc_watch_max_hits);
}

// Readers need the region field to interpret cycles: 1 means elapsed cycles, 0 means absolute
// counts. An armed value of 0 with hits equal to max_hits means the watch filled up.
void handle_cyc_watch_dump(int id, const char*) {
    const DebugReplyLine one_line;  // one object: header, records and the closing bracket
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"anchor\":\"0x%08X\",\"anchor_phys\":\"0x%08X\",\"end\":\"0x%08X\","
                          "\"end_phys\":\"0x%08X\",\"region\":%d,\"armed\":%d,\"max_hits\":%u,\"hits\":%u,\"entries\":[",
                          id, s_cyc_watch_anchor_raw, s_cyc_watch_anchor_phys, s_cyc_watch_end_raw, s_cyc_watch_end_phys,
                          s_cyc_watch_end_phys ? 1 : 0, s_cyc_watch_armed, s_cyc_watch_max_hits, s_cyc_watch_hits);
    for (uint32_t i = 0; i < s_cyc_watch_hits && i < 1024; ++i)
        debug_server_send_fmt("%s{\"hit_index\":%u,\"pc\":\"0x%08X\",\"cycles\":%llu}", i ? "," : "",
                              s_cyc_watch_ring[i].hit_index, s_cyc_watch_ring[i].pc, (ull)s_cyc_watch_ring[i].cycles);
    debug_server_send_line("]}");
}

// The last-seen PC and cycle are not reset here, since cyc_watch_arm does that. Armed PC probes
// keep the block hook, because update_interest looks at both flags.
void handle_cyc_watch_clear(int id, const char*) {
    s_cyc_watch_armed = 0;
    s_cyc_watch_anchor_raw = s_cyc_watch_anchor_phys = s_cyc_watch_end_raw = s_cyc_watch_end_phys = 0;
    s_cyc_watch_hits = 0;
    s_cyc_watch_in_region = 0;
    s_cyc_watch_region_start = 0;
    std::memset(s_cyc_watch_ring, 0, sizeof s_cyc_watch_ring);
    update_interest();
    send_ok(id);
}

// Sends the newest count entries, oldest first.
void handle_probe_trace(int id, const char* line) {
    const DebugReplyLine one_line;  // one object: header, records and the closing bracket
    const int count = clamp_int(json_get_int(line, "count", 200), 0, 65536);
    const uint64_t total = s_probe_trace_seq, avail = total < 65536 ? total : 65536;
    const uint64_t n = static_cast<uint64_t>(count) < avail ? static_cast<uint64_t>(count) : avail;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id, (ull)total, (ull)avail);
    // With a total of 70000 and a count of 200, s runs from 69800 to 69999 and the first entry is
    // read from index 4264.
    for (uint64_t s = total - n, k = 0; s < total; ++s, ++k) {
        const ProbeTraceEntry& e = s_probe_trace[s % 65536];
        debug_server_send_fmt("%s{\"seq\":%llu,\"pc\":\"0x%08X\",\"func\":\"0x%08X\",\"store_pc\":\"0x%08X\",\"byte_seq\":%u,"
                              "\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"v0\":\"0x%08X\",\"v1\":\"0x%08X\",\"a0\":\"0x%08X\","
                              "\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"sr\":\"0x%08X\",\"epc\":\"0x%08X\","
                              "\"istat\":\"0x%08X\",\"imask\":\"0x%08X\",\"frame\":%u,\"in_exc\":%u}",
                              k ? "," : "", (ull)e.seq, e.pc, e.func, e.store_pc, e.byte_seq, e.ra, e.sp, e.v0, e.v1, e.a0,
                              e.a1, e.a2, e.a3, e.sr, e.epc, e.istat, e.imask, e.frame, e.in_exc);
    }
    debug_server_send_line("]}");
}

void handle_probe_clear(int id, const char*) {
    debug_ring_zero_release(s_probe_trace, sizeof s_probe_trace);
    // The dump derives its range from this counter, so at 0 it reports no entries.
    s_probe_trace_seq = 0;
    send_ok(id);
}

void handle_xprobe(int id, const char*) {
    const DebugReplyLine one_line;  // one object: header, records and the closing bracket
    // Static to keep 56000 bytes off the stack; every call shares the one buffer.
    static char buf[56000];
    // Emptied first so that a call that writes nothing is answered with null, which keeps the
    // reply valid JSON, rather than with the previous text.
    buf[0] = '\0';
    dirty_ram_xprobe_json(buf, sizeof buf);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"xprobe\":%s}", id, buf[0] ? buf : "null");
}

// Missing keys are passed on as 0. The reply echoes the requested values, not any state read back
// from the interpreter.
void handle_xprobe_arm(int id, const char* line) {
    const int f = json_get_int(line, "frame_trip", 0), k = json_get_int(line, "stk_kb", 0), w = json_get_int(line, "warmup", 0);
    dirty_ram_xprobe_arm(f, k, w);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame_trip\":%d,\"stk_kb\":%d,\"warmup\":%d}", id, f, k, w);
}

// Without a targets key the watch list is left as it is and only reported.
void handle_xprobe_watch(int id, const char* line) {
    std::string targets;
    if (json_get_string(line, "targets", &targets)) dirty_ram_xprobe_watch_set(targets.c_str());
    const uint32_t n = dirty_ram_xprobe_watch_count();
    DumpBuf list(768);
    // An entry takes at most 13 characters with its comma, so stopping at 16 never cuts one in
    // half. The count in the reply is still the full number, even if the list stops early.
    for (uint32_t i = 0; i < n && list.left() > 16; ++i) {
        uint32_t pc = 0;
        // The comma depends on what has been written, not on i, so a skipped first entry leaves no
        // leading comma.
        if (dirty_ram_xprobe_watch_get(i, &pc)) list.add("%s\"0x%08X\"", list.pos ? "," : "", pc);
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%d,\"watching\":[%s]%s}", id, static_cast<int>(n), list.p ? list.p : "",
                          n ? "" : ",\"note\":\"no targets watched - the xprobe watched dump will be empty regardless of "
                                   "what the game calls; pass targets=0x... to watch\"");
}

}  // extern "C"
