/*
 * Keeps the mod runtime's single shared record and the small switches beside it, and answers
 * queries from them. Initialisation and the commits fill the record; the queries here only read
 * it, so their answers change with each installed plan. Nothing here takes a lock.
 */
#include "mods/mod_runtime_state.h"

namespace CorvantixV4 {

namespace {

void (*g_progress_hook)() = nullptr;
bool netplay_content_negotiation_enabled = false;
bool netplay_lobby_view = false;

// Built on first call, so code running during static initialisation can use it too.
std::string& session_plan_fp() {
    static std::string fp;
    return fp;
}

}  // namespace

RuntimeMods& mod_runtime_state() {
    static RuntimeMods state;
    return state;
}

const std::filesystem::path& mod_runtime_root() { return mod_runtime_state().manager.root; }
// The reference follows the committed plan: the next install changes the text behind it, so copy
// it to compare across commits.
const std::string& mod_runtime_fingerprint() { return mod_runtime_state().committed.fingerprint; }
const std::filesystem::path& mod_runtime_effective_disc_path() { return mod_runtime_state().effective_disc_path; }

void mod_runtime_set_progress_hook(void (*hook)()) { g_progress_hook = hook; }
void (*mod_runtime_progress_hook())() { return g_progress_hook; }
void mod_runtime_set_netplay_lobby_view(bool on) { netplay_lobby_view = on; }
bool mod_runtime_netplay_lobby_view() { return netplay_lobby_view; }
void mod_runtime_set_netplay_content_negotiation(bool on) { netplay_content_negotiation_enabled = on; }
bool mod_runtime_netplay_content_negotiation() { return netplay_content_negotiation_enabled; }
bool mod_runtime_try_prepare_cached(const std::filesystem::path&) { return false; }

bool mod_runtime_feature_host_only(const std::string& package_id, const std::string& feature_id) {
    const RuntimeMods& s = mod_runtime_state();
    if (!s.initialized) return false;
    const ModFeature* f = s.manager.selected_feature(package_id, feature_id);
    return f && f->host_only;
}

// One plugin with input is enough. A netplay plan whose plugins all lack it gives false here but
// true from mod_runtime_netplay_view_active.
bool mod_runtime_netplay_input_active() {
    const RuntimeMods& s = mod_runtime_state();
    if (!s.netplay_plan || !s.committed.ok) return false;
    for (const ModResolution::Plugin& p : s.committed.plugins)
        if (p.input) return true;
    return false;
}

bool mod_runtime_netplay_view_active() {
    const RuntimeMods& s = mod_runtime_state();
    return s.netplay_plan && s.committed.ok && !s.committed.plugins.empty();
}

const std::string& mod_runtime_session_plan_fp() { return session_plan_fp(); }

void mod_runtime_set_session_plan_fp(const std::string& fingerprint) {
    // Counts every call, even when the text stays the same.
    ++mod_runtime_state().generation;
    session_plan_fp() = fingerprint;
}

// Unlike setting an empty fingerprint, this leaves the generation unmoved.
void mod_runtime_forget_session_plan_fp() { session_plan_fp().clear(); }

}  // namespace CorvantixV4
