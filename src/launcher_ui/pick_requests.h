// File and folder requests of the launcher's screens: one request record handed to ui_pick, which
// tries the desktop dialog first and falls back to the built-in browser drawn inside the window.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "launcher/launcher_model.h"
#include "osd/launcher_theme.h"

namespace cvx::launcher_ui {

enum class PickKind : int32_t { open_file = 0, save_file = 1, folder = 2 };

struct PickRequest {
  PickKind kind = PickKind::open_file;
  std::string title;
  std::vector<std::string> patterns;
  std::string description;
  std::string start_path;
  bool in_wizard = false;
  std::function<void(const char*)> on_pick;
  // For a save: the extension (".mcd") a chosen name without one is given, as the file kind's
  // own dialogs do.
  std::string default_extension;
};

// `path` with `extension` added when its file name has none (a name of dots only is left alone).
std::filesystem::path with_default_extension(const std::filesystem::path& path, const std::string& extension);

// Set the first time a desktop dialog call fails; never cleared.
extern bool g_native_picker_failed;

void ui_pick(LauncherModel* model, PickRequest request);
void ui_pick_file(LauncherModel* model, const char* title, std::vector<std::string> patterns,
                  const char* description, std::function<void(const char*)> on_pick);
void ui_pick_folder(LauncherModel* model, const char* title, std::function<void(const char*)> on_pick);
void request_bios_picker(LauncherModel* model, const char* title, bool in_wizard);
PickRequest rom_pick_request(LauncherModel* model, const char* title, const char* const* patterns, int count,
                             const char* description, bool in_wizard);
void request_rom_picker(LauncherModel* model, const char* title, const char* const* patterns, int count,
                        const char* description, bool in_wizard);
void request_disc_slot_picker(LauncherModel* model, int slot, const char* title, const char* const* patterns,
                              int count, const char* description, bool in_wizard);

// Test seam: replaces the desktop dialog layer (availability and the three dialog calls). The
// function gets the kind, title, patterns, description and start folder and fills `out`; it
// answers 1 chosen, 0 cancelled, anything else failed. Null restores the real layer.
struct NativePickerSeam {
  int available = 1;
  std::function<int(PickKind, const char* title, const std::vector<const char*>& patterns, const char* description,
                    const char* start, char* out, size_t size)>
      call;
};
void pick_set_native_seam(const NativePickerSeam* seam);
// Whether a desktop dialog is available (through the seam when one is set).
bool pick_native_available();

// ---- The built-in browser ----
struct BuiltinPickerState {
  bool is_open = false;
  bool in_wizard = false;
  bool focus_file_field = false;
  // Counts the openings: each one's text fields are new widgets, so none keeps the text a field
  // was being edited with when an earlier opening closed.
  unsigned opening = 0;
  PickKind kind = PickKind::open_file;
  char title[96] = "Select file";
  // What the fields show: whole, however long (a cut folder or file would be another one).
  std::string current_folder;
  std::string file_text;
  // The bytes of a shown folder or picked file whose name is not valid UTF-8: the fields show it
  // readably (the text fields need UTF-8), and the browser uses these while a field still shows
  // that text.
  std::string folder_raw;
  std::string picked_raw;
  char message[256] = {};
  bool overwrite_armed = false;
  std::vector<std::string> patterns;
  std::string description;
  std::string default_extension;
  std::function<void(const char*)> on_pick;
};
extern BuiltinPickerState g_picker;

struct PickerEntry {
  std::filesystem::path path;
  bool is_dir = false;
};

void open_builtin_picker(LauncherModel* model, PickRequest request);
void draw_builtin_rom_picker_contents(LauncherModel* model, const LauncherTheme* theme, bool in_popup);
bool builtin_picker_matches(const std::filesystem::path& path);
void builtin_picker_finish(const char* path);
// The listing the browser shows for its current folder (folders first, then by folded name);
// false when the folder cannot be opened.
bool builtin_picker_list(std::vector<PickerEntry>* out);
// The browser's buttons as functions (the drawing calls them; tests call them directly).
void builtin_picker_up();
void builtin_picker_home();
void builtin_picker_enter_folder_text();
void builtin_picker_confirm();
void builtin_picker_edit_file(const char* text);
// The confirm button's label for the pending pick.
const char* builtin_picker_confirm_label();

}  // namespace cvx::launcher_ui
