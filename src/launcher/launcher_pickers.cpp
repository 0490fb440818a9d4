// Native file pickers over the desktop's dialog tools (zenity, then kdialog). Each tool is started
// from an argument list, never through a shell: titles, filters and folders reach it unchanged
// whatever characters they hold.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/launcher_model_internal.h"
#include "launcher/launcher_services.h"
#include "platform/env.h"
#include "platform/process.h"

namespace {

constexpr const char* kRefusal =
    "That file type is not allowed for this picker.\nPlease choose a file matching the filter (for PlayStation "
    "discs, select the .cue sheet).";

enum class Tool { none, zenity, kdialog };

struct Found {
  Tool tool = Tool::none;
  std::string path;
};

// Zenity wins when both tools are installed. The search runs afresh on each call, so nothing is
// remembered between a dialog and the warning after it. The path is empty exactly when the tool is
// none, so callers test the tool before using the path.
Found find_tool() {
  Found f;
  f.path = cvx::platform::find_in_path("zenity");
  if (!f.path.empty()) {
    f.tool = Tool::zenity;
    return f;
  }
  f.path = cvx::platform::find_in_path("kdialog");
  if (!f.path.empty()) f.tool = Tool::kdialog;
  return f;
}

enum class Kind { open, save, folder };

// Runs the dialog; 1 with the chosen path, 0 on cancel or an unusable answer.
int run_dialog(Kind kind, const char* title, const char* start, const char* const* patterns, int count,
               const char* description, std::string* chosen) {
  const Found f = find_tool();
  if (f.tool == Tool::none) return 0;
  std::vector<std::string> argv{f.path};
  std::string pattern_list;
  for (int i = 0; i < count; ++i) {
    // Null and empty patterns are skipped, so {"*.cue", "", "*.iso"} becomes "*.cue *.iso" with no
    // doubled space.
    if (!patterns[i] || !*patterns[i]) continue;
    if (!pattern_list.empty()) pattern_list += ' ';
    pattern_list += patterns[i];
  }
  const std::string start_dir = start ? start : "";
  if (f.tool == Tool::zenity) {
    argv.insert(argv.end(), {"--file-selection", "--title", title});
    if (kind == Kind::save) argv.insert(argv.end(), {"--save", "--confirm-overwrite"});
    if (kind == Kind::folder) argv.push_back("--directory");
    // The trailing slash makes zenity open inside the folder; without it the last part would be
    // taken as a name to preselect in the parent folder.
    if (!start_dir.empty()) argv.insert(argv.end(), {"--filename", start_dir + "/"});
    if (!pattern_list.empty()) {
      // Zenity wants the name before the patterns, as in "Disc images | *.cue *.iso".
      argv.insert(argv.end(), {"--file-filter", std::string(description && *description ? description : "Files") +
                                                    " | " + pattern_list});
    }
  } else {
    argv.insert(argv.end(), {"--title", title});
    argv.push_back(kind == Kind::open ? "--getopenfilename" : kind == Kind::save ? "--getsavefilename"
                                                                                 : "--getexistingdirectory");
    // kdialog takes the start folder by position and the filter after it, so "." holds the place
    // when no folder was given; otherwise the filter would be read as the folder.
    argv.push_back(start_dir.empty() ? "." : start_dir);
    if (kind != Kind::folder && !pattern_list.empty()) {
      // The order is the reverse of zenity's: patterns first, then the name.
      argv.push_back(pattern_list + " | " + (description && *description ? description : "Files"));
    }
  }
  std::string out;
  cvx::platform::ProcessOptions opts;
  // The captured text is used as the path itself, so messages the tool writes to stderr must stay
  // out of it.
  opts.stdout_only = true;
  const auto r = cvx::platform::run_process(
      argv, [&out](const char* d, size_t n) { if (out.size() < 65536) out.append(d, n); }, opts);
  // Both tools exit with a non-zero code when the user cancels, so cancelling and failing to start
  // look the same to the caller.
  if (!r.started || r.exit_code != 0) return 0;
  // Only the one newline the tool adds is removed. One that remains means several lines or a name
  // holding a newline, and the test below turns either down; a NUL would cut the path short in
  // c_str().
  if (!out.empty() && out.back() == '\n') out.pop_back();
  // The answer is a path: its bytes are kept as the dialog gives them.
  if (out.empty() || out.find('\n') != std::string::npos || out.find('\0') != std::string::npos) {
    return 0;
  }
  *chosen = out;
  return 1;
}

void warn_refused(const char* title) {
  std::fprintf(stderr, "%s\n", kRefusal);
  const Found f = find_tool();
  if (f.tool == Tool::none) return;
  const std::string t = title && *title ? title : "Select file";
  std::vector<std::string> argv{f.path};
  // Zenity reads dialog text as markup by default; --no-markup shows the message literally.
  if (f.tool == Tool::zenity) argv.insert(argv.end(), {"--warning", "--title", t, "--no-markup", "--text", kRefusal});
  else argv.insert(argv.end(), {"--title", t, "--sorry", kRefusal});
  cvx::platform::ProcessOptions opts;
  opts.stdout_only = true;
  cvx::platform::run_process(argv, [](const char*, size_t) {}, opts);
}

// Folds only ASCII letters, so the result does not depend on the locale. The final comparison is
// true only if both strings ended together: ".cue" does not equal ".cue2".
bool ext_equal_ci(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    char x = *a, y = *b;
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return *a == *b;
}

int try_pick(Kind kind, const char* title, const char* start, const char* const* patterns, int count,
             const char* description, char* buffer, size_t size) {
  // -1 means the caller gave no usable buffer, 0 that nothing was picked, 1 that the buffer holds
  // a path. From here on the buffer is a valid empty string whenever the result is 0.
  if (!buffer || size == 0) return -1;
  buffer[0] = '\0';
  if (count <= 0 || !patterns) count = 0;
  std::string chosen;
  if (!run_dialog(kind, title, start, patterns, count, description, &chosen)) return 0;
  // The dialog's filter only narrows what is listed, so the answer is checked again. Save names
  // and folders skip this check, as does an open with no patterns.
  if (kind == Kind::open && count > 0 && !launcher_picker_extension_allowed(chosen.c_str(), patterns, count)) {
    warn_refused(title);
    return 0;
  }
  // A path cut to the caller's buffer would be another file, opened or written in its place.
  if (!lm_path_fits(chosen.c_str(), size, "chosen")) return 0;
  std::snprintf(buffer, size, "%s", chosen.c_str());
  return 1;
}

}  // namespace

extern "C" {

// Compares only the last extension of the final path component, with either slash as separator.
// For "/games/disc.v1/track" the name is "track", which has no extension, so only "*" or "*.*"
// would admit it. No patterns gives 0, which is why try_pick asks only when count is above zero.
int launcher_picker_extension_allowed(const char* path, const char* const* patterns, int count) {
  if (!path) return 0;
  const char* name = path;
  for (const char* p = path; *p; ++p) {
    if (*p == '/' || *p == '\\') name = p + 1;
  }
  const char* ext = std::strrchr(name, '.');
  for (int i = 0; i < count; ++i) {
    const char* pat = patterns ? patterns[i] : nullptr;
    if (!pat || !*pat) continue;
    if (std::strcmp(pat, "*") == 0 || std::strcmp(pat, "*.*") == 0) return 1;
    // Both sides keep their dot: "GAME.CUE" gives ".CUE", compared with ".cue" from "*.cue".
    if (pat[0] == '*' && pat[1] == '.' && pat[2] != '\0' && ext && ext_equal_ci(ext, pat + 1)) return 1;
  }
  return 0;
}

int launcher_native_file_picker_available(void) { return find_tool().tool != Tool::none ? 1 : 0; }

int launcher_try_pick_file(const char* title, const char* const* patterns, int count, const char* description,
                           char* buffer, size_t size) {
  // A null title must be replaced here, because run_dialog turns the title into a std::string
  // argument.
  return try_pick(Kind::open, title ? title : "Select file", nullptr, patterns, count, description, buffer, size);
}

int launcher_pick_file(const char* title, const char* const* patterns, int count, const char* description,
                       char* buffer, size_t size) {
  // Folds the -1 for a bad buffer into 0, for callers that only ask whether a path was picked.
  return launcher_try_pick_file(title, patterns, count, description, buffer, size) == 1 ? 1 : 0;
}

int launcher_pick_rom(char* buffer, size_t size) {
  return launcher_pick_file("Select game file", nullptr, 0, nullptr, buffer, size);
}

int launcher_try_pick_folder_in(const char* title, const char* start, char* buffer, size_t size) {
  return try_pick(Kind::folder, title ? title : "Select folder", start, nullptr, 0, nullptr, buffer, size);
}

int launcher_try_pick_folder(const char* title, char* buffer, size_t size) {
  return launcher_try_pick_folder_in(title, nullptr, buffer, size);
}

int launcher_pick_folder(const char* title, char* buffer, size_t size) {
  return launcher_try_pick_folder(title, buffer, size) == 1 ? 1 : 0;
}

int launcher_try_pick_save_file(const char* title, const char* const* patterns, int count,
                                const char* description, char* buffer, size_t size) {
  // The chosen name comes back as typed: no extension is added or checked.
  return try_pick(Kind::save, title ? title : "Save file", nullptr, patterns, count, description, buffer, size);
}

int launcher_pick_save_file(const char* title, const char* const* patterns, int count, const char* description,
                            char* buffer, size_t size) {
  return launcher_try_pick_save_file(title, patterns, count, description, buffer, size) == 1 ? 1 : 0;
}

int launcher_file_picker_selftest(void) {
  const auto v = cvx::platform::env_get("TESSIL_UI_PICKER_SELFTEST");
  // Unset, empty, "0" and "false" leave the test off, and the match is exact, so "FALSE" turns it
  // on. The return value says whether the test ran, not whether a file was picked.
  if (!v || v->empty() || *v == "0" || *v == "false") return 0;
  const int available = launcher_native_file_picker_available();
  std::printf("[picker-selftest] native_available=%d\n", available);
  char path[4096] = {};
  // This opens a real dialog and waits for the user's answer.
  const int picked = available ? launcher_pick_rom(path, sizeof path) : 0;
  std::printf("[picker-selftest] result=%d path=[%s]\n", picked, picked ? path : "");
  std::printf("[picker-selftest] builtin_fallback=%s\n", available ? "no" : "yes");
  std::fflush(stdout);
  return 1;
}

}  // extern "C"
