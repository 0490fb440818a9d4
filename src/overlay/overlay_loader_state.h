// The overlay loader's tables, counters and helpers as its own files share them (cache scan,
// shard loading, dispatch, region loads and units, readers). Nothing outside src/overlay
// includes this.
#pragma once

#include <atomic>
#include <mutex>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "machine/cpu_state.h"
#include "overlay/overlay_loader.h"
#include "overlay/overlay_loader_internal.h"
#include "overlay/overlay_manifest.h"

struct OverlayPublished {
    void* handle;
    int fd;
    std::string path;
};

namespace cvx_overlay {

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

// ---- settings and identity ----
extern char s_msg[12288];
extern std::string s_root, s_game, s_canon_root;
extern uint32_t s_config_hash;
extern bool s_canon_known;

// ---- cache index ----
struct CacheEntry {
    uint32_t region, region_crc, segment;
    uint64_t write_time;
    int32_t funcs, indexed;
    uint8_t tier, manifest_present, load_failed;
    int32_t bios_resident, suppressed, loaded_seen_count, loaded;
    std::string path;
};
extern std::vector<CacheEntry> s_cache;

// ---- lazy manifest index ----
struct LazyRow {
    int32_t ci;
    OverlayManifestFunction f;
    uint32_t sum;
    uint8_t state;
    int32_t next_hash, next_bundle;
};
struct Link {
    int32_t item, next;
};
extern std::vector<LazyRow> s_rows;
extern int32_t s_hash_head[65536];
extern int32_t s_bundle_head[kCacheCap];
extern std::vector<Link> s_lazy_links;
extern int32_t s_lazy_page_head[kPages], s_lazy_page_tail[kPages];
extern bool s_lazy_overflow;
extern uint32_t s_exact_bits[(kPhysLimit / 4) / 32];

// ---- candidates ----
// An entry's candidate chain; {0, -1} is an empty slot, which every slot is from the start, so
// the index reads as empty before the loader's tables are first set up.
struct EntrySlot {
    uint32_t entry = 0;
    int32_t first = -1;
};
struct LoadedPair {
    uint64_t id;
    std::vector<OverlayManifestFunction> fs;
    int tier, provenance;
};
extern EntrySlot s_entry_index[65536];
extern Link s_cand_links[kCandLinkCap];
extern int32_t s_cand_link_count;
extern int32_t s_cand_page_head[kPages], s_cand_page_tail[kPages];
extern bool s_range_overflow;
extern uint32_t s_range_gen;
extern std::vector<std::string> s_loaded_paths;
extern std::vector<LoadedPair> s_pairs;
extern int32_t s_dlls_with_cands;
extern uint64_t s_no_manifest, s_cand_overflow, s_pair_aliases;
extern uint64_t s_load_us_last, s_load_us_max, s_load_us_total;

// ---- dispatch ----
struct MissEntry {
    uint32_t pc, g0, g1, g2;
};
struct RangeCacheEntry {
    uint32_t key, gen;
    int32_t cand;
};
struct RingEntry {
    uint32_t addr, crc, frame;
    uint64_t seq;
    uint32_t returned;
};
struct HotSlot {
    uint32_t entry;
    uint64_t count;
};
extern uint64_t s_miss[2][10];
extern uint64_t s_disp_native, s_disp_interp, s_gen_fastpath, s_rehashes, s_rehash_miss;
extern uint64_t s_revalidations, s_invalidations, s_stale_blocked, s_would_run_native;
extern uint64_t s_native_block_hits, s_diffgate_interp, s_segment_native, s_segment_alias_interp;
extern uint64_t s_self_mods;
extern uint32_t s_last_smc_pc, s_last_smc_addr, s_last_smc_size;
extern MissEntry s_miss_cache[16384];
extern uint32_t s_code_write_gen, s_loader_gen;
extern RangeCacheEntry s_range_cache[16384];
extern int32_t s_active[kActiveCap];
extern int32_t s_active_depth;
extern uint32_t s_native_inprogress;
extern RingEntry s_ring[kRingSize];
extern uint64_t s_ring_seq, s_calls_total;
extern bool s_hot_on;
extern HotSlot s_hot[256];
extern uint32_t s_block[kBlockCap];
extern int s_block_count;

// Interrupt settings.
extern bool s_irq_suppress, s_irq_no_cdrom, s_irq_defer_cdrom, s_irq_post_pump;
extern uint32_t s_irq_rate, s_irq_budget;
extern uint64_t s_irq_last_cycle, s_irq_calls, s_irq_suppressed;
extern uint64_t s_ci_skip_unit, s_ci_skip_supp, s_ci_skip_none, s_ci_skip_sr, s_ci_skip_deliv, s_ci_enter;
extern int s_unit_irq_defer;
extern int s_unit_defer;  // PSX_OVERLAY_UNIT_DEFER, -1 until read

// ---- image warm-up ----
// Slot states: 0 idle, 1 queued, 2 loaded, 3 cancelled, -1 failed. The warm-up thread and the
// guest thread meet only through these atomics; the slots outlive every thread (static,
// trivially destructible).
enum : int { kWarmIdle = 0, kWarmQueued = 1, kWarmLoaded = 2, kWarmCancelled = 3, kWarmFailed = -1 };
struct WarmSlot {
    std::atomic<int> state;
    std::atomic<void*> handle;
    // The warm image's descriptor plus one (0: none; the slots start zeroed), open while
    // `handle` is mapped: the name the loader knows the image by must not come to mean another
    // file.
    std::atomic<int> fd_plus_one;
};
// Unmaps a slot's warm image; its descriptor stays open (the loader may hold the same library).
void warm_close(WarmSlot& w);
extern WarmSlot s_warm[kCacheCap];
extern std::atomic<int32_t> g_overlay_image_warm_pending;
extern std::atomic<int32_t> g_overlay_image_warm_loaded;
extern bool s_table_found_full;
extern std::chrono::steady_clock::time_point s_warm_not_before;

// ---- session gate, units ----
extern std::atomic<uint32_t> s_session_gate;
extern int32_t s_dispatch_depth;
extern bool s_dispatch_seen;
extern int s_freeze;
extern std::vector<uint32_t> s_checked_regions;
extern bool s_last_file_found;
// The cache CRC of the library the last region load picked (0 before the first).
extern uint32_t s_last_region_crc;
// The last candidate that went stale and the code-write generation then; the CRC the last
// re-check compared against.
extern int32_t s_r0_ci;
extern uint32_t s_r0_write_gen, s_last_reval_crc;
// The dispatch probe: the physical address (0 = off), its dispatches, the candidate decide()
// picked for it last (-1 none) and the last outcome (-1 none yet).
extern uint32_t s_probe_pc;
extern uint64_t s_probe_count;
extern int32_t s_probe_pick, s_probe_outcome;
// Set while the probed address is being decided, until decide() records its pick.
extern bool s_probe_wanted;
extern bool s_admission, s_rescan_admitted;
extern std::vector<std::string> s_admitted;
extern overlay_code_observer_fn s_observer;

// ---- helpers (overlay_loader.cpp) ----
std::string lower(std::string s);
void set_exact_bit(uint32_t phys);
uint32_t hash16(uint32_t phys);
bool range_fits_ram(uint32_t ps, uint32_t len);
uint32_t segment_of_folder(const std::string& path);
std::string with_ext(const std::string& path, const char* ext);
std::string file_name(const std::string& path);
bool is_loaded_path(const std::string& path);
int cache_index_of(const std::string& path);
void advance_loader_gen();
std::string unit_line(const std::string& path);
bool unit_admitted(const std::string& path);
bool pair_same(const LoadedPair& a, uint64_t id, const std::vector<OverlayManifestFunction>& fs, int tier, int prov);
bool sealed();

// ---- trust and loading (overlay_shard_load.cpp) ----
struct Lib {
    void* handle = nullptr;
    int fd = -1;
};
bool ensure_canon_root();
bool path_under(const std::string& canon, const std::string& root);
bool under_root(const std::string& canon);
int open_trusted(const std::string& path, std::string* canon);
void release(Lib* lib);
bool map_lib(Lib* lib, const std::string& path);
void warm_cancel_queued(int ci);
void warm_release(int ci);
int load_one_dll_impl(const std::string& path, Lib* prepared);
extern std::mutex s_canon_mutex;

// ---- cache scan, lazy index, warm-up, region loads (overlay_cache_scan.cpp) ----
bool name_shape(const char* name, uint32_t* region, uint32_t* crc);
void scan_cache();
bool row_check(LazyRow& r, bool fresh);
// Whether phys is the row's entry or lies in one of its ranges.
bool row_contains(const LazyRow& r, uint32_t phys);
// The base of the overlay region around phys that a region load looks for: the start of the
// run of written pages that ends at phys's page, not below the region floor.
uint32_t region_base_for(uint32_t phys);
void load_bios_resident_shards();
void overlay_image_warm_seed_boot_text();
int try_load_region_impl(uint32_t segment, uint32_t phys);

// ---- dispatch (overlay_dispatch.cpp) ----
int decide(CPUState* cpu, uint32_t pc);
void ci_common(CPUState* cpu, bool at, uint32_t pc);

// ---- start-up (overlay_loader.cpp) ----
void read_env_settings();
void reset_tables();

}  // namespace cvx_overlay
