// Netplay plan commits: the vanilla session's empty plan, the LAN plan with its portable
// fingerprint, and the way back to the player's own selections when the session ends. The
// player's manager is held aside the first time a session replaces it and given back once.
#include <cstdio>

#include "mods/func_override.h"
#include "mods/mod_dispatch_hooks.h"
#include "mods/mod_media.h"
#include "mods/mod_plugin_activation.h"
#include "mods/mod_plugin_registry.h"
#include "mods/mod_runtime_session.h"
#include "mods/mod_runtime_state.h"
#include "netplay/netplay_interface.h"

namespace CorvantixV4 {

namespace {

// Each resource needs media and a 64-character hash. A plan without resources passes.
bool resources_verified(const ModResolution& plan) {
    for (const ModResolution::Resource& r : plan.resources)
        if (!r.media || r.sha256.size() != 64) return false;
    return true;
}

// The lobby's match caps are valid only with the netplay library; this edition's record is all
// zero, so a host's package offer never reaches the runtime.
bool match_caps_valid() {
    const auto* caps = static_cast<const uint32_t*>(psx_lobby_match_caps());
    return caps && caps[0] != 0;
}

}  // namespace

// Returns the fingerprint of the plan the current selections resolve to, or an empty text when the
// runtime is not initialized, the plan fails to resolve or a resource is unverified. Callers take
// the empty text as failure.
std::string mod_runtime_plan_fingerprint_portable(const std::filesystem::path& disc, std::string* error) {
    RuntimeMods& s = mod_runtime_state();
    if (!s.initialized) return {};
    // The disc is measured again only when its path changed or no digest is held; an empty path
    // keeps the remembered disc. A failed measurement stores an empty digest, so the next call
    // with a path tries again.
    if (!disc.empty() && (disc != s.disc_path || s.disc_digest.empty())) {
        std::string digest;
        if (!measured_disc_digest(disc, &digest, error)) digest.clear();
        s.disc_path = disc;
        s.disc_digest = digest;
    }
    // Resolving on a copy leaves the player's manager as it was.
    const ModPackageManager copy = s.manager;
    const ModResolution plan = copy.resolve(s.game_id, s.stock_disc_sha256, s.disc_digest, false);
    return plan.ok && resources_verified(plan) ? plan.fingerprint : std::string();
}

// An empty session fingerprint means there is nothing to compare. Otherwise the local plan is
// resolved afresh for the remembered disc, and an empty local result counts as a mismatch. The
// message then leaves out both fingerprints; when present, they are cut to 16 characters.
bool mod_runtime_verify_session_plan_fp(std::string* error) {
    const std::string session = mod_runtime_session_plan_fp();
    if (session.empty()) return true;
    const std::string local = mod_runtime_plan_fingerprint_portable(mod_runtime_state().disc_path, nullptr);
    if (!local.empty() && local == session) return true;
    if (error) {
        *error = "this machine resolves the session's mods differently from the host";
        if (!local.empty()) *error += " (host " + session.substr(0, 16) + ", here " + local.substr(0, 16) + ")";
    }
    return false;
}

// Plugin sessions are reset and the generation moves on even when the runtime is not initialized;
// the rest needs an initialized one. The manager and the session fingerprint stay untouched, which
// lets mod_runtime_end_netplay build on this. Both paths return true.
bool mod_runtime_clear_for_netplay(std::string* error) {
    RuntimeMods& s = mod_runtime_state();
    mod_reset_plugin_sessions();
    ++s.generation;
    if (s.initialized) {
        clear_function_entry_hooks();
        s.disc_extents.clear();
        s.file_patches.clear();
        s.extent_storage.clear();
        s.cdda_tracks.clear();
        s.extent_start_lba = 0;
        s.committed = ModResolution();
        s.last_resolution = ModResolution();
        // The empty plan just stored counts as installed.
        s.plan_installed = true;
        reset_live_option_overrides();
        psx_mod_clear_function_replacements();
        s.raw_write_sectors.clear();
        s.user_write_sectors.clear();
        s.raw_overlay_sectors.clear();
        s.user_overlay_sectors.clear();
        s.effective_disc_path.clear();
        s.entry_writes_done = false;
        s.error.clear();
        mod_disarm_function_overrides();
        std::printf("corvantix: mods cleared for netplay (vanilla session)\n");
    }
    if (error) error->clear();
    return true;
}

void mod_runtime_end_netplay() {
    RuntimeMods& s = mod_runtime_state();
    // Nothing was held aside, so there is nothing to undo; this also makes a second call harmless.
    if (!s.offline_manager_before_netplay) return;
    // The session's hooks, patches and disc extents go before the player's manager returns, so
    // none of them outlast the plan they came from.
    mod_runtime_clear_for_netplay(nullptr);
    s.manager = std::move(*s.offline_manager_before_netplay);
    // Moving the manager out leaves the holder filled, so without this reset the next call would
    // pass the check above and restore a moved-from manager.
    s.offline_manager_before_netplay.reset();
    mod_runtime_forget_session_plan_fp();
    s.last_resolution = s.manager.resolve(s.game_id, s.stock_disc_sha256, s.disc_digest, true);
}

bool mod_runtime_commit_for_direct_netplay(const std::filesystem::path& disc, std::string* error) {
    RuntimeMods& s = mod_runtime_state();
    if (!s.initialized) {
        mod_runtime_set_session_plan_fp(std::string());
        return true;
    }
    // Taken before the commit, so that a failure can put back both the manager and the session
    // fingerprint.
    ModPackageManager kept = s.manager;
    const std::string kept_fp = mod_runtime_session_plan_fp();
    mod_runtime_set_session_plan_fp(std::string());
    // Returns false so that each failing step can return its result directly.
    auto restore = [&] {
        s.manager = kept;
        mod_runtime_set_session_plan_fp(kept_fp);
        return false;
    };
    if (!mod_runtime_commit(disc, error, false)) return restore();
    const std::string fp = mod_runtime_plan_fingerprint_portable(disc, nullptr);
    // The fingerprint function reports failure as an empty text, which ends here as well.
    if (fp.size() != 64) {
        if (error) *error = "LAN mods did not produce a verified content fingerprint.";
        return restore();
    }
    mod_runtime_set_session_plan_fp(fp);
    // Only the first commit stores the player's manager. A second commit before the session ends
    // would otherwise overwrite it with the manager of the session.
    if (!s.offline_manager_before_netplay) s.offline_manager_before_netplay = std::move(kept);
    return true;
}

bool mod_runtime_commit_for_netplay(const std::filesystem::path& disc, std::string* error) {
    // With no valid caps the commit takes the direct path; valid ones end in the error below.
    if (!match_caps_valid()) return mod_runtime_commit_for_direct_netplay(disc, error);
    // A valid offer needs the netplay library's record layout, which this edition does not have.
    if (error) *error = "Netplay mod plan is missing its fingerprint.";
    return false;
}

}  // namespace CorvantixV4
