#!/usr/bin/env python3
"""Fails when two folders of a source tree include each other.

Each quoted #include "Folder/File.h" in a file below <root>/<Folder2>/ is an edge
Folder2 -> Folder, where Folder is a folder of <root>. A pair of folders joined both ways
cannot be read, built or tested one before the other, so any such pair is reported with
the files that make each direction.

Ties named in a --known file (one "A <-> B" a line, # for comments) are still listed
but pass; a known tie that is gone fails too, so that the file only ever shrinks.

Usage: check_folder_ties.py ROOT [--known FILE]
"""

import os
import re
import sys

from source_files import read_sources

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"/]+)/[^"]+"', re.MULTILINE)


def folder_edges(root):
    """Maps (from, to) folder pairs to the files that include across them."""
    folders = {d for d in os.listdir(root) if os.path.isdir(os.path.join(root, d))}
    edges = {}
    for folder in sorted(folders):
        for path, text in read_sources(os.path.join(root, folder)):
            for target in INCLUDE.findall(text):
                if target in folders and target != folder:
                    edges.setdefault((folder, target), []).append(os.path.relpath(path, root))
    return edges


def read_known(path):
    """The ties a --known file names, each as a sorted pair of folders."""
    known = set()
    with open(path, encoding='utf-8') as listing:
        for line in listing:
            line = line.split('#', 1)[0].strip()
            if line:
                a, b = (part.strip() for part in line.split('<->'))
                known.add(tuple(sorted((a, b))))
    return known


def main(argv):
    args = argv[1:]
    known = set()
    if len(args) == 3 and args[1] == '--known':
        known = read_known(args[2])
        args = args[:1]
    if len(args) != 1 or not os.path.isdir(args[0]):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    root = args[0]
    edges = folder_edges(root)
    ties = sorted((a, b) for (a, b) in edges if a < b and (b, a) in edges)
    for a, b in ties:
        print(f'{a} <-> {b}{" (known)" if (a, b) in known else ""}')
        print(f'  {a} -> {b}: {", ".join(sorted(set(edges[(a, b)])))}')
        print(f'  {b} -> {a}: {", ".join(sorted(set(edges[(b, a)])))}')
    for a, b in sorted(known - set(ties)):
        print(f'{a} <-> {b} is known but gone: take it off the list')
    new = [tie for tie in ties if tie not in known]
    print(f'{len(ties)} two-way ties among the folders of {root}, {len(new)} new')
    return 1 if new or known - set(ties) else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
