// The START FROM section of the dashboard. It only shows the list the scan put into the model and
// moves the model's selection; the choice reaches the game when the launcher closes.
#include "launcher_ui/start_from_list.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "launcher/launcher_services.h"
#include "launcher_ui/launcher_views.h"
#include "launcher_ui/launcher_widgets.h"
#include "platform/regular_file.h"

namespace cvx::launcher_ui {

std::deque<StartThumb> g_start_thumbs;

namespace {

// The scan never lists a larger thumbnail; a record claiming more is not read.
constexpr int kMaxThumbSide = 512;

// The maker and the releaser belong together: a texture made by one pair has to be freed by the
// same pair.
LauncherTexture (*g_make)(const uint8_t*, int, int) = launcher_texture_from_rgba;
void (*g_release)(LauncherTexture*) = launcher_texture_free;

// Null means nobody is watching; start_row then skips the report.
void (*g_row_observer)(const StartRowSeen&, void*) = nullptr;
void* g_row_observer_ctx = nullptr;

ImTextureID tex_id(const LauncherTexture& t) {
  return reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(t.id));
}

// The thumbnail's pixels as RGBA with an opaque alpha; empty when the file cannot give them all.
std::vector<uint8_t> load_pixels(const LauncherStartEntry& e) {
  // Each failure below returns an empty vector, which start_thumb turns into an empty texture.
  std::vector<uint8_t> px;
  struct stat st;
  // Checked before opening, so a folder, device or pipe at this path ends here; a link to a
  // regular file passes.
  if (::stat(e.thumb_path, &st) != 0 || !S_ISREG(st.st_mode)) return px;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(cvx::platform::open_regular_file(e.thumb_path), std::fclose);
  if (!f || fseeko(f.get(), static_cast<off_t>(e.thumb_offset), SEEK_SET) != 0) return px;
  // The caller has already held both sides to 1..512, so this is at most 512 * 512 * 4 = 1048576
  // bytes.
  px.resize(static_cast<size_t>(e.thumb_width) * static_cast<size_t>(e.thumb_height) * 4);
  // A short read gives back nothing at all, so a truncated file never shows as a half-filled
  // picture.
  if (std::fread(px.data(), 1, px.size(), f.get()) != px.size()) return {};
  // Stored as little-endian 0xAARRGGBB words: bytes B G R A. The stored alpha is not used.
  for (size_t i = 0; i < px.size(); i += 4) {
    // The word 0xAA112233 lies in the file as 33 22 11 AA and leaves here as 11 22 33 FF.
    std::swap(px[i], px[i + 2]);
    px[i + 3] = 255;
  }
  return px;
}

void time_text(int64_t mtime, char* out, size_t size) {
  // `out` needs room for at least one byte; it ends up empty when the time can't be converted or
  // doesn't fit.
  out[0] = '\0';
  const std::time_t t = static_cast<std::time_t>(mtime);
  std::tm tm;
  if (!localtime_r(&t, &tm) || std::strftime(out, size, "%Y-%m-%d %H:%M", &tm) == 0) out[0] = '\0';
}

// The text goes through "%s", so a percent sign in a translation is drawn and not taken as a
// format.
void muted_wrapped(const LauncherTheme* th, const char* text) {
  ImGui::PushStyleColor(ImGuiCol_Text, col32(th->text_muted));
  ImGui::TextWrapped("%s", text);
  ImGui::PopStyleColor();
}

void heading(const LauncherTheme* th, const char* text) {
  ImGui::PushStyleColor(ImGuiCol_Text, col32(th->text_muted));
  ImGui::TextUnformatted(text);
  ImGui::PopStyleColor();
}

// The item spacing is added after the dummy as after any item, so a gap takes h plus
// ItemSpacing.y.
void gap(float h) { ImGui::Dummy(ImVec2(0.0f, h)); }

// Draws nothing for zero. Only the words are looked up for translation; the number is put in
// front, as in "3 older ones are not listed."
void count_note(const LauncherTheme* th, uint32_t count, const char* what) {
  if (count == 0) return;
  char text[256];
  std::snprintf(text, sizeof text, "%d %s", static_cast<int>(count), T(what));
  muted_wrapped(th, text);
}

}  // namespace

// The cache isn't touched here: textures already in it would be freed by the new releaser, so call
// start_thumbs_release before changing the pair.
void start_thumbs_set_texture_maker(LauncherTexture (*make)(const uint8_t*, int, int),
                                    void (*release)(LauncherTexture*)) {
  g_make = make ? make : launcher_texture_from_rgba;
  g_release = release ? release : launcher_texture_free;
}

void start_rows_set_observer(void (*observer)(const StartRowSeen&, void*), void* ctx) {
  g_row_observer = observer;
  g_row_observer_ctx = ctx;
}

// Pointers handed out by start_thumb are dead after this. Failed loads hold id 0 and have nothing
// to free.
void start_thumbs_release() {
  for (StartThumb& t : g_start_thumbs)
    if (t.texture.id) g_release(&t.texture);
  g_start_thumbs.clear();
}

const LauncherTexture* start_thumb(const LauncherStartEntry* e) {
  if (!e || !e->thumb_path[0] || e->thumb_width < 1 || e->thumb_height < 1) return nullptr;
  char offset[16];
  std::snprintf(offset, sizeof offset, "@%u", e->thumb_offset);
  // The offset is part of the key because one file may hold several pictures: offset 4096 gives
  // "<path>@4096".
  const std::string key = std::string(e->thumb_path) + offset;
  for (const StartThumb& t : g_start_thumbs)
    if (t.key == key) return t.texture.id ? &t.texture : nullptr;
  LauncherTexture tex{0, 0, 0};
  // An oversized record skips the read but is still cached below, as an empty texture.
  if (e->thumb_width <= kMaxThumbSide && e->thumb_height <= kMaxThumbSide) {
    const std::vector<uint8_t> px = load_pixels(*e);
    if (!px.empty()) tex = g_make(px.data(), e->thumb_width, e->thumb_height);
  }
  // Failures are stored too; without that a bad file would be opened again on every frame its row
  // is drawn.
  g_start_thumbs.push_back({key, tex});
  return g_start_thumbs.back().texture.id ? &g_start_thumbs.back().texture : nullptr;
}

bool start_row(const char* id, bool selected, bool with_thumb, const LauncherTexture* texture, const char* title,
               const char* subtitle, const char* badge, const LauncherTheme* th, float width) {
  // Read before the button, which moves the cursor on. The button reserves the space and takes the
  // input; everything visible is then painted over its rectangle through the draw list.
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const float L = ImGui::GetTextLineHeight();
  // 58 is the 42-pixel thumbnail with 8 above and below. Without one, two text lines decide: a
  // line height of 13 gives 44.
  const float h = with_thumb ? 58.0f : 2.0f * L + 18.0f;
  // ImGui asserts on an invisible button of zero width, so a collapsed panel still gets one pixel.
  const float w = width > 1.0f ? width : 1.0f;
  const bool clicked = ImGui::InvisibleButton(id, ImVec2(w, h));
  const bool hovered = ImGui::IsItemHovered();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 q(p.x + w, p.y + h);

  if (selected) {
    dl->AddRectFilled(p, q, col32(th->panel_hovered), th->radius_sm);
    dl->AddRect(p, q, col32(th->accent), th->radius_sm, 0, 1.5f);
  } else {
    dl->AddRectFilled(p, q, col32(hovered ? th->control_hovered : th->control), th->radius_sm);
  }

  const float cy = p.y + h * 0.5f;
  const ImVec2 mark(p.x + 15.0f, cy);
  if (selected) {
    dl->AddCircle(mark, 6.5f, col32(th->accent), 0, 1.5f);
    dl->AddCircleFilled(mark, 3.5f, col32(th->accent));
  } else {
    dl->AddCircle(mark, 6.5f, col32(th->text_muted), 0, 1.5f);
  }

  float x0 = p.x + 30.0f;
  if (with_thumb) {
    const ImVec2 a(x0, p.y + 8.0f), b(x0 + 56.0f, p.y + 50.0f);
    if (texture && texture->id)
      dl->AddImageRounded(tex_id(*texture), a, b, ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE, 3.0f);
    else
      dl->AddRectFilled(a, b, col32(th->panel), 3.0f);
    dl->AddRect(a, b, col32(th->border), 3.0f, 0, 1.0f);
    x0 += 64.0f;
  }

  // xr is the right limit for the texts. In a 400-wide row at x 0 it starts at 392; a badge text
  // 60 wide takes 320 to 392 and moves it to 312.
  float xr = p.x + w - 8.0f;
  if (badge && *badge) {
    const ImVec2 ts = ImGui::CalcTextSize(badge);
    dl->AddRect(ImVec2(xr - ts.x - 12.0f, cy - ts.y * 0.5f - 3.0f), ImVec2(xr, cy + ts.y * 0.5f + 3.0f),
                col32(th->warn), 4.0f, 0, 1.0f);
    dl->AddText(ImVec2(xr - ts.x - 6.0f, cy - ts.y * 0.5f), col32(th->warn), badge);
    xr -= ts.x + 12.0f + 8.0f;
  }

  // Long texts are cut at the badge instead of running beneath it. When the badge leaves no room,
  // the limit is held at x0, giving an empty clip and not an inverted one.
  dl->PushClipRect(ImVec2(x0, p.y), ImVec2(xr > x0 ? xr : x0, q.y), true);
  dl->AddText(ImVec2(x0, cy - L - 1.0f), col32(th->text), title ? title : "");
  dl->AddText(ImVec2(x0, cy + 1.0f), col32(th->text_muted), subtitle ? subtitle : "");
  dl->PopClipRect();

  // The texts may sit in the caller's stack buffers, as they do in draw_start_from, so an observer
  // that keeps them must copy them.
  if (g_row_observer)
    g_row_observer({id, selected, texture, title, subtitle, badge, p, q}, g_row_observer_ctx);
  return clicked;
}

// The section's body; the dashboard owns the bordered "start_from" child region around it.
void draw_start_from(LauncherModel* m, const LauncherTheme* th, float panel_h) {
  if (!m || !th) return;
  eyebrow_tracked("START FROM");
  launcher_model_start_sync(m);  // "Record replay" on means the game starts at power-on
  float W = ImGui::GetContentRegionAvail().x;
  const int n = launcher_model_start_count(m);
  const int s = launcher_model_start_selected(m);

  // The notes on the chosen entry and on the list as a whole, laid out below the rows: in a
  // bounded panel the rows scroll and these stay in sight, never cut at the panel's bottom.
  struct Note {
    const char* text;
    bool warn;
  };
  std::vector<Note> notes;
  const LauncherStartEntry* picked = launcher_model_start_entry(m, s);
  if (picked && picked->build == 2)
    notes.push_back({picked->kind == 2 ? T("Another build made this replay. It plays, but may not stay in sync.")
                                       : T("Another build made this save state. This build will refuse to load it."),
                     true});
  // The build's code-generation stamp was not found: say what it means for the player, not
  // which file the check reads.
  if (n > 0 && !m->start_status.hash_known)
    notes.push_back({T("Not checked whether this build made them: one that another build made may not load."), false});
  // Measured ahead of drawing, and it must match the loop at the end: each note is a 6-pixel gap
  // plus its wrapped text, and both add one item spacing.
  float notes_h = 0.0f;
  for (const Note& note : notes)
    notes_h += 6.0f + ImGui::GetStyle().ItemSpacing.y * 2 + ImGui::CalcTextSize(note.text, nullptr, false, W).y;
  const ImGuiStyle& style = ImGui::GetStyle();
  const float rows_room = panel_h - ImGui::GetCursorPosY() - style.WindowPadding.y - style.ItemSpacing.y - notes_h;
  // Without a panel height or without notes, the rows go straight into the parent region and no
  // child is opened.
  const bool bounded = panel_h > 0.0f && !notes.empty();
  if (bounded) {
    // As tall as the rows were last frame, up to the room the notes leave.
    const ImGuiID key = ImGui::GetID("##start_rows_h");
    // The first frame has no stored height and uses the whole room. With 220 of room, stored rows
    // of 300 give a 220-high scrolling child, while rows of 120 give 120 and the notes follow
    // directly.
    const float last = ImGui::GetStateStorage()->GetFloat(key, rows_room);
    ImGui::BeginChild("##start_rows", ImVec2(W, std::max(2.0f * ImGui::GetFrameHeight(), std::min(last, rows_room))),
                      false);
    // Measured again inside the child, where a scroll bar may have taken some of the width.
    W = ImGui::GetContentRegionAvail().x;
  }

  int replays = 0, states = 0;
  for (int j = 0; j < n; ++j) {
    const LauncherStartEntry* e = launcher_model_start_entry(m, j);
    if (e && e->kind == 2) ++replays;
    else ++states;
  }

  // A negative selection stands for power on, and -1 is what a click stores.
  if (start_row("##power_on", s < 0, false, nullptr, T("Power on"), T("The game starts as the console does."),
                nullptr, th, W))
    launcher_model_select_start(m, -1);

  gap(6.0f);
  heading(th, T("Save states"));
  const char* other_build = T("other build");
  for (int j = 0; j < n; ++j) {
    const LauncherStartEntry* e = launcher_model_start_entry(m, j);
    if (!e || e->kind != 1) continue;
    gap(4.0f);
    char id[32], title[160], when[64];
    // The index in the whole list serves as the id, so save states and replays can't collide
    // although two loops draw them.
    std::snprintf(id, sizeof id, "##start%d", j);
    if (e->disc > 0) std::snprintf(title, sizeof title, "%s \xC2\xB7 %s %d", e->label, T("Disc"), e->disc);
    else std::snprintf(title, sizeof title, "%s", e->label);
    time_text(e->mtime, when, sizeof when);
    // s was read before the rows, so a click shows as the selected row from the next frame.
    if (start_row(id, j == s, true, start_thumb(e), title, when, e->build == 2 ? other_build : nullptr, th, W))
      launcher_model_select_start(m, j);
  }
  if (states == 0) muted_wrapped(th, T("No save state yet. Make one in the game with the save-state menu."));
  count_note(th, m->start_status.not_listed_old_states, "older ones are not listed.");
  count_note(th, m->start_status.not_listed_foreign, "of the other BIOS or of another program are not listed.");

  gap(6.0f);
  heading(th, T("Replays"));
  for (int j = 0; j < n; ++j) {
    const LauncherStartEntry* e = launcher_model_start_entry(m, j);
    if (!e || e->kind != 2) continue;
    gap(4.0f);
    char id[32], when[64], subtitle[160];
    std::snprintf(id, sizeof id, "##start%d", j);
    time_text(e->mtime, when, sizeof when);
    std::snprintf(subtitle, sizeof subtitle, "%s \xC2\xB7 %u %s", when, e->frames, T("frames"));
    if (start_row(id, j == s, true, start_thumb(e), e->label, subtitle, e->build == 2 ? other_build : nullptr, th,
                  W))
      launcher_model_select_start(m, j);
  }
  if (replays == 0) muted_wrapped(th, T("No replay yet."));
  count_note(th, m->start_status.not_listed_old_replays, "older ones are not listed.");

  if (bounded) {
    // Taken while the child is still current, since the cursor is relative to it; the bottom
    // padding makes it the full height the rows want.
    const float content = ImGui::GetCursorPosY() + style.WindowPadding.y;
    ImGui::EndChild();
    // Must come after EndChild: state storage and id stack belong to the current window, and the
    // height is looked up in the parent before BeginChild.
    ImGui::GetStateStorage()->SetFloat(ImGui::GetID("##start_rows_h"), content);
  }
  for (const Note& note : notes) {
    gap(6.0f);
    if (note.warn) {
      ImGui::PushStyleColor(ImGuiCol_Text, col32(th->warn));
      ImGui::TextWrapped("%s", note.text);
      ImGui::PopStyleColor();
    } else {
      muted_wrapped(th, note.text);
    }
  }
}

}  // namespace cvx::launcher_ui
