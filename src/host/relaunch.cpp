#include "host/relaunch.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "machine/host_profiler.h"
#include "platform/process.h"
#include "platform/process_info.h"

namespace {

std::string s_target_override;
bool s_target_overridden = false;

// The executable to start again. The kernel marks the link " (deleted)" when the file was
// replaced after this process started (a rebuild at the same path); the new file at that path is
// the one meant.
bool own_executable(std::string* out) {
    if (s_target_overridden) {
        *out = s_target_override;
        return true;
    }
    const cvx::platform::ExecutablePath exe = cvx::platform::executable_path(PATH_MAX);
    if (exe.status != cvx::platform::ExecutablePathStatus::ok) return false;
    std::string path = exe.path;
    static const char kDeleted[] = " (deleted)";
    const size_t tail = sizeof kDeleted - 1;
    struct stat st;
    if (path.size() > tail && path.compare(path.size() - tail, tail, kDeleted) == 0 &&
        ::stat(path.c_str(), &st) != 0) {
        path.resize(path.size() - tail);
    }
    *out = path;
    return true;
}

bool needs_quotes(const char* a) {
    if (!*a) return true;
    for (; *a; ++a)
        if (*a == ' ' || *a == '\t' || *a == '\n' || *a == '\v' || *a == '"') return true;
    return false;
}

}  // namespace

extern "C" {

size_t psx_win_cmdline_quote(const char* arg, char* buf, size_t size) {
    if (!arg) arg = "";
    size_t len = 0;
    auto put = [&](char c) {
        if (buf && len + 1 < size) buf[len] = c;
        ++len;
    };
    if (!needs_quotes(arg)) {
        for (const char* p = arg; *p; ++p) put(*p);
    } else {
        put('"');
        size_t backslashes = 0;
        for (const char* p = arg;; ++p) {
            if (*p == '\\') {
                ++backslashes;
                continue;
            }
            if (*p == '\0') {
                // Doubled, so the closing quote stays a quote.
                for (size_t i = 0; i < backslashes * 2; ++i) put('\\');
                break;
            }
            if (*p == '"') {
                for (size_t i = 0; i < backslashes * 2 + 1; ++i) put('\\');
            } else {
                for (size_t i = 0; i < backslashes; ++i) put('\\');
            }
            backslashes = 0;
            put(*p);
        }
        put('"');
    }
    if (buf && size > 0) buf[len < size ? len : size - 1] = '\0';
    return len;
}

char* psx_win_cmdline_join(int argc, char** argv) {
    if (argc <= 0 || !argv) {
        char* empty = static_cast<char*>(std::malloc(1));
        if (empty) empty[0] = '\0';
        return empty;
    }
    size_t total = 1;
    for (int i = 0; i < argc; ++i) total += psx_win_cmdline_quote(argv[i], nullptr, 0) + 1;
    char* line = static_cast<char*>(std::malloc(total));
    if (!line) return nullptr;
    size_t at = 0;
    for (int i = 0; i < argc; ++i) {
        at += psx_win_cmdline_quote(argv[i], line + at, total - at);
        line[at++] = (i + 1 < argc) ? ' ' : '\0';
    }
    return line;
}

int psx_relaunch_self_with(int argc, char** argv, char** extra, int extra_count) {
    std::vector<std::string> args;
    if (!cvx::platform::own_command_line(&args)) {
        args.clear();
        for (int i = 0; argv && i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
    }
    if (extra && extra_count > 0)
        for (int i = 0; i < extra_count; ++i) args.emplace_back(extra[i] ? extra[i] : "");
    if (args.empty()) return EINVAL;
    std::string exe;
    if (!own_executable(&exe)) return errno ? errno : ENOENT;
    std::fflush(nullptr);
    // The host sampler signals this thread every millisecond. A probe signal still pending
    // at the exec survives into the new image, where its disposition is back to the default
    // (terminate): the relaunched program would die at once. Stopping the sampler waits out
    // the probe in flight, and none is sent after it.
    host_sampler_stop();
    const int err = cvx::platform::exec_replace(exe, args);
    return err ? err : ENOEXEC;
}

int psx_relaunch_self(int argc, char** argv) { return psx_relaunch_self_with(argc, argv, nullptr, 0); }

void psx_relaunch_testing_set_target(const char* path) {
    s_target_overridden = path != nullptr;
    s_target_override = path ? path : "";
}

}  // extern "C"
