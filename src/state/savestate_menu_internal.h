// Shared by the menu's state record and its image.
#pragma once

const char* savestate_menu_banner();
// Counts the changes to the slot files the menu was told of (and each opening).
unsigned savestate_menu_slots_generation();
// The message line ("" when none or when it has expired).
const char* savestate_menu_message();
void savestate_menu_clear_dirty();
