// The dashboard's START FROM section: power on, the scanned save-state slots and replays with
// their thumbnails, and the notes on what is not listed. draw_start_from itself is declared with
// the other screens in launcher_views.h.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <deque>
#include <string>

#include "launcher/launcher_model.h"
#include "launcher/launcher_platform.h"
#include "osd/launcher_theme.h"

namespace cvx::launcher_ui {

// One row: true when it was clicked this frame. `texture` and `badge` may be null.
bool start_row(const char* id, bool selected, bool with_thumb, const LauncherTexture* texture, const char* title,
               const char* subtitle, const char* badge, const LauncherTheme* theme, float width);

// The entry's thumbnail texture, loaded the first time its file and offset are seen; null when
// the entry has none or it could not be loaded (a failed load is not tried again this run).
const LauncherTexture* start_thumb(const LauncherStartEntry* entry);

// The thumbnail cache: one item per "<thumb_path>@<thumb_offset>" key, never replaced; an empty
// texture marks a load that failed. Items keep their address while the cache grows.
struct StartThumb {
  std::string key;
  LauncherTexture texture;
};
extern std::deque<StartThumb> g_start_thumbs;

// Frees every cached texture and empties the cache (the main loop's teardown).
void start_thumbs_release();

// Test seam: how RGBA pixels become a texture and how one is freed (null restores the GL ones).
void start_thumbs_set_texture_maker(LauncherTexture (*make)(const uint8_t* rgba, int width, int height),
                                    void (*release)(LauncherTexture*));

// Test seam: every row as it is drawn (texts already composed, rectangle in screen pixels).
struct StartRowSeen {
  const char* id;
  bool selected;
  const LauncherTexture* texture;
  const char* title;
  const char* subtitle;
  const char* badge;
  ImVec2 min, max;
};
void start_rows_set_observer(void (*observer)(const StartRowSeen& row, void* ctx), void* ctx);

}  // namespace cvx::launcher_ui
