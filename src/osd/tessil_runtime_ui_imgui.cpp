// The runtime menu drawn with Dear ImGui in the launcher's look. It keeps no state of its own:
// selection, focus, folder path, text entry and the status lifetime all live in the model, so the
// same model can be drawn by the software renderer one frame and by this one the next.
#include "osd/tessil_runtime_ui_imgui.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "osd/launcher_theme.h"

namespace cvx::osd {
namespace {

using Item = TessilRuntimeUiItem;

// alpha_scale multiplies the theme colour's own alpha and leaves red, green and blue alone, so a
// window can fade with the panel opacity and still keep the theme's tint.
ImVec4 col(const LngColor& c, float alpha_scale = 1.0f) { return ImVec4(c.r, c.g, c.b, c.a * alpha_scale); }
// GetColorU32 also multiplies by the current style alpha. Text sent straight to a draw list
// between BeginDisabled and EndDisabled therefore fades like ordinary widgets.
ImU32 col32(const LngColor& c, float alpha_scale = 1.0f) { return ImGui::GetColorU32(col(c, alpha_scale)); }

// The theme's six menu metrics, already multiplied by the layout's factor.
struct Metrics {
    float spacing;  // item spacing
    float inset;
    float padding;
    float control_rounding;
    float window_rounding;
    float row_height;
};

Metrics metrics_of(const LauncherTheme& th, float f) {
    return Metrics{th.space_sm * f, th.space_md * f, th.space_lg * f, th.radius_sm * f, th.radius_lg * f,
                   th.row_height * f};
}

bool touch_layout(const TessilRuntimeUi* ui) { return (ui->desc.flags & TESSIL_RUNTIME_UI_FLAG_TOUCH) != 0; }

// The value text of an item row: what the player reads beside the label.
void value_text(const TessilRuntimeUi* ui, const Item* item, char* buf, size_t size) {
    // Needs size of at least 1. Each branch below ends in one snprintf, so a long caption or text
    // is cut to the buffer and stays terminated.
    buf[0] = 0;
    if (item->kind == TESSIL_RUNTIME_UI_ACTION) {
        // An action does something when accepted; it has no state to show ("Quit game OPEN"
        // read as a value), so it gets the same mark as in the software menu.
        std::snprintf(buf, size, ">");
        return;
    }
    if (item->kind == TESSIL_RUNTIME_UI_TEXT) {
        char text[TESSIL_RUNTIME_UI_EDIT_SIZE];
        tessil_runtime_ui_current_text(ui, item, text, sizeof text);
        std::snprintf(buf, size, "%s", text[0] ? text : "(not set)");
        return;
    }
    int v = 0;
    // A value that cannot be read shows as a word and never as a number, so the player can't
    // mistake the initial 0 for a real setting.
    if (!tessil_runtime_ui_current_value(ui, item, &v)) {
        std::snprintf(buf, size, "Unavailable");
        return;
    }
    if (item->kind == TESSIL_RUNTIME_UI_TOGGLE) {
        std::snprintf(buf, size, "%s", v ? "On" : "Off");
        return;
    }
    if (item->kind == TESSIL_RUNTIME_UI_CHOICE) {
        const char* caption = nullptr;
        if (item->labels) {
            // With a values table the captions are searched by value and the first match wins if a
            // value is listed twice. Without one the caption index is the distance from min: with
            // min 2, a value of 4 picks index 2, the third caption.
            if (item->values) {
                for (size_t i = 0; i < item->label_count; ++i)
                    if (item->values[i] == v) {
                        caption = item->labels[i];
                        break;
                    }
            } else {
                // Widened before the subtraction, because two 32-bit values can lie further apart
                // than an int holds: 2000000000 minus -2000000000 is 4000000000. The range check
                // then works on the true distance.
                const long long idx = static_cast<long long>(v) - item->min;
                if (idx >= 0 && idx < static_cast<long long>(item->label_count)) caption = item->labels[idx];
            }
        }
        // Covers a value outside the table, an item with no labels and a null entry within labels,
        // so snprintf is not handed a null string.
        std::snprintf(buf, size, "%s", caption ? caption : "Unavailable");
        return;
    }
    // This one setting is stored in hundredths and shown as a factor: 150 reads "1.50x". The id
    // may be null, so it is tested before the compare.
    if (item->id && std::strcmp(item->id, "input.gyro_sensitivity") == 0)
        std::snprintf(buf, size, "%.2fx", v / 100.0);
    else
        std::snprintf(buf, size, "%d", v);
}

// Makes section `s` the current one without entering it; its page starts at the first row.
void select_section(TessilRuntimeUi* ui, size_t s) {
    // Returning early for the same section keeps its row and open folder. On a real change row,
    // path and depth must be reset together, since a path from the old section would not belong to
    // the new one. in_section is left as it was.
    if (ui->section == s) return;
    ui->section = s;
    ui->row = 0;
    ui->path[0] = 0;
    ui->depth = 0;
}

void draw_sections(TessilRuntimeUi* ui, const Metrics& m, bool single_pane) {
    for (size_t s = 0; s < ui->section_count; ++s) {
        // Section names double as ImGui labels, so the index is pushed to give each row its own id
        // whatever its text.
        ImGui::PushID(static_cast<int>(s));
        const bool clicked =
            ImGui::Selectable(ui->sections[s], s == ui->section, 0, ImVec2(0.0f, m.row_height));
        // IsItemHovered refers to the last submitted item, so it has to be asked right after the
        // Selectable and before anything else is drawn.
        const bool hovered = ImGui::IsItemHovered();
        ImGui::PopID();
        if (single_pane) {
            // In one pane a click replaces the section list with that section's items. The loop
            // stops here, after PopID has balanced the id stack, and the new page is drawn on the
            // next frame.
            if (clicked) {
                tessil_runtime_ui_enter_section(ui, s);
                return;
            }
            // With two panes hovering is enough to switch the page. The items pane is drawn after
            // this one, so it already shows the new section in the same frame.
            if (hovered && s != ui->section) select_section(ui, s);
        } else if ((clicked || hovered) && s != ui->section) {
            select_section(ui, s);
        }
    }
}

// Each setting is a full-height Selectable with an empty label that takes hover and clicks. The
// label, value, description, step buttons or edit field are then placed on top of it. Pointer
// actions write ui->row before calling the model, because tessil_runtime_ui_adjust_current has no
// row argument and works on the current one.
void draw_items(TessilRuntimeUi* ui, const LauncherTheme& th, const Metrics& m, bool touch, float g) {
    const size_t count = tessil_runtime_ui_page_entry_count(ui);
    for (size_t r = 0; r < count; ++r) {
        char name[TESSIL_RUNTIME_UI_PATH_SIZE];
        const Item* item = tessil_runtime_ui_page_entry(ui, r, name, sizeof name);
        ImGui::PushID(static_cast<int>(r));
        // A null item marks a folder row, for which only the name was filled in.
        if (!item) {
            char label[TESSIL_RUNTIME_UI_PATH_SIZE + 8];
            std::snprintf(label, sizeof label, "%s  >", name);
            const bool clicked = ImGui::Selectable(label, r == ui->row, 0, ImVec2(0.0f, m.row_height));
            const bool hovered = ImGui::IsItemHovered();
            ImGui::PopID();
            if (clicked) {
                ui->row = r;
                tessil_runtime_ui_enter_folder(ui, r);
                return;  // the page changed under us: the rest is drawn next frame
            }
            if (hovered) ui->row = r;
            continue;
        }

        const bool enabled = tessil_runtime_ui_item_enabled(ui, item) != 0;
        const bool selected = r == ui->row;
        // Kinds outside the enum count as ranges, in line with the item's contract, and so get the
        // minus and plus buttons as well.
        const bool is_range = item->kind == TESSIL_RUNTIME_UI_RANGE || item->kind < 0 ||
                              item->kind > TESSIL_RUNTIME_UI_TEXT;
        const bool is_text = item->kind == TESSIL_RUNTIME_UI_TEXT;
        char value[128];
        value_text(ui, item, value, sizeof value);

        const float row_w = ImGui::GetContentRegionAvail().x;
        const float line_h = ImGui::GetTextLineHeight();
        const char* desc = item->description && item->description[0] ? item->description : nullptr;
        const float wrap_w = std::max(1.0f, row_w - 2.0f * m.inset);
        float desc_h = 0.0f;
        float row_h = m.row_height;
        // The base row height is taken to hold the label and one line of description, so only
        // further lines add their height. With 20-pixel lines, spacing 8 and a description of 60
        // pixels, the row grows by 8 + 40 = 48.
        if (desc) {
            desc_h = ImGui::CalcTextSize(desc, nullptr, false, wrap_w).y;
            row_h += m.spacing + std::max(0.0f, desc_h - line_h);
        }

        // Inside this block the row neither reports hover nor accepts clicks, so the pointer can't
        // select a disabled row. The answer is kept in a local because a click may change what the
        // host reports, and EndDisabled must still match this call.
        if (!enabled) ImGui::BeginDisabled();
        const ImVec2 top = ImGui::GetCursorScreenPos();
        // The Selectable spans the whole row. Without the overlap flag it would keep hover and
        // clicks from the buttons or the edit field that are submitted later on top of it.
        const ImGuiSelectableFlags sflags = (is_range || is_text) ? ImGuiSelectableFlags_AllowItemOverlap : 0;
        const bool clicked = ImGui::Selectable("##setting", selected, sflags, ImVec2(0.0f, row_h));
        const bool hovered = ImGui::IsItemHovered();
        // This is where the next row begins. It is saved now because placing the buttons and the
        // edit field moves the cursor.
        const ImVec2 after = ImGui::GetCursorScreenPos();
        if (hovered) {
            ui->row = r;
            ui->in_section = 1;
        }
        if (clicked) {
            ui->row = r;
            ui->in_section = 1;
            // Clicking a range row just selects it, since its value changes through the two
            // buttons. The other kinds are accepted, as if the accept input had been pressed on
            // them.
            if (!is_range) tessil_runtime_ui_adjust_current(ui, +1, 1, 0);
        }

        ImDrawList* dl = ImGui::GetWindowDrawList();
        ImFont* font = ImGui::GetFont();
        const float fs = ImGui::GetFontSize();
        const LngColor& label_c = enabled ? th.text : th.text_muted;
        // Draw list text creates no item and does not move the layout cursor, so the row keeps
        // exactly the height given to its Selectable.
        dl->AddText(font, fs, ImVec2(top.x + m.inset, top.y + m.spacing), col32(label_c, enabled ? 1.0f : 0.65f),
                    item->label ? item->label : "");

        // right is the edge that the value or edit field ends at, and it moves left when buttons
        // are placed. On touch with a row height of 100 the buttons are 90 wide and the gap is 12:
        // from an edge of 800, plus starts at 710, minus at 608, and the value ends at 596.
        float right = top.x + row_w - m.inset;
        if (is_range && enabled) {
            const float bw = touch ? std::max(76.0f, 0.9f * m.row_height) : 38.0f * g;
            const float bh = touch ? std::max(0.72f * m.row_height, ImGui::GetFrameHeight()) : ImGui::GetFrameHeight();
            const float gap = touch ? 12.0f : 6.0f * g;
            const float by = top.y + (row_h - bh) * 0.5f;
            const float plus_x = right - bw;
            const float minus_x = plus_x - gap - bw;
            ImGui::SetCursorScreenPos(ImVec2(minus_x, by));
            // The "-" and "+" labels repeat on several rows. The row index pushed above keeps
            // their ids distinct.
            if (ImGui::Button("-", ImVec2(bw, bh))) {
                ui->row = r;
                ui->in_section = 1;
                tessil_runtime_ui_adjust_current(ui, -1, 0, 0);
            }
            ImGui::SetCursorScreenPos(ImVec2(plus_x, by));
            if (ImGui::Button("+", ImVec2(bw, bh))) {
                ui->row = r;
                ui->in_section = 1;
                tessil_runtime_ui_adjust_current(ui, +1, 0, 0);
            }
            right = minus_x - gap;
        }

        const bool editing = is_text && ui->text_entry == item && selected;
        if (editing) {
            const float fw = touch ? std::clamp(0.42f * row_w, 240.0f, 520.0f) : 200.0f * g;
            ImGui::SetCursorScreenPos(ImVec2(right - fw, top.y + m.spacing));
            ImGui::SetNextItemWidth(fw);
            // Focus goes to the widget submitted next, so this must precede InputText. It is
            // requested only while nothing is active, as asking on each frame would keep
            // restarting the focus.
            if (!ImGui::IsAnyItemActive()) ImGui::SetKeyboardFocusHere();
            // The field edits the model's own buffer, which holds 127 bytes and a terminator. It
            // reports true only on Enter, so typing alone does not commit anything.
            const bool entered =
                ImGui::InputText("##edit", ui->edit_text, sizeof ui->edit_text,
                                 ImGuiInputTextFlags_AutoSelectAll | ImGuiInputTextFlags_EnterReturnsTrue);
            if (entered) {
                tessil_runtime_ui_commit_text(ui, item, ui->edit_text);
                ui->text_entry = nullptr;
            } else if (ImGui::IsItemDeactivated()) {
                // Escape, or another item took the focus: the entry ends without storing.
                ui->text_entry = nullptr;
            }
        } else {
            const float vw = ImGui::CalcTextSize(value).x;
            const LngColor& vc = selected && enabled ? th.accent2 : th.text_muted;
            dl->AddText(font, fs, ImVec2(right - vw, top.y + m.spacing), col32(vc), value);
        }
        if (desc)
            dl->AddText(font, fs, ImVec2(top.x + m.inset, top.y + m.spacing + line_h + m.spacing * 0.5f),
                        col32(th.text_muted), desc, nullptr, wrap_w);
        if (!enabled) ImGui::EndDisabled();
        // Puts the cursor back under the full row. Otherwise the next row would start wherever the
        // last button or edit field left it.
        ImGui::SetCursorScreenPos(after);
        ImGui::PopID();
    }
    // A field that is drawn no more (its row was left) cannot end itself.
    if (ui->text_entry) {
        // The entry survives only if its item is still on this page and on the selected row. The
        // null name asks for the item pointer alone.
        bool still_drawn = false;
        for (size_t r = 0; r < count && !still_drawn; ++r)
            still_drawn = r == ui->row && tessil_runtime_ui_page_entry(ui, r, nullptr, 0) == ui->text_entry;
        if (!still_drawn) ui->text_entry = nullptr;
    }
}

void draw_toast(TessilRuntimeUi* ui, const LauncherTheme& th, const Metrics& m) {
    const ImVec2 d = ImGui::GetIO().DisplaySize;
    // The pivot of 0.5, 0 centres the toast horizontally whatever width its text gives it, with
    // its top edge one padding below the screen's.
    ImGui::SetNextWindowPos(ImVec2(d.x * 0.5f, m.padding), ImGuiCond_Always, ImVec2(0.5f, 0.0f));
    ImGui::SetNextWindowBgAlpha(0.92f * ui->panel_opacity);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, m.window_rounding);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(m.padding, m.inset));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
    ImGui::PushStyleColor(ImGuiCol_Border, col(th.accent2, 0.85f));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, col(th.panel));
    ImGui::PushStyleColor(ImGuiCol_Text, col(th.text));
    // The toast takes no input or focus, so clicks reach the menu beneath and selection or text
    // entry carries on while it shows.
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                                   ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoNav |
                                   ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoSavedSettings |
                                   ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoBringToFrontOnFocus;
    if (ImGui::Begin("##tessil-runtime-ui-toast", nullptr, flags)) {
        if (ui->toast_title[0]) ImGui::TextColored(col(th.accent2), "%s", ui->toast_title);
        if (ui->toast_title[0] && ui->toast_body[0]) ImGui::Separator();
        // Drawn unformatted, so a percent sign in the body is plain text.
        if (ui->toast_body[0]) ImGui::TextUnformatted(ui->toast_body);
    }
    ImGui::End();
    ImGui::PopStyleColor(3);
    ImGui::PopStyleVar(3);
}

// Counts the status lifetime (60ths of a second) down by the frame's real time.
void count_status(TessilRuntimeUi* ui, float dt) {
    if (ui->status_ttl <= 0) return;
    // The carry keeps fractions between frames, so the lifetime does not depend on the frame rate.
    // At 144 frames a second each adds about 0.417: the third reaches 1.25, takes 1 off the
    // lifetime and leaves 0.25. tessil_runtime_ui_frame_tick counts the same field down, so
    // running both for one frame would shorten the status.
    ui->status_carry += 60.0f * std::max(0.0f, dt);
    const float whole = std::floor(ui->status_carry);
    ui->status_ttl -= static_cast<int>(whole);
    ui->status_carry -= whole;
    if (ui->status_ttl <= 0) {
        // Clearing the carry gives the next status its full lifetime.
        ui->status_ttl = 0;
        ui->status_carry = 0.0f;
    }
}

void draw_menu(TessilRuntimeUi* ui, const LauncherTheme& th, const RuntimeUiImguiGeometry& geo) {
    const bool touch = touch_layout(ui);
    const Metrics m = metrics_of(th, geo.metric_scale);
    const ImVec2 d = ImGui::GetIO().DisplaySize;
    ImGuiStyle& cur = ImGui::GetStyle();

    // A dim of 0.5 becomes 127.5 and rounds to an alpha of 128. The clamp keeps a value outside 0
    // to 1 from spilling into the other channels of the packed colour.
    const int dim = static_cast<int>(std::lround(255.0f * ui->backdrop_dim));
    ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(0, 0), d, IM_COL32(0, 0, 0, std::clamp(dim, 0, 255)));

    ImGui::PushStyleColor(ImGuiCol_WindowBg, col(th.background, 0.98f * ui->panel_opacity));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, col(th.panel, 0.96f * ui->panel_opacity));
    ImGui::PushStyleColor(ImGuiCol_Border, col(th.border));
    ImGui::PushStyleColor(ImGuiCol_Text, col(th.text));
    ImGui::PushStyleColor(ImGuiCol_TextDisabled, col(th.text_muted));
    ImGui::PushStyleColor(ImGuiCol_Header, col(th.control_hovered));
    ImGui::PushStyleColor(ImGuiCol_HeaderHovered, col(th.panel_hovered));
    ImGui::PushStyleColor(ImGuiCol_HeaderActive, col(th.accent_dim));
    ImGui::PushStyleColor(ImGuiCol_Button, col(th.control));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, col(th.control_hovered));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, col(th.accent_dim));
    // cur refers to the live style, which the pushes below overwrite. The scrollbar, grab and
    // padding sizes are therefore computed before the first PushStyleVar.
    const float scroll = touch ? std::max(30.0f, 1.5f * m.padding) : cur.ScrollbarSize * geo.scale;
    const float grab = touch ? scroll : cur.GrabMinSize * geo.scale;
    const ImVec2 frame_pad(cur.FramePadding.x * geo.scale, cur.FramePadding.y * geo.scale);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, m.window_rounding);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, m.control_rounding);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, m.control_rounding);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(m.padding, m.padding));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(m.spacing, m.spacing));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, frame_pad);
    ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, scroll);
    ImGui::PushStyleVar(ImGuiStyleVar_GrabMinSize, grab);

    ImGui::SetNextWindowPos(ImVec2(d.x * 0.5f, d.y * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(geo.window_w, geo.window_h), ImGuiCond_Always);
    ImGuiWindowFlags wflags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                              ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                              ImGuiWindowFlags_NoSavedSettings;
    // The model does its own navigation from input codes, so ImGui's keyboard and gamepad
    // navigation is switched off to keep a second focus from moving beside it. It is allowed while
    // a text field is open.
    if (!ui->text_entry) wflags |= ImGuiWindowFlags_NoNavInputs;
    if (ImGui::Begin("##tessil-runtime-ui", nullptr, wflags)) {
        // Font scale.
        const float S = std::min(d.x, d.y);
        float font_scale;
        if (touch) {
            const float base = ImGui::GetFontSize() > 0 ? ImGui::GetFontSize() : 13.0f;
            // A short side of 1080 asks for 0.036 * 1080 = 38.9 pixels, which over a 13-pixel font
            // gives a scale of about 2.99.
            font_scale = std::clamp(std::clamp(0.036f * S, 34.0f, 48.0f) / base, 1.0f, 4.0f);
        } else {
            const float global = ImGui::GetIO().FontGlobalScale;
            // ImGui multiplies the window scale by the global one, so the global factor is divided
            // out: 1.5 with a global 1.2 gives 1.25. The lower bound stops a large global factor
            // from shrinking the text: scale 1 with global 2 would give 0.5 and is lifted to 1.
            font_scale = std::max(std::min(geo.scale, 1.0f), global > 0 ? geo.scale / global : geo.scale);
        }
        ImGui::SetWindowFontScale(font_scale);

        // Header.
        ImGui::TextColored(col(th.accent2), "%s", ui->desc.title && ui->desc.title[0] ? ui->desc.title : "Settings");
        const char* subtitle = ui->desc.subtitle;
        if (subtitle && subtitle[0]) {
            const float sw = ImGui::CalcTextSize(subtitle).x;
            // Right-aligns the subtitle. When it is too wide the offset becomes 0, which SameLine
            // takes as "directly after the previous item", so it follows the title.
            ImGui::SameLine(std::max(0.0f, ImGui::GetWindowWidth() - m.padding - sw));
            ImGui::TextDisabled("%s", subtitle);
        }
        ImGui::Separator();

        // Footer measures.
        const float avail_w = ImGui::GetContentRegionAvail().x;
        // The button is capped at 40 percent of the width so the hint keeps its share. With 700
        // pixels available the cap of 280 wins over the 320-pixel touch minimum.
        const float resume_w =
            std::min(0.4f * avail_w, std::max(2.0f * m.padding + ImGui::CalcTextSize("Resume").x, touch ? 320.0f : 0.0f));
        char hint[192];
        if (touch)
            std::snprintf(hint, sizeof hint, "Tap a section or setting");
        else
            std::snprintf(hint, sizeof hint, "%s  Select    %s  Back    D-pad / Arrows  Navigate",
                          ui->desc.accept_label ? ui->desc.accept_label : "Select",
                          ui->desc.back_label ? ui->desc.back_label : "Back");
        // Used both to measure the footer here and as the width of the footer child below. The two
        // must stay equal, or the wrapped text would need a different height from the one
        // reserved.
        const float footer_text_w = std::max(1.0f, avail_w - resume_w - m.spacing);
        float footer_h = ImGui::CalcTextSize(hint, nullptr, false, footer_text_w).y;
        if (ui->status_ttl > 0)
            footer_h += ImGui::CalcTextSize(ui->status, nullptr, false, footer_text_w).y + m.spacing;
        const float button_h = touch ? std::max(0.82f * m.row_height, ImGui::GetFrameHeight()) : ImGui::GetFrameHeight();
        if (touch) footer_h = std::max(footer_h, button_h);

        // Content: what is left above the separator and the footer.
        const float content_h = std::max(1.0f, ImGui::GetContentRegionAvail().y - footer_h - 2.0f * m.spacing - 1.0f);
        char title[TESSIL_RUNTIME_UI_PATH_SIZE + 64];
        if (geo.two_panes) {
            const float sections_w = touch ? std::clamp(0.2f * geo.window_w, 280.0f, 520.0f) : 190.0f * geo.scale;
            if (ImGui::BeginChild("##sections", ImVec2(sections_w, content_h), true))
                draw_sections(ui, m, false);
            // EndChild must be called whatever BeginChild returned, so it stands outside the if,
            // here and for the other children.
            ImGui::EndChild();
            ImGui::SameLine();
            if (ImGui::BeginChild("##items", ImVec2(0.0f, content_h), true)) {
                if (ui->depth > 0 && ui->path[0]) {
                    // Leaving the folder comes before the title and the rows are read, so this
                    // same frame already draws the parent page.
                    if (ImGui::SmallButton("< Back")) tessil_runtime_ui_leave_folder(ui);
                    ImGui::SameLine();
                }
                tessil_runtime_ui_page_title(ui, title, sizeof title);
                ImGui::TextColored(col(th.accent2), "%s", title);
                ImGui::Separator();
                draw_items(ui, th, m, touch, geo.scale);
            }
            ImGui::EndChild();
        } else {
            if (ImGui::BeginChild("##content", ImVec2(0.0f, content_h), true)) {
                if (ui->in_section) {
                    // Back climbs one folder at a time and leaves the section only from its top
                    // page. After either step the rest of the pane is skipped for this frame,
                    // because in_section may no longer hold.
                    bool left = false;
                    if (ImGui::SmallButton("< Back")) {
                        if (ui->depth > 0 && ui->path[0])
                            tessil_runtime_ui_leave_folder(ui);
                        else
                            tessil_runtime_ui_leave_section(ui);
                        left = true;
                    }
                    if (!left) {
                        ImGui::SameLine();
                        tessil_runtime_ui_page_title(ui, title, sizeof title);
                        ImGui::TextColored(col(th.accent2), "%s", title);
                        ImGui::Separator();
                        draw_items(ui, th, m, touch, geo.scale);
                    }
                } else {
                    draw_sections(ui, m, true);
                }
            }
            ImGui::EndChild();
        }

        // Footer.
        ImGui::Separator();
        if (ImGui::BeginChild("##footer", ImVec2(footer_text_w, footer_h), false,
                              ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse)) {
            ImGui::PushStyleColor(ImGuiCol_Text, col(th.text_muted));
            ImGui::TextWrapped("%s", hint);
            ImGui::PopStyleColor();
            if (ui->status_ttl > 0) {
                ImGui::PushStyleColor(ImGuiCol_Text, col(th.accent2));
                ImGui::TextWrapped("%s", ui->status);
                ImGui::PopStyleColor();
                // Counted after drawing, so a status is still shown on the frame that ends it.
                // While the menu is closed this code does not run and the status does not age
                // here.
                count_status(ui, ImGui::GetIO().DeltaTime);
            }
        }
        ImGui::EndChild();
        ImGui::SameLine();
        if (ImGui::Button("Resume", ImVec2(resume_w, touch ? button_h : 0.0f))) tessil_runtime_ui_close(ui);
    }
    ImGui::End();
    // The counts must match the pushes at the top, 8 variables and 11 colours. Add or remove a
    // push and its pop count together, or the style leaks into other windows.
    ImGui::PopStyleVar(8);
    ImGui::PopStyleColor(11);
}

}  // namespace

RuntimeUiImguiGeometry runtime_ui_imgui_geometry(const TessilRuntimeUi* ui, float dw, float dh,
                                                 float theme_row_height) {
    RuntimeUiImguiGeometry geo;
    // Written as a negated comparison so that a NaN size is refused too. The geometry then goes
    // back without drawn being set, which the caller tests before using it.
    if (!ui || !(dw > 0.0f) || !(dh > 0.0f)) return geo;
    const float S = std::min(dw, dh);
    if (touch_layout(ui)) {
        geo.scale = 1.0f;
        const float row = theme_row_height > 0.0f ? theme_row_height : 1.0f;
        // Aims at a row of 92 to 124 pixels whatever the theme's own height: a short side of 1200
        // wants 102, so a theme row of 40 gives a factor of 2.55. The fallback row of 1 avoids
        // dividing by zero.
        geo.metric_scale = std::clamp(0.085f * S, 92.0f, 124.0f) / row;
        const float margin = std::max(20.0f, 0.025f * S);
        geo.window_w = std::max(1.0f, dw - 2.0f * margin);
        geo.window_h = std::max(1.0f, dh - 2.0f * margin);
        // A 1920 x 1080 screen has a margin of 27 and a window 1866 wide, so it gets two panes. A
        // portrait screen 720 wide leaves 680 and gets one.
        geo.two_panes = geo.window_w >= 900.0f;
    } else {
        // Full size from 480 lines up; below that (a window at scale 1 is 320 x 240) the menu
        // shrinks with the window down to half size, so its rows stay in view.
        float g = S / 720.0f;
        if (g > 3.0f) g = 3.0f;
        // A short side of 1080 gives 1.5, 600 is raised from 0.83 to 1, and 240 gives 0.5.
        if (g < 1.0f) g = S >= 480.0f ? 1.0f : std::max(0.5f, S / 480.0f);
        geo.scale = g;
        geo.metric_scale = g;
        // At 1280 x 720 the window is 780 x 672 with two panes. At 320 x 240 the scale is 0.5 and
        // the window 296 x 216, below the 320 needed for two panes.
        geo.window_w = std::max(1.0f, std::min(dw - 48.0f * g, 780.0f * g));
        geo.window_h = std::max(1.0f, std::min(dh - 48.0f * g, 680.0f * g));
        geo.two_panes = geo.window_w >= 640.0f * g;
    }
    geo.drawn = true;
    return geo;
}

}  // namespace cvx::osd

extern "C" void tessil_runtime_ui_render_imgui(TessilRuntimeUi* ui) {
    // Needs a current ImGui context and has to be called within a frame, between NewFrame and
    // Render, since it submits windows.
    if (!ui || !ImGui::GetCurrentContext()) return;
    const ImVec2 d = ImGui::GetIO().DisplaySize;
    LauncherTheme th{};
    launcher_theme_for_game(&th, ui->desc.theme_id ? ui->desc.theme_id : "psx");
    // The theme is loaded first because the touch geometry depends on its row height.
    const cvx::osd::RuntimeUiImguiGeometry geo = cvx::osd::runtime_ui_imgui_geometry(ui, d.x, d.y, th.row_height);
    if (!geo.drawn) return;
    if (ui->open) cvx::osd::draw_menu(ui, th, geo);
    // The toast does not depend on the menu being open, so a closed menu can still show one.
    if (tessil_runtime_ui_toast_visible(ui))
        cvx::osd::draw_toast(ui, th, cvx::osd::metrics_of(th, geo.metric_scale));
}
