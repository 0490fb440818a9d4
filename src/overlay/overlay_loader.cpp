// The overlay loader: shard cache scan and lazy manifest index, loading shards into the
// candidate table, native dispatch, region loads, publications, code units and the
// interpreted-session gate.
//
// Trust: the shard cache is trusted like the executable itself, but only the files that are
// really in it. Every library is opened once (a regular file, no final link, owned by this user,
// writable by no one else), its canonical path must lie under the canonical cache root, and the
// loader then maps that same open file (/proc/self/fd/N) and reads its exports from it, so the
// checked file is the loaded file. No library is loaded before those checks; the cache's ABI
// preflight reads the dynamic symbol table from the file and never loads it.
#include "overlay/overlay_loader.h"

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
#include "core/contract.h"
#include "core/interp/interp.h"
#include "debug/debug_hooks.h"
#include "machine/dirty_ram.h"
#include "machine/interrupts.h"
#include "machine/idle_skip.h"
#include "machine/memory.h"
#include "machine/overlay_watch.h"
#include "machine/psx_cycles.h"
#include "machine/traps.h"
#include "mods/mod_dispatch_hooks.h"
#include "overlay/call_units.h"
#include "overlay/overlay_callbacks.h"
#include "overlay/overlay_elf.h"
#include "overlay/overlay_fingerprint.h"
#include "overlay/overlay_hooks.h"
#include "overlay/overlay_loader_internal.h"
#include "overlay/overlay_manifest.h"
#include "overlay/overlay_path_canon.h"
#include "overlay/overlay_shadow_diff.h"
#include "platform/dynlib.h"
#include "platform/env.h"
#include "platform/trusted_file.h"
#include "state/disc_change_services.h"

extern "C" {
int32_t g_overlay_loader_active = 0;
}

struct OverlayPublished {
    void* handle;
    int fd;
    std::string path;
};

namespace cvx_overlay {

Candidate g_cand[kCandCap];
int32_t g_cand_count = 0;
int32_t g_valid_count = 0;
void (*g_flush_table[kCacheCap])(void);

namespace {

using cvx::platform::dynlib_close;
using cvx::platform::dynlib_symbol;

constexpr uint32_t kPhysLimit = 0x800000u;
constexpr int kLazyRowCap = 65536;
constexpr int kLazyLinkCap = 524288;
constexpr int kCandLinkCap = 262144;
constexpr int kPages = 2048;
constexpr int kBlockCap = 64;
constexpr int kActiveCap = 64;
constexpr int kRingSize = 16384;
constexpr const char* kTiers[2] = {"gcc", "tcc"};
constexpr uint8_t kTierValue[2] = {2, 1};

char s_msg[256];

// ---- settings and identity ----
std::string s_root, s_game, s_canon_root;
uint32_t s_config_hash = 0;
bool s_canon_known = false;

// ---- cache index ----
struct CacheEntry {
    uint32_t region, region_crc, segment;
    uint64_t write_time;
    int32_t funcs, indexed;
    uint8_t tier, manifest_present, load_failed;
    int32_t bios_resident, suppressed, loaded_seen_count, loaded;
    std::string path;
};
std::vector<CacheEntry> s_cache;

// ---- lazy manifest index ----
struct LazyRow {
    int32_t ci;
    OverlayManifestFunction f;
    uint32_t sum;
    uint8_t state;
    int32_t next_hash, next_bundle;
};
std::vector<LazyRow> s_rows;
int32_t s_hash_head[65536];
int32_t s_bundle_head[kCacheCap];
struct Link {
    int32_t item, next;
};
std::vector<Link> s_lazy_links;
int32_t s_lazy_page_head[kPages], s_lazy_page_tail[kPages];
bool s_lazy_overflow = false;
uint32_t s_exact_bits[(kPhysLimit / 4) / 32];

// ---- candidates ----
struct EntrySlot {
    uint32_t entry;
    int32_t first;
};
EntrySlot s_entry_index[65536];
Link s_cand_links[kCandLinkCap];
int32_t s_cand_link_count = 0;
int32_t s_cand_page_head[kPages], s_cand_page_tail[kPages];
bool s_range_overflow = false;
uint32_t s_range_gen = 1;

std::vector<std::string> s_loaded_paths;
struct LoadedPair {
    uint64_t id;
    std::vector<OverlayManifestFunction> fs;
    int tier, provenance;
};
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
struct MissEntry {
    uint32_t pc, g0, g1, g2;
};
MissEntry s_miss_cache[16384];
uint32_t s_code_write_gen = 1, s_loader_gen = 1;
struct RangeCacheEntry {
    uint32_t key, gen;
    int32_t cand;
};
RangeCacheEntry s_range_cache[16384];
int32_t s_active[kActiveCap];
int32_t s_active_depth = 0;
uint32_t s_native_inprogress = 0;
struct RingEntry {
    uint32_t addr, crc, frame;
    uint64_t seq;
    uint32_t returned;
};
RingEntry s_ring[kRingSize];
uint64_t s_ring_seq = 0, s_calls_total = 0;
bool s_hot_on = false;
struct HotSlot {
    uint32_t entry;
    uint64_t count;
};
HotSlot s_hot[256];
uint32_t s_block[kBlockCap];
int s_block_count = 0;

// Interrupt settings.
bool s_irq_suppress = false, s_irq_no_cdrom = false, s_irq_defer_cdrom = false, s_irq_post_pump = false;
uint32_t s_irq_rate = 0, s_irq_budget = 0;
uint64_t s_irq_last_cycle = ~0ull, s_irq_calls = 0, s_irq_suppressed = 0;
uint64_t s_ci_skip_unit = 0, s_ci_skip_supp = 0, s_ci_skip_none = 0, s_ci_skip_sr = 0, s_ci_skip_deliv = 0,
         s_ci_enter = 0;
int s_unit_irq_defer = -1;

// ---- image warm-up ----
// Slot states: 0 idle, 1 queued, 2 loaded, 3 cancelled, -1 failed. The warm-up thread and the
// guest thread meet only through these atomics; the slots outlive every thread (static,
// trivially destructible).
enum : int { kWarmIdle = 0, kWarmQueued = 1, kWarmLoaded = 2, kWarmCancelled = 3, kWarmFailed = -1 };
struct WarmSlot {
    std::atomic<int> state;
    std::atomic<void*> handle;
};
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
    s_exact_bits[(phys >> 2) >> 5] |= 1u << ((phys >> 2) & 31u);
}

uint32_t hash16(uint32_t phys) { return (phys * 0x9E3779B1u) & 0xFFFFu; }

bool range_fits_ram(uint32_t ps, uint32_t len) {
    return ps < kPhysLimit && len != 0 && static_cast<uint64_t>(ps & g_psx_ram_mask) + len <= g_psx_ram_size;
}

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
    const std::string lp = lower(path);
    const size_t at = lp.rfind(needle);
    if (at == std::string::npos) return path;
    return path.substr(at + needle.size()).substr(0, 767);
}

bool unit_admitted(const std::string& path) {
    const std::string u = lower(unit_line(path));
    for (const std::string& a : s_admitted)
        if (lower(a) == u) return true;
    return false;
}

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

// ---- trust: open a cache file that is really under the canonical root ----

// The publish-prepare thread and the guest thread both ask for the canonical root.
std::mutex s_canon_mutex;

bool ensure_canon_root() {
    std::lock_guard<std::mutex> lock(s_canon_mutex);
    if (s_canon_known) return true;
    std::string c;
    if (!overlay_path_canonical(s_root, &c)) {
        logf("publication rejected: cache root %s does not canonicalize", s_root.c_str());
        return false;
    }
    s_canon_root = c;
    s_canon_known = true;
    return true;
}

// A canonical path strictly inside the canonical folder root.
bool path_under(const std::string& canon, const std::string& root) {
    return canon.size() > root.size() + 1 && canon.compare(0, root.size(), root) == 0 && canon[root.size()] == '/';
}

bool under_root(const std::string& canon) {
    std::lock_guard<std::mutex> lock(s_canon_mutex);
    return path_under(canon, s_canon_root);
}

// Opens path when it is a trusted regular file under the cache root; -1 otherwise.
int open_trusted(const std::string& path, std::string* canon) {
    if (!ensure_canon_root()) return -1;
    std::string why;
    const int fd = cvx::platform::open_owned_regular_file(path, &why);
    if (fd < 0) {
        logf("untrusted shard refused (%s): %s", why.c_str(), path.c_str());
        return -1;
    }
    if (!cvx::platform::canonical_path_of_fd(fd, canon) || !under_root(*canon)) {
        logf("untrusted shard refused (outside the cache root): %s", path.c_str());
        cvx::platform::close_descriptor(fd);
        return -1;
    }
    return fd;
}

struct Lib {
    void* handle = nullptr;
    int fd = -1;
};

void release(Lib* lib) {
    if (lib->handle) dynlib_close(lib->handle);
    cvx::platform::close_descriptor(lib->fd);
    lib->handle = nullptr;
    lib->fd = -1;
}

// Maps the open, checked file.
bool map_lib(Lib* lib, const std::string& path) {
    std::string err;
    lib->handle = cvx::platform::dynlib_open(cvx::platform::descriptor_path(lib->fd).c_str(), &err);
    if (!lib->handle) {
        logf("LoadLibrary(%s) failed: %s", path.c_str(), err.c_str());
        return false;
    }
    return true;
}

// ---- warm-up slots ----

// A consumer about to load entry ci takes its queued job back.
void warm_cancel_queued(int ci) {
    int q = kWarmQueued;
    s_warm[ci].state.compare_exchange_strong(q, kWarmCancelled);
}

// After a load (or to make room): a warm image is dropped and the slot made idle; a queued job
// is cancelled.
void warm_release(int ci) {
    WarmSlot& w = s_warm[ci];
    int st = kWarmLoaded;
    if (w.state.compare_exchange_strong(st, kWarmIdle)) {
        if (void* h = w.handle.exchange(nullptr)) dynlib_close(h);
        return;
    }
    st = kWarmQueued;
    w.state.compare_exchange_strong(st, kWarmCancelled);
}

// ---- candidate registration ----

void link_candidate(int32_t ci) {
    const Candidate& c = g_cand[ci];
    for (int r = 0; r < c.range_count; ++r) {
        if (c.range_start[r] >= kPhysLimit) continue;
        const uint32_t first = c.range_start[r] >> 12;
        uint64_t last = (static_cast<uint64_t>(c.range_start[r]) + c.range_len[r] - 1) >> 12;
        if (last > kPages - 1) last = kPages - 1;
        for (uint32_t pg = first; pg <= last; ++pg) {
            bool dup = false;
            for (int32_t l = s_cand_page_head[pg]; l >= 0; l = s_cand_links[l].next)
                if (s_cand_links[l].item == ci) dup = true;
            if (dup) continue;
            if (s_cand_link_count >= kCandLinkCap) {
                s_range_overflow = true;
                return;
            }
            const int32_t l = s_cand_link_count++;
            s_cand_links[l] = {ci, -1};
            if (s_cand_page_tail[pg] >= 0) s_cand_links[s_cand_page_tail[pg]].next = l;
            else s_cand_page_head[pg] = l;
            s_cand_page_tail[pg] = l;
        }
    }
}

void register_candidate(const OverlayManifestFunction& f, void (*fnp)(CPUState*), int32_t owner, uint8_t tier) {
    const int32_t ci = g_cand_count++;
    Candidate& c = g_cand[ci];
    c = Candidate{};
    c.entry = f.entry & 0x1FFFFFFFu;
    c.segment = f.entry & 0xE0000000u;
    c.function = fnp;
    c.range_count = f.range_count;
    for (int r = 0; r < f.range_count; ++r) {
        c.range_start[r] = f.range_start[r] & 0x1FFFFFFFu;
        c.range_len[r] = f.range_len[r];
        if (range_fits_ram(c.range_start[r], c.range_len[r]))
            overlay_watch_set_range(c.range_start[r] & g_psx_ram_mask, c.range_len[r]);
    }
    c.crc = f.crc;
    c.dll = owner;
    c.tier = tier;
    c.next = -1;
    uint8_t st = RANGE_UNCHECKED;
    range_check(c.range_start, c.range_len, c.range_count, c.crc, &st, &c.val_gen, true);
    c.state = st == RANGE_MATCH ? 0 : 1;
    // Entry index: chains ordered by tier, a newer one before older ones of its tier.
    for (uint32_t k = 0, h = hash16(c.entry); k < 65536; ++k, h = (h + 1) & 0xFFFFu) {
        EntrySlot& s = s_entry_index[h];
        if (s.entry == c.entry && s.first >= 0) {
            if (g_cand[s.first].tier <= tier) {
                c.next = s.first;
                s.first = ci;
            } else {
                int32_t p = s.first;
                while (g_cand[p].next >= 0 && g_cand[g_cand[p].next].tier > tier) p = g_cand[p].next;
                c.next = g_cand[p].next;
                g_cand[p].next = ci;
            }
            break;
        }
        if (s.entry == 0 && s.first < 0) {
            s.entry = c.entry;
            s.first = ci;
            break;
        }
    }
    set_exact_bit(c.entry);
    link_candidate(ci);
    if (++s_range_gen == 0) s_range_gen = 1;
    if (c.state == 0) ++g_valid_count;
}

bool shortfall_refuses(int ci, int need) {
    CacheEntry& e = s_cache[static_cast<size_t>(ci)];
    if (e.suppressed) return true;
    const int free_slots = kCandCap - g_cand_count;
    if (free_slots >= need) return false;
    if (!s_table_found_full) {
        s_table_found_full = true;
        for (int i = 0; i < kCacheCap; ++i) warm_release(i);
    } else {
        warm_release(ci);
    }
    s_cand_overflow += static_cast<uint64_t>(need);
    e.suppressed = 1;
    logf("*** CANDIDATE TABLE SHORTFALL (%d): suppressing %s (%d manifest candidates, %d slots remain); native "
         "coverage is falling back to the interpreter",
         kCandCap, e.path.c_str(), need, free_slots);
    return true;
}

uint8_t tier_of_path(const std::string& path) {
    const int ci = cache_index_of(path);
    if (ci >= 0) return s_cache[static_cast<size_t>(ci)].tier;
    uint8_t t = 0;
    size_t b = 0;
    while (b <= path.size()) {
        size_t e = path.find('/', b);
        if (e == std::string::npos) e = path.size();
        const std::string comp = lower(path.substr(b, e - b));
        if (comp == "gcc") return 2;
        if (comp == "tcc") t = 1;
        b = e + 1;
    }
    return t;
}

}  // namespace

void logf(const char* fmt, ...) {
    static std::mutex s_msg_mutex;  // the publish-prepare thread logs too
    std::lock_guard<std::mutex> lock(s_msg_mutex);
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(s_msg, sizeof s_msg, fmt, ap);
    va_end(ap);
}

// Loads one library: the candidate count, 0 when nothing was registered, -1 for a duplicate
// pair. `prepared` (optional) is an already opened and mapped file; it is always consumed.
int load_one_dll_impl(const std::string& path, Lib* prepared) {
    Lib lib;
    if (prepared) {
        lib = *prepared;
        *prepared = Lib{};
    }
    if (s_loaded_paths.size() >= static_cast<size_t>(kCacheCap)) {
        logf("*** LOADED-DLL TABLE FULL (%d): refusing %s -- its region stays interpreted. Raise MAX_LOADED_DLLS.",
             kCacheCap, path.c_str());
        release(&lib);
        return 0;
    }
    const uint8_t tier = tier_of_path(path);
    const auto t0 = std::chrono::steady_clock::now();
    int result = 0;
    const std::string man_path = with_ext(path, ".ranges");
    ParsedManifest m;
    const int ci = cache_index_of(path);
    int32_t registered = 0;
    const uint64_t overflow_before = s_cand_overflow;
    do {
        if (!parse_manifest(man_path, &m) || m.functions.empty()) {
            logf("no/empty manifest %s \xE2\x80\x94 DLL left to interpreter", man_path.c_str());
            break;
        }
        const uint32_t seg = segment_of_folder(path);
        if (seg != m.segment) {
            logf("manifest %s names segment 0x%08X, not its directory's 0x%08X -- DLL left to interpreter",
                 man_path.c_str(), m.segment, seg);
            break;
        }
        bool pair_loaded = false;
        if (m.has_pair)
            for (const LoadedPair& p : s_pairs)
                if (pair_same(p, m.pair_id, m.functions, tier, m.provenance)) pair_loaded = true;
        if (ci >= 0 && !pair_loaded) {
            const CacheEntry& e = s_cache[static_cast<size_t>(ci)];
            if (e.suppressed) break;
            int need = static_cast<int>(m.functions.size());
            if (g_cand_count >= kCandCap) need = e.indexed > 0 ? e.indexed : (e.funcs > 0 ? e.funcs : 1);
            if (shortfall_refuses(ci, need)) break;
        }
        if (!lib.handle) {
            std::string canon;
            lib.fd = open_trusted(path, &canon);
            if (lib.fd < 0 || !map_lib(&lib, path)) break;
        }
        auto abi_fn = cvx::platform::dynlib_function<uint32_t (*)(void)>(lib.handle, "overlay_abi");
        const uint32_t abi = abi_fn ? abi_fn() : 0;
        if (abi != OVERLAY_ABI) {
            logf("ABI/flavor mismatch: dll=0x%X runtime=0x%X \xE2\x80\x94 rejecting without pathname deletion: %s", abi,
                 OVERLAY_ABI, path.c_str());
            break;
        }
        auto pair_fn = cvx::platform::dynlib_function<uint64_t (*)(void)>(lib.handle, "overlay_pair_id");
        if ((pair_fn != nullptr) != m.has_pair || (pair_fn && pair_fn() != m.pair_id)) {
            logf("DLL/manifest pair mismatch in %s -- rejecting without deleting (publication may be in progress)",
                 path.c_str());
            break;
        }
        auto init_fn = cvx::platform::dynlib_function<void (*)(const void*)>(lib.handle, "overlay_init");
        if (!init_fn) {
            logf("no overlay_init in %s", path.c_str());
            break;
        }
        bool missing = false;
        for (const OverlayManifestFunction& f : m.functions) {
            char name[32];
            std::snprintf(name, sizeof name, "func_%08X", f.entry);
            if (!dynlib_symbol(lib.handle, name)) {
                logf("manifest/export mismatch in %s: missing %s -- rejecting whole DLL", path.c_str(), name);
                missing = true;
                break;
            }
        }
        if (missing) break;
        auto flush_fn = cvx::platform::dynlib_function<void (*)(void)>(lib.handle, "overlay_flush_cycles");
        if (!flush_fn) {
            logf("no ABI-v11 cycle flush export in %s", path.c_str());
            break;
        }
        if (pair_loaded) {
            ++s_pair_aliases;
            logf("validated duplicate overlay pair in %s -- reusing canonical candidate bundle", path.c_str());
            result = -1;
            break;
        }
        const int32_t owner = s_dlls_with_cands;
        if (owner >= kCacheCap) {
            logf("overlay DLL owner table full for %s", path.c_str());
            break;
        }
        if (kCandCap - g_cand_count < static_cast<int>(m.functions.size())) {
            s_cand_overflow += m.functions.size();
            logf("*** CANDIDATE TABLE SHORTFALL (%d): rejecting complete %s pair (%d manifest candidates); native "
                 "coverage is falling back to the interpreter",
                 kCandCap, path.c_str(), static_cast<int>(m.functions.size()));
            break;
        }
        std::vector<std::string> exports;
        if (cvx_overlay::elf_dynamic_symbols(lib.fd, &exports) != ElfSymbolsResult::ok) {
            logf("no export dir in %s", path.c_str());
            break;
        }
        init_fn(overlay_loader_callbacks());
        g_flush_table[owner] = flush_fn;
        for (const std::string& name : exports) {
            if (name.size() != 13 || name.compare(0, 5, "func_") != 0) continue;
            char* endp = nullptr;
            const unsigned long v = std::strtoul(name.c_str() + 5, &endp, 16);
            if (*endp != 0 || v == 0) continue;
            const OverlayManifestFunction* mf = nullptr;
            for (const OverlayManifestFunction& f : m.functions)
                if (f.entry == static_cast<uint32_t>(v)) mf = &f;
            if (!mf || mf->range_count == 0) {
                ++s_no_manifest;
                continue;
            }
            if (g_cand_count >= kCandCap) {
                ++s_cand_overflow;
                continue;
            }
            if (!man_structurally_valid(mf)) continue;
            auto f = cvx::platform::dynlib_function<void (*)(CPUState*)>(lib.handle, name.c_str());
            if (!f) continue;
            register_candidate(*mf, f, owner, tier);
            ++registered;
        }
        if (registered == static_cast<int32_t>(m.functions.size()) && m.has_pair && m.provenance != -1 &&
            s_pairs.size() < static_cast<size_t>(kCacheCap))
            s_pairs.push_back({m.pair_id, m.functions, tier, m.provenance});
        if (s_cand_overflow != overflow_before)
            logf("*** CANDIDATE TABLE FULL (%d): loaded %s -> %d registered, %llu dropped; native coverage is falling "
                 "back to the interpreter. Raise CAND_CAP.",
                 kCandCap, path.c_str(), registered,
                 static_cast<unsigned long long>(s_cand_overflow - overflow_before));
        else
            logf("loaded %s -> %d candidates (%u no-manifest)", path.c_str(), registered,
                 static_cast<unsigned>(s_no_manifest));
        if (registered == 0) {
            g_flush_table[owner] = nullptr;
            break;
        }
        result = registered;
        // The library stays mapped for the process; the descriptor is no longer needed.
        lib.handle = nullptr;
    } while (false);
    release(&lib);
    const auto us = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count());
    s_load_us_last = us;
    if (us > s_load_us_max) s_load_us_max = us;
    s_load_us_total += us;
    if (result != 0) {
        advance_loader_gen();
        s_loaded_paths.push_back(path);
    }
    if (result > 0) ++s_dlls_with_cands;
    return result;
}

namespace {

// ---- cache scan and lazy index ----

bool name_shape(const char* name, uint32_t* region, uint32_t* crc) {
    const size_t n = std::strlen(name);
    if ((n != 20 && n != 29) || std::strcmp(name + n - 3, ".so") != 0) return false;
    const int fields = n == 20 ? 2 : 3;
    uint32_t v[3] = {0, 0, 0};
    for (int f = 0; f < fields; ++f) {
        for (int i = 0; i < 8; ++i) {
            const char c = name[f * 9 + i];
            if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
            v[f] = (v[f] << 4) | static_cast<uint32_t>(std::isdigit(static_cast<unsigned char>(c))
                                                           ? c - '0'
                                                           : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
        }
        if (f + 1 < fields && name[f * 9 + 8] != '_') return false;
    }
    if (region) *region = v[0];
    if (crc) *crc = v[1];
    return true;
}

std::vector<std::string> list_names(const std::string& folder) {
    std::vector<std::string> names;
    DIR* d = ::opendir(folder.c_str());
    if (!d) return names;
    while (dirent* e = ::readdir(d)) names.emplace_back(e->d_name);
    ::closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

bool resident_marker(const std::string& path) {
    std::FILE* f = std::fopen(with_ext(path, ".resident").c_str(), "rb");
    if (!f) return false;
    char buf[256] = {};
    const size_t n = std::fread(buf, 1, 255, f);
    std::fclose(f);
    buf[n] = 0;
    return std::strstr(buf, "corvantix bios resident shard v1") != nullptr;
}

void index_folder(const std::string& folder, uint32_t segment, uint8_t tier) {
    for (const std::string& name : list_names(folder)) {
        uint32_t region = 0, crc = 0;
        if (!name_shape(name.c_str(), &region, &crc)) continue;
        const std::string path = folder + "/" + name;
        if (cache_index_of(path) >= 0) continue;
        if (s_cache.size() >= static_cast<size_t>(kCacheCap)) {
            logf("*** CACHE INDEX FULL (%d): further DLLs in %s are being IGNORED \xE2\x80\x94 their regions will run "
                 "interpreted. Raise CACHE_IDX_CAP.",
                 kCacheCap, folder.c_str());
            return;
        }
        CacheEntry e{};
        e.region = region;
        e.region_crc = crc;
        e.segment = segment;
        e.write_time = cvx::platform::file_mtime_ns(path);
        e.tier = tier;
        e.loaded_seen_count = -1;
        e.bios_resident = resident_marker(path) ? 1 : 0;
        e.path = path;
        s_cache.push_back(std::move(e));
    }
}

// The preflight reads each library's dynamic symbols from the file: a file that is not a shared
// object for this machine or does not export overlay_abi leaves the index (it stays on disk).
// The ABI value itself is checked when the library is loaded.
void abi_sweep(const std::string& folder) {
    char marker[1024];
    std::snprintf(marker, sizeof marker, "%s/.abi_%08x.ok", folder.c_str(), OVERLAY_ABI);
    if (std::FILE* f = std::fopen(marker, "rb")) {
        std::fclose(f);
        return;
    }
    int removed = 0, kept = 0;
    bool any = false;
    for (size_t i = 0; i < s_cache.size();) {
        const std::string& p = s_cache[i].path;
        const size_t slash = p.find_last_of('/');
        if (p.compare(0, slash, folder) != 0 || slash != folder.size()) {
            ++i;
            continue;
        }
        any = true;
        std::vector<std::string> names;
        bool ok = elf_dynamic_symbols_path(p, &names) == ElfSymbolsResult::ok;
        if (ok) {
            ok = false;
            for (const std::string& n : names)
                if (n == "overlay_abi") ok = true;
        }
        if (ok) {
            ++kept;
            ++i;
            continue;
        }
        ++removed;
        s_cache[i] = std::move(s_cache.back());
        s_cache.pop_back();
    }
    if (removed) {
        logf("abi preflight: rejected %d stale DLL(s), kept %d in %s", removed, kept, folder.c_str());
        return;
    }
    if (any)
        if (std::FILE* f = std::fopen(marker, "wb")) std::fclose(f);
}

void rebuild_lazy_index() {
    std::memset(s_exact_bits, 0, sizeof s_exact_bits);
    s_rows.clear();
    s_lazy_links.clear();
    s_lazy_overflow = false;
    std::fill(std::begin(s_hash_head), std::end(s_hash_head), -1);
    std::fill(std::begin(s_bundle_head), std::end(s_bundle_head), -1);
    std::fill(std::begin(s_lazy_page_head), std::end(s_lazy_page_head), -1);
    std::fill(std::begin(s_lazy_page_tail), std::end(s_lazy_page_tail), -1);
    for (size_t ci = 0; ci < s_cache.size() && !s_lazy_overflow; ++ci) {
        CacheEntry& e = s_cache[ci];
        e.funcs = e.indexed = 0;
        e.manifest_present = 0;
        ParsedManifest m;
        const std::string mp = with_ext(e.path, ".ranges");
        if (!parse_manifest(mp, &m)) continue;
        if (m.segment != e.segment) {
            logf("manifest %s names segment 0x%08X, its directory 0x%08X -- left to the interpreter", mp.c_str(),
                 m.segment, e.segment);
            continue;
        }
        e.manifest_present = 1;
        e.funcs = static_cast<int32_t>(m.functions.size());
        for (const OverlayManifestFunction& f : m.functions) {
            if (!f.valid || f.range_count < 1) continue;
            int links = 0;
            for (int r = 0; r < f.range_count; ++r) {
                const uint32_t ps = f.range_start[r] & 0x1FFFFFFFu;
                if (ps >= kPhysLimit) continue;
                uint64_t last = (static_cast<uint64_t>(ps) + f.range_len[r] - 1) >> 12;
                if (last > kPages - 1) last = kPages - 1;
                links += static_cast<int>(last - (ps >> 12) + 1);
            }
            if (s_rows.size() >= static_cast<size_t>(kLazyRowCap) ||
                s_lazy_links.size() + static_cast<size_t>(links) > static_cast<size_t>(kLazyLinkCap)) {
                s_lazy_overflow = true;
                break;
            }
            const uint32_t pe = f.entry & 0x1FFFFFFFu;
            set_exact_bit(pe);
            const int32_t ri = static_cast<int32_t>(s_rows.size());
            const uint32_t h = hash16(pe);
            s_rows.push_back({static_cast<int32_t>(ci), f, 0, RANGE_UNCHECKED, s_hash_head[h], s_bundle_head[ci]});
            s_hash_head[h] = ri;
            s_bundle_head[ci] = ri;
            ++e.indexed;
            for (int r = 0; r < f.range_count; ++r) {
                const uint32_t ps = f.range_start[r] & 0x1FFFFFFFu;
                if (range_fits_ram(ps, f.range_len[r])) overlay_watch_set_range(ps & g_psx_ram_mask, f.range_len[r]);
                if (ps >= kPhysLimit) continue;
                uint64_t last = (static_cast<uint64_t>(ps) + f.range_len[r] - 1) >> 12;
                if (last > kPages - 1) last = kPages - 1;
                for (uint32_t pg = ps >> 12; pg <= last; ++pg) {
                    const int32_t l = static_cast<int32_t>(s_lazy_links.size());
                    s_lazy_links.push_back({ri, -1});
                    if (s_lazy_page_tail[pg] >= 0) s_lazy_links[static_cast<size_t>(s_lazy_page_tail[pg])].next = l;
                    else s_lazy_page_head[pg] = l;
                    s_lazy_page_tail[pg] = l;
                }
            }
        }
    }
    for (int32_t i = 0; i < g_cand_count; ++i) set_exact_bit(g_cand[i].entry);
}

void scan_cache() {
    for (int t = 0; t < 2; ++t) {
        char folder[1024];
        std::snprintf(folder, sizeof folder, "%s/%s/%s/%s/cg%d_%08x_gc%08x_f%u", s_root.c_str(), s_game.c_str(),
                      kTiers[t], overlay_loader_arch_abi(), OVERLAY_CODEGEN_GEN, OVERLAY_CODEGEN_HASH, s_config_hash,
                      OVERLAY_SHARD_FLAVOR);
        const std::string base = folder;
        index_folder(base, 0x80000000u, kTierValue[t]);
        abi_sweep(base);
        index_folder(base + "/seg-kuseg", 0u, kTierValue[t]);
        abi_sweep(base + "/seg-kuseg");
        index_folder(base + "/seg-kseg1", 0xA0000000u, kTierValue[t]);
        abi_sweep(base + "/seg-kseg1");
    }
    for (CacheEntry& e : s_cache) e.bios_resident = resident_marker(e.path) ? 1 : 0;
    rebuild_lazy_index();
    if (s_cache.empty()) {
        for (int t = 0; t < 2; ++t) {
            char expected[64], tierdir[1024];
            std::snprintf(expected, sizeof expected, "cg%d_%08x_gc%08x_f%u", OVERLAY_CODEGEN_GEN, OVERLAY_CODEGEN_HASH,
                          s_config_hash, OVERLAY_SHARD_FLAVOR);
            std::snprintf(tierdir, sizeof tierdir, "%s/%s/%s/%s", s_root.c_str(), s_game.c_str(), kTiers[t],
                          overlay_loader_arch_abi());
            for (const std::string& n : list_names(tierdir)) {
                if (n.compare(0, 2, "cg") != 0 || n == expected) continue;
                bool has = false;
                for (const std::string& f : list_names(std::string(tierdir) + "/" + n))
                    if (f.find('_') != std::string::npos && f.size() > 3 && f.compare(f.size() - 3, 3, ".so") == 0)
                        has = true;
                if (!has) continue;
                logf("*** OVERLAY CACHE HASH MISMATCH: this build reads %s/%s but shards exist under %s/%s. The "
                     "autocompile is writing to a DIFFERENT codegen/config hash than this runtime reads -> ALL "
                     "overlays run INTERPRETED (slow). Fix overlay_autocompile_cmd's --reriduiler/--runtime-include "
                     "to match THIS build's framework.",
                     kTiers[t], expected, kTiers[t], n.c_str());
            }
        }
    }
    if (cvx::platform::env_flag_set_and_nonzero("PSX_OVERLAY_CACHE_INVENTORY")) {
        std::fprintf(stderr, "overlay cache scan: %d shared library file(s) indexed [arch=%s]\n",
                     static_cast<int>(s_cache.size()), overlay_loader_arch_abi());
        for (size_t i = 0; i < s_cache.size(); ++i)
            std::fprintf(stderr, "  [%d] %s (region=0x%08X, functions=%d%s)\n", static_cast<int>(i),
                         file_name(s_cache[i].path).c_str(), s_cache[i].region, s_cache[i].indexed,
                         s_cache[i].bios_resident ? ", BIOS-resident" : "");
        std::fflush(stderr);
    }
}

bool entry_loaded(CacheEntry& e) {
    if (e.loaded_seen_count != static_cast<int32_t>(s_loaded_paths.size())) {
        e.loaded = is_loaded_path(e.path) ? 1 : 0;
        e.loaded_seen_count = static_cast<int32_t>(s_loaded_paths.size());
    }
    return e.loaded != 0;
}

bool row_check(LazyRow& r, bool fresh) {
    if (!man_structurally_valid(&r.f)) {
        r.state = RANGE_STALE;
        return false;
    }
    return range_check(r.f.range_start, r.f.range_len, r.f.range_count, r.f.crc, &r.state, &r.sum, fresh);
}

bool row_contains(const LazyRow& r, uint32_t phys) {
    if ((r.f.entry & 0x1FFFFFFFu) == phys) return true;
    for (int i = 0; i < r.f.range_count; ++i) {
        const uint32_t ps = r.f.range_start[i] & 0x1FFFFFFFu;
        if (phys >= ps && phys - ps < r.f.range_len[i]) return true;
    }
    return false;
}

bool lazy_is_loadable(int32_t ri, uint32_t segment, uint32_t phys, bool range_mode, uint32_t region_base) {
    if (ri < 0 || static_cast<size_t>(ri) >= s_rows.size()) return false;
    LazyRow& r = s_rows[static_cast<size_t>(ri)];
    if (r.ci < 0 || static_cast<size_t>(r.ci) >= s_cache.size()) return false;
    CacheEntry& e = s_cache[static_cast<size_t>(r.ci)];
    if (s_admission && !unit_admitted(e.path)) return false;
    if (range_mode && (e.region & 0x1FFFFFFFu) != region_base) return false;
    if (e.load_failed || e.suppressed || entry_loaded(e)) return false;
    if ((r.f.entry & 0xE0000000u) != segment || !row_contains(r, phys)) return false;
    return row_check(r, false);
}

bool bundle_complete(int32_t ci) {
    const CacheEntry& e = s_cache[static_cast<size_t>(ci)];
    if (e.funcs <= 0 || e.funcs != e.indexed) return false;
    for (int32_t ri = s_bundle_head[ci]; ri >= 0; ri = s_rows[static_cast<size_t>(ri)].next_bundle)
        if (!row_check(s_rows[static_cast<size_t>(ri)], false)) return false;
    return true;
}

bool row_better(int32_t a, int32_t kept) {
    if (kept < 0) return true;
    const CacheEntry& x = s_cache[static_cast<size_t>(s_rows[static_cast<size_t>(a)].ci)];
    const CacheEntry& y = s_cache[static_cast<size_t>(s_rows[static_cast<size_t>(kept)].ci)];
    if (x.tier != y.tier) return x.tier > y.tier;
    if (x.write_time != y.write_time) return x.write_time > y.write_time;
    return x.path > y.path;
}

void load_bios_resident_shards() {
    int dlls = 0, cands = 0;
    for (size_t i = 0; i < s_cache.size(); ++i) {
        CacheEntry& e = s_cache[i];
        if (!e.bios_resident || e.funcs <= 0 || e.funcs != e.indexed || e.suppressed || is_loaded_path(e.path)) continue;
        if (s_admission && !unit_admitted(e.path)) continue;
        const int r = load_one_dll_impl(e.path, nullptr);
        if (r > 0) {
            ++dlls;
            cands += r;
        }
    }
    if (dlls) logf("preloaded %d exact-guarded BIOS resident shard(s), %d candidates", dlls, cands);
}

struct WarmJob {
    int ci;
    std::string path;
};

// The warm-up thread maps small boot-text shards ahead of their first call. It touches only its
// own copies (jobs, canonical root) and the slot atomics, and logs nothing.
void warm_thread(std::vector<WarmJob> jobs, std::string root, std::chrono::steady_clock::time_point not_before) {
    cvx::platform::lower_current_thread_priority();
    std::this_thread::sleep_until(not_before);
    for (const WarmJob& j : jobs) {
        WarmSlot& w = s_warm[j.ci];
        if (w.state.load() == kWarmQueued) {
            void* handle = nullptr;
            std::string canon;
            const int fd = cvx::platform::open_owned_regular_file(j.path);
            if (fd >= 0 && cvx::platform::canonical_path_of_fd(fd, &canon) && path_under(canon, root))
                handle = cvx::platform::dynlib_open(cvx::platform::descriptor_path(fd).c_str());
            cvx::platform::close_descriptor(fd);
            int q = kWarmQueued;
            if (handle) {
                w.handle.store(handle);
                if (w.state.compare_exchange_strong(q, kWarmLoaded)) {
                    ++g_overlay_image_warm_loaded;
                } else {
                    if (void* h = w.handle.exchange(nullptr)) dynlib_close(h);
                    w.state.store(kWarmIdle);
                }
            } else if (!w.state.compare_exchange_strong(q, kWarmFailed)) {
                w.state.store(kWarmIdle);
            }
        }
        --g_overlay_image_warm_pending;
    }
}

// Seeds the warm-up at loader start: shards of the boot-text region 0x10000 with 1 to 8
// functions.
void overlay_image_warm_seed_boot_text() {
    const auto v = cvx::platform::env_get("PSX_OVERLAY_IMAGE_WARM");
    if (v && !v->empty() && ((*v)[0] == '0' || (*v)[0] == 'N' || (*v)[0] == 'n')) return;
    if (s_table_found_full || g_cand_count >= kCandCap || !ensure_canon_root()) return;
    std::vector<WarmJob> jobs;
    for (size_t i = 0; i < s_cache.size(); ++i) {
        const CacheEntry& e = s_cache[i];
        if ((e.region & 0x1FFFFFFFu) != 0x10000u || e.suppressed || e.funcs < 1 || e.funcs > 8) continue;
        int idle = kWarmIdle;
        if (!s_warm[i].state.compare_exchange_strong(idle, kWarmQueued)) continue;
        jobs.push_back({static_cast<int>(i), e.path});
        ++g_overlay_image_warm_pending;
    }
    if (jobs.empty()) return;
    std::string root;
    {
        std::lock_guard<std::mutex> lock(s_canon_mutex);
        root = s_canon_root;
    }
    try {
        std::thread(warm_thread, jobs, root, s_warm_not_before).detach();
    } catch (...) {
        for (const WarmJob& j : jobs) {
            int q = kWarmQueued;
            s_warm[j.ci].state.compare_exchange_strong(q, kWarmIdle);
            --g_overlay_image_warm_pending;
        }
    }
}

bool sealed() { return (s_session_gate.load() & 1u) != 0; }

}  // namespace

// Region load: the best library that serves the address.
int try_load_region_impl(uint32_t segment, uint32_t phys) {
    if (s_freeze || sealed() || psx_netplay_is_resimulating()) return 0;
    uint32_t page = phys >> 12;
    uint32_t floor_page;
    if (phys <= 0xFFFFu) floor_page = 0;
    else if (phys < g_overlay_region_floor) floor_page = 16;
    else floor_page = g_overlay_region_floor >> 12;
    while (page > floor_page && dirty_ram_is_dirty(0x80000000u | ((page - 1) << 12))) --page;
    const uint32_t base = page << 12;
    bool listed = false;
    for (uint32_t b : s_checked_regions) listed |= b == base;
    if (!listed && s_checked_regions.size() < 256) s_checked_regions.push_back(base);
    std::vector<int32_t> skipped;
    auto is_skipped = [&](int32_t ri) {
        const int32_t ci = s_rows[static_cast<size_t>(ri)].ci;
        return std::find(skipped.begin(), skipped.end(), ci) != skipped.end();
    };
    for (size_t round = 0; round < s_cache.size(); ++round) {
        int32_t exact = -1, complete = -1;
        for (int32_t ri = s_hash_head[hash16(phys)]; ri >= 0; ri = s_rows[static_cast<size_t>(ri)].next_hash) {
            if ((s_rows[static_cast<size_t>(ri)].f.entry & 0x1FFFFFFFu) != phys || is_skipped(ri)) continue;
            if (!lazy_is_loadable(ri, segment, phys, false, base)) continue;
            const int32_t ci = s_rows[static_cast<size_t>(ri)].ci;
            if ((s_cache[static_cast<size_t>(ci)].region & 0x1FFFFFFFu) == base && row_better(ri, exact)) exact = ri;
            if (bundle_complete(ci) && row_better(ri, complete)) complete = ri;
        }
        if (exact < 0 && phys <= 0x7FFFFFu) {
            for (int32_t l = s_lazy_page_head[phys >> 12]; l >= 0; l = s_lazy_links[static_cast<size_t>(l)].next) {
                const int32_t ri = s_lazy_links[static_cast<size_t>(l)].item;
                if ((s_rows[static_cast<size_t>(ri)].f.entry & 0x1FFFFFFFu) == phys || is_skipped(ri)) continue;
                if (!lazy_is_loadable(ri, segment, phys, true, base)) continue;
                if (row_better(ri, exact)) exact = ri;
                if (bundle_complete(s_rows[static_cast<size_t>(ri)].ci) && row_better(ri, complete)) complete = ri;
            }
        }
        int32_t pick = -1;
        if (complete >= 0 &&
            (exact < 0 || s_cache[static_cast<size_t>(s_rows[static_cast<size_t>(exact)].ci)].tier <=
                              s_cache[static_cast<size_t>(s_rows[static_cast<size_t>(complete)].ci)].tier))
            pick = complete;
        else
            pick = exact;
        if (pick < 0) return 0;
        CacheEntry& e = s_cache[static_cast<size_t>(s_rows[static_cast<size_t>(pick)].ci)];
        if (e.load_failed || e.suppressed || entry_loaded(e) || e.funcs <= 0 || (s_admission && !unit_admitted(e.path))) {
            skipped.push_back(s_rows[static_cast<size_t>(pick)].ci);
            continue;
        }
        const int ci = s_rows[static_cast<size_t>(pick)].ci;
        warm_cancel_queued(ci);
        s_last_file_found = true;
        const int loaded = load_one_dll_impl(e.path, nullptr);
        warm_release(ci);
        if (loaded > 0) return 1;
        e.load_failed = 1;
    }
    return 0;
}

// ---- native dispatch ----

namespace {

inline bool low_pc(uint32_t pc) { return (pc & 0x1FFF0000u) == 0; }

bool clean_below_floor(uint32_t pc) {
    const uint32_t phys = pc & 0x1FFFFFFFu;
    return !low_pc(pc) && phys < g_overlay_region_floor && !dirty_ram_is_dirty(pc);
}

bool on_block_list(uint32_t phys) {
    for (int i = 0; i < s_block_count; ++i)
        if (s_block[i] == phys) return true;
    return false;
}

// Validates an exact candidate (page-generation shortcut, else CRC); true when valid.
bool validate(int32_t ci, bool change_state) {
    Candidate& c = g_cand[ci];
    const uint32_t sum = ranges_pagegen_sum(c.range_start, c.range_len, c.range_count);
    if (sum == c.val_gen && c.state == 0) {
        ++s_gen_fastpath;
        return true;
    }
    if (sum == c.val_gen && c.state == 1) return false;
    uint8_t st = RANGE_UNCHECKED;
    ++s_rehashes;
    const uint32_t old_sum = c.val_gen;
    const bool ok = range_check(c.range_start, c.range_len, c.range_count, c.crc, &st, &c.val_gen, true);
    // A check that may not change the state must not leave a sum that vouches for it either.
    if (!ok && !change_state) c.val_gen = old_sum;
    if (ok) {
        if (c.state == 1 && change_state) {
            c.state = 0;
            ++s_revalidations;
            ++g_valid_count;
        }
        return true;
    }
    ++s_rehash_miss;
    if (change_state) {
        if (c.state == 0) {
            c.state = 1;
            ++s_invalidations;
            if (g_valid_count > 0) --g_valid_count;
        }
        ++s_stale_blocked;
    }
    return false;
}

bool range_candidate_matches(int32_t ci, uint32_t segment, uint32_t phys) {
    const Candidate& c = g_cand[ci];
    if (c.state == 2 || c.segment != segment || c.range_count < 1) return false;
    bool inside = false;
    uint32_t lowest = 0xFFFFFFFFu;
    for (int r = 0; r < c.range_count; ++r) {
        if (phys >= c.range_start[r] && phys - c.range_start[r] < c.range_len[r]) inside = true;
        if (c.range_start[r] < lowest) lowest = c.range_start[r];
    }
    return inside && lowest == c.entry && validate(ci, true);
}

int32_t overlay_find_by_range(uint32_t segment, uint32_t phys) {
    if (phys > 0x7FFFFFu) return -1;
    const uint32_t key = segment | phys;
    RangeCacheEntry& rc = s_range_cache[(key * 0x9E3779B1u) & 0x3FFFu];
    if (rc.gen == s_range_gen && rc.key == key && rc.cand >= 0 && range_candidate_matches(rc.cand, segment, phys))
        return rc.cand;
    int32_t best = -1;
    auto consider = [&](int32_t ci) {
        if (!range_candidate_matches(ci, segment, phys)) return;
        if (best < 0 || g_cand[ci].tier > g_cand[best].tier || (g_cand[ci].tier == g_cand[best].tier && ci > best))
            best = ci;
    };
    if (s_range_overflow) {
        for (int32_t i = 0; i < g_cand_count; ++i) consider(i);
    } else {
        for (int32_t l = s_cand_page_head[phys >> 12]; l >= 0; l = s_cand_links[l].next) consider(s_cand_links[l].item);
    }
    rc = {key, s_range_gen, best};
    return best;
}

int32_t exact_first(uint32_t segment, uint32_t phys) {
    for (uint32_t k = 0, h = hash16(phys); k < 65536; ++k, h = (h + 1) & 0xFFFFu) {
        const EntrySlot& s = s_entry_index[h];
        if (s.entry == 0 && s.first < 0) return -1;
        if (s.entry == phys) {
            for (int32_t c = s.first; c >= 0; c = g_cand[c].next)
                if (g_cand[c].segment == segment) return c;
            return -1;
        }
    }
    return -1;
}

int answer_miss(uint32_t pc, bool found, bool cacheable) {
    const uint32_t phys = pc & 0x1FFFFFFFu;
    const int group = low_pc(pc) ? 1 : 0;
    const bool dirty = dirty_ram_is_dirty(pc) != 0;
    if (cacheable && (low_pc(pc) || phys >= g_overlay_region_floor || dirty))
        s_miss_cache[(pc >> 2) & 0x3FFFu] = {pc, g_dirty_ram_code_gen, s_code_write_gen, s_loader_gen};
    const int reason = clean_below_floor(pc) ? 3 : (found ? 2 : 1);
    ++s_miss[group][reason];
    ++s_disp_interp;
    return 0;
}

int refuse(uint32_t pc, int reason) {
    ++s_miss[low_pc(pc) ? 1 : 0][reason];
    ++s_disp_interp;
    return 0;
}

void irq_pump(CPUState* cpu);

}  // namespace

void call_candidate_function(int32_t ci, CPUState* cpu) {
    Candidate& c = g_cand[ci];
    if (g_overlay_flush_pending_cycles) g_overlay_flush_pending_cycles();
    void (*prev_flush)(void) = g_overlay_flush_pending_cycles;
    g_overlay_flush_pending_cycles = c.dll >= 0 && c.dll < kCacheCap ? g_flush_table[c.dll] : nullptr;
    const int32_t phase = g_exec_phase;
    g_exec_phase = 2;
    c.function(cpu);
    if (g_overlay_flush_pending_cycles) g_overlay_flush_pending_cycles();
    g_exec_phase = phase;
    g_overlay_flush_pending_cycles = prev_flush;
}

namespace {

int run_native(CPUState* cpu, int32_t ci, uint32_t ring_addr) {
    Candidate& c = g_cand[ci];
    RingEntry& ring = s_ring[s_ring_seq % kRingSize];
    ring = {ring_addr, c.crc, static_cast<uint32_t>(s_frame_count), ++s_ring_seq, 0};
    ++s_calls_total;
    const uint32_t prev_running = s_native_inprogress;
    s_native_inprogress = c.entry;
    if (s_hot_on) {
        HotSlot& h = s_hot[((c.entry >> 2) * 0x9E3779B1u) & 0xFFu];
        if (h.entry != c.entry) h = {c.entry, 0};
        ++h.count;
    }
    const bool pushed = s_active_depth < kActiveCap;
    if (pushed) s_active[s_active_depth++] = ci;
    ++s_disp_native;
    uint32_t in_regs[34];
    const bool fp = overlay_fp_enabled() != 0;
    if (fp) overlay_regs_snap(cpu, in_regs);
    call_candidate_function(ci, cpu);
    irq_pump(cpu);
    if (pushed && s_active_depth > 0) --s_active_depth;
    s_native_inprogress = prev_running;
    ring.returned = 1;
    if (g_native_bad_entry) {
        g_native_bad_entry = 0;
        --s_disp_native;
        return refuse(ring_addr, 8);
    }
    if (fp) overlay_fp_log(ring_addr, in_regs, cpu, 1);
    return 1;
}

int decide(CPUState* cpu, uint32_t pc) {
    const uint32_t seg = pc & 0xE0000000u;
    const uint32_t phys = pc & 0x1FFFFFFFu;
    if (seg != 0u && seg != 0x80000000u && seg != 0xA0000000u) return refuse(pc, 3);
    if (psx_mod_function_entry_has_hook(pc)) return refuse(pc, 9);
    const MissEntry& me = s_miss_cache[(pc >> 2) & 0x3FFFu];
    if ((low_pc(pc) || phys >= g_overlay_region_floor || dirty_ram_is_dirty(pc)) && me.pc == pc &&
        me.g0 == g_dirty_ram_code_gen && me.g1 == s_code_write_gen && me.g2 == s_loader_gen)
        return refuse(pc, 0);
    bool region_tried = false;
    for (;;) {
        const int32_t first = exact_first(seg, phys);
        if (first >= 0) {
            int32_t valid = -1;
            for (int32_t c = first; c >= 0; c = g_cand[c].next) {
                if (g_cand[c].segment != seg || g_cand[c].state == 2) continue;
                if (validate(c, true)) {
                    valid = c;
                    break;
                }
            }
            if (valid >= 0) {
                Candidate& c = g_cand[valid];
                if (c.device_touch) return refuse(pc, 4);
                if (g_diff_mode && cand_selected_for_diff(valid) && !low_pc(pc) && !g_shadow_running &&
                    (g_diff_addr != 0 || c.diff_passes < 32)) {
                    if (psx_get_in_exception()) {
                        ++s_diffgate_interp;
                        return refuse(pc, 6);
                    }
                    run_shadow_diff(cpu, valid, pc);
                    return 1;
                }
                if (!s_native_exec_flag || on_block_list(c.entry)) {
                    if (on_block_list(c.entry)) ++s_native_block_hits;
                    ++s_would_run_native;
                    return refuse(pc, 5);
                }
                return run_native(cpu, valid, c.entry);
            }
            if (!region_tried && !clean_below_floor(pc)) {
                region_tried = true;
                if (try_load_region_impl(seg, phys)) continue;
            }
            return answer_miss(pc, true, true);
        }
        int32_t m = -1;
        if (g_psx_cps_mode) {
            if (clean_below_floor(pc)) {
                m = overlay_find_by_range(seg, phys);
                if (m < 0) return refuse(pc, 3);
            } else {
                m = overlay_find_by_range(seg, phys);
                if ((m < 0 || g_cand[m].device_touch) && !region_tried) {
                    bool lazy_exact = m < 0;
                    if (!lazy_exact)
                        for (int32_t ri = s_hash_head[hash16(phys)]; ri >= 0;
                             ri = s_rows[static_cast<size_t>(ri)].next_hash)
                            if (s_rows[static_cast<size_t>(ri)].f.entry == pc) lazy_exact = true;
                    if (lazy_exact) {
                        region_tried = true;
                        if (try_load_region_impl(seg, phys)) continue;
                        if (m < 0) m = overlay_find_by_range(seg, phys);
                    }
                }
            }
        } else if (!region_tried && !clean_below_floor(pc)) {
            region_tried = true;
            if (try_load_region_impl(seg, phys)) continue;
        }
        if (m < 0) return answer_miss(pc, false, true);
        // Range path.
        if (!validate(m, false)) {
            if (!region_tried && !clean_below_floor(pc)) {
                region_tried = true;
                if (try_load_region_impl(seg, phys)) continue;
            }
            return answer_miss(pc, true, true);
        }
        Candidate& c = g_cand[m];
        if (c.state == 1) {
            c.state = 0;
            ++g_valid_count;
        }
        if (c.device_touch) return refuse(pc, 4);
        if (g_shadow_running && g_shadow_cand == m) {
            cpu->pc = pc;
            return run_native(cpu, m, pc);
        }
        if (g_diff_mode && cand_selected_for_diff(m) && !low_pc(pc) && (g_diff_addr != 0 || c.diff_passes < 32)) {
            ++s_diffgate_interp;
            return refuse(pc, 6);
        }
        if (!s_native_exec_flag || on_block_list(c.entry) || on_block_list(phys)) {
            if (on_block_list(c.entry) || on_block_list(phys)) ++s_native_block_hits;
            ++s_would_run_native;
            return refuse(pc, 5);
        }
        cpu->pc = pc;
        return run_native(cpu, m, pc);
    }
}

bool irq_suppressed_now() {
    if (g_shadow_running) return true;
    if (s_irq_suppress && (s_irq_rate == 0 || (++s_irq_calls % s_irq_rate) != 0)) return true;
    if (s_irq_no_cdrom && (i_stat & i_mask) == 4u) return true;
    return false;
}

bool budget_suppressed() {
    if (s_irq_budget == 0) return false;
    const uint64_t now = psx_get_cycle_count();
    if (s_irq_last_cycle != ~0ull && now - s_irq_last_cycle < s_irq_budget) return true;
    s_irq_last_cycle = now;
    return false;
}

void irq_pump(CPUState* cpu) {
    if (!s_irq_post_pump || g_shadow_running) return;
    if (budget_suppressed()) {
        ++s_irq_suppressed;
        return;
    }
    if (cpu->pc) psx_check_interrupts_at(cpu, cpu->pc);
    else psx_check_interrupts(cpu);
}

void ci_common(CPUState* cpu, bool at, uint32_t pc) {
    if (s_unit_irq_defer < 0) {
        const auto v = cvx::platform::env_get("PSX_OVERLAY_UNIT_IRQ_DEFER");
        s_unit_irq_defer = v && !v->empty() && ((*v)[0] == 'y' || (*v)[0] == 'Y' || (*v)[0] == '1') ? 1 : 0;
    }
    if (s_unit_irq_defer && g_call_unit_depth > 0) {
        ++s_ci_skip_unit;
        return;
    }
    if (irq_suppressed_now() || budget_suppressed()) {
        ++s_ci_skip_supp;
        ++s_irq_suppressed;
        return;
    }
    if ((i_stat & i_mask) == 0) {
        ++s_ci_skip_none;
        return;
    }
    const uint32_t sr = cpu->cop0[PSX_COP0_SR];
    if (!(sr & 1u) || !(sr & 0x400u)) {
        ++s_ci_skip_sr;
        return;
    }
    if (!psx_interrupt_delivery_needed(cpu)) {
        ++s_ci_skip_deliv;
        return;
    }
    ++s_ci_enter;
    const bool defer = s_irq_defer_cdrom && (i_stat & 4u);
    if (defer) i_stat &= ~4u;
    bool idle = false;
    if (at && s_active_depth > 0) {
        const Candidate& c = g_cand[s_active[s_active_depth - 1]];
        idle = pc == cpu->gpr[31];
        for (int r = 0; r < c.range_count && !idle; ++r)
            idle = (pc & 0xE0000000u) == c.segment && (pc & 0x1FFFFFFFu) - c.range_start[r] < c.range_len[r];
    }
    if (idle) ++g_idle_note_suppress;
    if (at) psx_check_interrupts_at(cpu, pc);
    else psx_check_interrupts(cpu);
    if (idle) --g_idle_note_suppress;
    if (defer) i_stat |= 4u;
}

bool parse_c_int(const std::string& s, uint64_t* out) {
    if (s.empty()) return false;
    char* end = nullptr;
    *out = std::strtoull(s.c_str(), &end, 0);
    return end && *end == 0;
}

void read_env_settings() {
    s_hot_on = cvx::platform::env_flag_set_and_nonzero("PSX_RUNTIME_PERF_DIAG");
    if (const auto v = cvx::platform::env_get("PSX_NATIVE_BLOCK")) {
        std::string tok;
        int seeded = 0;
        const std::string text = *v + " ";
        for (char ch : text) {
            if (ch == ' ' || ch == '\t' || ch == ',') {
                uint64_t n = 0;
                if (parse_c_int(tok, &n) && n != 0) {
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
    if (cvx::platform::env_flag_set_and_nonzero("PSX_OVERLAY_IRQ_SUPPRESS")) {
        s_irq_suppress = true;
        s_irq_rate = 0;
        logf("PSX_OVERLAY_IRQ_SUPPRESS set: native overlay IRQ checks suppressed from boot");
    } else if (const auto r = cvx::platform::env_get("PSX_OVERLAY_IRQ_RATELIMIT"); r && !r->empty()) {
        s_irq_suppress = true;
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

}  // namespace
}  // namespace cvx_overlay

using namespace cvx_overlay;

extern "C" {

void overlay_ci_wrapper(CPUState* cpu) { ci_common(cpu, false, 0); }
void overlay_ci_at_wrapper(CPUState* cpu, uint32_t pc) { ci_common(cpu, true, pc); }

void overlay_loader_init(const char* cache_root, const char* game_id, uint32_t config_hash) {
    if (sealed() || s_dispatch_depth > 0) return;
    s_dispatch_seen = false;
    static bool s_tables_ready = false;
    if (!s_tables_ready) {
        reset_tables();
        s_tables_ready = true;
    }
    s_root = std::string(cache_root ? cache_root : "").substr(0, 511);
    while (s_root.size() > 1 && s_root.back() == '/') s_root.pop_back();
    // Cache paths are kept in canonical form, so loaded paths and cache entries compare equal.
    if (std::string canon; overlay_path_canonical(s_root, &canon)) s_root = canon;
    s_game = std::string(game_id ? game_id : "").substr(0, 63);
    s_config_hash = config_hash;
    {
        std::lock_guard<std::mutex> lock(s_canon_mutex);
        s_canon_known = false;
    }
    fill_callbacks();
    s_warm_not_before = std::chrono::steady_clock::now() + std::chrono::milliseconds(5000);
    scan_cache();
    load_bios_resident_shards();
    overlay_image_warm_seed_boot_text();
    read_env_settings();
    g_overlay_loader_active = 1;
}

void overlay_loader_reset_for_tests(void) {
    g_overlay_loader_active = 0;
    reset_tables();
    s_loaded_paths.clear();
    s_pairs.clear();
    s_dlls_with_cands = 0;
    s_no_manifest = s_cand_overflow = s_pair_aliases = 0;
    std::memset(s_miss, 0, sizeof s_miss);
    s_disp_native = s_disp_interp = s_gen_fastpath = s_rehashes = s_rehash_miss = 0;
    s_revalidations = s_invalidations = s_stale_blocked = s_would_run_native = 0;
    s_native_block_hits = s_diffgate_interp = s_segment_native = s_segment_alias_interp = s_self_mods = 0;
    std::memset(s_miss_cache, 0, sizeof s_miss_cache);
    std::memset(s_ring, 0, sizeof s_ring);
    s_ring_seq = s_calls_total = 0;
    s_active_depth = 0;
    s_native_inprogress = 0;
    s_block_count = 0;
    s_native_exec_flag = 1;
    s_irq_suppress = s_irq_no_cdrom = s_irq_defer_cdrom = s_irq_post_pump = false;
    s_irq_rate = s_irq_budget = 0;
    s_irq_calls = s_irq_suppressed = 0;
    s_irq_last_cycle = ~0ull;
    s_ci_skip_unit = s_ci_skip_supp = s_ci_skip_none = s_ci_skip_sr = s_ci_skip_deliv = s_ci_enter = 0;
    s_session_gate = 0;
    s_dispatch_seen = false;
    s_freeze = 0;
    s_admission = false;
    s_admitted.clear();
    s_checked_regions.clear();
    g_diff_mode = 0;
    g_diff_addr = 0;
    s_msg[0] = 0;
    std::memset(g_flush_table, 0, sizeof g_flush_table);
    for (WarmSlot& w : s_warm) {
        if (void* h = w.handle.exchange(nullptr)) dynlib_close(h);
        w.state.store(kWarmIdle);
    }
    s_table_found_full = false;
}

int overlay_loader_dispatch(CPUState* cpu, uint32_t pc) {
    s_dispatch_seen = true;
    if (!g_overlay_loader_active || sealed()) return 0;
    ++s_dispatch_depth;
    const int r = decide(cpu, pc);
    --s_dispatch_depth;
    if ((pc & 0xE0000000u) != 0x80000000u) {
        if (r) ++s_segment_native;
        else ++s_segment_alias_interp;
    }
    return r;
}

int overlay_loader_is_candidate(uint32_t pc) {
    const uint32_t phys = pc & 0x1FFFFFFFu;
    if (!g_overlay_loader_active || (pc & 3u) || phys >= kPhysLimit) return 0;
    return (s_exact_bits[(phys >> 2) >> 5] >> ((phys >> 2) & 31u)) & 1u;
}

void overlay_loader_note_code_write(void) {
    if (++s_code_write_gen == 0) {
        std::memset(s_miss_cache, 0, sizeof s_miss_cache);
        s_code_write_gen = 1;
    }
}

void overlay_loader_active_write_check(uint32_t addr, uint32_t width) {
    const uint32_t phys = addr & 0x1FFFFFFFu;
    for (int32_t i = 0; i < s_active_depth; ++i) {
        Candidate& c = g_cand[s_active[i]];
        if (c.state == 2) continue;
        for (int r = 0; r < c.range_count; ++r) {
            if (phys < c.range_start[r] + c.range_len[r] && c.range_start[r] < phys + width) {
                c.state = 2;
                ++s_self_mods;
                if (g_valid_count > 0) --g_valid_count;
                s_last_smc_addr = addr;
                s_last_smc_size = width;
                s_last_smc_pc = g_debug_last_store_pc;
                logf("blacklist self-mod entry 0x%08X (write 0x%08X)", c.entry, addr);
                break;
            }
        }
    }
}

void overlay_loader_resync_validation_after_restore(void) {
    for (int32_t i = 0; i < g_cand_count; ++i) g_cand[i].val_gen ^= 0x80000000u;
}

void overlay_loader_clear_lazy_miss(void) {
    advance_loader_gen();
    s_checked_regions.clear();
}

void overlay_loader_rescan(void) {
    if (!g_overlay_loader_active || s_freeze || sealed() || psx_netplay_is_resimulating() ||
        (s_admission && !s_rescan_admitted))
        return;
    const size_t before = s_cache.size();
    scan_cache();
    if (s_observer) {
        for (size_t i = before; i < s_cache.size(); ++i) s_observer('I', unit_line(s_cache[i].path).c_str());
        s_observer('R', nullptr);
    }
    load_bios_resident_shards();
    advance_loader_gen();
    s_checked_regions.clear();
}

void overlay_loader_admit_rescan(void) {
    s_rescan_admitted = true;
    overlay_loader_rescan();
    s_rescan_admitted = false;
}

const char* overlay_loader_last_msg(void) { return s_msg; }

int psx_overlay_cache_name_parse(const char* name, uint32_t* region, uint32_t* region_crc) {
    return name && name_shape(name, region, region_crc) ? 1 : 0;
}

int overlay_loader_has_cached_crc(uint32_t region, uint32_t region_crc) {
    for (size_t ci = 0; ci < s_cache.size(); ++ci) {
        const CacheEntry& e = s_cache[ci];
        if (e.region != region || e.region_crc != region_crc || !e.manifest_present || e.load_failed ||
            e.funcs <= 0 || e.funcs != e.indexed)
            continue;
        bool all = true;
        for (int32_t ri = s_bundle_head[ci]; ri >= 0 && all; ri = s_rows[static_cast<size_t>(ri)].next_bundle)
            all = row_check(s_rows[static_cast<size_t>(ri)], true);
        if (all) return 1;
    }
    return 0;
}

// ---- session gate ----

int overlay_loader_session_interpreted_sealed(void) { return sealed() ? 1 : 0; }

int overlay_loader_session_can_seal_interpreted(void) {
    return s_dispatch_depth == 0 && !s_dispatch_seen && s_session_gate.load() == 0;
}

int overlay_loader_session_set_interpreted(int on) {
    if (on) {
        if (sealed()) return 1;
        if (s_dispatch_seen || s_dispatch_depth > 0) return 0;
        uint32_t expect = 0;
        return s_session_gate.compare_exchange_strong(expect, 1u) ? 1 : 0;
    }
    if (s_dispatch_depth > 0) return 0;
    uint32_t g = s_session_gate.load();
    if (g == 0) return 1;
    uint32_t expect = 1;
    if (!s_session_gate.compare_exchange_strong(expect, 0u)) return 0;
    s_dispatch_seen = false;
    return 1;
}

void overlay_loader_set_load_freeze(int on) { s_freeze = on ? 1 : 0; }
int overlay_loader_load_frozen(void) { return s_freeze; }
int overlay_loader_registered_count(void) { return g_valid_count; }

// ---- publications ----

OverlayPublished* overlay_loader_prepare_published(const char* path) {
    uint32_t g = s_session_gate.load();
    do {
        if (g & 1u) return nullptr;
    } while (!s_session_gate.compare_exchange_weak(g, g + 2));
    OverlayPublished* out = nullptr;
    if (g_overlay_loader_active && path && *path) {
        std::string canon;
        if (ensure_canon_root() && cvx::platform::canonical_path(path, &canon) && under_root(canon) &&
            name_shape(file_name(canon).c_str(), nullptr, nullptr)) {
            Lib lib;
            std::string canon2;
            lib.fd = open_trusted(canon, &canon2);
            if (lib.fd >= 0 && canon2 == canon && map_lib(&lib, canon)) {
                out = new OverlayPublished{lib.handle, lib.fd, canon};
            } else {
                release(&lib);
            }
        }
    }
    s_session_gate.fetch_sub(2);
    return out;
}

void overlay_loader_discard_prepared(OverlayPublished* p) {
    if (!p) return;
    Lib lib{p->handle, p->fd};
    release(&lib);
    delete p;
}

int overlay_loader_commit_published(OverlayPublished* p) {
    if (!p) return 0;
    if (s_freeze || sealed() || psx_netplay_is_resimulating()) {
        overlay_loader_discard_prepared(p);
        return 0;
    }
    Lib lib{p->handle, p->fd};
    const std::string path = p->path;
    delete p;
    int result = 0;
    std::string canon;
    if (!g_overlay_loader_active || path.empty() || !ensure_canon_root() ||
        !cvx::platform::canonical_path(path, &canon) || !under_root(canon) ||
        !name_shape(file_name(canon).c_str(), nullptr, nullptr)) {
        release(&lib);
        return 0;
    }
    if (is_loaded_path(path)) {
        release(&lib);
        return s_admission ? -2 : 0;
    }
    if (!s_admission || unit_admitted(path)) {
        result = load_one_dll_impl(path, &lib);
        if (result > 0 && s_observer) s_observer('L', unit_line(path).c_str());
    } else {
        release(&lib);
        result = -2;
    }
    return result;
}

// ---- code units ----

int overlay_loader_unit_local(const char* unit, char* out, uint32_t size) {
    if (!unit || !out || size == 0) return 0;
    const std::string u = unit;
    std::string local = u;
    const size_t s1 = u.find('/');
    const size_t s2 = s1 == std::string::npos ? std::string::npos : u.find('/', s1 + 1);
    if (s2 != std::string::npos) {
        const std::string comp = u.substr(s1 + 1, s2 - s1 - 1);
        const size_t dot = u.find_last_of('.');
        const std::string ext = dot == std::string::npos || dot < s2 ? "" : u.substr(dot);
        const bool foreign = (comp.size() > 4 && comp.compare(0, 4, "win-") == 0) ||
                             (comp.size() >= 7 && (comp.compare(0, 6, "linux-") == 0 || comp.compare(0, 6, "macos-") == 0));
        if (foreign && (ext == ".dll" || ext == ".so"))
            local = u.substr(0, s1) + "/" + overlay_loader_arch_abi() + u.substr(s2, dot - s2) + ".so";
    }
    if (local.size() + 1 > size) return 0;
    std::memcpy(out, local.c_str(), local.size() + 1);
    return 1;
}

int overlay_loader_unit_present(const char* unit) {
    if (!g_overlay_loader_active || !unit || !*unit || std::strstr(unit, "..")) return 0;
    char local[768];
    if (!overlay_loader_unit_local(unit, local, sizeof local)) return 0;
    for (const std::string& p : s_loaded_paths)
        if (lower(unit_line(p)) == lower(local)) return 1;
    const std::string path = s_root + "/" + s_game + "/" + local;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        std::fclose(f);
        return 1;
    }
    return 0;
}

int overlay_loader_load_unit(const char* unit) {
    if (!overlay_loader_unit_present(unit)) return 0;
    char local[768];
    overlay_loader_unit_local(unit, local, sizeof local);
    for (const std::string& p : s_loaded_paths)
        if (lower(unit_line(p)) == lower(local)) return 1;
    if (s_freeze || sealed() || psx_netplay_is_resimulating()) return -1;
    const std::string path = s_root + "/" + s_game + "/" + local;
    OverlayPublished* p = overlay_loader_prepare_published(path.c_str());
    if (!p) return -1;
    // The commit compares loaded paths by the canonical file name the preparation recorded.
    return overlay_loader_commit_published(p) > 0 ? 1 : -1;
}

char* overlay_loader_code_set_lines(uint32_t* count) {
    if (count) *count = 0;
    if (!g_overlay_loader_active) return nullptr;
    std::string text;
    uint32_t n = 0;
    for (const CacheEntry& e : s_cache) {
        text += unit_line(e.path) + "\n";
        ++n;
    }
    for (const std::string& p : s_loaded_paths) {
        if (cache_index_of(p) >= 0) continue;
        text += unit_line(p) + "\n";
        ++n;
    }
    char* out = static_cast<char*>(std::malloc(text.size() + 1));
    if (!out) return nullptr;
    std::memcpy(out, text.c_str(), text.size() + 1);
    if (count) *count = n;
    return out;
}

void overlay_loader_set_code_observer(overlay_code_observer_fn observer) { s_observer = observer; }

void overlay_loader_admit_begin(void) {
    s_admitted.clear();
    s_admission = true;
}

void overlay_loader_admit_end(void) {
    s_admitted.clear();
    s_admission = false;
}

int overlay_loader_admission_on(void) { return s_admission ? 1 : 0; }

int overlay_loader_admit(const char* unit) {
    if (!s_admission || !unit || !*unit) return 0;
    char local[768];
    if (!overlay_loader_unit_local(unit, local, sizeof local)) return 0;
    for (const std::string& a : s_admitted)
        if (lower(a) == lower(local)) return 1;
    s_admitted.emplace_back(local);
    return 1;
}

// ---- switches and readers ----

int overlay_loader_native_block_add(uint32_t pc) {
    const uint32_t phys = pc & 0x1FFFFFFFu;
    for (int i = 0; i < s_block_count; ++i)
        if (s_block[i] == phys) return s_block_count;
    if (s_block_count >= kBlockCap) return -1;
    s_block[s_block_count++] = phys;
    return s_block_count;
}

void overlay_loader_native_block_clear(void) {
    s_block_count = 0;
    s_native_block_hits = 0;
}

int overlay_loader_native_block_list(uint32_t* out, int capacity) {
    for (int i = 0; i < s_block_count && i < capacity; ++i) out[i] = s_block[i];
    return s_block_count;
}

uint64_t overlay_loader_native_block_hits(void) { return s_native_block_hits; }
void overlay_loader_set_native_exec(int on) { s_native_exec_flag = on ? 1 : 0; }
int overlay_loader_get_native_exec(void) { return s_native_exec_flag; }
uint32_t overlay_loader_native_inprogress(void) { return s_native_inprogress; }

void overlay_loader_set_irq_suppress(int on, uint32_t rate) {
    s_irq_suppress = on != 0;
    s_irq_rate = rate;
    s_irq_calls = 0;
    s_irq_suppressed = 0;
}

void overlay_loader_get_irq_suppress(int* on, uint32_t* rate, uint64_t* suppressed) {
    if (on) *on = s_irq_suppress ? 1 : 0;
    if (rate) *rate = s_irq_rate;
    if (suppressed) *suppressed = s_irq_suppressed;
}

void overlay_loader_get_ci_skip_diag(uint64_t* unit, uint64_t* supp, uint64_t* none, uint64_t* sr, uint64_t* deliv,
                                     uint64_t* enter) {
    if (unit) *unit = s_ci_skip_unit;
    if (supp) *supp = s_ci_skip_supp;
    if (none) *none = s_ci_skip_none;
    if (sr) *sr = s_ci_skip_sr;
    if (deliv) *deliv = s_ci_skip_deliv;
    if (enter) *enter = s_ci_enter;
}

void overlay_loader_get_load_timing(uint64_t* total, uint64_t* max, uint64_t* last) {
    if (total) *total = s_load_us_total;
    if (max) *max = s_load_us_max;
    if (last) *last = s_load_us_last;
}

void overlay_loader_get_miss_reasons(uint64_t* group0, uint64_t* group1) {
    if (group0) std::memcpy(group0, s_miss[0], sizeof s_miss[0]);
    if (group1) std::memcpy(group1, s_miss[1], sizeof s_miss[1]);
}

void overlay_loader_get_dispatch_counts(uint64_t* native_runs, uint64_t* interp, uint64_t* invalidations,
                                        uint64_t* revalidations, uint64_t* self_mods) {
    if (native_runs) *native_runs = s_disp_native;
    if (interp) *interp = s_disp_interp;
    if (invalidations) *invalidations = s_invalidations;
    if (revalidations) *revalidations = s_revalidations;
    if (self_mods) *self_mods = s_self_mods;
}

void overlay_loader_warm_counts(int32_t* pending, int32_t* loaded) {
    if (pending) *pending = g_overlay_image_warm_pending.load();
    if (loaded) *loaded = g_overlay_image_warm_loaded.load();
}

void overlay_loader_take_hot_native(uint32_t* entry, uint64_t* count) {
    uint32_t e = 0;
    uint64_t n = 0;
    if (s_hot_on) {
        for (HotSlot& h : s_hot) {
            if (h.count > n) {
                n = h.count;
                e = h.entry;
            }
            h.count = 0;
        }
    }
    if (entry) *entry = e;
    if (count) *count = n;
}

uint64_t overlay_loader_candidate_overflow(void) { return s_cand_overflow; }
uint64_t overlay_loader_pair_aliases(void) { return s_pair_aliases; }
int overlay_loader_candidate_count(void) { return g_cand_count; }
int overlay_loader_cache_entry_count(void) { return static_cast<int>(s_cache.size()); }

int overlay_loader_candidates_at(uint32_t pc, int32_t* out, uint8_t* tiers, int capacity) {
    const uint32_t phys = pc & 0x1FFFFFFFu;
    int n = 0;
    for (uint32_t k = 0, h = hash16(phys); k < 65536; ++k, h = (h + 1) & 0xFFFFu) {
        const EntrySlot& s = s_entry_index[h];
        if (s.entry == 0 && s.first < 0) break;
        if (s.entry != phys) continue;
        for (int32_t c = s.first; c >= 0; c = g_cand[c].next, ++n)
            if (n < capacity) {
                if (out) out[n] = c;
                if (tiers) tiers[n] = g_cand[c].tier;
            }
        break;
    }
    return n;
}

int overlay_loader_candidate_state(int32_t index) {
    return index >= 0 && index < g_cand_count ? g_cand[index].state : -1;
}

uint32_t overlay_loader_dump_native_ring(char* out, uint32_t size) {
    if (!out || size == 0) return 0;
    std::string s = "{\"native_exec\":" + std::to_string(s_native_exec_flag) +
                    ",\"calls_total\":" + std::to_string(s_calls_total) +
                    ",\"would_run\":" + std::to_string(s_would_run_native);
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", s_native_inprogress);
    s += std::string(",\"in_progress\":\"") + hex + "\",\"recent\":[";
    bool first = true;
    for (uint64_t k = 0; k < kRingSize && k < s_ring_seq; ++k) {
        const RingEntry& r = s_ring[(s_ring_seq - 1 - k) % kRingSize];
        if (r.seq == 0 || s.size() + 140 > size) break;
        char rec[160];
        std::snprintf(rec, sizeof rec, "%s{\"addr\":\"0x%08X\",\"crc\":\"0x%08X\",\"frame\":%u,\"seq\":%llu,\"returned\":%u}",
                      first ? "" : ",", r.addr, r.crc, r.frame, static_cast<unsigned long long>(r.seq), r.returned);
        s += rec;
        first = false;
    }
    s += "]}";
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(s.size(), size - 1));
    std::memcpy(out, s.data(), n);
    out[n] = 0;
    return n;
}

uint32_t overlay_loader_dump_candidates(char* out, uint32_t size) {
    if (!out || size == 0) return 0;
    std::string s = "[";
    for (int32_t i = 0; i < g_cand_count; ++i) {
        if (s.size() + 160 > size) break;
        const Candidate& c = g_cand[i];
        uint32_t live = 0;
        ranges_crc(c.range_start, c.range_len, c.range_count, &live);
        char rec[256];
        std::snprintf(rec, sizeof rec,
                      "%s{\"addr\":\"0x%08X\",\"state\":%d,\"nranges\":%d,\"crc\":\"0x%08X\",\"live\":\"0x%08X\","
                      "\"match\":%d,\"val_gen\":%u,\"gen\":%u,\"dll\":%d,\"diff_passes\":%u}",
                      i ? "," : "", c.segment | c.entry, c.state, c.range_count, c.crc, live, live == c.crc ? 1 : 0,
                      c.val_gen, ranges_pagegen_sum(c.range_start, c.range_len, c.range_count), c.dll, c.diff_passes);
        s += rec;
    }
    s += "]";
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(s.size(), size - 1));
    std::memcpy(out, s.data(), n);
    out[n] = 0;
    return n;
}

uint64_t overlay_loader_diffgate_count_for_dump(void) { return s_diffgate_interp; }

}  // extern "C"

namespace cvx_overlay {
uint64_t diffgate_refusals() { return s_diffgate_interp; }
}  // namespace cvx_overlay
