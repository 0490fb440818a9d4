// The player settings pages of the launcher's mod screens. Every accepted change is on disk at
// once; a refused change, or a settings.toml that no longer parses, leaves the file as it was.
#include "host/launcher_settings_provider.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/game_config_values.h"
#include "config/settings_host_enh.h"
#include "host/pad_hotkeys.h"
#include "host/pad_sampling.h"
#include "host/video_options.h"
#include "platform/env.h"
#include "platform/kept_config.h"

namespace CorvantixV4 {

// The feature slots compare the launcher's package argument with this text to tell these pages
// from the mods' own; a call with another package goes on to the mods' table.
const char kPlayerSettingsPackage[] = "psx.runtime.settings";

// Rows appear on their page in the order given here. Each id needs its own branch in
// player_setting_typed_get and player_setting_typed_set; without one its value would go to
// extra_settings instead of the typed member. A row with a null group is shown under its page's
// name.
const PlayerSettingSpec kExistingPlayerSettings[kExistingPlayerSettingCount] = {
    {"video", "fov_scale", "Projection scale (0-8)", "Display", kSettingNumber, 0.000001, 8, "", nullptr},
    {"video", "fast_boot", "Skip BIOS boot animation", "General", kSettingSwitch, 0, 0, "", nullptr},
    {"video", "bios_hle", "Use BIOS kernel HLE", "General", kSettingSwitch, 0, 0, "", nullptr},
    {"video", "low_latency_input", "Resample input before present", "General", kSettingSwitch, 0, 0, "", nullptr},
    {"memcard", "dir", "Default memory-card folder", "General", kSettingFreeText, 0, 0, "", nullptr},
    {"controller", "mouse_sensitivity", "PS1 Mouse sensitivity (0.05-10)", "General", kSettingNumber, 0.05, 10, "", nullptr},
    {"controller", "mouse_capture", "Capture PS1 Mouse pointer", "General", kSettingSwitch, 0, 0, "", nullptr},
};

namespace {

// One launcher feature: `feature` is the id the launcher sends back, `name` is matched against the
// page text of a PlayerSettingSpec, and `label` is shown as the package name.
struct Page {
  const char* feature;
  const char* name;
  const char* label;
};
// A setting whose page text equals none of these names is listed nowhere. The position here is the
// feature index after the mods' features, and the count 3 is repeated in player_settings_count and
// player_settings_feature, so a new page has to change all of them.
const Page kPlayerSettingsPages[3] = {{"general", "General", "Startup and input preferences"},
                                      {"display", "Display", "Advanced graphics"},
                                      {"pgxp", "PGXP", "PGXP preferences"}};

// The mods' own table, borrowed: it must live as long as the wrapped one is used. The slots below
// use it without a null check, because player_settings_provider sets it before it hands the
// wrapped table out.
const TessilLauncherCModProvider* s_player_settings_original = nullptr;
TessilLauncherCModProvider s_player_settings_provider;
// What the rows show, by "section.key": filled by player_settings_configure and changed by
// player_settings_set once a change is accepted.
std::map<std::string, std::string> s_player_setting_values;
// Changes made while settings.toml is a file the start did not take (kept as it is): this run's.
std::map<std::string, std::string> s_unsaved_values;
std::filesystem::path s_player_settings_path;
// Why the last change to one of these pages was refused. It is cleared when the next one begins,
// and while it is set it hides an error of the mods' table.
std::string s_player_settings_error;

// The order, typed members before extra settings, is what gives a row its index on a page and
// decides which row wins if two share an id.
template <typename F>
void each_player_setting(F f) {
  for (const auto& spec : kExistingPlayerSettings) f(spec);
  for (const auto& spec : kExtraPlayerSettings) f(spec);
}

// Text longer than the field is cut to N - 1 bytes and still ends in a null. Taking the array by
// reference lets the size come from the field itself, so a plain pointer does not compile here.
template <size_t N>
void put(char (&dst)[N], const std::string& text) {
  std::snprintf(dst, N, "%s", text.c_str());
}

const Page* page_of_feature(const char* feature) {
  for (const Page& p : kPlayerSettingsPages)
    if (feature && std::strcmp(feature, p.feature) == 0) return &p;
  return nullptr;
}

// The index-th setting shown on a page, in table order.
const PlayerSettingSpec* page_setting(const Page& page, int index) {
  const PlayerSettingSpec* found = nullptr;
  int i = 0;
  // i++ sits behind the page test, so it counts this page's rows alone. For index 1 on "General",
  // fov_scale is passed over as a Display row, fast_boot is row 0 and bios_hle, at 1, is found.
  // The walk has no early exit, so it runs on to the end of both tables.
  each_player_setting([&](const PlayerSettingSpec& s) {
    if (std::strcmp(s.page, page.name) == 0 && i++ == index && !found) found = &s;
  });
  return index < 0 ? nullptr : found;
}

// Uses the same page test as page_setting, so that each index from 0 up to this count finds a row.
int page_option_count(const Page& page) {
  int n = 0;
  each_player_setting([&](const PlayerSettingSpec& s) { n += std::strcmp(s.page, page.name) == 0; });
  return n;
}

bool ours(const char* package) { return package && std::strcmp(package, kPlayerSettingsPackage) == 0; }

int original_count(void* user) {
  return s_player_settings_original->feature_count ? s_player_settings_original->feature_count(user) : 0;
}

// Each sentence starts with a space because it is appended straight after the full stop of the
// description. Ids are tried first; the kind decides for a setting that has no sentence of its
// own.
const char* extra_sentence(const std::string& id, unsigned kind) {
  if (id == "video.fast_boot") return " Skips the boot animation only; kernel initialization and executable loading still run.";
  if (id == "video.bios_hle") return " Computes supported BIOS kernel services in the host; this is separate from skipping the animation.";
  if (id == "memcard.dir") return " Explicit per-card paths still take precedence.";
  if (id == "video.internal_resolution")
    return " 1x is native; 4x is used until you choose. default keeps the game's own resolution. Hardware and memory "
           "limits may reduce the effective scale.";
  if (id == "video.dynamic_resolution")
    return " Steps the internal resolution down when frames would be missed, between the floor and the Internal "
           "resolution choice.";
  if (id == "video.crt_filter") return " raw shows the picture unfiltered.";
  if (id == "video.texture_filtering")
    return " Stable 3D filters recognized 3D geometry on OpenGL and keeps untracked UI nearest. Other backends use "
           "bilinear, including UI.";
  if (id == "audio.spu_hq") return " On or off replaces the game's own choice.";
  if (id == "video.rewind") return " Needs a build with rewind; the Rewind hotkey steps back.";
  if (id == "video.pgxp_culling") return " Needs PGXP vertex correction. Never used in netplay.";
  if (kind == kSettingResolutionFloor) return " Use native,720p,1080p,4k,display,1x-32x or a fixed height.";
  return "";
}

// The index-th comma-separated token of a choice list.
bool choice_token(const char* list, int index, std::string& out) {
  if (index < 0) return false;
  const char* p = list;
  // Each step moves p just behind the next comma, and running out of commas means the index is too
  // high. With "nearest,bilinear,stable" and index 1, p ends at "bilinear,stable" and the token
  // runs to the comma after it. The last token has no comma and runs to the end of the text. An
  // empty list still yields one empty token at index 0.
  for (int i = 0; i < index; ++i) {
    p = std::strchr(p, ',');
    if (!p) return false;
    ++p;
  }
  const char* end = std::strchr(p, ',');
  out.assign(p, end ? size_t(end - p) : std::strlen(p));
  return true;
}

// The pointer from c_str() holds until the next player_settings_set on these pages changes the
// string. The mods' error slot is optional, and a null from it becomes an empty text.
const char* player_settings_error(void* user) {
  if (!s_player_settings_error.empty()) return s_player_settings_error.c_str();
  if (s_player_settings_original->error) {
    const char* e = s_player_settings_original->error(user);
    return e ? e : "";
  }
  return "";
}

// The pages come after the mods' features, so the mods keep the indices they had.
int32_t player_settings_count(void* user) { return original_count(user) + 3; }

int32_t player_settings_feature(void* user, int32_t index, TessilLauncherCModFeature* out) {
  const int n = original_count(user);
  // With 2 mod features, indices 0 and 1 go to the mods, 2, 3 and 4 are General, Display and PGXP,
  // and 5 returns 0. A negative index also lands here and is the mods' getter's to answer.
  if (index < n) return s_player_settings_original->feature_get(user, index, out);
  if (!out || index - n >= 3) return 0;
  const Page& page = kPlayerSettingsPages[index - n];
  std::memset(out, 0, sizeof *out);
  put(out->id, page.feature);
  put(out->package_id, kPlayerSettingsPackage);
  put(out->name, page.name);
  put(out->package_name, page.label);
  // A settings.toml the start did not take is not written: the page says what a change does then.
  const std::string kept = cvx::platform::config_kept_now(s_player_settings_path.string());
  put(out->description,
      kept.empty() ? std::string("Saved immediately. Applies on the next game launch; command-line and environment "
                                 "overrides still win.")
                   : "Not saved: settings.toml is kept as it is (" + kept +
                         "). A change lasts for this run and applies when the game starts; command-line and "
                         "environment overrides still win.");
  out->enabled = 1;
  // This must agree with what player_settings_option can answer, as both rest on the page test
  // over the same two tables.
  out->option_count = page_option_count(page);
  return 1;
}

int32_t player_settings_option(void* user, const char* package, const char* feature, int32_t index,
                               TessilLauncherCModOption* out) {
  if (!ours(package)) return s_player_settings_original->feature_option_get(user, package, feature, index, out);
  const Page* page = page_of_feature(feature);
  const PlayerSettingSpec* spec = page ? page_setting(*page, index) : nullptr;
  if (!spec || !out) return 0;
  const std::string id = player_setting_id(*spec);
  std::memset(out, 0, sizeof *out);
  put(out->key, id);
  put(out->label, spec->label);
  // Text beyond 511 bytes is cut here, and put() may cut it again to the size of the field. The
  // setting's extra sentence comes last, so a long reason for keeping the file costs that part
  // first.
  char description[512];
  const std::string kept = cvx::platform::config_kept_now(s_player_settings_path.string());
  if (kept.empty())
    std::snprintf(description, sizeof description,
                  "Saved to [%s] %s. Applies next launch. Explicit command-line/environment overrides win.%s",
                  spec->section, spec->key, extra_sentence(id, spec->kind));
  else
    std::snprintf(description, sizeof description,
                  "Not saved to [%s] %s: settings.toml is kept as it is (%s). A change lasts for this run and applies "
                  "when the game starts. Explicit command-line/environment overrides win.%s",
                  spec->section, spec->key, kept.c_str(), extra_sentence(id, spec->kind));
  put(out->description, description);
  put(out->group, spec->group ? spec->group : page->name);
  // operator[] adds an empty entry for an id that has no value yet, so such a row shows an empty
  // text.
  put(out->value, s_player_setting_values[id]);
  // The setting's kind becomes the launcher's option number: 0 for a switch, 1 for a choice, 2 for
  // a whole number with a slider and 3 for the rest.
  switch (spec->kind) {
    case kSettingSwitch:
      out->kind = 0;
      break;
    case kSettingChoice: {
      out->kind = 1;
      // Tokens are one more than the commas: "a,b,c" has 2 commas and 3 choices, which are the
      // indices 0 to 2 that choice_token accepts.
      int commas = 0;
      for (const char* c = spec->choices; *c; ++c) commas += *c == ',';
      out->choice_count = commas + 1;
      break;
    }
    case kSettingWholeNumber:
      out->kind = 2;
      out->min = static_cast<int64_t>(spec->min);
      out->max = static_cast<int64_t>(spec->max);
      out->slider = 1;
      break;
    // Numbers with a fraction, free text and the resolution floor come here without limits. min
    // and max are filled as whole numbers above, where a lower limit of 0.05 would turn into 0;
    // the real range is tested when the value is set.
    default:
      out->kind = 3;
      break;
  }
  return 1;
}

int32_t player_settings_choice(void* user, const char* package, const char* feature, const char* key, int32_t index,
                               TessilLauncherCModChoice* out) {
  if (!ours(package)) {
    // player_settings_provider does not insist on this slot, so the mods' table may lack it; it
    // then has no choices to give.
    const auto fn = s_player_settings_original->feature_choice_get;
    return fn ? fn(user, package, feature, key, index, out) : 0;
  }
  const PlayerSettingSpec* spec = key ? player_setting_named(key) : nullptr;
  std::string token;
  // The order matters: choice_token reads spec->choices, so the setting has to be found and known
  // to be a choice first. The feature is not looked at, since the key alone names the setting.
  if (!out || !spec || spec->kind != kSettingChoice || !choice_token(spec->choices, index, token)) return 0;
  std::memset(out, 0, sizeof *out);
  // The value stays the raw token, the form that settings.toml and the validity rules use; the
  // code below changes just the label.
  put(out->value, token);
  std::string label = token;
  const std::string id = player_setting_id(*spec);
  // A token that is neither "default" nor a preset's id keeps itself as its label.
  if (id == "video.internal_resolution") {
    if (token == "default") label = "Game default";
    for (const auto& preset : k_psx_ir_presets)
      if (token == preset.id) label = preset.label;
  } else if (id == "video.texture_filtering") {
    // Whatever is not one of the three named tokens is labelled xBR, so a token added to this
    // choice list needs its own case here.
    label = token == "nearest" ? "Nearest" : token == "bilinear" ? "Bilinear" : token == "stable" ? "Stable 3D (OpenGL)"
                                                                                                 : "xBR";
  }
  put(out->label, label);
  return 1;
}

// These pages have no off state. Nothing is stored: a request to enable reports 1, a request to
// disable reports 0, and the page goes on being listed as enabled.
int32_t player_settings_enable(void* user, const char* package, const char* feature, int32_t enabled) {
  if (ours(package)) return enabled != 0;
  return s_player_settings_original->feature_enable(user, package, feature, enabled);
}

// A change passes through check, load, edit and save in that order, and the in-memory maps are
// touched last. A failure on the way returns 0 with an error text and leaves the rows showing the
// old value.
int32_t player_settings_set(void* user, const char* package, const char* feature, const char* key, const char* value) {
  if (!ours(package)) return s_player_settings_original->feature_set_option(user, package, feature, key, value);
  s_player_settings_error.clear();
  const PlayerSettingSpec* spec = key ? player_setting_named(key) : nullptr;
  const Page* page = page_of_feature(feature);
  // The null tests come first because the later ones dereference spec and page and build a
  // std::string from value. The key must also belong to the page it was sent under:
  // "video.fov_scale" sent with the feature "general" is refused.
  if (!spec || !value || !page || std::strcmp(spec->page, page->name) != 0 || !player_setting_value_ok(*spec, value)) {
    s_player_settings_error = "That setting value is not valid.";
    return 0;
  }
  // The file is read afresh for each change, so the one new value is laid over what the file holds
  // now, not over what it held when the pages were set up.
  UserSettings settings = load_user_settings(s_player_settings_path);
  if (settings.parse_failed) {
    s_player_settings_error = "Settings file changed and is invalid. Fix it before saving.";
    return 0;
  }
  player_setting_typed_set(settings, key, value);
  bool kept = false;
  std::string why;
  // A false result together with `kept` is not an error: the file was deliberately left alone, and
  // the change goes on into s_unsaved_values below. Any other false result refuses the change.
  if (!save_user_settings(s_player_settings_path, settings, &why, &kept, true) && !kept) {
    s_player_settings_error = "Could not save settings.toml.";
    return 0;
  }
  // A kept file (said once, with how to have it taken) holds the player's own values: the change
  // then lasts for this run, in the pages and in the game it starts.
  if (kept) s_unsaved_values[key] = value;
  else s_unsaved_values.erase(key);
  // Reached by saved and kept changes alike, so the row shows the new value in both cases.
  s_player_setting_values[key] = value;
  return 1;
}

// The whole text must be a number: for "1.5x" strtod stops at the x and the result is false. Empty
// text is refused first, because strtod would leave `end` on the final null and it would pass as
// 0. `out` may be written even when the result is false.
bool parse_double(const std::string& text, double& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  out = std::strtod(text.c_str(), &end);
  return end && *end == '\0';
}

}  // namespace

// The result points into one of the constant tables, so it stays valid and must not be freed.
const PlayerSettingSpec* player_setting_named(const std::string& id) {
  const PlayerSettingSpec* found = nullptr;
  each_player_setting([&](const PlayerSettingSpec& s) {
    if (!found && player_setting_id(s) == id) found = &s;
  });
  return found;
}

bool player_setting_value_ok(const PlayerSettingSpec& spec, const std::string& text) {
  return player_setting_valid(spec, text);
}

// Returns false and leaves `text` alone when the record holds no value for the id.
// player_settings_configure and player_settings_merge rely on that to keep the value they already
// have.
bool player_setting_typed_get(const UserSettings& s, const std::string& id, std::string& text) {
  char buf[64];
  auto number = [&](bool has, double v) {
    if (!has) return false;
    // 17 significant digits are enough for a double to read back as exactly the same value. The
    // price is a long text for some numbers: 0.1 becomes "0.10000000000000001", while 1.5 stays
    // "1.5".
    std::snprintf(buf, sizeof buf, "%.17g", v);
    text = buf;
    return true;
  };
  auto flag = [&](bool has, bool v) {
    if (!has) return false;
    text = v ? "true" : "false";
    return true;
  };
  if (id == "video.fov_scale") return number(s.has_fov_scale, s.fov_scale);
  if (id == "controller.mouse_sensitivity") return number(s.has_mouse_sensitivity, s.mouse_sensitivity);
  if (id == "video.fast_boot") return flag(s.has_fast_boot, s.fast_boot);
  if (id == "video.bios_hle") return flag(s.has_bios_hle, s.bios_hle);
  if (id == "video.low_latency_input") return flag(s.has_low_latency_input, s.low_latency_input);
  if (id == "controller.mouse_capture") return flag(s.has_mouse_capture, s.mouse_capture);
  if (id == "memcard.dir") {
    if (!s.has_memcard_dir) return false;
    text = s.memcard_dir.string();  // paths are UTF-8 bytes on Linux
    return true;
  }
  // Ids without a typed member are looked up as stored, with no validity test;
  // apply_extra_player_settings tests them before use.
  const auto it = s.extra_settings.find(id);
  if (it == s.extra_settings.end()) return false;
  text = it->second;
  return true;
}

// The counterpart of player_setting_typed_get, for text that has already been checked. A number
// that does not parse clears its has_ flag and keeps the old member, and a switch is on for
// exactly "true" and off for other text.
void player_setting_typed_set(UserSettings& s, const std::string& id, const std::string& text) {
  double v = 0;
  if (id == "video.fov_scale") {
    s.has_fov_scale = parse_double(text, v);
    if (s.has_fov_scale) s.fov_scale = v;
  } else if (id == "controller.mouse_sensitivity") {
    s.has_mouse_sensitivity = parse_double(text, v);
    if (s.has_mouse_sensitivity) s.mouse_sensitivity = v;
  } else if (id == "video.fast_boot") {
    s.has_fast_boot = true;
    s.fast_boot = text == "true";
  } else if (id == "video.bios_hle") {
    s.has_bios_hle = true;
    s.bios_hle = text == "true";
  } else if (id == "video.low_latency_input") {
    s.has_low_latency_input = true;
    s.low_latency_input = text == "true";
  } else if (id == "controller.mouse_capture") {
    s.has_mouse_capture = true;
    s.mouse_capture = text == "true";
  } else if (id == "memcard.dir") {
    // A folder picker's answer may end in the "." of the folder it opened: kept, shown and
    // written as the plain folder.
    std::filesystem::path dir = std::filesystem::path(text).lexically_normal();
    // "/cards/." is normalized to "/cards/", which has no file name, and parent_path() then gives
    // "/cards". The has_relative_path() test leaves the root "/" and an empty path as they are.
    if (!dir.has_filename() && dir.has_relative_path()) dir = dir.parent_path();
    s.has_memcard_dir = true;
    s.memcard_dir = dir;
  } else {
    s.extra_settings[id] = text;
  }
}

// Expects the mods' own table. Given the wrapped one, the slots would forward to themselves
// without end. The result is one static table, so a later call changes what an earlier caller
// holds.
TessilLauncherCModProvider* player_settings_provider(const TessilLauncherCModProvider* mods) {
  if (!mods) return nullptr;
  // The slots below forward to these five without testing them, so a table that lacks one is
  // handed back as it came, without the player pages.
  if (!mods->feature_count || !mods->feature_get || !mods->feature_option_get || !mods->feature_enable ||
      !mods->feature_set_option)
    return const_cast<TessilLauncherCModProvider*>(mods);
  s_player_settings_original = mods;
  // The copy carries over the slots that are not replaced below, so they still reach the mods'
  // functions directly.
  s_player_settings_provider = *mods;
  TessilLauncherCModProvider& p = s_player_settings_provider;
  p.error = player_settings_error;
  p.feature_count = player_settings_count;
  p.feature_get = player_settings_feature;
  p.feature_option_get = player_settings_option;
  p.feature_choice_get = player_settings_choice;
  p.feature_enable = player_settings_enable;
  p.feature_set_option = player_settings_set;
  return &p;
}

void player_settings_configure(const std::filesystem::path& settings_toml, std::map<std::string, std::string> baseline) {
  if (settings_toml != s_player_settings_path) s_unsaved_values.clear();  // another file's
  s_player_settings_path = settings_toml;
  s_player_setting_values = std::move(baseline);
  const UserSettings settings = load_user_settings(settings_toml);
  each_player_setting([&](const PlayerSettingSpec& spec) {
    std::string text;
    const std::string id = player_setting_id(spec);
    if (player_setting_typed_get(settings, id, text)) s_player_setting_values[id] = text;
  });
  // Must come last, because a kept file still holds the old values of these settings and would
  // otherwise win.
  for (const auto& [id, text] : s_unsaved_values) s_player_setting_values[id] = text;
}

const std::map<std::string, std::string>& player_settings_values() { return s_player_setting_values; }

// Needs the path from player_settings_configure. Settings that are absent from both the file and
// the unsaved changes keep the value the caller's record came with.
void player_settings_merge(UserSettings& settings) {
  const UserSettings stored = load_user_settings(s_player_settings_path);
  each_player_setting([&](const PlayerSettingSpec& spec) {
    std::string text;
    const std::string id = player_setting_id(spec);
    if (player_setting_typed_get(stored, id, text)) player_setting_typed_set(settings, id, text);
  });
  for (const auto& [id, text] : s_unsaved_values) player_setting_typed_set(settings, id, text);
}

namespace {

// The settings that act on the runtime themselves rather than through the enhancement request:
// the session's video switches (the game window hands them to the renderer) and the pad state.
// `text` has passed the setting's validity rules.
void apply_direct_player_setting(const std::string& id, const std::string& text) {
  HostVideoSwitches& v = host_video();
  const bool on = text == "true";
  // A text that does not parse as a decimal whole number leaves the target as it was.
  auto whole = [&](int& out) {
    if (auto n = cvx::platform::parse_i32(text, cvx::platform::NumberNotation::decimal)) out = *n;
  };
  // The mark records that the player has chosen, so a chosen "false" can be told from a setting
  // that was not given.
  auto marked = [&](bool& value, bool& mark) {
    value = on;
    mark = true;
  };
  // An id without a branch in this chain changes nothing here; its value has already gone to
  // psx_host_enh_player_set.
  if (id == "video.texture_lod") v.texture_lod = text == "off" ? 0 : 1;
  else if (id == "video.anisotropic_filtering") whole(v.aniso);
  else if (id == "video.accurate_blending") v.accurate_blending = on;
  else if (id == "video.fmv_chroma_smoothing") v.fmv_chroma = on;
  else if (id == "video.texture_window_batching") v.texture_window_batching = on;
  else if (id == "video.frame_generation_method") v.frame_generation_method = text == "redraw" ? 0 : 1;
  else if (id == "video.match_display_max_lines") whole(v.match_max_lines);
  else if (id == "video.supersample_disable_at_lines") whole(v.ss_disable_at_lines);
  else if (id == "video.geometry_correction") marked(v.geometry_correction, v.geometry_set);
  else if (id == "video.perspective_texturing") marked(v.perspective_texturing, v.texture_set);
  else if (id == "video.pgxp_cpu_mode") marked(v.pgxp_cpu_mode, v.cpu_mode_set);
  else if (id == "video.pgxp_culling") marked(v.pgxp_culling, v.culling_set);
  else if (id == "video.pgxp_position_fallback") marked(v.pgxp_position_fallback, v.pgxp_position_fallback_set);
  else if (id == "video.pgxp_preserve_projection") v.pgxp_preserve_projection = on;
  else if (id == "video.pgxp_depth_buffer") v.pgxp_depth_buffer = on;
  else if (id == "video.pgxp_color_correction") v.pgxp_color_correction = on;
  else if (id == "video.pgxp_seam") v.pgxp_seam = text == "wide" ? 2 : text == "fine" ? 1 : 0;
  else if (id == "video.pgxp_tolerance") {
    v.pgxp_tolerance = std::strtod(text.c_str(), nullptr);
    v.pgxp_tolerance_set = true;
  } else if (id == "video.pgxp_depth_threshold") {
    v.pgxp_depth_threshold = static_cast<float>(std::strtod(text.c_str(), nullptr));
  } else if (id == "controller.anti_deadzone") {
    whole(controller_anti_deadzone);
  } else if (id == "controller.experimental_jogcon_force_feedback_invert") {
    g_jogcon_ffb_invert = on ? 1 : 0;
  } else if (id == "controller.select_shortcuts" && !on) {
    // The Select chords stay a title's to allow: the player can only turn them off.
    apply_title_pad_shortcuts(false, "", "");
  }
}

// An internal resolution of 2..32 written without its "x" is taken as that scale (see
// psx_host_enh_parse_internal_resolution); said once a run, with what to write instead.
void say_scale_without_x(const std::string& text) {
  static bool said = false;
  // Two digits at most keeps atoi far from overflow, and a text with its "x", such as "4x", leaves
  // here. "4" goes on and is reported as 4x, while "1" and "33" fall outside the range below.
  // `said` is set just before printing, so a text that does not qualify does not use up the
  // message.
  if (said || text.empty() || text.size() > 2 || text.find_first_not_of("0123456789") != std::string::npos) return;
  const int n = std::atoi(text.c_str());
  if (n < 2 || n > 32) return;
  said = true;
  std::printf("corvantix: settings.toml: [video] internal_resolution = %d is taken as %dx (a count of lines starts at "
              "240, the game's own picture; write \"%dx\" for a scale)\n",
              n, n, n);
}

}  // namespace

void apply_extra_player_settings(const UserSettings& settings, bool& keep_intro, int& audio_buffer_ms) {
  // Starts from a clean request, so a setting removed since an earlier call does not linger.
  psx_host_enh_player_clear();
  // What only the player's value sets starts unset again (the launcher's pages may have cleared it).
  HostVideoSwitches& v = host_video();
  v.cpu_mode_set = v.culling_set = false;
  v.pgxp_culling = false;
  for (const auto& spec : kExtraPlayerSettings) {
    const std::string id = player_setting_id(spec);
    const auto it = settings.extra_settings.find(id);
    // A missing or invalid value is passed over, so one bad entry does not stop the others.
    // keep_intro and audio_buffer_ms then keep what the caller put in them.
    if (it == settings.extra_settings.end() || !player_setting_valid(spec, it->second)) continue;
    psx_host_enh_player_set(id.c_str(), it->second.c_str());
    if (id == "video.internal_resolution") say_scale_without_x(it->second);
    apply_direct_player_setting(id, it->second);
    if (id == "runtime.bios_hle_keep_intro") keep_intro = it->second == "true";
    if (id == "audio.buffer_ms") {
      if (auto ms = cvx::platform::parse_i32(it->second, cvx::platform::NumberNotation::decimal)) audio_buffer_ms = *ms;
    }
  }
}

}  // namespace CorvantixV4
