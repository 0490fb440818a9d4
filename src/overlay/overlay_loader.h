/* The overlay loader: finds shard libraries in the shard cache, loads the ones whose guest code
 * is in RAM, and runs their functions natively for as long as the code still matches. The
 * dispatcher asks it before interpreting, and the interpreter offers it the targets of the
 * calls it makes; replays name the code units they used. New shards reach it from the
 * autocompile backend (the active code provider) and through publications. */
#ifndef CVX_OVERLAY_OVERLAY_LOADER_H
#define CVX_OVERLAY_OVERLAY_LOADER_H

#include <stddef.h>
#include <stdint.h>

#include "core/overlay_loader_hooks.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*overlay_code_observer_fn)(char kind, const char* name);

struct CPUState;
typedef struct OverlayPublished OverlayPublished;


void overlay_loader_init(const char* cache_root, const char* game_id, uint32_t config_hash);
/* The call-unit setting (read once) and the number of call units now running. */
int overlay_unit_defer_enabled(void);
int overlay_loader_call_unit_depth(void);
/* The native functions now running (active-stack depth) and the innermost entry, for code that
 * re-runs guest code and must give both back afterwards; null pointers are skipped. A depth
 * outside 0..64 is not stored; the entry always is. */
void overlay_loader_native_nesting(int32_t* depth, uint32_t* in_progress);
void overlay_loader_set_native_nesting(int32_t depth, uint32_t in_progress);
void overlay_loader_rescan(void);
const char* overlay_loader_last_msg(void);
int psx_overlay_cache_name_parse(const char* name, uint32_t* region, uint32_t* region_crc);
int overlay_loader_has_cached_crc(uint32_t region, uint32_t region_crc);

int overlay_loader_session_interpreted_sealed(void);
int overlay_loader_session_can_seal_interpreted(void);
int overlay_loader_session_set_interpreted(int on);

OverlayPublished* overlay_loader_prepare_published(const char* path);
int overlay_loader_commit_published(OverlayPublished* published);
void overlay_loader_discard_prepared(OverlayPublished* published);
int overlay_loader_unit_local(const char* unit, char* out, uint32_t size);

int overlay_loader_native_block_add(uint32_t pc);
void overlay_loader_native_block_clear(void);
int overlay_loader_native_block_list(uint32_t* out, int capacity);
uint64_t overlay_loader_native_block_hits(void);
void overlay_loader_set_native_exec(int on);
int overlay_loader_get_native_exec(void);
void overlay_loader_set_diff_mode(int on, uint32_t address);
uint32_t overlay_loader_native_inprogress(void);
uint32_t overlay_loader_get_inprogress(void);
void overlay_loader_set_irq_suppress(int on, uint32_t rate);
void overlay_loader_get_irq_suppress(int* on, uint32_t* rate, uint64_t* suppressed);

/* Interrupt checks from shard code: skipped for call units, suppressed, nothing pending, status
 * register closed, no delivery needed; and the checks that delivered. */
void overlay_loader_get_ci_skip_diag(uint64_t* unit, uint64_t* supp, uint64_t* none, uint64_t* sr, uint64_t* deliv,
                                     uint64_t* enter);
/* Shard load times in microseconds. */
void overlay_loader_get_load_timing(uint64_t* total, uint64_t* max, uint64_t* last);
/* Two groups of ten miss counters by reason: group 0 ordinary addresses, group 1 low ones. */
void overlay_loader_get_miss_reasons(uint64_t* group0, uint64_t* group1);
/* Native runs, interpreted answers, invalidations, revalidations, self-modifications. */
void overlay_loader_get_dispatch_counts(uint64_t* native_runs, uint64_t* interp, uint64_t* invalidations,
                                        uint64_t* revalidations, uint64_t* self_mods);
/* With PSX_RUNTIME_PERF_DIAG: the most called native entry since the last take, and its count. */
void overlay_loader_take_hot_native(uint32_t* entry, uint64_t* count);
/* Shard images the warm-up thread has still to map, and has mapped so far. */
void overlay_loader_warm_counts(int32_t* pending, int32_t* loaded);
uint32_t overlay_loader_dump_shadow_detail(char* out, uint32_t size);
uint64_t overlay_loader_candidate_overflow(void);
uint64_t overlay_loader_pair_aliases(void);
int overlay_loader_cache_entry_count(void);
/* How many cache entries the loader would load: a regular file under the cache root, owned by the
 * user and writable by no one else. Each entry that fails is named once on standard error with
 * its reason (it stays in the interpreter). */
int overlay_loader_trusted_cache_entry_count(void);
/* The chain of candidates at a physical entry, best first: up to capacity indexes; returns
 * the chain length. `tiers` (optional) receives each one's tier. */
int overlay_loader_candidates_at(uint32_t pc, int32_t* out, uint8_t* tiers, int capacity);
int overlay_loader_candidate_state(int32_t index);

uint32_t overlay_loader_dump_shadow(char* out, uint32_t size);
uint32_t overlay_loader_dump_native_ring(char* out, uint32_t size);
uint32_t overlay_loader_dump_candidates(char* out, uint32_t size);
/* The candidates at pc's physical entry (its chain, best first) as a JSON array, with their
 * index, segment and device-touch mark besides the fields of the full dump. */
uint32_t overlay_loader_dump_candidates_at(uint32_t pc, char* out, uint32_t size);
/* The lazy manifest rows whose entry is pc's physical address, with the region base a region
 * load would use for it: {"recovered_region","entries":[...]}. */
uint32_t overlay_loader_dump_lazy_at(uint32_t pc, char* out, uint32_t size);
void overlay_loader_get_shadow_summary(uint64_t* calls, uint64_t* divergences, uint32_t* address);

/* Status for tools: whether the loader is on, the valid candidates, the regions a region load
 * looked at (their base addresses, up to max_checked of them), the cache folder and game id,
 * the cache CRC of the library the last region load picked, and whether it found one. Null
 * out-pointers are skipped; texts are cut to their capacity. */
void overlay_loader_get_status(int* active, int* registered, int* regions_checked, char* cache_dir, int cache_dir_cap,
                               char* game_id, int game_id_cap, uint32_t* checked, int max_checked, int* checked_count,
                               uint32_t* last_crc, int* file_found);
typedef struct OverlayLoaderCounters {
    int32_t regions;            /* libraries in the cache index */
    uint32_t loads;             /* libraries loaded */
    uint32_t invalidations, revalidations;
    uint32_t unregistered_funcs; /* exported functions without a manifest entry */
    uint64_t dispatch_native, dispatch_interp_fallback, stale_blocked;
    uint32_t last_write_pc, last_write_addr, last_write_size; /* the last self-modifying write */
} OverlayLoaderCounters;
void overlay_loader_get_counters(OverlayLoaderCounters* out);
/* The last candidate that went stale ("r0": valid again?, code writes noted since, its range
 * bounds and the CRC its ranges have now) and the CRC re-checks the validator made. */
typedef struct OverlayLoaderReloadDebug {
    int32_t r0_valid;
    uint32_t r0_writes_since_invalid, r0_fn_lo, r0_fn_hi, r0_crc_live;
    uint32_t reval_attempts, reval_crc_miss, last_reval_crc;
} OverlayLoaderReloadDebug;
void overlay_loader_get_reload_debug(OverlayLoaderReloadDebug* out);
uint64_t overlay_loader_segment_native(void);
uint64_t overlay_loader_segment_alias_interp(void);
uint64_t overlay_loader_gen_fastpath(void);
int overlay_loader_lazy_manifest_count(void);
int overlay_loader_lazy_manifest_overflow(void);
int overlay_loader_range_link_count(void);
int overlay_loader_range_index_overflow(void);
/* The dispatch probe: arming clears its result; the dispatcher records each dispatch of the
 * probed address (physical). outcome: -1 not dispatched since arming, 1 ran natively, 0 handed
 * to the interpreter. */
void overlay_loader_cps_probe_set(uint32_t pc);
void overlay_loader_cps_probe_get(uint32_t* probe_pc, uint64_t* count, uint32_t* chosen_addr, int* ci,
                                  int* chosen_nranges, int* crc_matched, int* outcome, int* cands_in_range);

/* Forgets every table, index and setting (libraries stay mapped): for tests only. */
void overlay_loader_reset_for_tests(void);

void overlay_loader_set_load_freeze(int on);
int overlay_loader_load_frozen(void);
void overlay_loader_clear_lazy_miss(void);
int overlay_loader_registered_count(void);
/* The code generator native units must match. */
uint32_t overlay_loader_codegen_hash(void);
/* The shard folder name for a configuration hash ("cg<gen>_<codegen hash>_gc<config hash>_f<flavor>"),
 * where the cache is read and autocompile must write: the one text every report of it prints. */
void overlay_shard_folder_name(uint32_t config_hash, char* out, size_t size);
/* The loaded units as text lines and their count (caller frees); null when none. */
char* overlay_loader_code_set_lines(uint32_t* count);
void overlay_loader_set_code_observer(overlay_code_observer_fn observer);
void overlay_loader_admit_begin(void);
void overlay_loader_admit_end(void);
int overlay_loader_admit(const char* name);
void overlay_loader_admit_rescan(void);
int overlay_loader_unit_present(const char* name);
int overlay_loader_load_unit(const char* name);
void overlay_autocapture_watch(void (*callback)(void));
void overlay_autocapture_replay_set(int mode);
void overlay_autocapture_tick(void);
int overlay_autocapture_replay_has_work(void);
int overlay_autocapture_replay_capture(void);
/* The active native-code provider's table; none in this build. */
const void* code_provider_active(void);

#ifdef __cplusplus
}
#endif

#endif
