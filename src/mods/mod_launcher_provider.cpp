#include "mods/mod_launcher_provider.h"

namespace {

int32_t no_features(void*) { return 0; }
int32_t no_feature(void*, int32_t, TessilLauncherCModFeature*) { return 0; }
int32_t no_option(void*, const char*, const char*, int32_t, TessilLauncherCModOption*) { return 0; }
int32_t no_choice(void*, const char*, const char*, const char*, int32_t, TessilLauncherCModChoice*) { return 0; }
int32_t no_enable(void*, const char*, const char*, int32_t) { return 0; }
int32_t no_set(void*, const char*, const char*, const char*, const char*) { return 0; }
int32_t no_packages(void*) { return 0; }

TessilLauncherCModProvider make_table() {
  TessilLauncherCModProvider t{};
  t.package_count = no_packages;
  t.feature_count = no_features;
  t.feature_get = no_feature;
  t.feature_option_get = no_option;
  t.feature_choice_get = no_choice;
  t.feature_enable = no_enable;
  t.feature_set_option = no_set;
  return t;
}

TessilLauncherCModProvider g_table = make_table();

}  // namespace

extern "C" TessilLauncherCModProvider* mod_runtime_launcher_provider(void) { return &g_table; }
