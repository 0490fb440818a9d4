/*
 * Puts the plugin part of the committed mod plan into effect for a session and passes on option
 * changes while it runs. Registration fills two process-wide tables, one of function overrides and
 * one of option callbacks, and must come before activation to count for that session. Activation
 * clears what an earlier session left, arms the overrides whose plugin the plan contains, runs the
 * plan's plugins and then builds the function entry hooks. Live changes find their callbacks
 * through the same committed plan and are rolled back when no callback accepts them.
 */
#include "mods/mod_plugin_activation.h"

#include <map>
#include <string>
#include <vector>

#include "hd/gpu_hd_textures.h"
#include "machine/memory.h"
#include "mods/host_draw_hooks.h"
#include "mods/mod_dispatch_hooks.h"
#include "mods/mod_guest_services.h"
#include "mods/mod_option_queries.h"
#include "mods/mod_patch_sites.h"
#include "mods/mod_plugin_api.h"
#include "mods/mod_plugin_registry.h"
#include "mods/mod_runtime_session.h"
#include "mods/mod_runtime_state.h"
#include "machine/host_polls.h"
#include "gpu/ext/widescreen_plugin_ops.h"

namespace CorvantixV4 {

namespace {

struct FunctionOverridePlugin {
    std::string name;
    std::string plugin_id;
    uint32_t address = 0;
    psx_func_override_fn function = nullptr;
    int32_t values[4] = {0, 0, 0, 0};
    uint32_t value_count = 0;
    int32_t selector = -1;
    bool armed = false;
};

// A function-local static is built on first use, so registration also works from static
// initialisers in other source files, whatever order they run in.
std::vector<FunctionOverridePlugin>& function_override_plugins() {
    static std::vector<FunctionOverridePlugin> v;
    return v;
}
std::map<std::string, psx_mod_option_changed_fn>& option_changed_plugins() {
    static std::map<std::string, psx_mod_option_changed_fn> m;
    return m;
}
std::string& override_activation_error() {
    static std::string s;
    return s;
}

// Clears the armed flags together with the override registry, so mod_function_override_armed()
// does not report an override that is gone.
void disarm_all() {
    func_override_reset_package_armed();
    for (FunctionOverridePlugin& r : function_override_plugins()) r.armed = false;
}

bool plan_has_feature(const RuntimeMods& s, const std::string& package, const std::string& feature) {
    for (const ModResolution::Plugin& p : s.committed.plugins)
        if (p.package == package && p.feature == feature) return true;
    return false;
}

}  // namespace

void mod_disarm_function_overrides() { disarm_all(); }

// Registration refuses a repeated name and address pair, so the first match is the only one.
bool mod_function_override_armed(const std::string& name, uint32_t address) {
    for (const FunctionOverridePlugin& r : function_override_plugins())
        if (r.name == name && r.address == address) return r.armed;
    return false;
}

void reset_live_option_overrides() { mod_clear_live_options(); }

void mod_clear_function_override_plugins_for_tests() {
    disarm_all();
    function_override_plugins().clear();
    option_changed_plugins().clear();
}

bool mod_runtime_activate_plugins(std::string* error) {
    RuntimeMods& s = mod_runtime_state();
    if (error) error->clear();
    // What plugins may have installed in an earlier session goes first.
    psx_host_set_hud_draw_cb(nullptr, nullptr);
    mod_reset_plugin_sessions();
    override_activation_error().clear();
    disarm_all();
    psx_mod_set_disc_request_provider(nullptr);
    gpu_ws_set_native_scene_predicate(nullptr);
    psx_ram_reset_size_request();
    psx_mod_clear_function_replacements();
    gpu_hd_textures_shutdown();
    // Placed after the resets above, so starting without a usable plan still switches off what an
    // earlier session installed. Having no plan is not a failure.
    if (!s.initialized || !s.committed.ok) return true;
    s.disc_extents.clear();
    s.cdda_tracks.clear();
    s.extent_start_lba = 0;

    for (FunctionOverridePlugin& r : function_override_plugins()) {
        const ModResolution::Plugin* owner = nullptr;
        for (const ModResolution::Plugin& p : s.committed.plugins)
            if (p.id == r.plugin_id) {
                // Points into the committed plan's plugin list and is handed to the registration
                // as context, so that list must stay in place while overrides are armed.
                owner = &p;
                break;
            }
        if (!owner) continue;
        // Any value but 0 takes the failure path below. A netplay plan that selects an override
        // thus fails to activate instead of running without it.
        int result = 2;  // a netplay plan never arms a function override
        if (!s.netplay_plan)
            result = func_override_add_package_scoped(r.name.c_str(), r.address, r.function,
                                                      r.value_count ? reinterpret_cast<const uint32_t*>(r.values) : nullptr,
                                                      r.value_count, r.selector, invoke_package_override, owner);
        if (result == 0) {
            r.armed = true;
            continue;
        }
        override_activation_error() =
            "Cannot arm function override " + r.name + " (registration error " + std::to_string(result) + ")";
        s.error = override_activation_error();
        s.committed.ok = false;  // the plan is off for this session
        // One refusal takes down the overrides armed earlier in this loop as well, so a session
        // does not run with half of them.
        disarm_all();
        clear_function_entry_hooks();
        if (error) *error = override_activation_error();
        return false;
    }
    func_override_install();

    // A selected immediate changes what the game computes, which peers would not share: a
    // netplay plan's session refuses them (a selector of 0 stays allowed).
    if (s.netplay_plan) psx_mod_immediate_begin_session(1);
    s.activating = true;
    psx_mod_immediate_begin_activation();
    // The destructor ends activation on the early return below too, so the activating flag cannot
    // stay set.
    struct EndActivation {
        RuntimeMods& s;
        ~EndActivation() {
            psx_mod_immediate_end_activation();
            s.activating = false;
        }
    } end{s};
    for (const ModResolution::Plugin& plugin : s.committed.plugins) {
        PluginCall call(&plugin, s.hook_cpu, false);  // the hook CPU stays as it is
        mod_invoke_activation_plugin(plugin.id);
    }
    clear_function_entry_hooks();
    // Checked after the plugins have run, because what they request during activation decides the
    // answer.
    if (!psx_mod_immediate_session_valid()) {
        s.error = "immediate-selector enhancements are offline-only";
        if (error) *error = s.error;
        return false;
    }
    if (s.initialized && s.committed.ok) build_function_entry_hooks(s);
    return true;
}

}  // namespace CorvantixV4

using namespace CorvantixV4;

extern "C" {

int psx_mod_register_function_override(const char* name, uint32_t address, psx_func_override_fn function,
                                       const int32_t* values, uint32_t value_count, int32_t selector) {
    // The mask strips the MIPS segment bits, so 0x80000000 counts as address zero and is refused.
    // Instructions are 4 bytes long, hence the alignment test. The limit of 4 matches the fixed
    // values array filled below.
    if (!name || !*name || (address & 0x1FFFFFFFu) == 0 || (address & 3u) != 0 || !function || value_count > 4 ||
        (value_count != 0 && !values) || selector < -1)
        return 0;
    const std::string text(name);
    // The part before the first colon is the plugin id: "hud:timer" belongs to "hud", and a plain
    // "hud" is its own id. ":timer" and "hud:" are refused.
    const size_t colon = text.find(':');
    if (colon == 0 || (colon != std::string::npos && colon + 1 >= text.size())) return 0;
    for (const FunctionOverridePlugin& r : function_override_plugins())
        if (r.name == text && r.address == address) return 0;
    FunctionOverridePlugin r;
    r.name = text;
    r.plugin_id = text.substr(0, colon);
    r.address = address;
    r.function = function;
    for (uint32_t i = 0; i < value_count; ++i) r.values[i] = values[i];
    r.value_count = value_count;
    r.selector = selector;
    function_override_plugins().push_back(r);
    mod_register_function_override_marker(r.plugin_id);
    return 1;
}

int psx_mod_register_option_changed_plugin(const char* plugin_id, psx_mod_option_changed_fn callback) {
    if (!plugin_id || !*plugin_id || !callback) return 0;
    // A second registration for the same id replaces the first callback.
    option_changed_plugins()[plugin_id] = callback;
    return 1;
}

// The pointer refers to shared storage that the next activation clears, so a caller that needs the
// text longer must copy it.
const char* mod_runtime_activation_error(void) {
    return override_activation_error().empty() ? nullptr : override_activation_error().c_str();
}

// The option name is ignored: the answer is for the whole feature, and one plugin with a callback
// is enough.
int psx_mod_option_live_capable(const char* package_id, const char* feature_id, const char*) {
    const RuntimeMods& s = mod_runtime_state();
    if (!package_id || !feature_id || !s.initialized || !s.committed.ok) return 0;
    for (const ModResolution::Plugin& p : s.committed.plugins)
        if (p.package == package_id && p.feature == feature_id && option_changed_plugins().count(p.id)) return 1;
    return 0;
}

int psx_mod_option_live_host_only(const char* package_id, const char* feature_id, const char*) {
    const RuntimeMods& s = mod_runtime_state();
    if (!package_id || !feature_id || !s.initialized || !s.committed.ok) return 0;
    bool any = false;
    for (const ModResolution::Plugin& p : s.committed.plugins) {
        if (p.package != package_id || p.feature != feature_id) continue;
        // A single matching plugin that is not host-only settles the answer. No match at all also
        // gives 0.
        if (!p.host_only) return 0;
        any = true;
    }
    return any ? 1 : 0;
}

int psx_mod_set_option_live(const char* package_id, const char* feature_id, const char* option_key, const char* value) {
    if (!package_id || !feature_id || !option_key || !value) return 0;
    RuntimeMods& s = mod_runtime_state();
    // -1 marks a refusal because of netplay, apart from the 0 used for other failures.
    if (psx_netplay_active() && !mod_runtime_feature_host_only(package_id, feature_id)) return -1;
    if (!s.initialized || !s.committed.ok || !plan_has_feature(s, package_id, feature_id) ||
        !psx_mod_option_live_capable(package_id, feature_id, option_key))
        return 0;
    std::string old;
    const bool had = mod_live_option(package_id, feature_id, option_key, &old);
    // Stored before the callbacks run, so a plugin that reads the option during its callback gets
    // the new value. The old state is kept for the rollback below.
    mod_set_live_option(package_id, feature_id, option_key, value);
    bool accepted = false;
    for (const ModResolution::Plugin& p : s.committed.plugins) {
        if (p.package != package_id || p.feature != feature_id) continue;
        const auto it = option_changed_plugins().find(p.id);
        if (it == option_changed_plugins().end()) continue;
        PluginCall call(&p, nullptr, false);
        // The call stands left of ||, so later plugins of the feature are still told after one has
        // accepted.
        accepted = it->second(option_key, value) != 0 || accepted;
    }
    if (accepted) return 1;
    // Restores the exact earlier state: an old live value is put back, and where there was none
    // the entry is removed so that no override remains.
    if (had)
        mod_set_live_option(package_id, feature_id, option_key, old);
    else
        mod_erase_live_option(package_id, feature_id, option_key);
    return 0;
}

}  // extern "C"
