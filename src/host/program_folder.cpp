#include "host/program_folder.h"

#include "host/runtime_files.h"
#include "platform/writable_folder.h"

namespace {
bool g_shown = false;
}  // namespace

void program_folder_check(const char* argv0) {
    const std::string dir = CorvantixV4::exe_dir_from_argv(argv0).string();
    const std::string refusal = cvx::platform::folder_write_refusal(dir);
    if (!refusal.empty()) cvx::platform::say_unkept_folder_once(dir, refusal);
}

std::string program_folder_take_screen_note() {
    if (g_shown) return {};
    const std::string line = cvx::platform::unkept_folder_said();
    if (line.empty()) return {};
    g_shown = true;
    // On screen the outcome comes first and the reason before the folder, so a note cut at the
    // box's edge still says both: a long path is what gets cut.
    const std::string tail = ": settings, saves and the mod selection are not kept";
    if (line.size() <= tail.size() || line.compare(line.size() - tail.size(), tail.size(), tail) != 0) return line;
    const std::string head = line.substr(0, line.size() - tail.size());
    const std::string outcome = "Settings, saves and the mod selection are not kept: ";
    const std::string read_only = " is on a read-only file system";
    if (head.size() > read_only.size() && head.compare(head.size() - read_only.size(), read_only.size(), read_only) == 0)
        return outcome + "the folder is on a read-only file system: " + head.substr(0, head.size() - read_only.size());
    const size_t cannot = head.rfind(" cannot be written (");
    if (cannot != std::string::npos && head.back() == ')')
        return outcome + "the folder" + head.substr(cannot) + ": " + head.substr(0, cannot);
    return outcome + head;
}
