// The overlay loader's tables and settings, its start and reset, and the helpers its files share.
// Its parts: overlay_cache_scan.cpp (the shard cache, the lazy manifest index, the image warm-up
// and region loads), overlay_shard_load.cpp (trust checks, loading, candidates),
// overlay_dispatch.cpp (native dispatch and interrupt checks), overlay_units.cpp (session gate,
// publications, code units) and overlay_loader_readers.cpp (switches, counters and dumps).
#include "overlay/overlay_loader.h"
#include "overlay/data_shards.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/bios_dispatch.h"
#include "machine/native_contract.h"
#include "core/dispatch_switches.h"
#include "core/interp/interp.h"
#include "machine/debug_hooks.h"
#include "machine/dirty_ram.h"
#include "machine/interrupts.h"
#include "machine/idle_skip.h"
#include "machine/memory.h"
#include "machine/overlay_watch.h"
#include "machine/psx_cycles.h"
#include "machine/traps.h"
#include "mods/mod_dispatch_hooks.h"
#include "machine/call_units.h"
#include "overlay/overlay_callbacks.h"
#include "overlay/overlay_elf.h"
#include "overlay/overlay_fingerprint.h"
#include "machine/overlay_hooks.h"
#include "overlay/overlay_manifest.h"
#include "overlay/overlay_path_canon.h"
#include "gte/overlay_shadow_diff.h"
#include "platform/dynlib.h"
#include "platform/env.h"
#include "platform/trusted_file.h"
#include "disc/disc_change_services.h"
#include "overlay/overlay_loader_state.h"

extern "C" {
int32_t g_overlay_loader_active = 0;
}

namespace cvx_overlay {

Candidate g_cand[kCandCap];
int32_t g_cand_count = 0;
int32_t g_valid_count = 0;
// Indexed by Candidate::dll; call_candidate_function() installs the function of the library it is
// about to enter.
void (*g_flush_table[kCacheCap])(void);

using cvx::platform::dynlib_close;
using cvx::platform::dynlib_symbol;

// Room for a message naming two paths as long as the system opens: one cut would name another.
char s_msg[12288];

// ---- settings and identity ----
std::string s_root, s_game, s_canon_root;
uint32_t s_config_hash = 0;
bool s_canon_known = false;

// ---- cache index ----
std::vector<CacheEntry> s_cache;

// ---- lazy manifest index ----
std::vector<LazyRow> s_rows;
// Heads of index chains through s_rows, keyed by hash16() of the physical entry. Index 0 is a
// valid row, so an empty chain is -1 and the table needs reset_tables() before use.
int32_t s_hash_head[65536];
int32_t s_bundle_head[kCacheCap];
std::vector<Link> s_lazy_links;
int32_t s_lazy_page_head[kPages], s_lazy_page_tail[kPages];
bool s_lazy_overflow = false;
// One bit per aligned word below kPhysLimit, set by set_exact_bit() and read by
// overlay_loader_is_candidate().
uint32_t s_exact_bits[(kPhysLimit / 4) / 32];

// ---- candidates ----
EntrySlot s_entry_index[65536];
Link s_cand_links[kCandLinkCap];
int32_t s_cand_link_count = 0;
int32_t s_cand_page_head[kPages], s_cand_page_tail[kPages];
bool s_range_overflow = false;
// Starts at 1 so that range cache entries cleared to generation 0 do not match.
uint32_t s_range_gen = 1;

std::vector<std::string> s_loaded_paths;
std::vector<LoadedPair> s_pairs;
int32_t s_dlls_with_cands = 0;
uint64_t s_no_manifest = 0, s_cand_overflow = 0, s_pair_aliases = 0;
uint64_t s_load_us_last = 0, s_load_us_max = 0, s_load_us_total = 0;

// ---- dispatch ----
uint64_t s_miss[2][10];
uint64_t s_disp_native = 0, s_disp_interp = 0, s_gen_fastpath = 0, s_rehashes = 0, s_rehash_miss = 0;
uint64_t s_revalidations = 0, s_invalidations = 0, s_stale_blocked = 0, s_would_run_native = 0;
uint64_t s_native_block_hits = 0, s_diffgate_interp = 0, s_segment_native = 0, s_segment_alias_interp = 0;
uint64_t s_self_mods = 0;
uint32_t s_last_smc_pc = 0, s_last_smc_addr = 0, s_last_smc_size = 0;
MissEntry s_miss_cache[16384];
// Both counters skip 0, the generation found in a wiped miss cache.
uint32_t s_code_write_gen = 1, s_loader_gen = 1;
RangeCacheEntry s_range_cache[16384];
// Indices into g_cand of the native functions now running, innermost last.
int32_t s_active[kActiveCap];
int32_t s_active_depth = 0;
uint32_t s_native_inprogress = 0;
RingEntry s_ring[kRingSize];
uint64_t s_ring_seq = 0, s_calls_total = 0;
bool s_hot_on = false;
HotSlot s_hot[256];
uint32_t s_block[kBlockCap];
int s_block_count = 0;

// Interrupt settings.
bool s_irq_suppress = false, s_irq_no_cdrom = false, s_irq_defer_cdrom = false, s_irq_post_pump = false;
uint32_t s_irq_rate = 0, s_irq_budget = 0;
// ~0 means that no check has been made yet, so the budget lets the first one pass.
uint64_t s_irq_last_cycle = ~0ull, s_irq_calls = 0, s_irq_suppressed = 0;
uint64_t s_ci_skip_unit = 0, s_ci_skip_supp = 0, s_ci_skip_none = 0, s_ci_skip_sr = 0, s_ci_skip_deliv = 0,
         s_ci_enter = 0;
// This switch and the next are read from the environment on first use; -1 marks them unread.
int s_unit_irq_defer = -1;
int s_unit_defer = -1;

// ---- image warm-up ----
WarmSlot s_warm[kCacheCap];
std::atomic<int32_t> g_overlay_image_warm_pending{0};
std::atomic<int32_t> g_overlay_image_warm_loaded{0};
bool s_table_found_full = false;
std::chrono::steady_clock::time_point s_warm_not_before;

// ---- session gate, units ----
std::atomic<uint32_t> s_session_gate{0};
int32_t s_dispatch_depth = 0;
bool s_dispatch_seen = false;
int s_freeze = 0;
std::vector<uint32_t> s_checked_regions;
bool s_last_file_found = false;
uint32_t s_last_region_crc = 0;
int32_t s_r0_ci = -1;
uint32_t s_r0_write_gen = 0, s_last_reval_crc = 0;
uint32_t s_probe_pc = 0;
uint64_t s_probe_count = 0;
int32_t s_probe_pick = -1, s_probe_outcome = -1;
bool s_probe_wanted = false;
bool s_admission = false, s_rescan_admitted = false;
std::vector<std::string> s_admitted;
overlay_code_observer_fn s_observer = nullptr;

// ---- helpers ----

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

void set_exact_bit(uint32_t phys) {
    if ((phys & 3u) || phys >= kPhysLimit) return;
    // One word of the map covers 32 instructions. Address 0x12344 is word 0x48D1, which gives map
    // word 0x246 and bit 17.
    s_exact_bits[(phys >> 2) >> 5] |= 1u << ((phys >> 2) & 31u);
}

uint32_t hash16(uint32_t phys) { return (phys * 0x9E3779B1u) & 0xFFFFu; }

// The start is folded into RAM by the mask, so mirrors are accepted, but the range may not run
// past the end. With 2 MiB, 0x201000 folds to 0x1000, while 0x1FFF00 with length 0x200 fails. The
// 64-bit sum keeps a huge length from wrapping into range.
bool range_fits_ram(uint32_t ps, uint32_t len) {
    return ps < kPhysLimit && len != 0 && static_cast<uint64_t>(ps & g_psx_ram_mask) + len <= g_psx_ram_size;
}

// The folder directly above the file names the segment, in any letter case: a file in "seg-kseg1"
// gives 0xA0000000. Any other folder, or a path without one, counts as KSEG0.
uint32_t segment_of_folder(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return 0x80000000u;
    const size_t prev = path.find_last_of('/', slash - 1);
    const std::string parent = lower(path.substr(prev == std::string::npos ? 0 : prev + 1,
                                                 slash - (prev == std::string::npos ? 0 : prev + 1)));
    if (parent == "seg-kuseg") return 0u;
    if (parent == "seg-kseg1") return 0xA0000000u;
    return 0x80000000u;
}

// Replaces ".so" only at the very end: "a.so" with ".json" gives "a.json", but "a.so.1" gives
// "a.so.1.json".
std::string with_ext(const std::string& path, const char* ext) {
    const size_t dot = path.rfind(".so");
    if (dot == std::string::npos || dot + 3 != path.size()) return path + ext;
    return path.substr(0, dot) + ext;
}

std::string file_name(const std::string& path) {
    const size_t s = path.find_last_of('/');
    return s == std::string::npos ? path : path.substr(s + 1);
}

bool is_loaded_path(const std::string& path) {
    for (const std::string& p : s_loaded_paths)
        if (p == path) return true;
    return false;
}

int cache_index_of(const std::string& path) {
    for (size_t i = 0; i < s_cache.size(); ++i)
        if (s_cache[i].path == path) return static_cast<int>(i);
    return -1;
}

// Makes every cached miss stale after the set of shards has changed. At the wrap the cache is
// wiped, because old entries could otherwise match the reused numbers.
void advance_loader_gen() {
    if (++s_loader_gen == 0) {
        std::memset(s_miss_cache, 0, sizeof s_miss_cache);
        s_loader_gen = 1;
    }
}

// Unit line of a cache path: the part after "<game>/", or the whole path without a game id.
std::string unit_line(const std::string& path) {
    if (s_game.empty()) return path;
    const std::string needle = "/" + lower(s_game) + "/";
    // Lower-casing keeps the length, so a position found in this copy is valid in the original
    // path. The last match counts: game "abc" and "/c/ABC/x/u.so" give "x/u.so".
    const std::string lp = lower(path);
    const size_t at = lp.rfind(needle);
    if (at == std::string::npos) return path;
    return path.substr(at + needle.size());
}

bool unit_admitted(const std::string& path) {
    // Both sides go through lower(), so letter case does not decide whether a unit is admitted.
    const std::string u = lower(unit_line(path));
    for (const std::string& a : s_admitted)
        if (lower(a) == u) return true;
    return false;
}

// Two shards are the same only if tier, provenance, id and every function agree, in the same
// order. Provenance -1 never equals anything, itself included. Range starts are compared without
// segment bits, so 0x80010000 and 0xA0010000 agree, whereas entries are compared in full.
bool pair_same(const LoadedPair& a, uint64_t id, const std::vector<OverlayManifestFunction>& fs, int tier, int prov) {
    if (prov == -1 || a.provenance == -1 || a.tier != tier || a.provenance != prov || a.id != id ||
        a.fs.size() != fs.size())
        return false;
    for (size_t i = 0; i < fs.size(); ++i) {
        const OverlayManifestFunction &x = a.fs[i], &y = fs[i];
        if (x.entry != y.entry || x.crc != y.crc || x.valid != y.valid || x.range_count != y.range_count) return false;
        for (int r = 0; r < x.range_count; ++r)
            if ((x.range_start[r] & 0x1FFFFFFFu) != (y.range_start[r] & 0x1FFFFFFFu) || x.range_len[r] != y.range_len[r])
                return false;
    }
    return true;
}

// Bit 0 of the gate closes the loader: dispatch then returns 0 and overlay_loader_init() does
// nothing.
bool sealed() { return (s_session_gate.load() & 1u) != 0; }

// The buffer holds the latest message only; each call overwrites the one before, and longer text
// is cut.
void logf(const char* fmt, ...) {
    static std::mutex s_msg_mutex;  // the publish-prepare thread logs too
    std::lock_guard<std::mutex> lock(s_msg_mutex);
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(s_msg, sizeof s_msg, fmt, ap);
    va_end(ap);
}

// Base 0 follows C notation: "0x10" is 16, "010" is 8. Trailing characters fail the parse, as in
// "12x", yet *out has been written by then, so callers must look at the result first.
bool parse_c_int(const std::string& s, uint64_t* out) {
    if (s.empty()) return false;
    char* end = nullptr;
    *out = std::strtoull(s.c_str(), &end, 0);
    return end && *end == 0;
}

// Only switches settings on or fills them in: a variable that is absent leaves the present value
// alone.
void read_env_settings() {
    s_hot_on = cvx::platform::env_flag_set_and_nonzero("PSX_RUNTIME_PERF_DIAG");
    if (const auto v = cvx::platform::env_get("PSX_NATIVE_BLOCK")) {
        std::string tok;
        int seeded = 0;
        // The added space ends the last word, so the loop needs no extra step after it.
        const std::string text = *v + " ";
        for (char ch : text) {
            if (ch == ' ' || ch == '\t' || ch == ',') {
                uint64_t n = 0;
                if (parse_c_int(tok, &n) && n != 0) {
                    // The add call may leave the list unchanged, so its growth is what gets
                    // counted.
                    const int before = s_block_count;
                    overlay_loader_native_block_add(static_cast<uint32_t>(n));
                    if (s_block_count > before) ++seeded;
                }
                tok.clear();
            } else {
                tok += ch;
            }
        }
        logf("PSX_NATIVE_BLOCK seeded %d native-block entr%s from '%s'", seeded, seeded == 1 ? "y" : "ies", v->c_str());
    }
    if (cvx::platform::env_flag_set_and_nonzero("PSX_OVERLAY_NATIVE_OFF")) {
        s_native_exec_flag = 0;
        logf("PSX_OVERLAY_NATIVE_OFF set: native overlay exec OFF from boot");
    }
    uint64_t n = 0;
    // Full suppression takes precedence, and the rate limit is not read then.
    if (cvx::platform::env_flag_set_and_nonzero("PSX_OVERLAY_IRQ_SUPPRESS")) {
        s_irq_suppress = true;
        s_irq_rate = 0;
        logf("PSX_OVERLAY_IRQ_SUPPRESS set: native overlay IRQ checks suppressed from boot");
    } else if (const auto r = cvx::platform::env_get("PSX_OVERLAY_IRQ_RATELIMIT"); r && !r->empty()) {
        s_irq_suppress = true;
        // A rate of 0 would mean that every check is suppressed, so zero or unreadable text
        // becomes 1, which lets each check pass.
        s_irq_rate = parse_c_int(*r, &n) && n != 0 ? static_cast<uint32_t>(n) : 1;
        logf("PSX_OVERLAY_IRQ_RATELIMIT set: native overlay IRQ checks every %u call(s)", s_irq_rate);
    }
    if (const auto b = cvx::platform::env_get("PSX_OVERLAY_IRQ_BUDGET"); b && !b->empty()) {
        s_irq_budget = parse_c_int(*b, &n) ? static_cast<uint32_t>(n) : 0;
        logf("PSX_OVERLAY_IRQ_BUDGET set: native overlay IRQ checks every %u guest cycle(s)", s_irq_budget);
    }
    if (cvx::platform::env_flag_set_and_nonzero("PSX_OVERLAY_IRQ_NO_CDROM")) {
        s_irq_no_cdrom = true;
        logf("PSX_OVERLAY_IRQ_NO_CDROM set: native overlay CDROM-only IRQ checks suppressed");
    }
    if (cvx::platform::env_flag_set_and_nonzero("PSX_OVERLAY_IRQ_DEFER_CDROM")) {
        s_irq_defer_cdrom = true;
        logf("PSX_OVERLAY_IRQ_DEFER_CDROM set: native overlay CDROM IRQ delivery deferred");
    }
    if (cvx::platform::env_flag_set_and_nonzero("PSX_OVERLAY_IRQ_POST_PUMP")) {
        s_irq_post_pump = true;
        logf("PSX_OVERLAY_IRQ_POST_PUMP set: native overlay dispatch-return IRQ pump enabled");
    }
    if (cvx::platform::env_flag_set_and_nonzero("PSX_OVERLAY_DIFF")) {
        g_diff_mode = 1;
        logf("PSX_OVERLAY_DIFF set: native/interp shadow diff ON from boot");
    }
    if (const auto a = cvx::platform::env_get("PSX_OVERLAY_DIFF_ADDR"); a && parse_c_int(*a, &n)) {
        g_diff_addr = static_cast<uint32_t>(n);
        logf("PSX_OVERLAY_DIFF_ADDR set: shadow diff restricted to 0x%08X", g_diff_addr);
    }
}

// Empties the cache index, the manifest index and the candidates together, because they refer to
// each other by index. Heads are set to -1 since 0 is a valid index, and entry slots to {0, -1},
// which is how exact_first() recognises an empty slot.
void reset_tables() {
    s_cache.clear();
    s_rows.clear();
    s_lazy_links.clear();
    g_cand_count = 0;
    g_valid_count = 0;
    std::fill(std::begin(s_hash_head), std::end(s_hash_head), -1);
    std::fill(std::begin(s_bundle_head), std::end(s_bundle_head), -1);
    for (EntrySlot& s : s_entry_index) s = {0, -1};
    std::fill(std::begin(s_cand_page_head), std::end(s_cand_page_head), -1);
    std::fill(std::begin(s_cand_page_tail), std::end(s_cand_page_tail), -1);
    std::fill(std::begin(s_lazy_page_head), std::end(s_lazy_page_head), -1);
    std::fill(std::begin(s_lazy_page_tail), std::end(s_lazy_page_tail), -1);
    s_cand_link_count = 0;
    s_range_overflow = false;
    for (RangeCacheEntry& r : s_range_cache) r = {0, 0, -1};
    std::memset(s_exact_bits, 0, sizeof s_exact_bits);
}

}  // namespace cvx_overlay

using namespace cvx_overlay;

extern "C" {

// Does nothing once the session is sealed or while a dispatch is running, as candidates in use
// could change underneath it. The callbacks are filled in before shards are loaded, and the loader
// is marked active last, so dispatch sees finished tables and settings.
void overlay_loader_init(const char* cache_root, const char* game_id, uint32_t config_hash) {
    if (sealed() || s_dispatch_depth > 0) return;
    s_dispatch_seen = false;
    static bool s_tables_ready = false;
    // The index tables need their -1 marks once before first use. A later start keeps the
    // candidates already loaded instead of emptying them.
    if (!s_tables_ready) {
        reset_tables();
        s_tables_ready = true;
    }
    // Held whole: a root cut to fit would name another folder, and shards would be looked for
    // (and folders made) there.
    s_root = std::string(cache_root ? cache_root : "");
    while (s_root.size() > 1 && s_root.back() == '/') s_root.pop_back();
    // Cache paths are kept in canonical form, so loaded paths and cache entries compare equal.
    if (std::string canon; overlay_path_canonical(s_root, &canon)) s_root = canon;
    s_game = std::string(game_id ? game_id : "").substr(0, 63);
    s_config_hash = config_hash;
    ds_init(s_root.c_str(), s_game.c_str());
    {
        // The canonical root is worked out again after a change of root; the flag is cleared under
        // the lock that guards it.
        std::lock_guard<std::mutex> lock(s_canon_mutex);
        s_canon_known = false;
    }
    fill_callbacks();
    // Sets a point five seconds ahead, before which the image warm-up is not to start.
    s_warm_not_before = std::chrono::steady_clock::now() + std::chrono::milliseconds(5000);
    scan_cache();
    load_bios_resident_shards();
    overlay_image_warm_seed_boot_text();
    read_env_settings();
    g_overlay_loader_active = 1;
    psx_dispatch_switch_set(PSX_DSW_OVERLAY_LOADER, 1);
}

void overlay_loader_reset_for_tests(void) {
    // Dispatch is switched off before the tables are emptied, and stays off until the next
    // overlay_loader_init().
    g_overlay_loader_active = 0;
    psx_dispatch_switch_set(PSX_DSW_OVERLAY_LOADER, 0);
    reset_tables();
    s_loaded_paths.clear();
    s_pairs.clear();
    s_dlls_with_cands = 0;
    s_no_manifest = s_cand_overflow = s_pair_aliases = 0;
    std::memset(s_miss, 0, sizeof s_miss);
    s_disp_native = s_disp_interp = s_gen_fastpath = s_rehashes = s_rehash_miss = 0;
    s_revalidations = s_invalidations = s_stale_blocked = s_would_run_native = 0;
    s_native_block_hits = s_diffgate_interp = s_segment_native = s_segment_alias_interp = s_self_mods = 0;
    // The generation counters keep running; zeroed entries cannot match them because the counters
    // never hold 0.
    std::memset(s_miss_cache, 0, sizeof s_miss_cache);
    std::memset(s_ring, 0, sizeof s_ring);
    s_ring_seq = s_calls_total = 0;
    s_active_depth = 0;
    s_native_inprogress = 0;
    s_block_count = 0;
    // Native execution is on by default, so a reset also undoes PSX_OVERLAY_NATIVE_OFF until the
    // environment is read again.
    s_native_exec_flag = 1;
    s_irq_suppress = s_irq_no_cdrom = s_irq_defer_cdrom = s_irq_post_pump = false;
    s_irq_rate = s_irq_budget = 0;
    s_irq_calls = s_irq_suppressed = 0;
    s_irq_last_cycle = ~0ull;
    s_ci_skip_unit = s_ci_skip_supp = s_ci_skip_none = s_ci_skip_sr = s_ci_skip_deliv = s_ci_enter = 0;
    // The read-once switches are read again, so a test may set them in its environment.
    s_unit_irq_defer = s_unit_defer = -1;
    g_call_unit_depth = 0;
    s_session_gate = 0;
    s_dispatch_seen = false;
    s_freeze = 0;
    s_admission = false;
    s_admitted.clear();
    s_checked_regions.clear();
    s_last_file_found = false;
    s_last_region_crc = 0;
    s_r0_ci = -1;
    s_r0_write_gen = s_last_reval_crc = 0;
    s_probe_pc = 0;
    s_probe_count = 0;
    s_probe_pick = s_probe_outcome = -1;
    g_diff_mode = 0;
    g_diff_addr = 0;
    s_msg[0] = 0;
    // Flush pointers belong to libraries of the earlier run and must not be called for a new one
    // that gets the same index.
    std::memset(g_flush_table, 0, sizeof g_flush_table);
    for (WarmSlot& w : s_warm) {
        // What the slot holds is released before the slot is marked idle and can be used again.
        warm_close(w);
        w.state.store(kWarmIdle);
    }
    s_table_found_full = false;
}

}  // extern "C"
