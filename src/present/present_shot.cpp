#include "gl/present_shot.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "base/png_stored.h"
#include "platform/regular_file.h"

namespace {

std::mutex s_present_shot_mtx;
std::string s_present_shot_path;
bool s_present_shot_pending = false;
std::atomic<unsigned> s_present_shot_ok{0};
std::atomic<unsigned> s_present_shot_seq{0};
std::atomic<int> s_refuse_headless{0};
std::atomic<int> s_refuse_vulkan{0};

}  // namespace

extern "C" {

void present_shot_set_refusals(int headless, int vulkan_active) {
    s_refuse_headless.store(headless != 0);
    s_refuse_vulkan.store(vulkan_active != 0);
}

int present_shot_request(const char* path) {
    if (!path || !path[0] || s_refuse_headless.load() || s_refuse_vulkan.load()) return 0;
    // Held whole: a path cut to a buffer would name another file.
    try {
        std::lock_guard<std::mutex> lock(s_present_shot_mtx);
        s_present_shot_path = path;
        s_present_shot_pending = true;
    } catch (...) {
        return 0;
    }
    return 1;
}

}  // extern "C"

bool present_shot_take(std::string* out) {
    if (!out) return false;
    std::lock_guard<std::mutex> lock(s_present_shot_mtx);
    if (!s_present_shot_pending) return false;
    out->swap(s_present_shot_path);
    s_present_shot_path.clear();
    s_present_shot_pending = false;
    return true;
}

extern "C" {

void present_shot_done(int ok) {
    // The result is stored before the count moves, so a reader that sees the new count reads
    // the matching result.
    s_present_shot_ok.store(ok != 0 ? 1u : 0u, std::memory_order_relaxed);
    s_present_shot_seq.fetch_add(1, std::memory_order_release);
}

unsigned present_shot_seq(void) { return s_present_shot_seq.load(std::memory_order_acquire); }
unsigned present_shot_ok(void) { return s_present_shot_ok.load(std::memory_order_relaxed); }

int present_shot_write_png(const char* path, const uint8_t* rgb, int w, int h) {
    if (!path || !path[0] || !rgb || w < 1 || h < 1) return 0;
    // The path may come from a remote requester: never follow a link planted at it, never wait
    // on a FIFO planted at it.
    const int fd = cvx::platform::create_regular_file(path);
    if (fd < 0) return 0;
    FILE* f = ::fdopen(fd, "wb");
    if (!f) {
        ::close(fd);
        return 0;
    }
    int ok = png_stored_write(f, rgb, w, h);
    if (std::fflush(f) != 0) ok = 0;
    if (std::fclose(f) != 0) ok = 0;
    return ok;
}

}  // extern "C"
