#pragma once
// The folder beside the program keeps the player's settings, saves and mod selection. On a
// read-only install the game still plays: what cannot be kept stays in memory, and the start
// says so once, in the log and on screen.

#include <string>

// Looks at the program's folder once at the start and says, once, when it cannot take files.
void program_folder_check(const char* argv0);
// The line for the screen (the launcher's status line when the launcher opens, else the game's
// first on-screen note), handed out once; empty when there is none or it was shown already.
std::string program_folder_take_screen_note();
