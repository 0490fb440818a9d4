#!/usr/bin/env python3
"""Keeps every file the program writes, and every configuration file it parses, behind its door.

Files the program writes beside itself or in the player's folders go through the write door
(src/platform/atomic_file.*: PrivateTemporary, replace_file_contents); configuration is read
through the configuration door (src/platform/config_door.*). Outside src/platform/ this fails on a
raw open for writing or a raw parse of a configuration file by its path:

  - fopen(..., "w...") or fopen(..., "a...") (also freopen, fopen64),
  - open(...)/openat(...)/creat(...) with O_CREAT,
  - std::ofstream (and std::fstream, which can write),
  - toml::parse(<path>) with the path as its only argument, and toml_parse_file(<path>).

A stream the user names on the command line or in an environment variable keeps following the
path given, as such a path should: those files are listed, each with its reason, in
scripts/file_door_exceptions.txt. Each fault is printed as file:line and the matched text; the
exit status is 1 when there is one. --list prints the allowed matches as well.
"""
import argparse
import os
import re
import sys

SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp", ".inc")
# toml_parse_file is caught under any namespace qualifier (CorvantixV4::toml_parse_file); the system
# calls only bare or std::/:: qualified, so a member call such as file.open( is not taken for one.
CALL = re.compile(r"(?:(?<![\w.>:])(?:std::|::)?|(?<![\w.>:])(?:\w+::)+(?=toml_parse_file))"
                  r"(fopen|fopen64|freopen|open|openat|creat|toml_parse_file)\s*\(|"
                  r"\btoml::parse\s*\(|\bstd::(ofstream|fstream)\b")
WRITE_MODE = re.compile(r'^\s*"[wa]')


def strip_comments_and_strings(text):
    """The text with comments blanked and strings kept whole, lines and offsets kept."""
    out, i, n = [], 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("".join(ch if ch == "\n" else " " for ch in text[i:j]))
            i = j
        elif c == '"' or c == "'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(text[i:j + 1])
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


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


def faults_in(text):
    """(line, kind, matched text) for each raw open in one file's text."""
    clean = strip_comments_and_strings(text)
    # Calls are looked for outside strings; their arguments (a mode is a string) are read with them.
    blank = re.sub(r'"(?:[^"\\\n]|\\.)*"', lambda q: '"' + " " * (len(q.group(0)) - 2) + '"', clean)
    found = []
    for m in CALL.finditer(blank):
        name = m.group(1)
        line = clean.count("\n", 0, m.start()) + 1
        if m.group(2):  # std::ofstream / std::fstream
            found.append((line, "raw write stream", m.group(0)))
            continue
        args, end = arguments(clean, m.end() - 1)
        shown = " ".join(clean[m.start():end + 1].split())
        if args is None or is_declaration(clean, m.start()):
            continue
        if name in ("fopen", "fopen64", "freopen"):
            if len(args) >= 2 and WRITE_MODE.match(args[1]):
                found.append((line, "raw open for writing", shown))
        elif name in ("open", "openat", "creat"):
            if name == "creat" or any("O_CREAT" in a for a in args[1:]):
                found.append((line, "raw create", shown))
        elif name == "toml_parse_file":
            found.append((line, "configuration parsed by path", shown))
        elif len(args) == 1 and args[0]:  # toml::parse(path)
            found.append((line, "configuration parsed by path", shown))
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
    for folder, dirs, files in os.walk(src):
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
            for line, kind, shown in faults_in(text):
                (kept if rel in allowed else faults).append("%s:%d: %s: %s" % (rel, line, kind, shown))
                if rel in allowed:
                    seen.add(rel)
    for rel in sorted(set(allowed) - seen):
        print("check_file_doors: %s lists %s, which opens nothing raw any more" % (exceptions, rel))
    if opts.list:
        for k in kept:
            print("allowed: " + k)
    for f in faults:
        print(f)
    if faults:
        print("check_file_doors: %d raw open(s) outside src/platform/: write through "
              "platform/atomic_file.h or read through platform/config_door.h, or list a user-named "
              "stream in %s" % (len(faults), os.path.relpath(exceptions, opts.root)))
        return 1
    print("check_file_doors: no raw open outside src/platform/ (%d user-named stream(s) allowed)" % len(kept))
    return 0


if __name__ == "__main__":
    sys.exit(main())
