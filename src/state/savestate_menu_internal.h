// Shared by the menu's state record and its image.
#pragma once

const char* savestate_menu_banner();
void savestate_menu_clear_dirty();
