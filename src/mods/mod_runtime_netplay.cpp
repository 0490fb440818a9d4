// Netplay plans of the mod runtime: content fingerprints that peers compare, and the commits
// that swap the player's own plan for the session's shared one.
#include "mods/mod_runtime_netplay.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "disc/disc_roster.h"
#include "mods/func_override.h"
#include "mods/mod_dispatch_hooks.h"
#include "mods/mod_media.h"
#include "mods/mod_plugin_activation.h"
#include "mods/mod_plugin_registry.h"
#include "mods/mod_runtime_session.h"
#include "mods/mod_runtime_state.h"
#include "mods/lobby_match_caps.h"
#include "base/hash_sha256.h"

namespace CorvantixV4 {

namespace fs = std::filesystem;

namespace {

// Optional replacement for the lobby's own caps record. While it is null, match_caps() asks the
// lobby. The function is called anew on each read, so two reads may see different records.
const PsxLobbyMatchCaps* (*g_caps_source)() = nullptr;

const PsxLobbyMatchCaps* match_caps() { return g_caps_source ? g_caps_source() : psx_lobby_match_caps(); }

// A fixed-size field of the caps record as text, never reading past the field.
template <size_t N>
std::string field(const char (&text)[N]) {
    // A field filled to its last byte has no terminator. strnlen then returns N and the whole
    // array becomes the text.
    return std::string(text, strnlen(text, N));
}

// A null record and one with valid at 0 both mean that there is no offer. A valid record with zero
// entries is a different case, and mod_runtime_commit_for_netplay() takes another path for it.
bool caps_valid(const PsxLobbyMatchCaps* caps) { return caps && caps->valid != 0; }

// The count to loop over, held between 0 and the array's maximum so that caps->entries[i] stays in
// range. An invalid record gives 0 as well, so a caller that must tell the two apart also asks
// caps_valid().
int caps_entries(const PsxLobbyMatchCaps* caps) {
    if (!caps_valid(caps) || caps->entry_count <= 0) return 0;
    return caps->entry_count < PSX_LOBBY_MATCH_CAPS_MAX_ENTRIES ? caps->entry_count : PSX_LOBBY_MATCH_CAPS_MAX_ENTRIES;
}

// Returns false whatever the text, so a failing path can report and leave in one return statement.
// A null error drops the text.
bool set_error(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
}

// Empty pieces are kept: "a,,b" gives "a", "" and "b", and an empty text gives one empty piece.
std::vector<std::string> split(const std::string& text, char sep) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(sep, start);
        out.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return out;
        start = at + 1;
    }
}

// The empty list is caught first because split() would turn it into one token with an empty name.
std::vector<std::string> tokens_of(const std::string& list) {
    if (list.empty()) return {};
    return split(list, ',');
}

// Such a package is switched as a whole through set_enabled(), while the others are switched
// feature by feature.
bool legacy_only(const ModPackage& p) { return p.feature.size() == 1 && p.feature[0].legacy; }

// The pointers lead into p.option, so the result must not outlive the package or a change to its
// options.
std::vector<const ModOption*> options_of(const ModPackage& p, const std::string& feature) {
    std::vector<const ModOption*> out;
    for (const ModOption& o : p.option)
        if (o.feature == feature) out.push_back(&o);
    return out;
}

// Tells the settling loop in mod_runtime_commit_for_netplay() that a pass changed nothing. Both
// maps are ordered by key, so walking them in step is enough: a key that one side lacks shows as a
// mismatch at that position.
bool same_selections(const std::map<std::string, ModSelection>& a, const std::map<std::string, ModSelection>& b) {
    if (a.size() != b.size()) return false;
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
        const ModSelection &x = i->second, &y = j->second;
        if (i->first != j->first || x.enabled != y.enabled || x.version != y.version || x.values != y.values ||
            x.features.size() != y.features.size())
            return false;
        // The feature counts were compared just above, so g cannot run past its end while f is
        // still inside.
        for (auto f = x.features.begin(), g = y.features.begin(); f != x.features.end(); ++f, ++g)
            if (f->first != g->first || f->second.enabled != g->second.enabled ||
                f->second.enabled_set != g->second.enabled_set || f->second.values != g->second.values ||
                f->second.resources != g->second.resources)
                return false;
    }
    return true;
}

// A failed measurement comes back as an empty digest, and callers test for that instead of a
// status.
std::string measure(const fs::path& disc) {
    std::string digest;
    if (!measured_disc_digest(disc, &digest, nullptr)) digest.clear();
    return digest;
}

// The player's selections and the session fingerprint as they were before a commit that edits
// the live manager; a failure puts them back (the catalogue itself is never changed, so plans
// that point into it stay valid).
struct HeldSelections {
    std::map<std::string, ModSelection> selections;
    std::map<std::string, bool> quick_mods;
    // Held with the selections because the commits replace the fingerprint before they know
    // whether they will succeed.
    std::string session_fp;
};

HeldSelections hold(const RuntimeMods& s) {
    return {s.manager.selections, s.manager.quick_mods, mod_runtime_session_plan_fp()};
}

// Puts the selections back into the live manager instead of swapping in a copied manager, since a
// plan may point into the live one's catalogue.
void restore(RuntimeMods& s, const HeldSelections& h) {
    s.manager.selections = h.selections;
    s.manager.quick_mods = h.quick_mods;
    // Skipped when the fingerprint is already the held one, so an unchanged value does not go
    // through the setter again.
    if (mod_runtime_session_plan_fp() != h.session_fp) mod_runtime_set_session_plan_fp(h.session_fp);
}

// The first manager held wins. On a second commit in the same session s.manager already carries
// the session's choices, and storing it would lose the player's own. In that case the manager
// passed in is simply dropped.
void hold_offline_manager(RuntimeMods& s, ModPackageManager manager) {
    if (!s.offline_manager_before_netplay) s.offline_manager_before_netplay = std::move(manager);
}

// Declared ahead because the commits below call it before its body, which stands in the reopened
// unnamed namespace at the end.
bool commit_netplay_own_features(const fs::path& disc, std::string* error, bool under_host_plan);

}  // namespace

void mod_runtime_set_match_caps_source(const PsxLobbyMatchCaps* (*source)()) { g_caps_source = source; }

const PsxLobbyMatchCaps* mod_runtime_match_caps() { return match_caps(); }

// True from the first commit that put the player's manager aside until mod_runtime_end_netplay()
// moves it back.
bool mod_runtime_netplay_offline_manager_held() { return mod_runtime_state().offline_manager_before_netplay.has_value(); }

// ---------------------------------------------------------------- feature lists

void feat_token_split(const std::string& token, std::string* name, std::string* options) {
    // "hud=size~2+side~left" gives the name "hud" and the options "size~2+side~left". Without an
    // equals sign the whole token is the name and the options are empty. Either output may be
    // null.
    const size_t eq = token.find('=');
    if (name) *name = token.substr(0, eq);
    if (options) *options = eq == std::string::npos ? std::string() : token.substr(eq + 1);
}

bool feat_csv_wants(const std::string& list, const std::string& feature) {
    // An empty list asks for every feature of the package. Otherwise a feature must be named:
    // "a,b=x~1" wants a and b but not c.
    if (list.empty()) return true;
    for (const std::string& token : tokens_of(list)) {
        std::string name;
        feat_token_split(token, &name, nullptr);
        if (name == feature) return true;
    }
    return false;
}

// Applies the options that the list gives for one feature: commas part the features, plus signs
// the options, and a tilde parts an option from its value. Options not named keep their value. It
// stops at the first failure with the earlier options already set, so callers work on a copy or
// restore the held selections.
bool feat_csv_apply_options(ModPackageManager& manager, const std::string& package, const std::string& feature,
                            const std::string& list, std::string* error) {
    for (const std::string& token : tokens_of(list)) {
        std::string name, options;
        feat_token_split(token, &name, &options);
        if (name != feature || options.empty()) continue;
        for (const std::string& item : split(options, '+')) {
            // The first tilde is the one that splits, so a value may contain more of them, and
            // "side~" passes an empty value. A trailing plus sign leaves an empty item, which is
            // refused as malformed.
            const size_t tilde = item.find('~');
            if (tilde == std::string::npos || tilde == 0)
                return set_error(error, package + "/" + feature + ": malformed option in netplay mod plan");
            const std::string option = item.substr(0, tilde);
            std::string why;
            if (!manager.set_feature_option(package, feature, option, item.substr(tilde + 1), &why))
                return set_error(error, !why.empty() ? why
                                                     : package + "/" + feature + ": unsupported netplay option " + option);
        }
    }
    return true;
}

// ---------------------------------------------------------------- fingerprints

ModPackageManager title_loading_selection(const ModPackageManager& manager) {
    // Edits go to a copy, so the player's manager stays as it was. Plans resolved from the copy
    // point into its catalogue, so the caller has to keep the copy for as long as it uses such a
    // plan.
    ModPackageManager work = manager;
    const DAZOvoNetplayProfile* profile = psx_mod_netplay_profile();
    for (const auto& [id, versions] : manager.catalog) {
        (void)versions;
        const ModPackage* p = manager.selected_package(id);
        if (!p) continue;
        // Without a profile or a loading package this is false for each id, and all packages with
        // a selected version are switched off.
        const bool loading_package = profile && profile->loading_package && id == profile->loading_package;
        if (!loading_package) work.set_enabled(id, false, nullptr);
        for (const ModFeature& f : p->feature)
            if (!f.legacy && !psx_mod_netplay_loading_feature(id.c_str(), f.id.c_str()))
                work.set_feature_enabled(id, f.id, false, nullptr);
    }
    return work;
}

std::string mod_runtime_plan_fingerprint_portable(const fs::path& disc, std::string* error) {
    (void)error;
    RuntimeMods& s = mod_runtime_state();
    // Failures in this function show as an empty string, so callers must test for it before they
    // compare or share the result.
    if (!s.initialized) return {};
    const DAZOvoNetplayProfile* profile = psx_mod_netplay_profile();
    ModPackageManager work;
    if (profile && profile->loading_plugin) {
        // A title with a loading plugin measures the disc on each call and fingerprints just the
        // loading selection, not the player's other mods.
        s.disc_path = disc;
        s.disc_digest.clear();
        s.disc_digest = measure(disc);
        if (s.disc_digest.empty()) return {};
        work = title_loading_selection(s.manager);
    } else {
        // Here a digest is reused while the path stays the same. With an empty path nothing is
        // measured, and the plan is resolved against the digest already held.
        if (!disc.empty() && (disc != s.disc_path || s.disc_digest.empty())) {
            s.disc_path = disc;
            s.disc_digest = measure(disc);
            // An unmeasured disc proves nothing about the content: no fingerprint to share.
            if (s.disc_digest.empty()) return {};
        }
        work = s.manager;
    }
    // The plan points into work and both end with this call. Only the fingerprint text leaves.
    const ModResolution plan = work.resolve(s.game_id, s.stock_disc_sha256, s.disc_digest, false);
    if (!plan.ok) return {};
    // One resource that is not media, or lacks a 64-character SHA-256 text, withholds the
    // fingerprint of the whole plan, as peers could not compare that content.
    for (const ModResolution::Resource& r : plan.resources)
        if (!r.media || r.sha256.size() != 64) return {};
    return plan.fingerprint;
}

std::string mod_runtime_plan_fingerprint_portable() {
    // Uses the disc path that the last measurement or commit recorded.
    return mod_runtime_plan_fingerprint_portable(mod_runtime_state().disc_path, nullptr);
}

bool mod_runtime_verify_session_plan_fp(std::string* error) {
    const std::string session = mod_runtime_session_plan_fp();
    // No session fingerprint means there is nothing to compare, which counts as agreement.
    if (session.empty()) return true;
    const std::string local = mod_runtime_plan_fingerprint_portable(mod_runtime_state().disc_path, nullptr);
    // A local plan that gives no fingerprint counts as a mismatch. The message then leaves out the
    // two shortened values, since there is no local one to show.
    if (!local.empty() && local == session) return true;
    std::string text = "this machine resolves the session's mods differently from the host";
    if (!local.empty()) text += " (host " + session.substr(0, 16) + ", here " + local.substr(0, 16) + ")";
    return set_error(error, text);
}

// Works out the option values of the profile's settings feature, from the single caps entry or
// else from the player's choices, then stores them in the plan and fingerprints them. The edits
// are made on a copy of the manager, and the plan is written only after all checks have passed.
bool prepare_profile_settings(const DAZOvoNetplayProfile& profile, const PsxLobbyMatchCaps* caps, ModResolution& plan,
                              std::string* fingerprint, std::string* error) {
    RuntimeMods& s = mod_runtime_state();
    if (!s.initialized) return set_error(error, "Title netplay settings catalog is not initialized");
    if (fingerprint) fingerprint->clear();
    // A profile without a settings package succeeds with an empty fingerprint and an untouched
    // plan.
    if (!profile.settings_package) return true;
    const std::string package = profile.settings_package, feature = profile.settings_feature;
    const ModPackage* selected = s.manager.selected_package(package);
    if (!selected || !find_feature(*selected, feature))
        return set_error(error, "Title netplay settings feature is not installed");
    ModPackageManager work = s.manager;
    if (!work.set_feature_enabled(package, feature, true, error)) return false;
    const std::vector<const ModOption*> options = options_of(*selected, feature);
    const int entries = caps_entries(caps);
    if (entries == 0) {
        // With no entry to follow, the player's own values are used. They still go through
        // set_feature_option(), so a value it refuses ends the call.
        for (const ModOption* o : options)
            if (!work.set_feature_option(package, feature, o->id, s.manager.feature_option_value(package, feature, o->id),
                                         error))
                return false;
    } else if (entries == 1) {
        const PsxLobbyMatchCapsEntry& e = caps->entries[0];
        // The version must match exactly. Unlike mod_runtime_commit_for_netplay(), this path does
        // not switch to another installed version.
        if (field(e.package) != package || field(e.version) != selected->version)
            return set_error(error, "Title netplay profile accepts only its declared settings package");
        const std::string list = field(e.features);
        std::string name;
        feat_token_split(list, &name, nullptr);
        // A comma would mean a second feature, so "settings=a~1+b~2" passes for a feature named
        // settings and "settings=a~1,other" does not. An empty list fails too, as its name is
        // empty.
        if (list.find(',') != std::string::npos || name != feature)
            return set_error(error, "Title netplay profile accepts only its declared settings feature");
        // Defaults go in before the entry's options, so an option that the list omits gets the
        // default and not this player's value. If the default of b is 0, the player has 5 and the
        // list says "a~1", b becomes 0.
        for (const ModOption* o : options)
            if (!work.set_feature_option(package, feature, o->id, o->default_value, error)) return false;
        if (!feat_csv_apply_options(work, package, feature, list, error)) return false;
    } else {
        return set_error(error, "Title netplay profile accepts only its declared settings package");
    }
    ModSelection entry;
    entry.version = selected->version;
    ModFeatureSelection& fs_entry = entry.features[feature];
    fs_entry.enabled = fs_entry.enabled_set = true;
    // Read back from the copy, so both branches above end in the same complete set of values, one
    // for each declared option.
    for (const ModOption* o : options) fs_entry.values[o->id] = work.feature_option_value(package, feature, o->id);
    // Peers compare the hash of this exact text, so a change to its layout, labels or line ends
    // makes equal settings look different.
    std::string text = "psx-trusted-settings-v1\n" + package + "\n" + selected->version + "\n" + feature + "\n";
    for (const auto& [id, value] : fs_entry.values) text += id + "=" + value + "\n";
    // fs_entry refers into entry, so the text above has to be built before entry is moved away.
    plan.selections[package] = std::move(entry);
    if (fingerprint) *fingerprint = fingerprint_text(text.data(), text.size());
    return true;
}

bool mod_runtime_netplay_settings_fingerprint(const PsxLobbyMatchCaps* caps, std::string* fingerprint,
                                              std::string* error) {
    if (fingerprint) fingerprint->clear();
    const DAZOvoNetplayProfile* profile = psx_mod_netplay_profile();
    // Tests the raw count instead of the clamped one, and exactly one entry is accepted: 0 and 2
    // are both refused.
    if (!profile || !profile->settings_package || !caps_valid(caps) || caps->entry_count != 1)
        return set_error(error, "Title netplay settings offer is missing");
    // A scratch plan. The fingerprint is the result, and nothing is committed.
    ModResolution plan;
    return prepare_profile_settings(*profile, caps, plan, fingerprint, error);
}

// Lists, as "package/feature" keys, the features that each player may run for themselves. A
// feature qualifies when all its plugins are of a local class and it brings no write or overlay,
// and its package derives no disc.
std::vector<std::string> mod_runtime_netplay_view_features(const ModResolution& plan) {
    std::map<std::string, bool> capable;
    std::set<std::string> whole_package;  // packages with a "/*" key
    for (const ModResolution::Plugin& p : plan.plugins) {
        const std::string key = p.package + "/" + p.feature;
        const bool classed = p.local_view || p.input || p.host_output || p.host_only;
        // The classes of a feature's plugins are joined with a logical and: one plugin with
        // local_view and another with no class make the feature false.
        auto it = capable.find(key);
        if (it == capable.end()) capable[key] = classed;
        else it->second = it->second && classed;
    }
    // Runs after the plugins so that a write or an overlay overrules whatever they gave.
    for (const ModResolution::Write& w : plan.writes) capable[w.package + "/" + w.feature] = false;
    for (const ModResolution::Overlay& o : plan.overlays) capable[o.package + "/" + o.feature] = false;
    // A derived disc is counted against its whole package. If p/hud has a local_view plugin and
    // p/disc derives a disc, p/hud is left out as well.
    for (const ModResolution::DerivedDisc& d : plan.derived_discs) {
        capable[d.package + "/*"] = false;
        whole_package.insert(d.package);
    }
    std::vector<std::string> out;
    for (const auto& [key, ok] : capable) {
        if (!ok) continue;
        const std::string package = key.substr(0, key.find('/'));
        if (whole_package.count(package)) continue;
        out.push_back(key);
    }
    return out;
}

// ---------------------------------------------------------------- commits

bool mod_runtime_clear_for_netplay(std::string* error) {
    // Takes down the installed plan and the netplay switches. The manager, the disc path and
    // digest, the held offline manager and the session fingerprint are left alone, so a caller
    // that needs those changed must do it itself.
    RuntimeMods& s = mod_runtime_state();
    mod_reset_plugin_sessions();
    psx_mod_netplay_set_active(0);
    psx_mod_netplay_set_loading(0);
    psx_mod_netplay_set_options_identity("");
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
        // The empty plan counts as installed, so a session without mods is a finished state and
        // not a pending one.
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
    // Covers a title profile that committed without swapping the manager, in which case the next
    // line returns.
    if (psx_mod_netplay_is_active()) mod_runtime_clear_for_netplay(nullptr);
    if (!s.offline_manager_before_netplay) return;
    // The committed plan points into the catalogue of the session's manager, so it is emptied
    // before that manager is replaced.
    mod_runtime_clear_for_netplay(nullptr);
    s.manager = std::move(*s.offline_manager_before_netplay);
    // An optional that was moved from still reports a value. Without the reset the next session
    // would keep an empty shell as the player's manager.
    s.offline_manager_before_netplay.reset();
    // Emptied without a new generation: the session is over, nothing new to show for it.
    mod_runtime_forget_session_plan_fp();
    // The clear emptied last_resolution, so it is worked out again from the restored selections.
    // Nothing is installed here.
    s.last_resolution = s.manager.resolve(s.game_id, s.stock_disc_sha256, s.disc_digest, true);
}

bool mod_runtime_commit_netplay(const fs::path& disc, std::string* error) {
    RuntimeMods& s = mod_runtime_state();
    // The earlier plan goes first, so a failure below leaves no mod plan installed. Without a
    // title profile this clear is all the function does.
    mod_runtime_clear_for_netplay(error);
    const DAZOvoNetplayProfile* profile = psx_mod_netplay_profile();
    if (!profile) return true;
    if (!s.initialized || !mod_plugin_registered(profile->package))
        return set_error(error, "Title netplay simulation plugin is not registered");
    const PsxLobbyMatchCaps* caps = match_caps();
    const int entries = caps_entries(caps);
    ModResolution plan;
    ModPackageManager work;
    std::string settings_fp;
    bool loading_on = false;
    if (profile->loading_plugin) {
        work = title_loading_selection(s.manager);
        const std::string lpkg = profile->loading_package, lfeat = profile->loading_feature;
        // Three cases: without valid caps the player's own loading choice stands, a valid record
        // with no entries forces it off, and one entry must name exactly the loading package and
        // feature. A features field with options, such as "name=x~1", does not match.
        if (caps_valid(caps)) {
            if (entries > 1) return set_error(error, "Unsupported mod in the title netplay loading plan");
            if (entries == 1) {
                const PsxLobbyMatchCapsEntry& e = caps->entries[0];
                if (field(e.package) != lpkg || field(e.features) != lfeat)
                    return set_error(error, "Unsupported mod in the title netplay loading plan");
                // The version is chosen first, so the feature is then switched on in the version
                // that the entry names.
                if (!work.select_version(lpkg, field(e.version), error)) return false;
                if (!work.set_feature_enabled(lpkg, lfeat, true, error)) return false;
            } else if (!work.set_feature_enabled(lpkg, lfeat, false, error)) {
                return false;
            }
        }
        loading_on = work.feature_enabled(lpkg, lfeat);
        s.disc_path = disc;
        s.disc_digest.clear();
        std::string why;
        if (!measured_disc_digest(disc, &s.disc_digest, &why)) {
            // Cleared again so that no later call takes a partly written digest for a measured
            // one.
            s.disc_digest.clear();
            return set_error(error, why.empty() ? "cannot measure the disc: " + disc.string() : why);
        }
        plan = work.resolve(s.game_id, s.stock_disc_sha256, s.disc_digest, false);
        // The loading plan may hold one plugin when loading is on and none when it is off, and
        // nothing else. The size test stands before plugins[0], which keeps an empty list from
        // being indexed. This must run before the simulation and renderer plugins are added below.
        const bool only_plugin = plan.ok && plan.writes.empty() && plan.overlays.empty() &&
                                 plan.derived_discs.empty() && plan.resources.empty() &&
                                 plan.plugins.size() == (loading_on ? 1u : 0u) &&
                                 (!loading_on || (plan.plugins[0].id == profile->loading_plugin &&
                                                  mod_plugin_registered(profile->loading_plugin)));
        if (!only_plugin) return set_error(error, "Title loading option must resolve to its native plugin");
        // Checked only against an entry, since a record without one has no plan to match.
        if (entries == 1 && plan.fingerprint != field(caps->fingerprint))
            return set_error(error, "Title loading option differs from the host's verified plan");
        settings_fp = plan.fingerprint;
    } else {
        if (!prepare_profile_settings(*profile, caps, plan, &settings_fp, error)) return false;
    }
    if (profile->settings_package && entries >= 1 && settings_fp != field(caps->fingerprint))
        return set_error(error, "Title netplay settings fingerprint does not match the host offer");
    bool renderer_wanted = psx_mod_netplay_aspect() != 0;
    if (profile->settings_option) {
        // Read through the plan and not from the live selections, so the session's settings decide
        // and not the player's own.
        const std::string value =
            s.manager.feature_option_value(plan, profile->settings_package, profile->settings_feature,
                                           profile->settings_option);
        renderer_wanted = renderer_wanted || value == profile->settings_value;
    }
    // A wanted renderer that the profile does not name is quietly dropped, while one that is named
    // but not registered is an error.
    renderer_wanted = renderer_wanted && profile->renderer_plugin;
    if (renderer_wanted && !mod_plugin_registered(profile->renderer_plugin))
        return set_error(error, "Title netplay renderer plugin is not registered");
    // A profile with neither settings nor a loading plugin has no use for package entries, so an
    // offer with any is refused instead of ignored.
    if (!profile->settings_package && !profile->loading_plugin && entries >= 1)
        return set_error(error, "Title netplay profile does not accept package mod plans");
    if (!psx_mod_netplay_set_options_identity(settings_fp.c_str()))
        return set_error(error, "Title netplay settings identity is invalid");
    if (profile->loading_plugin) psx_mod_netplay_set_loading(loading_on ? 1 : 0);
    // The settings path never calls resolve(), so the plan is marked usable by hand.
    plan.ok = true;
    plan.fingerprint = profile->version;
    if (!settings_fp.empty()) {
        // Room for 64 characters and the terminating zero.
        char identity[65];
        if (!psx_mod_netplay_content_identity("", identity)) return false;
        plan.fingerprint = identity;
    }
    // Added by hand because the profile names this plugin itself. It follows the loading plugin,
    // if there is one, and comes before the renderer.
    ModResolution::Plugin sim;
    sim.id = profile->package;
    sim.package = profile->settings_package ? profile->settings_package : "";
    sim.feature = profile->settings_feature ? profile->settings_feature : "";
    plan.plugins.push_back(sim);
    if (renderer_wanted) {
        ModResolution::Plugin renderer;
        renderer.id = profile->renderer_plugin;
        plan.plugins.push_back(renderer);
    }
    s.disc_path = disc;
    s.committed = std::move(plan);
    s.plan_installed = true;
    reset_live_option_overrides();
    if (profile->loading_plugin) {
        // On a second commit the player's manager is already held and the session's one passed
        // here is dropped. In both cases s.manager has been moved from and must be filled by the
        // next line.
        hold_offline_manager(s, std::move(s.manager));
        s.manager = std::move(work);  // the committed plan points into this catalogue
        mod_runtime_set_session_plan_fp(settings_fp);
        std::printf("corvantix: title netplay loading = %s\n", loading_on ? "resident assets" : "original disc loader");
    } else {
        // The manager was not changed on this path and the settings were compared above. With an
        // empty fingerprint, mod_runtime_verify_session_plan_fp() has nothing left to check.
        mod_runtime_set_session_plan_fp(std::string());
    }
    // Set after the last step that can fail, because mod_runtime_end_netplay() reads it as the
    // sign of a plan to take down.
    psx_mod_netplay_set_active(1);
    std::printf("corvantix: title netplay profile %s (%s)\n", profile->version, profile->package);
    return true;
}

bool mod_runtime_commit_for_direct_netplay(const fs::path& disc, std::string* error) {
    // Commits the player's own mods for a session without valid caps and makes their fingerprint
    // the session's. A title profile replaces this path altogether.
    if (psx_mod_netplay_profile()) return mod_runtime_commit_netplay(disc, error);
    RuntimeMods& s = mod_runtime_state();
    if (!s.initialized) {
        // Without a mod runtime the session goes ahead unmodded, but a fingerprint from an earlier
        // session must not remain.
        if (!mod_runtime_session_plan_fp().empty()) mod_runtime_set_session_plan_fp(std::string());
        return true;
    }
    const HeldSelections held = hold(s);
    // The two copies serve opposite outcomes: held repairs the live manager after a failure, and
    // before becomes the offline manager after a success.
    ModPackageManager before = s.manager;
    mod_runtime_set_session_plan_fp(std::string());
    if (!mod_runtime_commit(disc, error, false)) {
        restore(s, held);
        return false;
    }
    const std::string fp = mod_runtime_plan_fingerprint_portable(disc, nullptr);
    // Anything but 64 characters, above all the empty string for content that peers cannot
    // compare, fails the commit.
    if (fp.size() == 64) {
        mod_runtime_set_session_plan_fp(fp);
        hold_offline_manager(s, std::move(before));
        return true;
    }
    restore(s, held);
    return set_error(error, "LAN mods did not produce a verified content fingerprint.");
}

bool mod_runtime_commit_for_netplay(const fs::path& disc, std::string* error) {
    if (psx_mod_netplay_profile()) return mod_runtime_commit_netplay(disc, error);
    const PsxLobbyMatchCaps* caps = match_caps();
    // No valid caps means no plan to follow, so the player's own mods are committed.
    if (!caps_valid(caps)) return mod_runtime_commit_for_direct_netplay(disc, error);
    RuntimeMods& s = mod_runtime_state();
    const int entries = caps_entries(caps);
    if (entries == 0) {
        mod_runtime_set_session_plan_fp(std::string());
        // The result is ignored on purpose: the shared plan is empty, and if the player's
        // host-only features cannot be installed the session still starts without them.
        commit_netplay_own_features(disc, error, true);
        return true;
    }
    const std::string host_fp = field(caps->fingerprint);
    if (host_fp.empty()) return set_error(error, "Netplay mod plan is missing its fingerprint.");
    const HeldSelections held = hold(s);
    ModPackageManager before = s.manager;
    mod_runtime_set_session_plan_fp(host_fp);
    // After this point failures must leave through here, or the live manager would keep half of
    // the session's selections.
    auto failed = [&](const std::string& text) {
        restore(s, held);
        return set_error(error, text);
    };
    if (s.initialized) {
        ModPackageManager& m = s.manager;
        // If a package is listed twice, emplace keeps the first entry. The pointers lead into the
        // caps record, which has to stay unchanged during the commit.
        std::map<std::string, const PsxLobbyMatchCapsEntry*> by_id;
        for (int i = 0; i < entries; ++i) by_id.emplace(field(caps->entries[i].package), &caps->entries[i]);
        for (int i = 0; i < entries; ++i) {
            const std::string id = field(caps->entries[i].package), version = field(caps->entries[i].version);
            // An entry without a version keeps the version already selected here.
            if (id.empty() || version.empty()) continue;
            std::string why;
            if (!m.select_version(id, version, &why))
                return failed(!why.empty() ? why : id + " " + version + " is not installed");
        }
        // Switching features can drag others in or out through their requirements: settle in
        // passes, at most eight, and go on with what the last pass reached.
        for (int pass = 0; pass < 8; ++pass) {
            const std::map<std::string, ModSelection> before_pass = m.selections;
            // The ids are copied out first, so that no iterator into the manager is held while its
            // selections are edited.
            std::vector<std::string> ids;
            for (const auto& [id, versions] : m.catalog) {
                (void)versions;
                ids.push_back(id);
            }
            for (const std::string& id : ids) {
                const ModPackage* p = m.selected_package(id);
                if (!p) continue;
                const auto it = by_id.find(id);
                const PsxLobbyMatchCapsEntry* e = it == by_id.end() ? nullptr : it->second;
                std::string why;
                if (legacy_only(*p)) {
                    // A package that cannot be switched off is passed over, while one in the plan
                    // that cannot be switched on ends the commit.
                    if (!m.set_enabled(id, e != nullptr, &why) && e) return failed(why);
                    continue;
                }
                const std::string list = e ? field(e->features) : std::string();
                for (const ModFeature& f : p->feature) {
                    // Host-only features stay as this player has them, as they are not part of
                    // what the peers must share.
                    if (mod_runtime_feature_host_only(id, f.id)) continue;
                    // For a package with a, b and c, the list "a,b=x~1" turns a and b on and c
                    // off. A package without an entry gets all its shared features turned off.
                    const bool on = e && feat_csv_wants(list, f.id);
                    if (!m.set_feature_enabled(id, f.id, on, &why) && on) return failed(why);
                }
            }
            // The passes apply the same rules each time, so one that changed nothing has settled
            // and more would give the same result.
            if (same_selections(before_pass, m.selections)) break;
        }
        // Options are applied after the settling passes, when versions and features are chosen.
        // This loop also checks what those passes let through, such as a package that is not
        // installed.
        for (int i = 0; i < entries; ++i) {
            const PsxLobbyMatchCapsEntry& e = caps->entries[i];
            const std::string id = field(e.package), list = field(e.features);
            const ModPackage* p = m.selected_package(id);
            if (!p) return failed(id + " is not installed");
            std::string why;
            if (legacy_only(*p)) {
                if (!m.set_enabled(id, true, &why)) return failed(why);
                continue;
            }
            // The loops over p->feature see just the features this version has, so a name it lacks
            // would be skipped in silence. This check turns it into an error.
            for (const std::string& token : tokens_of(list)) {
                std::string name;
                feat_token_split(token, &name, nullptr);
                if (!find_feature(*p, name)) return failed(id + ": unknown netplay feature " + name);
            }
            for (const ModFeature& f : p->feature) {
                if (mod_runtime_feature_host_only(id, f.id)) continue;
                const bool on = feat_csv_wants(list, f.id);
                if (!m.set_feature_enabled(id, f.id, on, &why)) {
                    if (on) return failed(why);
                    continue;
                }
                if (on && !feat_csv_apply_options(m, id, f.id, list, &why)) return failed(why);
            }
        }
    }
    std::string why;
    if (!mod_runtime_commit(disc, &why, false)) return failed(why);
    // Held only after the commit has succeeded. On failure the live manager has its selections
    // back and there is nothing to undo later.
    hold_offline_manager(s, std::move(before));
    if (error) error->clear();
    return true;
}

bool mod_runtime_commit_netplay_view(const fs::path& disc, std::string* error) {
    if (psx_mod_netplay_profile()) return mod_runtime_commit_netplay(disc, error);
    // With false, all the player's view features are kept, not just the host-only ones. The result
    // is ignored, since these mods are optional for the session.
    commit_netplay_own_features(disc, error, false);
    return true;
}

namespace {

// Installs a plan made of the player's own view features. It resolves twice: once with all choices
// to learn which features qualify, and once with the others switched off.
bool commit_netplay_own_features(const fs::path& disc, std::string* error, bool under_host_plan) {
    RuntimeMods& s = mod_runtime_state();
    // Takes the clear's output, so the early returns below leave the caller's error as it was.
    std::string local;
    mod_runtime_clear_for_netplay(&local);
    if (!s.initialized) return true;
    if (disc != s.disc_path || s.disc_digest.empty()) {
        std::string digest;
        // A disc that cannot be hashed leaves an empty digest, and the resolve below decides what
        // still works without one.
        if (!disc_content_sha256(disc, digest, nullptr)) digest.clear();
        s.disc_path = disc;
        s.disc_digest = digest;
    }
    const ModResolution own = s.manager.resolve(s.game_id, s.stock_disc_sha256, s.disc_digest, false);
    // A selection that does not resolve is no failure here. The session goes on with the mods
    // cleared.
    if (!own.ok) return true;
    std::vector<std::string> keep;
    for (const std::string& key : mod_runtime_netplay_view_features(own)) {
        const size_t slash = key.find('/');
        // The key "pkg/hud" is cut at the slash into "pkg" and "hud". Under a host plan, a view
        // feature that is not host-only is dropped.
        if (under_host_plan && !mod_runtime_feature_host_only(key.substr(0, slash), key.substr(slash + 1))) continue;
        keep.push_back(key);
    }
    if (keep.empty()) return true;
    // Resolve with every other feature switched off, on the live manager's own catalogue (the
    // plan points into it), and put the player's selections back right after.
    const std::map<std::string, ModSelection> saved = s.manager.selections;
    for (const auto& [id, versions] : s.manager.catalog) {
        (void)versions;
        const ModPackage* p = s.manager.selected_package(id);
        if (!p) continue;
        for (const ModFeature& f : p->feature) {
            if (f.legacy) continue;
            bool listed = false;
            for (const std::string& k : keep) listed = listed || k == id + "/" + f.id;
            if (listed) continue;
            // Written straight into the selections, because set_feature_enabled() can switch other
            // features through their requirements. The brackets may create entries for packages
            // that had none, which the restore below removes again.
            ModFeatureSelection& fsel = s.manager.selections[id].features[f.id];
            fsel.enabled = false;
            fsel.enabled_set = true;
        }
    }
    ModResolution plan = s.manager.resolve(s.game_id, s.stock_disc_sha256, s.disc_digest, false);
    // The plan has already taken its result from the temporary selections, so they can go back
    // before the install, whatever its outcome.
    s.manager.selections = saved;
    std::string why;
    if (mod_runtime_install_plan(std::move(plan), false, &why, false)) {
        s.netplay_plan = true;
        for (const std::string& k : keep)
            std::printf("corvantix: netplay keeps %s for this player's own view only\n", k.c_str());
        if (error) error->clear();
        return true;
    }
    std::fprintf(stderr, "corvantix: netplay own-view mods unavailable (%s)\n", why.c_str());
    // Takes down whatever a failed install may have left behind, so the session starts without
    // mods.
    mod_runtime_clear_for_netplay(error);
    return false;
}

}  // namespace

}  // namespace CorvantixV4
