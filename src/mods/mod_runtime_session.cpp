#include "mods/mod_runtime_session.h"

#include <cerrno>
#include <cstring>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <vector>
#include <optional>
#include <cstdlib>

#include "disc/cue_sheet.h"
#include "disc/disc_boot_image.h"
#include "platform/printable_text.h"
#include "platform/writable_folder.h"
#include "disc/iso_reader.h"
#include "disc/disc_roster.h"
#include "mods/launch_timing.h"
#include "mods/func_override.h"
#include "mods/mod_derived_disc.h"
#include "mods/mod_disc_view.h"
#include "mods/mod_dispatch_hooks.h"
#include "mods/mod_media.h"
#include "mods/mod_netplay.h"
#include "mods/mod_package_refusals.h"
#include "mods/mod_runtime_netplay.h"
#include "mods/mod_plugin_activation.h"
#include "mods/mod_plan_image.h"
#include "mods/mod_plugin_registry.h"
#include "mods/mod_runtime_state.h"
#include "mods/mod_texture_install.h"
#include "base/hash_sha256.h"
#include "base/host_sha256.h"

namespace CorvantixV4 {

namespace {

// Empties the disc changes plugins make during activation.
void clear_disc_changes(RuntimeMods& s) {
    s.disc_extents.clear();
    s.file_patches.clear();
    s.extent_storage.clear();
    s.cdda_tracks.clear();
    s.extent_start_lba = 0;
}

}  // namespace

void rebuild_sector_maps(RuntimeMods& s) {
    s.raw_write_sectors.clear();
    s.user_write_sectors.clear();
    s.raw_overlay_sectors.clear();
    s.user_overlay_sectors.clear();
    const ModResolution& plan = s.committed;
    for (size_t i = 0; i < plan.writes.size(); ++i) {
        const ModResolution::Write& w = plan.writes[i];
        if (w.target == ModPatchTarget::disc_raw) s.raw_write_sectors[static_cast<uint32_t>(w.address / 2352)].push_back(i);
        if (w.target == ModPatchTarget::disc_user) s.user_write_sectors[static_cast<uint32_t>(w.address / 2048)].push_back(i);
    }
    for (size_t i = 0; i < plan.overlays.size(); ++i) {
        const ModResolution::Overlay& o = plan.overlays[i];
        if (o.bytes.empty()) continue;
        const bool raw = o.target == ModPatchTarget::disc_raw;
        const uint64_t size = raw ? 2352 : 2048;
        auto& map = raw ? s.raw_overlay_sectors : s.user_overlay_sectors;
        for (uint64_t k = o.offset / size; k <= (o.offset + o.bytes.size() - 1) / size; ++k)
            map[static_cast<uint32_t>(k)].push_back(i);
    }
}

namespace {

// A plan's raw-sector changes reach only an image that has raw sectors: an .iso (or a cue sheet
// over one) holds only the 2048 bytes of user data, so they would change nothing while the plan
// reads as applied.
void warn_raw_changes_on_cooked_image(RuntimeMods& s) {
    s.raw_changes_skipped = false;
    size_t raw = 0;
    for (const ModResolution::Write& w : s.committed.writes) raw += w.target == ModPatchTarget::disc_raw;
    for (const ModResolution::Overlay& o : s.committed.overlays) raw += o.target == ModPatchTarget::disc_raw;
    if (raw == 0) return;
    const std::filesystem::path image = s.effective_disc_path.empty() ? s.disc_path : s.effective_disc_path;
    bool has_raw = true;
    if (image.empty() || !PS1::ISOReader::FirstFileIsRaw(image.string(), &has_raw) || has_raw) return;
    s.raw_changes_skipped = true;
    std::fprintf(stderr,
                 "corvantix: mod plan %s: %zu disc_raw %s 2352-byte sectors, which %s does not have (it holds 2048-byte "
                 "sectors): %s nothing; a package for this image uses disc_user\n",
                 s.committed.fingerprint.c_str(), raw, raw == 1 ? "change targets" : "changes target",
                 cvx::platform::printable_text(image.string()).c_str(), raw == 1 ? "it changes" : "they change");
}

// The boot executable the guest starts from, as the image the session boots holds it (the
// derived disc when the plan builds one): its name and SHA-256. A [[target]]'s exe_sha256 is
// matched against the stock disc's digest, so the line says this one apart.
void say_boot_executable(const RuntimeMods& s) {
    const std::filesystem::path image = s.effective_disc_path.empty() ? s.disc_path : s.effective_disc_path;
    if (image.empty()) return;
    std::string boot_path;
    uint32_t text_size = 0;
    std::optional<PsxDiscBootHeader> header;
    std::optional<PsxDiscSystemConfig> config;
    std::free(psx_read_disc_boot_image(std::string(), image.string(), &text_size, &boot_path, &header, &config));
    if (boot_path.empty() || !header) return;
    // "cdrom:\PSX.EXE;1" names the file PSX.EXE at the root.
    std::string path = boot_path;
    if (const size_t colon = path.find(':'); colon != std::string::npos) path = path.substr(colon + 1);
    if (const size_t version = path.find(';'); version != std::string::npos) path = path.substr(0, version);
    for (char& c : path)
        if (c == '\\') c = '/';
    while (!path.empty() && path.front() == '/') path.erase(path.begin());
    PS1::ISOReader reader;
    if (path.empty() || !reader.Open(image.string())) return;
    const uint32_t size = reader.GetFileSize(path);
    if (size == 0 || size > 2048 + kPsxDiscBootMaxBytes) return;
    std::vector<uint8_t> bytes(size);
    if (reader.ReadFile(path, bytes.data(), size) != size) return;
    uint8_t digest[32];
    char hex[65];
    psx_sha256_compute(bytes.data(), size, digest);
    psx_sha256_to_hex(digest, hex);
    std::printf("corvantix: the guest boots %s, exe sha256 %s (%s; a [[target]]'s exe_sha256 names the stock "
                "disc's digest above)\n",
                cvx::platform::printable_text(path).c_str(), hex,
                s.effective_disc_path.empty() ? "from the disc" : "from the derived disc the mods built");
}

// The system's words for a disk with no room left, when a failed save ends with them; else null.
const char* disk_full_reason(const std::string& failure) {
    for (const int err : {ENOSPC, EDQUOT}) {
        const std::string words = std::strerror(err);
        if (failure.size() >= words.size() && failure.compare(failure.size() - words.size(), words.size(), words) == 0)
            return std::strerror(err);
    }
    return nullptr;
}

// The disc the stock digest was measured from: a plan is judged for the disc it commits, so a
// commit for another disc (the launcher's preview of one disc, then PLAY for another) measures
// its own.
std::filesystem::path& stock_disc_path() {
    static std::filesystem::path path;
    return path;
}

bool fail(RuntimeMods& s, std::string* error) {
    if (error) *error = s.error;
    return false;
}

}  // namespace

ModPackageManager& mod_runtime_manager() { return mod_runtime_state().manager; }

bool mod_runtime_initialize(const std::filesystem::path& mods_root, const std::string& game_id, uint32_t entry_pc,
                            const std::filesystem::path& disc, std::string* error) {
    RuntimeMods& s = mod_runtime_state();
    const bool was_initialized = s.initialized;
    // A fresh start: no plan, no disc changes, no flags. The recorded files, the netplay flag,
    // the activation flag and the plugin call context are left as they are.
    mod_runtime_set_mounted_disc_resolver(nullptr, nullptr);
    mod_runtime_set_session_plan_fp(std::string());
    psx_mod_netplay_set_active(0);
    psx_mod_netplay_set_options_identity("");
    s.offline_manager_before_netplay.reset();
    ++s.generation;
    s.committed = ModResolution();
    s.last_resolution = ModResolution();
    s.raw_write_sectors.clear();
    s.user_write_sectors.clear();
    s.raw_overlay_sectors.clear();
    s.user_overlay_sectors.clear();
    clear_disc_changes(s);
    s.game_id.clear();
    s.error.clear();
    s.stock_disc_sha256.clear();
    s.disc_digest.clear();
    s.disc_path.clear();
    s.effective_disc_path.clear();
    s.entry_address = g_mod_runtime_entry_address = 0;
    s.initialized = s.plan_installed = s.entry_writes_done = s.disc_patches_enabled = s.disc_plan_rejected = false;
    s.raw_changes_skipped = false;
    s.unlanded_disc_writes = 0;
    s.unlanded_disc_text.clear();
    s.entry_plan_rejected = false;
    clear_function_entry_hooks();
    psx_mod_clear_function_replacements();
    reset_live_option_overrides();

    ModPackageManager& m = s.manager;
    // Edits the file could not take are the player's selection still: a new initialisation for
    // the same mods folder (the launcher's disc changed the game) keeps them rather than read the
    // file back, which would undo them without a word.
    const bool keep_memory = was_initialized && s.selection_in_memory_only && m.root == mods_root;
    std::map<std::string, ModSelection> kept_selections;
    std::map<std::string, bool> kept_quick;
    std::map<std::string, std::filesystem::path> kept_sources;
    if (keep_memory) {
        kept_selections = m.selections;
        kept_quick = m.quick_mods;
        kept_sources = m.sources;
    } else {
        s.selection_in_memory_only = false;
    }
    m.set_root(mods_root);
    m.excluded_ids.clear();
    s.game_id = game_id;
    s.entry_address = g_mod_runtime_entry_address = entry_pc & 0x1FFFFFFFu;
    if (!m.scan(&s.error) || !m.load_state(&s.error)) return fail(s, error);
    if (keep_memory) {
        m.selections = std::move(kept_selections);
        m.quick_mods = std::move(kept_quick);
        m.sources = std::move(kept_sources);
    }
    for (const std::string& w : m.scan_warnings)
        std::fprintf(stderr, "corvantix: mod manifest ignored: %s\n", cvx::platform::printable_text(w, true).c_str());
    for (const std::string& id : m.dormant_selections()) {
        static const char* const retired[] = {"psx.feature.rewind",
                                              "psx.enhancement.pgxp",
                                              "psx.enhancement.crt-filter",
                                              "psx.enhancement.enhanced-audio",
                                              "psx.enhancement.post-processing",
                                              "psx.enhancement.image-filtering",
                                              "psx.enhancement.internal-resolution"};
        bool is_retired = false;
        for (const char* r : retired) is_retired = is_retired || id == r;
        // A package the scan left out is installed, only not loaded: say why rather than call it
        // unknown to this build.
        const std::string not_loaded = package_not_loaded_text(m, id);
        if (is_retired)
            std::printf("corvantix: retired mod selection kept inactive: %s is now controlled by Settings\n", id.c_str());
        else if (!not_loaded.empty())
            std::printf("corvantix: mod selection kept but inactive: %s: %s\n", cvx::platform::printable_text(id).c_str(),
                        not_loaded.c_str());
        else
            std::printf("corvantix: mod selection kept but inactive: %s is not in this build's mod catalog\n", id.c_str());
    }
    give_texture_packs_default_folders(m, s.game_id, true);
    if (!disc.empty() && !disc_content_sha256(disc, s.stock_disc_sha256, nullptr)) s.stock_disc_sha256.clear();
    stock_disc_path() = s.stock_disc_sha256.empty() ? std::filesystem::path() : disc;
    s.error.clear();
    s.initialized = true;
    return true;
}

std::string mod_runtime_stock_digest_for(const std::filesystem::path& disc, const std::string& disc_digest) {
    const RuntimeMods& s = mod_runtime_state();
    if (!s.stock_disc_sha256.empty() && !disc.empty() && stock_disc_path() == disc) return s.stock_disc_sha256;
    return disc_digest;
}

void mod_runtime_set_entry_address(uint32_t entry_pc) {
    mod_runtime_state().entry_address = g_mod_runtime_entry_address = entry_pc & 0x1FFFFFFFu;
}

bool mod_runtime_commit(const std::filesystem::path& disc, std::string* error, bool offline) {
    RuntimeMods& s = mod_runtime_state();
    if (error) error->clear();
    s.netplay_plan = false;
    if (!s.initialized) return true;
    HostLaunchTimingScope timing(HOST_LAUNCH_COMMIT, nullptr, nullptr);
    if (!preparation_continues(-1.0f, "Checking selected content", error)) return false;
    if (!offline || disc != s.disc_path) {
        std::string digest;
        measured_disc_digest(disc, &digest, nullptr);
        s.disc_digest = digest;
        s.disc_path = disc;
    }
    if (!prepare_resources(disc, error, true)) return false;
    // The stock disc is the one the plan's targets name: without a measurement from
    // initialisation for this disc, the committed disc is the stock disc.
    s.stock_disc_sha256 = mod_runtime_stock_digest_for(disc, s.disc_digest);
    stock_disc_path() = disc;
    // What a package must name in its [[target]] to apply to this disc. The second digest is the
    // stock disc's, which a target names under exe_sha256: labelled as what it is, not as the
    // executable's (the guest's own executable digest is printed apart once it boots).
    std::printf("corvantix: mods resolve for game id \"%s\", disc sha256 %s, stock disc sha256 %s (a [[target]]'s "
                "exe_sha256)\n", s.game_id.c_str(),
                s.disc_digest.empty() ? "(not measurable)" : s.disc_digest.c_str(),
                s.stock_disc_sha256.empty() ? "(not measurable)" : s.stock_disc_sha256.c_str());
    ModResolution plan;
    {
        HostLaunchTimingScope resolve(HOST_LAUNCH_RESOLVE, nullptr, nullptr);
        plan = s.manager.resolve(s.game_id, s.stock_disc_sha256, s.disc_digest, false);
        resolve.ok = 1;
    }
    const bool ok = mod_runtime_install_plan(std::move(plan), offline, error, !offline);
    if (ok) say_boot_executable(s);
    timing.ok = ok ? 1u : 0u;
    return ok;
}

bool mod_runtime_install_plan(ModResolution plan, bool save, std::string* error, bool netplay_checks) {
    RuntimeMods& s = mod_runtime_state();
    s.error.clear();
    s.last_resolution = plan;
    for (const ModResolution::ImplicitFeature& f : plan.implicit_features)
        std::printf("corvantix: mod feature %s/%s activated implicitly (required by %s/%s)\n", f.package.c_str(),
                    f.feature.c_str(), f.required_by_package.c_str(), f.required_by_feature.c_str());
    if (!plan.ok) {
        for (size_t i = 0; i < plan.errors.size(); ++i) s.error += (i ? "\n" : "") + plan.errors[i];
        return fail(s, error);
    }
    // The texture packs and the stock ranges the overlays replace, checked as modplan-dump
    // checks them.
    std::vector<std::string> notes;
    s.error = mod_plan_install_refusal(s.manager, s.game_id, plan, s.disc_path, &notes);
    if (!s.error.empty()) return fail(s, error);
    for (const std::string& n : notes) std::printf("corvantix: %s\n", cvx::platform::printable_text(n).c_str());
    if (netplay_checks) {
        for (const ModResolution::Resource& r : plan.resources)
            if (!r.media || r.sha256.size() != 64) {
                s.error = r.package + "/" + r.feature + ": netplay requires a verified size and SHA-256 for resource " + r.id;
                return fail(s, error);
            }
        // Every peer must run what the session agreed on.
        if (!mod_runtime_verify_session_plan_fp(&s.error)) return fail(s, error);
    }
    std::filesystem::path derived;
    {
        HostLaunchTimingScope timing(HOST_LAUNCH_DERIVED_DISC, nullptr, nullptr);
        if (!materialize_derived_disc(s, plan, &derived, &s.error)) return fail(s, error);
        timing.ok = 1;
    }
    if (!preparation_continues(1.0f, "Content ready", &s.error)) return fail(s, error);
    // Nothing selected and no mods folder: there is nothing to keep, and no folder is made.
    std::error_code ec;
    const bool nothing_to_keep = s.manager.selections.empty() && s.manager.quick_mods.empty() &&
                                 s.manager.sources.empty() && !std::filesystem::exists(s.manager.root, ec);
    // A mods folder or selection the start did not take stays as it is (that was said already).
    if (!s.manager.root_refusal.empty() || !s.manager.state_refusal.empty()) save = false;
    // A mods folder that cannot take files (a read-only install) keeps the selection in memory:
    // the game still plays, and the start says once what is not kept.
    const std::string unwritable = save && !nothing_to_keep ? mod_runtime_selection_unkept() : std::string();
    if (save && !nothing_to_keep && unwritable.empty()) {
        HostLaunchTimingScope timing(HOST_LAUNCH_SAVE_STATE, nullptr, nullptr);
        if (s.manager.save_state(&s.error)) {
            // The file is this runtime's own write from now on.
            mod_runtime_record_selection_file();
            timing.ok = 1;
        } else if (const char* full = disk_full_reason(s.error)) {
            // A disk that filled up is met as the read-only folder is: the selection is kept in
            // memory for the run, and the start says once what is not kept.
            cvx::platform::say_unkept_folder_once(s.manager.root.string(), full);
            s.error.clear();
        } else {
            return fail(s, error);
        }
    }

    clear_function_entry_hooks();
    clear_disc_changes(s);
    s.committed = std::move(plan);
    s.plan_installed = true;
    reset_live_option_overrides();
    psx_mod_clear_function_replacements();
    {
        HostLaunchTimingScope timing(HOST_LAUNCH_BUILD_DISC_INDEX, nullptr, nullptr);
        rebuild_sector_maps(s);
        timing.ok = 1;
    }
    s.effective_disc_path = derived;
    derived_disc_keep_only(derived);
    warn_raw_changes_on_cooked_image(s);
    {
        // Held to the image as modplan-dump holds them, so the "applied" line does not count a
        // write that can never land.
        const std::vector<DiscGuardFailure> unlanded =
            mod_plan_disc_guard_failures(s.committed, derived.empty() ? s.disc_path : derived);
        s.unlanded_disc_writes = unlanded.size();
        s.unlanded_disc_text = mod_plan_unlanded_disc_writes_text(s.committed.fingerprint, unlanded);
    }
    s.error.clear();
    s.entry_writes_done = false;
    s.entry_plan_rejected = false;
    return true;
}

std::string mod_runtime_selection_unkept() {
    const RuntimeMods& s = mod_runtime_state();
    const std::string refusal = cvx::platform::folder_write_refusal(s.manager.root.string());
    if (!refusal.empty()) cvx::platform::say_unkept_folder_once(s.manager.root.string(), refusal);
    return refusal;
}

bool mod_runtime_record_selection_file() {
    RuntimeMods& s = mod_runtime_state();
    const std::filesystem::path file = s.manager.root / "state.toml";
    std::error_code ec;
    const bool exists = std::filesystem::exists(file, ec);
    if (ec) return false;
    if (!exists) {
        s.recorded_files.erase(file);
        return true;
    }
    uint8_t digest[32];
    if (psx_sha256_file(file, digest) != PSX_FILE_HASH_OK) return false;
    char hex[65];
    psx_sha256_to_hex(digest, hex);
    s.recorded_files[file] = std::string("sha256:") + hex;
    return true;
}

std::filesystem::path raw_image_path(const std::filesystem::path& image, std::string* error) {
    if (!path_has_extension_ci(image, ".cue")) return image;
    const CueSheet sheet = parse_cue_sheet(image);
    if (!sheet.ok) {
        if (error) *error = "cannot open disc CUE: " + image.string();
        return {};
    }
    if (!sheet.error.empty() || sheet.files.empty()) {
        if (error) *error = "disc CUE has no source file: " + image.string();
        return {};
    }
    return sheet.files.front().resolved_path.lexically_normal();
}

bool sha256_disc_range(const std::filesystem::path& image, ModPatchTarget target, uint64_t offset, uint64_t length,
                       std::string* hex, std::string* error) {
    auto failed = [&](const std::string& text) {
        if (error) *error = text;
        return false;
    };
    PsxSha256Ctx ctx;
    psx_sha256_init(&ctx);
    const bool user = target == ModPatchTarget::disc_user;
    const uint64_t size = user ? 2048 : 2352;
    if (path_has_extension_ci(image, ".chd")) {
        PS1::ISOReader reader;
        if (!reader.Open(image.string())) return failed("cannot open stock CHD range: " + image.string());
        uint8_t sector[2352];
        for (uint64_t pos = offset, end = offset + length; pos < end;) {
            const uint64_t lba = pos / size;
            if (lba >= reader.GetSectorCount()) return failed("overlay expected range exceeds stock CHD");
            const bool ok = user ? reader.ReadSector(static_cast<uint32_t>(lba), sector)
                                 : reader.ReadRawSector(static_cast<uint32_t>(lba), sector);
            if (!ok) return failed("cannot decode stock CHD overlay range");
            const uint64_t n = std::min(end - pos, size - pos % size);
            psx_sha256_update(&ctx, sector + pos % size, n);
            pos += n;
        }
    } else {
        const std::filesystem::path file = raw_image_path(image, error);
        if (file.empty()) return false;
        std::ifstream in(file, std::ios::binary | std::ios::ate);
        if (!in) return failed("cannot open stock image range: " + file.string());
        const std::streamoff end_pos = in.tellg();
        if (end_pos < 0) return failed("cannot size stock image: " + file.string());
        bool raw = false;
        if (user && !PS1::ISOReader::FirstFileIsRaw(image.string(), &raw))
            return failed("cannot determine stock image sector geometry: " + image.string());
        uint8_t chunk[2048];
        for (uint64_t pos = offset, end = offset + length; pos < end;) {
            uint64_t n = std::min<uint64_t>(end - pos, 2048);
            uint64_t file_pos = pos;
            if (user && raw) {
                n = std::min(n, 2048 - pos % 2048);
                file_pos = pos / 2048 * 2352 + 24 + pos % 2048;
            }
            if (file_pos + n > static_cast<uint64_t>(end_pos))
                return failed("overlay expected range exceeds stock image");
            in.seekg(static_cast<std::streamoff>(file_pos));
            if (!in.read(reinterpret_cast<char*>(chunk), static_cast<std::streamsize>(n)))
                return failed("cannot read stock image overlay range");
            psx_sha256_update(&ctx, chunk, n);
            pos += n;
        }
    }
    uint8_t digest[32];
    char text[65];
    psx_sha256_final(&ctx, digest);
    psx_sha256_to_hex(digest, text);
    if (hex) *hex = text;
    return true;
}

}  // namespace CorvantixV4
