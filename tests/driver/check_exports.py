#!/usr/bin/env python3
"""Fails when the driver library exports any defined symbol other than an ODBC SQL* function."""
import subprocess
import sys

library = sys.argv[1]
out = subprocess.run(["nm", "-D", "--defined-only", library],
                     check=True, capture_output=True, text=True).stdout
bad = []
for line in out.splitlines():
    parts = line.split()
    if len(parts) < 3:
        continue
    kind, name = parts[1], parts[2]
    if kind in "Aa":  # version node markers
        continue
    if not name.startswith("SQL"):
        bad.append(name)
if bad:
    print("symbols exported besides the ODBC entry points:")
    for name in bad[:50]:
        print("  " + name)
    sys.exit(1)
print("only SQL* symbols are exported")
