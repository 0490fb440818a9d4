// The interpreted-session gate, load freeze, publications, code units and admission lists.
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
#include "machine/host_profiler.h"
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

using namespace cvx_overlay;

extern "C" {

// ---- session gate ----

int overlay_loader_session_interpreted_sealed(void) { return sealed() ? 1 : 0; }

// The gate holds the seal in bit 0 and counts running preparations in steps of 2, so 0 means there
// is neither; 4 would mean two preparations are under way.
int overlay_loader_session_can_seal_interpreted(void) {
    return s_dispatch_depth == 0 && !s_dispatch_seen && s_session_gate.load() == 0;
}

int overlay_loader_session_set_interpreted(int on) {
    if (on) {
        // Sealing twice succeeds. This test stands before the dispatch test, so a session sealed
        // earlier still answers 1 after dispatch has run.
        if (sealed()) return 1;
        if (s_dispatch_seen || s_dispatch_depth > 0) return 0;
        uint32_t expect = 0;
        // The step from 0 to 1 is one atomic exchange: a preparation that has raised the gate to 2
        // makes it fail, and the caller gets 0.
        return s_session_gate.compare_exchange_strong(expect, 1u) ? 1 : 0;
    }
    if (s_dispatch_depth > 0) return 0;
    uint32_t g = s_session_gate.load();
    if (g == 0) return 1;
    uint32_t expect = 1;
    if (!s_session_gate.compare_exchange_strong(expect, 0u)) return 0;
    // With the mark left set, the next request to seal would be refused.
    s_dispatch_seen = false;
    return 1;
}

void overlay_loader_set_load_freeze(int on) { s_freeze = on ? 1 : 0; }
int overlay_loader_load_frozen(void) { return s_freeze; }
int overlay_loader_registered_count(void) { return g_valid_count; }

// ---- publications ----

OverlayPublished* overlay_loader_prepare_published(const char* path) {
    // Adds 2 to the gate for the length of the call, which keeps the session from being sealed
    // while a library is being opened. A failed exchange reloads g, so the seal bit is tested
    // afresh on each turn.
    uint32_t g = s_session_gate.load();
    do {
        if (g & 1u) return nullptr;
    } while (!s_session_gate.compare_exchange_weak(g, g + 2));
    OverlayPublished* out = nullptr;
    if (g_overlay_loader_active && path && *path) {
        // The root and name tests look at the canonical path, not at the caller's spelling of it.
        std::string canon;
        if (ensure_canon_root() && cvx::platform::canonical_path(path, &canon) && under_root(canon) &&
            name_shape(file_name(canon).c_str(), nullptr, nullptr)) {
            Lib lib;
            std::string canon2;
            lib.fd = open_trusted(canon, &canon2);
            // The path the open reports must equal the one that passed the tests; otherwise the
            // library is not mapped.
            if (lib.fd >= 0 && canon2 == canon && map_lib(&lib, canon)) {
                out = new OverlayPublished{lib.handle, lib.fd, canon};
            } else {
                release(&lib);
            }
        }
    }
    // Reached on success and failure alike. A return placed above this line would leave the gate
    // raised and sealing refused from then on.
    s_session_gate.fetch_sub(2);
    return out;
}

// Ends a preparation that will not be committed. The record is freed, so p must not be used
// afterwards; null is accepted.
void overlay_loader_discard_prepared(OverlayPublished* p) {
    if (!p) return;
    Lib lib{p->handle, p->fd};
    release(&lib);
    delete p;
}

// Consumes p whatever the outcome. Above 0 means loaded; -2 means the path is already loaded or
// the admission list does not hold it; 0 covers null, a freeze, a seal, resimulation and a path
// that fails the checks.
int overlay_loader_commit_published(OverlayPublished* p) {
    if (!p) return 0;
    if (s_freeze || sealed() || psx_netplay_is_resimulating()) {
        overlay_loader_discard_prepared(p);
        return 0;
    }
    Lib lib{p->handle, p->fd};
    // Copied out because the record is deleted next; the handle and descriptor live on in lib.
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
    // The same shard published again (a compile run that brought nothing new) is already
    // running: nothing to do, which is not a failed load.
    if (is_loaded_path(path)) {
        release(&lib);
        return -2;
    }
    if (!s_admission || unit_admitted(path)) {
        HostSpanScope span(HOST_SPAN_DLL_REGISTER);
        result = load_one_dll_impl(path, &lib);
        span.detail = static_cast<uint32_t>(result);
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
    // Rewrites a unit name made on another platform to the local one. With "gcc/win-x64/h/f.dll",
    // s1 is 3 and s2 is 11, so the middle part becomes this build's ABI name and the ending ".so".
    // Names without two slashes pass through unchanged.
    const std::string u = unit;
    std::string local = u;
    const size_t s1 = u.find('/');
    const size_t s2 = s1 == std::string::npos ? std::string::npos : u.find('/', s1 + 1);
    if (s2 != std::string::npos) {
        const std::string comp = u.substr(s1 + 1, s2 - s1 - 1);
        const size_t dot = u.find_last_of('.');
        // A dot before the second slash belongs to a folder, not to the file, and counts as no
        // extension.
        const std::string ext = dot == std::string::npos || dot < s2 ? "" : u.substr(dot);
        const bool foreign = (comp.size() > 4 && comp.compare(0, 4, "win-") == 0) ||
                             (comp.size() >= 7 && (comp.compare(0, 6, "linux-") == 0 || comp.compare(0, 6, "macos-") == 0));
        if (foreign && (ext == ".dll" || ext == ".so"))
            local = u.substr(0, s1) + "/" + overlay_loader_arch_abi() + u.substr(s2, dot - s2) + ".so";
    }
    // A name that does not fit with its terminator is refused, not cut short.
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

// Returns 0 when the unit is not present, 1 when it is loaded now or was before, and -1 when it is
// present but could not be loaded.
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

// The text is one unit per line in a malloc block that passes to the caller. An active loader with
// no units gives an empty string; null means inactive or out of memory, with the count left at 0.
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
        // Cached paths were listed by the loop above, so a library that is both cached and loaded
        // appears once.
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

// From here until the end call, a commit loads a unit just when the list admits it, and the list
// starts empty.
void overlay_loader_admit_begin(void) {
    s_admitted.clear();
    s_admission = true;
}

void overlay_loader_admit_end(void) {
    s_admitted.clear();
    s_admission = false;
}

// Names are stored in their local form and compared without regard to case; a repeated one answers
// 1 without a second entry.
int overlay_loader_admit(const char* unit) {
    if (!s_admission || !unit || !*unit) return 0;
    char local[768];
    if (!overlay_loader_unit_local(unit, local, sizeof local)) return 0;
    for (const std::string& a : s_admitted)
        if (lower(a) == lower(local)) return 1;
    s_admitted.emplace_back(local);
    return 1;
}

}  // extern "C"
