// Shared by the menu's state record and its image.
#pragma once

const char* savestate_menu_banner();
// Counts the changes to the slot files the menu was told of (and each opening).
unsigned savestate_menu_slots_generation();
// The panel's message line, or "" once it has been up long enough to read; `drawing` when the
// panel is about to show it (its reading time starts there).
const char* savestate_menu_message(bool drawing);
void savestate_menu_clear_dirty();
