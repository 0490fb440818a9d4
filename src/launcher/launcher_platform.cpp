// The launcher's SDL window and OpenGL context, and its picture loading.
#include "launcher/launcher_platform.h"

#include <GL/gl.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "hd/stb_image_unit.h"
#include "launcher/launcher_debug.h"
#include "platform/display_loss.h"
#include "platform/env.h"
#include "platform/sdl_video.h"

#define STB_IMAGE_STATIC  // private copy for TGA; PNG and JPEG go through the shared decoder
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_TGA
#define STBI_NO_STDIO
#include <stb_image.h>
#include "platform/regular_file.h"

namespace {

// Both switches are read while the platform opens or closes, so they have to be set before
// launcher_platform_open to affect it.
bool s_hidden_window = false;
bool s_quit_sdl = true;
int s_test_max_texture = 0;
// Counts decodes started after the size checks, including those that then fail.
int s_decode_count = 0;

constexpr long long kMaxPixels = 16777216;          // 4096 x 4096
constexpr long kMaxPictureFile = 64L * 1024 * 1024;  // a launcher picture is far smaller

// With s_quit_sdl false only the launcher's own subsystems are shut down, leaving SDL up for the
// rest of the process. Failed opens after SDL starts and the normal close both go through here.
void quit_sdl() {
  if (s_quit_sdl) sdl_video_quit();
  else sdl_video_quit_launcher_subsystems();
}

// "LNG_FORCE_USABLE_BOUNDS" as "%dx%d" with both sides positive.
bool forced_usable_bounds(int* w, int* h) {
  const auto v = cvx::platform::env_get("LNG_FORCE_USABLE_BOUNDS");
  if (!v || v->empty()) return false;
  int a = 0, b = 0;
  // Text after the second number is ignored. On any failure the outputs keep their values, and the
  // caller asks SDL instead.
  if (std::sscanf(v->c_str(), "%dx%d", &a, &b) != 2 || a <= 0 || b <= 0) return false;
  *w = a;
  *h = b;
  return true;
}

bool read_small_file(const char* path, std::vector<uint8_t>* out) {
  std::FILE* f = path ? cvx::platform::open_regular_file(path) : nullptr;
  if (!f) return false;
  bool ok = std::fseek(f, 0, SEEK_END) == 0;
  const long size = ok ? std::ftell(f) : -1;
  // An empty file, a failed ftell (-1) and a file over 64 MiB are all refused before memory is set
  // aside. The limit also keeps the size within int, which the TGA decoder's length parameter
  // needs.
  ok = ok && size > 0 && size <= kMaxPictureFile && std::fseek(f, 0, SEEK_SET) == 0;
  if (ok) {
    out->resize(static_cast<size_t>(size));
    ok = std::fread(out->data(), 1, out->size(), f) == out->size();
  }
  std::fclose(f);
  return ok;
}

int max_texture_size() {
  // A positive test value replaces the driver's limit; zero or less goes back to asking OpenGL.
  if (s_test_max_texture > 0) return s_test_max_texture;
  GLint v = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &v);
  return v > 0 ? v : 4096;
}

}  // namespace

extern "C" {

void launcher_platform_set_hidden_window(int hidden) { s_hidden_window = hidden != 0; }
void launcher_platform_set_quit_sdl(int quit) { s_quit_sdl = quit != 0; }

// Shrinks a wanted window size to the usable area less 64 on each axis. Returns 1 if it was
// shrunk, or 0 with the wanted size unchanged when it already fits or an input is unusable. For
// 1280x720 in 1024x768 the room is 960x704 and the factor min(0.75, 0.978) = 0.75, giving 960x540;
// the height is then raised to 600, so the result is 960x600 and the proportions are not kept.
int launcher_platform_fit(int want_w, int want_h, int usable_w, int usable_h, int* out_w, int* out_h) {
  *out_w = want_w;
  *out_h = want_h;
  if (want_w <= 0 || want_h <= 0) return 0;
  const int avail_w = usable_w - 64;
  const int avail_h = usable_h - 64;
  if (avail_w <= 0 || avail_h <= 0 || (want_w <= avail_w && want_h <= avail_h)) return 0;
  const float s = std::fmin(static_cast<float>(avail_w) / static_cast<float>(want_w),
                            static_cast<float>(avail_h) / static_cast<float>(want_h));
  if (s <= 0.0f || s >= 1.0f) return 0;
  const int fit_w = static_cast<int>(static_cast<float>(want_w) * s);
  const int fit_h = static_cast<int>(static_cast<float>(want_h) * s);
  // A shrunk width of 819 or less becomes 820 where the room allows it; otherwise the result is
  // capped at the room. The height follows the same pattern with 599 and 600.
  if (fit_w <= 819 && avail_w > 819) *out_w = 820;
  else *out_w = fit_w < avail_w ? fit_w : avail_w;
  if (*out_w <= 0) *out_w = want_w;
  if (fit_h <= 599 && avail_h > 599) *out_h = 600;
  else *out_h = fit_h < avail_h ? fit_h : avail_h;
  if (*out_h <= 0) *out_h = want_h;
  return 1;
}

void launcher_platform_compute_metrics(LauncherPlatform* p, int w, int h, int pixel_w, int pixel_h, float d,
                                       const char* force_scale) {
  p->pixel_width = pixel_w;
  p->pixel_height = pixel_h;
  float scale = d > 0.0f ? d : 1.0f;
  if (force_scale && *force_scale) {
    const double forced = std::atof(force_scale);
    // atof gives 0 for text that is not a number, so such text, like a value of 1 or less or above
    // 4, leaves the measured scale in force.
    if (forced > 1.0 && forced <= 4.0) scale = static_cast<float>(forced);
  }
  p->display_scale = scale;
  p->pixel_ratio = 1.0f;
  p->logical_width = w;
  p->logical_height = h;
  // The logical size is divided only when window and drawable widths are equal, meaning SDL has
  // not scaled already. A forced scale of 2 on a 1600x900 window gives 800x450 logical and a
  // pixel_ratio of 2. If the drawable is already larger than the window, the logical size stays
  // the window size and the ratio stays 1.
  if (scale > 1.0f && w > 0 && w == pixel_w) {
    p->logical_width = static_cast<int>(static_cast<float>(pixel_w) / scale);
    p->logical_height = static_cast<int>(static_cast<float>(pixel_h) / scale);
  }
  if (p->logical_width > 0) p->pixel_ratio = static_cast<float>(w) / static_cast<float>(p->logical_width);
}

// Must run again after each size change, since the struct only holds the values last read.
void launcher_platform_refresh_metrics(LauncherPlatform* p) {
  if (!p || !p->window) return;
  int w = 0, h = 0, pw = 0, ph = 0;
  sdl_video_window_size(p->window, &w, &h);
  sdl_video_gl_drawable_size(p->window, &pw, &ph);
  // SDL2 has no display scale: the drawable-to-window ratio stands for it (1 on X11).
  const float d = w > 0 ? static_cast<float>(pw) / static_cast<float>(w) : 1.0f;
  const auto forced = cvx::platform::env_get("LNG_FORCE_SCALE");
  launcher_platform_compute_metrics(p, w, h, pw, ph, d, forced ? forced->c_str() : nullptr);
}

int launcher_platform_open(LauncherPlatform* p, const char* title, int width, int height) {
  if (!p) return 0;
  // Starting from zeros means a failed open leaves window and context null, which present and
  // close test for.
  std::memset(p, 0, sizeof *p);
  launcher_boot_timing_mark("tui:platform_open:begin");

  // The two environment variables count only together, and only their presence matters, not their
  // contents.
  const bool hidden = s_hidden_window || (cvx::platform::env_get("LNG_SCRIPT").has_value() &&
                                          cvx::platform::env_get("LNG_TEST_HIDDEN").has_value());
  if (sdl_video_init_launcher(hidden ? 1 : 0) != 0) {
    std::fprintf(stderr, "[launcher] SDL_Init failed: %s\n", sdl_video_error());
    return 0;
  }
  // SDL can start with a driver that shows nothing on screen. That suits a hidden window, but a
  // visible launcher would run unseen, so it stops here.
  if (const char* driver = hidden ? nullptr : sdl_video_invisible_fallback()) {
    std::fprintf(stderr, "[launcher] no display could be reached (SDL video driver \"%s\")\n", driver);
    quit_sdl();
    return 0;
  }
  // The version is packed in thousands: 2030010 prints as 2.30.10.
  const int v = sdl_video_linked_version();
  std::fprintf(stderr, "[launcher] SDL runtime %d.%d.%d (%s)\n", v / 1000000, v / 1000 % 1000, v % 1000,
               sdl_video_revision());
  sdl_video_gl_launcher_attributes();
  unsigned flags = SDL_VIDEO_WINDOW_OPENGL | SDL_VIDEO_WINDOW_RESIZABLE | SDL_VIDEO_WINDOW_HIGH_PIXEL_DENSITY;
  if (hidden) flags |= SDL_VIDEO_WINDOW_HIDDEN;

  int win_w = width, win_h = height;
  int uw = 0, uh = 0, ux = 0, uy = 0;
  if (width > 0 && height > 0) {
    bool have = forced_usable_bounds(&uw, &uh);
    // No window exists yet, so the first display is assumed; the second placement asks for the
    // display the window really landed on.
    if (!have) have = sdl_video_display_usable_bounds(0, &ux, &uy, &uw, &uh) == 0 && uw > 0 && uh > 0;
    if (have) launcher_platform_fit(width, height, uw, uh, &win_w, &win_h);
  }
  p->window = sdl_video_create_window(title ? title : "Launcher", win_w, win_h, flags);
  if (!p->window) {
    std::fprintf(stderr, "[launcher] SDL_CreateWindow failed: %s\n", sdl_video_error());
    quit_sdl();
    return 0;
  }
  p->gl_context = sdl_video_gl_create_context(p->window);
  if (!p->gl_context) {
    std::fprintf(stderr, "[launcher] SDL_GL_CreateContext failed: %s\n", sdl_video_error());
    sdl_video_destroy_window(p->window);
    p->window = nullptr;
    quit_sdl();
    return 0;
  }
  // The context must be current before the swap interval is set, and the texture functions further
  // down rely on it too.
  sdl_video_gl_make_current(p->window, p->gl_context);
  sdl_video_gl_set_swap_interval(1);
  launcher_platform_refresh_metrics(p);
  // The window system going away under the launcher ends the program in words, not in Xlib's exit.
  cvx::platform::display_loss_watch_launcher(p->window);

  // Second placement: on a high-density display the wanted size is in logical units.
  if (!hidden && width > 0 && height > 0) {
    const float k = p->pixel_ratio > 0.0f ? p->pixel_ratio : 1.0f;
    const int tw = static_cast<int>(static_cast<float>(width) * k);
    const int th = static_cast<int>(static_cast<float>(height) * k);
    // Forced bounds carry no origin, so they are taken to start at 0,0.
    ux = uy = 0;
    bool have = forced_usable_bounds(&uw, &uh);
    if (!have) {
      const int d = sdl_video_window_display(p->window);
      have = d >= 0 && sdl_video_display_usable_bounds(d, &ux, &uy, &uw, &uh) == 0 && uw > 0 && uh > 0;
    }
    if (have) {
      int top = 0, left = 0, bottom = 0, right = 0;
      sdl_video_window_borders(p->window, &top, &left, &bottom, &right);
      // 16 logical units on each side: 32 in total at a ratio of 1, 48 at 1.5.
      const int margin = 2 * static_cast<int>(k * 16.0f);
      const int room_w = uw - left - right - margin;
      const int room_h = uh - top - bottom - margin;
      // On a 1280-wide area without borders, a 1280-wide window at ratio 1 has room for 1248, so
      // it is cut to that and then maximized. If borders and margin leave no room at all, the
      // wanted size is kept.
      const bool too_big = room_w > 0 && room_h > 0 && (tw > room_w || th > room_h);
      const int sw = too_big ? (tw < room_w ? tw : room_w) : tw;
      const int sh = too_big ? (th < room_h ? th : room_h) : th;
      sdl_video_set_window_size(p->window, sw, sh);
      // Centres the window with its borders in the usable area: width 1280 in 1920 without borders
      // gives an offset of 320. A window larger than the area would give a negative offset, so the
      // checks below pin its top left corner inside, keeping the title bar reachable.
      int x = ux + left + (uw - sw - left - right) / 2;
      int y = uy + top + (uh - sh - top - bottom) / 2;
      if (x < ux + left) x = ux + left;
      if (y < uy + top) y = uy + top;
      sdl_video_set_window_position(p->window, x, y);
      if (too_big) sdl_video_maximize_window(p->window);
      launcher_platform_refresh_metrics(p);
    } else if (k != 1.0f) {
      sdl_video_set_window_size(p->window, tw, th);
      launcher_platform_refresh_metrics(p);
    }
  }
  launcher_boot_timing_mark("tui:platform_open:window+gl_ready");
  return 1;
}

void launcher_platform_set_icon(LauncherPlatform* p, const char* path) {
  if (!p || !p->window || !path || !*path) return;
  int w = 0, h = 0;
  uint8_t* px = launcher_image_load_rgba(path, &w, &h);
  if (!px) return;
  sdl_video_set_window_icon(p->window, px, w, h);
  launcher_image_free(px);
}

void launcher_platform_present(LauncherPlatform* p) {
  if (p && p->window) sdl_video_gl_swap(p->window);
}

// The context goes before its window, and the display watch ends before the window it was given is
// destroyed. Nulling both pointers keeps a second call from destroying them again, though quit_sdl
// runs each time.
void launcher_platform_close(LauncherPlatform* p) {
  if (!p) return;
  if (p->gl_context) {
    sdl_video_gl_delete_context(p->gl_context);
    p->gl_context = nullptr;
  }
  if (p->window) {
    cvx::platform::display_loss_unwatch();
    sdl_video_destroy_window(p->window);
    p->window = nullptr;
  }
  quit_sdl();
}

// Returns RGBA pixels the caller must release with launcher_image_free, or null. A negative
// tolerance leaves alpha alone; zero or more turns on colour keying. Width and height must not be
// null and are written only on success.
uint8_t* launcher_image_decode_limited(const char* path, int tolerance, int* width, int* height) {
  if (!path || !*path) return nullptr;
  std::vector<uint8_t> file;
  if (!read_small_file(path, &file)) return nullptr;
  int w = 0, h = 0, comp = 0;
  // Whatever the shared decoder does not recognise is tried as TGA. TGA has no signature at its
  // start, so it comes last.
  const bool tga = !cvx::hd::stb_info(file.data(), file.size(), &w, &h);
  if (tga && !stbi_info_from_memory(file.data(), static_cast<int>(file.size()), &w, &h, &comp)) return nullptr;
  const int limit = max_texture_size();
  // Sizes are checked from the header, before the decoder allocates pixels. The product is taken
  // in long long because 65536 x 65536 would overflow int. A picture of 8192x2048 just meets the
  // pixel limit but is still refused if the longer side exceeds the texture limit.
  if (w < 1 || h < 1 || static_cast<long long>(w) * h > kMaxPixels || (w > h ? w : h) > limit) return nullptr;
  ++s_decode_count;
  uint8_t* px = nullptr;
  if (tga) {
    px = stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &w, &h, &comp, 4);
    // Both decoders hand out malloc'd pixels: one free serves them.
  } else {
    px = cvx::hd::stb_load_rgba(file.data(), file.size(), &w, &h);
  }
  if (!px) return nullptr;
  if (w < 1 || h < 1) {
    std::free(px);
    return nullptr;
  }
  if (tolerance >= 0) {
    // The first pixel is the key colour, and a pixel's distance from it is its largest channel
    // difference. With key 255,0,255 and tolerance 8, the pixel 250,4,255 is 5 away and becomes
    // transparent. Only alpha changes; the colour bytes stay.
    const uint8_t kr = px[0], kg = px[1], kb = px[2];
    for (size_t i = 0, n = static_cast<size_t>(w) * static_cast<size_t>(h); i < n; ++i) {
      uint8_t* q = px + i * 4;
      const int dr = std::abs(q[0] - kr), dg = std::abs(q[1] - kg), db = std::abs(q[2] - kb);
      const int m = dr > dg ? (dr > db ? dr : db) : (dg > db ? dg : db);
      if (m <= tolerance) q[3] = 0;
    }
  }
  *width = w;
  *height = h;
  return px;
}

uint8_t* launcher_image_load_rgba(const char* path, int* width, int* height) {
  int w = 0, h = 0;
  // Local sizes are passed on so that callers may give null for width or height.
  uint8_t* px = launcher_image_decode_limited(path, -1, &w, &h);
  if (!px) return nullptr;
  if (width) *width = w;
  if (height) *height = h;
  return px;
}

void launcher_image_free(uint8_t* pixels) { std::free(pixels); }

LauncherTexture launcher_texture_from_rgba(const uint8_t* pixels, int width, int height) {
  LauncherTexture t{0, 0, 0};
  // A failed decode arrives here as null pixels and yields id 0, which is how both load functions
  // report failure.
  if (!pixels || width <= 0 || height <= 0) return t;
  GLuint id = 0;
  glGenTextures(1, &id);
  glBindTexture(GL_TEXTURE_2D, id);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // Only level 0 is uploaded. The default minifying filter expects mipmaps and would leave the
  // texture incomplete, so it must be set.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, 0x812F /* GL_CLAMP_TO_EDGE */);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, 0x812F);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  glBindTexture(GL_TEXTURE_2D, 0);
  t.id = id;
  t.width = width;
  t.height = height;
  return t;
}

LauncherTexture launcher_texture_load_colorkey(const char* path, int tolerance) {
  int w = 0, h = 0;
  // A negative tolerance would switch keying off in the decoder, so it is raised to 0, which
  // clears exact matches only.
  uint8_t* px = launcher_image_decode_limited(path, tolerance < 0 ? 0 : tolerance, &w, &h);
  const LauncherTexture t = launcher_texture_from_rgba(px, w, h);
  std::free(px);
  return t;
}

LauncherTexture launcher_texture_load(const char* path) {
  int w = 0, h = 0;
  uint8_t* px = launcher_image_decode_limited(path, -1, &w, &h);
  const LauncherTexture t = launcher_texture_from_rgba(px, w, h);
  std::free(px);
  return t;
}

void launcher_texture_free(LauncherTexture* texture) {
  if (!texture || texture->id == 0) return;
  GLuint id = texture->id;
  glDeleteTextures(1, &id);
  // Zeroing the id makes a second free do nothing; width and height keep their old values.
  texture->id = 0;
}

void launcher_image_test_set_max_texture(int size) { s_test_max_texture = size; }
int launcher_image_test_decode_count(void) { return s_decode_count; }

}  // extern "C"
