// The card chooser: one dialog for card images and single saves. The desktop's picker tools are
// started from argument lists (never a shell); a failure of the tool is told apart from the
// player's cancel so the card manager can show why nothing happened.
#include "launcher_ui/cardpicker.h"

#include <system_error>

#include "launcher_ui/cardview.h"
#include "platform/process.h"

namespace cardpicker {
namespace {

namespace fs = std::filesystem;

thread_local unsigned long t_last_error = 0;

constexpr std::size_t kFileBufferUnits = 32768;

struct KindInfo {
  const char* title;
  const char* extension;
  bool cards;
  bool save;
};

KindInfo kind_info(Kind kind) {
  switch (kind) {
    case Kind::save_card_as: return {"Save Card As", "mcd", true, true};
    case Kind::export_save: return {"Export PS1 save", "mcs", false, true};
    case Kind::import_save: return {"Import PS1 save", "mcs", false, false};
    default: return {"Open Card", "mcd", true, false};
  }
}

std::vector<Filter> filters_for(bool cards) {
  if (cards) return {{"PS1 memory cards", "*.mcd;*.mcr;*.mc;*.srm"}, {"All files", "*.*"}};
  return {{"PS1 single saves", "*.mcs"}, {"All files", "*.*"}};
}

// "*.mcd;*.mcr" as a blank-separated list; "*.*" means every file, which on this system is "*"
// (names need no dot).
std::string tool_patterns(const std::string& list) {
  std::string out, item;
  auto flush = [&] {
    if (item.empty()) return;
    if (!out.empty()) out += ' ';
    out += item == "*.*" ? "*" : item;
    item.clear();
  };
  for (const char c : list) {
    if (c == ';') flush();
    else item += c;
  }
  flush();
  return out;
}

bool utf8_ok(const std::string& s) {
  try {
    (void)cardview::utf8_bytes(fs::path(s));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

Choice choose(const Request& request, const DialogFn& dialog, const LastErrorFn& last_error) {
  const KindInfo info = kind_info(request.kind);
  DialogRecord record;
  const std::string& requested = request.path.native();
  if (requested.size() <= kFileBufferUnits - 1) record.file = requested;
  record.initial_folder = request.path.parent_path();
  std::error_code ec;
  if (!request.path.empty() && fs::is_directory(request.path, ec)) {
    record.initial_folder = request.path;
    record.file.clear();
  }
  record.title = info.title;
  record.default_extension = info.extension;
  record.filters = filters_for(info.cards);
  record.save_style = info.save;
  record.path_must_exist = true;
  record.file_must_exist = !info.save;
  record.overwrite_prompt = info.save;

  Choice choice;
  const bool ok = dialog ? dialog(record) : system_dialog(record);
  if (ok) {
    choice.path = fs::path(record.file);
    return choice;
  }
  const unsigned long code = last_error ? last_error() : 0;
  if (code != 0) {
    choice.error = "The desktop file dialog failed (code " + std::to_string(code) + "). No card was changed.";
  }
  return choice;
}

bool system_dialog(DialogRecord& record) {
  t_last_error = 0;
  std::string tool = cvx::platform::find_in_path("zenity");
  const bool zenity = !tool.empty();
  if (!zenity) tool = cvx::platform::find_in_path("kdialog");
  if (tool.empty()) {
    t_last_error = 1;
    return false;
  }
  std::string start = record.initial_folder.native();
  if (!start.empty() && start.back() != '/') start += '/';
  start += record.file.empty() ? std::string() : fs::path(record.file).filename().native();

  std::vector<std::string> argv{tool};
  if (zenity) {
    argv.insert(argv.end(), {"--file-selection", "--title", record.title});
    if (record.save_style) argv.push_back("--save");
    if (record.overwrite_prompt) argv.push_back("--confirm-overwrite");
    if (!start.empty()) argv.insert(argv.end(), {"--filename", start});
    for (const Filter& f : record.filters) argv.insert(argv.end(), {"--file-filter", f.label + " | " + tool_patterns(f.patterns)});
  } else {
    argv.insert(argv.end(), {"--title", record.title, record.save_style ? "--getsavefilename" : "--getopenfilename",
                             start.empty() ? std::string(".") : start});
    std::string filter;
    for (const Filter& f : record.filters) {
      if (!filter.empty()) filter += '\n';
      filter += tool_patterns(f.patterns) + "|" + f.label;
    }
    argv.push_back(filter);
  }
  std::string out;
  cvx::platform::ProcessOptions opts;
  opts.stdout_only = true;
  const auto r = cvx::platform::run_process(
      argv, [&out](const char* d, std::size_t n) { if (out.size() < 65536) out.append(d, n); }, opts);
  if (!r.started || r.timed_out || (r.exit_code != 0 && r.exit_code != 1)) {
    t_last_error = 2;
    return false;
  }
  if (r.exit_code == 1) return false;  // the player cancelled
  if (!out.empty() && out.back() == '\n') out.pop_back();
  if (out.empty() || out.size() >= kFileBufferUnits || out.find('\n') != std::string::npos ||
      out.find('\0') != std::string::npos || !utf8_ok(out)) {
    t_last_error = 3;
    return false;
  }
  const fs::path chosen(out);
  std::error_code ec;
  // The tool's own checks are the dialog's flags; they are enforced again here because the
  // answer is only text.
  if (record.file_must_exist && !fs::is_regular_file(chosen, ec)) {
    t_last_error = 4;
    return false;
  }
  if (record.path_must_exist && !chosen.parent_path().empty() && !fs::is_directory(chosen.parent_path(), ec)) {
    t_last_error = 4;
    return false;
  }
  record.file = out;
  return true;
}

unsigned long system_dialog_error() { return t_last_error; }

}  // namespace cardpicker
