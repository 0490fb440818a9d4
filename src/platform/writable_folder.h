#pragma once
// Whether a folder can take new files, asked before anything is written there: a program
// installed on a read-only file system (or in a folder its user may not write) still plays, and
// keeps in memory what it cannot store.

#include <string>
#include <system_error>

namespace cvx::platform {

// Empty when files can be created in `dir`; otherwise the system's reason ("Read-only file
// system", "Permission denied", "No space left on device" when its disk has no free block, ...). A folder that does not exist yet is judged by the nearest
// folder above it that does, where it would be made.
std::string folder_write_refusal(const std::string& dir);

// The one way the program makes a folder: `dir` and its missing parents with mode 0755 (0700 for
// a folder of the player's private files; a stricter umask still applies), so no folder the
// program makes is writable by every account whatever the umask, and its own configuration door
// never finds it shared. Existing folders are left as they are. Sets `ec` to the failed step's
// error (ENOTDIR when something other than a folder is at `dir`); an empty `dir` is nothing to make.
void make_player_folders(const std::string& dir, std::error_code& ec, unsigned mode = 0755);
// The same, for a caller that only asks whether the folder is there now.
bool make_player_folders(const std::string& dir, unsigned mode = 0755);

// Readies a file another program wrote for the program (a decoder's output) to be published:
// no more than 0644 (its group and other write bits taken away, whatever the umask let that
// program give it) and its bytes synced. Opened without following a link or waiting on a FIFO;
// false when it is no regular file or cannot be synced.
bool seal_published_file(const std::string& path);

// The line a start says once when the folder beside the program cannot keep the player's files:
// "<dir> is on a read-only file system: settings, saves and the mod selection are not kept",
// "<dir> is on a full disk (No space left on device): ...", or, for another reason,
// "<dir> cannot be written (<reason>): ...".
std::string unkept_folder_line(const std::string& dir, const std::string& reason);

// Says that line ("corvantix: <line>") on standard output the first time any part of the program
// finds a folder it cannot keep files in; later calls say nothing, so a start says it once.
void say_unkept_folder_once(const std::string& dir, const std::string& reason);
// The line said, for the screen; empty while none was.
std::string unkept_folder_said();
// The same for the screen's short lines: the outcome, then why, then the folder, so a note cut at
// the box's edge loses only the path ("Settings, saves and the mod selection are not kept: the
// folder is on a full disk (No space left on device): <dir>"). The first for any folder and
// reason, the second for the one said (empty while none was).
std::string unkept_folder_screen_line(const std::string& dir, const std::string& reason);
std::string unkept_folder_screen_note();

// Whether `path` lies in a folder (or below one) that was found not to keep files and said so
// through say_unkept_folder_once. A writer there keeps its content in memory for the run and says
// nothing of its own: the one line already told the player. Any other failure is the writer's to say.
bool unkept_folder_holds(const std::string& path);

}  // namespace cvx::platform
