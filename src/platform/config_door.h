#pragma once
// The one way a file taken as configuration, or as a program to start, is opened: a file that
// another local user could have put where it lies, or could change, is never taken.
//
// The path is resolved once (links and all; every folder that held a link on the way is judged
// too, since whoever may write it chooses where the path leads) and then walked from the root folder by descriptor,
// each folder opened without following a link; the file is opened without following a final
// link and without blocking, and what is read comes from that same descriptor. So a file
// swapped for another, or a folder swapped for a link, between the check and the read is not
// taken either. The rule, for the file and every folder on its resolved path:
//   - the owner is this user or root;
//   - no other account may write it: not by the mode bits (world-writable; group-writable for
//     a group another account is in, as a member or as its primary group), and not through an
//     access-control list entry;
//   - the file's own folder is not sticky (a sticky folder such as /tmp is where every user may
//     leave files). A sticky folder higher up is no hole: its other users cannot rename or
//     remove the folder below it, which this user or root owns.

#include <string>
#include <vector>
#include <sys/stat.h>
#include <sys/types.h>

namespace cvx::platform {

enum class ConfigOpen {
  kOk,
  kMissing,  // nothing at the path (a link to nothing counts as nothing)
  kRefused,  // another user could have put it there or may change it; not read
  kFailed,   // there, but not a readable regular file within the size allowed
};

struct ConfigFile {
  ConfigOpen status = ConfigOpen::kMissing;
  std::string text;      // the whole file, for kOk
  std::string resolved;  // the path with every link resolved (empty when it could not be resolved)
  std::string why;       // for kRefused and kFailed: one line, without the path
};

// Reads the configuration file at `path` (at most `max_bytes`) through the rule above.
ConfigFile read_config_file(const std::string& path, unsigned long long max_bytes);

// A folder whose contents are taken as configuration (mods/): kOk when it and every folder above
// it hold to the rule (a folder may not be sticky), kRefused with why not ("the folder is writable
// by every user"), kMissing when nothing is there, kFailed when it is no folder. Links on the way
// are judged as for a file.
ConfigFile judge_config_folder(const std::string& folder);

// A configuration file's text through the door, saying what was not taken: a refusal with
// say_config_refused, a file that cannot be read on standard error. `text` is empty unless kOk.
enum class ConfigRead { kOk, kMissing, kNotTaken };
ConfigRead read_config_text_said(const std::string& path, unsigned long long max_bytes, std::string* text);

// The rule alone for what lies at `path`, without reading it: kOk, kMissing, kRefused (with the
// reason in `why`) or kFailed (not a regular file, cannot be opened).
ConfigOpen config_path_status(const std::string& path, std::string* why);

// The rule alone, for a file that is run rather than read (another edition's executable): empty
// when it holds, else why not. The path is resolved and walked as above; the file is not opened.
std::string trusted_path_refusal(const std::string& path);

// Code this process loads or hands to a program it starts (a module library, a build script, a
// program): opened read-only through the same walk as a configuration file, so the descriptor is
// the very file that was judged (a library is then loaded through descriptor_path, never by its
// name again). Also refused: a file under a folder whose game configuration was refused this run
// (`program_folder`, when given). The descriptor is >= 0 for kOk (the caller closes it); `why`
// holds the reason otherwise ("it does not exist" for kMissing).
struct CodeFile {
  ConfigOpen status = ConfigOpen::kMissing;
  int fd = -1;
  std::string resolved;
  std::string why;
};
CodeFile open_code_file(const std::string& path, const std::string& program_folder = {});
// The remedy the player can apply to code refused by the door, after its reason: which entry to
// mend ("remove it or make it yours: chown $USER and chmod go-w <entry>").
std::string code_refusal_remedy(const std::string& path, const std::string& why);

// Says on standard error, once per file and reason, why a configuration file was not taken:
// "<program>: configuration not taken from <path> (<why>): another user could have put it there",
// and keeps the line for the launcher's status line.
void say_config_refused(const std::string& path, const std::string& why);
// A configuration file that could not be read (not a regular file, cannot be opened): said on
// standard error, and kept once for the launcher's notice (config_refusals_take_unshown).
void say_config_unread(const std::string& path, const std::string& why);
// What was said since the last call (all of it at the first), for the screen: a line per folder
// naming its files and why ("Not used from <folder>, as another user could have put them there:
// a, b (<why>); c (<why>)"). The screen shows each refusal once, in the launcher's notice or, when
// no launcher opened, in the game's first message.
std::string config_refusals_take_unshown();
// The same refusals for the game's note box, one note per folder with the files and why first and
// the folder last ("settings.toml (the file is writable by every user) not used: another user
// could have put it there (in <folder>)"); takes them as the call above does.
std::vector<std::string> config_refusal_screen_notes();

// A folder whose game configuration was refused: the other files read from beside it (the
// player's settings, the remembered disc and BIOS, the bindings) are refused too, so a folder that
// cannot be trusted for one configuration file configures nothing. `folder` is absolute.
void refuse_config_folder(const std::string& folder);
// Whether `folder` (as given, or resolved) was refused so this run: what the program takes from
// a folder beside it (the translation tables) is then not taken either.
bool config_folder_refused(const std::string& folder);

// Test seam: `hook` runs once, in the next read, between resolving the path and walking it (where a
// swap of the file or of a folder would fall). Null removes it.
void config_door_test_after_resolve(void (*hook)(const std::string& resolved));

// Why one entry of the walk fails the rule (empty when it holds), from its stat and its access
// list (the bytes of its "system.posix_acl_access" attribute; empty when it has none). `own_folder`
// marks the file's own folder, where sticky is refused; `folder` any folder. Exposed for tests.
std::string config_entry_refusal(const struct stat& st, const std::string& acl, bool folder, bool own_folder);

// The rule for the one entry at `path` (a final link is not followed), without its folders: for
// what lies inside a folder that was judged already. Empty when it holds or nothing is there.
std::string config_entry_refusal_at(const std::string& path);

// Whether a group's write permission reaches another account: a group that is not this user's
// own primary group, or one that another account has as its primary group or lists as a member.
bool group_shared_with_others(gid_t gid);

}  // namespace cvx::platform
