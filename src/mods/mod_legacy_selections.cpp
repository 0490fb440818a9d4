#include "mods/mod_legacy_selections.h"

#include <string>

#include "config/settings_legacy_migration.h"
#include "mods/mod_package_manager.h"
#include "platform/config_door.h"
#include "platform/printable_text.h"

namespace CorvantixV4 {

namespace {

// The first line of the store's message, without the "<path>: " it starts with: the parser's
// own report runs over several lines with a picture of the file.
std::string one_line_reason(const std::string& message, const std::string& path) {
  std::string m = message;
  if (m.rfind(path + ": ", 0) == 0) m.erase(0, path.size() + 2);
  const size_t nl = m.find('\n');
  if (nl != std::string::npos) m.resize(nl);
  while (!m.empty() && (m.back() == ' ' || m.back() == '\r')) m.pop_back();
  if (m.rfind("[error] ", 0) == 0) m.erase(0, 8);
  return cvx::platform::printable_text(m.empty() ? std::string("not valid") : m);
}

bool read_selections(const std::filesystem::path& mods_root, LegacySelections* out, std::string* error) {
  // A mods folder the configuration door refuses selects nothing (the mods scan says so once),
  // so it has no old choices to carry over either.
  if (cvx::platform::judge_config_folder(mods_root.string()).status == cvx::platform::ConfigOpen::kRefused)
    return true;
  ModPackageManager store(mods_root);
  std::string message;
  if (!store.load_state(&message)) {
    const std::string path = (mods_root / "state.toml").string();
    mod_state_unreadable_note(mods_root / "state.toml");
    if (error)
      *error = cvx::platform::printable_text(path) + " cannot be read (" + one_line_reason(message, path) +
               "); the enhancement choices it may hold from an earlier version are not carried into settings.toml";
    return false;
  }
  for (const auto& [id, selection] : store.selections) {
    LegacyPackageSelection& p = (*out)[id];
    p.enabled = selection.enabled;
    p.options = selection.values;
    for (const auto& [feature_id, feature] : selection.features) {
      LegacyFeatureSelection& f = p.features[feature_id];
      if (feature.enabled_set) f.enabled = feature.enabled;
      f.options = feature.values;
      f.resources = feature.resources;
    }
  }
  return true;
}

}  // namespace

void install_mod_store_legacy_reader() { set_legacy_selection_reader(read_selections); }

}  // namespace CorvantixV4
