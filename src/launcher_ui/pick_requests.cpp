// The request builders and ui_pick: desktop dialog first, built-in browser when there is none or
// the dialog cannot run.
#include "launcher_ui/pick_requests.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "launcher/launcher_services.h"

namespace cvx::launcher_ui {

// Turns requests for game, BIOS and disc files, folders and saves into one record and has ui_pick
// carry it out. The answer comes back through the record's on_pick callback, not as a return
// value; a null path means the player cancelled. The desktop dialog, or the seam when one is set,
// is asked first and answers before ui_pick returns. If it is unavailable or fails, the same
// record moves on to the built-in browser.
bool g_native_picker_failed = false;

namespace {

// Any path the system can open: a picked path is never cut to fit.
char g_pick_buf[LAUNCHER_PATH_MAX];
// Borrowed, not owned: only the pointer is kept, so the seam object must live until another
// pointer or null replaces it.
const NativePickerSeam* g_seam = nullptr;

// stat follows symbolic links, so a link to a regular file passes; null, empty and missing paths
// and folders do not.
bool is_regular_file(const char* path) {
  struct stat st;
  return path && *path && ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

int native_available() { return g_seam ? g_seam->available : launcher_native_file_picker_available(); }

// Empty texts are passed on as null. The start path reaches only the folder dialog and the seam. A
// seam without a function answers -1, which ui_pick treats as a failure.
int native_call(const PickRequest& r, const std::vector<const char*>& pats, char* out, size_t size) {
  const char* title = r.title.empty() ? nullptr : r.title.c_str();
  const char* desc = r.description.empty() ? nullptr : r.description.c_str();
  const char* start = r.start_path.empty() ? nullptr : r.start_path.c_str();
  const int n = static_cast<int>(pats.size());
  if (g_seam) return g_seam->call ? g_seam->call(r.kind, title, pats, desc, start, out, size) : -1;
  switch (r.kind) {
    case PickKind::save_file: return launcher_try_pick_save_file(title, pats.data(), n, desc, out, size);
    case PickKind::folder: return launcher_try_pick_folder_in(title, start, out, size);
    case PickKind::open_file: return launcher_try_pick_file(title, pats.data(), n, desc, out, size);
  }
  return -1;
}

// Copies the strings, so the request does not depend on the caller's array. Null entries are
// skipped, and the result can be shorter than count.
std::vector<std::string> copy_patterns(const char* const* patterns, int count) {
  std::vector<std::string> out;
  if (!patterns || count <= 0) return out;
  for (int i = 0; i < count; ++i) {
    if (patterns[i]) out.emplace_back(patterns[i]);
  }
  return out;
}

}  // namespace

void pick_set_native_seam(const NativePickerSeam* seam) { g_seam = seam; }
bool pick_native_available() { return native_available() != 0; }

std::filesystem::path with_default_extension(const std::filesystem::path& path, const std::string& extension) {
  if (extension.empty() || !path.has_filename()) return path;
  const std::string name = path.filename().string();
  // With ".mcd", "card" becomes "card.mcd" and "card.mcr" stays as it is. ".card" becomes
  // ".card.mcd", because a leading dot does not start an extension.
  if (name.find_first_not_of('.') == std::string::npos || path.has_extension()) return path;
  std::filesystem::path out = path;
  out += extension;
  return out;
}

void ui_pick(LauncherModel* model, PickRequest request) {
  if (native_available()) {
    // These pointers refer to strings inside the request, so it must not be moved or changed until
    // native_call has returned.
    std::vector<const char*> pats;
    pats.reserve(request.patterns.size());
    for (const auto& p : request.patterns) pats.push_back(p.c_str());
    // Cleared first, so a dialog that reports a choice without writing one cannot hand back the
    // previous pick.
    g_pick_buf[0] = '\0';
    const int r = native_call(request, pats, g_pick_buf, sizeof g_pick_buf);
    if (r == 1 || r == 0) {
      g_pick_buf[sizeof g_pick_buf - 1] = '\0';
      // Copied out of the shared buffer before the callback runs: a callback that starts another
      // pick overwrites the buffer, not this path.
      std::string chosen = g_pick_buf;
      if (r == 1 && request.kind == PickKind::save_file)
        chosen = with_default_extension(chosen, request.default_extension).string();
      // Cancelling is an answer too: the callback gets null and the browser does not open. The
      // pointer is valid only during the call.
      if (request.on_pick) request.on_pick(r == 1 ? chosen.c_str() : nullptr);
      return;
    }
    g_native_picker_failed = true;
  }
  open_builtin_picker(model, std::move(request));
}

void ui_pick_file(LauncherModel* model, const char* title, std::vector<std::string> patterns,
                  const char* description, std::function<void(const char*)> on_pick) {
  PickRequest r;
  r.kind = PickKind::open_file;
  r.title = title ? title : "";
  r.patterns = std::move(patterns);
  r.description = description ? description : "";
  r.on_pick = std::move(on_pick);
  ui_pick(model, std::move(r));
}

void ui_pick_folder(LauncherModel* model, const char* title, std::function<void(const char*)> on_pick) {
  PickRequest r;
  r.kind = PickKind::folder;
  r.title = title ? title : "";
  r.on_pick = std::move(on_pick);
  ui_pick(model, std::move(r));
}

void request_bios_picker(LauncherModel* model, const char* title, bool in_wizard) {
  PickRequest r;
  r.kind = PickKind::open_file;
  r.title = title && *title ? title : "Select BIOS file";
  if (model && model->bios_file_patterns && model->bios_file_pattern_count > 0) {
    r.patterns = copy_patterns(model->bios_file_patterns, model->bios_file_pattern_count);
    r.description = model->bios_file_filter_label && *model->bios_file_filter_label ? model->bios_file_filter_label
                                                                                     : "BIOS image";
  } else {
    r.patterns = {"*.bin", "*.rom"};
    r.description = "BIOS image (.bin .rom)";
  }
  if (model && model->settings.bios_path[0]) r.start_path = model->settings.bios_path;
  r.in_wizard = in_wizard;
  // The model is captured as a plain pointer and must outlive the request, which may still be
  // pending in the browser.
  r.on_pick = [model](const char* path) {
    if (path) launcher_model_request_bios_path(model, path);
  };
  ui_pick(model, std::move(r));
}

// Leaves on_pick empty for the caller to set. The start path is the current game if that file
// exists, else the file named by the environment variable, else nothing.
PickRequest rom_pick_request(LauncherModel* model, const char* title, const char* const* patterns, int count,
                             const char* description, bool in_wizard) {
  PickRequest r;
  r.kind = PickKind::open_file;
  r.title = title && *title ? title : "Select game file";
  r.patterns = copy_patterns(patterns, count);
  if (description) r.description = description;
  const char* current = model ? launcher_model_rom_path(model) : nullptr;
  if (is_regular_file(current)) {
    r.start_path = current;
  } else {
    const char* hint = std::getenv("TESSIL_DISC_HINT");
    if (is_regular_file(hint)) r.start_path = hint;
  }
  r.in_wizard = in_wizard;
  return r;
}

void request_rom_picker(LauncherModel* model, const char* title, const char* const* patterns, int count,
                        const char* description, bool in_wizard) {
  PickRequest r = rom_pick_request(model, title, patterns, count, description, in_wizard);
  r.on_pick = [model](const char* path) {
    if (path) launcher_model_set_rom(model, path);
  };
  ui_pick(model, std::move(r));
}

void request_disc_slot_picker(LauncherModel* model, int slot, const char* title, const char* const* patterns,
                              int count, const char* description, bool in_wizard) {
  PickRequest r = rom_pick_request(model, title, patterns, count, description, in_wizard);
  r.on_pick = [model, slot](const char* path) {
    if (path) launcher_model_set_disc_path(model, slot, path);
  };
  ui_pick(model, std::move(r));
}

}  // namespace cvx::launcher_ui
