#!/usr/bin/env python3
"""Keeps every file the program writes or reads, every folder it makes, every program it starts and every library it loads behind its door.

Files the program writes beside itself or in the player's folders go through the write door
(src/platform/atomic_file.*: PrivateTemporary, replace_file_contents); configuration is read
through the configuration door (src/platform/config_door.*, and the TOML readers of
src/config/toml_read.* built on it); folders are made by make_player_folders
(src/platform/writable_folder.*); other programs start through src/platform/process.*, which
judges each program by the door first; code is loaded through the door's descriptor
(dynlib_open_descriptor after open_code_file). Outside src/platform/, in src/ and tools/, this
finds every call site that goes past a door:

  - a raw open: fopen/fopen64/freopen (a mode chosen at run time counts as a write),
    open/openat/creat (read-only, for writing, or creating), std::ofstream/std::fstream/
    std::ifstream, SDL_RWFromFile, fs::copy_file, and posix_spawn_file_actions_addopen;
  - a raw parse of a configuration file by its path: toml::parse(<path>) with the path as its
    only argument, and toml_parse_file(<path>);
  - a folder made raw: mkdir, mkdirat, std::filesystem::create_directories/create_directory;
  - a program started raw: posix_spawn(p), exec*, popen, system;
  - code loaded raw: dlopen, dlmopen, and dynlib_open by name.

Each such call site fails unless scripts/file_door_exceptions.txt lists it, one line each:

    <file> | <the call as this script prints it> | <why this call may go past the door>

(the reason holds no " | "; the call may)
(a stream the user names on the command line, in an environment variable or in a debug-server
request follows the path given; a file that is data, not configuration, is read as data). Two
identical calls in one file need two lines. No listing lets a configuration file past the door:
a call that names one (an .ini, .toml, .cfg or .verified file, the translations, the theme,
settings) in a raw read or open, in open_regular_file/read_text_file/read_bounded_file, or in a
copy or removal (fs::copy_file, fs::remove, std::remove, unlink, rename) fails wherever it is.
Each TOML reader by path in src/config/toml_read.cpp must take its text from the door. Each fault
is printed as file:line, its kind and the call, with the exact line to add to the list when
listing can allow it; the exit status is 1 when there is one. The count of allowed call sites is
printed; --list prints them.
"""
import argparse
import os
import re
import sys

SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp", ".inc")
LIST_NAME = "scripts/file_door_exceptions.txt"
# Bare or std::/:: qualified calls only, so a member call such as file.open( is not taken for one;
# toml_parse_file is caught under any namespace qualifier (CorvantixV4::toml_parse_file).
PLAIN = r"(?<![\w.>:])(?:std::|::)?"
CALL = re.compile(
    r"(?:" + PLAIN + r"|(?<![\w.>:])(?:\w+::)+(?=toml_parse_file))"
    r"(fopen|fopen64|freopen|open|openat|creat|toml_parse_file|mkdir|mkdirat|popen|system|"
    r"posix_spawn|posix_spawnp|execv|execvp|execvpe|execve|execl|execlp|execle|fexecve|dlopen|dlmopen|"
    r"SDL_RWFromFile|posix_spawn_file_actions_addopen|unlink|rename|remove)\s*\(|"
    r"\btoml::parse\s*\(|\bstd::(ofstream|fstream|ifstream)\b|"
    r"(?:\bstd::filesystem::|\bfs::|(?<![\w.>:]))(create_directories|create_directory|copy_file|remove_all|"
    r"remove|rename)\s*\(|"
    r"(?:\bcvx::platform::|\bplatform::|(?<![\w.>:]))(dynlib_open|open_regular_file|read_text_file|"
    r"read_bounded_file)\s*\(")
WRITE_MODE = re.compile(r'^\s*"(?:[wa]|r[bt]?\+)')
READ_MODE = re.compile(r'^\s*"r[bt]?"')
PROGRAM_STARTS = ("popen", "system", "posix_spawn", "posix_spawnp", "execv", "execvp", "execvpe", "execve", "execl",
                  "execlp", "execle", "fexecve")
WRITE_FLAGS = re.compile(r"\bO_(?:WRONLY|RDWR|TRUNC|APPEND)\b")
READ_FLAGS = re.compile(r"^[\sA-Z_|0-9]*\bO_RDONLY\b[\sA-Z_|0-9]*$")
# What names a configuration file in a call or on its line: such a call goes through the
# configuration door wherever it is.
CONFIG_NAME = re.compile(r'\.(?:ini|toml|cfg|verified)\b|translations|theme_|config_path|settings_path|"settings',
                         re.I)
# The TOML readers by path that the configuration door's readers are built on, and what each must call.
DOOR_READERS = ("toml_parse_bounded_file", "toml_parse_settings_file", "toml_parse_config_file")

# A comment (blanked, its line breaks kept) or a string or character literal (kept whole; one
# left open ends at its line's end).
TOKEN = re.compile(r'//[^\n]*|/\*.*?(?:\*/|\Z)|"(?:[^"\\\n]|\\.)*"?|\'(?:[^\'\\\n]|\\.)*\'?', re.S)


def strip_comments_and_strings(text):
    """The text with comments blanked and strings kept whole, lines and offsets kept."""
    def blank(m):
        t = m.group(0)
        if t.startswith("//"):
            return " " * len(t)
        if t.startswith("/*"):
            return re.sub(r"[^\n]", " ", t)
        return t
    return TOKEN.sub(blank, text)


def arguments(text, open_paren):
    """The top-level arguments of the call whose '(' is at `open_paren`, and where it ends."""
    depth, args, start, i = 0, [], open_paren + 1, open_paren
    while i < len(text):
        c = text[i]
        if c == '"':
            i += 1
            while i < len(text) and text[i] != '"':
                i += 2 if text[i] == "\\" else 1
        elif c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
            if depth == 0:
                args.append(text[start:i])
                return [a.strip() for a in args], i
        elif c == "," and depth == 1:
            args.append(text[start:i])
            start = i + 1
        i += 1
    return None, len(text)


def is_declaration(text, at):
    """A function's own declaration or definition: a type name right before its name."""
    line_start = text.rfind("\n", 0, at) + 1
    before = text[line_start:at].strip()
    return bool(re.search(r"(\bvalue|\bint|\bFILE\s*\*|\bbool|\bvoid|\bLibraryHandle|\bstd::string|\bBoundedRead|"
                          r"\bSDL_RWops\s*\*)$", before))


def line_text(text, at):
    start = text.rfind("\n", 0, at) + 1
    end = text.find("\n", at)
    return text[start:end if end >= 0 else len(text)]


def stream_shown(clean, m):
    """A stream's declaration as far as its constructor's arguments (std::ofstream out(path))."""
    rest = re.match(r"\s*(?:<[^;(){}]*>)?\s*\w*\s*(?=[({])", clean[m.end():])
    if not rest:
        return m.group(0)
    args, end = arguments(clean, m.end() + rest.end())
    if args is None:
        return m.group(0)
    return " ".join(clean[m.start():end + 1].split())


def faults_in(text):
    """(line, kind, shown, names configuration) for each call site past a door in one file's text."""
    clean = strip_comments_and_strings(text)
    # Calls are looked for outside strings; their arguments (a mode is a string) are read with them.
    blank = re.sub(r'"(?:[^"\\\n]|\\.)*"', lambda q: '"' + " " * (len(q.group(0)) - 2) + '"', clean)
    found = []

    def add(at, kind, shown, names_config=False):
        found.append((clean.count("\n", 0, at) + 1, kind, shown, names_config))

    for m in CALL.finditer(blank):
        line = line_text(clean, m.start())
        if m.group(2):  # std::ofstream / std::fstream / std::ifstream
            shown = stream_shown(clean, m)
            if m.group(2) == "ifstream":
                add(m.start(), "raw read stream", shown, bool(CONFIG_NAME.search(line)))
            else:
                add(m.start(), "raw write stream", shown, bool(CONFIG_NAME.search(line)))
            continue
        name = m.group(1) or m.group(3) or m.group(4)
        if is_declaration(clean, m.start()):
            continue
        args, end = arguments(clean, m.end() - 1)
        if args is None:
            continue
        shown = " ".join(clean[m.start():end + 1].split())
        names_config = bool(CONFIG_NAME.search(shown) or CONFIG_NAME.search(line))
        if m.group(3):
            if name in ("create_directories", "create_directory"):
                add(m.start(), "folder made raw", shown)
            elif name == "copy_file":
                add(m.start(), "raw copy", shown, names_config)
            elif names_config:  # remove, remove_all, rename of a configuration file
                add(m.start(), "configuration file changed past the door", shown, True)
            continue
        if m.group(4):
            if name == "dynlib_open":
                add(m.start(), "code loaded raw", shown)
            elif names_config:  # open_regular_file, read_text_file, read_bounded_file
                add(m.start(), "configuration read past the door", shown, True)
            continue
        if name in ("fopen", "fopen64", "freopen"):
            mode = args[1] if len(args) >= 2 else ""
            if READ_MODE.match(mode):
                add(m.start(), "raw open for reading", shown, names_config)
            elif WRITE_MODE.match(mode) or not mode.startswith('"'):
                # A mode chosen at run time may write: judged as a write.
                add(m.start(), "raw open for writing", shown, names_config)
            else:
                add(m.start(), "raw open", shown, names_config)
        elif name in ("open", "openat", "creat"):
            if len(args) < (3 if name == "openat" else 2 if name == "open" else 1):
                continue  # not the system's call (a member of the same name, called from inside its class)
            flags = " ".join(args[2 if name == "openat" else 1:][:1]) if name != "creat" else ""
            if name == "creat" or "O_CREAT" in flags:
                add(m.start(), "raw create", shown, names_config)
            elif WRITE_FLAGS.search(flags) or not READ_FLAGS.match(flags):
                add(m.start(), "raw open for writing", shown, names_config)
            else:
                add(m.start(), "raw open for reading", shown, names_config)
        elif name == "posix_spawn_file_actions_addopen":
            flags = args[3] if len(args) >= 4 else ""
            if "O_CREAT" in flags or WRITE_FLAGS.search(flags):
                add(m.start(), "raw create for a started program", shown, names_config)
        elif name == "SDL_RWFromFile":
            add(m.start(), "raw open", shown, names_config)
        elif name in ("mkdir", "mkdirat"):
            add(m.start(), "folder made raw", shown)
        elif name in PROGRAM_STARTS:
            add(m.start(), "program started raw", shown)
        elif name in ("dlopen", "dlmopen"):
            add(m.start(), "code loaded raw", shown)
        elif name in ("unlink", "rename", "remove"):
            if names_config:
                add(m.start(), "configuration file changed past the door", shown, True)
        elif name == "toml_parse_file":
            add(m.start(), "configuration parsed by path", shown)
        elif len(args) == 1 and args[0]:  # toml::parse(path)
            add(m.start(), "configuration parsed by path", shown)
    return found


def door_reader_faults(text):
    """(line, reader) for each TOML reader by path whose body does not take its text from the door."""
    clean = strip_comments_and_strings(text)
    found = []
    for reader in DOOR_READERS:
        m = re.search(r"^toml::value\s+" + reader + r"\s*\([^;{]*\)\s*\{", clean, re.M)
        if not m:
            continue
        depth, i = 0, m.end() - 1
        while i < len(clean):
            depth += {"{": 1, "}": -1}.get(clean[i], 0)
            if depth == 0:
                break
            i += 1
        if not re.search(r"\bconfig_text_through_door\s*\(|\bread_config_file\s*\(", clean[m.end():i]):
            found.append((clean.count("\n", 0, m.start()) + 1, reader))
    return found


def read_exceptions(path):
    """{(file, call): [reason, ...]} from the list: one call site a line, "file | call | reason"."""
    allowed = {}
    if not os.path.exists(path):
        return allowed
    with open(path, encoding="utf-8") as f:
        for n, raw in enumerate(f, 1):
            line = raw.strip()
            if not line or line.startswith("#"):
                continue
            # The file holds no " | " and the reason none either; the call between them may (O_RDONLY | O_CLOEXEC).
            first = line.split(" | ", 1)
            parts = [first[0].strip()] + ([p.strip() for p in first[1].rsplit(" | ", 1)] if len(first) == 2 else [])
            if len(parts) != 3 or not all(parts):
                sys.exit("check_file_doors: %s:%d: an entry is one call site: <file> | <call> | <reason>" % (path, n))
            allowed.setdefault((parts[0], " ".join(parts[1].split())), []).append(parts[2])
    return allowed


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--root", default=os.path.dirname(here), help="the tree holding src/ (default: this checkout)")
    ap.add_argument("--exceptions", default=None, help="the list of allowed call sites")
    ap.add_argument("--list", action="store_true", help="print the allowed call sites too")
    opts = ap.parse_args()
    exceptions = opts.exceptions or os.path.join(opts.root, LIST_NAME)
    shown_list = os.path.relpath(exceptions, opts.root) if opts.exceptions else LIST_NAME
    allowed = read_exceptions(exceptions)
    left = {k: len(v) for k, v in allowed.items()}
    src = os.path.join(opts.root, "src")
    if not os.path.isdir(src):
        sys.exit("check_file_doors: no src/ under %s" % opts.root)
    faults, kept = [], []
    walked = [src] + ([os.path.join(opts.root, "tools")] if os.path.isdir(os.path.join(opts.root, "tools")) else [])
    for top in walked:
        for folder, dirs, files in os.walk(top):
            dirs.sort()
            rel_folder = os.path.relpath(folder, opts.root).replace(os.sep, "/")
            if rel_folder == "src/platform" or rel_folder.startswith("src/platform/"):
                continue
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                rel = rel_folder + "/" + name
                with open(os.path.join(folder, name), encoding="utf-8", errors="replace") as f:
                    text = f.read()
                for line, kind, shown, names_config in faults_in(text):
                    entry = "%s:%d: %s: %s" % (rel, line, kind, shown)
                    if names_config:
                        faults.append(entry + " (a configuration file: read it through platform/config_door.h; "
                                      "no listing allows it)")
                        continue
                    key = (rel, shown)
                    if left.get(key, 0) > 0:
                        left[key] -= 1
                        kept.append("%s (%s)" % (entry, allowed[key][left[key]]))
                        continue
                    faults.append(entry + "\n    to allow this call, add to %s the line:\n    %s | %s | <why this "
                                  "call may go past the door>" % (shown_list, rel, shown))
                if rel == "src/config/toml_read.cpp":
                    for line, reader in door_reader_faults(text):
                        faults.append("%s:%d: configuration read past the door: %s does not take its text from "
                                      "the configuration door" % (rel, line, reader))
    for (rel, call), n in sorted(left.items()):
        for _ in range(n):
            print("check_file_doors: %s lists %s | %s, which no call matches any more: remove that line"
                  % (shown_list, rel, call))
    if opts.list:
        for k in kept:
            print("allowed: " + k)
    for f in faults:
        print(f)
    if faults:
        print("check_file_doors: %d call site(s) past a door outside src/platform/: write through "
              "platform/atomic_file.h, read configuration through platform/config_door.h, make folders "
              "with platform/writable_folder.h, start programs through platform/process.h and load code "
              "through open_code_file and dynlib_open_descriptor, or list the call site with its reason in %s "
              "(%d call site(s) allowed)" % (len(faults), shown_list, len(kept)))
        return 1
    print("check_file_doors: no call past a door outside src/platform/ (%d allowed call site(s), each listed with "
          "its reason in %s)" % (len(kept), shown_list))
    return 0


if __name__ == "__main__":
    sys.exit(main())
