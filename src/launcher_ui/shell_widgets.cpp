/*
 * Draws the launcher's small Dear ImGui pieces: status marks, table rows, headings, buttons,
 * shortened text and scaled images. Shapes sent to the window's draw list do not move the layout,
 * so the drawing functions read the cursor position first and submit a Dummy or InvisibleButton to
 * claim the space. Theme colours reach the draw list through col32. The theme arrives as a
 * parameter except in eyebrow_tracked and neon_cta, which read the shared g_th and accept null.
 */
#include "launcher_ui/shell_widgets.h"

#include <cstdio>
#include <cstring>

#include "launcher/launcher_services.h"
#include "launcher_ui/imgui_compat.h"
#include "launcher_ui/launcher_frame.h"

namespace cvx::launcher_ui {

const char* T(const char* s) { return launcher_i18n_text(s); }

ImU32 col32(const LngColor& c, float alpha_scale) {
  return ImGui::GetColorU32(ImVec4(c.r, c.g, c.b, c.a * alpha_scale));
}

// The colour override applies to the cross only, with null falling back to the theme's warn
// colour; the tick is drawn in good regardless. Points are fractions of the line height, so the
// mark scales with the font.
void state_mark(bool ok, const LauncherTheme* th, const LngColor* colour) {
  const float L = ImGui::GetTextLineHeight();
  const ImVec2 p = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  if (ok) {
    const ImVec2 pts[3] = {ImVec2(p.x + 0.16f * L, p.y + 0.5f * L), ImVec2(p.x + 0.4f * L, p.y + 0.76f * L),
                           ImVec2(p.x + 0.84f * L, p.y + 0.24f * L)};
    dl->AddPolyline(pts, 3, col32(th->good), 0, 2.0f);
  } else {
    const ImU32 c = col32(colour ? *colour : th->warn);
    dl->AddLine(ImVec2(p.x + 0.22f * L, p.y + 0.26f * L), ImVec2(p.x + 0.78f * L, p.y + 0.74f * L), c, 2.0f);
    dl->AddLine(ImVec2(p.x + 0.22f * L, p.y + 0.74f * L), ImVec2(p.x + 0.78f * L, p.y + 0.26f * L), c, 2.0f);
  }
  ImGui::Dummy(ImVec2(L, L));
}

// Must run inside an open table with at least two columns. The key is translated but the value is
// shown as given, and the mark is dropped when the table has no third column.
void kv_row(const char* key, const char* value, const LauncherTheme* th, bool mark, bool ok, const LngColor* colour) {
  ImGui::TableNextRow();
  ImGui::TableSetColumnIndex(0);
  ImGui::TextColored(to_imvec4(th->text_muted), "%s", T(key));
  ImGui::TableSetColumnIndex(1);
  ImGui::TextWrapped("%s", value ? value : "");
  if (ImGui::TableGetColumnCount() > 2) {
    ImGui::TableSetColumnIndex(2);
    if (mark) state_mark(ok, th, colour);
  }
}

void eyebrow_tracked(const char* text) {
  const LauncherTheme* th = g_th;
  const char* t = T(text);
  const float L = ImGui::GetTextLineHeight();
  const ImVec2 p = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImU32 c = th ? col32(th->accent2) : ImGui::GetColorU32(ImGuiCol_Text);
  dl->AddRectFilled(ImVec2(p.x, p.y + 0.12f * L), ImVec2(p.x + 3, p.y + 0.9f * L), c, 1.5f);
  float x = p.x + 10;
  for (const char* s = t; *s; ++s) {
    char one[2] = {*s, 0};
    dl->AddText(ImVec2(x, p.y), c, one);
    x += ImGui::CalcTextSize(one).x + 2.2f;
  }
  // The width runs from the bar to the pen position, so it includes the 10 pixel lead-in and the
  // gap after the last character.
  ImGui::Dummy(ImVec2(x - p.x, L));
  ImGui::Spacing();
}

void draw_dot(bool on, const LngColor& on_colour, const LngColor& off_colour) {
  const float L = ImGui::GetTextLineHeight();
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const ImVec2 c(p.x + 5, p.y + 0.5f * L);
  if (on) ImGui::GetWindowDrawList()->AddCircleFilled(c, 5, col32(on_colour));
  else ImGui::GetWindowDrawList()->AddCircle(c, 5, col32(off_colour), 0, 1.5f);
  ImGui::Dummy(ImVec2(10, L));
  // Leaves the cursor on the same line, 8 pixels past the dot, so the caller's next item becomes
  // its label.
  ImGui::SameLine(0, 8);
}

bool corner_button(const char* id, bool enabled, int icon, const LauncherTheme* th) {
  if (!enabled) ImGui::BeginDisabled();
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const bool clicked = ImGui::InvisibleButton(id, ImVec2(30, 30));
  const bool hovered = ImGui::IsItemHovered();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 q(p.x + 30, p.y + 30);
  dl->AddRectFilled(p, q, col32(hovered && enabled ? th->control_hovered : th->control), th->radius_sm);
  dl->AddRect(p, q, col32(th->border), th->radius_sm, 0, 1.0f);
  // IsItemHovered reports false for a disabled item, so the accent colour appears only while the
  // button is enabled.
  const ImU32 ic = hovered ? col32(th->accent) : enabled ? col32(th->text) : col32(th->text_muted, 0.45f);
  const float cx = p.x + 15, cy = p.y + 15;
  if (icon == 1) {
    dl->AddRect(ImVec2(cx - 8, cy - 8), ImVec2(cx + 8, cy + 8), ic, 3, 0, 2);
    dl->AddRectFilled(ImVec2(cx - 4, cy - 4), ImVec2(cx + 4, cy + 4), ic, 1);
  } else {
    dl->AddLine(ImVec2(cx, cy - 8), ImVec2(cx, cy + 3), ic, 2);
    dl->AddLine(ImVec2(cx - 5, cy - 2), ImVec2(cx, cy + 3.5f), ic, 2);
    dl->AddLine(ImVec2(cx + 5, cy - 2), ImVec2(cx, cy + 3.5f), ic, 2);
    const ImVec2 tray[4] = {ImVec2(cx - 8, cy + 4), ImVec2(cx - 8, cy + 8), ImVec2(cx + 8, cy + 8),
                            ImVec2(cx + 8, cy + 4)};
    dl->AddPolyline(tray, 4, ic, 0, 2);
  }
  if (!enabled) ImGui::EndDisabled();
  return clicked && enabled;
}

// The size must be positive both ways, because the painted rectangle and the label centring use it
// directly. The label is not translated here.
bool neon_cta(const char* id, const char* label, ImVec2 size, bool enabled, bool arrow) {
  const LauncherTheme* th = g_th;
  const ImVec2 p = ImGui::GetCursorScreenPos();
  if (!enabled) ImGui::BeginDisabled();
  const bool clicked = ImGui::InvisibleButton(id, size);
  // The disabled scope closes before painting, so the panel colours below keep their full alpha;
  // corner_button holds it open and its shapes fade.
  if (!enabled) ImGui::EndDisabled();
  if (!th) return clicked && enabled;
  const bool hovered = ImGui::IsItemHovered();
  const bool focused = ImGui::IsItemFocused();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 q(p.x + size.x, p.y + size.y);
  const float R = th->radius_sm;
  if (enabled) {
    const float A = hovered ? 0.16f : 0.1f;
    // The glow is stacked from the outside in: without hover, n = 6 reaches 12 pixels out at alpha
    // 0.017 and n = 1 reaches 2 pixels at 0.1. It spills past the item's own rectangle, and the
    // layout reserves no room for it.
    for (int n = 6; n >= 1; --n) {
      const float e = 2.0f * static_cast<float>(n);
      dl->AddRectFilled(ImVec2(p.x - e, p.y - e), ImVec2(q.x + e, q.y + e),
                        col32(th->accent, static_cast<float>(7 - n) * A / 6.0f), R + e);
    }
    dl->AddRectFilled(p, q, col32(th->accent_dim), R);
    dl->AddRectFilledMultiColor(p, q, col32(th->accent), col32(th->accent), col32(th->accent_dim),
                                col32(th->accent_dim));
    dl->AddRect(p, q, col32(th->accent, hovered ? 0.9f : 0.5f), R, 0, 1.0f);
  } else {
    dl->AddRectFilled(p, q, col32(th->panel), R);
    dl->AddRectFilledMultiColor(p, q, col32(th->panel_hovered), col32(th->panel_hovered), col32(th->panel),
                                col32(th->panel));
    dl->AddRect(p, q, col32(th->border), R, 0, 1.0f);
  }
  if (focused) {
    dl->AddRect(ImVec2(p.x - 2, p.y - 2), ImVec2(q.x + 2, q.y + 2), col32(th->focus_ring), R + 2, 0,
                th->focus_ring_width);
  }
  const ImU32 tc = col32(enabled ? th->accent_text : th->text_muted);
  const ImVec2 ts = ImGui::CalcTextSize(label, nullptr, true);
  // The arrow takes 11 pixels plus a 10 pixel gap. With a width of 200 and text 79 wide the group
  // is 100, so the arrow starts at 50 and the label at 71.
  const float group = arrow ? ts.x + 21 : ts.x;
  float x0 = p.x + (size.x - group) * 0.5f;
  const float mid = p.y + size.y * 0.5f;
  if (arrow) {
    dl->AddTriangleFilled(ImVec2(x0, mid - 6.05f), ImVec2(x0, mid + 6.05f), ImVec2(x0 + 11, mid), tc);
    x0 += 21;
  }
  dl->AddText(ImVec2(x0, mid - ts.y * 0.5f), tc, label, ImGui::FindRenderedTextEnd(label));
  return clicked && enabled;
}

void elide_left(const char* text, float width, char* out, size_t size) {
  if (!out || size == 0) return;
  const char* t = text ? text : "";
  if (ImGui::CalcTextSize(t).x <= width) {
    std::snprintf(out, size, "%s", t);
    return;
  }
  char buf[320];
  // Start grows from 1, so the first candidate that fits keeps the longest tail: "/roms/a.iso"
  // becomes an ellipsis plus "/a.iso" at start 5. Testing t[start - 1] first stops an empty string
  // from being read past its end.
  for (size_t start = 1; t[start - 1] != '\0' && t[start] != '\0'; ++start) {
    std::snprintf(buf, sizeof buf, "\xE2\x80\xA6%s", t + start);
    if (ImGui::CalcTextSize(buf).x <= width) {
      std::snprintf(out, size, "%s", buf);
      return;
    }
  }
  std::snprintf(out, size, "\xE2\x80\xA6");
}

// Only the child's own background is made transparent, since the colour is popped before its
// contents are drawn. The caller must call EndChild even when this returns false.
bool begin_container(const char* id, ImVec2 size, bool border, ImGuiWindowFlags flags) {
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  const bool open = ImGui::BeginChild(id, size, border, flags);
  ImGui::PopStyleColor();
  return open;
}

void image_fit(const LauncherTexture& tex, float box_w, float box_h) {
  // Keeps the full box reserved when there is no texture, and keeps zero sizes out of the
  // divisions below.
  if (tex.id == 0 || tex.width <= 0 || tex.height <= 0) {
    ImGui::Dummy(ImVec2(box_w, box_h));
    return;
  }
  const float sx = box_w / static_cast<float>(tex.width), sy = box_h / static_cast<float>(tex.height);
  // The smaller ratio fits both sides: a 400 by 200 texture in a 100 by 100 box scales by 0.25 to
  // 100 by 50, and only that area is claimed.
  const float s = sx < sy ? sx : sy;
  ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(tex.id)),
               ImVec2(static_cast<float>(tex.width) * s, static_cast<float>(tex.height) * s));
}

// Repeats image_fit's scale to learn the drawn width beforehand, so the two must stay in step. A
// width of 100 in 300 available shifts the cursor by 100; an image wider than avail_w stays at the
// left.
void image_fit_centered(const LauncherTexture& tex, float box_w, float box_h, float avail_w) {
  float drawn = box_w;
  if (tex.id != 0 && tex.width > 0 && tex.height > 0) {
    const float sx = box_w / static_cast<float>(tex.width), sy = box_h / static_cast<float>(tex.height);
    drawn = static_cast<float>(tex.width) * (sx < sy ? sx : sy);
  }
  if (avail_w - drawn > 0) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (avail_w - drawn) * 0.5f);
  image_fit(tex, box_w, box_h);
}

}  // namespace cvx::launcher_ui
