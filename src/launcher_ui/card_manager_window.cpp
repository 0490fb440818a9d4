// The Memory Card Manager's modal window, its two card panes and its dialogs. Nothing is kept
// between frames here: drafts, prompts and the guard live in the manager state.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "launcher_ui/card_manager.h"
#include "launcher_ui/launcher_widgets.h"
#include "launcher_ui/pick_requests.h"

namespace card_manager_ui {

// Rebuilt on each draw() in drawing order, so an entry describes the last frame only.
std::vector<ButtonRecord> g_buttons;

namespace {

namespace fs = std::filesystem;
using cvx::launcher_ui::T;

// The drag source and the drop target must use the same type string, or the drop is not accepted.
constexpr const char* kPayload = "PS1_CARD_SAVE";

// What a dragged save carries; 24 bytes by layout.
struct DragSave {
  // Dear ImGui copies the payload as raw bytes, so the fields must stay plain values. The explicit
  // pad fills the gap before the 8-byte fields: 4 + 4 + 8 + 8 = 24.
  std::int32_t slot;
  std::int32_t pad;
  std::uint64_t save;
  std::uint64_t generation;
};
static_assert(sizeof(DragSave) == 24);

// An action's error goes to the notice, the manager's one place for failures.
template <typename Fn>
void report(Fn&& fn) {
  // Catching here also keeps Dear ImGui's Begin and End calls paired: an exception that left a
  // pane or dialog halfway would skip the closing calls.
  try {
    fn();
  } catch (const std::exception& e) {
    notice = e.what();
  }
}

std::string shown_path(const fs::path& p) {
  try {
    return cardview::utf8_bytes(p);
  } catch (const std::exception&) {
    return p.native();  // Dear ImGui shows the bad bytes as replacement characters
  }
}

bool has_selection(const cardview::View& v) {
  // False for -1 and for an index past the end, so callers may index saves directly once this
  // holds.
  return v.selected >= 0 && static_cast<std::size_t>(v.selected) < v.card.saves.size();
}

// The id is a fixed English name for the record, while the label is the translated text on screen,
// so lookups by id do not depend on the language.
bool button(const std::string& id, const char* label, bool enabled, ImVec2 size = ImVec2(0, 0)) {
  ImGui::BeginDisabled(!enabled);
  const bool pressed = ImGui::Button(label, size);
  ImGui::EndDisabled();
  // The rectangle queries refer to the last submitted item, so nothing else may be drawn between
  // the button and this line.
  g_buttons.push_back({id, ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), enabled});
  return pressed && enabled;
}

// Buttons as wide as their text, each on the line of the previous one while it fits.
class Flow {
public:
  explicit Flow(float width) : width_(width) {}
  // Call it right before the button it makes room for, since SameLine affects the next item. In a
  // row 200 wide with a spacing of 8, two 90-wide buttons use 90 + 8 + 90 = 188; a third would
  // need 286 and starts a new row.
  float place(const char* label) {
    const ImGuiStyle& st = ImGui::GetStyle();
    const float w = std::min(ImGui::CalcTextSize(label).x + st.FramePadding.x * 2, std::max(width_, 1.0f));
    if (used_ > 0 && used_ + st.ItemSpacing.x + w <= width_) {
      ImGui::SameLine();
      used_ += st.ItemSpacing.x + w;
    } else {
      used_ = w;
    }
    return w;
  }

private:
  float width_;
  float used_ = 0;
};

void wrapped(const char* text, float width) {
  // The wrap position is measured from the window's left edge, not from the cursor, so the
  // cursor's x is added. The text is printed unformatted, so a percent sign in a path stays as it
  // is.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
  ImGui::TextUnformatted(text);
  ImGui::PopTextWrapPos();
}

void draw_refresh_glyph(ImVec2 min, ImVec2 max) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // The glyph sits over the blanks at the start of the Refresh label, so its size follows the font
  // just as the blanks do.
  const float r = 0.27f * ImGui::GetFontSize();
  const ImVec2 c(min.x + ImGui::GetStyle().FramePadding.x + r, (min.y + max.y) * 0.5f);
  const ImU32 col = ImGui::GetColorU32(ImGuiCol_Text);
  // The arc runs from -2.1 to 2.5 radians, about 264 degrees, which leaves the gap that makes it
  // read as a turning arrow.
  dl->PathArcTo(c, r, -2.1f, 2.5f, 16);
  dl->PathStroke(col, 0, 1.5f);
  const float a = 2.5f;
  const ImVec2 end(c.x + r * std::cos(a), c.y + r * std::sin(a));
  const ImVec2 tangent(-std::sin(a), std::cos(a));  // the direction the arc runs at its end
  const ImVec2 normal(std::cos(a), std::sin(a));
  const float h = r * 0.55f;
  // The arrowhead's tip lies h beyond the arc's end along its direction, and its base is 1.2 h
  // wide across the stroke. At font size 16, r is 4.32 and h about 2.4 pixels.
  dl->AddTriangleFilled(ImVec2(end.x + tangent.x * h, end.y + tangent.y * h),
                        ImVec2(end.x + normal.x * h * 0.6f, end.y + normal.y * h * 0.6f),
                        ImVec2(end.x - normal.x * h * 0.6f, end.y - normal.y * h * 0.6f), col);
}

void draw_icon(const cardview::Save& s) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 p = ImGui::GetCursorScreenPos();
  dl->AddRectFilled(p, ImVec2(p.x + 32, p.y + 32), ImGui::GetColorU32(ImGuiCol_FrameBg), 4.0f);
  if (!s.icon.empty()) {
    // The frame is picked from the clock at each draw, so no animation state is kept per save. The
    // list is not empty here, so the index is in range.
    const cardview::IconFrame& f = s.icon[static_cast<std::size_t>(icon_frame(s.icon.size(), ImGui::GetTime()))];
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) {
        const std::uint32_t c = f[static_cast<std::size_t>(y * 16 + x)];
        // Fully transparent pixels are skipped and show the frame background. The others become 2
        // x 2 squares, so 16 x 16 colours fill the 32 x 32 box.
        if ((c >> 24) == 0) continue;
        // The record's byte order (red low, alpha high) is Dear ImGui's packed colour order.
        const ImVec2 a(p.x + 2.0f * x, p.y + 2.0f * y);
        dl->AddRectFilled(a, ImVec2(a.x + 2, a.y + 2), c);
      }
    }
  }
  // Draw list calls do not move the layout cursor; this reserves the icon's space in the cell.
  ImGui::Dummy(ImVec2(32, 32));
}

void draw_save_table(int slot, bool editable, const char* copy_label) {
  cardview::View& v = cards[slot];
  // Leaves one text line under the table for the hint shown on an empty card, but never goes below
  // 90 pixels: with 300 available and a 20-pixel line the table gets 280.
  const float h = std::max(90.0f, ImGui::GetContentRegionAvail().y - ImGui::GetTextLineHeightWithSpacing());
  const ImGuiTableFlags flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH | ImGuiTableFlags_ScrollY;
  // EndTable may only follow a BeginTable that returned true, hence the early return.
  if (!ImGui::BeginTable("saves", 3, flags, ImVec2(0, h))) return;
  // Keeps the heading row in view while the saves scroll.
  ImGui::TableSetupScrollFreeze(0, 1);
  ImGui::TableSetupColumn(T("Icon"), ImGuiTableColumnFlags_WidthFixed, 38.0f);
  ImGui::TableSetupColumn(T("Save / PS1 file"), ImGuiTableColumnFlags_WidthStretch);
  const char* blocks_heading = T("Blocks");
  ImGui::TableSetupColumn(blocks_heading, ImGuiTableColumnFlags_WidthFixed, ImGui::CalcTextSize(blocks_heading).x);
  ImGui::TableHeadersRow();
  const ImGuiStyle& st = ImGui::GetStyle();
  // Tall enough for the 32-pixel icon and for the two text lines, title and file name, whichever
  // needs more.
  const float row_h = std::max(36.0f, ImGui::GetTextLineHeightWithSpacing() * 2);
  // A chosen action runs after the loop: it may replace the saves being listed.
  std::function<void()> action;
  for (std::size_t i = 0; i < v.card.saves.size(); ++i) {
    const cardview::Save& s = v.card.saves[i];
    const int index = static_cast<int>(i);
    // Rows share the names "##row" and "save_actions"; the pushed index keeps their ids apart.
    ImGui::PushID(index);
    ImGui::TableNextRow(ImGuiTableRowFlags_None, row_h);
    ImGui::TableSetColumnIndex(0);
    draw_icon(s);
    ImGui::TableSetColumnIndex(1);
    // Taken before the selectable moves the cursor, because the texts are painted at this spot
    // afterwards.
    const ImVec2 cell = ImGui::GetCursorScreenPos();
    const float col_w = ImGui::GetContentRegionAvail().x;
    // The selectable has no visible label and covers the whole row, so a click on the icon or
    // block count selects it too.
    if (ImGui::Selectable("##row", v.selected == index,
                          ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowItemOverlap,
                          ImVec2(0, row_h))) {
      v.selected = index;
    }
    g_buttons.push_back({std::to_string(slot) + "/row " + std::to_string(i), ImGui::GetItemRectMin(),
                         ImGui::GetItemRectMax(), true});
    if (editable && ImGui::BeginDragDropSource()) {
      // The generation travels with the index, so the drop can tell the service which state of the
      // source draft the index belongs to.
      const DragSave payload{slot, 0, static_cast<std::uint64_t>(i), v.generation};
      ImGui::SetDragDropPayload(kPayload, &payload, sizeof payload);
      ImGui::TextUnformatted(s.title.c_str());
      ImGui::Text(T("Copy %zu block(s)"), s.blocks.size());
      ImGui::EndDragDropSource();
    }
    if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) v.selected = index;
    if (ImGui::BeginPopupContextItem("save_actions")) {
      // The menu's actions work on the selection rather than on this row's index, so the row is
      // selected before any of them can run.
      if (ImGui::IsWindowAppearing()) v.selected = index;
      // copy_label arrives as the English key and is translated here; the caller also uses the key
      // for the button's record.
      if (ImGui::MenuItem(T(copy_label), nullptr, false, editable)) action = [slot] { copy_selected(slot); };
      if (ImGui::MenuItem(T("Export"), nullptr, false, editable)) action = [slot] { request_export(slot); };
      if (ImGui::MenuItem(T("Delete from draft"), nullptr, false, editable)) action = [slot] { arm_delete(slot); };
      if (ImGui::MenuItem(T("Details"))) {
        action = [slot] {
          details = true;
          details_slot = slot;
        };
      }
      ImGui::EndPopup();
    }
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec4 clip(cell.x, cell.y, cell.x + col_w, cell.y + row_h);
    const std::string title = fit(s.title, col_w);
    const std::string file = fit(s.file_name, col_w);
    // A null font with size 0 means the current font and size. The clip rectangle keeps the text
    // inside its column and row, even when fit returns dots wider than the cell.
    dl->AddText(nullptr, 0.0f, cell, ImGui::GetColorU32(ImGuiCol_Text), title.c_str(), nullptr, 0.0f, &clip);
    dl->AddText(nullptr, 0.0f, ImVec2(cell.x, cell.y + ImGui::GetTextLineHeight() + st.ItemSpacing.y),
                ImGui::GetColorU32(ImGuiCol_TextDisabled), file.c_str(), nullptr, 0.0f, &clip);
    ImGui::TableSetColumnIndex(2);
    ImGui::Text("%d", static_cast<int>(s.blocks.size()));
    ImGui::PopID();
  }
  ImGui::EndTable();
  // Runs after EndTable and through report, so a failing action can no longer leave the table
  // open.
  if (action) report(action);
}

}  // namespace

void pane(int slot, ImVec2 size) {
  if (slot != 0 && slot != 1) return;
  // Both panes use the same child and button names; the slot number keeps their ids apart.
  ImGui::PushID(slot);
  const std::string scope = std::to_string(slot) + "/";
  ImGui::BeginChild("card_pane", size, true, ImGuiWindowFlags_NoScrollbar);
  const ImGuiStyle& st = ImGui::GetStyle();
  const cardview::View& v = cards[slot];
  // A card with a broken structure can still be looked at, but not copied from, imported into or
  // edited.
  const bool editable = v.loaded && v.card.structure_ok;
  const bool selected = has_selection(v);
  const char* copy_label = slot == 0 ? "Copy to Card 2" : "Copy to Card 1";
  const char* save_labels[5] = {T("Export"), T("Import"), T(copy_label), T("Delete"), T("Details")};

  // The save buttons keep their rows at the bottom; the body gets the rest.
  const float pane_w = ImGui::GetContentRegionAvail().x;
  // Counts the button rows before any are drawn, because the body above them needs its height
  // first. The arithmetic mirrors Flow::place and must stay in step with it, or the last row is
  // cut off or a gap appears.
  int rows = 1;
  float used = 0;
  for (const char* label : save_labels) {
    const float w = ImGui::CalcTextSize(label).x + st.FramePadding.x * 2;
    if (used > 0 && used + st.ItemSpacing.x + w > pane_w) {
      ++rows;
      used = w;
    } else {
      used = used > 0 ? used + st.ItemSpacing.x + w : w;
    }
  }
  // At least 1, because a child height of zero or less would mean "use the remaining space" to
  // Dear ImGui and push the buttons out of the pane.
  const float body_h = std::max(1.0f, ImGui::GetContentRegionAvail().y -
                                          (rows * ImGui::GetFrameHeightWithSpacing() + st.WindowPadding.y * 2));
  ImGui::BeginChild("card_body", ImVec2(0, body_h), false);
  ImGui::Text(T("Memory Card %d%s"), slot + 1, v.dirty ? T("  * Unsaved changes") : "");
  const std::string full = shown_path(v.file);
  const std::string name = v.file.empty() ? std::string(T("No card selected")) : shown_path(v.file.filename());
  ImGui::TextUnformatted(fit(name, ImGui::GetContentRegionAvail().x).c_str());
  if (!v.file.empty() && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", full.c_str());

  Flow cards_row(ImGui::GetContentRegionAvail().x);
  const char* open_label = T("Open Card");
  cards_row.place(open_label);
  if (button(scope + "Open Card", open_label, true)) report([slot] { request_open(slot, nullptr); });
  // The leading blanks make room for the glyph painted over the button.
  const char* refresh_label = T("   Refresh");
  cards_row.place(refresh_label);
  // The press is remembered and acted on two steps later, since the glyph and the tooltip need the
  // button to still be the last item.
  const bool refresh = button(scope + "Refresh", refresh_label, true);
  draw_refresh_glyph(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", T("Read the card again. No backup is created."));
  // A clean draft is read again at once. v refers to the shared view, so the rest of this pane
  // already shows the new contents.
  if (refresh) report([slot] { request_reread(slot); });
  const char* save_label = T("Save Card");
  cards_row.place(save_label);
  // Save Card needs a changed draft and a writable file. Save Card As needs neither, which makes
  // it the way out for a read-only card.
  if (button(scope + "Save Card", save_label, v.loaded && v.dirty && v.card.structure_ok && v.writable)) {
    report([slot] { request_save(slot, false); });
  }
  const char* save_as_label = T("Save Card As");
  cards_row.place(save_as_label);
  if (button(scope + "Save Card As", save_as_label, editable)) report([slot] { request_save(slot, true); });

  // A reason for being unavailable takes the place of the whole card display, even if the draft is
  // marked as loaded.
  if (!v.unavailable.empty()) {
    ImGui::TextWrapped(T("Unavailable: %s"), v.unavailable.c_str());
  } else if (v.loaded) {
    if (v.card.card_ok) ImGui::TextColored(ImVec4(0.35f, 0.85f, 0.55f, 1), "%s", T("Valid card"));
    else ImGui::TextColored(ImVec4(1.0f, 0.4f, 0.35f, 1), "%s", T("Damaged card"));
    ImGui::SameLine(0, 0);
    ImGui::Text(T(" | %d / 15 blocks free"), v.card.free_blocks);
    if (v.read_only) ImGui::TextDisabled("%s", T("Disk file is read-only: use Save Card As."));
    for (const std::string& m : v.card.messages) ImGui::TextWrapped("%s", m.c_str());
    // The 42 pixels are the 14 gaps of 3 between 15 squares. A width of 342 gives (342 - 42) / 15
    // = 20 per square; the result stays between 2 and 22.
    const float side = std::clamp((ImGui::GetContentRegionAvail().x - 42.0f) / 15.0f, 2.0f, 22.0f);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    for (int i = 0; i < 15; ++i) {
      if (i > 0) ImGui::SameLine(0, 3);
      const ImVec2 p = ImGui::GetCursorScreenPos();
      const ImU32 col = v.card.used[i] ? IM_COL32(60, 160, 130, 255) : ImGui::GetColorU32(ImGuiCol_FrameBg);
      dl->AddRectFilled(p, ImVec2(p.x + side, p.y + side), col, 3.0f);
      ImGui::PushID(i);
      // The square itself is only painted; this item takes up its space and receives the hover for
      // the tooltip.
      ImGui::InvisibleButton("block", ImVec2(side, side));
      ImGui::PopID();
      if (ImGui::IsItemHovered()) {
        ImGui::SetTooltip(T("Block %d: %s"), i + 1, v.card.used[i] ? T("Used") : T("Free / deleted"));
      }
    }
    draw_save_table(slot, editable, copy_label);
    if (cards[slot].card.saves.empty() && cards[slot].card.card_ok) {
      ImGui::TextDisabled("%s", T("No saves. Drop a save from the other card here."));
    }
  }
  // After this the body child is the last item, so the drop target below covers all of it and not
  // just one row.
  ImGui::EndChild();
  // Drops land on the body: from the other pane, or from this one (the service decides what a
  // copy into the source card means).
  if (editable && ImGui::BeginDragDropTarget()) {
    if (const ImGuiPayload* p = ImGui::AcceptDragDropPayload(kPayload)) {
      // The size is checked before the bytes are read as a DragSave, and they are copied out
      // rather than cast, so no alignment is assumed.
      if (p->DataSize == static_cast<int>(sizeof(DragSave))) {
        DragSave d;
        std::memcpy(&d, p->Data, sizeof d);
        report([&] {
          // The slot, index and generation come from the payload, so they describe the source
          // draft; this pane's slot is the destination.
          command(TESSIL_CARD_COPY, d.slot, d.save, slot, fs::path(), false, d.generation);
          notice = "Save copied to the other card draft. Use Save Card to write it.";
        });
      }
    }
    ImGui::EndDragDropTarget();
  }

  // The save buttons (the drop above may have refreshed the draft).
  const cardview::View& now = cards[slot];
  // Worked out again because editable and selected were computed before the table and the drop,
  // both of which can change the draft or its selection.
  const bool now_editable = now.loaded && now.card.structure_ok;
  const bool now_selected = has_selection(now);
  (void)selected;
  Flow saves_row(pane_w);
  saves_row.place(save_labels[0]);
  if (button(scope + "Export", save_labels[0], now_selected && now_editable)) report([slot] { request_export(slot); });
  saves_row.place(save_labels[1]);
  if (button(scope + "Import", save_labels[1], now_editable)) report([slot] { request_import(slot); });
  saves_row.place(save_labels[2]);
  if (button(scope + copy_label, save_labels[2], now_selected && now_editable)) report([slot] { copy_selected(slot); });
  saves_row.place(save_labels[3]);
  if (button(scope + "Delete", save_labels[3], now_selected && now_editable)) report([slot] { arm_delete(slot); });
  saves_row.place(save_labels[4]);
  // Details only reads the copied save, so it works on a damaged card as well.
  if (button(scope + "Details", save_labels[4], now_selected)) {
    details = true;
    details_slot = slot;
  }
  ImGui::EndChild();
  ImGui::PopID();
}

// Runs inside the manager's own modal, so these popups stack on top of it. In the prompts,
// requested or a guard kind means the question is still wanted, while shown records that its popup
// was opened.
void dialogs() {
  const ImVec2 display = ImGui::GetIO().DisplaySize;

  // Save details.
  if (details) {
    const char* title = T("Save details");
    if (!ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
    ImGui::SetNextWindowSize(ImVec2(std::min(display.x - 40, 700.0f), std::min(display.y - 40, 570.0f)),
                             ImGuiCond_Appearing);
    // Dear ImGui clears this when the title bar's close button is used; the popup then counts as
    // closed and only the flag below has to follow.
    bool keep = true;
    if (ImGui::BeginPopupModal(title, &keep)) {
      const int slot = details_slot == 1 ? 1 : 0;
      const cardview::View& v = cards[slot];
      // The selection can vanish while the window is open, for instance after a refresh; then only
      // the Close button is drawn.
      if (has_selection(v)) {
        const cardview::Save& s = v.card.saves[static_cast<std::size_t>(v.selected)];
        ImGui::TextWrapped("%s", s.title.c_str());
        ImGui::Separator();
        ImGui::Text(T("Memory Card: %d"), slot + 1);
        ImGui::TextWrapped(T("Path: %s"), shown_path(v.file).c_str());
        ImGui::Text(T("PS1 file: %s"), s.file_name.c_str());
        ImGui::Text(T("Game ID: %s"), s.game_id.c_str());
        ImGui::Text(T("Region: %s"), s.region.c_str());
        ImGui::Text(T("Size: %zu bytes | %zu blocks | %zu icon frames"), static_cast<std::size_t>(s.size),
                    s.blocks.size(), s.icon.size());
        ImGui::Text(T("Structure: %s"), v.card.structure_ok ? T("Valid chain and directory")
                                                             : T("Card has errors / unsupported features"));
        ImGui::TextDisabled("%s", T("PS1 cards do not store per-save modification dates."));
        if (ImGui::CollapsingHeader(T("Raw Shift-JIS title (unchanged)"))) ImGui::TextWrapped("%s", s.raw_title.c_str());
      }
      if (button("Close", T("Close"), true)) details = false;
      // Closing works only between the popup's Begin and End, so it follows the button in the same
      // frame.
      if (!details) ImGui::CloseCurrentPopup();
      ImGui::EndPopup();
    }
    if (!keep) details = false;
  }

  // Save Card confirmation.
  {
    const char* title = T("Save Card confirmation");
    // Opens the popup once per request; shown keeps the later frames from opening it again.
    if (save_prompt.requested && !save_prompt.shown) {
      ImGui::OpenPopup(title);
      save_prompt.shown = true;
    }
    if (save_prompt.requested || save_prompt.shown) {
      const float w = std::min(display.x - 32, 600.0f);
      ImGui::SetNextWindowSize(ImVec2(w, 0), ImGuiCond_Appearing);
      if (ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        const float text_w = w - ImGui::GetStyle().WindowPadding.x * 2;
        const int slot = save_prompt.slot == 1 ? 1 : 0;
        ImGui::Text(T("Save Memory Card %d?"), slot + 1);
        wrapped(shown_path(save_prompt.target.empty() ? cards[slot].file : save_prompt.target).c_str(), text_w);
        wrapped(T("Write this complete card draft after validation and verified backups? Existing Save As targets "
                  "are never overwritten."),
                text_w);
        if (button("Cancel", T("Cancel"), true)) save_prompt.requested = false;
        ImGui::SameLine();
        if (button("Save", T("Save"), true)) {
          // The player agreed to the draft as it was when the prompt was armed. If its generation
          // has since gone from 7 to 8, say, nothing is written and the notice asks for a new
          // save.
          if (save_prompt.generation == cards[slot].generation) save_now(slot, save_prompt.target);
          else notice = "Draft changed after confirmation was opened; review and save again.";
          // Ends the request after a failed save too; the reason is then in the notice and the
          // draft is still there to try again.
          save_prompt.requested = false;
        }
        if (!save_prompt.requested) {
          // Must be reset together with the close, or the next request would count as already
          // shown and take a frame longer to open.
          save_prompt.shown = false;
          ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
      } else {
        // Not drawn (closed from outside): open it again while it is still wanted.
        save_prompt.shown = false;
      }
    }
  }

  // Delete confirmation.
  {
    const char* title = T("Delete save from draft");
    if (delete_prompt.requested && !delete_prompt.shown) {
      ImGui::OpenPopup(title);
      delete_prompt.shown = true;
    }
    if (delete_prompt.requested || delete_prompt.shown) {
      if (ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        const float text_w = std::min(display.x - 32, 600.0f) - ImGui::GetStyle().WindowPadding.x * 2;
        const int slot = delete_prompt.slot == 1 ? 1 : 0;
        ImGui::Text(T("Delete from Memory Card %d draft?"), slot + 1);
        // Title and file name come from the prompt's own copies, not from the list, which may have
        // changed since.
        const std::string what = delete_prompt.title + "\n" + delete_prompt.file_name;
        wrapped(what.c_str(), text_w);
        wrapped(T("The disk file stays unchanged until Save Card."), text_w);
        if (button("Cancel", T("Cancel"), true)) delete_prompt.requested = false;
        ImGui::SameLine();
        if (button("Delete", T("Delete"), true)) {
          // Deleting goes by index, so an index from an older list could hit another save. A
          // changed generation cancels the deletion.
          if (delete_prompt.generation != cards[slot].generation) {
            notice = "Save selection changed; select it again";
          } else {
            report([slot] {
              // Reads the prompt when it runs, so the flags are cleared only afterwards.
              command(TESSIL_CARD_DELETE, slot, delete_prompt.save, 0, fs::path(), true, delete_prompt.generation);
              notice = "Save removed from the draft. Use Save Card to write changes.";
            });
          }
          delete_prompt.requested = false;
          delete_prompt.shown = false;
          ImGui::CloseCurrentPopup();
        } else if (!delete_prompt.requested) {
          delete_prompt.shown = false;
          ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
      } else {
        delete_prompt.shown = false;
      }
    }
  }

  // Unsaved changes: the guard's question about one dirty draft.
  {
    const char* title = T("Unsaved card changes");
    // continue_guard may point the guard at the other slot while this popup is open; shown stays
    // set then, and the same popup asks about the next draft.
    if (guard.kind != guard_none && !guard.shown) {
      ImGui::OpenPopup(title);
      guard.shown = true;
    }
    if (guard.kind != guard_none || guard.shown) {
      const float w = std::min(display.x - 32, 650.0f);
      ImGui::SetNextWindowSize(ImVec2(w, 0), ImGuiCond_Appearing);
      if (ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        if (guard.kind != guard_none) {
          const float text_w = w - ImGui::GetStyle().WindowPadding.x * 2;
          const int slot = guard.slot == 1 ? 1 : 0;
          ImGui::Text(T("Memory Card %d has unsaved changes."), slot + 1);
          wrapped(shown_path(cards[slot].file).c_str(), text_w);
          wrapped(T("Save the draft before closing or opening another card?"), text_w);
          if (button("Keep Editing", T("Keep Editing"), true)) {
            guard.kind = guard_none;  // also calls off a held exit of the launcher
            // Drops the follow-up as well, so a copy waiting for this open does not run later.
            guard.then = nullptr;
          }
          ImGui::SameLine();
          if (button("Discard Changes", T("Discard Changes"), true)) {
            report([slot] {
              // If the revert throws, continue_guard is skipped and the guard stays armed, so
              // nothing is closed or opened over the unsaved draft.
              command(TESSIL_CARD_REVERT, slot, 0, 0, fs::path(), true, kCurrent);
              cards[slot].selected = -1;
              continue_guard();
            });
          }
          ImGui::SameLine();
          const cardview::View& v = cards[slot];
          // Saving in place needs a writable file and an intact structure; otherwise Save As and
          // Discard remain.
          if (button("Save and Continue", T("Save and Continue"), v.loaded && v.card.structure_ok && v.writable)) {
            // The guard moves on only after a successful save. On failure the question stays and
            // the notice holds the reason.
            if (save_now(slot, fs::path())) continue_guard();
          }
          if (button("Save As and Continue", T("Save As and Continue"), true)) {
            report([slot] {
              // The file dialog is only queued here and shown between frames. The guard stays
              // armed meanwhile, so cancelling the dialog brings the player back to this question.
              pick(cardpicker::Kind::save_card_as, cards[slot].file, [slot](const fs::path& chosen) {
                if (save_now(slot, chosen)) continue_guard();
              });
            });
          }
        }
        // Also reached when a button above finished the guarded action, so the popup closes in the
        // same frame.
        if (guard.kind == guard_none) {
          guard.shown = false;
          ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
      } else {
        guard.shown = false;
      }
    }
  }
}

void draw(LauncherModel* model) {
  // Comes before the early returns, so a closed or waiting manager reports no buttons.
  g_buttons.clear();
  if (!open) return;
  // The built-in folder browser (when no desktop dialog runs) is a modal of the launcher's own
  // frame; opening this one over it would close it, so the manager waits until it is done.
  if (cvx::launcher_ui::g_picker.is_open && !cvx::launcher_ui::g_picker.in_wizard) return;
  const ImGuiIO& io = ImGui::GetIO();
  const ImGuiStyle& st = ImGui::GetStyle();
  // Scales the layout with the font: 1 at 16 pixels, 1.5 at 24, where the minimum size of 620 x
  // 330 becomes 930 x 495. The display less 24 pixels remains the upper limit.
  const float s = ImGui::GetFontSize() / 16.0f;
  const ImVec2 D(std::max(io.DisplaySize.x - 24, 1.0f), std::max(io.DisplaySize.y - 24, 1.0f));
  const char* title = T("Memory Card Manager");
  // Opens the popup again whenever open is set but Dear ImGui has closed it, as after a close
  // request that the guard holds back.
  if (!ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
  ImGui::SetNextWindowSizeConstraints(ImVec2(std::min(D.x, 620 * s), std::min(D.y, 330 * s)), D);
  ImGui::SetNextWindowSize(ImVec2(std::min(D.x, 1280 * s), std::min(D.y, 840 * s)), ImGuiCond_Appearing);
  bool keep = true;
  if (!ImGui::BeginPopupModal(title, &keep, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoSavedSettings)) {
    // The close button makes Begin return false with keep cleared. Clean drafts close at once;
    // with a dirty one open stays true, and the next frame shows the manager again with the
    // guard's question.
    if (!keep) {
      guard = Guard{guard_close_manager, 0, fs::path(), {}, false};
      continue_guard();
    }
    return;
  }
  ImGui::TextWrapped("%s", T("Drag or copy saves between card drafts. Disk files change only when you choose Save Card."));
  const bool backups_open = ImGui::CollapsingHeader(T("Backup locations (required before Save)"));
  g_buttons.push_back({"Backup locations", ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), true});
  if (backups_open) {
    ImGui::TextWrapped("%s", T("Choose two folders on distinct local file systems. Opening cards creates no backups. "
                               "Existing backup versions are verified and reused."));
    const char* words[2] = {T("Primary"), T("Secondary")};
    for (int which = 0; which < 2; ++which) {
      ImGui::PushID(which);
      // Asked anew each frame and used at once, so a newly chosen folder shows up without a copy
      // to update.
      const char* folder = api && api->backup_folder ? api->backup_folder(service, which) : nullptr;
      ImGui::Text(T("%s: %s"), words[which], folder && folder[0] ? folder : T("Not configured"));
      if (button(std::to_string(which) + "/Choose backup folder", T("Choose backup folder"), true)) {
        // The callback may run after this loop has ended, so which is captured by value. A null
        // choice means no folder was picked and changes nothing.
        cvx::launcher_ui::ui_pick_folder(model, "Memory card backup folder", [which](const char* chosen) {
          if (!chosen) return;
          report([&] {
            // The folders belong to no card; slot 0 is passed because command insists on a valid
            // slot.
            command(which == 0 ? TESSIL_CARD_BACKUP_PRIMARY : TESSIL_CARD_BACKUP_SECONDARY, 0, 0, 0, fs::path(chosen),
                    false, kCurrent);
          });
        });
      }
      ImGui::PopID();
    }
  }

  // Keeps one text line free below the panes for the notice.
  const float canvas_h = std::max(70.0f, ImGui::GetContentRegionAvail().y - ImGui::GetTextLineHeightWithSpacing() -
                                             st.ItemSpacing.y);
  ImGui::BeginChild("cards_canvas", ImVec2(0, canvas_h), false, ImGuiWindowFlags_HorizontalScrollbar);
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  // Each pane gets at least 280 units. At scale 1 with a spacing of 8, a 500-pixel area still lays
  // out 568, so the panes are 280 wide and the canvas scrolls sideways.
  const float total = std::max(560 * s + st.ItemSpacing.x, avail.x);
  float height = avail.y;
  if (avail.x < total) height -= st.ScrollbarSize;  // the horizontal scroll bar takes its room
  const ImVec2 size((total - st.ItemSpacing.x) / 2, std::max(60.0f, height));
  pane(0, size);
  ImGui::SameLine(0, st.ItemSpacing.x);
  pane(1, size);
  ImGui::EndChild();

  if (!notice.empty()) {
    // The notice is cut to one line to fit the space kept for it; hovering shows the full text.
    ImGui::TextUnformatted(fit(notice, ImGui::GetContentRegionAvail().x).c_str());
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", notice.c_str());
  }
  dialogs();
  // A guard finished inside dialogs() may have cleared open. The popup has to be closed here,
  // before EndPopup, or it would outlive the manager's state.
  if (!open) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

}  // namespace card_manager_ui
