// Loading one shard library into the candidate table, with the trust checks before it.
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

namespace cvx_overlay {

using cvx::platform::dynlib_close;
using cvx::platform::dynlib_symbol;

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

void keep_mapped_descriptor(int fd) {
    static std::mutex kept_mutex;
    static std::vector<int> kept;  // never closed: their libraries stay mapped
    std::lock_guard<std::mutex> lock(kept_mutex);
    kept.push_back(fd);
}

void release(Lib* lib) {
    if (lib->handle) dynlib_close(lib->handle);
    cvx::platform::close_descriptor(lib->fd);
    lib->handle = nullptr;
    lib->fd = -1;
}

// Maps the open, checked file.
bool map_lib(Lib* lib, const std::string& path) {
    std::string err;
    lib->handle = cvx::platform::dynlib_open_descriptor(lib->fd, &err);
    if (!lib->handle) {
        logf("LoadLibrary(%s) failed: %s", path.c_str(), err.c_str());
        return false;
    }
    return true;
}

// ---- warm-up slots ----

void warm_close(WarmSlot& w) {
    if (void* h = w.handle.exchange(nullptr)) dynlib_close(h);
    // Kept, not closed: when the loader mapped the same file meanwhile, the library stays mapped
    // under the warm image's name, which must not come to mean another file.
    const int fd = w.fd_plus_one.exchange(0) - 1;
    if (fd >= 0) keep_mapped_descriptor(fd);
}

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
        warm_close(w);
        return;
    }
    st = kWarmQueued;
    w.state.compare_exchange_strong(st, kWarmCancelled);
}

namespace {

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
        // The library stays mapped for the process, and so does its descriptor: the loader knows
        // it by /proc/self/fd/N, and a later file given that number would be answered with this
        // library instead of being loaded.
        lib.handle = nullptr;
        keep_mapped_descriptor(lib.fd);
        lib.fd = -1;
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

}  // namespace cvx_overlay
