#!/usr/bin/env python3
"""Finds the functions of src/ that the program never reaches.

A function is one declared in a header of src/ (a name written where a declaration or a
definition stands, followed by its parameter list). It is unreached when src/ names it nowhere
but where it is declared and defined: either nothing names it at all ("nothing calls"), or only
tests/, bench/, fuzz/ or tools/ do ("only tests call"). A step built for the player but called
only by a test is not built: give it its caller on the player's road, remove it, or, when it is
honest that the program never calls it (an entry a mod plugin or a test calls by design, ...),
list it with its reason in scripts/unreached_functions.txt.

The scan is by tokens (comments and string literals taken out), not by a compiler: a name that
src/ writes anywhere else (a call, a function pointer, a table, a macro's body) counts as reached.

Exits 1 when an unreached name is not in the list, or when a listed name is reached now or gone
(stale: take it out of the list). --print-new prints the names to add, in the list's format;
--update writes them into a section of their own ("pending triage: found by --update") and takes the
stale ones out; --all prints every unreached name, listed or not, with where it is defined.
"""
import argparse
import os
import re
import sys

SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp", ".inc")
HEADER_SUFFIXES = (".h", ".hpp")
# Where a test, a bench, a fuzz target or a tool may call a function of src/.
TEST_FOLDERS = ("tests", "bench", "fuzz", "tools")
LIST = os.path.join("scripts", "unreached_functions.txt")
PENDING_HEADER = "## pending triage: found by --update; give each a caller, remove it or a reason"

TOKEN = re.compile(r"""
    (?P<raw>R"(?P<delim>[^ ()\\\n]{0,16})\((?:.|\n)*?\)(?P=delim)")
  | (?P<comment>//[^\n]*|/\*(?:.|\n)*?\*/)
  | (?P<string>"(?:\\.|[^"\\\n])*"|'(?:\\.|[^'\\\n])*')
  | (?P<pre>^[ \t]*\#[ \t]*\w+)
  | (?P<ident>[A-Za-z_]\w*)
  | (?P<punct>::|->|&&|[^\sA-Za-z_0-9])
    """, re.VERBOSE | re.MULTILINE)

# Words before a name that make it a call or an expression, not a declaration.
NOT_A_TYPE = {
    "return", "case", "else", "new", "delete", "throw", "co_return", "co_await", "co_yield",
    "sizeof", "alignof", "decltype", "typeid", "noexcept", "not", "and", "or", "do", "goto",
    "if", "while", "for", "switch", "catch", "using", "typedef", "operator", "static_assert",
    "define", "template", "typename",
}
KEYWORDS = NOT_A_TYPE | {
    "void", "int", "char", "bool", "float", "double", "long", "short", "unsigned", "signed",
    "auto", "const", "static", "inline", "extern", "constexpr", "virtual", "explicit", "struct",
    "class", "union", "enum", "namespace", "public", "private", "protected", "friend",
    "volatile", "register", "mutable", "override", "final", "default", "this", "true", "false",
    "nullptr", "static_cast", "dynamic_cast", "reinterpret_cast", "const_cast", "alignas",
    "thread_local", "consteval", "constinit", "requires", "concept", "export", "asm",
}


def tokens(text):
    """(kind, value, line) of each token but comments; a string is kept as one token."""
    line = 1
    pos = 0
    for m in TOKEN.finditer(text):
        line += text.count("\n", pos, m.start())
        pos = m.start()
        kind = m.lastgroup
        if kind == "delim":
            kind = "raw"
        if kind == "comment":
            continue
        yield kind, m.group(kind if kind != "raw" else 0), line


def files_under(root, folder):
    top = os.path.join(root, folder)
    for dirpath, dirnames, filenames in os.walk(top):
        dirnames.sort()
        for name in sorted(filenames):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.join(dirpath, name)


def read(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def scan_src(root):
    """The names declared in headers of src/, where each is defined, and every other naming.

    Returns (declared, defined, named): declared[name] = first (file, line) in a header;
    defined[name] = [(file, line)] outside headers (or inline in one); named[name] = count of
    namings that are not a declaration or a definition."""
    declared, defined, named = {}, {}, {}
    for path in files_under(root, "src"):
        rel = os.path.relpath(path, root)
        header = path.endswith(HEADER_SUFFIXES)
        toks = list(tokens(read(path)))
        pre_line = -1
        for i, (kind, value, line) in enumerate(toks):
            if kind == "pre":
                pre_line = line
                continue
            if kind != "ident":
                continue
            nxt = toks[i + 1][1] if i + 1 < len(toks) else ""
            if value in KEYWORDS:
                continue
            if nxt != "(" or line == pre_line:
                named[value] = named.get(value, 0) + 1
                continue
            # Walk back over a qualifier chain (a::b::name); a destructor's tilde is no type.
            j = i - 1
            while j >= 1 and toks[j][1] == "::" and toks[j - 1][0] == "ident":
                j -= 2
            if j >= 0 and toks[j][1] == "::":
                j -= 1
            prev_kind, prev = (toks[j][0], toks[j][1]) if j >= 0 else ("punct", ";")
            is_decl = ((prev_kind == "ident" and prev not in NOT_A_TYPE)
                       or prev in ("*", "&", "&&", ">")) and prev != "~"
            if is_decl and prev in ("*", "&", "&&") and operand_before(toks, j):
                is_decl = False  # `a && f(x)`, `n * f(x)`: an operator, not a pointer or reference
            if not is_decl:
                named[value] = named.get(value, 0) + 1
                continue
            ends = decl_end(toks, i + 1)
            if ends == ";" and header:
                declared.setdefault(value, (rel, line))
            elif ends == "{":
                defined.setdefault(value, []).append((rel, line))
                if header:
                    declared.setdefault(value, (rel, line))
            else:
                # `T x(a, b);` in a body, or a member initialiser: a naming, not a declaration.
                named[value] = named.get(value, 0) + 1
    return declared, defined, named


# Tokens after which a name starts an operand: `x` in `(x && f(y))` or `return x * f(y)`.
OPERAND_AFTER = {".", "->", "(", "[", "return", "=", "&&", "||", "!", "?", "==", "!=", "+", "-",
                 "|", "^", "%", "/", "~", "case"}


def operand_before(toks, j):
    """True when the `*`, `&` or `&&` at j stands between two operands: what precedes it closes
    an expression (a call's `)`, a number, a string) or is a name that itself follows an operator.
    A declaration's type (`T&& f(`, `const T* f(`) follows a statement's start, a qualifier or
    a template's brackets instead."""
    if j < 1:
        return False
    kind, value, _ = toks[j - 1]
    if value in (")", "]") or kind in ("string", "raw") or value[:1].isdigit():
        return True
    if kind != "ident" or value in KEYWORDS:
        return False
    return j >= 2 and toks[j - 2][1] in OPERAND_AFTER


def decl_end(toks, k):
    """After the parameter list opening at k: ';' for a declaration, '{' for a definition, or
    None when what follows is neither (an object built with arguments, an expression)."""
    depth = 0
    n = len(toks)
    while k < n:
        v = toks[k][1]
        if v == "(":
            depth += 1
        elif v == ")":
            depth -= 1
            if depth == 0:
                break
        k += 1
    k += 1
    # Qualifiers, a trailing return type, `= 0`, `= default`, attributes, a constructor's
    # initialiser list: all may stand between the list and the ';' or the body.
    paren = 0
    while k < n:
        kind, v, _ = toks[k]
        if paren:
            paren += {"(": 1, ")": -1}.get(v, 0)
        elif v == "(":
            paren = 1
        elif v == ";":
            return ";"
        elif v == "{":
            return "{"
        elif v in (",", ")", "}") or kind in ("string", "raw"):
            return None
        elif v == "=":
            nxt = toks[k + 1][1] if k + 1 < n else ""
            return ";" if nxt in ("0", "default", "delete") else None
        k += 1
    return None


def scan_others(root):
    """How often each name is written in tests/, bench/, fuzz/ and tools/."""
    named = {}
    for folder in TEST_FOLDERS:
        for path in files_under(root, folder):
            for kind, value, _ in tokens(read(path)):
                if kind == "ident":
                    named[value] = named.get(value, 0) + 1
    return named


def unreached(root):
    """{name: (kind, where)}: kind "nothing calls" or "only tests call"."""
    declared, defined, named = scan_src(root)
    others = scan_others(root)
    out = {}
    for name, where in declared.items():
        if named.get(name, 0):
            continue
        defs = defined.get(name, [])
        # A name declared but never defined is an entry served elsewhere (a plugin's, a guest's).
        if not defs:
            continue
        place = "%s:%d" % defs[0] if defs else "%s:%d" % where
        kind = "only tests call" if others.get(name, 0) else "nothing calls"
        out[name] = (kind, place)
    return out


def read_list(path):
    """[(name, section, reason, line)] of the list; sections start with '## reason'."""
    entries = []
    if not os.path.exists(path):
        return entries
    section = None
    with open(path, encoding="utf-8") as f:
        for n, raw in enumerate(f, 1):
            body = raw.strip()
            if body.startswith("## "):
                section = body[3:].strip()
                continue
            if not body or body.startswith("#"):
                continue
            name, _, reason = body.partition("#")
            name, reason = name.strip(), reason.strip() or section
            if not re.fullmatch(r"[A-Za-z_]\w*", name) or not reason:
                sys.exit("check_reach: %s:%d: want 'name  # reason' under a '## reason' section"
                         % (path, n))
            entries.append((name, section, reason, n))
    return entries


def pending(section):
    return section is not None and section.lower().startswith("pending")


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    ap.add_argument("--print-new", action="store_true",
                    help="print the unlisted names in the list's format, and the stale ones")
    ap.add_argument("--update", action="store_true",
                    help="take the stale names out of the list and add the new ones to its "
                         "pending-triage section")
    ap.add_argument("--all", action="store_true", help="print every unreached name, listed or not")
    args = ap.parse_args()
    root = os.path.abspath(args.root)
    if not os.path.isdir(os.path.join(root, "src")):
        sys.exit("check_reach: no src/ under %s" % root)
    list_path = os.path.join(root, LIST)
    found = unreached(root)
    entries = read_list(list_path)
    listed = {}
    faults = []
    for name, section, reason, n in entries:
        if name in listed:
            faults.append("%s:%d: %s is listed twice (also line %d)" % (LIST, n, name, listed[name][3]))
        listed.setdefault(name, (name, section, reason, n))
    new = sorted(n for n in found if n not in listed)
    stale = sorted(n for n in listed if n not in found)

    if args.all:
        for name in sorted(found):
            kind, place = found[name]
            print("%-48s %-16s %s" % (name, kind, place))
        return 0
    if args.print_new or args.update:
        lines = new_lines(found, new)
        if args.print_new:
            for line in lines:
                print(line)
            for name in stale:
                print("# stale, take out: %s (%s:%d)" % (name, LIST, listed[name][3]))
        if args.update:
            update_list(list_path, stale, lines)
            print("check_reach: %d new names added to the pending-triage section of %s, "
                  "%d stale names taken out" % (len(new), LIST, len(stale)))
        return 0

    for name in new:
        kind, place = found[name]
        faults.append("%s: %s, defined at %s: %s. Call it on the program's road, remove it, or "
                      "list it in %s with its reason" % (name, kind, place,
                                                         "src/ never names it, and no test either"
                                                         if kind == "nothing calls" else
                                                         "src/ never names it, only tests, benches "
                                                         "or tools do", LIST))
    for name in stale:
        faults.append("%s:%d: %s is listed but %s: take it out of the list"
                      % (LIST, listed[name][3], name,
                         "src/ calls it now" if name_exists(root, name) else "it is gone"))
    counts = {}
    for name in found:
        counts[found[name][0]] = counts.get(found[name][0], 0) + 1
    waiting = sum(1 for e in listed.values() if pending(e[1]))
    print("check_reach: %d unreached functions (%d nothing calls, %d only tests call); "
          "%d listed with a reason, %d of them pending triage"
          % (len(found), counts.get("nothing calls", 0), counts.get("only tests call", 0),
             len(listed), waiting))
    for fault in faults:
        print(fault)
    if faults:
        print("check_reach: %d faults (--print-new prints the new names in the list's format)"
              % len(faults))
        return 1
    print("check_reach: every unreached function of src/ is listed with its reason")
    return 0


def name_exists(root, name):
    pat = re.compile(r"\b%s\b" % re.escape(name))
    return any(pat.search(read(p)) for p in files_under(root, "src"))


def new_lines(found, new):
    """The new names as list lines, those nothing calls first, each with where it is defined."""
    lines = []
    for kind in ("nothing calls", "only tests call"):
        names = [n for n in new if found[n][0] == kind]
        if not names:
            continue
        lines.append("# %s:" % kind)
        for name in names:
            lines.append("%-44s # TRIAGE (%s, %s)" % (name, kind, found[name][1]))
    return lines


def update_list(path, stale, lines):
    text = read(path) if os.path.exists(path) else ""
    kept = []
    pat = re.compile(r"^\s*([A-Za-z_]\w*)\s*(#|$)")
    gone = set(stale)
    for line in text.splitlines():
        m = pat.match(line)
        if m and m.group(1) in gone:
            continue
        kept.append(line)
    names = [l for l in lines if not l.startswith("# ")]
    if names:
        if PENDING_HEADER not in kept:
            kept += ["", PENDING_HEADER]
        # The names go at the end of the pending section, before the next section if any.
        at = kept.index(PENDING_HEADER) + 1
        while at < len(kept) and not kept[at].startswith("## "):
            at += 1
        while kept[at - 1].strip() == "":
            at -= 1
        kept[at:at] = names
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(kept).rstrip("\n") + "\n")


if __name__ == "__main__":
    sys.exit(main())
