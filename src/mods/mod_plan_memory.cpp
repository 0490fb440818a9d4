/*
 * Carries the committed plan's main_exe writes into guest RAM at two moments: when the game's
 * entry is first dispatched, and after a savestate has been restored. Both paths test first and
 * then store the whole set, so a refusal leaves RAM as it was. They share flags in RuntimeMods:
 * entry_writes_done makes the entry a one-time event, and entry_plan_rejected bars later state
 * loads from storing what the entry refused. The rest reads the same state to word the log lines,
 * to count writes still waiting and to derive the scope of save states.
 */
#include "mods/mod_plan_memory.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

#include "machine/dirty_ram.h"
#include "machine/memory.h"
#include "mods/mod_dispatch_hooks.h"
#include "mods/mod_manifest.h"
#include "mods/mod_netplay.h"
#include "mods/mod_patch_sites.h"
#include "mods/mod_plan_image.h"
#include "mods/mod_plugin_registry.h"
#include "mods/mod_runtime_state.h"
#include "base/hash_sha256.h"

using CorvantixV4::ModPatchTarget;
using CorvantixV4::ModResolution;
using CorvantixV4::RuntimeMods;
using CorvantixV4::mod_runtime_state;

namespace {

// Stores through the host's byte write, then marks the same range by its physical address: the
// mask drops the segment bits, so 0x80010000 is marked as 0x00010000. Code that the guest may run
// has just changed, so the mark must follow each store made here.
void store_bytes(uint32_t address, const std::vector<uint8_t>& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) psx_host_write_byte(address + static_cast<uint32_t>(i), bytes[i]);
    dirty_ram_mark_executable_range(address & 0x1FFFFFFFu, static_cast<uint32_t>(bytes.size()));
}

// A write without fields stores its bytes as one run. With fields, only the field bytes are
// stored, each at the write's address plus its offset; the gaps between them are guarded by the
// expected bytes but keep what RAM holds.
void apply_main_write(const ModResolution::Write& w) {
    const uint32_t address = static_cast<uint32_t>(w.address);
    if (w.fields.empty()) {
        store_bytes(address, w.bytes);
        return;
    }
    for (const ModResolution::Write::Field& f : w.fields) store_bytes(address + static_cast<uint32_t>(f.offset), f.bytes);
}

// Applies every main_exe write; true when there was one.
bool apply_all(const ModResolution& plan) {
    // No guard is tested here. Callers must have passed the image and expected-byte checks, or
    // know that they passed earlier in this boot, before the first byte is stored.
    bool any = false;
    for (const ModResolution::Write& w : plan.writes)
        if (w.target == ModPatchTarget::main_exe) {
            apply_main_write(w);
            any = true;
        }
    return any;
}

std::string counted(size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

const ModResolution::Write* write_outside_image(const RuntimeMods& s) {
    return CorvantixV4::mod_plan_write_outside_image(s.committed, s.exe_image_address, s.exe_image_size);
}

std::string outside_image_text(const RuntimeMods& s) {
    return CorvantixV4::mod_plan_outside_image_text(s.exe_image_address, s.exe_image_size);
}

// The entry refused the plan's RAM writes for this boot.
void drop_ram_writes(RuntimeMods& s) {
    const ModResolution& plan = s.committed;
    // This flag outlives the entry: the savestate path returns early on it, so a restored state
    // cannot bring the refused writes back.
    s.entry_plan_rejected = true;
    // The disc was read under the plan up to here and goes on being read so: the player must
    // not take "booting unmodified" for the whole plan.
    size_t disc = 0;
    // Each comparison adds 0 or 1, so this counts the writes that go to either disc target.
    for (const ModResolution::Write& d : plan.writes) disc += d.target != ModPatchTarget::main_exe;
    // A disc write whose guard the image does not hold never lands (the "applied" line's count).
    disc -= std::min(disc, s.unlanded_disc_writes);
    if ((disc || !plan.overlays.empty()) && !s.disc_plan_rejected)
        std::fprintf(stderr, "corvantix: mod plan %s: only its RAM writes are dropped; its disc side stays applied (%s, %s)\n",
                     plan.fingerprint.c_str(), counted(disc, "disc write", "disc writes").c_str(),
                     counted(plan.overlays.size(), "disc overlay", "disc overlays").c_str());
}

}  // namespace

namespace CorvantixV4 {

// Counts by target only and checks no guard, so a nonzero result means the entry has not been
// reached yet, not that the writes would be accepted there.
size_t mod_runtime_entry_writes_waiting() {
    const RuntimeMods& s = mod_runtime_state();
    if (!s.initialized || !s.plan_installed || s.entry_writes_done || !s.committed.ok) return 0;
    size_t n = 0;
    for (const ModResolution::Write& w : s.committed.writes) n += w.target == ModPatchTarget::main_exe;
    return n;
}

void mod_runtime_report_entry_writes_unapplied() {
    RuntimeMods& s = mod_runtime_state();
    const size_t n = mod_runtime_entry_writes_waiting();
    if (n == 0) return;
    // Marked done, so a second session end (or the next session's start) does not say it again.
    s.entry_writes_done = true;
    // Bars the savestate path as well, since a state loaded after this report would otherwise
    // store writes already reported as rejected.
    s.entry_plan_rejected = true;
    std::fprintf(stderr,
                 "corvantix: mod plan %s rejected: the game's entry 0x%08X never ran, so its %s did not "
                 "reach RAM\n",
                 s.committed.fingerprint.c_str(), s.entry_address | 0x80000000u,
                 counted(n, "RAM write", "RAM writes").c_str());
}

// Builds the text in a fixed order: counts, state of the disc side, plugins, unlanded writes,
// skipped raw changes. Two RAM writes and one disc write with plugin "hd" give "2 RAM writes, 1
// disc write (disc view under the plan), plugins hd". Each later part checks whether the text is
// still empty to choose its own lead-in.
std::string mod_plan_applied_summary(const RuntimeMods& s) {
    const ModResolution& plan = s.committed;
    // Raw-sector changes on an image without raw sectors reach nothing: they are skipped, not
    // applied, and counted apart.
    const auto skipped = [&s](ModPatchTarget t) { return s.raw_changes_skipped && t == ModPatchTarget::disc_raw; };
    size_t ram = 0, disc = 0, overlays = 0, raw_writes = 0, raw_overlays = 0;
    // The conditional picks which counter to raise, so each write falls into exactly one of the
    // three.
    for (const ModResolution::Write& w : plan.writes)
        (w.target == ModPatchTarget::main_exe ? ram : skipped(w.target) ? raw_writes : disc) += 1;
    for (const ModResolution::Overlay& o : plan.overlays) (skipped(o.target) ? raw_overlays : overlays) += 1;
    // Capped with min because the counts are unsigned: 3 disc writes with 1 unlanded leave 2,
    // while 1 with 2 unlanded gives 0 instead of wrapping to a huge number.
    disc -= std::min(disc, s.unlanded_disc_writes);
    std::vector<std::string> parts;
    if (ram) parts.push_back(counted(ram, "RAM write", "RAM writes"));
    if (disc) parts.push_back(counted(disc, "disc write", "disc writes"));
    if (overlays) parts.push_back(counted(overlays, "disc overlay", "disc overlays"));
    if (!s.effective_disc_path.empty()) parts.push_back("derived disc " + s.effective_disc_path.filename().string());
    std::string text;
    for (size_t i = 0; i < parts.size(); ++i) text += (i == 0 ? "" : ", ") + parts[i];
    if (disc || overlays)
        text += s.disc_plan_rejected ? " (disc side rejected: the disc is read unmodified)" : " (disc view under the plan)";
    // A plan of plugins alone (an HD texture pack) still has a fingerprint a modder compares.
    std::vector<std::string> plugins;
    // Each plugin id is named once, in plan order, even if several entries share it.
    for (const ModResolution::Plugin& p : plan.plugins)
        if (std::find(plugins.begin(), plugins.end(), p.id) == plugins.end()) plugins.push_back(p.id);
    for (size_t i = 0; i < plugins.size(); ++i)
        text += (i == 0 ? (text.empty() ? "plugins " : ", plugins ") : ", ") + plugins[i];
    if (s.unlanded_disc_writes)
        text += (text.empty() ? "nothing; not applied: " : "; not applied: ") + s.unlanded_disc_text;
    // Raw changes that were skipped are still named, so a plan made only of them reads "nothing;
    // skipped ..." rather than giving an empty line.
    if (raw_writes || raw_overlays) {
        std::string raw;
        if (raw_writes) raw = counted(raw_writes, "disc_raw write", "disc_raw writes");
        if (raw_overlays) raw += (raw.empty() ? "" : " and ") + counted(raw_overlays, "disc_raw overlay", "disc_raw overlays");
        text += (text.empty() ? "nothing; skipped " : "; skipped ") + raw +
                " (the image holds 2048-byte sectors only, so raw-sector changes reach nothing)";
    }
    return text;
}

}  // namespace CorvantixV4

extern "C" {

uint32_t g_mod_runtime_entry_address = 0;

void mod_runtime_on_dispatch(uint32_t pc) {
    RuntimeMods& s = mod_runtime_state();
    // Both sides must be physical addresses. The masked pc lets the entry match through any
    // segment, 0x80010000 as well as 0xA0010000, but only if entry_address is itself stored
    // without the segment bits.
    if (!s.initialized || s.entry_writes_done || (pc & 0x1FFFFFFFu) != s.entry_address) return;
    // Set before the checks, so a refusal also uses up the one attempt and a later dispatch of the
    // same address does nothing.
    s.entry_writes_done = true;
    const ModResolution& plan = s.committed;
    // A write outside the executable's image would change the kernel's RAM or memory the game
    // has not loaded: the plan was not made for this program, so none of it is applied.
    if (const ModResolution::Write* w = write_outside_image(s)) {
        std::fprintf(stderr, "corvantix: %s\n",
                     CorvantixV4::mod_plan_outside_image_refusal_text(plan.fingerprint, static_cast<uint32_t>(w->address),
                                                                      s.exe_image_address, s.exe_image_size)
                         .c_str());
        drop_ram_writes(s);
        return;
    }
    // The guards are read only after the image test has passed, and nothing has been stored yet.
    // The whole plan is compared before apply_all runs, so a mismatch in the last write still
    // leaves the earlier ones out of RAM.
    uint32_t failed_at = 0;
    if (CorvantixV4::mod_plan_ram_guard_failure(plan, [](uint32_t a) { return psx_read_byte(a); }, &failed_at)) {
        std::fprintf(stderr, "corvantix: %s\n",
                     CorvantixV4::mod_plan_ram_guard_refusal_text(plan.fingerprint, failed_at).c_str());
        drop_ram_writes(s);
        return;
    }
    apply_all(plan);
    // Says what the plan changes, so a plan whose writes all target the disc does not read as a
    // change of RAM.
    if (!plan.writes.empty() || !plan.overlays.empty() || !s.effective_disc_path.empty() || !plan.plugins.empty())
        std::printf("corvantix: applied mod plan %s: %s\n", plan.fingerprint.c_str(),
                    CorvantixV4::mod_plan_applied_summary(s).c_str());
}

// Loading a state replaces RAM, so the writes have to be stored again. How much is tested first
// depends on whether the plan has already been accepted in this boot.
void mod_runtime_on_savestate_loaded(void) {
    RuntimeMods& s = mod_runtime_state();
    if (!s.initialized || !s.committed.ok || s.netplay_plan) return;
    // The entry guard found this boot's executable not to be the one the plan was made for: a
    // loaded state must not bring the writes in by the back door.
    if (s.entry_plan_rejected) return;
    const ModResolution& plan = s.committed;
    bool applied = false;
    // Reaching this with the flag set means that the plan passed its checks earlier in this boot,
    // because a rejection has returned above. The writes are stored again without comparing bytes
    // the game may have changed since.
    if (s.entry_writes_done) {
        applied = apply_all(plan);
    } else {
        if (const ModResolution::Write* w = write_outside_image(s)) {
            std::fprintf(stderr, "corvantix: mod plan %s rejected after savestate restore at 0x%08X (%s)\n",
                         plan.fingerprint.c_str(), static_cast<uint32_t>(w->address), outside_image_text(s).c_str());
            return;
        }
        // Before the entry has run, the state may come from a session with the plan or from one
        // without it. This map gives, for each address, the byte the plan itself would store, so
        // that both kinds can be recognised.
        std::map<uint32_t, uint8_t> own;
        for (const ModResolution::Write& w : plan.writes) {
            if (w.target != ModPatchTarget::main_exe) continue;
            if (w.fields.empty()) {
                for (size_t i = 0; i < w.bytes.size(); ++i) own[static_cast<uint32_t>(w.address + i)] = w.bytes[i];
            } else {
                for (const ModResolution::Write::Field& f : w.fields)
                    for (size_t i = 0; i < f.bytes.size(); ++i)
                        own[static_cast<uint32_t>(w.address + f.offset + i)] = f.bytes[i];
            }
        }
        // Each guarded byte may be either the expected one or the plan's own. With expected 0x10
        // and new 0x20, RAM holding 0x10 or 0x20 passes and 0x30 rejects. A guarded byte in a gap
        // between fields has no entry in the map, unless another write stores there, and so must
        // match exactly.
        for (const ModResolution::Write& w : plan.writes) {
            if (w.target != ModPatchTarget::main_exe) continue;
            for (size_t i = 0; i < w.expected.size(); ++i) {
                const uint32_t a = static_cast<uint32_t>(w.address + i);
                const uint8_t b = psx_read_byte(a);
                const auto it = own.find(a);
                if (b == w.expected[i] || (it != own.end() && b == it->second)) continue;
                std::fprintf(stderr,
                             "corvantix: mod plan %s rejected after savestate restore at 0x%08X (expected-byte guard "
                             "failed)\n",
                             plan.fingerprint.c_str(), a);
                // Leaves before any store and before the plugins are told. The done flag stays
                // clear, so the entry, if it is dispatched later, still makes its own check.
                return;
            }
        }
        applied = apply_all(plan);
    }
    // Without this, a later dispatch of the entry would compare the expected bytes with RAM that
    // already holds the new ones, and would refuse the plan.
    s.entry_writes_done = true;
    // Runs after the stores, so plugins see RAM with the plan in place, and runs even when the
    // plan has no RAM writes. The call object lives for one iteration and so spans the invocation
    // of its plugin.
    for (const ModResolution::Plugin& p : plan.plugins) {
        CorvantixV4::PluginCall call(&p, s.hook_cpu, false);
        CorvantixV4::mod_invoke_savestate_plugin(p.id);
    }
    if (applied) std::printf("corvantix: reapplied mod plan %s after savestate restore\n", plan.fingerprint.c_str());
}

// Answers 0 for a null id, without a valid plan and under a netplay plan. In an active title
// session the profile's package alone decides, whatever packages the plan lists.
int mod_runtime_snapshot_package_active(const char* package_id) {
    const RuntimeMods& s = mod_runtime_state();
    if (!package_id || !s.initialized || !s.committed.ok || s.netplay_plan) return 0;
    // A title netplay session snapshots only the title's own netplay package.
    if (psx_mod_netplay_is_active()) return std::strcmp(package_id, psx_mod_netplay_profile()->package) == 0;
    for (const CorvantixV4::ModPackage* p : s.committed.packages)
        if (p && p->id == package_id) return 1;
    return 0;
}

}  // extern "C"

namespace CorvantixV4 {

bool mod_runtime_savestate_scope(std::string* scope, std::string* error) {
    // Either pointer may be null; the result then goes to a local. Both strings are cleared first,
    // and the scope is filled only after the checks, so a failure leaves it empty.
    std::string local_scope, local_error;
    std::string& out = scope ? *scope : local_scope;
    std::string& err = error ? *error : local_error;
    out.clear();
    err.clear();
    const RuntimeMods& s = mod_runtime_state();
    if (!s.initialized) {
        // With no catalogue root there are no mods to keep apart, so the empty shared scope is a
        // success. A root without an initialized runtime is an error.
        if (s.manager.root.empty()) return true;
        err = "Save-state mod catalog is unavailable";
        return false;
    }
    if (!s.plan_installed) {
        err = "Save-state content plan has not been committed";
        return false;
    }
    // One package that asks for isolation isolates the whole plan. Its fingerprint then serves as
    // the scope, provided the plan is ok, the fingerprint is a valid SHA-256 text and each
    // resource has media and a 64-character hash.
    bool isolated = false;
    for (const ModPackage* p : s.committed.packages) isolated = isolated || (p && p->save_compatibility == "isolated");
    if (isolated) {
        bool verified = s.committed.ok && CorvantixV4::valid_sha256_text(s.committed.fingerprint);
        for (const ModResolution::Resource& r : s.committed.resources) verified = verified && r.media && r.sha256.size() == 64;
        if (!verified) {
            err = "Isolated save states require a verified content plan";
            return false;
        }
        out = s.committed.fingerprint;
    }
    // Live immediates change the scope even for a plan that is not isolated. The 64 selections are
    // hashed together with the scope so far, so another selection gives another scope. The commas
    // keep 1 then 12 distinct from 11 then 2; the 32-byte digest becomes 64 hex digits and a
    // terminator.
    if (g_psx_mod_immediate_live) {
        std::string text = "corvantix/fixed-immediates/v1\n" + out + "\n";
        for (uint32_t i = 0; i < 64; ++i) text += std::to_string(psx_mod_immediate_select(i)) + ",";
        uint8_t digest[32];
        char hex[65];
        psx_sha256_compute(text.data(), text.size(), digest);
        psx_sha256_to_hex(digest, hex);
        out = hex;
    }
    return true;
}

}  // namespace CorvantixV4
