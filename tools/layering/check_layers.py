#!/usr/bin/env python3
"""Checks every #include "..." of the sources against the folder layering in docs/layers.txt.

  check_layers.py [--root DIR] [--layers FILE] [--doc FILE]   check; exit 1 with one line per fault
  check_layers.py --print-table                               the table docs/architecture.md shows

With --doc, the table between the markers in that file must be the one the layers file gives.
"""
import argparse
import os
import re
import sys

SOURCE_SUFFIXES = (".cpp", ".h", ".c", ".hpp")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
BEGIN, END = "<!-- layers: begin -->", "<!-- layers: end -->"


def read_layers(path):
    """The folders in their order, each with what it may include; faults in the list itself."""
    order, allowed, faults = [], {}, []
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            line = raw.split("#", 1)[0].strip()
            if not line:
                continue
            folder, sep, rest = line.partition(":")
            folder = folder.strip()
            if not sep or not folder:
                faults.append(f"{path}:{number}: not 'folder: folders'")
                continue
            deps = rest.split()
            for dep in deps:
                if dep != "*" and dep not in allowed:
                    faults.append(f"{path}:{number}: {folder} may include {dep}, which is not on an earlier line")
            if folder in allowed:
                faults.append(f"{path}:{number}: {folder} is listed twice")
            order.append(folder)
            allowed[folder] = deps
    return order, allowed, faults


def folder_of(path, folders):
    """The longest declared folder that holds `path` ("tests/*" holds everything under tests/)."""
    best = None
    for folder in folders:
        prefix = folder[:-1] if folder.endswith("/*") else folder + "/"
        if path.startswith(prefix) and (best is None or len(prefix) > len(best[1])):
            best = (folder, prefix)
    return best[0] if best else None


def sources(root, tops):
    for top in sorted(tops):
        base = os.path.join(root, top)
        for dirpath, dirnames, filenames in os.walk(base):
            dirnames.sort()
            for name in sorted(filenames):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.relpath(os.path.join(dirpath, name), root).replace(os.sep, "/")


def check(root, layers_path):
    order, allowed, faults = read_layers(layers_path)
    tops = {folder.split("/", 1)[0] for folder in order}
    for rel in sources(root, tops):
        own = folder_of(rel, order)
        if own is None:
            faults.append(f"{rel}: its folder is not in {os.path.basename(layers_path)}")
            continue
        with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m or "/" not in m.group(1):
                    continue  # a file next to the includer
                target = folder_of(m.group(1), order)
                if target is None:
                    if m.group(1).split("/", 1)[0] in tops:
                        faults.append(f"{rel}:{number}: includes {m.group(1)}, whose folder is not declared")
                    continue
                deps = allowed[own]
                if target == own or "*" in deps or target in deps:
                    continue
                faults.append(f"{rel}:{number}: includes {m.group(1)}: {own}/ may not include {target}/")
    return faults


def table(layers_path):
    order, allowed, _ = read_layers(layers_path)
    rows = ["| folder | may include |", "|---|---|"]
    for folder in order:
        deps = allowed[folder]
        shown = "any folder" if deps == ["*"] else ", ".join(f"`{d}/`" for d in deps) or "—"
        rows.append(f"| `{folder}/` | {shown} |" if not folder.endswith("*") else f"| `{folder}` | {shown} |")
    return "\n".join(rows)


def check_doc(doc_path, layers_path):
    with open(doc_path, encoding="utf-8") as f:
        text = f.read()
    if BEGIN not in text or END not in text:
        return [f"{doc_path}: no {BEGIN} ... {END} block"]
    shown = text.split(BEGIN, 1)[1].split(END, 1)[0].strip()
    if shown != table(layers_path):
        return [f"{doc_path}: the layering table is not the one {layers_path} gives "
                f"(tools/layering/check_layers.py --print-table)"]
    return []


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", default=os.path.normpath(os.path.join(here, "..", "..")))
    parser.add_argument("--layers")
    parser.add_argument("--doc")
    parser.add_argument("--print-table", action="store_true")
    args = parser.parse_args()
    layers = args.layers or os.path.join(args.root, "docs", "layers.txt")
    if args.print_table:
        print(table(layers))
        return 0
    faults = check(args.root, layers)
    if args.doc:
        faults += check_doc(args.doc, layers)
    for fault in faults:
        print(fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
