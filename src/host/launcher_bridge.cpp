// The host functions the launcher library calls. They run on the main thread (the launcher
// window's thread) and report every problem as an answer in the caller's record.
#include "host/launcher_bridge.h"
#include "mods/mod_launcher_provider.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>

#include "core/fntrace.h"
#include "disc/disc_identity.h"
#include "host/bios_resolve.h"
#include "disc/disc_roster.h"
#include "host/regional.h"
#include "host/runtime_files.h"
#include "host/start_refusal.h"
#include "launcher/launcher_checksums.h"
#include "launcher/launcher_model.h"
#include "core/bios_module.h"
#include "machine/bios_registry.h"
#include "platform/regular_file.h"
#include "platform/process_info.h"
#include "sio/memcard.h"

namespace CorvantixV4 {
namespace {

// Set through launcher_bridge_set_disc_expectation and read by ae_disc_verify; the default value
// holds no serial, CRC or netplay demand. No lock guards these globals, because the bridge runs on
// the main thread.
LauncherDiscExpectation g_expect;
std::string g_launcher_disc_path;
std::string g_session_disc_fp;
// True needs both a netplay match and a non-empty fingerprint; a failed check of the required
// content takes it back.
bool g_session_netplay_disc_ok = false;
std::string g_tui_keybinds_path;
std::string g_tui_config_ini_path;

constexpr long long kBiosBytes = 524288;
constexpr const char* kBiosLabel = ".BIN";

// Fills a fixed field of a launcher record: text longer than N - 1 bytes is cut, and the result is
// terminated either way. The text goes through "%s", so a percent sign in a path or message is not
// read as a format.
template <size_t N>
void put(char (&dst)[N], const std::string& text) {
  std::snprintf(dst, N, "%s", text.c_str());
}

// Empty when the executable's path is unknown; check_bios_file then treats BIOS modules as
// unsupported and leaves a relative path relative to the working directory.
std::string program_folder() {
  const auto exe = cvx::platform::executable_path();
  if (exe.path.empty()) return std::string();
  return std::filesystem::path(exe.path).parent_path().string();
}

void bios_message(TessilLauncherCBiosVerify* out, const std::string& text) { put(out->message, text); }

// Decides whether a player's BIOS file can be used, going from the build's abilities to file kind,
// size, content and identity. The caller has zeroed the record, so an early return that only
// writes a message leaves usable at 0, which means refusal.
void check_bios_file(const char* path, TessilLauncherCBiosVerify* out) {
  const std::string folder = program_folder();
  const bool modules = !folder.empty() && psx_bios_module_supported(folder.c_str());
  // With an empty registry there is nothing to compare a file with, so a readable file of the
  // right size is accepted further down.
  const bool none_registered = psx_bios_registry_seeded_count() == 0;
  // A build that only carries its bundled OpenBIOS cannot use a player's file: say so, so the
  // launcher blocks PLAY instead of dropping the choice at the start.
  if (!modules && !none_registered && !psx_bios_has_selectable()) {
    out->usable = 0;
    out->needs_prepare = 0;
    return bios_message(out, "This build runs its bundled OpenBIOS only; a retail BIOS cannot be selected. Clear "
                             "the BIOS field to play.");
  }
  std::filesystem::path file(path);
  // Resolved against the program's folder, so the answer does not depend on the directory the
  // program was started from.
  if (file.is_relative() && !folder.empty()) file = std::filesystem::path(folder) / file;
  // Asked before opening: a FIFO would hold the launcher until something writes into it.
  switch (cvx::platform::probe_regular_file(file.string())) {
  case cvx::platform::RegularFileStatus::kRegular: break;
  case cvx::platform::RegularFileStatus::kNotRegular: return bios_message(out, "BIOS is not a regular file.");
  default: return bios_message(out, "BIOS file not found.");
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) return bios_message(out, "BIOS file not found.");
  in.seekg(0, std::ios::end);
  // tellg gives -1 when the seek failed; the size test refuses that too, with "got -1" in the
  // message.
  const long long size = static_cast<long long>(in.tellg());
  if (size != kBiosBytes) {
    char text[160];
    std::snprintf(text, sizeof text, "BIOS must be exactly %lld bytes (got %lld). Use %s.", kBiosBytes, size, kBiosLabel);
    return bios_message(out, text);
  }
  std::vector<char> data(kBiosBytes);
  in.seekg(0);
  if (!in.read(data.data(), kBiosBytes)) return bios_message(out, "Failed to read BIOS file.");
  uint32_t crc = 0;
  uint64_t file_size = 0;
  const PsxBiosBackend* backend = bios_backend_for_file(file, &crc, &file_size);
  crc = tessilui_crc32_compute(data.data(), data.size());
  // Provisional answer: it stands if the next test accepts the file, and is replaced when the
  // module lookup finds an id or the file is refused.
  out->identity_unknown = 1;
  char text[160];
  std::snprintf(text, sizeof text, "CRC32 %08X (not a BIOS this build knows by name).", crc);
  bios_message(out, text);
  if (none_registered || backend) {
    out->usable = 1;
    return;
  }
  // Module support lets a build take a BIOS it was not built with. A known file that is already
  // cached is usable at once; one not yet cached leaves usable at 0 and asks for the prepare step.
  // Without module support the lookup is skipped and the file ends in the refusal below.
  const char* known = modules ? psx_bios_module_known_id(crc, uint32_t(kBiosBytes)) : nullptr;
  if (known) {
    out->identity_unknown = 0;
    if (psx_bios_module_is_cached(file.string().c_str(), folder.c_str())) {
      out->usable = 1;
      out->needs_prepare = 0;
      std::snprintf(text, sizeof text, "%s (CRC OK, ready).", known);
    } else {
      out->needs_prepare = 1;
      std::snprintf(text, sizeof text,
                    "%s (CRC OK). Prepare it once for this build (about a minute); then it is ready every launch.",
                    known);
    }
    return bios_message(out, text);
  }
  out->needs_prepare = 0;
  bios_message(out, "This BIOS is not compiled into this build and cannot be added to it. Use one this build "
                    "accepts, or clear the field for OpenBIOS.");
}

// Values other than 1 and 2 read as refused, so a verdict left at 0 is not logged as ok.
const char* verdict_word(int verdict) {
  return verdict == 1 ? "ok" : verdict == 2 ? "warning" : "refused";
}

}  // namespace

void launcher_bridge_set_disc_expectation(const LauncherDiscExpectation& expect) { g_expect = expect; }
const std::string& launcher_bridge_last_disc_path() { return g_launcher_disc_path; }
const std::string& launcher_bridge_session_disc_fingerprint() { return g_session_disc_fp; }
bool launcher_bridge_session_netplay_disc_ok() { return g_session_netplay_disc_ok; }
bool launcher_bridge_openbios_allowed() { return true; }

void ae_tui_set_sidecar_paths(const char* argv0) {
  // The same files the game reads (beside the program as the kernel names it).
  g_tui_keybinds_path = sidecar_cfg_path(argv0, "keybinds.ini").string();
  g_tui_config_ini_path = sidecar_cfg_path(argv0, "config.ini").string();
}

const std::string& launcher_bridge_keybinds_path() { return g_tui_keybinds_path; }
const std::string& launcher_bridge_config_ini_path() { return g_tui_config_ini_path; }

// Trims and lower-cases the text before comparing, so " Mouse " counts as "mouse" and gives 3 if
// allowed, else 0. A mouse or GunCon that is not allowed becomes none instead of falling through
// to the gamepad answer, which takes the remaining texts as device names.
int launcher_source_from_device(const std::string& device, bool allow_mouse, bool allow_guncon) {
  size_t a = 0, b = device.size();
  while (a < b && std::isspace(static_cast<unsigned char>(device[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(device[b - 1]))) --b;
  std::string t = device.substr(a, b - a);
  for (char& c : t) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (t.empty() || t == "none") return 0;
  if (t == "keyboard") return 1;
  if (t == "mouse") return allow_mouse ? 3 : 0;
  if (t == "guncon") return allow_guncon ? 4 : 0;
  return 2;
}

}  // namespace CorvantixV4

using namespace CorvantixV4;

extern "C" {

// Compares the caller's system_name with the aliases of one system after another and fills the
// record for the first match. A branch writes only the fields it names; the others keep what the
// caller put there, so the caller must initialise the record first.
void launcher_profile_apply(TessilLauncherCGameInfo* gi) {
  if (!gi) return;
  const char* name = gi->system_name ? gi->system_name : "";
  auto is = [&](std::initializer_list<const char*> aliases) {
    for (const char* a : aliases)
      if (lps_streq_ci(name, a)) return true;
    return false;
  };
  // Replaces the alias by the display name. The pointers are stored without copying the text, so
  // they must point to storage that outlives the call, as string literals do.
  auto row = [&](const char* system_name, const char* id, const char* noun) {
    gi->system_name = system_name;
    gi->system_id = id;
    gi->media_noun = noun;
  };
  if (is({"cdi", "cd-i"})) {
    row("PHILIPS CD-I", "cdi", "Disc");
    gi->max_players = 1;
    gi->bios_offered = 1;
    gi->binds_in_settings = 1;
  } else if (is({"ps2", "playstation2"})) {
    row("PLAYSTATION 2", "ps2", "Disc");
    // The zeroes matter as much as the ones: an option the caller had switched on would otherwise
    // stay offered.
    gi->widescreen_offered = 0;
    gi->max_players = 2;
    gi->pad_modes_offered = 1;
    gi->pad_mode_selectable = 0;
    gi->fixed_pad_mode = 1;
    gi->bios_offered = 0;
    gi->deadzone_steps = 1;
    gi->aspect_mask = gi->window_size_offered = gi->renderer_offered = gi->internal_resolution_offered = 0;
    gi->antialiasing_offered = gi->texture_filter_offered = gi->screen_kind_offered = 0;
    gi->frame_interpolation_offered = 0;
    gi->spu_hq_offered = gi->skip_fmv_offered = gi->reserved_a = gi->binding_list_hidden = 0;
    gi->rewind_offered = gi->fmv_filter_offered = 0;
  } else if (is({"psx", "ps1", "playstation"})) {
    row("PLAYSTATION", "psx", "Disc");
    gi->widescreen_offered = 0;
    gi->pad_modes_offered = gi->pad_mode_selectable = 1;
    gi->aspect_mask = 0;
    gi->window_size_offered = gi->renderer_offered = 1;
    gi->internal_resolution_offered = 0;
    gi->antialiasing_offered = gi->texture_filter_offered = gi->screen_kind_offered = 0;
    gi->frame_interpolation_offered = 0;
    gi->spu_hq_offered = gi->skip_fmv_offered = 0;
    gi->reserved_a = 1;
    gi->bios_offered = gi->deadzone_steps = 1;
    gi->rewind_offered = 0;
    gi->vsync_offered = 1;
    gi->fmv_filter_offered = gi->scanlines_offered = 0;
    gi->linear_filter_hidden = gi->smooth_motion_hidden = 1;
  } else if (is({"snes", "sfc", "supernintendo"})) {
    row("SUPER NINTENDO", nullptr, "ROM");
    gi->widescreen_offered = 1;
  } else if (is({"gba", "gameboyadvance"})) {
    row("GAME BOY ADVANCE", "gba", "ROM");
    gi->max_players = 1;
    gi->screen_kind_offered = gi->bios_offered = gi->integer_scale_offered = gi->scanlines_offered = 1;
  } else if (is({"n64", "nintendo64"})) {
    row("NINTENDO 64", "n64", "ROM");
    gi->renderer_offered = gi->internal_resolution_offered = gi->antialiasing_offered = 1;
  } else if (is({"nes", "famicom", "nintendoentertainmentsystem"})) {
    row("NINTENDO ENTERTAINMENT SYSTEM", "nes", "ROM");
    gi->renderer_offered = gi->integer_scale_offered = gi->hd_pack_offered = 1;
  } else if (is({"genesis", "megadrive", "md", "segagenesis"})) {
    row("SEGA GENESIS", "genesis", "ROM");
    gi->widescreen_offered = gi->pad_modes_offered = gi->pad_mode_selectable = 1;
  } else if (is({"gbc", "gameboycolor", "cgb"})) {
    row("GAME BOY COLOR", "gbc", "ROM");
    gi->max_players = 1;
    gi->screen_kind_offered = 1;
  } else if (is({"gb", "gameboy", "dmg"})) {
    row("GAME BOY", "gb", "ROM");
    gi->max_players = 1;
    gi->screen_kind_offered = 1;
  } else if (is({"nds", "nintendods", "ds"})) {
    // Static, because the record keeps pointers to these arrays after the function has returned.
    // assist_count must match the number of labels.
    static const char* const kNdsAssist[2] = {"Swap screens", "Toggle stylus"};
    static const int32_t kNdsKeys[16] = {0};
    static const int32_t kNdsPad[16] = {0};
    row("NINTENDO DS", "nds", "ROM");
    gi->max_players = 1;
    gi->bios_offered = gi->internal_resolution_offered = gi->antialiasing_offered = 1;
    gi->binds_in_settings = gi->virtual_stylus_offered = 1;
    gi->assist_labels = kNdsAssist;
    gi->assist_count = 2;
    gi->assist_default_keys = kNdsKeys;
    gi->assist_default_pad = kNdsPad;
  } else if (is({"3do"})) {
    row("3DO", nullptr, "Disc");
    gi->max_players = 1;
    gi->bios_offered = 1;
    gi->aspect_mask = 1;
  } else if (is({"smsgg", "sms", "gg"})) {
    row("MASTER SYSTEM", nullptr, "ROM");
  } else if (is({"vb", "virtualboy"})) {
    row("VIRTUAL BOY", nullptr, "ROM");
  } else {
    // An unrecognised system keeps its own name but loses its id and is described as a ROM system;
    // its options stay as the caller set them.
    gi->system_id = nullptr;
    gi->media_noun = "ROM";
  }
}

// Verdict 1 is a yes, 2 a warning and 3 a refusal. The return value only tells whether the record
// was filled: a refused disc still returns 1, while a null argument or an empty path returns 0 and
// touches nothing. The regional choice comes first, then identity and serial, then the required
// content, which can overrule a good verdict.
int32_t ae_disc_verify(const char* path, TessilLauncherCDiscVerify* out) {
  if (!path || !*path || !out) return 0;
  g_launcher_disc_path = path;
  // The mod screens show the digest a package targets while the player is still choosing.
  mod_launcher_note_disc(path);
  // The cleared note also lets the end of the function see whether a reason has already been
  // written.
  std::memset(out, 0, sizeof *out);

  // Before the game starts, the regional step can settle the answer alone: 1 accepts the disc and
  // asks for a handover, 0 goes on with the normal check, and other values refuse the disc.
  if (!fntrace_is_game_started()) {
    const int regional_answer = regional::picked(path);
    if (regional_answer == 1) {
      out->verdict = 1;
      out->handover = 1;
      return 1;
    }
    if (regional_answer != 0) {
      out->verdict = 3;
      return 1;
    }
  }

  std::vector<std::filesystem::path> roster(g_expect.roster.begin(), g_expect.roster.end());
  // A negative position means the image is not a listed disc. program_discs counts from 1, so
  // position 0 is looked up there as 1.
  const int position = roster.empty() ? -1 : disc_roster_index(roster, path);
  std::string expected = g_expect.serial;
  if (!g_expect.disc_serials.empty()) {
    const bool program_disc =
        g_expect.program_discs.empty() ||
        std::find(g_expect.program_discs.begin(), g_expect.program_discs.end(), position + 1) !=
            g_expect.program_discs.end();
    if (position >= 0 && !program_disc) expected = g_expect.serial;
    else if (position >= 0 && size_t(position) < g_expect.disc_serials.size()) expected = g_expect.disc_serials[size_t(position)];
    else expected.clear();
  }

  NetplayDiscExpect netplay_expect;  // nothing this build's netplay surface asks for yet
  const DiscIdentity id = identify_disc(path, expected, g_expect.crc, g_expect.has_crc, g_expect.has_crc,
                                        g_expect.netplay_available ? &netplay_expect : nullptr);
  // Shows the expected serial when none was read from the image; a failed match below puts back
  // what the disc really holds, even if that is empty.
  put(out->serial, id.serial.empty() ? expected : id.serial);
  put(out->region, id.region);
  out->recognised = id.has_iso9660;

  bool serial_failed = false, roster_failed = false;
  std::string expected_text;
  if (id.serial_expected) {
    if (!id.serial_matches) put(out->serial, id.serial);
    serial_failed = !id.serial_matches;
    if (id.image_opened && id.has_iso9660) {
      out->serial_verdict = id.serial_matches ? 1 : 2;
      put(out->expected_serial, expected);
      expected_text = expected;
    }
  } else if (id.has_iso9660 && position < 0 && !g_expect.disc_serials.empty() &&
             std::all_of(g_expect.disc_serials.begin(), g_expect.disc_serials.end(),
                         [](const std::string& s) { return !s.empty(); })) {
    // The image is not in the roster by path, so its serial is compared with the whole list. This
    // needs a complete list, since a disc with an unknown serial could not be told from a wrong
    // one. An empty key of the image matches nothing.
    const std::string key = disc_roster_serial_key(id.serial);
    bool match = false;
    std::vector<std::string> keys;
    for (const std::string& s : g_expect.disc_serials) {
      keys.push_back(disc_roster_serial_key(s));
      match = match || (!key.empty() && keys.back() == key);
    }
    out->serial_verdict = match ? 1 : 2;
    roster_failed = !match;
    std::string joined;
    for (size_t i = 0; i < keys.size(); ++i) joined += (i ? "," : "") + keys[i];
    put(out->expected_serial, joined);
    expected_text = out->expected_serial;
  }

  if (g_expect.netplay_available) {
    out->verdict_extra = id.track_count;
    out->exact_match = id.netplay_ok;
    put(out->fingerprint, id.toc_fingerprint);
    put(out->note, id.message);
    g_session_disc_fp = id.toc_fingerprint;
    g_session_netplay_disc_ok = id.netplay_ok && !id.toc_fingerprint.empty();
  } else {
    out->exact_match = 1;
    // Cleared so that the fingerprint of a disc checked earlier does not stay behind.
    g_session_disc_fp.clear();
    g_session_netplay_disc_ok = false;
  }

  // The first case that holds wins, worst first, so a truncated image with the right serial still
  // gets 3. A wrong CRC is only a warning here, and counts only when a CRC was both expected and
  // computed; a netplay mismatch is a warning as well.
  if (!id.image_opened || !id.has_iso9660 || id.truncated || serial_failed || roster_failed) out->verdict = 3;
  else if (id.crc_expected && id.crc_computed && !id.crc_matches) out->verdict = 2;
  else if (g_expect.netplay_available) out->verdict = id.netplay_ok ? 1 : 2;
  else out->verdict = 1;
  // Written after the netplay note and replaces it, so the player reads about the cut copy
  // instead.
  if (id.truncated) put(out->note, disc_cut_short_reason(id));

  std::string required_message;
  if (!required_disc_sha256().empty() || !required_disc_fps().empty()) {
    // A mismatch turns even an ok into 3 and withdraws netplay. The stock sentence is set after
    // the note was written, so with an empty message the note stays empty here and receives that
    // sentence through the reason below.
    if (!required_disc_content_matches(path, required_disc_sha256(), &required_message, required_disc_fps())) {
      out->verdict = 3;
      out->exact_match = 0;
      g_session_netplay_disc_ok = false;
      put(out->note, required_message);
      if (required_message.empty()) required_message = "the disc is not the required content";
    } else {
      required_message.clear();
    }
  }

  // One reason is chosen by priority: required content, the identity's own message, a failed
  // serial, then netplay.
  std::string reason = !required_message.empty()                 ? required_message
                       : !id.message.empty()                      ? id.message
                       : (serial_failed || roster_failed)         ? std::string("the disc does not carry the expected serial")
                                                                  : id.netplay_message;
  // The launcher shows the reason of a verdict that is not a plain yes, netplay offered or not.
  if (out->verdict != 1 && !reason.empty() && !out->note[0]) put(out->note, reason);
  char summary[512];
  std::snprintf(summary, sizeof summary, "verdict=%s serial=%s expected=%s tracks=%d%s%s", verdict_word(out->verdict),
                id.serial.c_str(), expected_text.c_str(), id.track_count, reason.empty() ? "" : "; ", reason.c_str());
  psx_start_note_launcher("disc", summary);
  return 1;
}

// An empty path asks about playing without a player's file. Exceptions become the message, because
// they must not cross into the C caller; a non-null record always gets the answer 1, usable or
// not.
int32_t ae_bios_verify(const char* path, TessilLauncherCBiosVerify* out) {
  if (!out) return 0;
  std::memset(out, 0, sizeof *out);
  try {
    if (path && *path) {
      check_bios_file(path, out);
    } else if (!launcher_bridge_openbios_allowed()) {
      std::snprintf(out->message, sizeof out->message, "PlayStation BIOS required (%s).", kBiosLabel);
    } else if (psx_bios_bundled()) {
      out->usable = 1;
      bios_message(out, "Using bundled OpenBIOS.");
    } else if (psx_bios_has_selectable()) {
      // Nothing is bundled, but the build has a BIOS to select, so the player must pick a file and
      // usable stays 0.
      std::snprintf(out->message, sizeof out->message, "PlayStation BIOS required (%s).", kBiosLabel);
    } else {
      out->usable = 1;
      std::snprintf(out->message, sizeof out->message,
                    "OpenBIOS will be emitted on Generate & rebuild (optional: pick %s). Play uses build-release/ "
                    "after rebuild.",
                    kBiosLabel);
    }
  } catch (const std::exception& e) {
    std::snprintf(out->message, sizeof out->message, "BIOS check failed: %s", e.what());
  } catch (...) {
    bios_message(out, "BIOS check failed.");
  }
  psx_start_note_launcher("bios", out->message);
  return 1;
}

// Returns 0 without touching the record when an argument is missing or the card cannot be
// summarised, so the caller must not read the record then.
int32_t ae_memcard_inspect(const char* path, TessilLauncherCMemcard* out) {
  if (!path || !*path || !out) return 0;
  MemcardSummary s;
  if (memcard_summary_path(path, &s) != 0) return 0;
  out->formatted = s.formatted;
  out->used_blocks = s.used_blocks;
  for (int i = 0; i < 15; ++i) out->block_used[i] = s.in_use[i];
  return 1;
}

}  // extern "C"
