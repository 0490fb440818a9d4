/*
 * Asks the platform layer whether the program's folder takes files and reports a refusal; the
 * matching screen line is then handed out a single time.
 */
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
    const std::string note = cvx::platform::unkept_folder_screen_note();
    // An empty note leaves g_shown false, so a later call can still hand one out.
    if (note.empty()) return {};
    g_shown = true;
    return note;
}
