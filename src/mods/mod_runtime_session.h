// What start-up asks of the mod runtime for a session: initialisation reads the mods root into
// the live package manager, the commit resolves the player's selections into the plan and
// installs it (sector indexes for the disc view, the derived disc, the overlay checks), and the
// host then activates the plan's plugins.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "mods/mod_package_manager.h"
#include "machine/mod_dispatch_hooks.h"
#include "mods/mod_resolution.h"

namespace CorvantixV4 {

struct RuntimeMods;

// The one live package manager of the running program.
ModPackageManager& mod_runtime_manager();

// Points the live manager at `mods_root`, scans it and loads state.toml; stops at the first
// failure with its message. After a successful load each scan warning goes to the error stream.
// A non-empty `disc` is measured as the stock disc the plan's targets are checked against.
bool mod_runtime_initialize(const std::filesystem::path& mods_root, const std::string& game_id, uint32_t entry_pc,
                            const std::filesystem::path& disc, std::string* error);
// Resolves the player's selections for `disc` and installs the plan. `offline` is the normal
// commit: the disc measurement is reused for the same path and the selections are saved. Before
// a successful initialisation there is nothing to commit (true). On false the earlier plan stays.
bool mod_runtime_commit(const std::filesystem::path& disc, std::string* error, bool offline);
// The stock digest a plan for `disc` (whose own digest is `disc_digest`) is judged with: the one
// initialisation measured when it was measured from this disc, else the disc's own. The commit
// and the launcher's preview both ask it, so the preview marks what PLAY will refuse.
std::string mod_runtime_stock_digest_for(const std::filesystem::path& disc, const std::string& disc_digest);
// The install proper (also the tests' way in with a hand-made plan): checks, derived disc,
// selections save, then the plan replaces the committed one and the sector indexes are rebuilt.
// `netplay_checks` (the netplay commit) asks every resource for verified media.
// The sector maps of `s.committed`: which writes and overlays each sector's pass looks at.
void rebuild_sector_maps(RuntimeMods& s);
bool mod_runtime_install_plan(ModResolution plan, bool save, std::string* error, bool netplay_checks = false);
// Arms the committed plan's plugins: their activation callbacks run (they may change the disc
// view), then the function-entry hooks are built. False with the message when arming failed; the
// plan is then switched off for the session.
bool mod_runtime_activate_plugins(std::string* error);

// SHA-256 (lowercase hex) of `length` bytes of the stock image at `offset` in the target's
// address space (raw: 2352-byte sectors, user: 2048 bytes of user data a sector).
bool sha256_disc_range(const std::filesystem::path& image, ModPatchTarget target, uint64_t offset, uint64_t length,
                       std::string* hex, std::string* error);
// The file that holds a disc image's sectors: the first FILE of a cue sheet, else the path itself.
std::filesystem::path raw_image_path(const std::filesystem::path& image, std::string* error);

}  // namespace CorvantixV4

namespace CorvantixV4 {

// Records the fingerprint ("sha256:" + hex) of state.toml under the mods root as this runtime
// last wrote it, so a later commit can tell its own writes from another writer's; a missing file
// drops the record. False when hashing or the existence check failed.
bool mod_runtime_record_selection_file();
// Why the mods folder cannot take the selection file (empty when it can): a read-only install
// keeps the selection in memory, and the first time this answers a refusal it says once what is
// not kept. The start and the launcher's edits decide with it.
std::string mod_runtime_selection_unkept();

}  // namespace CorvantixV4
