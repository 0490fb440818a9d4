/* The program's own window icon: "corvantix.png" in the `assets` folder beside the executable,
 * beside it, or in an `assets` folder one level up. Found once per process. Main thread. */
#ifndef CVX_HOST_WINDOW_ICON_H
#define CVX_HOST_WINDOW_ICON_H

#ifdef __cplusplus
#include <cstddef>
#include <string>
extern "C" {
#endif

typedef struct SDL_Window SDL_Window;

/* The found icon path (never null; empty when none). Looked up on the first call only. */
const char* psx_window_icon_path(const char* argv0);
/* Sets the window's icon from that file; leaves the current icon on any failure. */
void psx_apply_window_icon(SDL_Window* window, const char* argv0);

#ifdef __cplusplus
}

namespace CorvantixV4 {
/* The lookup itself (no caching): `module_path` is the running executable's path as the
 * operating system reports it (empty when unknown), `appimage` the APPIMAGE variable, then
 * argv0, then `sdl_base` (SDL's base path), then ".". */
std::string window_icon_find(const std::string& module_path, const char* appimage, const char* argv0,
                             const char* sdl_base);

/* An icon needs neither a large file nor a large picture. */
constexpr unsigned long long kWindowIconMaxFileBytes = 4ull << 20;
constexpr int kWindowIconMaxSide = 1024;
/* The icon file's bytes as RGBA8 pixels (free with cvx::hd::stb_free), through the capped
 * picture decoder, or null with `why` (optional) saying what was refused: a header over
 * kWindowIconMaxSide a side is refused before any pixel memory is taken. */
unsigned char* window_icon_decode(const unsigned char* data, size_t size, int* width, int* height,
                                  std::string* why = nullptr);
}  // namespace CorvantixV4
#endif

#endif
