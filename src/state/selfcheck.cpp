// The rollback self-check. A window: snapshot at an interrupt check, record the input and part
// digests of `span` frames, then reload the snapshot prime + 3 times and feed the recorded input
// again. Pass 1 against the recording is the restore drift, pass 2 against pass 1 the cold
// comparison, pass 3 against pass 2 the warm comparison that decides PASS or FAIL.
//
// Reloads happen at the guest's interrupt check (the same place rewind loads), never inside the
// vblank callback: the scheduler's restart leaves the caller's frame, and the interrupt check is
// the point where that is known to be safe. Every reload keeps a raw copy of the machine first
// and puts it back when the reload fails, so a failed window never leaves a half-applied machine.
#include "state/selfcheck.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/fntrace.h"
#include "machine/lockstep.h"
#include "machine/debug_hooks.h"
#include "gpu/gpu.h"
#include "sio/pad_frame.h"
#include "machine/guest_threads.h"
#include "machine/idle_skip.h"
#include "machine/interrupt_diag.h"
#include "machine/interrupts.h"
#include "machine/kernel_bless.h"
#include "machine/dirty_ram.h"
#include "machine/memory.h"
#include "machine/overlay_watch.h"
#include "machine/psx_cycles.h"
#include "gpu/gpu_vblank.h"
#include "machine/scheduler.h"
#include "machine/traps.h"
#include "overlay/overlay_loader.h"
#include "state/frontend_hooks.h"
#include "spu/spu_cd_input.h"
#include "state/boot_state.h"
#include "machine/host_polls.h"
#include "state/netplay_state_digest.h"
#include "state/savestate.h"
#include "state/savestate_internal.h"
#include "state/selfcheck_internal.h"

namespace {

// Sizes s_recording and s_ref. Init clamps the span setting to this value, and that clamp is what
// keeps every frame index inside both arrays.
constexpr uint32_t kMaxSpan = 120;
constexpr int kParts = 14;
// Record layout (33 words): 8 pad slots of 8 bytes (16 words), then cpu, clk, tim, ram, dirty,
// mod, core, then av, aux, cd, spad, dma, then the five SIO parts.
constexpr int kPartWord[kParts] = {16, 17, 18, 19, 20, 23, 24, 25, 26, 27, 28, 29, 30, 31};
// Runs parallel to kPartWord, so both must change together. Words without an entry are digested
// but never count as a mismatch: the pad words 0 to 15 are the input itself, and core (word 22) is
// only printed in the reports.
const char* const kPartName[kParts] = {"cpu", "clk", "tim", "ram", "dirty", "av", "aux",
                                       "cd",  "spad", "dma", "sioR", "sioP", "sioM", "sioT"};

struct Record {
    uint32_t w[33];
};
static_assert(sizeof(Record) == 132, "record size");

// What a replay leaves behind for the next one to compare with, one entry per frame. Only rec
// decides whether a frame matches; the raw registers, cycle count and pc are kept to explain a
// mismatch in the log.
struct FrameRef {
    Record rec;
    uint32_t gpr[32];
    uint64_t cycle;
    uint32_t csv;
    uint32_t pc;
};

// The defaults repeat the fallbacks in psx_selfcheck_init, which replaces the whole struct with
// clamped values before the check is switched on.
struct Settings {
    uint32_t interval = 600, span = 32, prime = 1, rate = 75, seed = 0xC0FFEE;
    int fault = 0, mash = 0;
};

Settings s_set;
// 0 is off, 1 waits for the next window, 2 waits for an interrupt check to snapshot at, 3 records,
// 4 waits for a reload, 5 replays. A window runs 1, 2, 3, then 4 and 5 once per reload, and back
// to 1. Change it through set_phase only, or the cached pending flag goes stale.
int s_phase = 0;

// Phases 2 and 4 need the interrupt check to run the polls.
void set_phase(int phase) {
    s_phase = phase;
    savestate_refresh_pending_flag();
}
// s_counter counts finished frames since init and keeps rising through replays, because a reload
// does not rewind it. The next window, the deadlines and the record index are all measured on it.
uint32_t s_counter = 0, s_next_window = 900, s_deadline = 0, s_window = 0, s_passed = 0, s_failed = 0;
CPUState* s_cpu = nullptr;
uint32_t s_bios = 0, s_entry = 0;
// Owned here and released with std::free. It lives from take_snapshot until end_window, since
// every reload of the window reads the same blob.
uint8_t* s_snap = nullptr;
size_t s_snap_len = 0;
// Values kept beside the snapshot. The last two are written back by hand after each reload;
// s_snap_counter stays fixed and turns s_counter into a record index.
uint32_t s_snap_counter = 0, s_snap_csv = 0;
uint64_t s_snap_host_f = 0;
// Pad input of the frame in progress, one row per slot: buttons low byte, buttons high byte, four
// axes, kind, and a flag that is 1 once the slot was noted. take_digests copies it into the first
// 16 words of a record.
uint8_t s_staged[8][8];
Record s_recording[kMaxSpan];
FrameRef s_ref[kMaxSpan];
// Counted replays begun so far: 0 while priming, then 1 to 3. reload raises it after a successful
// load, so in finish_frame it names the replay that is running.
int s_pass = 0;
uint32_t s_index = 0;
bool s_warming = false;
uint32_t s_prime_left = 0;
// True from the moment a reload is armed until psx_selfcheck_flush_load clears it. While it is
// set, psx_selfcheck_poll leaves the machine alone.
bool s_present_reload = false;
uint32_t s_drift = 0, s_drift_first = 0, s_cold = 0, s_cold_first = 0, s_warm = 0, s_warm_first = 0;
char s_drift_parts[128];
// Machine state straight after the first counted reload, before any replayed frame. It separates a
// reload that restores differently from a replay that drifts later.
FrameRef s_post_load;
uint64_t s_post_load_host_f = 0;
bool s_post_load_valid = false;
// Mash state.
uint16_t s_mash_word = 0xFFFF;
uint32_t s_mash_hold = 0, s_mash_state = 0xC0FFEE, s_mash_edges = 0;
// The s_counter value that last drew a mash word. It is signed and wider than the counter so that
// -1 can mean none yet, even when the counter is 0.
int64_t s_mash_served = -1;
// Test hook: the next reload fails after the machine was half overwritten.
int s_fail_next_reload = 0;

// Decimal only, and trailing text is ignored: "32abc" gives 32, while "abc", an empty value or an
// unset variable gives the fallback. Ranges are the caller's job.
uint32_t env_u32(const char* name, uint32_t fallback) {
    const char* v = std::getenv(name);
    if (!v || !*v) return fallback;
    char* end = nullptr;
    const unsigned long n = std::strtoul(v, &end, 10);
    return end != v ? static_cast<uint32_t>(n) : fallback;
}
int env_on(const char* name) {
    const char* v = std::getenv(name);
    return v && *v && std::strcmp(v, "0") != 0;
}

void clear_staged() { std::memset(s_staged, 0, sizeof s_staged); }

void take_digests(Record* out) {
    std::memset(out, 0, sizeof *out);
    std::memcpy(out->w, s_staged, sizeof s_staged);
    // The digest works on a copy with pc cleared, so two frames that differ only in pc count as
    // equal. The real pc is logged separately as raw_pc.
    CPUState copy = *s_cpu;
    copy.pc = 0;
    netplay_core_digest_parts(&copy, &out->w[16]);
    out->w[23] = netplay_av_digest();
    out->w[24] = netplay_aux_digest();
    out->w[25] = netplay_cdrom_digest();
    out->w[26] = netplay_spad_digest();
    out->w[27] = netplay_dma_digest();
    netplay_sio_digest_parts(&out->w[28]);
}

}  // namespace

// Labels of the parts two records differ in, joined by ","; the count is returned.
int psx_selfcheck_parts_diff(const uint32_t* a, const uint32_t* b, char* out, size_t size) {
    // Both arrays need at least 32 words, since the table reaches word 31. If only words 19 and 25
    // differ, the result is 2 and out holds "ram,cd"; if none differ, out becomes an empty string.
    int n = 0;
    std::string list;
    for (int i = 0; i < kParts; ++i) {
        if (a[kPartWord[i]] == b[kPartWord[i]]) continue;
        ++n;
        if (!list.empty()) list += ",";
        list += kPartName[i];
    }
    if (out && size) std::snprintf(out, size, "%s", list.substr(0, 127).c_str());
    return n;
}

uint32_t psx_selfcheck_xorshift(uint32_t* state) {
    uint32_t x = *state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // Zero is the one state the shifts cannot leave, and nonzero input never produces it, so this
    // only rescues a zero state. A state of 1 becomes 0x2001 after the first step, is unchanged by
    // the second and ends as 0x42021.
    if (x == 0) x = 0xA5A5A5A5u;
    *state = x;
    return x;
}

namespace {

// Every window ends here, by verdict or by abort. It lifts the overlay load freeze set when the
// window opened and drops the snapshot. The next window is counted from this point, so the
// interval is the gap between windows and not between their starts.
void end_window() {
    overlay_loader_set_load_freeze(0);
    std::free(s_snap);
    s_snap = nullptr;
    s_snap_len = 0;
    s_present_reload = false;
    s_warming = false;
    set_phase(1);
    s_next_window = s_counter + s_set.interval;
}

// An aborted window counts neither as a pass nor as a failure.
void abort_window(const char* reason) {
    std::fprintf(stderr, "corvantix: selfcheck win#%u aborted (%s)\n", s_window, reason);
    end_window();
}

// Called at the end of a frame, where loading is not allowed yet. It only asks for the reload:
// flush_load then releases it and the next poll carries it out. If that has not happened ten
// frames later, finish_frame gives the window up.
void arm_reload() {
    set_phase(4);
    s_present_reload = true;
    s_deadline = s_counter + 10;
}

void gpr_report(const char* label, const uint32_t* ref, const uint32_t* now) {
    std::string list;
    int n = 0;
    // Stops at twelve registers to keep the line short, so n=12 in the log means twelve or more.
    for (int r = 0; r < 32 && n < 12; ++r) {
        if (ref[r] == now[r]) continue;
        char item[48];
        std::snprintf(item, sizeof item, "%sr%d=%08x/%08x", n ? " " : "", r, ref[r], now[r]);
        list += item;
        ++n;
    }
    std::fprintf(stderr, "corvantix: selfcheck %s gpr_diff n=%d %s%s\n", label, n, n ? list.c_str() : "(none)",
                 n == 12 ? " ..." : "");
}

// The digests come from the caller, but registers, cycles and pc are read from the live machine.
// Call it at the same frame end at which rec was taken, or the entry mixes two moments.
void fill_ref(FrameRef& ref, const Record& rec) {
    ref.rec = rec;
    std::memcpy(ref.gpr, s_cpu->gpr, sizeof ref.gpr);
    ref.cycle = psx_cycle_count;
    ref.csv = interrupts_get_cycles_since_vblank();
    ref.pc = s_cpu->pc;
}

void verdict() {
    char drift[200];
    if (s_drift)
        std::snprintf(drift, sizeof drift, "restore-drift %u/%u (first idx=%u parts=%s)", s_drift, s_set.span,
                      s_drift_first, s_drift_parts);
    else
        std::snprintf(drift, sizeof drift, "restore-drift 0/%u", s_set.span);
    char line[512];
    // Only the warm count decides. Cold mismatches and restore drift are printed next to a PASS
    // without turning it into a FAIL.
    if (s_warm) {
        ++s_failed;
        std::snprintf(line, sizeof line,
                      "corvantix: selfcheck win#%u FAIL warm-resim(#2vs#3) mismatched=%u/%u first_idx=%u; "
                      "cold(#1vs#2) mismatched=%u/%u first_idx=%u; %s (pass=%u fail=%u)",
                      s_window, s_warm, s_set.span, s_warm_first, s_cold, s_set.span, s_cold_first, drift, s_passed,
                      s_failed);
    } else {
        ++s_passed;
        std::snprintf(line, sizeof line,
                      "corvantix: selfcheck win#%u PASS warm-resim(#2vs#3) %u/%u; cold(#1vs#2) mismatched=%u/%u; %s "
                      "(pass=%u fail=%u)",
                      s_window, s_set.span, s_set.span, s_cold, s_set.span, drift, s_passed, s_failed);
    }
    if (s_set.mash)
        std::fprintf(stderr, "%s mash_edges=%u\n", line, s_mash_edges);
    else
        std::fprintf(stderr, "%s\n", line);
    end_window();
}

// Runs at the end of each replayed frame. It feeds in the recorded pads, digests the machine and
// then compares according to s_pass. The pads go in before the digest so that the digested state
// already includes them.
void resimulate_frame() {
    const uint32_t i = s_index;
    if (i >= s_set.span) return;
    const Record& rec = s_recording[i];
    // Eight slots are recorded, but only the first two are fed back.
    for (int slot = 0; slot < 2; ++slot) {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(rec.w) + slot * 8;
        // The slot was not noted in this frame while recording, so there is no input to apply.
        if (!p[7]) continue;
        PsxNetPad pad{};
        // Low byte first, as psx_selfcheck_note_pad stored it: bytes 0xEF and 0xFF give 0xFFEF.
        pad.buttons = static_cast<uint16_t>(p[0] | (p[1] << 8));
        std::memcpy(pad.axes, p + 2, 4);
        pad.kind = p[6] >= 4 ? 0 : p[6];
        pad.valid = 1;
        psx_pad_apply_to_sio(static_cast<unsigned>(slot), &pad);
    }
    std::memcpy(s_staged, rec.w, sizeof s_staged);
    Record now;
    take_digests(&now);
    char parts[128];
    // Priming replays run the same frames without comparing anything. With prime = 2, the first
    // one leaves 1 and arms another; the second leaves 0, clears s_warming and arms the first
    // counted reload. With prime = 0 this branch is never entered.
    if (s_warming) {
        if (++s_index >= s_set.span) {
            if (--s_prime_left > 0) {
                std::fprintf(stderr, "corvantix: selfcheck win#%u ambient-prime pass done (%u left)\n", s_window,
                             s_prime_left);
            } else {
                std::fprintf(stderr, "corvantix: selfcheck win#%u ambient-prime done — starting counted resims\n",
                             s_window);
                s_warming = false;
                s_pass = 0;
            }
            arm_reload();
        }
        return;
    }
    FrameRef& ref = s_ref[i];
    if (s_pass == 1) {
        fill_ref(ref, now);
        // The increment sits behind the && so that only differing frames are counted, and its old
        // value 0 picks out the first one, whose index and part names go into the verdict.
        if (psx_selfcheck_parts_diff(rec.w, now.w, parts, sizeof parts) && s_drift++ == 0) {
            s_drift_first = i;
            std::snprintf(s_drift_parts, sizeof s_drift_parts, "%s", parts);
        }
    } else if (s_pass == 2) {
        if (psx_selfcheck_parts_diff(ref.rec.w, now.w, parts, sizeof parts) && s_cold++ == 0) {
            s_cold_first = i;
            std::fprintf(stderr, "corvantix: selfcheck win#%u COLD idx=%u parts=%s raw_pc=%08x/%08x\n", s_window, i,
                         parts, ref.pc, s_cpu->pc);
            char label[48];
            std::snprintf(label, sizeof label, "win#%u cold idx=%u", s_window, i);
            gpr_report(label, ref.gpr, s_cpu->gpr);
        }
        // Replaces the pass 1 entry after the comparison, so pass 3 is measured against pass 2.
        // Doing this earlier would compare the frame with itself.
        fill_ref(ref, now);
    } else {
        if (psx_selfcheck_parts_diff(ref.rec.w, now.w, parts, sizeof parts)) {
            // Every differing frame of pass 3 gets its own line, while registers are dumped for
            // the first only. In d_cyc the unsigned difference is cast to signed, so a replay five
            // cycles short prints -5.
            const uint64_t cyc = psx_cycle_count;
            const uint32_t csv = interrupts_get_cycles_since_vblank();
            std::fprintf(stderr,
                         "corvantix: selfcheck win#%u DIVERGE idx=%u parts=%s core=%08x/%08x ram=%08x/%08x "
                         "cpu=%08x/%08x clk=%08x/%08x av=%08x/%08x cd=%08x/%08x sioT=%08x/%08x cyc=%llu/%llu "
                         "d_cyc=%lld csv=%u/%u host_f=%llu raw_pc=%08x/%08x\n",
                         s_window, i, parts, ref.rec.w[22], now.w[22], ref.rec.w[19], now.w[19], ref.rec.w[16],
                         now.w[16], ref.rec.w[17], now.w[17], ref.rec.w[23], now.w[23], ref.rec.w[25], now.w[25],
                         ref.rec.w[31], now.w[31], static_cast<unsigned long long>(ref.cycle),
                         static_cast<unsigned long long>(cyc), static_cast<long long>(cyc - ref.cycle), ref.csv, csv,
                         static_cast<unsigned long long>(s_frame_count), ref.pc, s_cpu->pc);
            if (s_warm++ == 0) {
                s_warm_first = i;
                char label[48];
                std::snprintf(label, sizeof label, "win#%u idx=%u", s_window, i);
                gpr_report(label, ref.gpr, s_cpu->gpr);
            }
        }
    }
    if (++s_index < s_set.span) return;
    if (s_pass == 1) {
        if (s_set.fault) {
            // With a span of 32 this flips bit 0 of the ram digest in entry 16. Pass 2 compares
            // with the altered entry and then overwrites it, so the change touches the cold count
            // and not the warm one.
            s_ref[s_set.span / 2].rec.w[19] ^= 1u;
            std::fprintf(stderr, "corvantix: selfcheck win#%u fault injected idx=%u\n", s_window, s_set.span / 2);
        }
        arm_reload();
    } else if (s_pass == 2) {
        arm_reload();
    } else {
        verdict();
    }
}

// Decides whether a snapshot may resume at pc. Null, unaligned and exception vector addresses are
// refused, then addresses the dispatcher or the interrupt code cannot resume at. What remains must
// lie in the BIOS range or in RAM above the first 4 KB: 0x80010000 maps to 0x10000 and passes the
// range test, 0x80000500 maps to 0x500 and fails.
bool candidate_ok(uint32_t pc) {
    if (pc == 0 || (pc & 3u) || pc == 0x80000000u || pc == 0x80000080u || pc == 0xBFC00180u) return false;
    if (!psx_is_dispatchable(pc) || !psx_irq_resume_context_snapshot_safe_at(pc)) return false;
    if ((pc & 0xFFF00000u) == 0xBFC00000u) return true;
    const uint32_t phys = pc & 0x1FFFFFFFu;
    return phys >= 0x1000u && phys < g_psx_ram_size;
}

void take_snapshot(CPUState* cpu, uint32_t given) {
    // In order of preference; the first usable one wins. The log adds "(picked)" when it is not
    // the pc the poll passed in.
    const uint32_t candidates[] = {given, psx_last_irq_check_pc(), psx_compiled_irq_resume_pc(), cpu->gpr[31], cpu->pc};
    uint32_t pc = 0;
    for (uint32_t c : candidates)
        if (candidate_ok(c)) {
            pc = c;
            break;
        }
    // Not an error: the phase stays 2, so the next interrupt check tries again until the deadline
    // in finish_frame passes.
    if (!pc) return;
    // The chosen resume address goes into a copy, so the running machine keeps its own pc.
    CPUState copy = *cpu;
    copy.pc = pc;
    std::free(s_snap);
    s_snap = nullptr;
    s_snap_len = 0;
    if (!boot_state_save_buffer_raw(&copy, s_bios, s_entry, &s_snap, &s_snap_len)) {
        abort_window("snap save failed");
        return;
    }
    // Taken in the middle of a frame. The end of this same frame raises s_counter by one and
    // becomes the first record.
    s_snap_counter = s_counter;
    s_snap_csv = interrupts_get_cycles_since_vblank();
    s_snap_host_f = s_frame_count;
    set_phase(3);
    std::fprintf(stderr, "corvantix: selfcheck win#%u snap boundary=%u pc=0x%08x bytes=%zu span=%u csv=%u host_f=%llu%s\n",
                 s_window, s_counter, pc, s_snap_len, s_set.span, s_snap_csv,
                 static_cast<unsigned long long>(s_snap_host_f), pc != given ? " (picked)" : "");
}

// The machine right after a counted reload: pass 1 keeps it as the reference, later passes
// compare with it, so a reload that restores differently shows before any frame runs.
void post_load_report(const CPUState* cpu) {
    Record now;
    take_digests(&now);
    const int ovl = overlay_loader_registered_count(), freeze = overlay_loader_load_frozen();
    if (s_pass == 1) {
        s_post_load.rec = now;
        std::memcpy(s_post_load.gpr, cpu->gpr, sizeof s_post_load.gpr);
        s_post_load.pc = cpu->pc;
        s_post_load.cycle = psx_cycle_count;
        s_post_load_host_f = s_frame_count;
        s_post_load_valid = true;
        std::fprintf(stderr,
                     "corvantix: selfcheck win#%u replay#1 begin pc=0x%08x span=%u post_load core=%08x ram=%08x "
                     "cpu=%08x clk=%08x cyc=%llu host_f=%llu ovl=%d freeze=%d\n",
                     s_window, cpu->pc, s_set.span, now.w[22], now.w[19], now.w[16], now.w[17],
                     static_cast<unsigned long long>(psx_cycle_count), static_cast<unsigned long long>(s_frame_count),
                     ovl, freeze);
        return;
    }
    if (!s_post_load_valid) {
        std::fprintf(stderr, "corvantix: selfcheck win#%u replay#%d begin pc=0x%08x span=%u\n", s_window, s_pass,
                     cpu->pc, s_set.span);
        return;
    }
    const FrameRef& ref = s_post_load;
    char parts[128];
    const bool mismatch = psx_selfcheck_parts_diff(ref.rec.w, now.w, parts, sizeof parts) != 0;
    std::fprintf(stderr,
                 "corvantix: selfcheck win#%u replay#%d begin pc=0x%08x span=%u post_load %s parts=%s core=%08x/%08x "
                 "ram=%08x/%08x cpu=%08x/%08x clk=%08x/%08x cyc=%llu/%llu host_f=%llu/%llu ovl=%d freeze=%d\n",
                 s_window, s_pass, cpu->pc, s_set.span, mismatch ? "MISMATCH" : "MATCH", mismatch ? parts : "-",
                 ref.rec.w[22], now.w[22], ref.rec.w[19], now.w[19], ref.rec.w[16], now.w[16], ref.rec.w[17],
                 now.w[17], static_cast<unsigned long long>(ref.cycle), static_cast<unsigned long long>(psx_cycle_count),
                 static_cast<unsigned long long>(s_post_load_host_f), static_cast<unsigned long long>(s_frame_count),
                 ovl, freeze);
    // Registers are compared a second time on their own, so a difference the part digests miss
    // still shows, under the label post_load_gpr.
    char label[48];
    if (mismatch) {
        std::snprintf(label, sizeof label, "win#%u post_load", s_window);
        gpr_report(label, ref.gpr, cpu->gpr);
    } else if (std::memcmp(ref.gpr, cpu->gpr, sizeof ref.gpr) != 0) {
        std::snprintf(label, sizeof label, "win#%u post_load_gpr", s_window);
        gpr_report(label, ref.gpr, cpu->gpr);
    }
    // pc needs its own test because take_digests clears it before digesting.
    if (ref.pc != cpu->pc)
        std::fprintf(stderr, "corvantix: selfcheck win#%u post_load PC 0x%08x vs 0x%08x\n", s_window, ref.pc, cpu->pc);
}

}  // namespace

// Collects counters and flags from around the machine just before a reload. Logged for each pass,
// they help to tell what differed outside the snapshot when two replays disagree.
SelfcheckAmbient psx_selfcheck_ambient_now(void) {
    SelfcheckAmbient a{};
    const PsxIrqResumeContextHooks* resume = psx_irq_resume_context_hooks();
    // This hook is optional; 0 is reported when none is installed.
    a.dirty_resume = resume->safe_resume_pc ? resume->safe_resume_pc() : 0;
    a.irq_resume = psx_compiled_irq_resume_pc();
    a.irq_chk_pc = psx_last_irq_check_pc();
    a.irq_chk_cyc = psx_last_irq_check_cycle();
    a.tot_chk = psx_interrupt_total_checks();
    a.fast_m = psx_interrupt_fast_maintenance();
    a.code_gen = g_dirty_ram_code_gen;
    a.stores = g_guest_store_count;
    a.irqctx = g_irqctx_seq;
    a.ls_sup = g_ls_suppress_record;
    a.ls_mode = g_ls_mode;
    a.idle_skip = g_idle_skip_enabled ? 1 : 0;
    a.ovl = overlay_loader_registered_count();
    a.txt_div = dirty_ram_text_diverged_pages();
    uint64_t kb[8] = {};
    psx_kernel_bless_stats(kb);
    a.kb_clean = kb[1];
    a.kb_mism = kb[2];
    return a;
}

// Returns what snprintf returns: the full length of the text, which can exceed size when the line
// was cut.
int psx_selfcheck_format_ambient(char* out, size_t size, uint32_t window, int pass, const char* via,
                                 const SelfcheckAmbient& a) {
    using ull = unsigned long long;
    return std::snprintf(out, size,
                         "corvantix: selfcheck win#%u load ambient pre pass=%d via=%s dirty_resume=%08x irq_resume=%08x "
                         "irq_chk_pc=%08x irq_chk_cyc=%llu tot_chk=%llu fast_m=%u code_gen=%u stores=%llu irqctx=%llu "
                         "ls_sup=%d ls_mode=%d idle_skip=%d ovl=%d txt_div=%u kb_clean=%llu kb_mism=%llu\n",
                         window, pass, via ? via : "", a.dirty_resume, a.irq_resume, a.irq_chk_pc,
                         static_cast<ull>(a.irq_chk_cyc), static_cast<ull>(a.tot_chk), a.fast_m, a.code_gen,
                         static_cast<ull>(a.stores), static_cast<ull>(a.irqctx), a.ls_sup, a.ls_mode, a.idle_skip,
                         a.ovl, a.txt_div, static_cast<ull>(a.kb_clean), static_cast<ull>(a.kb_mism));
}

namespace {

void reload(CPUState* cpu, const char* via) {
    s_present_reload = false;
    char ambient[512];
    // Priming loads are shown as pass 0. Counted ones show s_pass + 1, because s_pass rises only
    // after the load has succeeded.
    psx_selfcheck_format_ambient(ambient, sizeof ambient, s_window, s_warming ? 0 : s_pass + 1, via,
                                 psx_selfcheck_ambient_now());
    std::fputs(ambient, stderr);
    // Saved before anything is overwritten. If even this save fails, the machine is still
    // untouched and the window can simply be dropped.
    uint8_t* backup = nullptr;
    size_t backup_len = 0;
    if (!boot_state_save_buffer_raw(cpu, s_bios, s_entry, &backup, &backup_len)) {
        abort_window("snap load failed");
        return;
    }
    bool loaded;
    if (s_fail_next_reload) {
        // Test hook: a load that fails after it started overwriting the machine.
        s_fail_next_reload = 0;
        if (g_psx_ram) std::memset(g_psx_ram, 0xEE, 4096);
        psx_code_write_gen_move();
        cpu->gpr[4] ^= 0xDEADBEEFu;
        loaded = false;
    } else {
        loaded = boot_state_load_buffer_quiet(s_snap, s_snap_len, s_bios, s_entry, cpu) != 0;
    }
    if (!loaded) {
        // Putting the backup back is itself a load, so the cycle and interrupt resync must follow
        // here just as after a successful one.
        boot_state_load_buffer_quiet(backup, backup_len, s_bios, s_entry, cpu);
        std::free(backup);
        psx_cycles_resync_after_restore(cpu);
        interrupts_resync_after_restore();
        abort_window("snap load failed");
        return;
    }
    std::free(backup);
    psx_cycles_resync_after_restore(cpu);
    interrupts_resync_after_restore();
    // Written after the resync calls, so the value from the snapshot stands whatever those calls
    // set. Without the same vblank phase and frame count, each replay would start from a different
    // point.
    interrupts_set_cycles_since_vblank(s_snap_csv);
    s_frame_count = s_snap_host_f;
    overlay_loader_clear_lazy_miss();
    spu_cd_audio_reset();
    psx_frontend_on_rb_snap_loaded();
    // The frame the reload interrupted never finishes its present: its guard and deferred
    // present would otherwise hold back the first re-simulated one.
    gpu_vblank_release_present_flush_guard();
    gpu_vblank_clear_deferred_present();
    s_index = 0;
    s_cpu = cpu;
    if (s_warming) {
        set_phase(5);
        std::fprintf(stderr, "corvantix: selfcheck win#%u ambient-prime begin pc=0x%08x span=%u via=%s\n", s_window,
                     cpu->pc, s_set.span, via);
    } else {
        // First counted reload of the window: clear the mismatch counts and the old post-load
        // reference here, since the previous window leaves its values behind.
        if (s_pass == 0) {
            s_drift = s_drift_first = s_cold = s_cold_first = s_warm = s_warm_first = 0;
            s_drift_parts[0] = 0;
        }
        if (s_pass == 0) s_post_load_valid = false;
        set_phase(5);
        ++s_pass;
        post_load_report(cpu);
    }
    // Must stay last. With the scheduler loop running, the resume leaves this frame without
    // returning, so the backup has to be freed and all state set by now, and no local here may
    // rely on a destructor. Otherwise the resume address is only armed.
    if (psx_scheduler_loop_running())
        psx_scheduler_resume_at(cpu->pc);
    else
        psx_scheduler_arm_resume(cpu->pc);
}

}  // namespace

extern "C" {

void psx_selfcheck_init(CPUState* cpu, uint32_t bios_checksum, uint32_t entry_pc) {
    set_phase(0);
    const char* on = std::getenv("PSX_RB_SELFCHECK");
    if (!on || !*on || on[0] == '0') return;
    // A reload restarts the guest through the scheduler, so without it the check stays in phase 0.
    if (!psx_hle_scheduler_enabled()) {
        std::fprintf(stderr, "corvantix: selfcheck disabled — requires the HLE scheduler (rewind longjmp)\n");
        return;
    }
    s_cpu = cpu;
    s_bios = bios_checksum;
    s_entry = entry_pc;
    Settings st;
    st.interval = env_u32("PSX_RB_SELFCHECK_INTERVAL", 600);
    st.interval = st.interval < 120 ? 120 : (st.interval > 1000000 ? 1000000 : st.interval);
    st.span = env_u32("PSX_RB_SELFCHECK_SPAN", 32);
    // The upper limit protects the fixed arrays. A request of 500 becomes 120, and 0 becomes 4.
    st.span = st.span < 4 ? 4 : (st.span > kMaxSpan ? kMaxSpan : st.span);
    st.fault = env_on("PSX_RB_SELFCHECK_FAULT");
    st.prime = env_u32("PSX_RB_SELFCHECK_PRIME", 1);
    if (st.prime > 4) st.prime = 4;
    st.mash = env_on("PSX_RB_SELFCHECK_MASH");
    st.rate = env_u32("PSX_RB_SELFCHECK_MASH_RATE", 75);
    st.rate = st.rate == 0 ? 1 : (st.rate > 100 ? 100 : st.rate);
    st.seed = env_u32("PSX_RB_SELFCHECK_MASH_SEED", 0xC0FFEE);
    // A zero seed would leave the generator in the state it cannot leave by itself.
    if (st.seed == 0) st.seed = 1;
    s_set = st;
    // Test hook: the first reload fails after overwriting part of the machine.
    s_fail_next_reload = env_on("CORVANTIX_TEST_SELFCHECK_FAIL_RELOAD");
    s_mash_word = 0xFFFF;
    s_mash_hold = 0;
    s_mash_edges = 0;
    s_mash_served = -1;
    s_mash_state = st.seed;
    set_phase(1);
    s_counter = 0;
    s_next_window = 900;
    s_window = s_passed = s_failed = 0;
    if (g_idle_skip_enabled) {
        psx_idle_skip_set_enabled(0);
        std::fprintf(stderr, "corvantix: selfcheck — idle_skip forced off\n");
    }
    std::fprintf(stderr, "corvantix: selfcheck enabled interval=%u span=%u fault=%d prime=%u mash=%d rate=%u seed=%u\n",
                 st.interval, st.span, st.fault, st.prime, st.mash, st.rate, st.seed);
}

// These queries rely on the numeric order of the phases. A new phase must get a number that fits
// all of the ranges below.
int psx_selfcheck_enabled(void) { return s_phase != 0; }
int psx_selfcheck_defer_present(void) { return s_phase >= 2; }
int psx_selfcheck_resim_active(void) { return s_phase >= 3; }
int psx_selfcheck_input_locked(void) { return s_phase >= 3; }
int psx_selfcheck_replay_input(void) { return s_phase >= 4; }
// During phase 4 the answer turns true only after flush_load has cleared s_present_reload.
int psx_selfcheck_wants_poll(void) { return s_phase == 2 || (s_phase == 4 && !s_present_reload); }

void psx_selfcheck_note_pad(int slot, uint16_t buttons, uint8_t a0, uint8_t a1, uint8_t a2, uint8_t a3, uint8_t kind) {
    // Phase 2 is accepted as well because the snapshot can land in the middle of a frame: pads
    // noted before it still belong to the first record. A second call for a slot in the same frame
    // replaces the first.
    if ((s_phase != 2 && s_phase != 3) || slot < 0 || slot > 7) return;
    uint8_t* p = s_staged[slot];
    p[0] = static_cast<uint8_t>(buttons);
    p[1] = static_cast<uint8_t>(buttons >> 8);
    p[2] = a0;
    p[3] = a1;
    p[4] = a2;
    p[5] = a3;
    p[6] = kind;
    p[7] = 1;
}

int psx_selfcheck_mash_override(uint16_t* buttons) {
    if (!s_set.mash || s_phase < 1 || s_phase > 3 || !buttons) return 0;
    // Draws at most once per frame, so repeated calls within a frame all get the same word and the
    // random sequence does not depend on how often pads are read.
    if (static_cast<int64_t>(s_counter) != s_mash_served) {
        s_mash_served = s_counter;
        const uint16_t before = s_mash_word;
        if (s_mash_hold > 0) {
            --s_mash_hold;
        } else {
            const uint32_t r1 = psx_selfcheck_xorshift(&s_mash_state);
            // With rate 75, a remainder of 80 releases everything for this frame and up to two
            // more; a remainder of 10 presses something.
            if (r1 % 100 >= s_set.rate) {
                s_mash_word = 0xFFFF;
                s_mash_hold = psx_selfcheck_xorshift(&s_mash_state) % 3;
            } else {
                static const uint16_t sc_mash_bits[12] = {0x0010, 0x0040, 0x0080, 0x0020, 0x1000, 0x2000,
                                                          0x4000, 0x8000, 0x0400, 0x0800, 0x0100, 0x0200};
                const uint32_t extra = psx_selfcheck_xorshift(&s_mash_state) % 3;
                uint16_t pressed = 0;
                // One to three draws, and the same bit may come up twice, so fewer buttons than
                // draws can result.
                for (uint32_t k = 0; k < 1 + extra; ++k) pressed |= sc_mash_bits[psx_selfcheck_xorshift(&s_mash_state) % 12];
                if (psx_selfcheck_xorshift(&s_mash_state) % 100 < 8) pressed |= 0x0008;
                // A pressed button is a 0 bit: pressed 0x4010 becomes 0xBFEF. The word is then
                // held for one to three further frames.
                s_mash_word = static_cast<uint16_t>(~pressed);
                s_mash_hold = psx_selfcheck_xorshift(&s_mash_state) % 3 + 1;
            }
        }
        if (s_mash_word != before) ++s_mash_edges;
    }
    *buttons = s_mash_word;
    return 1;
}

// Runs once per finished frame and moves the phases forward, except for the snapshot and the
// reload, which wait for psx_selfcheck_poll.
void psx_selfcheck_finish_frame(int defer) {
    if (s_phase == 0) return;
    if (psx_netplay_active()) {
        std::fprintf(stderr, "corvantix: selfcheck off (netplay active)\n");
        // Switches off for good instead of calling end_window, which would return to phase 1 and
        // schedule another window.
        std::free(s_snap);
        s_snap = nullptr;
        overlay_loader_set_load_freeze(0);
        set_phase(0);
        return;
    }
    // The re-simulated frame ended: the scheduler's next resume is an ordinary one again.
    if (s_phase == 5) psx_scheduler_top_level_resume_clear();
    ++s_counter;
    switch (s_phase) {
    case 1: {
        GpuDisplayInfo info{};
        gpu_get_display_info(&info);
        // Without a configured game entry the native kernel boots the disc's program directly:
        // there is no BIOS phase to wait out.
        const bool started = fntrace_is_game_started() || !fntrace_game_entry_known();
        // A window opens only when nothing else is competing for the frame. If a condition fails,
        // it is tested again at the next frame end, so the window is late but not lost.
        if (s_counter >= s_next_window && !defer && started && !info.depth24 &&
            !savestate_pending()) {
            ++s_window;
            clear_staged();
            // Stays on for the whole window; end_window or the netplay exit lifts it.
            overlay_loader_set_load_freeze(1);
            set_phase(2);
            s_deadline = s_counter + 10;
        }
        break;
    }
    case 2:
        // No snapshot was taken in this frame, so its pads belong to no record and must not leak
        // into the first one.
        clear_staged();
        if (s_counter > s_deadline) abort_window("no BB-edge save opportunity");
        break;
    case 3: {
        // With a snapshot at counter 1000 and a span of 32, counter 1001 gives k = 1 and fills
        // entry 0; counter 1032 gives k = 32, fills entry 31 and arms the first reload.
        const uint32_t k = s_counter - s_snap_counter;
        if (savestate_pending()) {
            abort_window("user savestate during record");
            break;
        }
        if (k >= 1 && k - 1 < s_set.span) take_digests(&s_recording[k - 1]);
        clear_staged();
        if (k >= s_set.span) {
            s_pass = 0;
            s_prime_left = s_set.prime;
            s_warming = s_set.prime != 0;
            arm_reload();
        }
        break;
    }
    case 4:
        if (s_counter > s_deadline) abort_window("no BB-edge load opportunity");
        break;
    case 5:
        if (savestate_pending())
            abort_window("user savestate during replay");
        else
            resimulate_frame();
        break;
    default:
        break;
    }
}

// Called at the guest's interrupt check. It does nothing unless a snapshot or a reload is due, and
// in the reload case it may not return to its caller.
void psx_selfcheck_poll(CPUState* cpu, uint32_t pc) {
    if (!cpu || psx_netplay_active()) return;
    if (s_phase == 2) {
        s_cpu = cpu;
        take_snapshot(cpu, pc);
    } else if (s_phase == 4) {
        if (!s_snap) {
            abort_window("no snap blob");
            return;
        }
        // The reload waits for the present of the frame that armed it to finish; the next
        // interrupt check after that performs it.
        if (!s_present_reload) reload(cpu, "poll");
    }
}

// Marks the point where the present of the arming frame is done. It performs no load itself; it
// clears the hold and refreshes the pending flag so that the interrupt check polls again.
void psx_selfcheck_flush_load(void) {
    if (s_phase != 4 || !s_present_reload || psx_netplay_active()) return;
    if (!s_cpu) {
        abort_window("load with null cpu");
        return;
    }
    if (!s_snap) {
        abort_window("no snap blob");
        return;
    }
    s_present_reload = false;  // performed at the next interrupt check
    savestate_refresh_pending_flag();
}

}  // extern "C"
