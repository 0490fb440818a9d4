/*
 * Finds the program's icon picture on disk, decodes it to RGBA and hands it to the window. The
 * path is looked up once per process and cached; reading and decoding run again on each call that
 * applies the icon. Every failure leaves the window as it was: a missing icon returns silently,
 * while a picture that fails to decode puts a line on standard error. The pixel buffer passes from
 * the decoder to the caller, which frees it.
 */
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

#include "hd/stb_image_unit.h"
#include "platform/regular_file.h"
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
    // readlink neither terminates the string nor reports truncation, so one byte is kept back for
    // the terminator and a result that fills the rest is treated as cut off and dropped.
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n < 1 || n >= static_cast<ssize_t>(sizeof buf - 1)) return {};
    buf[n] = 0;
    return buf;
}

}  // namespace

// The first source that yields a directory wins, even if no icon lies there; later sources are not
// tried. With module "/opt/cvx/bin/game" the candidates are /opt/cvx/bin/assets/corvantix.png,
// /opt/cvx/bin/corvantix.png and /opt/cvx/bin/../assets/corvantix.png, in that order. Returns an
// empty string when none is a regular file.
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
        // The error_code overload keeps an unreadable or missing candidate from throwing; it just
        // counts as no match.
        std::error_code ec;
        if (fs::is_regular_file(c, ec)) return c.string();
    }
    return {};
}

// On success the caller owns the pixels and must release them with stb_free. On failure the result
// is null, *width and *height stay untouched, and why, which may be null, gets the reason.
unsigned char* window_icon_decode(const unsigned char* data, size_t size, int* width, int* height, std::string* why) {
    int w = 0, h = 0;
    if (!cvx::hd::stb_info(data, size, &w, &h) || w < 1 || h < 1) {
        if (why) *why = "not a PNG or JPEG picture";
        return nullptr;
    }
    if (w > kWindowIconMaxSide || h > kWindowIconMaxSide) {
        if (why)
            *why = "the picture is " + std::to_string(w) + "x" + std::to_string(h) + " pixels, more than the " +
                   std::to_string(kWindowIconMaxSide) + "x" + std::to_string(kWindowIconMaxSide) + " an icon may have";
        return nullptr;
    }
    unsigned char* px = cvx::hd::stb_load_rgba(data, size, &w, &h);
    if (!px) {
        if (why) *why = "the picture cannot be decoded";
        return nullptr;
    }
    *width = w;
    *height = h;
    return px;
}

}  // namespace CorvantixV4

extern "C" {

// Only the first call's argv0 counts, and a failed search is cached too. The result is never null,
// and the pointer stays valid because the string is not changed afterwards.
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
    // The icon file is outside input like any picture: read with a size cap, its header checked
    // before a pixel is decoded, and decoded by the program's one capped decoder (a small file
    // whose data inflates to gigabytes is refused, not decoded).
    std::vector<unsigned char> bytes;
    std::string why;
    if (cvx::platform::read_bounded_bytes(path, CorvantixV4::kWindowIconMaxFileBytes, &bytes, &why, "a window icon") !=
        cvx::platform::BoundedRead::kOk) {
        if (!why.empty()) std::fprintf(stderr, "corvantix: window icon %s\n", why.c_str());
        return;
    }
    int w = 0, h = 0;
    unsigned char* px = CorvantixV4::window_icon_decode(bytes.data(), bytes.size(), &w, &h, &why);
    if (!px) {
        std::fprintf(stderr, "corvantix: window icon %s: %s; not used\n", path, why.c_str());
        return;
    }
    if (w > 0 && h > 0) sdl_video_set_window_icon(window, px, w, h);
    cvx::hd::stb_free(px);
}

}  // extern "C"
