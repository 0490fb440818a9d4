#pragma once
// The file dialog for memory-card images and single saves: a request becomes a chosen path or
// an error text. The dialog runs through the desktop picker tools (zenity, then kdialog); tests
// inject their own dialog function.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace cardpicker {

enum class Kind : int { open_card = 0, save_card_as = 1, export_save = 2, import_save = 3 };

struct Request {
  Kind kind = Kind::open_card;
  std::filesystem::path path;  // a file or a folder to start in; may be empty
};

struct Choice {
  std::filesystem::path path;  // empty when nothing was chosen
  std::string error;           // empty unless the dialog failed
};

struct Filter {
  std::string label;
  std::string patterns;  // "*.mcd;*.mcr"
};

// What the dialog is asked to show; the dialog writes the chosen path into `file`.
struct DialogRecord {
  std::string title;
  std::string default_extension;
  std::vector<Filter> filters;
  std::filesystem::path initial_folder;
  std::string file;  // in: the suggested file; out: the chosen path
  bool save_style = false;
  bool path_must_exist = true;
  bool file_must_exist = false;
  bool overwrite_prompt = false;
};

// True when the player chose a path (in record.file); false on cancel or failure, which the
// last-error function then tells apart (0 cancelled).
using DialogFn = std::function<bool(DialogRecord& record)>;
using LastErrorFn = std::function<unsigned long()>;

// Runs the dialog of the request's kind. `dialog` empty: the desktop dialog (system_dialog).
// `last_error` must be given; the program passes system_dialog_error.
Choice choose(const Request& request, const DialogFn& dialog, const LastErrorFn& last_error);

// The desktop dialog over the picker tools, and the code of its last failure on this thread
// (0 after a cancel or a success; 1 no picker tool; 2 the tool could not run or failed; 3 its
// answer was not a usable path; 4 the chosen file does not exist where it must).
bool system_dialog(DialogRecord& record);
unsigned long system_dialog_error();

}  // namespace cardpicker
