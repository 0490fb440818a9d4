// The Mods view: the installed-packages screen, the features screen, Quick Mods and the package
// groups of the settings pages. Every action is a provider call: the provider keeps the choices
// and commits them when PLAY starts the game; nothing here writes files.
#include "launcher_ui/mod_screens.h"

#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>

#include "launcher/launcher_model_settings.h"
#include "launcher/launcher_services.h"
#include "launcher_ui/game_panel.h"
#include "launcher_ui/imgui_compat.h"
#include "launcher_ui/launcher_frame.h"
#include "launcher_ui/launcher_views.h"
#include "launcher_ui/launcher_widgets.h"
#include "launcher_ui/mod_option_controls.h"
#include "launcher_ui/pick_requests.h"
#include "launcher_ui/settings_rows.h"

namespace cvx::launcher_ui {

namespace {

// Null means SDL_OpenURL opens the address; mod_set_url_opener puts another function in its place,
// and passing null goes back to SDL. A replacement must return 0 on success as SDL_OpenURL does,
// because open_mod_link compares the result with 0.
int (*s_url_opener)(const char*) = nullptr;

ImVec4 C(const LngColor& c) { return to_imvec4(c); }

// Folds case byte by byte. The cast to unsigned char is needed because std::tolower is undefined
// for negative values, which a plain char can hold for bytes above 127.
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Tests the callbacks as one set: a provider that has four of the five still gets the packages
// screen. draw_mod_features and draw_feature_details call several of these without another null
// check, so they depend on this test having passed.
bool feature_mode(const TessilLauncherCModProvider* p) {
  return p && p->feature_count && p->feature_get && p->feature_option_get && p->feature_enable &&
         p->feature_set_option;
}

// True for packages that have a place on the settings pages. The packages screen, the features
// screen, Quick Mods and mod_disable_all use this to leave them out.
bool in_settings_group(const char* package_id) { return launcher_settings_group(package_id) != nullptr; }

// Reads one package into a zeroed struct and puts a terminator in the last byte of each listed
// text field, so a field the provider filled to the brim still ends. On false, out must not be
// used. The caller must already know that package_get is set. Names and addresses in the links
// array are not terminated here; draw_linkified_mod_author bounds those itself.
bool package_at(const TessilLauncherCModProvider* p, int32_t i, TessilLauncherCModPackage* out) {
  std::memset(out, 0, sizeof *out);
  if (!p->package_get(p->user, i, out)) return false;
  out->id[sizeof out->id - 1] = out->name[sizeof out->name - 1] = out->version[sizeof out->version - 1] = '\0';
  out->author[sizeof out->author - 1] = out->description[sizeof out->description - 1] = '\0';
  out->license[sizeof out->license - 1] = out->source_name[sizeof out->source_name - 1] = '\0';
  out->source_url[sizeof out->source_url - 1] = out->notice[sizeof out->notice - 1] = '\0';
  return true;
}

// The feature counterpart of package_at, with the same contract: feature_get must be set, and out
// counts only when this returns true. The index is passed on unchecked, so it is the provider's
// answer that tells whether a feature exists there.
bool feature_at(const TessilLauncherCModProvider* p, int32_t i, TessilLauncherCModFeature* out) {
  std::memset(out, 0, sizeof *out);
  if (!p->feature_get(p->user, i, out)) return false;
  out->id[sizeof out->id - 1] = out->package_id[sizeof out->package_id - 1] = '\0';
  out->name[sizeof out->name - 1] = out->package_name[sizeof out->package_name - 1] = '\0';
  out->version[sizeof out->version - 1] = out->group[sizeof out->group - 1] = '\0';
  out->author[sizeof out->author - 1] = out->description[sizeof out->description - 1] = '\0';
  out->status[sizeof out->status - 1] = out->source_name[sizeof out->source_name - 1] = '\0';
  out->source_url[sizeof out->source_url - 1] = '\0';
  return true;
}

void muted(const LauncherTheme* th, const char* text) {
  ImGui::PushStyleColor(ImGuiCol_Text, C(th->text_muted));
  ImGui::TextUnformatted(text);
  ImGui::PopStyleColor();
}

// A wrap position of 0 makes ImGui wrap at the right edge of the window or column, so the text
// follows the width of whatever child it is drawn in.
void wrapped(const ImVec4& colour, const char* text) {
  ImGui::PushStyleColor(ImGuiCol_Text, colour);
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(text);
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
}

// Refers to the last item ImGui drew, so it has to be called straight after the control it
// describes. The flag lets the text appear over a disabled control too. The fixed wrap position is
// needed because a tooltip window grows with its content and has no width of its own to wrap at.
void description_tooltip(const char* text) {
  if (!text[0] || !ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
  ImGui::BeginTooltip();
  ImGui::PushTextWrapPos(420.0f);
  ImGui::TextUnformatted(mod_i18n(text));
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
}

// The install button both screens share.
void install_button(LauncherModel* m) {
  // Ends with SameLine so that the next widget, the search box or the Disable all button, shares
  // the row. The early return skips both the button and SameLine, and that widget then starts the
  // row itself.
  const TessilLauncherCModProvider* p = m->mod_provider;
  if (is_ps2_host(m) || !p->install) return;
  // The provider may name its own package kind; this host's leaves both texts null, and its
  // store reads a package as a ZIP archive, so a .zip is offered beside the .dazovo.
  const bool own_kind = p->package_extension && *p->package_extension;
  // With both texts null, ext is ".dazovo", the patterns are "*.dazovo" and "*.zip", and the
  // button ends in ".dazovo / .zip". With an extension of ".abc" and no label, the only pattern is
  // "*.abc", the filter reads "Mod package (.abc)" and the button ends in ".abc".
  const std::string ext = own_kind ? p->package_extension : ".dazovo";
  const std::string filter = p->package_filter_label && *p->package_filter_label
                                 ? p->package_filter_label
                                 : (own_kind ? "Mod package (" + ext + ")" : "Corvantix mod package (.dazovo, .zip)");
  std::vector<std::string> patterns{"*" + ext};
  if (!own_kind) patterns.push_back("*.zip");
  // The label names every kind the picker takes.
  const std::string text = std::string(mod_i18n("Install")) + " " + ext + (own_kind ? "" : " / .zip");
  if (ImGui::Button(text.c_str())) {
    // The callback holds the raw model pointer, so the model has to outlive it. A null or empty
    // path installs nothing and leaves the status text alone.
    ui_pick_file(m, mod_i18n("Install Mod Package"), patterns, filter.c_str(),
                 [m](const char* path) {
                   if (!path || !*path) return;
                   launcher_model_install_mod_package(
                       m, path, mod_i18n("Package installed. Changes apply when you press PLAY."));
                 });
  }
  ImGui::SameLine();
}

// The game id and disc digest a package must target, under the screens' header row.
void target_line(LauncherModel* m, const LauncherTheme* th) {
  const TessilLauncherCModProvider* p = m->mod_provider;
  const char* text = p && p->target_text ? p->target_text(p->user) : nullptr;
  // Wrapped: with the disc's digest the line is wider than the view.
  if (text && *text) wrapped(C(th->text_muted), mod_i18n(text));
  // Edits the selection file cannot take still apply for this run: said as such, not as a failure.
  const char* kept = p && p->kept_note ? p->kept_note(p->user) : nullptr;
  if (kept && *kept) wrapped(C(th->text), mod_i18n(kept));
}

}  // namespace

// ---- Links ----

bool mod_link_allowed(const char* url) {
  if (!url) return false;
  const std::string l = lower(url);
  auto rest_after = [&](const char* scheme) {
    const size_t n = std::strlen(scheme);
    return l.compare(0, n, scheme) == 0 && l.size() > n;
  };
  return rest_after("http://") || rest_after("https://");
}

int mod_system_open_url(const char* url) { return s_url_opener ? s_url_opener(url) : SDL_OpenURL(url); }

void mod_set_url_opener(int (*opener)(const char*)) { s_url_opener = opener; }

// False covers both an address that was refused and an opener that failed; a caller that needs to
// tell them apart has to ask mod_link_allowed first.
bool open_mod_link(const char* url) {
  if (!mod_link_allowed(url)) return false;
  return mod_system_open_url(url) == 0;
}

void draw_mod_link(const char* text, const char* url, const LauncherTheme* th) {
  if (!mod_link_allowed(url)) {
    // Not a web address: shown, never handed to the desktop's opener.
    muted(th, mod_i18n(text));
    return;
  }
  if (text_link(mod_i18n(text), th->accent2)) open_mod_link(url);
  // The tooltip shows the real target, since the link text is chosen by the package. The address
  // goes through "%s" because it may contain percent signs, which would otherwise be read as
  // format directives.
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", url);
}

// ---- Packages screen ----

bool mod_text_matches(const char* query, const TessilLauncherCModPackage* pkg) {
  // An empty query matches before pkg is looked at, so even a null package passes then. Otherwise
  // the query is sought as one substring, ignoring case, in the four fields joined by spaces;
  // several words must therefore occur next to each other in that order.
  if (!query || !*query) return true;
  if (!pkg) return false;
  const std::string hay = lower(std::string(pkg->name) + " " + pkg->id + " " + pkg->author + " " + pkg->description);
  return hay.find(lower(query)) != std::string::npos;
}

// Draws the author text in pieces on one line, turning each linked name into a link. Each round
// finds the earliest name at or after pos, draws the plain text before it, then the link, and
// moves pos past it. With links for "Ann" and "Bob", "Ann and Bob" gives a link at 0, the plain "
// and " from 3, a link at 8, and ends at pos 11.
void draw_linkified_mod_author(const char* author, const TessilLauncherCModLink* links, int32_t count,
                               const LauncherTheme* th) {
  if (!author || !*author) return;
  muted(th, mod_i18n("by: "));
  ImGui::SameLine(0.0f, 0.0f);
  const std::string text = author;
  // The count comes from the provider, so it is forced into 0 to 8 before it bounds the loop over
  // the array: -1 becomes 0 and 20 becomes 8.
  count = std::clamp(count, 0, 8);
  if (!links || count == 0) {
    muted(th, mod_i18n(author));
    return;
  }
  size_t pos = 0;
  for (;;) {
    int best = -1;
    size_t best_at = std::string::npos;
    for (int i = 0; i < count; ++i) {
      // strnlen stops at the end of the array, because package_at and feature_at do not terminate
      // the link fields.
      const std::string name(links[i].name, strnlen(links[i].name, sizeof links[i].name));
      const std::string url(links[i].url, strnlen(links[i].url, sizeof links[i].url));
      // An empty name has to be skipped: find would report it at pos itself, pos would then
      // advance by 0, and the outer loop would never end.
      if (name.empty() || url.empty()) continue;
      const size_t at = text.find(name, pos);
      // The strict comparison lets the earlier link win a tie. If "Ann" comes before "Annette" in
      // the array and the text is "Annette", both are found at 0, "Ann" becomes the link and
      // "ette" stays plain.
      if (at != std::string::npos && at < best_at) {
        best_at = at;
        best = i;
      }
    }
    if (best < 0) {
      muted(th, mod_i18n(text.substr(pos).c_str()));
      return;
    }
    if (best_at > pos) {
      muted(th, mod_i18n(text.substr(pos, best_at - pos).c_str()));
      ImGui::SameLine(0.0f, 0.0f);
    }
    const std::string name(links[best].name, strnlen(links[best].name, sizeof links[best].name));
    const std::string url(links[best].url, strnlen(links[best].url, sizeof links[best].url));
    // The link index and the text position together form the ID, so a name that occurs twice in
    // the author text yields two separate links.
    ImGui::PushID(best);
    ImGui::PushID(static_cast<int>(best_at));
    draw_mod_link(name.c_str(), url.c_str(), th);
    ImGui::PopID();
    ImGui::PopID();
    pos = best_at + name.size();
    // Returning before SameLine leaves the line finished, so whatever the caller draws next begins
    // a new one.
    if (pos >= text.size()) return;
    ImGui::SameLine(0.0f, 0.0f);
  }
}

namespace {

// Draws the options of one package and sends each edit to the provider at once. Options are read
// again on every call, so after a change the next frame shows the value the provider then reports.
// An option that cannot be read is skipped.
void draw_package_options(LauncherModel* m, const LauncherTheme* th, const TessilLauncherCModPackage& pkg) {
  const TessilLauncherCModProvider* p = m->mod_provider;
  std::string group;
  auto o = std::make_unique<TessilLauncherCModOption>();
  for (int32_t i = 0; i < pkg.option_count; ++i) {
    std::memset(o.get(), 0, sizeof *o);
    if (!p->option_get || !p->option_get(p->user, pkg.id, i, o.get())) continue;
    o->key[sizeof o->key - 1] = o->label[sizeof o->label - 1] = o->value[sizeof o->value - 1] = '\0';
    o->group[sizeof o->group - 1] = o->description[sizeof o->description - 1] = '\0';
    o->default_value[sizeof o->default_value - 1] = '\0';
    if (m->mod_search[0]) {
      // Reuses mod_text_matches by putting the option's label, description and group into a copy
      // of the package. The id and author in that copy remain the package's own, so a query that
      // matches either of them keeps all of its options visible.
      auto probe = std::make_unique<TessilLauncherCModPackage>(pkg);
      std::snprintf(probe->name, sizeof probe->name, "%s", o->label);
      const std::string text = std::string(o->description) + " " + o->group;
      std::snprintf(probe->description, sizeof probe->description, "%s", text.c_str());
      if (!mod_text_matches(m->mod_search, probe.get())) continue;
    }
    // A heading appears whenever the group differs from that of the option drawn before, so
    // options of one group must arrive next to each other. The order A, A, B, A would draw the
    // heading for A a second time. draw_feature_details follows the same scheme.
    if (group != o->group) {
      group = o->group;
      ImGui::Spacing();
      ImGui::TextColored(C(th->accent), "%s", mod_i18n(group.empty() ? "General" : group.c_str()));
      ImGui::Separator();
    }
    ImGui::PushID(o->key);
    // The edit buffer starts as the stored value and is what set_option receives if the control
    // reports a change. o->value is not written here, so the control has both the old and the new
    // text at hand.
    char work[kModValueSize];
    std::snprintf(work, sizeof work, "%s", o->value);
    bool changed = false;
    switch (o->kind) {
      case 0: changed = draw_mod_boolean_control(o.get(), work); break;
      case 1:
        // The lambda refers to o, which the next round of the loop overwrites, so it is valid only
        // during this call and must not be kept.
        changed = draw_mod_choice_control(o.get(), work, [&](int32_t c, TessilLauncherCModChoice* out) {
          return p->choice_get && p->choice_get(p->user, pkg.id, o->key, c, out) != 0;
        });
        break;
      case 4: changed = draw_mod_binding_option(o.get(), work); break;
      case 3: changed = draw_mod_text_option(m, pkg.id, nullptr, o.get(), work); break;
      default: changed = draw_mod_integer_option(o.get(), work, false); break;
    }
    // Has to stay directly behind the switch, since it tests the item drawn last.
    description_tooltip(o->description);
    if (changed) {
      if (!p->set_option || !p->set_option(p->user, pkg.id, o->key, work)) mod_note_error(m);
      mod_bios_recheck(m);
    }
    ImGui::PopID();
  }
}

// Shows the package at mod_package_selected, read afresh through package_at. The index may have
// gone stale, so the package is tested again for being listed, and a hint replaces the details if
// it is not. With features true, the Enabled box and the options are left out, because on such a
// provider the features screen carries both.
void draw_package_details(LauncherModel* m, const LauncherTheme* th, bool features) {
  const TessilLauncherCModProvider* p = m->mod_provider;
  auto pkg = std::make_unique<TessilLauncherCModPackage>();
  if (!package_at(p, m->mod_package_selected, pkg.get()) || !launcher_mod_package_listed(p, pkg->id) ||
      in_settings_group(pkg->id)) {
    muted(th, mod_i18n("Install or select a package to configure it."));
    return;
  }
  ImGui::TextColored(C(th->accent2), "%s", mod_i18n(pkg->name));
  ImGui::SameLine();
  muted(th, mod_i18n(pkg->version));
  if (pkg->author[0]) draw_linkified_mod_author(pkg->author, pkg->links, pkg->link_count, th);
  if (pkg->description[0]) ImGui::TextWrapped("%s", mod_i18n(pkg->description));
  if (pkg->source_url[0]) {
    muted(th, mod_i18n("Source: "));
    ImGui::SameLine();
    draw_mod_link(pkg->source_name[0] ? pkg->source_name : mod_i18n("Project page"), pkg->source_url, th);
  }
  if (pkg->license[0]) {
    char line[128];
    // The translated text is itself the format, so a translation has to keep exactly one %s. The
    // same holds for the other translated formats here: the removal question needs its two, and
    // the title for load failures needs its %d. A license too long for the buffer is cut.
    std::snprintf(line, sizeof line, mod_i18n("License: %s"), pkg->license);
    muted(th, line);
  }
  if (!features) {
    bool on = pkg->enabled != 0;
    if (ImGui::Checkbox(mod_i18n("Enabled"), &on)) {
      if (!p->enable || !p->enable(p->user, pkg->id, on ? 1 : 0)) mod_note_error(m);
      mod_bios_recheck(m);
    }
  }
  // The list is offered only when there is something to choose, that is, with at least two
  // installed versions. All three callbacks must be present, as the combo uses each of them.
  if (p->version_count && p->version_get && p->select && p->version_count(p->user, pkg->id) > 1) {
    const int32_t n = p->version_count(p->user, pkg->id);
    if (!features) ImGui::SameLine();
    ImGui::SetNextItemWidth(170.0f);
    if (ImGui::BeginCombo("##mod_version", mod_i18n(pkg->version))) {
      for (int32_t i = 0; i < n; ++i) {
        TessilLauncherCModVersion v{};
        if (!p->version_get(p->user, pkg->id, i, &v)) continue;
        v.version[sizeof v.version - 1] = '\0';
        ImGui::PushID(i);
        if (ImGui::Selectable(mod_i18n(v.version), v.selected != 0)) {
          if (!p->select(p->user, pkg->id, v.version)) mod_note_error(m);
        }
        if (v.selected) ImGui::SetItemDefaultFocus();
        ImGui::PopID();
      }
      ImGui::EndCombo();
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", mod_i18n("Select an installed version (rollback)"));
  }
  if (pkg->removable) {
    ImGui::SameLine();
    // The popup is found by its title, so this string and the one in BeginPopupModal must be
    // identical and are both left untranslated. Both calls must also stay at the same ID level,
    // and the second must run on every frame while the dialog is open.
    if (ImGui::Button(mod_i18n("Remove"))) ImGui::OpenPopup("Remove mod package?");
    if (ImGui::BeginPopupModal("Remove mod package?", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
      ImGui::Text(mod_i18n("Remove %s %s from this installation?"), pkg->name, pkg->version);
      if (ImGui::Button(mod_i18n("Cancel"), ImVec2(110, 0))) ImGui::CloseCurrentPopup();
      ImGui::SameLine();
      if (ImGui::Button(mod_i18n("Remove"), ImVec2(110, 0))) {
        if (p->remove && p->remove(p->user, pkg->id, pkg->version)) {
          // Moves the selection up one row, from index 3 to 2 for instance, while 0 stays 0. If
          // the new index is not a listed package, draw_mod_packages picks the first listed one on
          // the next frame.
          if (m->mod_package_selected > 0) --m->mod_package_selected;
        } else {
          mod_note_error(m);
        }
        ImGui::CloseCurrentPopup();
      }
      ImGui::EndPopup();
    }
  }
  ImGui::Separator();
  if (!features && pkg->option_count >= 1) draw_package_options(m, th, *pkg);
}

}  // namespace

// Draws the list on the left and the details on the right. The list updates mod_package_selected
// before the details read it, so a click shows its package in the same frame. Nothing is drawn
// while a job runs, which keeps packages from being changed from here meanwhile.
void draw_mod_packages(LauncherModel* m, const LauncherTheme* th) {
  if (!m || !th || m->job_running) return;
  const TessilLauncherCModProvider* p = m->mod_provider;
  if (!p || !p->package_count || !p->package_get) return;
  const bool features = feature_mode(p);
  install_button(m);
  ImGui::SetNextItemWidth(300.0f);
  ImGui::InputTextWithHint("##mod_search", mod_i18n("Search mods and options..."), m->mod_search,
                           sizeof m->mod_search);
  if (m->mod_status[0]) {
    ImGui::SameLine();
    ImGui::TextColored(C(th->warn), "%s", mod_i18n(m->mod_status));
  }
  target_line(m, th);
  ImGui::BeginChild("##mod_list", ImVec2(300.0f, 0.0f), true);
  const int32_t count = p->package_count(p->user);
  int32_t first = -1, rows = 0;
  bool selected_listed = false;
  auto pkg = std::make_unique<TessilLauncherCModPackage>();
  for (int32_t i = 0; i < count; ++i) {
    if (!package_at(p, i, pkg.get()) || !launcher_mod_package_listed(p, pkg->id) || in_settings_group(pkg->id)) {
      continue;
    }
    if (first < 0) first = i;
    // Noted before the search filter, so typing a query that hides the selected package does not
    // move the selection. Only a selection that is not listed at all falls back to first, which
    // may itself be hidden by the query.
    if (i == m->mod_package_selected) selected_listed = true;
    if (!mod_text_matches(m->mod_search, pkg.get())) continue;
    ++rows;
    char row[196];
    // With a feature provider the switches belong to single features, so the row states no enabled
    // or disabled mark for the package as a whole.
    if (features) {
      std::snprintf(row, sizeof row, "%s\n%s", pkg->name, pkg->version);
    } else {
      std::snprintf(row, sizeof row, "%s\n%s  %s", pkg->name, pkg->version,
                    mod_i18n(pkg->enabled ? "[enabled]" : "[disabled]"));
    }
    // The index as ID keeps rows apart when two packages would give the same label.
    ImGui::PushID(i);
    if (ImGui::Selectable(mod_i18n(row), i == m->mod_package_selected, 0, ImVec2(0.0f, 52.0f))) {
      m->mod_package_selected = i;
    }
    if (pkg->has_notice) wrapped(C(th->warn), mod_i18n(pkg->notice));
    ImGui::PopID();
  }
  if (rows == 0) muted(th, mod_i18n("No matching packages."));
  if (!selected_listed && first >= 0) m->mod_package_selected = first;
  ImGui::EndChild();
  ImGui::SameLine();
  ImGui::BeginChild("##mod_detail", ImVec2(0.0f, 0.0f), true);
  draw_package_details(m, th, features);
  ImGui::EndChild();
}

// ---- Features screen ----

bool mod_feature_less(const ModFeatureListItem& a, const ModFeatureListItem& b) {
  // Compares group, then name, package id and feature id; the first difference decides. The group
  // has to come first because draw_mod_features cuts the sorted list into runs of equal group.
  // strcmp orders by byte, so "Zoom" sorts before "audio". Items equal in all four keys return
  // false, as std::stable_sort requires.
  const char* const ka[] = {a.feature.group, a.feature.name, a.feature.package_id, a.feature.id};
  const char* const kb[] = {b.feature.group, b.feature.name, b.feature.package_id, b.feature.id};
  for (int i = 0; i < 4; ++i) {
    const int c = std::strcmp(ka[i], kb[i]);
    if (c != 0) return c < 0;
  }
  return false;
}

bool mod_feature_matches(const char* query, const TessilLauncherCModFeature* f) {
  if (!query || !*query) return true;
  if (!f) return false;
  std::string hay = std::string(f->name) + " " + f->id + " " + f->group + " " + f->author + " " + f->description +
                    " " + f->package_name + " " + f->package_id + " " + f->status;
  // The channel is a number, so its word is added to the searched text; typing "exper" then finds
  // features of channel 1 whose own texts never say so.
  if (f->channel == 1) hay += " EXPERIMENTAL";
  if (f->channel == 2) hay += " DEVELOPER";
  return lower(hay).find(lower(query)) != std::string::npos;
}

// The one path by which the checkboxes of the features screen, Quick Mods and the settings pages
// switch a feature. The tests are chained so that feature_enable runs last, only after the others
// have passed. Turning a feature on also asks for files it lacks; turning it off does not. f is
// the caller's copy and keeps its old enabled value, so the new state shows once the feature is
// read again.
bool change_mod_feature(LauncherModel* m, const TessilLauncherCModFeature* f, bool on) {
  const TessilLauncherCModProvider* p = m ? m->mod_provider : nullptr;
  bool ok = false;
  if (!p || !p->feature_enable || !f || !launcher_model_can_open_mods(m) || !launcher_mod_feature_listed(p, f) ||
      !p->feature_enable(p->user, f->package_id, f->id, on ? 1 : 0)) {
    mod_note_error(m);
  } else {
    ok = true;
    if (on) prompt_missing_mod_resources(m, f->package_id, f->id, 0);
  }
  mod_bios_recheck(m);
  return ok;
}

void mod_disable_all(LauncherModel* m) {
  const TessilLauncherCModProvider* p = m ? m->mod_provider : nullptr;
  if (!p || !p->feature_count || !p->feature_get || !p->feature_enable) {
    mod_note_error(m);
    return;
  }
  const int32_t n = p->feature_count(p->user);
  // All features are copied before the first one is switched, so the loop below does not depend on
  // what the provider reports halfway through. Each copy has its own allocation, which keeps the
  // pointers stored in switched valid.
  std::vector<std::unique_ptr<TessilLauncherCModFeature>> all;
  for (int32_t i = 0; i < n; ++i) {
    auto f = std::make_unique<TessilLauncherCModFeature>();
    if (feature_at(p, i, f.get())) all.push_back(std::move(f));
  }
  std::vector<const TessilLauncherCModFeature*> switched;
  for (const auto& f : all) {
    // Features that are already off are passed over and never enter switched, so undoing a failed
    // run cannot turn on something that was off before it. Features of the settings pages and
    // concealed ones keep their state.
    if (in_settings_group(f->package_id) || launcher_mod_feature_concealed(p, f.get()) || !f->enabled) continue;
    if (!p->feature_enable(p->user, f->package_id, f->id, 0)) {
      const char* err = p->error ? p->error(p->user) : nullptr;
      // The message is copied before the undo below, because each further provider call may
      // replace or release the text that err points to.
      const std::string kept = err ? err : "";
      // Either every feature goes off or none does.
      for (auto it = switched.rbegin(); it != switched.rend(); ++it) {
        // Undoes the work newest first: if A and B went off and C is refused, B comes back on and
        // then A, so each meets the state it was switched off in.
        p->feature_enable(p->user, (*it)->package_id, (*it)->id, 1);
      }
      if (!kept.empty()) std::snprintf(m->mod_status, sizeof m->mod_status, "%s", kept.c_str());
      else mod_note_error(m);
      return;
    }
    switched.push_back(f.get());
  }
  mod_bios_recheck(m);
  std::snprintf(m->mod_status, sizeof m->mod_status, "%s", mod_i18n("All mod features disabled. Changes apply on PLAY."));
}

namespace {

const char* kExperimentalText =
    "Works, but has not been validated on this game. Expect rough edges, and turn it off if something looks wrong.";
const char* kDeveloperText =
    "A work-in-progress instrument rather than a player feature. Released builds do not include it -- you are "
    "seeing it because this is a local build.";

// f is a copy read by draw_mod_features in this frame, and edits made here go to the provider
// without altering it. feature_option_get is called without a null check because feature_mode has
// already required it.
void draw_feature_details(LauncherModel* m, const LauncherTheme* th, const TessilLauncherCModFeature& f) {
  const TessilLauncherCModProvider* p = m->mod_provider;
  ImGui::TextColored(C(th->accent2), "%s", mod_i18n(f.name));
  // Needs both a launcher that offers Quick Mods and a provider that can store the choice; without
  // either, the box would have no effect to show.
  if (m->quick_mods_offered && p->feature_set_quick) {
    bool quick = f.quick != 0;
    if (ImGui::Checkbox(mod_i18n("Show in Quick Mods"), &quick)) {
      if (!p->feature_set_quick(p->user, f.package_id, f.id, quick ? 1 : 0)) mod_note_error(m);
    }
  }
  if (f.channel == 1 || f.channel == 2) {
    ImGui::SameLine();
    ImGui::TextColored(C(f.channel == 1 ? th->warn : th->accent2), "%s",
                       mod_i18n(f.channel == 1 ? "EXPERIMENTAL" : "DEVELOPER"));
  }
  if (f.group[0]) {
    ImGui::SameLine();
    muted(th, mod_i18n(f.group));
  }
  char from[300];
  // The package id stands in for an empty package name, and the space before the version is
  // printed only if there is a version: "From Pack 1.2" or "From Pack".
  std::snprintf(from, sizeof from, "%s %s%s%s", mod_i18n("From"), f.package_name[0] ? f.package_name : f.package_id,
                f.version[0] ? " " : "", f.version);
  muted(th, from);
  if (f.author[0]) draw_linkified_mod_author(f.author, f.links, f.link_count, th);
  if (f.source_url[0]) {
    muted(th, mod_i18n("Source: "));
    ImGui::SameLine(0.0f, 0.0f);
    draw_mod_link(f.source_name[0] ? f.source_name : mod_i18n("Project page"), f.source_url, th);
  }
  if (f.channel == 1 || f.channel == 2) {
    wrapped(C(f.channel == 1 ? th->warn : th->accent2), mod_i18n(f.channel == 1 ? kExperimentalText : kDeveloperText));
    ImGui::Spacing();
  }
  if (f.description[0]) ImGui::TextWrapped("%s", mod_i18n(f.description));
  ImGui::Spacing();
  if (f.camera_input) {
    ImGui::Separator();
    ImGui::Spacing();
    ImGui::TextColored(C(th->accent), "%s", mod_i18n("3D camera controls"));
    if (f.enabled) {
      ImGui::TextWrapped("%s", mod_i18n("This mod adds live camera input. Review the current right-stick and keyboard "
                                        "bindings before playing."));
      if (ImGui::Button(mod_i18n("Review Camera Bindings"))) launcher_model_open_config(m, 0);
    } else {
      ImGui::TextWrapped("%s", mod_i18n("Enable this feature to expose its camera bindings on the Controller page."));
    }
    ImGui::Spacing();
  }
  if (f.option_count > 0) {
    ImGui::Spacing();
    ImGui::Separator();
    std::string group;
    auto o = std::make_unique<TessilLauncherCModOption>();
    for (int32_t i = 0; i < f.option_count; ++i) {
      std::memset(o.get(), 0, sizeof *o);
      if (!p->feature_option_get(p->user, f.package_id, f.id, i, o.get())) continue;
      o->group[sizeof o->group - 1] = '\0';
      if (group != o->group) {
        group = o->group;
        ImGui::Spacing();
        ImGui::TextColored(C(th->accent), "%s", mod_i18n(group.empty() ? "Configuration" : group.c_str()));
        ImGui::Separator();
      }
      draw_mod_feature_option(m, &f, o.get());
    }
  }
  draw_mod_feature_files(m, th, f.package_id, f.id);
  if (f.status[0]) {
    ImGui::Spacing();
    wrapped(C(f.has_diagnostic ? th->warn : th->text_muted), mod_i18n(f.status));
  }
  // Diagnostics are optional, so a provider without these callbacks simply gets no Validation
  // section. Severity 2 is drawn in the warning colour, any other in the muted one.
  if (p->diagnostic_count && p->diagnostic_get) {
    const int32_t n = p->diagnostic_count(p->user, f.package_id, f.id);
    if (n > 0) {
      ImGui::Spacing();
      ImGui::TextColored(C(th->accent), "%s", mod_i18n("Validation"));
      ImGui::Separator();
      for (int32_t i = 0; i < n; ++i) {
        auto d = std::make_unique<TessilLauncherCModDiagnostic>();
        if (!p->diagnostic_get(p->user, f.package_id, f.id, i, d.get())) continue;
        d->message[sizeof d->message - 1] = d->other_package[sizeof d->other_package - 1] = '\0';
        d->other_feature[sizeof d->other_feature - 1] = d->resource[sizeof d->resource - 1] = '\0';
        ImGui::PushID(i);
        wrapped(C(d->severity == 2 ? th->warn : th->text_muted), mod_i18n(d->message));
        if (d->resource[0]) {
          char line[256];
          std::snprintf(line, sizeof line, mod_i18n("Resource: %s"), d->resource);
          muted(th, line);
        }
        if (d->other_feature[0]) {
          char line[256];
          // The separator depends on the package: with "pack" and "hud" the line ends in "pack /
          // hud", and with no package in just "hud".
          std::snprintf(line, sizeof line, mod_i18n("Also involved: %s%s%s"), d->other_package,
                        d->other_package[0] ? " / " : "", d->other_feature);
          muted(th, line);
        }
        ImGui::PopID();
      }
    }
  }
}

}  // namespace

// Works in three passes: read and filter the features, sort them and size the list, then draw the
// list and the details. The selection is kept as the provider's index and not as a row number, so
// it survives sorting and searching.
void draw_mod_features(LauncherModel* m, const LauncherTheme* th) {
  if (!m || !th || m->job_running) return;
  const TessilLauncherCModProvider* p = m->mod_provider;
  if (!feature_mode(p)) return;
  const int32_t count = p->feature_count(p->user);
  const bool ps2 = is_ps2_host(m);
  install_button(m);
  if (ImGui::Button(mod_i18n("Disable all"))) mod_disable_all(m);
  if (ImGui::IsItemHovered()) {
    ImGui::SetTooltip("%s", mod_i18n(ps2 ? "Disable every mod feature" : "Disable every installed mod feature"));
  }
  ImGui::SameLine();
  ImGui::SetNextItemWidth(300.0f);
  ImGui::InputTextWithHint("##mod_search", mod_i18n(ps2 ? "Search mods..." : "Search features, groups, packages..."),
                           m->mod_search, sizeof m->mod_search);
  if (m->mod_status[0]) wrapped(C(th->warn), mod_i18n(m->mod_status));
  target_line(m, th);
  ImGui::Spacing();

  std::vector<ModFeatureListItem> list;
  // The number of features can shrink between frames, so the stored index is first brought back
  // into range: 7 with five features becomes 4, and with none it becomes 0.
  if (count < 1) m->mod_feature_selected = 0;
  else if (m->mod_feature_selected > count - 1) m->mod_feature_selected = count - 1;
  int32_t listed = 0, first = -1;
  bool selected_listed = false;
  auto f = std::make_unique<ModFeatureListItem>();
  for (int32_t i = 0; i < count; ++i) {
    if (!feature_at(p, i, &f->feature) || !launcher_mod_feature_listed(p, &f->feature) ||
        in_settings_group(f->feature.package_id)) {
      continue;
    }
    // Counts features before the search is applied. This is how an empty list can tell "No
    // matching features." from "No mod features installed." further down.
    ++listed;
    if (first < 0) first = i;
    if (i == m->mod_feature_selected) selected_listed = true;
    if (!mod_feature_matches(m->mod_search, &f->feature)) continue;
    // Remembers the provider's index, since the position in list changes with sorting. push_back
    // copies the item, so the same buffer can serve the next round.
    f->index = i;
    list.push_back(*f);
  }
  std::stable_sort(list.begin(), list.end(), mod_feature_less);
  // A selection that is no longer listed moves to the top row as sorted, or to the first listed
  // feature if the search hides all of them. A selection merely hidden by the search stays and
  // keeps its details on view.
  if (listed > 0 && !selected_listed) m->mod_feature_selected = list.empty() ? first : list.front().index;

  // The list is as wide as its longest name needs (up to half the view), so a feature's name is
  // not cut at the list's edge; a name longer still ends in an ellipsis and shows whole on hover.
  const ImGuiStyle& style = ImGui::GetStyle();
  // Everything in a row besides the name: the checkbox, which is one frame high and as wide, two
  // gaps, the longest pair of marks, the window padding and the scrollbar.
  const float lead = ImGui::GetFrameHeight() + 2.0f * style.ItemSpacing.x + ImGui::CalcTextSize("DEV !").x +
                     2.0f * style.WindowPadding.x + style.ScrollbarSize;
  float widest = 0.0f;
  for (const ModFeatureListItem& it : list)
    widest = std::max({widest, ImGui::CalcTextSize(it.feature.name).x,
                       ImGui::CalcTextSize(it.feature.package_name).x});
  // At least 330, at most half of the available width. With 1000 available, a need of 420 gives
  // 420, 700 gives 500 and 200 gives 330. With 500 available, half would be 250, so the upper
  // bound is raised to 330 and the list is 330 wide.
  const float list_width =
      std::min(std::max(330.0f, widest + lead), std::max(330.0f, 0.5f * ImGui::GetContentRegionAvail().x));
  ImGui::BeginChild("##mod_feature_list", ImVec2(list_width, 0.0f), true);
  // Each round handles one run of equal group, from i up to end, and so depends on the sort above
  // having put the members of a group side by side.
  for (size_t i = 0; i < list.size();) {
    const std::string group = list[i].feature.group;
    size_t end = i;
    while (end < list.size() && group == list[end].feature.group) ++end;
    ImGui::PushID(group.empty() ? "##general" : group.c_str());
    // While a search is active, groups are held open so that no match stays hidden under a closed
    // heading.
    if (m->mod_search[0]) ImGui::SetNextItemOpen(true);
    const bool open = ImGui::CollapsingHeader(mod_i18n(group.empty() ? "General" : group.c_str()),
                                              ImGuiTreeNodeFlags_DefaultOpen);
    for (; open && i < end; ++i) {
      const TessilLauncherCModFeature& ft = list[i].feature;
      // Both ids are pushed because the checkboxes share one label and two packages may use the
      // same feature id.
      ImGui::PushID(ft.package_id);
      ImGui::PushID(ft.id);
      bool on = ft.enabled != 0;
      if (ImGui::Checkbox("##enabled", &on)) change_mod_feature(m, &ft, on);
      if (ImGui::IsItemHovered()) {
        ImGui::SetTooltip("%s %s\n%s%s%s", mod_i18n(on ? "Disable" : "Enable"), ft.name, ft.description,
                          ft.status[0] ? "\n" : "", ft.status);
      }
      if (ft.has_diagnostic) {
        ImGui::SameLine();
        ImGui::TextColored(C(th->warn), "!");
        if (ft.status[0] && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", ft.status);
      }
      if (ft.channel == 1 || ft.channel == 2) {
        ImGui::SameLine();
        ImGui::TextColored(C(ft.channel == 1 ? th->warn : th->accent2), "%s", ft.channel == 1 ? "EXP" : "DEV");
        if (ImGui::IsItemHovered()) {
          ImGui::SetTooltip("%s\n%s", mod_i18n(ft.channel == 1 ? "EXPERIMENTAL" : "DEVELOPER"),
                            mod_i18n(ft.channel == 1 ? kExperimentalText : kDeveloperText));
        }
      }
      ImGui::SameLine();
      // Measured after the checkbox and the marks have been placed, so a row with marks has less
      // room and its name may be shortened earlier.
      const float room = ImGui::GetContentRegionAvail().x - style.FramePadding.x;
      const std::string name = fit_with_ellipsis(ft.name, room);
      // The package name takes a second line only if it adds something; a package named like its
      // feature gives a single line.
      const bool two = ft.package_name[0] && std::strcmp(ft.package_name, ft.name) != 0;
      const std::string row = two ? name + "\n" + fit_with_ellipsis(ft.package_name, room) : name;
      if (ImGui::Selectable(mod_i18n(row.c_str()), list[i].index == m->mod_feature_selected, 0, ImVec2(0.0f, 44.0f))) {
        m->mod_feature_selected = list[i].index;
      }
      if (ImGui::IsItemHovered() && name != ft.name) ImGui::SetTooltip("%s", ft.name);
      ImGui::PopID();
      ImGui::PopID();
    }
    // Needed for a closed heading: the inner loop then does not run and i is still at the start of
    // the group, so without this line the outer loop would never end.
    i = end;
    ImGui::PopID();
  }
  if (list.empty()) muted(th, mod_i18n(listed > 0 ? "No matching features." : "No mod features installed."));
  ImGui::EndChild();
  ImGui::SameLine();
  ImGui::BeginChild("##mod_feature_detail", ImVec2(0.0f, 0.0f), true);
  auto sel = std::make_unique<TessilLauncherCModFeature>();
  // Read again from the provider instead of taken from list, so a row clicked or a box ticked in
  // this frame already shows in the details, and a selection outside the search result can be
  // shown too.
  if (listed > 0 && feature_at(p, m->mod_feature_selected, sel.get()) && launcher_mod_feature_listed(p, sel.get())) {
    draw_feature_details(m, th, *sel);
  } else {
    muted(th, mod_i18n("Install or select a feature to configure it."));
  }
  ImGui::EndChild();
}

// The heading is drawn before any test, so it appears even without a provider. What follows is a
// shorter form of the features list: only features marked quick, in the same order but without
// group headings.
void draw_quick_mods(LauncherModel* m, const LauncherTheme* th) {
  eyebrow_tracked("Quick Mods");
  const TessilLauncherCModProvider* p = m ? m->mod_provider : nullptr;
  if (!p || !p->feature_count || !p->feature_get || !p->feature_enable) return;
  std::vector<ModFeatureListItem> list;
  const int32_t n = p->feature_count(p->user);
  auto f = std::make_unique<ModFeatureListItem>();
  for (int32_t i = 0; i < n; ++i) {
    if (!feature_at(p, i, &f->feature) || !f->feature.quick || in_settings_group(f->feature.package_id) ||
        !launcher_mod_feature_listed(p, &f->feature)) {
      continue;
    }
    f->index = i;
    list.push_back(*f);
  }
  std::stable_sort(list.begin(), list.end(), mod_feature_less);
  // Stored once, because a click in the loop may change the model; BeginDisabled and EndDisabled
  // must still be called as a pair. psx_package_group keeps its locked and off flags for the same
  // reason.
  const bool disabled = !launcher_model_can_open_mods(m);
  if (disabled) ImGui::BeginDisabled();
  ImGui::BeginChild("##quick_mod_list", ImVec2(0.0f, 0.0f), false);
  for (const ModFeatureListItem& item : list) {
    const TessilLauncherCModFeature& ft = item.feature;
    ImGui::PushID(ft.package_id);
    ImGui::PushID(ft.id);
    bool on = ft.enabled != 0;
    bool clicked = ImGui::Checkbox("##enabled", &on);
    bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
    ImGui::SameLine();
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(mod_i18n(ft.name));
    ImGui::PopTextWrapPos();
    // Makes the name act like the box. ImGui flips on only when the box itself is clicked, so a
    // click on the text has to flip it here and mark the row as clicked.
    if (ImGui::IsItemClicked() && !disabled) {
      on = !on;
      clicked = true;
    }
    hovered = hovered || ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
    if (clicked) change_mod_feature(m, &ft, on);
    if (hovered) {
      // The feature's own status takes precedence over the general message; with neither, hovering
      // shows nothing.
      if (ft.has_diagnostic) ImGui::SetTooltip("%s", ft.status);
      else if (m->mod_status[0]) ImGui::SetTooltip("%s", m->mod_status);
    }
    ImGui::PopID();
    ImGui::PopID();
  }
  ImGui::EndChild();
  if (disabled) ImGui::EndDisabled();
  (void)th;
}

// Tells a caller whether the package with exactly this id has at least one feature for
// psx_package_group to draw. The callbacks tested are the same in both, so the two agree on when
// there is nothing to show.
bool psx_package_group_present(const LauncherModel* m, const char* package_id) {
  const TessilLauncherCModProvider* p = m ? m->mod_provider : nullptr;
  if (!p || !p->feature_count || !p->feature_get || !p->feature_option_get || !package_id) return false;
  const int32_t n = p->feature_count(p->user);
  auto f = std::make_unique<TessilLauncherCModFeature>();
  for (int32_t i = 0; i < n; ++i)
    if (feature_at(p, i, f.get()) && std::strcmp(f->package_id, package_id) == 0) return true;
  return false;
}

// Draws every feature of one package with its switch and options. It does not apply
// in_settings_group: the Mods screens leave those packages out, while this draws whichever id it
// is given. The pgxp package differs only in the label of its switch and an added tooltip.
void psx_package_group(LauncherModel* m, const char* package_id) {
  const TessilLauncherCModProvider* p = m ? m->mod_provider : nullptr;
  if (!p || !p->feature_count || !p->feature_get || !p->feature_option_get || !package_id) return;
  const int32_t n = p->feature_count(p->user);
  const bool pgxp = std::strcmp(package_id, "psx.enhancement.pgxp") == 0;
  auto f = std::make_unique<TessilLauncherCModFeature>();
  auto o = std::make_unique<TessilLauncherCModOption>();
  for (int32_t i = 0; i < n; ++i) {
    if (!feature_at(p, i, f.get()) || std::strcmp(f->package_id, package_id) != 0) continue;
    ImGui::PushID(f->package_id);
    ImGui::PushID(f->id);
    if (ImGui::CollapsingHeader(mod_i18n(f->name), ImGuiTreeNodeFlags_DefaultOpen)) {
      const bool locked = !launcher_model_can_open_mods(m);
      if (locked) ImGui::BeginDisabled();
      row_label_right(pgxp ? "CPU/culling add-on" : "Enabled", mod_row_theme(), ImGui::GetFrameHeight());
      bool on = f->enabled != 0;
      if (ImGui::Checkbox("##enabled", &on)) change_mod_feature(m, f.get(), on);
      if (pgxp && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        ImGui::SetTooltip("%s", mod_i18n("The visual vertex and texture corrections work independently. This add-on "
                                         "also enables its saved CPU propagation and precise-culling options. "
                                         "Precise culling can change game math."));
      }
      // Options of a feature that is off stay visible but cannot be edited. The flag comes from
      // the copy read before the checkbox, so ticking the box unlocks them on the next frame.
      const bool off = !f->enabled;
      if (off) ImGui::BeginDisabled();
      for (int32_t k = 0; k < f->option_count; ++k) {
        std::memset(o.get(), 0, sizeof *o);
        if (!p->feature_option_get(p->user, f->package_id, f->id, k, o.get())) continue;
        draw_mod_feature_option(m, f.get(), o.get());
      }
      if (off) ImGui::EndDisabled();
      if (locked) ImGui::EndDisabled();
      if (f->status[0] && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        ImGui::SetTooltip("%s", f->status);
      }
    }
    ImGui::PopID();
    ImGui::PopID();
  }
}

// ---- The Mods view ----

void draw_mod_load_failures(LauncherModel* m, const LauncherTheme* th) {
  const TessilLauncherCModProvider* p = m ? m->mod_provider : nullptr;
  if (!p || !th || !p->load_failure_count) return;
  const int32_t n = p->load_failure_count(p->user);
  // Returns before anything is drawn, so with no failures the separator at the end does not appear
  // either.
  if (n <= 0) return;
  char title[96];
  std::snprintf(title, sizeof title,
                mod_i18n(n == 1 ? "%d mod package could not be loaded" : "%d mod packages could not be loaded"), n);
  if (ImGui::CollapsingHeader(title, ImGuiTreeNodeFlags_DefaultOpen)) {
    // modplan-dump ships beside the program and prints each manifest's reason too.
    muted(th, mod_i18n("These are not installed. Fix each as its message says (its manifest, or who may change its files) and restart; modplan-dump --mods-root <the mods folder> names the same reasons."));
    auto f = std::make_unique<TessilLauncherCModLoadFailure>();
    // load_failure_get is optional: a provider that can only count still gets the title and the
    // general advice, without the single entries.
    for (int32_t i = 0; p->load_failure_get && i < n; ++i) {
      std::memset(f.get(), 0, sizeof *f);
      if (!p->load_failure_get(p->user, i, f.get())) continue;
      f->name[sizeof f->name - 1] = f->path[sizeof f->path - 1] = f->message[sizeof f->message - 1] = '\0';
      ImGui::PushID(i);
      // A package whose name is not known is listed by its path; with a name, the path is in the
      // tooltip.
      ImGui::TextColored(C(th->warn), "%s", mod_i18n(f->name[0] ? f->name : f->path));
      if (f->path[0] && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", f->path);
      if (f->message[0]) ImGui::TextWrapped("%s", mod_i18n(f->message));
      ImGui::PopID();
    }
  }
  ImGui::Spacing();
  ImGui::Separator();
  ImGui::Spacing();
}

// Chooses what the view holds. The ROM patch part comes before the provider test, so it is
// available without any mods. A provider lacking the feature callbacks gets the packages screen
// alone, a PS2 host the features screen alone, and the others a choice between both.
void draw_mods_view(LauncherModel* m, const LauncherTheme* th) {
  if (!m || !th) return;
  if (m->rom_patch_offered) {
    draw_rom_patch(m, th);
    ImGui::Dummy(ImVec2(0.0f, 8.0f));
  }
  const TessilLauncherCModProvider* p = m->mod_provider;
  if (!p) return;
  draw_mod_load_failures(m, th);
  if (!feature_mode(p)) {
    draw_mod_packages(m, th);
    return;
  }
  if (is_ps2_host(m)) {
    draw_mod_features(m, th);
    return;
  }
  // The choice is kept in the model, so it lasts from frame to frame. Both buttons are handled
  // before the screen is picked, so a click changes the screen in the same frame.
  if (ImGui::RadioButton(mod_i18n("Features"), !m->mod_show_packages)) m->mod_show_packages = 0;
  ImGui::SameLine();
  if (ImGui::RadioButton(mod_i18n("Installed packages"), m->mod_show_packages)) m->mod_show_packages = 1;
  if (m->mod_show_packages) draw_mod_packages(m, th);
  else draw_mod_features(m, th);
}

}  // namespace cvx::launcher_ui
