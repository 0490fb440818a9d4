// The in-game menu's connection to the host: every host input event is offered to the menu
// first, the menu paints over each finished frame, and once per session a snapshot records which
// quick-settings rows an installed mod feature backs.
#pragma once

#include <cstdint>

#include "mods/launcher_mod_provider.h"

// The leading fields of the menu provider record (PsxMenuProvider, whose first field is its
// version) that the host uses here; the rest belongs to the menu.
struct OvlMenuProviderHead {
  void* reserved0;
  void* reserved1;
  void* user;
  void* reserved3;
  int (*input)(void* user, const void* event);
  void* reserved5;
  void* reserved6;
  void (*draw)(void* user, int width, int height);
};

// One enhancement row of the quick settings (items 6 to 12).
struct OvlLookRow {
  const char* mod;
  const char* feature;
  const char* option;  // null: a plain on/off feature
};
// The row of a quick-settings item, or null outside 6..12.
const OvlLookRow* ovl_look_row(int item);

// Publishes (release ordering) or clears the attached menu provider.
void ovl_attach(const OvlMenuProviderHead* provider);

int ovl_sink(const void* event, void* user);
void ovl_draw(int width, int height, void* user);

// Rebuilds the availability bytes from the mod runtime's launcher table.
void ovl_look_catalog_snapshot();
// The same from a given table (null: every item unavailable).
void ovl_look_catalog_snapshot_from(const TessilLauncherCModProvider* provider);
// 1 when item 0..14's row is backed by an installed mod feature.
int ovl_look_available(int item);
