#pragma once
// The mod store's saved selections as the settings migration reads them: earlier builds kept the
// enhancement choices (internal resolution, enhanced audio, ...) as selections of built-in
// packages in mods/state.toml, and the migration carries them into settings.toml once.

namespace CorvantixV4 {

// Installs the mod store's reader of mods/state.toml as the migration's selection reader. A
// state file that cannot be read is named in one line ("<path> cannot be read (<reason>); ...").
void install_mod_store_legacy_reader();

}  // namespace CorvantixV4
