// File and text helpers shared by the binding stores and the launcher's settings file: bounded
// whole-file reads, line splitting in the INI dialect they share, and whole-file replacement
// through a temporary.
#pragma once

#include <string>
#include <vector>

namespace cvx::bindings {

enum class ReadResult { ok, missing, failed };

// Reads the whole file (at most 4 MiB: binding files are a few KiB). `missing` only when nothing
// exists at the path; a folder, an unreadable or an over-long file is `failed`.
ReadResult read_whole_file(const std::string& path, std::string* out);

// The text a writer that rewrites a binding file starts from: read_whole_file's, except that a file
// the start did not take gives ok with nothing (its defaults were in force), so the change is made
// and the write door keeps the file, the change lasting for the run (said once). `failed` is left
// for a file that is there but cannot be read, which no writer may replace.
ReadResult read_for_rewrite(const std::string& path, std::string* out);

// Lines split at line feeds, one carriage return before each line feed dropped; a last line
// without a line feed counts unless it is empty.
std::vector<std::string> split_lines(const std::string& text);

// The temporary a whole-file write goes through: "<path>.<pid>.tmp", in the same folder.
std::string temp_path_for(const std::string& path);

// Replaces the file with `data` through its temporary; on failure the old file is untouched and
// no temporary is left.
bool replace_whole_file(const std::string& path, const std::string& data);

// Keeps a binding file the store cannot use as "<path>.bad" (replacing an older one) before the
// store writes its defaults over it, and says so on standard error and in the notice below.
// False when the copy failed: the store must then leave the file as it is.
bool keep_bad_copy(const std::string& path, const std::string& text);
// What the last refused binding file means for the player, in a sentence the launcher shows;
// empty when no file was refused since the last call. Clears it.
std::string take_refused_file_notice();

std::string trim_blanks(const std::string& s);  // blanks, tabs, CR, LF at both ends
std::string ascii_lower(std::string s);
bool ascii_ieq(const std::string& a, const std::string& b);
// Copies `text` into `out` cut to size - 1 bytes; nothing when out is null or size < 1.
void copy_cut(char* out, int size, const char* text);

// Index of the first character at or after `i` that is not a blank or tab.
size_t skip_blanks(const std::string& s, size_t i = 0);
// The line assigns `key` from position `at`: the key, optional blanks or tabs, then "=".
bool assigns_key_at(const std::string& line, size_t at, const std::string& key, bool ignore_case);

// A key value in the short forms the binding files accept besides SDL's scancode names: SDL's
// lookup first, then (lower-cased, at most `max_len` characters) enter, return, tab, space,
// lshift, rshift, lctrl, rctrl, backslash, escape, esc, backspace, and lalt, ralt when
// `alt_names`; 0 for anything else.
int key_text_code(const std::string& text, size_t max_len, bool alt_names);

// Test seam: the next `n` reads of an existing file fail as if it could not be read (tests run
// as root, where permissions do not stop a read).
void test_fail_reads(int n);

}  // namespace cvx::bindings
