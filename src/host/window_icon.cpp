#include "host/window_icon.h"

#include <SDL.h>
#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#define STB_IMAGE_STATIC  // private copy: tests carry their own
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#include "platform/sdl_video.h"

namespace fs = std::filesystem;

namespace CorvantixV4 {

namespace {

std::string parent_of_absolute(const char* p) {
    if (!p || !*p) return {};
    std::error_code ec;
    const fs::path abs = fs::absolute(fs::path(p), ec);
    if (ec) return {};
    return abs.parent_path().string();
}

// The running executable's path (the 259-character rule of other systems is PATH_MAX here).
std::string module_path() {
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n < 1 || n >= static_cast<ssize_t>(sizeof buf - 1)) return {};
    buf[n] = 0;
    return buf;
}

}  // namespace

std::string window_icon_find(const std::string& module, const char* appimage, const char* argv0, const char* sdl_base) {
    std::string base;
    if (!module.empty()) base = fs::path(module).parent_path().string();
    if (base.empty() && appimage && *appimage) base = parent_of_absolute(appimage);
    if (base.empty() && argv0 && *argv0) base = parent_of_absolute(argv0);
    if (base.empty() && sdl_base && *sdl_base) base = sdl_base;
    if (base.empty()) base = ".";
    const fs::path b(base);
    const fs::path candidates[3] = {b / "assets" / "corvantix.png", b / "corvantix.png",
                                    b / ".." / "assets" / "corvantix.png"};
    for (const fs::path& c : candidates) {
        std::error_code ec;
        if (fs::is_regular_file(c, ec)) return c.string();
    }
    return {};
}

}  // namespace CorvantixV4

extern "C" {

const char* psx_window_icon_path(const char* argv0) {
    static std::once_flag once;
    static std::string cached;
    std::call_once(once, [&] {
        const std::string mod = CorvantixV4::module_path();
        std::string sdl_base;
        if (mod.empty()) {
            if (char* p = SDL_GetBasePath()) {
                sdl_base = p;
                SDL_free(p);
            }
        }
        cached = CorvantixV4::window_icon_find(mod, std::getenv("APPIMAGE"), argv0, sdl_base.c_str());
    });
    return cached.c_str();
}

void psx_apply_window_icon(SDL_Window* window, const char* argv0) {
    if (!window) return;
    const char* path = psx_window_icon_path(argv0);
    if (!path[0]) return;
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return;
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    if (size <= 0 || std::fseek(f, 0, SEEK_SET) != 0) {
        std::fclose(f);
        return;
    }
    std::vector<unsigned char> bytes(static_cast<size_t>(size));
    const bool read_ok = std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
    std::fclose(f);
    if (!read_ok) return;
    int w = 0, h = 0, n = 0;
    unsigned char* px = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &n, 4);
    if (!px) return;
    if (w > 0 && h > 0) sdl_video_set_window_icon(window, px, w, h);
    stbi_image_free(px);
}

}  // extern "C"
