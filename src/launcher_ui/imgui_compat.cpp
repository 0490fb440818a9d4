/*
 * Fills gaps in Dear ImGui 1.86, partly through its internal context. The auto-height pair carries
 * a measurement between frames: the begin call uses the stored height, the end call measures the
 * content and stores it for the next frame. Begin and end must pair up in nesting order. The
 * navigation helpers change context flags that ImGui itself also updates, so the main loop calls
 * them just after NewFrame.
 */
#include "launcher_ui/imgui_compat.h"

#include <cmath>

namespace cvx::launcher_ui {

namespace {
struct AutoChild {
  ImGuiID key;
  float start_y;
};
// Open children, innermost last, so nested ones each get their own key and start back.
ImVector<AutoChild> g_auto_children;
}  // namespace

bool begin_child_auto_height(const char* id, float width, bool border, ImGuiWindowFlags flags) {
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID key = ImGui::GetID(id);
  // The first frame has no stored height and uses 1, because 0 would ask BeginChild for all the
  // remaining height.
  const float last = storage->GetFloat(key, 1.0f);
  const bool open = ImGui::BeginChild(id, ImVec2(width, last), border, flags | ImGuiWindowFlags_NoScrollbar);
  g_auto_children.push_back({key, ImGui::GetCursorPosY()});
  return open;
}

void end_child_auto_height() {
  const AutoChild c = g_auto_children.back();
  g_auto_children.pop_back();
  const ImGuiStyle& style = ImGui::GetStyle();
  // Read while the child is still current. A cursor going from 16 to 116 with padding 16 gives 100
  // + 32 = 132.
  const float content = ImGui::GetCursorPosY() - c.start_y + style.WindowPadding.y * 2.0f;
  ImGui::EndChild();
  // After EndChild the parent is current again, so this is the same storage the begin call read.
  ImGui::GetStateStorage()->SetFloat(c.key, content > 1.0f ? content : 1.0f);
}

bool text_link(const char* label, const LngColor& accent2) {
  ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(accent2));
  const ImVec2 size = ImGui::CalcTextSize(label, nullptr, true);
  // The explicit size limits the clickable area to the text; a Selectable otherwise spans the
  // available width.
  const bool clicked = ImGui::Selectable(label, false, ImGuiSelectableFlags_AllowItemOverlap, size);
  ImGui::PopStyleColor();
  return clicked;
}

void keep_nav_cursor_visible() {
  ImGuiContext* g = ImGui::GetCurrentContext();
  if (g) {
    g->NavDisableHighlight = false;
    g->NavDisableMouseHover = false;
  }
}

void nav_show_focus_for_pad() {
  ImGuiContext* g = ImGui::GetCurrentContext();
  if (!g || !g->NavWindow) return;
  if (g->NavId == 0) {
    ImGui::NavInitWindow(g->NavWindow, true);
    // Set after NavInitWindow, which clears it; with it set, the highlight is also restored once
    // the chosen item is applied.
    g->NavInitRequestFromMove = true;
  }
  // What a directional move's highlight restore does: the highlight shows and the resting mouse
  // pointer no longer hovers over what the pad picked.
  g->NavDisableHighlight = false;
  g->NavDisableMouseHover = g->NavMousePosDirty = true;
}

bool item_hovered_for(float seconds) {
  if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return false;
  ImGuiContext* g = ImGui::GetCurrentContext();
  // The timer restarts when the pointer moves to another item.
  return g && g->HoveredIdTimer >= seconds;
}

namespace {
int grow_string(ImGuiInputTextCallbackData* data) {
  if (data->EventFlag != ImGuiInputTextFlags_CallbackResize) return 0;
  auto* text = static_cast<std::string*>(data->UserData);
  // Resizing may move the characters, so Buf has to be pointed at the new storage before the
  // widget writes again.
  text->resize(static_cast<size_t>(data->BufTextLen));
  data->Buf = text->data();
  return 0;
}
}  // namespace

bool input_text_string(const char* label, std::string* text, ImGuiInputTextFlags flags) {
  // The widget writes its terminator at Buf[BufTextLen]: std::string keeps one past its size.
  return ImGui::InputText(label, text->data(), text->capacity() + 1, flags | ImGuiInputTextFlags_CallbackResize,
                          grow_string, text);
}

void progress_bar_indeterminate(const ImVec2& size, float time) {
  ImGuiWindow* w = ImGui::GetCurrentWindow();
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const float width = size.x > 0 ? size.x : ImGui::GetContentRegionAvail().x;
  const ImRect bb(p, ImVec2(p.x + width, p.y + size.y));
  // Space is reserved even when the bar is clipped, which keeps the layout steady.
  ImGui::ItemSize(bb);
  if (!ImGui::ItemAdd(bb, 0)) return;
  const ImGuiStyle& style = ImGui::GetStyle();
  ImGui::RenderFrame(bb.Min, bb.Max, ImGui::GetColorU32(ImGuiCol_FrameBg), true, style.FrameRounding);
  const float phase = std::fmod(std::fabs(time) * 0.8f, 1.0f);
  const float bar = width * 0.3f;
  // The bar enters from beyond the left edge and leaves past the right, once every 1.25 seconds.
  // With width 200 it is 60 wide; at phase 0.5 it starts at 260 * 0.5 - 60 = 70. The clamps below
  // trim it to the frame.
  const float x0 = bb.Min.x + (width + bar) * phase - bar;
  const float a = x0 < bb.Min.x ? bb.Min.x : x0;
  const float b = x0 + bar > bb.Max.x ? bb.Max.x : x0 + bar;
  if (b > a) {
    w->DrawList->AddRectFilled(ImVec2(a, bb.Min.y), ImVec2(b, bb.Max.y), ImGui::GetColorU32(ImGuiCol_PlotHistogram),
                               style.FrameRounding);
  }
}

}  // namespace cvx::launcher_ui
