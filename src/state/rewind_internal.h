// Shared by rewind's history and its browser panel.
#pragma once

void rewind_panel_mark_dirty();
// Opening (1) or closing (0): the slide eases from the start of the next present tick.
void rewind_anim_start(int opening);
void rewind_anim_reset();
bool rewind_browser_open();
