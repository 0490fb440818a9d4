#pragma once
// A configuration file the start did not take is the player's to mend, not the program's to
// replace: a writer that would put the player's changes (or its defaults) over it keeps it as it
// is, and the change lasts for this run only.
//
// The rule lives in the doors, not in each writer. The configuration door notes what it did with
// every path it was asked for this run (taken, or refused and why); the write door asks that
// record before it replaces a file. A path refused this run is never replaced from a record that
// did not read it, whatever its mode is by the time of the write (the player may have followed
// the advice while the launcher was open): what the writer meant to put there is kept in memory
// instead, and every later reader of the path in this run is given that text, so the change lasts
// for the run on every road (the game obeys a Hotkeys change the launcher made, a mod edit
// survives a disc change), said once with the remedy.

#include <string>
#include <string_view>

namespace cvx::platform {

enum class ConfigOpen;

// Empty when `path` may be written: nothing is there, or what is there is a file the
// configuration door takes and did not refuse this run. Otherwise the reason it is kept, said
// once per path on standard error with what the player can do to have it taken ("chmod 644 <path>").
std::string kept_config_reason(const std::string& path);
// What the player can do to have `path`, refused for `why`, taken ("make it writable only by you
// (chmod 644 <path>)"): the words kept_config_reason's line ends with.
std::string kept_config_remedy(const std::string& path, const std::string& why);

// The write door's question, for a replacement of `target`: empty when it may go ahead, else the
// reason it is kept (said once, as above). A path the configuration door saw this run, or one the
// caller names as configuration (`configuration`), is judged as it lies now too. `read_it`: the
// caller's record was read from this very file through the door, after it was taken; only then may
// a path refused earlier in the run be replaced (and only while no text is kept for it).
std::string config_replace_refusal(const std::string& target, bool configuration, bool read_it = false);

// Why a write of `path` from a record read just before is kept, from the record of this run alone
// (the door's latest read of it refused it), without saying anything: for a view that tells the
// player beforehand that a change will last for this run only. Empty otherwise.
std::string config_kept_now(const std::string& path);

// Keeps `text` as the run's contents of a kept `target`: later reads of it through the
// configuration door are given this text.
void keep_config_text(const std::string& target, std::string_view text);

// The run's kept contents of `path`, when a writer kept some; false otherwise. The configuration
// door gives it to a reader while the file itself is still refused (once the player has mended
// it, the file is read as it is).
bool kept_config_text(const std::string& path, std::string* text);

// A configuration write that failed (a read-only or full install, a folder where the file belongs):
// `text` is kept as the run's contents of `target` and given to every later reader of it this run,
// whatever lies there, so the game obeys the change; said once on standard error and kept for the
// launcher's notice (config_unwritten_take_unshown), with `why`.
void keep_config_text_unwritten(const std::string& target, std::string_view text, const std::string& why);
// Whether `path` has text a failed write kept this run.
bool config_text_unwritten(const std::string& path);
// The lines of failed writes not yet taken ("<path> could not be written (<why>): the change lasts
// for this run only"), one per file, for the launcher to show where the change was made.
std::string config_unwritten_take_unshown();

// A replacement of `target` went ahead: the file is what this run wrote, no kept text stands for it.
void note_config_written(const std::string& target);

// Before a replacement of `target` goes ahead: when it is a link at a configuration file (one the
// door saw this run, or a `configuration` write), the link is replaced by the program's own file and
// the file it led to is left as it was; that is said once, so the player is not left wondering.
void say_link_replaced(const std::string& target, bool configuration);

// Whether the last replacement refused on this thread was kept for the run (a configuration file
// the start did not take), rather than failed. Cleared by the next replacement.
bool last_write_kept();
void set_last_write_kept(bool kept);

// Called by the configuration door for every path it reads: what it did with it.
void note_config_verdict(const std::string& path, const std::string& resolved, ConfigOpen status,
                         const std::string& why);

}  // namespace cvx::platform
