// Shared launcher widgets, the asset path service and the window background.
#include "launcher_ui/launcher_widgets.h"

#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "launcher/launcher_services.h"
#include "launcher_ui/imgui_compat.h"
#include "launcher_ui/ps2_background.h"
#include "launcher_ui/launcher_frame.h"
#include "launcher_ui/shown_text.h"

namespace cvx::launcher_ui {

namespace {

std::string s_assets_directory;

// Expects forward slashes, so `asset` converts backslashes first. "C:/x" counts as absolute, while
// "C:x" and a bare "C:" do not.
bool is_absolute(const std::string& n) {
  if (!n.empty() && n[0] == '/') return true;
  return n.size() >= 3 && std::isalpha(static_cast<unsigned char>(n[0])) && n[1] == ':' && n[2] == '/';
}

// An empty side returns the other unchanged, and a slash is added only when `dir` lacks one: "/"
// and "a" give "/a", not "//a".
std::string join(std::string dir, const std::string& name) {
  if (name.empty()) return dir;
  if (dir.empty()) return name;
  if (dir.back() != '/') dir += '/';
  return dir + name;
}

}  // namespace

const char* T(const char* text) { return launcher_i18n_text(text); }

ImU32 col32(const LngColor& c, float alpha_scale) {
  return ImGui::GetColorU32(ImVec4(c.r, c.g, c.b, c.a * alpha_scale));
}

void set_assets_directory(const char* dir) { s_assets_directory = dir ? dir : ""; }
const std::string& assets_directory() { return s_assets_directory; }

// Tries three bases in order: the name itself when absolute, then the folder the host set, then
// the program's own folder. A null name counts as empty. Nothing here checks that the resulting
// file exists.
std::string asset(const char* name) {
  std::string n = name ? name : "";
  std::replace(n.begin(), n.end(), '\\', '/');
  if (is_absolute(n)) return n;
  if (!s_assets_directory.empty()) {
    char dir[4096];
    // With a folder set but not resolved, the name goes back relative; the program's folder is not
    // tried.
    if (launcher_assets_dir_resolve(s_assets_directory.c_str(), dir, sizeof dir) == 0) return n;
    const std::string assets(dir);
    // The prefix is dropped because the resolved folder already stands for it: "assets/pad.png"
    // becomes "pad.png" inside that folder.
    if (n.rfind("assets/", 0) == 0) return join(assets, n.substr(7));
    // Other names live beside the assets folder.
    const size_t cut = assets.find_last_of('/');
    // The parent of "/opt/app/assets" is "/opt/app". For "/assets" the slash is at index 0, so one
    // character is kept to leave the root "/" and not an empty string. A bare "assets" has no
    // slash and gives ".".
    const std::string parent = cut == std::string::npos ? std::string(".") : assets.substr(0, cut == 0 ? 1 : cut);
    return join(parent, n);
  }
  std::string base;
  // SDL hands over an allocated string that must be released with SDL_free. It can also be null;
  // `base` then stays empty and the name is returned relative.
  if (char* b = SDL_GetBasePath()) {
    base = b;
    SDL_free(b);
  }
  std::replace(base.begin(), base.end(), '\\', '/');
  if (!base.empty() && base.back() != '/' && !n.empty()) base += '/';
  return base + n;
}

// Draws a tick or a cross from lines, with points given as fractions of the text line height so
// that the mark scales with the font. `colour` affects only the cross; null means the theme's
// warning colour.
void state_mark(bool ok, const LauncherTheme* th, const LngColor* colour) {
  const float L = ImGui::GetTextLineHeight();
  const ImVec2 p = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  if (ok) {
    const ImVec2 pts[3] = {{p.x + 0.16f * L, p.y + 0.5f * L}, {p.x + 0.4f * L, p.y + 0.76f * L},
                           {p.x + 0.84f * L, p.y + 0.24f * L}};
    dl->AddPolyline(pts, 3, col32(th->good), 0, 2.0f);
  } else {
    const ImU32 c = col32(colour ? *colour : th->warn);
    dl->AddLine(ImVec2(p.x + 0.22f * L, p.y + 0.26f * L), ImVec2(p.x + 0.78f * L, p.y + 0.74f * L), c, 2.0f);
    dl->AddLine(ImVec2(p.x + 0.22f * L, p.y + 0.74f * L), ImVec2(p.x + 0.78f * L, p.y + 0.26f * L), c, 2.0f);
  }
  // Draw-list shapes do not move ImGui's cursor, so this reserves the square they cover. Without
  // it the next item would be drawn on top of the mark.
  ImGui::Dummy(ImVec2(L, L));
}

// Fills one row of a table the caller has already begun. The key is translated here; the value is
// shown as data. `mark`, `ok` and `colour` matter only when the table has a third column.
void kv_row(const char* key, const char* value, const LauncherTheme* th, bool mark, bool ok,
            const LngColor* colour) {
  ImGui::TableNextRow();
  ImGui::TableSetColumnIndex(0);
  // The text goes through "%s" so that a percent sign in a translation is not read as a format.
  ImGui::TextColored(to_imvec4(th->text_muted), "%s", launcher_i18n_text(key));
  ImGui::TableSetColumnIndex(1);
  // Values include file names, which are the file system's bytes.
  ImGui::TextUnformatted(shown_text(value ? value : "").c_str());
  // Key/value tables without a status column (the game panel's "meta") still use these rows:
  // selecting a column the table does not have would write past its column array.
  if (ImGui::TableGetColumnCount() > 2) {
    ImGui::TableSetColumnIndex(2);
    if (mark) state_mark(ok, th, colour);
  }
}

void eyebrow_tracked(const char* text) {
  const LauncherTheme* th = g_th;
  const float L = ImGui::GetTextLineHeight();
  const ImVec2 p = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // This widget takes no theme argument, so it falls back to ImGui's own text colour while no
  // theme is set.
  const ImU32 c = th ? col32(th->accent2) : ImGui::GetColorU32(ImGuiCol_Text);
  dl->AddRectFilled(ImVec2(p.x, p.y + 0.12f * L), ImVec2(p.x + 3, p.y + 0.9f * L), c, 1.5f);
  const char* t = launcher_i18n_text(text);
  float x = p.x + 10;
  for (const char* s = t; *s; ++s) {
    dl->AddText(ImVec2(x, p.y), c, s, s + 1);
    x += ImGui::CalcTextSize(s, s + 1).x + 2.2f;
  }
  // The reserved width runs from the accent bar to the end of the last glyph's spacing, including
  // the 10 pixels before the text.
  ImGui::Dummy(ImVec2(x - p.x, L));
  ImGui::Spacing();
}

// Draws a filled circle for on and a ring for off in a slot 10 pixels wide, then stays on the same
// line, so the caller's next item lands 8 pixels to its right.
void draw_dot(bool on, const LngColor& on_colour, const LngColor& off_colour) {
  const float L = ImGui::GetTextLineHeight();
  const ImVec2 p = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 c(p.x + 5, p.y + 0.5f * L);
  if (on) dl->AddCircleFilled(c, 5, col32(on_colour));
  else dl->AddCircle(c, 5, col32(off_colour), 0, 1.5f);
  ImGui::Dummy(ImVec2(10, L));
  ImGui::SameLine(0, 8);
}

// An invisible 30 by 30 button handles the input and the picture is painted over its rectangle.
// Icon 1 is a framed square; other values give a downward arrow above a tray. The position is read
// before the button is submitted, because submitting it moves the cursor.
bool corner_button(const char* id, bool enabled, int icon, const LauncherTheme* th) {
  if (!enabled) ImGui::BeginDisabled();
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const bool clicked = ImGui::InvisibleButton(id, ImVec2(30, 30));
  const bool hovered = ImGui::IsItemHovered();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 q(p.x + 30, p.y + 30);
  dl->AddRectFilled(p, q, col32(hovered && enabled ? th->control_hovered : th->control), th->radius_sm);
  dl->AddRect(p, q, col32(th->border), th->radius_sm, 0, 1.0f);
  const ImU32 ic = hovered && enabled ? col32(th->accent) : enabled ? col32(th->text) : col32(th->text_muted, 0.45f);
  const float cx = p.x + 15, cy = p.y + 15;
  if (icon == 1) {
    dl->AddRect(ImVec2(cx - 8, cy - 8), ImVec2(cx + 8, cy + 8), ic, 3, 0, 2);
    dl->AddRectFilled(ImVec2(cx - 4, cy - 4), ImVec2(cx + 4, cy + 4), ic, 1);
  } else {
    dl->AddLine(ImVec2(cx, cy - 8), ImVec2(cx, cy + 3), ic, 2);
    dl->AddLine(ImVec2(cx - 5, cy - 2), ImVec2(cx, cy + 3.5f), ic, 2);
    dl->AddLine(ImVec2(cx + 5, cy - 2), ImVec2(cx, cy + 3.5f), ic, 2);
    dl->AddLine(ImVec2(cx - 8, cy + 4), ImVec2(cx - 8, cy + 8), ic, 2);
    dl->AddLine(ImVec2(cx - 8, cy + 8), ImVec2(cx + 8, cy + 8), ic, 2);
    dl->AddLine(ImVec2(cx + 8, cy + 8), ImVec2(cx + 8, cy + 4), ic, 2);
  }
  if (!enabled) ImGui::EndDisabled();
  return clicked && enabled;
}

// Pairs an invisible button with hand-drawn layers, painted back to front: glow, body, border,
// focus ring, then arrow and label. The label is drawn as given, so translation is left to the
// caller.
bool neon_cta(const char* id, const char* label, const ImVec2& size, bool enabled, bool arrow) {
  // Built once, on the first call, and used whenever no window theme is set.
  static const LauncherTheme kFallback = [] {
    LauncherTheme t{};
    launcher_theme_for_game(&t, "psx");
    return t;
  }();
  const LauncherTheme* th = g_th ? g_th : &kFallback;
  const float R = th->radius_sm;
  const ImVec2 a = ImGui::GetCursorScreenPos();
  const ImVec2 b(a.x + size.x, a.y + size.y);
  if (!enabled) ImGui::BeginDisabled();
  const bool clicked = ImGui::InvisibleButton(id, size);
  const bool hovered = ImGui::IsItemHovered();
  const bool focused = ImGui::IsItemFocused();
  if (!enabled) ImGui::EndDisabled();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  if (enabled) {
    const float A = hovered ? 0.16f : 0.1f;
    // The glow is six stacked rectangles, largest first, reaching 12 pixels out down to 2. Alpha
    // rises from A/6 at n = 6 to A at n = 1, and the overlaps add up, so the light grows stronger
    // towards the button. The body drawn afterwards covers the middle.
    for (int n = 6; n >= 1; --n) {
      const float e = 2.0f * static_cast<float>(n);
      dl->AddRectFilled(ImVec2(a.x - e, a.y - e), ImVec2(b.x + e, b.y + e),
                        col32(th->accent, static_cast<float>(7 - n) * A / 6.0f), R + e);
    }
    dl->AddRectFilled(a, b, col32(th->accent_dim), R);
    dl->PushClipRect(a, b, true);
    dl->AddRectFilledMultiColor(a, b, col32(th->accent), col32(th->accent), col32(th->accent_dim), col32(th->accent_dim));
    dl->PopClipRect();
    dl->AddRect(a, b, col32(th->accent, hovered ? 0.9f : 0.5f), R, 0, 1.0f);
  } else {
    dl->AddRectFilled(a, b, col32(th->panel), R);
    dl->PushClipRect(a, b, true);
    dl->AddRectFilledMultiColor(a, b, col32(th->panel_hovered), col32(th->panel_hovered), col32(th->panel), col32(th->panel));
    dl->PopClipRect();
    dl->AddRect(a, b, col32(th->border), R, 0, 1.0f);
  }
  if (focused) {
    dl->AddRect(ImVec2(a.x - 2, a.y - 2), ImVec2(b.x + 2, b.y + 2), col32(th->focus_ring), R + 2, 0,
                th->focus_ring_width);
  }
  const char* text = label ? label : "";
  // Stops at "##", so an ImGui id suffix is neither shown nor measured: "Play##main" is centred as
  // "Play".
  const char* text_end = ImGui::FindRenderedTextEnd(text);
  const ImVec2 ts = ImGui::CalcTextSize(text, text_end);
  const ImU32 tc = enabled ? col32(th->accent_text) : col32(th->text_muted);
  const float mid = (a.y + b.y) * 0.5f;
  // The arrow takes 11 pixels plus a gap of 10. With a width of 200 and text 79 wide, the group is
  // 100, the arrow starts at 50 and the text at 71.
  const float group = arrow ? ts.x + 21.0f : ts.x;
  float x0 = a.x + (size.x - group) * 0.5f;
  if (arrow) {
    dl->AddTriangleFilled(ImVec2(x0, mid - 6.05f), ImVec2(x0, mid + 6.05f), ImVec2(x0 + 11, mid), tc);
    x0 += 21.0f;
  }
  dl->AddText(ImVec2(x0, mid - ts.y * 0.5f), tc, text, text_end);
  return enabled && clicked;
}

void row_label(const char* text, const LauncherTheme* th) {
  // Lowers the text to the baseline of a framed widget, since the caller's next item shares this
  // line.
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(to_imvec4(th->text_muted), "%s", launcher_i18n_text(text));
  ImGui::SameLine(0, th->space_md);
}

// Drops bytes from the front one at a time and stops at the first tail that fits behind the
// ellipsis. The search starts at 1 because the whole text has already been measured. If no tail
// fits, the ellipsis alone is written, even when that is wider than `width`.
void elide_left(const char* text, float width, char* out, std::size_t size) {
  if (!out || size == 0) return;
  const char* t = text ? text : "";
  if (ImGui::CalcTextSize(t).x <= width) {
    std::snprintf(out, size, "%s", t);
    return;
  }
  static const char kEllipsis[] = "\xE2\x80\xA6";
  char buf[320];
  const std::size_t len = std::strlen(t);
  for (std::size_t start = 1; start < len; ++start) {
    std::snprintf(buf, sizeof buf, "%s%s", kEllipsis, t + start);
    if (ImGui::CalcTextSize(buf).x <= width) {
      std::snprintf(out, size, "%s", buf);
      return;
    }
  }
  std::snprintf(out, size, "%s", kEllipsis);
}

// The caller must call ImGui::EndChild whatever this returns, as with BeginChild itself. The
// transparent background is popped straight after the child begins, so children nested inside do
// not inherit it.
bool begin_container(const char* id, const ImVec2& size, bool border, ImGuiWindowFlags window_flags) {
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  const bool open = ImGui::BeginChild(id, size, border, window_flags);
  ImGui::PopStyleColor();
  return open;
}

// Scales by the smaller ratio, so the whole picture fits with its proportions kept: 200x100 in a
// 100x100 box is drawn 100x50. Small pictures are enlarged too. A missing picture reserves the
// full box, which keeps the layout in place.
void image_fit(const LauncherTexture& tex, float bw, float bh) {
  if (tex.id == 0 || tex.width <= 0 || tex.height <= 0) {
    ImGui::Dummy(ImVec2(bw, bh));
    return;
  }
  const float s = std::min(bw / static_cast<float>(tex.width), bh / static_cast<float>(tex.height));
  ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(tex.id)),
               ImVec2(static_cast<float>(tex.width) * s, static_cast<float>(tex.height) * s));
}

// Repeats the scale of `image_fit` to learn the drawn width before placing the cursor. A picture
// drawn 100 wide in 300 available moves right by 100; one wider than the space is not moved left.
void image_fit_centered(const LauncherTexture& tex, float bw, float bh, float avail) {
  float drawn = bw;
  if (tex.id != 0 && tex.width > 0 && tex.height > 0) {
    drawn = static_cast<float>(tex.width) *
            std::min(bw / static_cast<float>(tex.width), bh / static_cast<float>(tex.height));
  }
  if (avail - drawn > 0) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (avail - drawn) / 2);
  image_fit(tex, bw, bh);
}

namespace {
// Uses the foreground list, so the lines lie over the windows as well as the background, one every
// 3 pixels.
void draw_scanlines(const LauncherTheme* th, const ImVec2& pos, const ImVec2& size) {
  if (!th->scanlines) return;
  ImDrawList* fg = ImGui::GetForegroundDrawList();
  for (float y = pos.y; y < pos.y + size.y; y += 3.0f) {
    fg->AddLine(ImVec2(pos.x, y), ImVec2(pos.x + size.x, y), col32(th->scanline), 1.0f);
  }
}
}  // namespace

void draw_crt_background(const ImVec2& pos, const ImVec2& size) {
  const LauncherTheme* th = g_th;
  if (!th) return;
  ImDrawList* bg = ImGui::GetBackgroundDrawList();
  if (th->background_style == 1) {
    // The PS2 profile's theme: its animated scene replaces the gradients.
    draw_ps2_startup_background(bg, pos, size, ImGui::GetTime());
    draw_scanlines(th, pos, size);
    return;
  }
  // Two vertical gradients meet 42% of the way down. Both have `background2` at that edge, so no
  // seam shows; for a height of 1000 the join is at 420.
  const float split = pos.y + size.y * 0.42f;
  const ImVec2 end(pos.x + size.x, pos.y + size.y);
  bg->AddRectFilledMultiColor(pos, ImVec2(end.x, split), col32(th->background), col32(th->background),
                              col32(th->background2), col32(th->background2));
  bg->AddRectFilledMultiColor(ImVec2(pos.x, split), end, col32(th->background2), col32(th->background2),
                              col32(th->background), col32(th->background));
  // A haze of the accent colour, 10% opaque at the top edge and fading to nothing 90 pixels below.
  bg->AddRectFilledMultiColor(pos, ImVec2(end.x, pos.y + 90), col32(th->accent, 0.1f), col32(th->accent, 0.1f),
                              col32(th->accent, 0.0f), col32(th->accent, 0.0f));
  draw_scanlines(th, pos, size);
}

// Must be called every frame, also while `flag` is false, because that call is what closes the
// popup. OpenPopup runs only while the popup is not open yet, so an open one is left undisturbed.
bool popup_for_flag(const char* name, bool flag) {
  if (flag && !ImGui::IsPopupOpen(name)) ImGui::OpenPopup(name);
  ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  if (!ImGui::BeginPopupModal(name, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return false;
  // The popup can be closed only from inside its own begin/end pair. EndPopup is called here
  // because the caller, getting false, will not call it.
  if (!flag) {
    ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return false;
  }
  return true;
}

}  // namespace cvx::launcher_ui
