// The files a mod feature needs from the player (the "Files" section, the pickers and the chain
// of pickers after a feature is switched on) and the commit of the mod choices before a launch.
#include <SDL.h>
#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "launcher/dir_urls.h"
#include "launcher_ui/imgui_compat.h"
#include "launcher_ui/launcher_views.h"
#include "launcher_ui/mod_option_controls.h"
#include "launcher_ui/mod_screens.h"
#include "launcher_ui/pick_requests.h"

namespace cvx::launcher_ui {

namespace {

// Matches two spellings of a folder. A "file-or-directory" resource is not a folder here, so its
// main button opens the file picker and it gets a second button for a folder.
bool is_folder_kind(const char* kind) { return std::strcmp(kind, "directory") == 0 || std::strcmp(kind, "folder") == 0; }
// A managed resource is not the player's to choose: picking, prompting and drawing all skip it.
bool is_managed(const char* kind) { return std::strcmp(kind, "managed") == 0; }

// Provider callbacks may be null, so the prompt chain and the Files section check these three
// before they call any of them. The import callback is optional on top of that and is checked
// where a pick needs it.
bool resources_supported(const TessilLauncherCModProvider* p) {
  return p && p->feature_resource_count && p->feature_resource_get && p->feature_resource_set_path;
}

// Reads resource `i` into `out`, zeroed beforehand so that a field the provider leaves alone reads
// as blank. After a false return the contents mean nothing, and callers skip that index.
bool resource_at(const TessilLauncherCModProvider* p, const char* package_id, const char* feature_id, int32_t i,
                 TessilLauncherCModResource* out) {
  std::memset(out, 0, sizeof *out);
  if (!p->feature_resource_get(p->user, package_id, feature_id, i, out)) return false;
  // Provider texts are used as C strings below; a full array without its terminator stays inside.
  out->id[sizeof out->id - 1] = out->label[sizeof out->label - 1] = out->path[sizeof out->path - 1] = '\0';
  out->kind[sizeof out->kind - 1] = out->status[sizeof out->status - 1] = '\0';
  out->file_patterns[sizeof out->file_patterns - 1] = out->file_description[sizeof out->file_description - 1] = '\0';
  out->description[sizeof out->description - 1] = '\0';
  return true;
}

}  // namespace

// Splits on commas and drops empty pieces, so "*.bin,,*.cue" gives two patterns. Null gives an
// empty list, and blanks around a piece are kept as part of it.
std::vector<std::string> mod_split_patterns(const char* patterns) {
  std::vector<std::string> out;
  std::string piece;
  // The loop has no end condition because the terminator must also go through the body: it closes
  // the last piece as a comma would, and only then ends the loop.
  for (const char* c = patterns ? patterns : "";; ++c) {
    if (*c == ',' || *c == '\0') {
      if (!piece.empty()) out.push_back(piece);
      piece.clear();
      if (*c == '\0') break;
    } else {
      piece += *c;
    }
  }
  return out;
}

// Opens a picker for one resource and returns. `on_done` may be empty; otherwise it gets (null,
// false) when the player cancels, (path, true) when the path was stored, and (path, false) when
// storing failed or an import was handed over. If one of the checks at the top fails, no picker
// opens and `on_done` is not called.
void pick_mod_feature_resource(LauncherModel* m, const char* package_id, const char* feature_id,
                               const TessilLauncherCModResource* r, ModResourceDone on_done) {
  const TessilLauncherCModProvider* p = m ? m->mod_provider : nullptr;
  if (!p || !p->feature_resource_set_path || !r || is_managed(r->kind)) return;
  const std::vector<std::string> patterns = mod_split_patterns(r->file_patterns);
  const std::string pkg = package_id ? package_id : "", feat = feature_id ? feature_id : "", id = r->id,
                    label = r->label;
  // Some resources are content the provider converts from the chosen file (on the worker thread)
  // rather than a path it stores.
  const bool import = r->import_on_pick && p->feature_resource_import;
  // The closure owns copies of all the texts, because `r` and the id pointers belong to the caller
  // and may be gone when the picker answers. Only the model is held as a plain pointer, so it has
  // to outlive the picker.
  auto closure = [m, pkg, feat, id, label, import, on_done](const char* path) {
    if (!path || !*path) {
      if (on_done) on_done(nullptr, false);
      return;
    }
    if (import) {
      // The provider finds the feature by its package: that id goes as the import's third id.
      launcher_model_import_mod_resource(m, feat.c_str(), id.c_str(), pkg.c_str(), path);
      if (on_done) on_done(path, false);  // the result arrives with the job's end
      return;
    }
    const bool stored = launcher_model_set_mod_resource_path(m, pkg.c_str(), feat.c_str(), id.c_str(), label.c_str(), path);
    if (on_done) on_done(path, stored);
  };
  if (is_folder_kind(r->kind)) {
    ui_pick_folder(m, r->label, closure);
  } else {
    ui_pick_file(m, r->label, patterns, r->file_description[0] ? r->file_description : nullptr, closure);
  }
}

// Walks the resources from `start` and opens a picker for the first required one without a path.
// The callback calls this function again from the next index. With 0 optional, 1 required, 2
// managed and 3 required, the first call asks for 1, and once that is stored the call with start 2
// skips 2 and asks for 3.
void prompt_missing_mod_resources(LauncherModel* m, const char* package_id, const char* feature_id, int32_t start) {
  const TessilLauncherCModProvider* p = m ? m->mod_provider : nullptr;
  if (!resources_supported(p) || !package_id || !feature_id) return;
  const int32_t n = p->feature_resource_count(p->user, package_id, feature_id);
  auto r = std::make_unique<TessilLauncherCModResource>();
  for (int32_t i = start < 0 ? 0 : start; i < n; ++i) {
    if (!resource_at(p, package_id, feature_id, i, r.get())) continue;
    // Having a path is enough to be passed over here, even when the provider does not report the
    // resource as ready; the Files section shows that state.
    if (!r->required || r->path[0] || is_managed(r->kind)) continue;
    const std::string pkg = package_id, feat = feature_id, label = r->label;
    // Passing `i + 1` instead of starting over keeps the chain moving forward, so no resource is
    // asked for twice in one chain. Cancelling ends the chain with a hint. A path that was chosen
    // but not stored, as with an import, ends it without one.
    pick_mod_feature_resource(m, package_id, feature_id, r.get(), [m, pkg, feat, label, i](const char* path, bool stored) {
      if (stored) {
        prompt_missing_mod_resources(m, pkg.c_str(), feat.c_str(), i + 1);
      } else if (!path) {
        // The translated text is itself the format string, so a translation has to keep exactly
        // one %s for the label.
        std::snprintf(m->mod_status, sizeof m->mod_status,
                      mod_i18n("%s not selected. Select it under Files before PLAY."), label.c_str());
      }
    });
    return;  // one picker at a time: the next one opens when this one is stored
  }
}

// Draws one row per resource that is not managed. Everything is read from the provider again on
// each call, so a finished pick, a clear or an import shows up without any state kept here.
// Nothing is drawn, not even the heading, when the feature has no resources.
void draw_mod_feature_files(LauncherModel* m, const LauncherTheme* th, const char* package_id, const char* feature_id) {
  const TessilLauncherCModProvider* p = m ? m->mod_provider : nullptr;
  if (!resources_supported(p) || !th) return;
  const int32_t n = p->feature_resource_count(p->user, package_id, feature_id);
  if (n <= 0) return;
  ImGui::Spacing();
  ImGui::Separator();
  ImGui::Spacing();
  ImGui::TextColored(to_imvec4(th->accent), "%s", mod_i18n("Files"));
  auto r = std::make_unique<TessilLauncherCModResource>();
  for (int32_t i = 0; i < n; ++i) {
    if (!resource_at(p, package_id, feature_id, i, r.get()) || is_managed(r->kind)) continue;
    // Button captions such as "Select file" repeat from row to row; the resource id in the ImGui
    // id stack keeps them apart.
    ImGui::PushID(r->id);
    if (r->required) {
      ImGui::TextUnformatted(mod_i18n(r->label));
    } else {
      ImGui::Text("%s %s", mod_i18n(r->label), mod_i18n("(optional)"));
    }
    if (r->description[0]) ImGui::TextWrapped("%s", mod_i18n(r->description));
    // This exact description only changes the colour of the ready state and the caption of the
    // pick button; the picker itself still follows the kind.
    const bool texture_pack = std::strcmp(r->file_description, "HD texture pack") == 0;
    const char* status = r->status[0] ? r->status : "Not selected";
    ImVec4 colour;
    // Ready wins over everything else. The two "not installed" texts are compared by prefix, so a
    // longer status starting that way is muted too, even for a required resource. Any other state
    // warns if the resource is required or already has a path; an optional resource without a path
    // stays muted.
    if (r->ready) {
      colour = texture_pack ? ImVec4(0.25f, 0.8f, 0.35f, 1.0f) : to_imvec4(th->accent2);
    } else if (std::strncmp(r->status, "Not installed", 13) == 0 ||
               std::strncmp(r->status, "No texture pack installed", 25) == 0) {
      colour = to_imvec4(th->text_muted);
    } else {
      colour = to_imvec4(r->required || r->path[0] ? th->warn : th->text_muted);
    }
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(mod_i18n(status));
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    if (r->path[0]) {
      const char* slash = std::strrchr(r->path, '/');
      const char* back = std::strrchr(r->path, '\\');
      // Either separator may occur, even both in one path, so the later of the two starts the file
      // name: "C:\games/disc\a.bin" shows as "a.bin". A path without a separator is shown whole,
      // and the tooltip has the full path.
      const char* last = slash && back ? (slash > back ? slash : back) : slash ? slash : back;
      ImGui::TextColored(to_imvec4(th->text_muted), "%s", last ? last + 1 : r->path);
      if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", r->path);
    }
    const bool folder = is_folder_kind(r->kind);
    const char* pick_label = texture_pack ? "Select Texture Pack Folder"
                             : r->path[0] ? (folder ? "Change folder" : "Change file")
                                          : (folder ? "Select folder" : "Select file");
    if (ImGui::Button(mod_i18n(pick_label))) pick_mod_feature_resource(m, package_id, feature_id, r.get(), nullptr);
    if (std::strcmp(r->kind, "file-or-directory") == 0) {
      ImGui::SameLine();
      if (ImGui::Button(mod_i18n("Select folder"))) {
        // The change of kind is made on a copy, since the rest of this row still reads `r`.
        TessilLauncherCModResource as_folder = *r;
        std::snprintf(as_folder.kind, sizeof as_folder.kind, "directory");
        pick_mod_feature_resource(m, package_id, feature_id, &as_folder, nullptr);
      }
    }
    // Only an optional resource can be cleared; a required one can only be changed.
    if (!r->required && r->path[0]) {
      ImGui::SameLine();
      if (ImGui::Button(mod_i18n("Clear selection"))) {
        if (p->feature_resource_set_path(p->user, package_id, feature_id, r->id, "")) {
          std::snprintf(m->mod_status, sizeof m->mod_status, mod_i18n("%s selection cleared. Changes apply on PLAY."),
                        r->label);
        } else {
          mod_note_error(m);
        }
      }
    }
    if (folder && r->path[0]) {
      ImGui::SameLine();
      if (ImGui::Button(mod_i18n("Open folder"))) {
        std::string url, error;
        if (launcher_directory_url(r->path, &url, &error)) {
          if (mod_system_open_url(url.c_str()) == 0) {
            std::snprintf(m->mod_status, sizeof m->mod_status, mod_i18n("%s opened."), r->label);
          } else {
            const char* sdl = SDL_GetError();
            error = sdl && *sdl ? sdl : mod_i18n("The system folder opener failed.");
          }
        }
        // `error` is still empty after a successful open, so this runs only when the conversion to
        // a URL left a message or the opener failed.
        if (!error.empty()) {
          std::snprintf(m->mod_status, sizeof m->mod_status, mod_i18n("Could not open folder: %s"), error.c_str());
        }
      }
    }
    ImGui::PopID();
    ImGui::Spacing();
  }
}

// Returns false when the launch must not go ahead, with the reason left in `mod_status`. The mod
// choices are committed first and the BIOS is looked at afterwards. Without a model there is
// nothing to commit and the result is true.
bool mod_commit_launch(LauncherModel* m) {
  if (!m) return true;
  const TessilLauncherCModProvider* p = m->mod_provider;
  if (p && p->commit) {
    const char* path = launcher_model_effective_rom_path(m);
    // A blank ROM path is passed as null, so the provider has a single form of "no ROM" to handle.
    if (!p->commit(p->user, path && *path ? path : nullptr)) {
      mod_note_error(m);
      return false;
    }
  }
  // The BIOS is checked again at the last moment: the file may have changed since it was chosen.
  if (launcher_model_bios_applies(m) && (m->bios_verify || m->bios_verify_for_rom)) {
    launcher_model_refresh_bios_status(m);
    if (!m->bios_usable) {
      // The status goes through "%s" so that a percent sign in it is not read as a format.
      std::snprintf(m->mod_status, sizeof m->mod_status, "%s",
                    m->bios_status[0] ? m->bios_status : "The selected BIOS cannot be used.");
      return false;
    }
  }
  return true;
}

}  // namespace cvx::launcher_ui
