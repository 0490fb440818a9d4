#!/usr/bin/env python3
"""Keeps the folders of src/ in one direction of dependency.

The layer table is the one in README.md's Layout section (between the "layers" markers): each
row is a layer, the lowest first, and names its folders. Every `#include "folder/..."` in src/
must name a folder of the same layer or a lower one, and the folders must not include each other
in a circle, even within one layer. An include that must go against that is listed, with its
reason, in scripts/layer_exceptions.txt.

Prints each fault as file:line and exits 1 when there is one; prints the figures with --stats.
"""
import argparse
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"/]+)/[^"]+"')
SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp", ".inc")


def read_layers(readme):
    """Layer number of each folder, from the README's table (lowest layer first)."""
    layers, inside = {}, False
    with open(readme, encoding="utf-8") as f:
        for line in f:
            if "<!-- layers: begin -->" in line:
                inside = True
            elif "<!-- layers: end -->" in line:
                break
            elif inside and line.startswith("|") and not set(line.strip()) <= set("|- "):
                cells = [c.strip() for c in line.strip().strip("|").split("|")]
                if len(cells) < 2 or not cells[0].isdigit():
                    continue
                for folder in re.findall(r"`([^`/]+)`", cells[1]):
                    if folder in layers:
                        sys.exit("check_layers: folder %s is in two layers of %s" % (folder, readme))
                    layers[folder] = int(cells[0])
    if not layers:
        sys.exit("check_layers: no layer table between the layers markers of %s" % readme)
    return layers


def read_exceptions(path):
    """(file, included folder/header) pairs allowed against the layers, each with its reason."""
    allowed = {}
    if not os.path.exists(path):
        return allowed
    with open(path, encoding="utf-8") as f:
        for n, line in enumerate(f, 1):
            body = line.strip()
            if not body or body.startswith("#"):
                continue
            entry, _, reason = body.partition("#")
            parts = entry.split()
            if len(parts) != 2 or not reason.strip():
                sys.exit("check_layers: %s:%d: want 'src/file included/header.h  # reason'" % (path, n))
            allowed[(parts[0], parts[1])] = reason.strip()
    return allowed


def scan_includes(src):
    """Every quoted include of a source file under src/: (file, line, included path)."""
    for dirpath, dirnames, filenames in os.walk(src):
        dirnames.sort()
        for name in sorted(filenames):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.join(dirpath, name)
            with open(path, encoding="utf-8", errors="replace") as f:
                for n, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if m:
                        yield path, n, line.split('"')[1]


def cycles(edges):
    """The groups of folders that include each other round a circle (strongly connected)."""
    index, low, stack, on, out = {}, {}, [], set(), []

    def visit(v):
        index[v] = low[v] = len(index)
        stack.append(v)
        on.add(v)
        for w in sorted(edges.get(v, ())):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            group = []
            while True:
                w = stack.pop()
                on.discard(w)
                group.append(w)
                if w == v:
                    break
            if len(group) > 1:
                out.append(sorted(group))

    for v in sorted(edges):
        if v not in index:
            visit(v)
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    ap.add_argument("--stats", action="store_true", help="print the include figures too")
    args = ap.parse_args()
    root = os.path.abspath(args.root)
    src = os.path.join(root, "src")
    layers = read_layers(os.path.join(root, "README.md"))
    allowed = read_exceptions(os.path.join(root, "scripts", "layer_exceptions.txt"))

    faults, used = [], set()
    edges, first_include, pair_counts = {}, {}, {}
    folders = sorted(d for d in os.listdir(src) if os.path.isdir(os.path.join(src, d)))
    for folder in folders:
        if folder not in layers:
            faults.append("src/%s: folder has no layer in README.md's layer table" % folder)
    for path, line, included in scan_includes(src):
        rel = os.path.relpath(path, root)
        here, there = rel.split(os.sep)[1], included.split("/")[0]
        if there == here or not os.path.isdir(os.path.join(src, there)):
            continue
        if (rel, included) in allowed:
            used.add((rel, included))
            continue
        pair_counts[(here, there)] = pair_counts.get((here, there), 0) + 1
        if here not in layers or there not in layers:
            continue
        if layers[there] > layers[here]:
            faults.append("%s:%d: includes %s: layer %d (%s) reaches up to layer %d (%s)"
                          % (rel, line, included, layers[here], here, layers[there], there))
        elif layers[there] == layers[here]:
            # Any circle without an upward include lies within one layer.
            edges.setdefault(here, set()).add(there)
            first_include.setdefault((here, there), "%s:%d" % (rel, line))
    for group in cycles(edges):
        circle = ", ".join("%s -> %s (%s)" % (a, b, first_include[(a, b)])
                           for a in group for b in group if (a, b) in first_include)
        faults.append("folders include each other in a circle: %s: %s" % (" ".join(group), circle))
    for key in sorted(set(allowed) - used):
        faults.append("scripts/layer_exceptions.txt: %s %s is allowed but no longer included: remove it" % key)

    if args.stats:
        mutual = sum(1 for (a, b) in pair_counts if a < b and (b, a) in pair_counts)
        print("check_layers: %d folders, %d folder pairs include each other, %d exceptions"
              % (len(folders), mutual, len(allowed)))
    for fault in faults:
        print(fault)
    if faults:
        print("check_layers: %d faults against the layer table in README.md" % len(faults))
        return 1
    print("check_layers: every include goes down or sideways; no folders include each other in a circle")
    return 0


if __name__ == "__main__":
    sys.exit(main())
