// The shard cache: scanning its folders, the ABI preflight, the lazy manifest index, BIOS-resident
// preloads, the image warm-up thread and region loads.
#include "overlay/overlay_loader.h"
#include "platform/atomic_file.h"

#include <sys/stat.h>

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
#include "machine/host_profiler.h"

namespace cvx_overlay {

using cvx::platform::dynlib_close;
using cvx::platform::dynlib_symbol;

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
    char leaf[32];
    std::snprintf(leaf, sizeof leaf, "/.abi_%08x.ok", OVERLAY_ABI);
    const std::string marker = folder + leaf;  // whole: a cut name would be another file
    // Only whether the mark is there: looked at, not opened, so a FIFO or a link at its name
    // neither blocks the scan nor counts as the mark.
    struct stat mark {};
    if (::lstat(marker.c_str(), &mark) == 0 && S_ISREG(mark.st_mode)) return;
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
        (void)cvx::platform::replace_file_contents(marker, {}, nullptr, false);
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
        char name[64];
        overlay_shard_folder_name(s_config_hash, name, sizeof name);
        // Joined whole: a folder cut to fit a buffer would index another folder's libraries.
        const std::string base = s_root + "/" + s_game + "/" + kTiers[t] + "/" + overlay_loader_arch_abi() + "/" + name;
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
            char expected[64];
            overlay_shard_folder_name(s_config_hash, expected, sizeof expected);
            const std::string tierdir = s_root + "/" + s_game + "/" + kTiers[t] + "/" + overlay_loader_arch_abi();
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
                // Said where the user reads, not only in the loader's last-message buffer.
                std::fprintf(stderr,
                             "corvantix: overlay shard cache: this build reads %s/%s but shards exist under %s/%s; "
                             "those overlays run in the interpreter\n",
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
        int r;
        {
            HostSpanScope span(HOST_SPAN_DLL_REGISTER);
            r = load_one_dll_impl(e.path, nullptr);
            span.detail = static_cast<uint32_t>(r);
        }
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
                handle = cvx::platform::dynlib_open_descriptor(fd);
            int q = kWarmQueued;
            if (handle) {
                // The descriptor stays open with the mapped image (warm_close closes both).
                w.fd_plus_one.store(fd + 1);
                w.handle.store(handle);
                if (w.state.compare_exchange_strong(q, kWarmLoaded)) {
                    ++g_overlay_image_warm_loaded;
                } else {
                    warm_close(w);
                    w.state.store(kWarmIdle);
                }
            } else {
                cvx::platform::close_descriptor(fd);
                if (!w.state.compare_exchange_strong(q, kWarmFailed)) w.state.store(kWarmIdle);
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

// Region load: the best library that serves the address.
uint32_t region_base_for(uint32_t phys) {
    uint32_t page = phys >> 12;
    uint32_t floor_page;
    if (phys <= 0xFFFFu) floor_page = 0;
    else if (phys < g_overlay_region_floor) floor_page = 16;
    else floor_page = g_overlay_region_floor >> 12;
    while (page > floor_page && dirty_ram_is_dirty(0x80000000u | ((page - 1) << 12))) --page;
    return page << 12;
}

int try_load_region_impl(uint32_t segment, uint32_t phys) {
    if (s_freeze || sealed() || psx_netplay_is_resimulating()) return 0;
    const HostSpanScope span(HOST_SPAN_LAZY_LOAD);
    const uint32_t base = region_base_for(phys);
    bool listed = false;
    for (uint32_t b : s_checked_regions) listed |= b == base;
    if (!listed && s_checked_regions.size() < 256) s_checked_regions.push_back(base);
    s_last_file_found = false;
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
        s_last_region_crc = e.region_crc;
        int loaded;
        {
            HostSpanScope span(HOST_SPAN_DLL_REGISTER);
            loaded = load_one_dll_impl(e.path, nullptr);
            span.detail = static_cast<uint32_t>(loaded);
        }
        warm_release(ci);
        if (loaded > 0) {
            // The debug view lists where a library was found: the shard's own region, not the
            // base the search started from (often the region floor).
            const uint32_t region = e.region & 0x1FFFFFFFu;
            const auto at = std::find(s_checked_regions.begin(), s_checked_regions.end(), base);
            const bool known = std::find(s_checked_regions.begin(), s_checked_regions.end(), region) !=
                               s_checked_regions.end();
            if (at != s_checked_regions.end()) {
                if (known && *at != region) s_checked_regions.erase(at);
                else *at = region;
            }
            return 1;
        }
        e.load_failed = 1;
    }
    return 0;
}

}  // namespace cvx_overlay

using namespace cvx_overlay;

extern "C" {

void overlay_shard_folder_name(uint32_t config_hash, char* out, size_t size) {
    if (out && size) std::snprintf(out, size, "cg%d_%08x_gc%08x_f%u", OVERLAY_CODEGEN_GEN, OVERLAY_CODEGEN_HASH,
                                   config_hash, OVERLAY_SHARD_FLAVOR);
}

void overlay_loader_clear_lazy_miss(void) {
    advance_loader_gen();
    s_checked_regions.clear();
}

void overlay_loader_rescan(void) {
    if (!g_overlay_loader_active || s_freeze || sealed() || psx_netplay_is_resimulating() ||
        (s_admission && !s_rescan_admitted))
        return;
    HostSpanScope span(HOST_SPAN_LOADER_RESCAN);
    const size_t before = s_cache.size();
    scan_cache();
    if (s_observer) {
        for (size_t i = before; i < s_cache.size(); ++i) s_observer('I', unit_line(s_cache[i].path).c_str());
        s_observer('R', nullptr);
    }
    load_bios_resident_shards();
    advance_loader_gen();
    s_checked_regions.clear();
    span.detail = static_cast<uint32_t>(s_cache.size());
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

}  // extern "C"
