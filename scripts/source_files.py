"""The C++ source files below a folder, as the source checks of this directory read them."""

import os

SOURCES = ('.h', '.hpp', '.cpp', '.cc', '.inc')


def read_sources(folder):
    """(path, text) for each source file below folder, in a stable order."""
    for dirpath, dirnames, files in os.walk(folder):
        dirnames.sort()
        for name in sorted(files):
            if name.endswith(SOURCES):
                path = os.path.join(dirpath, name)
                with open(path, encoding='utf-8', errors='replace') as source:
                    yield path, source.read()
