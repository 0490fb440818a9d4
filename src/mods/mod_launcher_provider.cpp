// The mod runtime's side of the launcher's mod provider table: getters over the catalogue, the
// saved selections and the preview plan's diagnostics, and edits that change the selections,
// save state.toml, record its fingerprint and resolve a new preview plan.
#include "mods/mod_launcher_provider.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "disc/disc_roster.h"
#include "mods/launch_timing.h"
#include "mods/mod_media.h"
#include "mods/mod_netplay.h"
#include "mods/mod_package_manager.h"
#include "mods/mod_plugin_registry.h"
#include "mods/mod_runtime_netplay.h"
#include <set>

#include "mods/mod_runtime_session.h"
#include "mods/mod_runtime_state.h"
#include "mods/mod_texture_install.h"
#include "platform/kept_config.h"

namespace {

using namespace CorvantixV4;
namespace fs = std::filesystem;

template <size_t N>
void put(char (&field)[N], const std::string& text) {
    const size_t n = text.size() < N - 1 ? text.size() : N - 1;
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

// Said once per text: the launcher asks for the same record every frame it draws.
void say_once(const std::string& line) {
    static std::set<std::string> said;
    if (said.insert(line).second) std::fprintf(stderr, "%s\n", line.c_str());
}

// A record field that holds a path (the record's layout is fixed): the path whole, or nothing
// and a line naming it. A path cut to fit would name another file, and the launcher would use it.
template <size_t N>
void put_path(char (&field)[N], const std::string& text, const char* what) {
    if (text.size() < N) return put(field, text);
    field[0] = '\0';
    say_once(std::string("corvantix: mods: the ") + what + " path " + text + " is too long (" + std::to_string(N - 1) +
             " bytes at most); it is not taken");
}

// A record field that holds a message, which may name paths: whole when it fits; else the words
// that fit whole, marked as shortened, so that it never ends in the middle of a path or a
// command, and the whole message once in the log.
template <size_t N>
void put_message(char (&field)[N], const std::string& text) {
    if (text.size() < N) return put(field, text);
    static const std::string kMark = " \xE2\x80\xA6 (the whole message is in the log)";
    size_t end = N - 1 - kMark.size();
    while (end > 0 && text[end] != ' ') --end;
    put(field, text.substr(0, end) + kMark);
    say_once("corvantix: mods: " + text);
}

ModPackageManager& manager() { return mod_runtime_state().manager; }

// Package ids in ascending order (the catalogue is an ordered map).
std::vector<std::string> package_ids() {
    std::vector<std::string> ids;
    for (const auto& [id, versions] : manager().catalog) ids.push_back(id);
    return ids;
}

struct FeatureRef {
    const ModPackage* package;
    const ModFeature* feature;
};

std::vector<FeatureRef> features() {
    std::vector<FeatureRef> out;
    // In the netplay lobby a title with a loading choice offers only that one feature.
    const DAZOvoNetplayProfile* profile = psx_mod_netplay_profile();
    const bool loading_only = mod_runtime_netplay_lobby_view() && profile && profile->loading_package;
    for (const std::string& id : package_ids())
        if (const ModPackage* p = manager().selected_package(id))
            for (const ModFeature& f : p->feature)
                if (!loading_only || psx_mod_netplay_loading_feature(id.c_str(), f.id.c_str())) out.push_back({p, &f});
    return out;
}

bool any_feature_on(const ModPackage& p) {
    for (const ModFeature& f : p.feature)
        if (manager().feature_enabled(p.id, f.id) || manager().feature_implicitly_enabled(p.id, f.id)) return true;
    return false;
}

void fill_links(TessilLauncherCModLink (&links)[8], int32_t* count, const ModPackage& p) {
    int32_t n = 0;
    for (const ModAuthorLink& l : p.author_link) {
        if (n == 8) break;
        put(links[n].name, l.name);
        put(links[n].url, l.url);
        ++n;
    }
    *count = n;
}

std::string package_option_value(const ModPackage& p, const ModOption& o) {
    const auto sel = manager().selections.find(p.id);
    if (sel != manager().selections.end()) {
        const auto v = sel->second.values.find(o.id);
        if (v != sel->second.values.end()) return v->second;
    }
    return o.default_value;
}

bool option_disabled(const ModPackage& p, const ModOption& o) {
    if (o.disabled_by.empty()) return false;
    for (const ModOption& other : p.option)
        if (other.id == o.disabled_by && other.feature == o.feature) return package_option_value(p, other) == "true";
    return false;
}

void fill_option(TessilLauncherCModOption* out, const ModOption& o, const std::string& value, bool disabled) {
    std::memset(out, 0, sizeof *out);
    put(out->key, o.id);
    put(out->label, o.label);
    put(out->description, o.description);
    put(out->group, o.group);
    put(out->value, value);
    put(out->default_value, o.default_value);
    out->kind = static_cast<int32_t>(o.type);
    out->min = o.min, out->max = o.max, out->step = o.step;
    out->choice_count = static_cast<int32_t>(o.choice.size());
    out->disabled = disabled ? 1 : 0;
    out->slider = o.slider ? 1 : 0;
    out->allow_wheel = o.allow_wheel ? 1 : 0;
    out->display_divisor = o.display_divisor;
}

void refresh_preview();

std::vector<const ModResolution::Diagnostic*> diagnostics_of(const std::string& package, const std::string& feature) {
    refresh_preview();
    std::vector<const ModResolution::Diagnostic*> out;
    for (const auto& d : mod_runtime_state().last_resolution.diagnostics)
        if ((d.package == package && d.feature == feature) || (d.other_package == package && d.other_feature == feature))
            out.push_back(&d);
    return out;
}

// The disc the launcher has chosen and its digest, measured once per disc when a mod screen first
// asks (a whole CD image takes a second or two; the small discs most players mod, much less).
struct ChosenDisc {
    std::string path, digest;
    bool measured = false;
};
ChosenDisc& chosen_disc() {
    static ChosenDisc c;
    return c;
}

// The digest of the disc PLAY would start: the launcher's chosen disc, else the one committed;
// empty when neither is known. `note` (optional) receives why a chosen disc has none.
std::string launcher_disc_digest(const RuntimeMods& s, std::string* note) {
    ChosenDisc& c = chosen_disc();
    if (c.path.empty() || (!s.disc_digest.empty() && c.path == s.disc_path.string())) return s.disc_digest;
    if (!c.measured) {
        if (!measured_disc_digest(std::filesystem::path(c.path), &c.digest, nullptr)) c.digest.clear();
        c.measured = true;
    }
    if (c.digest.empty() && note) *note = " (the disc digest could not be measured)";
    return c.digest;
}

// A package the disc cannot take marks each of its features with the words PLAY refuses it with,
// so the rows say it before PLAY does.
void mark_untargeted(ModResolution& plan) {
    for (const std::string& id : plan.untargeted) {
        const ModPackage* p = manager().selected_package(id);
        if (!p) continue;
        for (const ModFeature& f : p->feature)
            plan.diagnostics.push_back({"package does not target this game/image: " + id, "target", id, f.id, {}, {}});
    }
}

// The plan PLAY resolves, for the disc it would start, so what PLAY would refuse (two features
// that claim one plugin, a package the disc cannot take) marks the rows as soon as it is ticked.
// Before any disc is known there is nothing to resolve against.
ModResolution preview_resolution(const RuntimeMods& s) {
    const std::string digest = launcher_disc_digest(s, nullptr);
    if (s.disc_path.empty() && digest.empty()) return ModResolution{};
    // As the commit judges the disc PLAY starts.
    const fs::path disc = chosen_disc().path.empty() ? s.disc_path : fs::path(chosen_disc().path);
    ModResolution plan = s.manager.resolve(s.game_id, mod_runtime_stock_digest_for(disc, digest), digest, true);
    mark_untargeted(plan);
    return plan;
}

// What the preview was resolved for: the selections' generation and the disc.
struct PreviewKey {
    uint64_t generation = 0;
    std::string chosen, committed;
    bool operator==(const PreviewKey&) const = default;
};
PreviewKey& preview_key() {
    static PreviewKey k;
    return k;
}
PreviewKey current_preview_key(const RuntimeMods& s) {
    return PreviewKey{s.generation, chosen_disc().path, s.disc_path.string()};
}

// Before PLAY, the rows show the preview of the selections as they stand (features a package
// turns on by default included), resolved again only when they or the disc change. Once a plan
// is installed its own diagnostics stay.
void refresh_preview() {
    RuntimeMods& s = mod_runtime_state();
    if (!s.initialized || s.plan_installed) return;
    const PreviewKey key = current_preview_key(s);
    if (key == preview_key()) return;
    preview_key() = key;
    s.last_resolution = preview_resolution(s);
}

// Why an edit lives in memory for this run only, as one line with what the player can do; empty
// while state.toml takes it. A mods folder or state.toml the start did not take is not written
// over, and a folder that takes no files (a read-only install, a full disk) cannot be.
std::string& kept_note_text() {
    static std::string text;
    return text;
}
std::string selection_unkept_note() {
    const ModPackageManager& m = manager();
    if (!m.root_refusal.empty() || !m.state_refusal.empty()) {
        const bool root = !m.root_refusal.empty();
        const std::string path = root ? m.root.string() : (m.root / "state.toml").string();
        const std::string& why = root ? m.root_refusal : m.state_refusal;
        return "Applied for this run only, not saved: " + path + " was not taken (" + why + "); to have it taken, " +
               cvx::platform::kept_config_remedy(path, why) + ".";
    }
    const std::string unwritable = mod_runtime_selection_unkept();
    if (!unwritable.empty())
        return "Applied for this run only, not saved: " + m.root.string() + " takes no files (" + unwritable + ").";
    return {};
}

void note_in_memory_only(const std::string& note) {
    mod_runtime_state().selection_in_memory_only = true;
    kept_note_text() = note;
}

// The common frame of every edit: count it, run it, save, record and re-resolve the preview.
template <typename Operation>
int32_t mutate(Operation op) {
    RuntimeMods& s = mod_runtime_state();
    ++s.generation;
    std::string message;
    bool ok = op(&message);
    // A selection file that cannot take the edit keeps it in memory: it took effect, PLAY uses
    // it, a disc change keeps it, and the mod screens say so in one line, not as a failure. A
    // refused state.toml still goes through the save: the write door keeps the file as it is,
    // says so once and hands the edit to later reads of it this run.
    std::string unkept = ok ? selection_unkept_note() : std::string();
    if (ok && (unkept.empty() || mod_runtime_selection_unkept().empty())) {
        std::string save_error;
        const bool saved = s.manager.save_state(&save_error);
        if (!saved && unkept.empty()) {
            ok = false;
            message = save_error;
        }
        if (saved && unkept.empty() && !s.manager.state_kept.empty())
            unkept = "Applied for this run only, not saved: " + (s.manager.root / "state.toml").string() +
                     " is kept as it is (" + s.manager.state_kept + ")";
    }
    const bool kept = ok && unkept.empty();
    if (!ok) {
        s.error = message;
        return 0;
    }
    if (kept) {
        mod_runtime_record_selection_file();
        s.selection_in_memory_only = false;
        kept_note_text().clear();
    } else {
        note_in_memory_only(unkept);
    }
    s.last_resolution = preview_resolution(s);
    preview_key() = current_preview_key(s);
    s.error.clear();
    return 1;
}

const ModOption* nth_option(const ModPackage& p, const std::string* feature, int32_t index) {
    if (index < 0) return nullptr;
    int32_t k = 0;
    for (const ModOption& o : p.option)
        if (!feature || o.feature == *feature)
            if (k++ == index) return &o;
    return nullptr;
}

int32_t p_package_count(void*) { return static_cast<int32_t>(manager().catalog.size()); }

int32_t p_package_get(void*, int32_t index, TessilLauncherCModPackage* out) {
    const std::vector<std::string> ids = package_ids();
    if (!out || index < 0 || static_cast<size_t>(index) >= ids.size()) return 0;
    const ModPackage* p = manager().selected_package(ids[index]);
    if (!p) return 0;
    std::memset(out, 0, sizeof *out);
    put(out->id, p->id);
    put(out->version, p->version);
    put(out->name, p->name);
    put(out->author, p->author);
    fill_links(out->links, &out->link_count, *p);
    put(out->description, p->description);
    put(out->license, p->license);
    put(out->source_name, p->source_name);
    put(out->source_url, p->source_url);
    bool enabled = false;
    for (const ModFeature& f : p->feature) enabled = enabled || manager().feature_enabled(p->id, f.id);
    out->enabled = enabled ? 1 : 0;
    out->option_count = static_cast<int32_t>(p->option.size());
    out->removable = p->origin == ModPackageOrigin::installed && !any_feature_on(*p) ? 1 : 0;
    return 1;
}

int32_t p_option_get(void*, const char* package, int32_t index, TessilLauncherCModOption* out) {
    const ModPackage* p = package ? manager().selected_package(package) : nullptr;
    const ModOption* o = p ? nth_option(*p, nullptr, index) : nullptr;
    if (!o || !out) return 0;
    fill_option(out, *o, package_option_value(*p, *o), option_disabled(*p, *o));
    return 1;
}

int32_t fill_choice(const ModOption* o, int32_t index, TessilLauncherCModChoice* out) {
    if (!o || !out || index < 0 || static_cast<size_t>(index) >= o->choice.size()) return 0;
    std::memset(out, 0, sizeof *out);
    put(out->value, o->choice[index].value);
    put(out->label, o->choice[index].label);
    return 1;
}

int32_t p_choice_get(void*, const char* package, const char* option, int32_t index, TessilLauncherCModChoice* out) {
    const ModPackage* p = package && option ? manager().selected_package(package) : nullptr;
    if (!p) return 0;
    for (const ModOption& o : p->option)
        if (o.id == option) return fill_choice(&o, index, out);
    return 0;
}

// Versions in ascending text order (1.10.0 before 1.9.0): the catalogue's own order.
int32_t p_version_count(void*, const char* package) {
    if (!package) return 0;
    const auto it = manager().catalog.find(package);
    return it == manager().catalog.end() ? 0 : static_cast<int32_t>(it->second.size());
}

int32_t p_version_get(void*, const char* package, int32_t index, TessilLauncherCModVersion* out) {
    if (!package || !out || index < 0) return 0;
    const auto it = manager().catalog.find(package);
    if (it == manager().catalog.end() || static_cast<size_t>(index) >= it->second.size()) return 0;
    auto v = it->second.begin();
    std::advance(v, index);
    const ModPackage* selected = manager().selected_package(package);
    const bool is_selected = selected && selected->version == v->first;
    std::memset(out, 0, sizeof *out);
    put(out->version, v->first);
    out->selected = is_selected ? 1 : 0;
    out->removable =
        v->second.origin == ModPackageOrigin::installed && !(is_selected && any_feature_on(v->second)) ? 1 : 0;
    return 1;
}

int32_t p_install(void*, const char* archive) {
    if (!archive) return 0;
    return mutate([archive](std::string* e) {
        std::string id, version;
        return manager().install_archive(archive, &id, &version, e) && manager().scan(e) &&
               manager().select_version(id, version, e);
    });
}

int32_t p_remove(void*, const char* package, const char* version) {
    if (!package || !version) return 0;
    return mutate([=](std::string* e) { return manager().remove_version(package, version, e); });
}

int32_t p_enable(void*, const char* package, int32_t enabled) {
    if (!package) return 0;
    return mutate([=](std::string* e) { return manager().set_enabled(package, enabled != 0, e); });
}

int32_t p_select(void*, const char* package, const char* version) {
    if (!package || !version) return 0;
    return mutate([=](std::string* e) { return manager().select_version(package, version, e); });
}

int32_t p_set_option(void*, const char* package, const char* option, const char* value) {
    if (!package || !option || !value) return 0;
    return mutate([=](std::string* e) { return manager().set_option(package, option, value, e); });
}

const char* p_error(void*) { return mod_runtime_state().error.c_str(); }

const char* p_target_text(void*) {
    const RuntimeMods& s = mod_runtime_state();
    static std::string text;
    text = "Packages for this game target game_id = \"" + (s.game_id.empty() ? std::string("*") : s.game_id) + "\"";
    std::string note;
    const std::string digest = launcher_disc_digest(s, &note);
    if (!digest.empty()) text += "; disc_sha256 = \"" + digest + "\"";
    else text += note.empty() ? std::string(" (choose a disc to see its digest)") : note;
    return text.c_str();
}

// The list as the last count saw it: every view walks it by index (count, then each entry), and
// building it for each entry cost the square of the package count (seconds with thousands). An
// entry is used only while its package is still the one selected for its id (compared by address
// before anything is read through it), else the list is built again: a scan, an install or a
// version change between two calls is never read through a stale entry.
struct ListedFeature {
    std::string package_id;
    const ModPackage* package;
    size_t feature;
};
std::vector<ListedFeature>& listed_features() {
    static std::vector<ListedFeature> listed;
    return listed;
}

void list_features() {
    std::vector<ListedFeature>& listed = listed_features();
    listed.clear();
    for (const FeatureRef& r : features())
        listed.push_back({r.package->id, r.package, static_cast<size_t>(r.feature - r.package->feature.data())});
}

const ModFeature* listed_feature(size_t index, const ModPackage** package) {
    const std::vector<ListedFeature>& listed = listed_features();
    if (index >= listed.size()) return nullptr;
    const ListedFeature& l = listed[index];
    const ModPackage* now = manager().selected_package(l.package_id);
    if (now != l.package || l.feature >= now->feature.size()) return nullptr;
    *package = now;
    return &now->feature[l.feature];
}

int32_t p_feature_count(void*) {
    list_features();
    return static_cast<int32_t>(listed_features().size());
}

int32_t p_feature_get(void*, int32_t index, TessilLauncherCModFeature* out) {
    if (!out || index < 0) return 0;
    const ModPackage* package = nullptr;
    const ModFeature* feature = listed_feature(static_cast<size_t>(index), &package);
    if (!feature) {
        list_features();
        feature = listed_feature(static_cast<size_t>(index), &package);
    }
    if (!feature) return 0;
    const ModPackage& p = *package;
    const ModFeature& f = *feature;
    std::memset(out, 0, sizeof *out);
    put(out->id, f.id);
    put(out->package_id, p.id);
    put(out->version, p.version);
    put(out->package_name, p.name);
    put(out->name, f.name);
    put(out->author, f.author.empty() ? p.author : f.author);
    fill_links(out->links, &out->link_count, p);
    put(out->description, f.description);
    put(out->source_name, p.source_name);
    put(out->source_url, p.source_url);
    put(out->group, f.group);
    const bool enabled = manager().feature_enabled(p.id, f.id);
    const auto diags = diagnostics_of(p.id, f.id);
    if (!diags.empty()) {
        put_message(out->status, diags[0]->message);
        out->has_diagnostic = 1;
    } else if (enabled && !f.status_file.empty()) {
        // Status files name a path inside the game folder, the one that holds the mods root.
        put_message(out->status, mod_feature_status_text(manager().root.parent_path(), f.status_file));
    }
    out->enabled = enabled ? 1 : 0;
    int32_t options = 0;
    for (const ModOption& o : p.option) options += o.feature == f.id ? 1 : 0;
    out->option_count = options;
    out->hidden = f.hidden ? 1 : 0;
    const int32_t channel = static_cast<int32_t>(f.channel);
    out->channel = channel >= 0 && channel <= 2 ? channel : 0;
    out->quick = manager().quick_visible(p.id, f.id) ? 1 : 0;
    out->vsync_off = f.vsync_off ? 1 : 0;
    return 1;
}

int32_t p_feature_option_get(void*, const char* package, const char* feature, int32_t index,
                             TessilLauncherCModOption* out) {
    const ModPackage* p = package && feature ? manager().selected_package(package) : nullptr;
    const std::string f = feature ? feature : "";
    const ModOption* o = p ? nth_option(*p, &f, index) : nullptr;
    if (!o || !out) return 0;
    // An option the title refuses is shown as the start will run it: off, and not to be changed.
    const bool refused = mod_option_gate_refusal(package, f, o->id) != nullptr;
    const std::string value = refused && o->type == ModOptionType::boolean
                                  ? std::string("false")
                                  : manager().feature_option_value(package, feature, o->id);
    fill_option(out, *o, value, refused || option_disabled(*p, *o));
    return 1;
}

int32_t p_feature_choice_get(void*, const char* package, const char* feature, const char* option, int32_t index,
                             TessilLauncherCModChoice* out) {
    const ModPackage* p = package && feature && option ? manager().selected_package(package) : nullptr;
    if (!p) return 0;
    for (const ModOption& o : p->option)
        if (o.id == option && o.feature == feature) return fill_choice(&o, index, out);
    return 0;
}

int32_t p_diagnostic_count(void*, const char* package, const char* feature) {
    return package && feature ? static_cast<int32_t>(diagnostics_of(package, feature).size()) : 0;
}

int32_t p_diagnostic_get(void*, const char* package, const char* feature, int32_t index,
                         TessilLauncherCModDiagnostic* out) {
    if (!package || !feature || !out || index < 0) return 0;
    const auto diags = diagnostics_of(package, feature);
    if (static_cast<size_t>(index) >= diags.size()) return 0;
    const ModResolution::Diagnostic& d = *diags[index];
    const bool asked_first = d.package == package && d.feature == feature;
    std::memset(out, 0, sizeof *out);
    out->severity = 2;
    put(out->resource, d.code);
    put_message(out->message, d.message);
    put(out->other_package, asked_first ? d.other_package : d.package);
    put(out->other_feature, asked_first ? d.other_feature : d.feature);
    return 1;
}

int32_t p_feature_set_quick(void*, const char* package, const char* feature, int32_t visible) {
    if (!package || !feature) return 0;
    std::string message;
    // As every edit: one the selection file cannot take lasts for the run.
    const std::string unkept = selection_unkept_note();
    if (!unkept.empty() && manager().selected_feature(package, feature)) {
        manager().quick_mods[std::string(package) + "/" + feature] = visible != 0;
        note_in_memory_only(unkept);
        return 1;
    }
    if (!manager().set_quick_visible(package, feature, visible != 0, &message)) {
        mod_runtime_state().error = message;
        return 0;
    }
    return 1;
}

// The frame of both launcher commits, timed as `stage`: the launcher may pick any image, so only
// one the game accepts is committed; 1 done, 0 with the reason in the provider's error text.
template <typename Commit>
int32_t commit_frame(HostLaunchStage stage, const char* disc, Commit commit) {
    HostLaunchTimingScope timing(stage, nullptr, nullptr);
    const std::filesystem::path path = disc ? fs::path(disc) : fs::path();
    RuntimeMods& s = mod_runtime_state();
    std::string error;
    if (!required_original_disc_matches(path, &error) || !commit(path, &error)) {
        s.error = error;
        return 0;
    }
    s.error.clear();
    timing.ok = 1;
    return 1;
}

// The launcher's commit of the player's plan, without progress reports.
int32_t p_commit(void*, const char* disc) {
    return commit_frame(HOST_LAUNCH_PROVIDER_COMMIT, disc, [](const fs::path& path, std::string* error) {
        ModPrepareProgress& progress = active_prepare_progress();
        ModPrepareProgress saved = std::move(progress);
        progress = ModPrepareProgress();
        const bool ok = mod_runtime_commit(path, error, true);
        active_prepare_progress() = std::move(saved);
        return ok;
    });
}

// The launcher's commit when a netplay session starts: a title with a netplay profile commits its
// own plan; otherwise the vanilla session without content negotiation, else the host's offer.
int32_t provider_commit_netplay(void*, const char* disc) {
    return commit_frame(HOST_LAUNCH_PROVIDER_NETPLAY_COMMIT, disc, [](const fs::path& path, std::string* error) {
        if (psx_mod_netplay_profile()) return mod_runtime_commit_netplay(path, error);
        if (!mod_runtime_netplay_content_negotiation()) return mod_runtime_clear_for_netplay(error);
        return mod_runtime_commit_for_netplay(path, error);
    });
}

// The feature's resources the launcher shows: not hidden and applying under their conditions.
std::vector<const ModResource*> feature_resources(const char* package, const char* feature) {
    std::vector<const ModResource*> out;
    const ModPackage* p = package && feature ? manager().selected_package(package) : nullptr;
    if (!p) return out;
    for (const ModResource& r : p->resource)
        if (r.feature == feature && !r.hidden && manager().feature_resource_active(package, feature, r.id))
            out.push_back(&r);
    return out;
}

int32_t p_feature_resource_count(void*, const char* package, const char* feature) {
    return static_cast<int32_t>(feature_resources(package, feature).size());
}

int32_t p_feature_resource_get(void*, const char* package, const char* feature, int32_t index,
                               TessilLauncherCModResource* out) {
    const std::vector<const ModResource*> all = feature_resources(package, feature);
    if (!out || index < 0 || static_cast<size_t>(index) >= all.size()) return 0;
    const ModResource& r = *all[index];
    const fs::path path = manager().feature_resource_path(package, feature, r.id);
    std::memset(out, 0, sizeof *out);
    put(out->id, r.id);
    put(out->label, r.label);
    put(out->description, r.description);
    const std::string text = path.string();
    put_path(out->path, text, "resource");
    put(out->file_patterns, r.file_patterns);
    put(out->file_description, r.file_description);
    out->required = r.required ? 1 : 0;
    put(out->kind, r.format);
    std::string status = "Not selected";
    bool ready = false;
    if (!path.empty()) {
        std::error_code ec;
        ready = r.format == "directory" || r.format == "folder" ? fs::is_directory(path, ec)
                                                                : fs::is_regular_file(path, ec);
        status = ready ? "Selected" : "Selected path is missing";
        if (const ModPackage* p = manager().selected_package(package))
            if (const std::string game = texture_check_game(*p, feature, r, path); !game.empty())
                ready = texture_install_cached_verdict(game, text, &status, texture_folder_is_packages_own(*p, r, path));
    }
    put_message(out->status, status);
    out->ready = ready ? 1 : 0;
    return 1;
}

int32_t p_feature_resource_set_path(void*, const char* package, const char* feature, const char* resource,
                                    const char* path) {
    if (!package || !feature || !resource || !path) return 0;
    return mutate([=](std::string* e) {
        std::string chosen = path;
        if (const ModPackage* p = manager().selected_package(package); p && !chosen.empty())
            for (const ModResource& r : p->resource) {
                if (r.feature != feature || r.id != resource) continue;
                const std::string game = texture_check_game(*p, feature, r, fs::path(chosen));
                if (game.empty()) continue;
                // A new folder makes every cached verdict stale.
                texture_install_forget();
                if (manager().feature_option_value(package, feature, "replacements") == "false") continue;
                std::string normalised;
                if (!texture_install_validate(chosen, game, &normalised, e,
                                              texture_folder_is_packages_own(*p, r, fs::path(chosen))))
                    return false;
                if (!normalised.empty()) chosen = normalised;
            }
        return manager().set_feature_resource_path(package, feature, resource, fs::path(chosen), e);
    });
}

// Packages the catalogue scan had to leave out, for the launcher's "could not be loaded" list.
int32_t p_load_failure_count(void*) { return static_cast<int32_t>(manager().load_failures.size()); }

int32_t p_load_failure_get(void*, int32_t index, TessilLauncherCModLoadFailure* out) {
    const auto& all = manager().load_failures;
    if (!out || index < 0 || static_cast<size_t>(index) >= all.size()) return 0;
    std::memset(out, 0, sizeof *out);
    put(out->name, all[index].name);
    put_path(out->path, all[index].folder.string(), "package folder");
    put_message(out->message, all[index].message);
    return 1;
}

TessilLauncherCModProvider make_table() {
    TessilLauncherCModProvider t{};
    t.package_count = p_package_count;
    t.package_get = p_package_get;
    t.option_get = p_option_get;
    t.choice_get = p_choice_get;
    t.version_count = p_version_count;
    t.version_get = p_version_get;
    t.install = p_install;
    t.remove = p_remove;
    t.enable = p_enable;
    t.select = p_select;
    t.set_option = p_set_option;
    t.error = p_error;
    t.feature_count = p_feature_count;
    t.feature_get = p_feature_get;
    t.feature_option_get = p_feature_option_get;
    t.feature_choice_get = p_feature_choice_get;
    t.feature_enable = [](void*, const char* package, const char* feature, int32_t enabled) -> int32_t {
        return psx_mod_feature_enable(package, feature, enabled);
    };
    t.feature_set_option = [](void*, const char* package, const char* feature, const char* option,
                              const char* value) -> int32_t {
        return psx_mod_feature_set_option(package, feature, option, value);
    };
    t.diagnostic_count = p_diagnostic_count;
    t.diagnostic_get = p_diagnostic_get;
    t.commit = p_commit;
    t.commit_netplay = provider_commit_netplay;
    t.feature_resource_count = p_feature_resource_count;
    t.feature_resource_get = p_feature_resource_get;
    t.feature_resource_set_path = p_feature_resource_set_path;
    t.load_failure_count = p_load_failure_count;
    t.load_failure_get = p_load_failure_get;
    t.target_text = p_target_text;
    t.feature_option_refusal = [](void*, const char* package, const char* feature, const char* option) -> const char* {
        return package && feature && option ? mod_option_gate_refusal(package, feature, option) : nullptr;
    };
    t.kept_note = [](void*) -> const char* {
        return mod_runtime_state().selection_in_memory_only ? kept_note_text().c_str() : nullptr;
    };
    return t;
}

TessilLauncherCModProvider g_table = make_table();

}  // namespace

extern "C" {

int32_t psx_mod_feature_enable(const char* package, const char* feature, int32_t enabled) {
    if (!package || !feature) return 0;
    return mutate([=](std::string* e) {
        const ModPackage* p = manager().selected_package(package);
        const ModFeature* f = manager().selected_feature(package, feature);
        // A texture pack that fails its install check is not switched on.
        if (enabled && p && !texture_install_check(*p, feature, e, false)) return false;
        if (f && f->legacy) return manager().set_enabled(package, enabled != 0, e);
        return manager().set_feature_enabled(package, feature, enabled != 0, e);
    });
}

int32_t psx_mod_feature_set_option(const char* package, const char* feature, const char* option, const char* value) {
    if (!package || !feature || !option || !value) return 0;
    return mutate([=](std::string* e) {
        const ModFeature* f = manager().selected_feature(package, feature);
        if (f && f->legacy) return manager().set_option(package, option, value, e);
        // Switching replacements on checks the pack folders now: the cached install check would
        // skip them while the option still reads "false".
        if (std::strcmp(option, "replacements") == 0 && std::strcmp(value, "true") == 0)
            if (const ModPackage* p = manager().selected_package(package))
                for (const ModResource& r : p->resource) {
                    if (r.feature != feature) continue;
                    const fs::path path = manager().feature_resource_path(package, feature, r.id);
                    const std::string game = texture_check_game(*p, feature, r, path);
                    if (game.empty()) continue;
                    if (!texture_install_validate(path.string(), game, nullptr, e,
                                                  texture_folder_is_packages_own(*p, r, path)))
                        return false;
                }
        return manager().set_feature_option(package, feature, option, value, e);
    });
}

void mod_launcher_note_disc(const char* path) {
    ChosenDisc& c = chosen_disc();
    const std::string p = path ? path : "";
    if (p == c.path) return;
    c.path = p;
    c.digest.clear();
    c.measured = false;
}

int32_t psx_mod_save_selection(void) {
    RuntimeMods& s = mod_runtime_state();
    if (!s.initialized) return 0;
    std::string message;
    // The in-game menu's edits are kept as the launcher's are: in memory when the file cannot
    // take them (said once at the start), not as a failed save.
    if (const std::string unkept = selection_unkept_note(); !unkept.empty()) {
        note_in_memory_only(unkept);
        return 1;
    }
    if (!s.manager.save_state(&message)) {
        std::fprintf(stderr, "corvantix: mods: could not save state.toml: %s\n", message.c_str());
        return 0;
    }
    mod_runtime_record_selection_file();
    return 1;
}

TessilLauncherCModProvider* mod_runtime_launcher_provider(void) {
    g_table.feature_set_quick = p_feature_set_quick;
    return &g_table;
}

}  // extern "C"

namespace CorvantixV4 {
void mod_runtime_set_hide_hidden_features(bool hide) {
    g_table.hide_hidden_features = hide ? 1 : 0;
    g_table.prepare_version = 0;  // commits run synchronously at PLAY
}
}  // namespace CorvantixV4
