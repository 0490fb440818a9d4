/*
 * Passes host events and finished frames to the attached menu provider, and tells which
 * quick-settings items have a mod behind them. The provider is one atomic pointer that the event
 * and draw calls each load for themselves. Availability is separate: a snapshot walks the mod
 * catalogue and sets one byte per item, and queries read just those bytes, so a catalogue change
 * shows after the next snapshot.
 */
#include "host/ovl_look_sink.h"

#include <atomic>
#include <cstring>

#include "mods/mod_launcher_provider.h"

namespace {

std::atomic<const OvlMenuProviderHead*> g_ovl{nullptr};
std::atomic<uint8_t> g_ovl_look_available[15];

const OvlLookRow kRows[7] = {
    {"psx.enhancement.internal-resolution", "internal-resolution", "resolution"},
    {"psx.enhancement.pgxp", "pgxp", nullptr},
    {"psx.enhancement.crt-filter", "crt-filter", nullptr},
    {nullptr, nullptr, nullptr},  // post-process anti-aliasing: a host setting, no mod
    {"psx.enhancement.crt-filter", "crt-filter", "scanlines"},
    {"psx.enhancement.image-filtering", "image-filtering", "smoothing"},
    {"psx.enhancement.image-filtering", "image-filtering", "texture_filtering"},
};

// A feature matches on package and id together; a row with an option also needs that key among the
// feature's options. Entries the provider cannot fetch are passed over.
bool row_backed(const TessilLauncherCModProvider* p, const OvlLookRow& row) {
  // Counted once: the provider lists the features anew at each count.
  const int n = p->feature_count(p->user);
  for (int i = 0; i < n; ++i) {
    TessilLauncherCModFeature f;
    std::memset(&f, 0, sizeof f);
    if (!p->feature_get(p->user, i, &f)) continue;
    f.package_id[sizeof f.package_id - 1] = f.id[sizeof f.id - 1] = '\0';
    if (std::strcmp(f.package_id, row.mod) != 0 || std::strcmp(f.id, row.feature) != 0) continue;
    if (!row.option) return true;
    if (!p->feature_option_get) return false;
    for (int j = 0; j < f.option_count; ++j) {
      TessilLauncherCModOption o;
      std::memset(&o, 0, sizeof o);
      if (!p->feature_option_get(p->user, row.mod, row.feature, j, &o)) continue;
      o.key[sizeof o.key - 1] = '\0';
      if (std::strcmp(o.key, row.option) == 0) return true;
    }
    return false;  // the row ends at its first matching feature
  }
  return false;
}

}  // namespace

// Item 8 gives kRows[2]. Item 9 gives a row of null pointers, so a non-null answer still needs its
// mod tested.
const OvlLookRow* ovl_look_row(int item) { return item >= 6 && item <= 12 ? &kRows[item - 6] : nullptr; }

void ovl_attach(const OvlMenuProviderHead* provider) { g_ovl.store(provider, std::memory_order_release); }

int ovl_sink(const void* event, void*) {
  // One load serves both test and call, so a detach in between cannot make p null; the record must
  // outlive the call.
  const OvlMenuProviderHead* p = g_ovl.load(std::memory_order_acquire);
  return (p && p->input) ? p->input(p->user, event) : 0;
}

void ovl_draw(int width, int height, void*) {
  const OvlMenuProviderHead* p = g_ovl.load(std::memory_order_acquire);
  if (p && p->draw) p->draw(p->user, width, height);
}

void ovl_look_catalog_snapshot_from(const TessilLauncherCModProvider* p) {
  // Cleared first, so a null or incomplete provider leaves every item at 0.
  for (auto& b : g_ovl_look_available) b.exchange(0);
  if (!p || !p->feature_count || !p->feature_get) return;
  for (int item = 6; item <= 12; ++item) {
    const OvlLookRow& row = kRows[item - 6];
    if (row.mod && row_backed(p, row)) g_ovl_look_available[item].exchange(1);
  }
}

void ovl_look_catalog_snapshot() { ovl_look_catalog_snapshot_from(mod_runtime_launcher_provider()); }

int ovl_look_available(int item) { return item >= 0 && item < 15 ? g_ovl_look_available[item].load() : 0; }
