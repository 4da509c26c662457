#!/usr/bin/env python3
"""Fails on a bare throw in the given folders of a source tree.

Every throw of these layers goes through QUARN_THROW(expression), and a catch block that
passes its exception on uses QUARN_RETHROW(), so that a developer trace shows where each
failure starts. Any other `throw` statement (comments and string literals aside) is reported
with its file, line and text, its whitespace collapsed.

Throws named in a --known file stay but pass. Each line there is
    path | reason | statement
with the path relative to ROOT and the statement as this script prints it (# starts a
comment line); a line allows one such statement in that file, so a file with two of them is
listed twice. A listed statement that is gone fails too, so that the file only ever shrinks.

Usage: check_bare_throws.py ROOT FOLDER... [--known FILE]
"""

import os
import re
import sys

from source_files import read_sources

THROW = re.compile(r'\bthrow\b')
OPENING = '([{'
CLOSING = ')]}'


def mask(text):
    """The text with comments blanked and the insides of literals replaced, same length.

    Newlines stay, so that line numbers can still be counted on the result.
    """
    out = list(text)
    i, n = 0, len(text)
    while i < n:
        if text.startswith('//', i):
            end = text.find('\n', i)
            end = n if end < 0 else end
            out[i:end] = ' ' * (end - i)
            i = end
        elif text.startswith('/*', i):
            end = text.find('*/', i + 2)
            end = n if end < 0 else end + 2
            for k in range(i, end):
                if text[k] != '\n':
                    out[k] = ' '
            i = end
        elif text[i] in '"\'':
            quote, j = text[i], i + 1
            while j < n and text[j] != quote and text[j] != '\n':
                j += 2 if text[j] == '\\' else 1
            for k in range(i + 1, min(j, n)):
                out[k] = '_'
            i = j + 1
        else:
            i += 1
    return ''.join(out)


def normalize(text, masked):
    """The statement with runs of whitespace made one space, none inside brackets' edges.

    Whitespace inside literals is kept as it is.
    """
    out = []
    i = 0
    while i < len(text):
        if masked[i].isspace() and text[i].isspace():
            j = i
            while j < len(text) and masked[j].isspace() and text[j].isspace():
                j += 1
            after = masked[j] if j < len(text) else ''
            before = out[-1] if out else ''
            if before and before not in OPENING and after not in CLOSING + ';,':
                out.append(' ')
            i = j
        else:
            out.append(text[i])
            i += 1
    return ''.join(out)


def bare_throws(text):
    """(line, statement) for each throw statement of a source text."""
    masked = mask(text)
    found = []
    for hit in THROW.finditer(masked):
        depth, end = 0, hit.start()
        while end < len(masked):
            char = masked[end]
            if char in OPENING:
                depth += 1
            elif char in CLOSING:
                depth -= 1
            elif char == ';' and depth <= 0:
                break
            end += 1
        line = masked.count('\n', 0, hit.start()) + 1
        found.append((line, normalize(text[hit.start():end + 1], masked[hit.start():end + 1])))
    return found


def scan(root, folders):
    """{(path, statement): [lines]} over the sources below root/folder for each folder."""
    throws = {}
    for folder in folders:
        for path, text in read_sources(os.path.join(root, folder)):
            relative = os.path.relpath(path, root).replace(os.sep, '/')
            for line, statement in bare_throws(text):
                throws.setdefault((relative, statement), []).append(line)
    return throws


def read_known(path):
    """{(path, statement): count} of the throws a --known file allows."""
    known = {}
    with open(path, encoding='utf-8') as listing:
        for number, line in enumerate(listing, 1):
            line = line.strip()
            if not line or line.startswith('#'):
                continue
            parts = [part.strip() for part in line.split(' | ', 2)]
            if len(parts) != 3 or not all(parts):
                raise ValueError(f'{path}:{number}: expected "path | reason | statement"')
            key = (parts[0], parts[2])
            known[key] = known.get(key, 0) + 1
    return known


def main(argv):
    args = argv[1:]
    known = {}
    if len(args) >= 3 and args[-2] == '--known':
        try:
            known = read_known(args[-1])
        except ValueError as error:
            print(error, file=sys.stderr)
            return 2
        args = args[:-2]
    if len(args) < 2 or not os.path.isdir(args[0]) or '--known' in args:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    root, folders = args[0], args[1:]
    throws = scan(root, folders)
    report = []
    for (path, statement), lines in throws.items():
        allowed = known.get((path, statement), 0)
        for index, line in enumerate(lines):
            report.append((path, line, statement, index < allowed))
    new = 0
    for path, line, statement, is_known in sorted(report):
        new += 0 if is_known else 1
        print(f'{path}:{line}: {statement}{" (known)" if is_known else ""}')
    gone = 0
    for (path, statement), count in sorted(known.items()):
        missing = count - len(throws.get((path, statement), []))
        for _ in range(max(0, missing)):
            gone += 1
            print(f'{path} | {statement} is known but gone: take it off the list')
    total = sum(len(lines) for lines in throws.values())
    print(f'{total} bare throws in {", ".join(folders)} of {root}, {new} new, {gone} gone')
    if new:
        print('Throw with QUARN_THROW(expression) and pass an exception on with '
              'QUARN_RETHROW(), both from Support/QuarnThrow.h; a throw that must stay bare '
              'is listed with its reason.')
    return 1 if new or gone else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
