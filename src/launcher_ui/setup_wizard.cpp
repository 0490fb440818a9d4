// The first-run set-up wizard: a modal over everything while the host's set-up flow says that the
// build tools, the BIOS, the game file or a prepare step are still missing. It keeps no state of its
// own; every frame re-reads the model, and long work runs as a model job while the progress modal
// stands in for the wizard. Hosts without set-up callbacks (this program) never open it.
#include "launcher_ui/setup_wizard.h"

#include <SDL.h>
#include <strings.h>

#include <cfloat>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/launcher_services.h"
#include "launcher_ui/game_panel.h"
#include "launcher_ui/imgui_compat.h"
#include "launcher_ui/launcher_views.h"
#include "launcher_ui/launcher_widgets.h"
#include "launcher_ui/pick_requests.h"
#include "launcher_ui/setup_progress.h"

// Addresses of the toolchain's project and releases pages and of the disc-dumping tool; a build may
// point them elsewhere.
#ifndef CVX_TOOLCHAIN_REPO_URL
#define CVX_TOOLCHAIN_REPO_URL "https://github.com/Pellmoor/halvorn-toolchains"
#endif
#ifndef CVX_TOOLCHAIN_RELEASES_URL
#define CVX_TOOLCHAIN_RELEASES_URL "https://github.com/Pellmoor/halvorn-toolchains/releases"
#endif
#ifndef CVX_REDUMPER_URL
// An override must be a string literal, because draw_disc_set() joins it to the neighbouring
// literals at compile time.
#define CVX_REDUMPER_URL "https://github.com/superg/redumper"
#endif

namespace cvx::launcher_ui {

namespace {

// Title and ImGui ID in one: OpenPopup, BeginPopupModal and IsPopupOpen must all be given the same
// string.
const char* const kPopup = "First-run setup";
// draw_disc_set() passes the number of these patterns as a literal 6, so a pattern added or
// removed here needs that number changed too.
const char* const kDiscPatterns[] = {"*.cue", "*.bin", "*.img", "*.iso", "*.car", "*.chd"};
const char* const kPsxDiscPatterns[] = {"*.cue", "*.bin", "*.car"};
const char* const kRawDumpPatterns[] = {"*.cue", "*.iso", "*.bin", "*.img", "*.car", "*.chd", "*.*"};

const char* tr(const char* text) { return launcher_i18n_text(text); }

bool nonempty(const char* s) { return s && *s; }

// The attribute makes the compiler check the arguments against the format. tfmt() has no such
// check, as its format is known only after translation.
std::string fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string fmt(const char* format, ...) {
  // Longer results are cut at 1023 bytes; vsnprintf terminates the text in either case.
  char buf[1024];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  return buf;
}

// Formats a text that passes through the translation hook first.
template <typename... Args>
std::string tfmt(const char* format, Args... args) {
  // The translated text becomes the format, so a translation has to keep the same conversions in
  // the same order as the English one.
  char buf[1024];
  std::snprintf(buf, sizeof buf, tr(format), args...);
  return buf;
}

// The text is drawn unformatted, so a "%" in a file name or a job message is not taken for a
// conversion.
void colored(const LngColor& c, const std::string& text) {
  ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(c));
  ImGui::TextUnformatted(text.c_str());
  ImGui::PopStyleColor();
}

// Refers to the item drawn last, so it must directly follow that item. Hovering counts on disabled
// items too, which lets a greyed-out button explain itself.
void tooltip(const char* text) {
  if (nonempty(text) && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", text);
}

// A button that may be disabled; a disabled one explains itself through `why` on hover.
bool button(const std::string& label, ImVec2 size, bool enabled = true, const char* why = nullptr) {
  if (!enabled) ImGui::BeginDisabled();
  const bool pressed = ImGui::Button(label.c_str(), size);
  if (!enabled) {
    ImGui::EndDisabled();
    tooltip(why);
  }
  return pressed && enabled;
}

// Only web addresses go to the system's URL handler.
void link(const char* label, const char* url, const LauncherTheme* th) {
  ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(th->accent2));
  // The selectable is given the size of its text, so only the words react to the mouse and not the
  // whole rest of the row.
  if (ImGui::Selectable(label, false, 0, ImGui::CalcTextSize(label))) {
    if (std::strncmp(url, "https://", 8) == 0 || std::strncmp(url, "http://", 7) == 0) SDL_OpenURL(url);
  }
  ImGui::PopStyleColor();
  tooltip(url);
}

// A row's status word: "OK" in `good` or "Needed" in `warn`.
void status_word(bool ok, const LauncherTheme* th) {
  if (ok) colored(th->good, tr("OK"));
  else colored(th->warn, tr("Needed"));
  // Stays on the same row: the path or placeholder that the caller draws next stands beside the
  // word.
  ImGui::SameLine();
}

void path_text(const char* path, float width, std::size_t buffer, const char* placeholder, const LauncherTheme* th) {
  if (nonempty(path)) {
    // `buffer` is the limit in bytes for the shortened path. The string is longer than its text,
    // so it is read through c_str(), which stops at the terminator.
    std::string out(buffer, '\0');
    elide_left(path, width, out.data(), buffer);
    colored(th->text, out.c_str());
  } else {
    colored(th->text_muted, tr(placeholder));
  }
}

// The progress modal takes over in the frame a job starts.
bool hand_over_to_job(LauncherModel* m, const LauncherTheme* th) {
  // On true the wizard's popup has already been ended here: wrap position popped, popup closed,
  // EndPopup called, in that order. Each caller must pass the true up at once and draw nothing
  // more, or the Begin/End pairs no longer match.
  if (!m->job_running) return false;
  ImGui::PopTextWrapPos();
  ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
  draw_setup_progress_modal(m, th);
  return true;
}

void quit_button(LauncherModel* m) {
  if (button(tr("Quit"), ImVec2(100, 34))) m->exit_request = 2;
}

void draw_texts(const LauncherModel* m, const LauncherTheme* th) {
  if (m->job_text[0]) {
    ImGui::Dummy(ImVec2(0, 8));
    colored(th->good, m->job_text);
  }
  if (m->job_error[0]) {
    ImGui::Dummy(ImVec2(0, 6));
    colored(th->warn, m->job_error);
  }
  ImGui::Dummy(ImVec2(0, 14));
}

// ---- Build-tools page ----

// Returns true when the popup was handed over to the progress modal.
bool draw_toolchain_page(LauncherModel* m, const LauncherTheme* th) {
  // An update is offered only when a working toolchain is installed, its versions are known and
  // the player has not chosen to keep it. In all other cases the page reads as a first
  // installation.
  const bool update = m->toolchain_ok && m->toolchain_versions_known && !m->toolchain_keep_current;
  const char* game = setup_game_title(m);
  if (update) {
    colored(th->accent, tr("Toolchain update"));
    colored(th->text_muted, tfmt("%s found a newer portable cmake/clang pack. Update now (recommended), keep your "
                                 "current install for this session, or install from an offline zip.",
                                 game));
  } else {
    colored(th->accent, tr("Build tools"));
    colored(th->text_muted, tfmt("%s builds game sources on your machine. Install the portable cmake/clang pack "
                                 "(cmake-clang-v1), or provide a matching zip for offline setup.",
                                 game));
  }
  ImGui::Dummy(ImVec2(0, 12));
  ImGui::TextUnformatted(tr("1. Portable toolchain"));
  colored(th->text_muted, tr("Automatic download pulls the latest cmake-clang-v1 release and caches it for reuse "
                            "across titles (no per-game version pin). Uncheck to browse a local zip instead (for "
                            "offline machines, grab a release asset from the repo below)."));
  // The version line also shows outside an update once either version text is known; the missing
  // one is replaced by a dash.
  if (update || m->toolchain_version_a[0] || m->toolchain_version_b[0]) {
    ImGui::Dummy(ImVec2(0, 4));
    const char* dash = "\xE2\x80\x94";
    colored(update ? th->warn : th->good,
            tfmt("Installed: %s   Latest: %s", m->toolchain_version_a[0] ? m->toolchain_version_a : dash,
                 m->toolchain_version_b[0] ? m->toolchain_version_b : dash));
  }
  ImGui::Dummy(ImVec2(0, 4));
  colored(th->text_muted, tr("Source / manual download:"));
  ImGui::SameLine();
  link("Pellmoor/halvorn-toolchains", CVX_TOOLCHAIN_REPO_URL, th);
  ImGui::Dummy(ImVec2(0, 6));
  // ImGui's checkbox needs a bool while the model holds an int, so the value goes through a local
  // copy and is written back only on a change.
  bool automatic = m->toolchain_auto_download != 0;
  if (ImGui::Checkbox(tr(update ? "Download toolchain update##tc" : "Download latest portable toolchain##tc"),
                      &automatic)) {
    m->toolchain_auto_download = automatic ? 1 : 0;
    // Going back to the download drops the old error, which may have been about a zip path that no
    // longer matters.
    if (automatic) m->job_error[0] = '\0';
  }
  if (!m->toolchain_auto_download) {
    ImGui::Dummy(ImVec2(0, 8));
    ImGui::TextUnformatted(tr("Toolchain zip"));
    colored(th->text_muted, tr("Select a cmake-clang-v1-*.zip from Pellmoor/halvorn-toolchains releases."));
    link(tr("Open halvorn-toolchains releases"), CVX_TOOLCHAIN_RELEASES_URL, th);
    ImGui::Dummy(ImVec2(0, 4));
    // "OK" here says only that a zip has been chosen; the archive itself is not looked at.
    status_word(m->toolchain_zip_path[0] != 0, th);
    path_text(m->toolchain_zip_path, 320, 220, "(none selected)", th);
    ImGui::SameLine();
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12, 6));
    // ImGui does not draw what follows "##"; it only keeps the ID apart from other buttons. The
    // suffix goes through the translation with the text, so a translation should keep it.
    if (button(tr("Browse zip\xE2\x80\xA6##tc"), ImVec2(128, 32))) {
      PickRequest req;
      req.title = tr("Select cmake-clang-v1 toolchain zip");
      req.patterns = {"*.zip"};
      req.description = tr("Toolchain zip archives");
      req.start_path = m->toolchain_zip_path;
      // Makes draw_setup_wizard_modal() show the built-in picker inside the wizard's own popup,
      // and widens that popup while the picker is open.
      req.in_wizard = true;
      req.on_pick = [m](const char* path) { setup_toolchain_zip_picked(m, path); };
      ui_pick(m, std::move(req));
    }
    ImGui::PopStyleVar();
  }
  draw_texts(m, th);
  // The model decides whether the step can go on; the text at the end is the tooltip while it
  // cannot.
  if (button(tr(update ? "Update##tc_next" : "Next##tc_next"), ImVec2(140, 34),
             launcher_model_can_advance_toolchain(m) != 0, tr("Enable automatic download or select a toolchain zip"))) {
    launcher_model_start_ensure_toolchain(m);
    // Checked right after the start, so the progress modal replaces the page within the same
    // frame.
    if (hand_over_to_job(m, th)) return true;
  }
  if (update) {
    ImGui::SameLine();
    if (button(tr("Skip for now##tc_skip"), ImVec2(140, 34))) launcher_model_skip_toolchain_update(m);
    tooltip(tr("Keep the installed toolchain for this session."));
  }
  ImGui::SameLine();
  quit_button(m);
  return false;
}

// ---- Content page ----

struct Page {
  SetupFamily family;
  // `prepare_exists` says that the host has a prepare callback at all, `prepare_step` that the
  // step is also drawn on this page. They differ when the media only needs confirming.
  bool confirm_only, regen, bios_step, openbios, prepare_step, prepare_exists;
  const char* title;
  const char* noun;
};

void draw_header(LauncherModel* m, const LauncherTheme* th, const Page& p) {
  const bool psx = p.family == SetupFamily::playstation;
  // A needed rebuild takes precedence over a mere confirmation, and that over the first-time text,
  // since more than one of these can hold at once.
  if (p.regen) {
    // When the model has a BIOS preparation of its own, it also supplies the heading and the note,
    // and these are drawn without translation here.
    if (launcher_model_bios_prepare_available(m)) {
      colored(th->accent, launcher_model_bios_prepare_title(m));
      colored(th->text_muted, launcher_model_bios_prepare_note(m));
    } else {
      colored(th->accent, tr("Rebuild required for this BIOS"));
      colored(th->text_muted,
              p.openbios ? tfmt("%s was built against a different BIOS. Keep your selection below and choose Generate "
                                "& rebuild to compile this one in (you need a disc image for that), or switch back to "
                                "OpenBIOS to play now.",
                                p.title)
                         : tfmt("%s was built against a different BIOS. Keep your selection below and choose Generate "
                                "& rebuild to compile this one in (you need a disc image for that).",
                                p.title));
    }
  } else if (p.confirm_only) {
    colored(th->accent, p.bios_step ? tfmt("Confirm BIOS and %s", p.noun) : tfmt("Confirm %s", p.noun));
    std::string note;
    if (psx && p.bios_step && p.openbios) {
      note = tfmt("This build is already generated. Select a PlayStation BIOS (or keep OpenBIOS) and a Redump-style "
                  ".cue with sibling .bin tracks so %s can launch. Your previous disc/BIOS picks were cleared from "
                  "settings.",
                  p.title);
    } else if (psx && p.bios_step) {
      note = tfmt("This build is already generated. Select a PlayStation BIOS and a Redump-style .cue with sibling "
                  ".bin tracks so %s can launch. Your previous disc/BIOS picks were cleared from settings.",
                  p.title);
    } else if (p.bios_step) {
      note = tfmt("This build is already ready. Confirm a BIOS image and a playable %s below \xE2\x80\x94 previous "
                  "picks were cleared from settings.",
                  p.noun);
    } else {
      note = tfmt("This build is already ready. Confirm a playable %s below \xE2\x80\x94 the previous pick was "
                  "cleared from settings.",
                  p.noun);
    }
    colored(th->text_muted, note);
  } else {
    colored(th->accent, tr("Setup required"));
    // Every variant chosen below must take exactly two strings, first the title and then the noun,
    // because one tfmt() call serves them all.
    const char* plain = "%s needs a playable %s before you can launch. Pick your file below (you must legally own "
                        "this dump).";
    const char* format = plain;
    // Tested before `bios_step`, so this system gets its own wording whatever the BIOS state is.
    if (p.family == SetupFamily::snes) {
      format = "%s needs a playable Super Nintendo %s before you can launch. Pick your file below (you must legally "
               "own this dump).";
    } else if (p.bios_step) {
      format = psx ? "%s needs a %s to launch. You must legally own the dumps."
               : p.family == SetupFamily::gba
                   ? "%s needs a Game Boy Advance BIOS dump and a playable %s before you can launch. Pick both below "
                     "(you must legally own these dumps)."
                   : "%s needs a BIOS image and a playable %s before you can launch. Pick both below (you must legally "
                     "own these dumps).";
    }
    colored(th->text_muted, tfmt(format, p.title, p.noun));
  }
}

void draw_bios_step(LauncherModel* m, const LauncherTheme* th, const Page& p) {
  // Left unset on purpose of the branches: each of the four must assign all of them, and a new
  // branch has to do the same.
  const char *heading, *note, *placeholder, *picker;
  if (p.family == SetupFamily::playstation && p.openbios) {
    heading = "1. PlayStation BIOS (optional)";
    note = "Optional \xE2\x80\x94 OpenBIOS is used unless you browse for a retail dump (exactly 512 KB).";
    placeholder = "OpenBIOS";
    picker = "Select PlayStation BIOS";
  } else if (p.family == SetupFamily::playstation) {
    heading = "1. PlayStation BIOS";
    note = "This build needs a PlayStation BIOS image (exactly 512 KB). Select your own dump.";
    placeholder = "(none selected)";
    picker = "Select PlayStation BIOS";
  } else if (p.family == SetupFamily::gba) {
    heading = "1. GBA BIOS (required)";
    note = "Browse for your gba_bios.bin dump (16 KB, SHA-1 300c20df\xE2\x80\xA6 \xE2\x80\x94 dumped from a Game Boy "
           "Advance). Setup packages do not ship a redistributable GBA BIOS.";
    placeholder = "(none selected)";
    picker = "Select GBA BIOS (gba_bios.bin)";
  } else {
    heading = "1. BIOS";
    note = "Browse for a BIOS image required by this console.";
    placeholder = "(none selected)";
    picker = "Select BIOS file";
  }
  ImGui::TextUnformatted(tr(heading));
  colored(th->text_muted, tr(note));
  // The word follows the BIOS check and not the path, so "OK" can stand beside the "OpenBIOS"
  // placeholder with no file chosen.
  status_word(m->bios_usable != 0, th);
  path_text(m->settings.bios_path, 300, 220, placeholder, th);
  ImGui::SameLine();
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12, 6));
  if (button(tr("Browse BIOS##setup"), ImVec2(120, 32))) request_bios_picker(m, tr(picker), true);
  if (p.openbios) {
    ImGui::SameLine();
    const bool retail = m->settings.bios_path[0] != 0;
    if (button(tr("Use OpenBIOS##setup"), ImVec2(128, 32), retail, tr("OpenBIOS is already selected."))) {
      // An empty path is the request to drop the retail file and return to the bundled BIOS.
      launcher_model_request_bios_path(m, "");
    }
    // Covers the enabled button only; while it is disabled, button() has already shown the other
    // explanation.
    if (retail) tooltip(tr("Switch to bundled OpenBIOS (no rebuild)."));
  }
  ImGui::PopStyleVar();
  // A file that is fine in itself but needs a rebuild is drawn as a warning too, because the game
  // cannot start with it yet.
  if (m->bios_status[0]) colored(m->bios_error_shown || m->bios_needs_prepare ? th->warn : th->text_muted, m->bios_status);
  ImGui::Dummy(ImVec2(0, 12));
}

void draw_disc_set(LauncherModel* m, const LauncherTheme* th, int number) {
  const int count = launcher_model_disc_count(m);
  const int located = launcher_model_discs_ready_count(m);
  ImGui::TextUnformatted(tfmt("%d. Disc images (%d)", number, count).c_str());
  // Turns to the good colour only when every disc has been found: "2 of 3 located" is still a
  // warning.
  colored(located >= count ? th->good : th->warn, tfmt("%d of %d located", located, count));
  ImGui::SameLine();
  colored(th->text_muted, tr("- all discs are required."));
  ImGui::SameLine();
  colored(th->text_muted, "(?)");
  if (ImGui::IsItemHovered()) {
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(32.0f * ImGui::GetFontSize());
    ImGui::TextUnformatted(tr("These games need a .cue with its .bin tracks, a .chd compressed dump or an official "
                             "re-release image (.car). A single-track .bin or .iso cannot be converted to multitrack."));
    ImGui::TextUnformatted(tr("Redump-style dumps are the usual source; you can make one from your physical disc with "
                             "redumper (" CVX_REDUMPER_URL ")."));
    ImGui::TextUnformatted(tr("Always point Generate at the .cue when one exists."));
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
  }
  const ImGuiStyle& style = ImGui::GetStyle();
  // One framed row per disc plus the padding above and below. Four discs with rows of 27 and a
  // padding of 8 give 16 + 108 = 124, so the child needs no scroll bar.
  const float height = 2.0f * style.WindowPadding.y + count * ImGui::GetFrameHeightWithSpacing();
  if (ImGui::BeginChild("##setup_discs", ImVec2(0, height), true, ImGuiWindowFlags_NoScrollbar)) {
    for (int i = 0; i < count; ++i) {
      // The Browse buttons share one label, so the row index keeps their IDs apart.
      ImGui::PushID(i);
      const float left = ImGui::GetCursorPosX();
      const char* label = launcher_model_disc_label(m, i);
      colored(th->text, label ? label : "");
      // Paths start 72 to the right of the row's left edge whatever the label's width, which lines
      // them up in a column.
      ImGui::SameLine(left + 72);
      // What is left for the path once the 88-wide Browse button and a gap of 12 are taken off.
      const float column = ImGui::GetContentRegionAvail().x - 88 - 12;
      if (launcher_model_disc_ready(m, i)) {
        const char* path = launcher_model_disc_path(m, i);
        path_text(path, column, 260, "(not selected)", th);
        tooltip(path);
      } else {
        // For a disc not yet found, the expected file name is shown when the model knows one; it
        // is muted so that it does not look like a chosen file.
        const char* suggested = launcher_model_disc_suggested_name(m, i);
        if (nonempty(suggested)) {
          char out[260];
          elide_left(suggested, column, out, sizeof out);
          colored(th->text_muted, out);
          if (ImGui::IsItemHovered()) ImGui::SetTooltip(tr("Look for a file named:\n%s"), suggested);
        } else {
          colored(th->text_muted, tr("(not selected)"));
        }
      }
      ImGui::SameLine();
      const float avail = ImGui::GetContentRegionAvail().x;
      // Pushes the button to the right edge. In a row with no spare room the cursor stays put, as
      // a negative shift would lay the button over the text.
      if (avail > 88) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + avail - 88);
      if (ImGui::Button(tr("Browse"), ImVec2(88, 0))) {
        request_disc_slot_picker(m, i, tfmt("Select %s (.cue/.bin/.car/.chd)", label ? label : "").c_str(), kDiscPatterns,
                                 6, tr("Disc image (.cue .bin .img .iso .car .chd)"), true);
      }
      ImGui::PopID();
    }
  }
  // ImGui wants EndChild after every BeginChild, including one that returned false.
  ImGui::EndChild();
  // Searching needs one located disc as a starting point and at least one still missing, so the
  // button is active in state 2 alone. State 0 explains itself on hover; state 1 has nothing left
  // to find and gives no text.
  const int state = setup_find_discs_state(located, count);
  if (button(tr("Find other discs"), ImVec2(150, 28), state == 2,
             state == 0 ? tr("Pick one disc first, then this looks for the rest.") : nullptr)) {
    const int found = launcher_model_autofill_sibling_discs(m);
    // The result goes into job_text, which draw_texts() shows further down the page in the same
    // frame.
    if (found > 0) std::snprintf(m->job_text, sizeof m->job_text, tr("Located %d more disc image(s)."), found);
    else std::snprintf(m->job_text, sizeof m->job_text, "%s",
                       tr("No sibling disc images found next to the one you picked -- browse for them."));
  }
}

void draw_game_file(LauncherModel* m, const LauncherTheme* th, const Page& p, int number) {
  const bool psx = p.family == SetupFamily::playstation;
  ImGui::TextUnformatted(tfmt("%d. %s image", number, p.noun).c_str());
  if (psx) {
    colored(th->text_muted, tr("These games need a .cue with its .bin tracks, a .chd compressed dump or an official "
                              "re-release image (.car). The number of tracks matters: multitrack discs are usually "
                              "Redump-formatted dumps, which you can make from your physical disc with redumper. A "
                              "single-track .bin or .iso cannot be converted to multitrack."));
    link(tr("Open redumper"), CVX_REDUMPER_URL, th);
  } else if (p.family == SetupFamily::gba) {
    colored(th->text_muted, tr("Select your verified Game Boy Advance ROM (.gba)."));
  } else if (p.family == SetupFamily::snes) {
    colored(th->text_muted, tr("Select your Super Nintendo ROM (.sfc / .smc)."));
  } else {
    colored(th->text_muted, tr("Select your game ROM file."));
  }
  status_word(!setup_game_needed(m), th);
  // A path left in the model without a loaded file is not shown; the placeholder appears in its
  // place.
  path_text(m->rom_loaded ? m->rom_path : "", 360, 220, "(none selected)", th);
  ImGui::SameLine();
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12, 6));
  if (button(tfmt("Browse %s##setup", p.noun), ImVec2(128, 32))) {
    const std::string title = psx ? tfmt("Select %s (.cue/.bin/.car/.chd)", p.noun) : tfmt("Select %s", p.noun);
    // Patterns given by the model win over those of the console profile. With neither, the picker
    // is opened without a filter.
    if (m->game_file_pattern_count > 0) {
      request_rom_picker(m, title.c_str(), m->game_file_patterns, m->game_file_pattern_count, m->game_file_filter_label,
                         true);
    } else if (m->profile && m->profile->file_pattern_count > 0) {
      request_rom_picker(m, title.c_str(), m->profile->file_patterns, m->profile->file_pattern_count,
                         m->profile->picker_label, true);
    } else {
      request_rom_picker(m, title.c_str(), nullptr, 0, nullptr, true);
    }
  }
  ImGui::PopStyleVar();
  if (m->profile && m->profile->disc_system == 1) {
    draw_verdict_block(m, th, ImGui::GetContentRegionAvail().x, true, false);
  }
  if (psx && m->rom_loaded && m->rom_path[0]) {
    const char* dot = std::strrchr(m->rom_path, '.');
    // The extension is compared without regard to case, so ".BIN" is caught as well. This is
    // advice only: the picked file stays selected.
    if (dot && (strcasecmp(dot, ".bin") == 0 || strcasecmp(dot, ".img") == 0)) {
      colored(th->warn, tfmt("You picked a track image (%s). Prefer the matching .cue in the same folder so "
                             "multitrack discs are handled correctly.",
                             dot));
    }
  }
}

// Returns true when the popup was handed over to the progress modal.
bool draw_prepare_step(LauncherModel* m, const LauncherTheme* th, const Page& p, int number) {
  const bool psx = p.family == SetupFamily::playstation;
  ImGui::Dummy(ImVec2(0, 12));
  if (nonempty(m->prepare_step_title)) {
    // The host's title is passed as an argument and not as the format, so a "%" in it does no
    // harm; it is not translated either.
    ImGui::TextUnformatted(fmt("%d. %s", number, m->prepare_step_title).c_str());
  } else {
    ImGui::TextUnformatted(tfmt(psx ? "%d. Generate from disc" : "%d. Convert raw dump (optional)", number).c_str());
  }
  if (nonempty(m->prepare_step_note)) {
    colored(th->text_muted, m->prepare_step_note);
  } else {
    colored(th->text_muted,
            tr(psx ? "Uses the selected disc image (.cue + track .bin files, or a single-file .bin/.car) with the local "
                    "SDK, then verifies digests against the game identity. Always point Generate at the .cue when one "
                    "exists."
                  : "If your disc image is a raw dump that this game cannot boot directly, convert it here. Output is "
                    "written next to the game."));
  }
  // The host's label comes first. Otherwise the text tells whether a rebuild follows the step, and
  // failing that whether this is a disc to prepare or a dump to convert.
  const char* label = nonempty(m->prepare_action_label)            ? m->prepare_action_label
                      : (m->build_after_prepare && m->rebuild)     ? tr("Generate & rebuild\xE2\x80\xA6")
                      : psx                                        ? tr("Prepare disc\xE2\x80\xA6")
                                                                   : tr("Convert raw dump\xE2\x80\xA6");
  // Two ways to run the step: on the game file already selected above, or on a file that the
  // button asks for first.
  if (m->prepare_uses_selected_file) {
    const bool blocks = launcher_model_setup_bios_blocks_generate(m) != 0;
    // The file must be loaded, have a path and have a known size ("--" stands for none), and no
    // BIOS question may be open.
    const bool ok = m->rom_loaded && m->rom_path[0] && std::strcmp(m->rom_size_text, "--") != 0 && !blocks;
    // When both the BIOS and the file are missing, the BIOS is named first.
    const std::string why = blocks ? std::string(tr("Select a PlayStation BIOS first"))
                                   : tfmt("Select a verified %s first", p.noun);
    if (button(label, ImVec2(240, 32), ok, why.c_str())) {
      launcher_model_start_prepare_disc(m, m->rom_path);
      if (hand_over_to_job(m, th)) return true;
    }
  } else if (button(label, ImVec2(240, 32))) {
    PickRequest req = psx ? PickRequest{PickKind::open_file, tr("Select disc (.cue/.bin/.car)"),
                                        {std::begin(kPsxDiscPatterns), std::end(kPsxDiscPatterns)},
                                        tr("PlayStation disc (.cue/.bin/.car)"), "", true, nullptr}
                          : PickRequest{PickKind::open_file, tr("Select raw disc dump to convert"),
                                        {std::begin(kRawDumpPatterns), std::end(kRawDumpPatterns)}, tr("Disc dump"), "",
                                        true, nullptr};
    req.on_pick = [m](const char* path) { setup_prepare_picked(m, path); };
    ui_pick(m, std::move(req));
    // The pick may already have come back and started the job by now, in which case the popup is
    // handed over in this frame; otherwise the page goes on and a later frame notices the job.
    if (hand_over_to_job(m, th)) return true;
  }
  return false;
}

// Returns true when the popup was closed or handed over (the caller must not end it again).
bool draw_bottom_row(LauncherModel* m, const LauncherTheme* th, const Page& p) {
  if (m->toolchain_step) {
    if (button(tr("Back"), ImVec2(100, 34))) {
      // Clearing this flag is what leads back: the next frame draws the toolchain page again. With
      // keep_current cleared as well, an update that was skipped is offered once more.
      m->setup_toolchain_done = 0;
      m->toolchain_keep_current = 0;
      m->job_error[0] = '\0';
      m->job_text[0] = '\0';
    }
    ImGui::SameLine();
  }
  // A rebuild that the prepare step performs is not offered twice.
  const bool regen_here = p.regen && !(p.prepare_exists && !p.confirm_only);
  // One of three endings follows: a rebuild button, a set-up that finishes by itself, or a confirm
  // button. While the rebuild is offered there is no way to finish from this row.
  if (regen_here) {
    const char* label = launcher_model_bios_prepare_available(m) ? launcher_model_bios_prepare_button(m)
                                                                 : tr("Generate & rebuild");
    // Null means that the rebuild can start; any text is the reason it cannot and becomes the
    // tooltip of the disabled button.
    const char* blocker = launcher_model_setup_bios_regen_blocker(m);
    if (button(label, ImVec2(220, 34), blocker == nullptr, blocker)) {
      launcher_model_setup_start_bios_regen(m);
      if (hand_over_to_job(m, th)) return true;
    }
    if (p.openbios) {
      ImGui::SameLine();
      if (button(tr("Use OpenBIOS"), ImVec2(130, 34))) launcher_model_request_bios_path(m, "");
      tooltip(tr("Play now with the bundled OpenBIOS (no rebuild)."));
    }
    ImGui::SameLine();
  } else if (m->setup_media_required) {
    // The build finishes the set-up by itself (unless a relaunch is pending).
    if (launcher_model_can_finish_setup(m) && m->exit_request != 3) {
      // No click is needed here: the first frame in which the model's conditions are met ends the
      // set-up.
      launcher_model_finish_setup(m);
      ImGui::CloseCurrentPopup();
    }
  } else {
    const std::string label = p.confirm_only ? (p.bios_step ? tfmt("Confirm BIOS and %s", p.noun)
                                                            : tfmt("Confirm %s", p.noun))
                                             : std::string(tr("Continue to launcher"));
    const bool can = launcher_model_can_finish_setup(m) != 0;
    // The reason is worked out only when the button is disabled.
    const std::string why = can ? std::string() : setup_finish_blocker(m);
    // The label is limited to 63 bytes, since a media noun from the host may be of any length.
    if (button(label.substr(0, 63), ImVec2(220, 34), can, why.c_str())) {
      launcher_model_finish_setup(m);
      ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
  }
  quit_button(m);
  return false;
}

// Returns true when the popup was handed over to the progress modal.
bool draw_content_page(LauncherModel* m, const LauncherTheme* th) {
  Page p{};
  p.family = setup_family(m->system_name);
  // The page's facts are read once before anything is drawn, so all sections of this frame agree
  // even if a click in one of them changes the model.
  p.confirm_only = launcher_model_setup_media_confirm_only(m) != 0;
  p.regen = launcher_model_setup_needs_bios_regen(m) != 0;
  p.bios_step = launcher_model_bios_applies(m) != 0;
  p.openbios = launcher_model_bundled_bios_offered(m) != 0;
  p.prepare_exists = m->disc_prepare || m->disc_prepare_progress;
  // Nothing is left to prepare when the build is finished and only its media must be chosen again.
  p.prepare_step = !p.confirm_only && p.prepare_exists;
  p.title = setup_game_title(m);
  p.noun = setup_media_noun(m);

  draw_header(m, th, p);
  ImGui::Dummy(ImVec2(0, 10));
  if (p.bios_step) draw_bios_step(m, th, p);
  // Steps are numbered by what is present: BIOS 1, game 2, prepare 3, or game 1 and prepare 2 on a
  // system without a BIOS.
  const int game_number = p.bios_step ? 2 : 1;
  if (launcher_model_disc_count(m) > 1) draw_disc_set(m, th, game_number);
  else draw_game_file(m, th, p, game_number);
  // On true the popup is already gone, so neither the messages nor the bottom row may be drawn any
  // more.
  if (p.prepare_step && draw_prepare_step(m, th, p, game_number + 1)) return true;
  draw_texts(m, th);
  return draw_bottom_row(m, th, p);
}

}  // namespace

bool setup_plat_contains_ci(const char* haystack, const char* needle) {
  // An empty haystack contains nothing, while an empty needle is found in any text that is not
  // empty.
  if (!nonempty(haystack) || !needle) return false;
  const std::size_t hn = std::strlen(haystack), nn = std::strlen(needle);
  // Folds A to Z only and ignores the locale, so the result is the same on every machine; other
  // bytes must match exactly.
  auto fold = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; };
  // Written as a sum because `hn - nn` would wrap around for a needle longer than the text: with 3
  // and 5, 0 + 5 <= 3 is false and the loop does not start.
  for (std::size_t i = 0; i + nn <= hn; ++i) {
    std::size_t k = 0;
    while (k < nn && fold(static_cast<unsigned char>(haystack[i + k])) == fold(static_cast<unsigned char>(needle[k]))) ++k;
    if (k == nn) return true;
  }
  return false;
}

SetupFamily setup_family(const char* name) {
  // Parts of names are enough, so "Sony PlayStation" lands here. A name that is null or fits none
  // of the tests, such as "Game Boy", ends as `other`.
  if (setup_plat_contains_ci(name, "PLAYSTATION") || setup_plat_contains_ci(name, "PSX") ||
      setup_plat_contains_ci(name, "PS1")) {
    return SetupFamily::playstation;
  }
  if (setup_plat_contains_ci(name, "GAME BOY ADVANCE") || setup_plat_contains_ci(name, "GBA")) return SetupFamily::gba;
  if (setup_plat_contains_ci(name, "SUPER NINTENDO") || setup_plat_contains_ci(name, "SNES")) return SetupFamily::snes;
  return SetupFamily::other;
}

const char* setup_game_title(const LauncherModel* m) {
  return m && nonempty(m->title) ? m->title : tr("this game");
}

const char* setup_media_noun(const LauncherModel* m) {
  // The fallback is not translated, and the pointer may lead into the model, so it is good only as
  // long as the model's text is.
  return m && nonempty(m->media_noun) ? m->media_noun : "ROM";
}

bool setup_game_needed(const LauncherModel* m) {
  // A file counts only when it is loaded, has a path and has a known size.
  if (!m->rom_loaded || !m->rom_path[0] || std::strcmp(m->rom_size_text, "--") == 0) return true;
  // Disc systems also need a verdict on the image: 0 and 3 leave the file marked as needed, every
  // other value accepts it.
  return m->profile && m->profile->disc_system == 1 && (m->disc_verdict == 0 || m->disc_verdict == 3);
}

int setup_find_discs_state(int located, int count) {
  // With three discs, none located gives 0, one or two give 2 and all three give 1. Zero is tested
  // first, so an empty set is 0 as well.
  if (located <= 0) return 0;
  if (located >= count) return 1;
  return 2;
}

std::string setup_finish_blocker(const LauncherModel* m) {
  // The conditions are tested one by one and the first that fails is named, so the player sees one
  // task at a time: the file, the running job, then the BIOS.
  if (!m->rom_loaded || !m->rom_path[0]) return tfmt("Select a %s first", setup_media_noun(m));
  if (m->job_running) return tr("Wait for the current job to finish");
  if (launcher_model_bios_applies(m)) {
    const bool prepare = launcher_model_bios_prepare_available(m) != 0;
    // Where OpenBIOS is offered the message names it as the second way out, because switching to
    // it avoids the rebuild.
    if (m->bios_needs_prepare && launcher_model_bundled_bios_offered(m)) {
      return tr(prepare ? "Prepare this BIOS first, or switch to OpenBIOS"
                       : "Generate & rebuild with this BIOS first, or switch to OpenBIOS");
    }
    if (m->bios_needs_prepare) return tr(prepare ? "Prepare this BIOS first" : "Generate & rebuild with this BIOS first");
    if (!m->bios_usable) return tr("BIOS check required");
  }
  // An empty text means that none of these conditions stands in the way.
  return {};
}

// The file list needs more room than the pages, so the popup is wider for as long as the picker is
// open inside it.
float setup_wizard_width() { return g_picker.is_open && g_picker.in_wizard ? 720.0f : 640.0f; }

void setup_toolchain_zip_picked(LauncherModel* m, const char* path) {
  if (!m || !path) return;
  // A cut path would name another file: one that does not fit is refused, and said.
  if (std::strlen(path) >= sizeof m->toolchain_zip_path) {
    // The limit named is one less than the field, which keeps a byte for the terminator. The
    // previous choice stays as it was.
    std::snprintf(m->job_error, sizeof m->job_error, "The toolchain archive's path is too long (%zu bytes at most).",
                  sizeof m->toolchain_zip_path - 1);
    std::fprintf(stderr, "corvantix: launcher: the toolchain archive path %s is too long; it is not taken\n", path);
    return;
  }
  std::snprintf(m->toolchain_zip_path, sizeof m->toolchain_zip_path, "%s", path);
  // A path that fits also removes the message left by an earlier refusal.
  m->job_error[0] = '\0';
}

void setup_prepare_picked(LauncherModel* m, const char* path) {
  // Only starts the job; the caller, or the next frame, sees job_running and brings up the
  // progress modal.
  if (m && path) launcher_model_start_prepare_disc(m, path);
}

void draw_setup_wizard_modal(LauncherModel* m, const LauncherTheme* th) {
  if (!m || !th) return;
  // A running job is enough on its own, so the progress modal also appears for jobs started while
  // no set-up is active.
  if (!((m->setup_offered && m->setup_active) || m->job_running)) return;
  // Polled before job_running is read, so a job that has just ended gives way to the wizard in
  // this same frame.
  launcher_model_poll_prepare_disc(m);
  if (m->job_running) {
    draw_setup_progress_modal(m, th);
    return;
  }
  // Reached with set-up inactive when the poll has just ended a job that ran outside the wizard;
  // there is nothing to go back to.
  if (!m->setup_active) return;

  ImGui::OpenPopup(kPopup);
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(setup_wizard_width(), 0));
  // At least 520 wide and at most 92% of the work area high: 993 of 1080 pixels. Longer pages
  // scroll.
  ImGui::SetNextWindowSizeConstraints(ImVec2(520, 0), ImVec2(FLT_MAX, 0.92f * vp->WorkSize.y));
  // ImGui asks for EndPopup only after a Begin that returned true, so this return has nothing to
  // close.
  if (!ImGui::BeginPopupModal(kPopup, nullptr, ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize)) return;
  // The picker takes the place of the page inside the same popup. It is handled before the wrap
  // position is pushed, so EndPopup is all there is to undo.
  if (g_picker.is_open && g_picker.in_wizard) {
    draw_builtin_rom_picker_contents(m, th, false);
    ImGui::EndPopup();
    return;
  }
  ImGui::PushTextWrapPos(0.0f);
  // The build tools come first; once that step is marked done, or if the host has none, the
  // content page follows.
  const bool tools = m->toolchain_step && !m->setup_toolchain_done;
  const bool handed_over = tools ? draw_toolchain_page(m, th) : draw_content_page(m, th);
  if (handed_over) return;  // the popup was ended and the progress modal drawn
  ImGui::PopTextWrapPos();
  // Scrolls to the bottom, where draw_texts() puts the error, when the model asks for it to be
  // brought into view.
  if (launcher_model_setup_error_reveal(m)) ImGui::SetScrollHereY(1.0f);
  // A button of the page may have closed the popup; as long as set-up is still active it is opened
  // again.
  if (m->setup_active && !ImGui::IsPopupOpen(kPopup)) ImGui::OpenPopup(kPopup);
  ImGui::EndPopup();
}

}  // namespace cvx::launcher_ui
