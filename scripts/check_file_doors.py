#!/usr/bin/env python3
"""Keeps every file the program writes or reads, every folder it makes and every program it starts behind its door.

Files the program writes beside itself or in the player's folders go through the write door
(src/platform/atomic_file.*: PrivateTemporary, replace_file_contents); configuration is read
through the configuration door (src/platform/config_door.*, and the TOML readers of
src/config/toml_read.* built on it); folders are made by make_player_folders
(src/platform/writable_folder.*); other programs start through src/platform/process.*. Outside
src/platform/, in src/ and tools/, this fails on:

  - a raw open for writing: fopen(..., "w...")/"a..."/"r+..." (also freopen, fopen64),
    open(...)/openat(...)/creat(...) with O_CREAT, std::ofstream and std::fstream;
  - a raw read of a file: fopen(..., "r...") and std::ifstream;
  - a raw parse of a configuration file by its path: toml::parse(<path>) with the path as its
    only argument, and toml_parse_file(<path>);
  - a folder made raw: mkdir, mkdirat, std::filesystem::create_directories/create_directory;
  - a program started raw: posix_spawn(p), exec*, popen, system.

A stream the user names on the command line, in an environment variable or in a debug-server
request keeps following the path given, as such a path should, and a file that is data (a disc
image, a save, a card) rather than configuration is read as data: those files are listed, each
with its reason, in scripts/file_door_exceptions.txt. A listed file still fails on a raw read
whose call names a configuration file (an .ini, .toml, .cfg or .verified file, the translations
or the theme): configuration is read through the door wherever it is read. And each TOML reader
by path in src/config/toml_read.cpp must take its text from the door. Each fault is printed as
file:line and the matched text; the exit status is 1 when there is one. --list prints the
allowed matches as well.
"""
import argparse
import os
import re
import sys

SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp", ".inc")
# toml_parse_file is caught under any namespace qualifier (CorvantixV4::toml_parse_file); the system
# calls only bare or std::/:: qualified, so a member call such as file.open( is not taken for one.
CALL = re.compile(r"(?:(?<![\w.>:])(?:std::|::)?|(?<![\w.>:])(?:\w+::)+(?=toml_parse_file))"
                  r"(fopen|fopen64|freopen|open|openat|creat|toml_parse_file|mkdir|mkdirat|popen|system|"
                  r"posix_spawn|posix_spawnp|execv|execvp|execvpe|execve|execl|execlp|execle|fexecve)\s*\(|"
                  r"\btoml::parse\s*\(|\bstd::(ofstream|fstream|ifstream)\b|"
                  r"(?:\bstd::filesystem::|\bfs::|(?<![\w.>:]))(create_directories|create_directory)\s*\(")
WRITE_MODE = re.compile(r'^\s*"(?:[wa]|r[bt]?\+)')
READ_MODE = re.compile(r'^\s*"r')
PROGRAM_STARTS = ("popen", "system", "posix_spawn", "posix_spawnp", "execv", "execvp", "execvpe", "execve", "execl",
                  "execlp", "execle", "fexecve")
# What names a configuration file in a read's call or on its line: such a read goes through the
# configuration door even in a file listed for reading data.
CONFIG_NAME = re.compile(r'\.(?:ini|toml|cfg|verified)\b|translations|theme_|config_path|settings_path', re.I)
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
    return bool(re.search(r"(\bvalue|\bint|\bFILE\s*\*|\bbool|\bvoid)$", before))


def line_text(text, at):
    start = text.rfind("\n", 0, at) + 1
    end = text.find("\n", at)
    return text[start:end if end >= 0 else len(text)]


def faults_in(text):
    """(line, kind, matched text, names configuration) for each raw open in one file's text."""
    clean = strip_comments_and_strings(text)
    # Calls are looked for outside strings; their arguments (a mode is a string) are read with them.
    blank = re.sub(r'"(?:[^"\\\n]|\\.)*"', lambda q: '"' + " " * (len(q.group(0)) - 2) + '"', clean)
    found = []
    for m in CALL.finditer(blank):
        name = m.group(1)
        line = clean.count("\n", 0, m.start()) + 1
        if m.group(2) == "ifstream":
            found.append((line, "raw read stream", m.group(0), bool(CONFIG_NAME.search(line_text(clean, m.start())))))
            continue
        if m.group(2):  # std::ofstream / std::fstream
            found.append((line, "raw write stream", m.group(0), False))
            continue
        if m.group(3):  # std::filesystem::create_directories / create_directory
            if is_declaration(clean, m.start()):
                continue
            args, end = arguments(clean, m.end() - 1)
            shown = " ".join(clean[m.start():end + 1].split())
            found.append((line, "folder made raw", shown, False))
            continue
        args, end = arguments(clean, m.end() - 1)
        shown = " ".join(clean[m.start():end + 1].split())
        if args is None or is_declaration(clean, m.start()):
            continue
        if name in ("fopen", "fopen64", "freopen"):
            if len(args) >= 2 and WRITE_MODE.match(args[1]):
                found.append((line, "raw open for writing", shown, False))
            elif len(args) >= 2 and READ_MODE.match(args[1]):
                names_config = bool(CONFIG_NAME.search(shown) or CONFIG_NAME.search(line_text(clean, m.start())))
                found.append((line, "raw open for reading", shown, names_config))
        elif name in ("open", "openat", "creat"):
            if name == "creat" or any("O_CREAT" in a for a in args[1:]):
                found.append((line, "raw create", shown, False))
        elif name in ("mkdir", "mkdirat"):
            found.append((line, "folder made raw", shown, False))
        elif name in PROGRAM_STARTS:
            found.append((line, "program started raw", shown, False))
        elif name == "toml_parse_file":
            found.append((line, "configuration parsed by path", shown, False))
        elif len(args) == 1 and args[0]:  # toml::parse(path)
            found.append((line, "configuration parsed by path", shown, False))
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
    """{file relative to the root: reason} from the list (a file, blanks, then its reason)."""
    allowed = {}
    if not os.path.exists(path):
        return allowed
    with open(path, encoding="utf-8") as f:
        for n, raw in enumerate(f, 1):
            line = raw.strip()
            if not line or line.startswith("#"):
                continue
            parts = line.split(None, 1)
            if len(parts) < 2:
                sys.exit("check_file_doors: %s:%d: an entry names a file and its reason" % (path, n))
            allowed[parts[0]] = parts[1]
    return allowed


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--root", default=os.path.dirname(here), help="the tree holding src/ (default: this checkout)")
    ap.add_argument("--exceptions", default=None, help="the list of user-named streams")
    ap.add_argument("--list", action="store_true", help="print the allowed matches too")
    opts = ap.parse_args()
    exceptions = opts.exceptions or os.path.join(opts.root, "scripts", "file_door_exceptions.txt")
    allowed = read_exceptions(exceptions)
    src = os.path.join(opts.root, "src")
    if not os.path.isdir(src):
        sys.exit("check_file_doors: no src/ under %s" % opts.root)
    faults, kept, seen = [], [], set()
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
                    if rel in allowed and names_config:
                        faults.append(entry + " (a configuration file: read it through platform/config_door.h)")
                        seen.add(rel)
                        continue
                    (kept if rel in allowed else faults).append(entry)
                    if rel in allowed:
                        seen.add(rel)
                if rel == "src/config/toml_read.cpp":
                    for line, reader in door_reader_faults(text):
                        faults.append("%s:%d: configuration read past the door: %s does not take its text from "
                                      "the configuration door" % (rel, line, reader))
    for rel in sorted(set(allowed) - seen):
        print("check_file_doors: %s lists %s, which opens nothing raw any more" % (exceptions, rel))
    if opts.list:
        for k in kept:
            print("allowed: " + k)
    for f in faults:
        print(f)
    if faults:
        print("check_file_doors: %d raw open(s) outside src/platform/: write through "
              "platform/atomic_file.h, read configuration through platform/config_door.h, make folders "
              "with platform/writable_folder.h and start programs through platform/process.h, or list a "
              "user-named stream or a data file in %s" % (len(faults), os.path.relpath(exceptions, opts.root)))
        return 1
    print("check_file_doors: no raw open outside src/platform/ (%d user-named stream(s) allowed)" % len(kept))
    return 0


if __name__ == "__main__":
    sys.exit(main())
