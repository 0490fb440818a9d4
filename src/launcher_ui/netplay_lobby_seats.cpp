// One row of a lobby seat table: the drag handle and drop target for seat changes, the member's
// flag, name, state and latency, the host's kick control and, on P2, the memory-card toggle.
// Every action is a call into the host; refusals land in the netplay status line.
#include <imgui.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "launcher/launcher_emoji.h"
#include "launcher/launcher_services.h"
#include "launcher_ui/emoji_text.h"
#include "launcher_ui/launcher_widgets.h"
#include "launcher_ui/netplay_lobby.h"
#include "launcher_ui/netplay_screens.h"

namespace cvx::launcher_ui {

namespace {

// Height of a seat row. Text padding, drag handle, drop area and kick button are all placed from
// it, so they stay aligned if it changes.
constexpr float kRowH = 42.0f;
// Drag source and drop target must use the same type string, or ImGui will not deliver the
// payload. The data is one int32_t holding a slot number.
constexpr const char* kPayload = "NETPLAY_MEMBER_SLOT";

ImVec4 vec(const LngColor& c) { return ImVec4(c.r, c.g, c.b, c.a); }

void status_line(LauncherModel* m, const char* text) { np_set_text(m->np_status, text); }

// Refers to the item drawn just before, so call it right after that item. The flag lets it work on
// disabled items too, which the greyed kick button relies on.
void hover_tip(const char* text) {
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", text);
}

// The view holding a seat number, and the row within it.
const LobbySeatView* view_of(const LobbySeatView* views, int count, int slot, int* row) {
  // Each view covers the slots from first_slot up to, but not including, first_slot + rows. With
  // players at 0 to 3 and spectators at 4 to 5, slot 5 gives the second view and row 1; slot 6
  // gives nullptr and leaves row unset.
  for (int i = 0; i < count; ++i) {
    const LobbySeatView& v = views[i];
    if (slot >= v.first_slot && slot < v.first_slot + v.rows) {
      *row = slot - v.first_slot;
      return &v;
    }
  }
  return nullptr;
}

// A guest's (or the host's own) request for another seat: a swap with whoever sits there, or
// the free seat itself.
void ask_for_seat(LauncherModel* m, const TessilLauncherCNetplayCallbacks* t, const LobbySeatView& target, int row,
                  int target_slot) {
  char line[256];
  // A taken seat can only be had by a swap its owner agrees to, so this branch returns without
  // trying the free-seat request.
  if (target.occupied[row]) {
    if (!t->lobby_request_swap) {
      std::snprintf(line, sizeof line, T("%s%d is taken."), target.prefix, row + 1);
      status_line(m, line);
    } else if (t->lobby_request_swap(t->user, target_slot) != 0) {
      std::snprintf(line, sizeof line, T("Could not ask %s to swap seats."), target.members[row].name);
      status_line(m, line);
    }
    return;
  }
  // A missing callback and a refusal give the same message.
  if (!t->lobby_request_seat || t->lobby_request_seat(t->user, target_slot) != 0) {
    std::snprintf(line, sizeof line, T("Could not move to %s%d (seat refused by the host)."), target.prefix, row + 1);
    status_line(m, line);
  }
}

// A host table without this query counts as not allowing it, the opposite default to the one for
// guest memory cards.
bool host_may_spectate(const TessilLauncherCNetplayCallbacks* t) {
  return t->lobby_host_may_spectate && t->lobby_host_may_spectate(t->user) != 0;
}

// The boot glyph of the kick column.
constexpr const char* kBoot = "\xF0\x9F\xA5\xBE";

}  // namespace

// Decides what a finished drag does. Moving somebody else is up to the host. Moving oneself
// becomes a request to the host table, except that a host crossing between players and spectators
// is moved directly where the room allows it.
void lobby_seat_drop(LauncherModel* m, const TessilLauncherCNetplayCallbacks* t, const LobbySeatView& target,
                     int target_row, int source_slot, const LobbySeatView* views, int view_count, bool local_is_host) {
  if (!m || !t) return;
  int src_row = 0;
  const LobbySeatView* src = view_of(views, view_count, source_slot, &src_row);
  // The slot may have left the tables while the drag was under way; such a drop is ignored.
  if (!src) return;
  const int target_slot = target.first_slot + target_row;
  const TessilLauncherCNetplayMember& dragged = src->members[src_row];
  char line[256];
  // For another member's row, only the host's drop onto a different slot has an effect. Other
  // cases end without a message; a nonzero result is a refusal and is reported.
  if (!dragged.self) {
    if (target_slot != source_slot && local_is_host && t->lobby_move_member &&
        t->lobby_move_member(t->user, source_slot, target_slot) != 0) {
      std::snprintf(line, sizeof line, T("Could not move %s to %s%d."), dragged.name, target.prefix, target_row + 1);
      status_line(m, line);
    }
    return;
  }
  if (target_slot == source_slot) return;
  // The target row's member is read only if the seat is occupied.
  const bool target_is_host = target.occupied[target_row] && target.members[target_row].host;
  if (!local_is_host) {
    // A spectating guest dropped on the host's seat asks for a swap, so the room must be able to
    // run with a spectating host. A guest coming from a player seat is not stopped here.
    if (src->spectator && target_is_host && !host_may_spectate(t)) {
      // The host would end up in the guest's spectator seat.
      status_line(m, T("This room cannot run the match with the host in the spectator table."));
      return;
    }
    ask_for_seat(m, t, target, target_row, target_slot);
    return;
  }
  // Within the player table the host follows the same path as a guest: a free seat is requested
  // and a taken one needs the other player's consent.
  if (!src->spectator && !target.spectator) {
    ask_for_seat(m, t, target, target_row, target_slot);
    return;
  }
  // From here on the host is crossing between the tables or moving within the spectator table. If
  // allowed, lobby_move_member does it without asking whoever holds the target seat.
  if (host_may_spectate(t) && t->lobby_move_member) {
    if (t->lobby_move_member(t->user, source_slot, target_slot) != 0) {
      std::snprintf(line, sizeof line, T("Could not move %s to %s%d."), dragged.name, target.prefix, target_row + 1);
      status_line(m, line);
    }
    return;
  }
  if (target.spectator) {
    status_line(m, T("This room cannot run the match with the host in the spectator table."));
    return;
  }
  // What remains is a host leaving the spectator table for a player seat without the direct move,
  // which is handled as an ordinary request.
  ask_for_seat(m, t, target, target_row, target_slot);
}

// Draws the flag for a two-letter code, or the letters in brackets where flags cannot be drawn. It
// ends with SameLine so that the name follows; an unusable code returns early and leaves no gap.
void np_draw_country_flag(const LauncherTheme& th, const char* code) {
  // The first character is tested before the second, so an empty code is not read past its
  // terminator. Characters after the second are ignored.
  if (!code || !code[0] || !code[1]) return;
  // The cast to unsigned char is needed because toupper is undefined for negative values, which a
  // plain char can hold for bytes above 0x7F.
  const char a = static_cast<char>(std::toupper(static_cast<unsigned char>(code[0])));
  const char b = static_cast<char>(std::toupper(static_cast<unsigned char>(code[1])));
  if (a < 'A' || a > 'Z' || b < 'A' || b > 'Z') return;
  const char* backend = tessil_emoji_backend_name();
  // With the "directwrite" backend being available is not enough; the flag must also be reported
  // by tessil_emoji_flags_has.
  const bool colour = tessil_emoji_backend_available() && !(backend && std::strcmp(backend, "directwrite") == 0);
  // For "DE" the last bytes are A6 + 3 = A9 and A6 + 4 = AA. "Z" gives A6 + 25 = BF, the highest
  // UTF-8 continuation byte, so the letters never carry into the byte before. That holds only
  // because the range check above has run.
  if (colour || tessil_emoji_flags_has(a, b)) {
    // Two regional indicators, U+1F1E6 + the letter's distance from "A": F0 9F 87 A6+.
    char flag[9] = {'\xF0', '\x9F', '\x87', static_cast<char>(0xA6 + (a - 'A')),
                    '\xF0', '\x9F', '\x87', static_cast<char>(0xA6 + (b - 'A')), 0};
    char shown[32];
    emoji_display(flag, shown, sizeof shown);
    ImGui::TextUnformatted(shown);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%c%c", a, b);
  } else {
    ImGui::TextColored(vec(th.text_muted), "[%c%c]", a, b);
  }
  ImGui::SameLine(0, 6);
}

// Must be called inside a table with the six columns of begin_seat_table, and row must be below
// view.rows: only null pointers and negative rows are caught. Clicks and drops call the host table
// during drawing, while the rest of the row still shows the old snapshot.
void draw_lobby_seat_row(LauncherModel* m, const LauncherTheme& th, const TessilLauncherCNetplayCallbacks* t,
                         const LobbySeatView& view, int row, const LobbySeatView* views, int view_count,
                         bool local_is_host, float line_height) {
  if (!m || !t || row < 0) return;
  const int slot = view.first_slot + row;
  const bool occupied = view.occupied[row];
  const TessilLauncherCNetplayMember& mem = view.members[row];
  // Centres one line of text in the row: a line height of 18 gives (42 - 18) / 2 = 12. It is added
  // again in each text column, because every cell starts at the top of the row.
  const float pad = (kRowH - line_height) * 0.5f;
  char label[16];
  std::snprintf(label, sizeof label, "%s%d", view.prefix, row + 1);

  // Slot numbers run across both tables, so they keep the fixed widget ids below apart from row to
  // row. The PopID at the end must be reached, so don't return in between.
  ImGui::PushID(slot);
  ImGui::TableNextRow(0, kRowH);

  // Column 0: drop target over the row, drag handle at its start.
  ImGui::TableSetColumnIndex(0);
  const ImVec2 start = ImGui::GetCursorScreenPos();
  // Covers the whole row as a drop area. The overlap flag lets the handle, card icon and kick
  // button on top of it still take the mouse.
  ImGui::Selectable("##member_row_drop", false,
                    ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowItemOverlap, ImVec2(0, kRowH));
  // Attaches to the item just drawn, so nothing may come between it and the Selectable.
  if (ImGui::BeginDragDropTarget()) {
    if (const ImGuiPayload* pl = ImGui::AcceptDragDropPayload(kPayload)) {
      // The size is checked before the bytes are copied out as an int32_t.
      if (pl->DataSize == static_cast<int>(sizeof(int32_t))) {
        int32_t src = 0;
        std::memcpy(&src, pl->Data, sizeof src);
        lobby_seat_drop(m, t, view, row, src, views, view_count, local_is_host);
      }
    }
    ImGui::EndDragDropTarget();
  }
  // Goes back to the row's start, so the handle lies on top of the drop area and not below it.
  ImGui::SetCursorScreenPos(start);
  ImGui::InvisibleButton("##member_drag_handle", ImVec2(28, kRowH));
  // One's own row can be dragged if some way to change seats exists: a seat or swap request, or
  // the direct move for the host. Other rows can be dragged by the host alone, and an empty seat
  // not at all.
  const bool draggable =
      occupied && ((mem.self && ((local_is_host && t->lobby_move_member) || t->lobby_request_seat || t->lobby_request_swap)) ||
                   (!mem.self && local_is_host && t->lobby_move_member));
  {
    const ImVec2 a = ImGui::GetItemRectMin();
    const ImVec2 b = ImGui::GetItemRectMax();
    const float cx = (a.x + b.x) * 0.5f, cy = (a.y + b.y) * 0.5f;
    const ImU32 c = col32(draggable ? th.text_muted : th.border);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // Draws the grip as three lines, 14 wide, at cy - 4, cy and cy + 4. Its colour tells whether
    // the row can be dragged.
    for (int i = -1; i <= 1; ++i)
      dl->AddLine(ImVec2(cx - 7, cy + 4.0f * i), ImVec2(cx + 7, cy + 4.0f * i), c, 1.5f);
  }
  if (draggable) {
    if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    if (ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceAllowNullID)) {
      const int32_t payload = slot;
      // ImGui copies the payload, so a local variable is enough here.
      ImGui::SetDragDropPayload(kPayload, &payload, sizeof payload);
      char shown[128];
      emoji_display(mem.name, shown, sizeof shown);
      ImGui::Text("%s  %s", label, shown);
      ImGui::SameLine();
      ImGui::TextColored(vec(th.good), "%s", mem.host ? T("Host") : (view.spectator ? T("Watching") : T("Connected")));
      ImGui::EndDragDropSource();
    }
  }

  // Column 1: the seat label.
  ImGui::TableSetColumnIndex(1);
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + pad);
  ImGui::TextUnformatted(label);

  // Column 2: the player.
  ImGui::TableSetColumnIndex(2);
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + pad);
  if (!occupied) {
    ImGui::TextColored(vec(th.text_muted), "%s", view.spectator ? T("Open seat") : T("Open slot"));
  } else {
    np_draw_country_flag(th, mem.country);
    char shown[128];
    emoji_display(mem.name, shown, sizeof shown);
    ImGui::TextUnformatted(shown);
    if (!mem.self) np_player_menu(m, th, mem.account, mem.name, nullptr);
  }
  const int card = np_local_memcard_has_card(m);
  // The card icon belongs to slot 1 of the player table, which is P2, and is drawn even when the
  // seat is empty.
  if (!view.spectator && slot == 1 && t->lobby_set_memcard_offer && card != -1) {
    const bool allowed = !t->lobby_guest_memcards_allowed || t->lobby_guest_memcards_allowed(t->user) != 0;
    // Each flag builds on the one before, so offered implies has_card, capable and occupied.
    // Member fields are thus not consulted for an empty seat.
    const bool capable = occupied && mem.card_capable;
    const bool has_card = capable && mem.has_card;
    const bool offered = has_card && mem.card_offered;
    const bool active = allowed && offered;
    const bool own = occupied && mem.self;
    // P2 can toggle their own offer once they have a card. The host can switch off a card that is
    // offered, or lift the ban while cards are not allowed.
    const bool clickable = (own && has_card) || (local_is_host && (!allowed || offered));
    if (occupied) ImGui::SameLine();
    const float h = ImGui::GetTextLineHeight();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // Centres the 18-high icon on the text line; with a line height of 14 it starts 2 above it.
    ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + (h - 18) * 0.5f));
    const bool pressed = ImGui::InvisibleButton("##p2_memcard", ImVec2(26, 18));
    const bool hovered = ImGui::IsItemHovered();
    const ImVec2 a = ImGui::GetItemRectMin();
    const ImVec2 b = ImGui::GetItemRectMax();
    // The accent marks a card in use. The text colours mark a card that could be used, or a
    // capable guest held back by the ban. The plain border colour means there is nothing to bring.
    LngColor line = th.border;
    if (active) line = th.accent;
    else if (has_card || (!allowed && capable)) line = (hovered && clickable) ? th.text : th.text_muted;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float r = 18 * 0.18f;
    if (active) dl->AddRectFilled(a, b, col32(th.accent, hovered ? 0.55f : 0.35f), r);
    dl->AddRect(a, b, col32(line), r, 0, 1.5f);
    dl->AddRectFilled(ImVec2(a.x + 5, a.y + 4), ImVec2(b.x - 9, a.y + 8), col32(line));
    dl->AddLine(ImVec2(b.x - 6, a.y + 3), ImVec2(b.x - 3, a.y + 6), col32(line), 1.5f);
    if (hovered && clickable) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    if (pressed && clickable) {
      if (own) {
        // The offer is sent as the reverse of its present state, along with whether a card is
        // there now.
        t->lobby_set_memcard_offer(t->user, card == 1 ? 1 : 0, offered ? 0 : 1);
      } else if (local_is_host && t->lobby_set_guest_memcards_allowed) {
        // A host's click gets here either with an active card, which sends 0, or with cards not
        // allowed, which sends 1.
        t->lobby_set_guest_memcards_allowed(t->user, active ? 0 : 1);
      }
    }
    if (hovered) {
      const char* name = occupied ? mem.name : "";
      char tip[512];
      // The tooltip gives the first thing standing in the way, so the order matters: launcher
      // support, then the host's ban, then a missing card, and last an offer not made.
      if (active) {
        std::snprintf(tip, sizeof tip,
                      T("P2's memory card is in: %s brings their slot-1 card and it becomes\nslot 2 for everyone this "
                        "match. The host's slot-2 card is not used.%s"),
                      name, clickable ? T("\nClick to turn it off.") : "");
      } else if (!capable) {
        std::snprintf(tip, sizeof tip, T("%s's launcher cannot bring a memory card (older build)."), name);
      } else if (!allowed) {
        std::snprintf(tip, sizeof tip,
                      T("Guest memory cards are turned off by the host — the match uses the\nhost's slot choices "
                        "only.%s"),
                      local_is_host ? T("\nClick to allow P2's card.") : "");
      } else if (!has_card) {
        if (own)
          std::snprintf(tip, sizeof tip, "%s",
                        T("No memory card enabled in your slot 1. Enable one on the\ndashboard to bring it to the "
                          "match."));
        else
          std::snprintf(tip, sizeof tip, T("%s has no slot-1 memory card to bring."), name);
      } else if (own) {
        std::snprintf(tip, sizeof tip, "%s",
                      T("Bring your memory card: your slot-1 card becomes slot 2 for\neveryone this match (needed for "
                        "games like Yu-Gi-Oh! where each\nplayer duels from their own card). Click to turn it on."));
      } else {
        std::snprintf(tip, sizeof tip, T("%s has a memory card but has not offered it. Only %s can turn\nthat on."),
                      name, name);
      }
      ImGui::SetTooltip("%s", tip);
    }
  }

  // Column 3: the member's state.
  ImGui::TableSetColumnIndex(3);
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + pad);
  // Marks the states whose text may carry the BIOS tooltip. "Needs files", "Not ready" and
  // "Watching" have tooltips of their own.
  bool bios_tip = false;
  // The first match wins. A host in the spectator table thus reads "Host", not "Watching", and
  // missing mods hide missing files. A member who has not reported mods is judged by game_ready
  // alone.
  if (!occupied) {
    ImGui::TextColored(vec(th.text_muted), "%s", T("Waiting"));
  } else if (mem.host) {
    ImGui::TextColored(vec(th.good), "%s", T("Host"));
    bios_tip = true;
  } else if (view.spectator) {
    ImGui::TextColored(vec(th.text_muted), "%s", T("Watching"));
    hover_tip(T("Runs the match in sync. Its controllers do not reach the game."));
  } else if (mem.mods_reported && mem.missing_mods > 0) {
    ImGui::TextColored(vec(th.warn), "%s", T("Needs mods"));
    bios_tip = true;
  } else if (mem.mods_reported && mem.missing_files > 0) {
    ImGui::TextColored(vec(th.warn), "%s", T("Needs files"));
    if (ImGui::IsItemHovered()) {
      // The string must be kept in a local variable, since the tooltip reads its characters
      // through c_str().
      const std::string labels = lobby_files_labels(m, mem.missing_file_keys);
      ImGui::SetTooltip(T("Has to select: %s"), labels.c_str());
    }
  } else if (mem.game_ready) {
    ImGui::TextColored(vec(th.good), "%s", T("Connected"));
    bios_tip = true;
  } else {
    ImGui::TextColored(vec(th.warn), "%s", T("Not ready"));
    hover_tip(T("Has not selected their copy of the game yet."));
  }
  // Tests the hover of the state text drawn last, so no other item may be added between that text
  // and this check.
  if (bios_tip && mem.bios_reported && ImGui::IsItemHovered())
    ImGui::SetTooltip(T("BIOS: %s%s"), mem.uses_openbios ? "OpenBIOS" : "SCPH-1001",
                      mem.has_scph_dump ? "" : T(" (no SCPH dump)"));

  // Column 4: latency.
  ImGui::TableSetColumnIndex(4);
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + pad);
  // Empty seats, one's own row and a negative latency show a dash.
  if (occupied && !mem.self && mem.latency_ms >= 0)
    ImGui::Text("%d ms", mem.latency_ms);
  else
    ImGui::TextColored(vec(th.text_muted), "%s", "\xE2\x80\x94");

  // Column 5: kick.
  ImGui::TableSetColumnIndex(5);
  {
    const float cell = ImGui::GetContentRegionAvail().x;
    // Centres the 34-wide button: a cell of 56 gives an offset of 11, and a cell narrower than the
    // button gives 0 instead of a negative shift.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (cell > 34 ? (cell - 34) * 0.5f : 0));
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (kRowH - 34) * 0.5f);
    char boot[32];
    emoji_display(kBoot, boot, sizeof boot);
    if (occupied && local_is_host && !mem.host && t->lobby_kick) {
      // The kick goes out on the click, with no question in between. The "##kick" suffix gives the
      // glyph button a fixed id.
      if (ImGui::Button((std::string(boot) + "##kick").c_str(), ImVec2(34, 34))) t->lobby_kick(t->user, slot);
      hover_tip(T("Kick player"));
    } else {
      // The button is still drawn when kicking is not possible, so the column keeps its shape and
      // the tooltip can say why.
      ImGui::BeginDisabled();
      ImGui::Button((std::string(boot) + "##kick_off").c_str(), ImVec2(34, 34));
      ImGui::EndDisabled();
      // The reasons follow the parts of the condition above, checking local_is_host first so that
      // a guest gets the same answer on each row. What is left at the end is a host table without
      // lobby_kick.
      const char* why = !local_is_host ? "Only the host can kick"
                        : !occupied    ? (view.spectator ? "Open seat" : "Open slot")
                        : mem.host     ? "Cannot kick the host"
                                       : "Kick unavailable";
      hover_tip(T(why));
    }
  }
  ImGui::PopID();
}

}  // namespace cvx::launcher_ui
