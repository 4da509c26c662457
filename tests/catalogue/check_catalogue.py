#!/usr/bin/env python3
"""Fails when the code raises a message key that the message catalogue does not hold.

Usage: check_catalogue.py <source root> <catalogue dir> [--list]

Every (component id, key) pair raised in the sources must be an Error of the Package with that
ID in one of the catalogue's XML files. The scan knows the ways this code names a key; when a
new throw helper takes a key, add it to KEY_CALLS below; a new component constant (a driver
layer's id) goes into COMPONENTS with its number.
"""

import glob
import os
import re
import sys
import xml.etree.ElementTree as ElementTree

# Folders whose sources raise keys that the message files answer.
SOURCE_FOLDERS = ["Support", "DSI", "DriverSupport", "DSII", "ODBC"]

COMPONENTS = {
    "ODBC_ERROR": 1,
    "DSI_ERROR": 2,
    "SUPPORT_ERROR": 3,
    "SQLENGINE_ERROR": 4,
    "COMMON_ERROR": 5,
    "SERVER_ERROR": 7,
    "OLEDB_ERROR": 11,
    "DR_ERROR": 101,
    "DS_ERROR": 110,
}

# A key literal, optionally wrapped in quarn_wstring(...): "Key", L"Key".
KEY = r'(?:(?:Support::)?quarn_wstring\s*\(\s*)?L?"(\w+)"'

# Calls whose first argument is a key (or a choice of keys, a ? "A" : "B"), with the component
# they imply. Add the name of every new helper that takes a key here.
KEY_CALLS = {
    "ProductException": 3,
    "StartupInitException": 3,
    "NumberConversionException": 3,
    "NumberConversionInvalidDataException": 3,
    "FileException": 3,
    "SupportKeyError": 3,
    "MakeTextDiagnostic": 3,
    "ThrowOutOfRange": 3,
    # The TLS errors take the caller's component, which is the driver layer's.
    "ThrowSslError": 101,
    # The Raziv client adapter's connect failures.
    "ThrowDriverError": 101,
    # The ODBC layer's own exceptions.
    "ODBCInternalException": 1,
    "NoDataException": 1,
    "InvalidTypeException": 1,
    # The connection states' internal errors.
    "RaiseInternal": 1,
    # The descriptors' throw helpers, whose first argument is the key.
    "ThrowDescriptorError": 1,
    "ThrowInconsistent": 1,
    "ThrowInvalidValue": 1,
    "ThrowCallback": 1,
    "ThrowBadState": 1,
    "InvalidCTypeException": 1,
    "InvalidSQLTypeException": 1,
}

PATTERNS = [
    # Any constructor, builder or macro that names a component and then a key:
    # ErrorException(DIAG_..., SUPPORT_ERROR, L"Key"), LocalizableDiagnostic(DSI_ERROR, "Key"),
    # TAV_LOCALIZABLE_DIAG2(SUPPORT_ERROR, L"Key", ...), CallbackException(ODBC_ERROR, L"Key").
    (re.compile(r"\b(" + "|".join(COMPONENTS) + r")\s*,\s*" + KEY), None),
    # DSIException(DIAG_..., L"Key", parameters): component DSI_ERROR.
    (re.compile(r"\bDSIException\s*\(\s*(?:Support::)?DIAG_\w+\s*,\s*" + KEY), 2),
    # DataWarningOrError(flag, DIAG_..., L"Key", row, column): component ODBC_ERROR.
    (re.compile(r"\bDataWarningOrError\s*\(\s*\w+\s*,\s*(?:Support::)?DIAG_\w+\s*,\s*" + KEY), 1),
    # The statement states' refusals: Refuse(DIAG_..., L"Key"): component ODBC_ERROR.
    (re.compile(r"\bRefuse\s*\(\s*(?:Support::)?DIAG_\w+\s*,\s*" + KEY), 1),
    # The support error table: {SI_ERR_..., DIAG_..., "Key"}.
    (re.compile(r"\{\s*SI_ERR_\w+\s*,\s*DIAG_\w+\s*,\s*" + KEY + r"\s*\}"), 3),
]

# A component named by a constant this scan does not know (a new layer's id) or by its
# number: ErrorException(DIAG_..., RAZIV_ERROR, L"Key"), LocalizableDiagnostic(101, "Key").
# A number is checked like a known name; an unknown name fails the check until it is added
# to COMPONENTS, so that no key of a new component slips past unchecked.
OTHER_COMPONENT = re.compile(
    r"\b(?:\w*Exception|LocalizableDiagnostic(?:Builder)?|TAV_LOCALIZABLE_DIAG\d)\s*\(\s*"
    r"(?:(?:Support::)?DIAG_\w+\s*,\s*)?(?:\w+::)*([A-Z][A-Z0-9_]*|\d+)\s*,\s*" + KEY)

# The first argument of a key call: everything up to the first top-level comma or parenthesis.
KEY_CALL = re.compile(r"\b(" + "|".join(KEY_CALLS) + r")\s*\(([^,()]*(?:\([^()]*\)[^,()]*)*)")
LITERAL = re.compile(r'L?"(\w+)"')

PLACEHOLDER = re.compile(r"%(\d+)%")

COMMENTS = re.compile(r"//[^\n]*|/\*.*?\*/", re.S)


def place(found, root, path, text, match, component, key):
    line = text.count("\n", 0, match.start()) + 1
    found.setdefault((component, key), "%s:%d" % (os.path.relpath(path, root), line))


def raised_keys(root, unknown=None):
    """{(component, key): first place raised}; component names it cannot resolve go to
    unknown as texts."""
    found = {}
    for folder in SOURCE_FOLDERS:
        for path in sorted(glob.glob(os.path.join(root, folder, "**", "*.*"), recursive=True)):
            if not path.endswith((".cpp", ".c", ".h")):
                continue
            with open(path, encoding="utf-8", errors="replace") as source:
                text = COMMENTS.sub("", source.read())
            for pattern, fixed in PATTERNS:
                for match in pattern.finditer(text):
                    if fixed is None:
                        component, key = COMPONENTS[match.group(1)], match.group(2)
                    else:
                        component, key = fixed, match.group(1)
                    place(found, root, path, text, match, component, key)
            for match in KEY_CALL.finditer(text):
                for key in LITERAL.findall(match.group(2)):
                    place(found, root, path, text, match, KEY_CALLS[match.group(1)], key)
            for match in OTHER_COMPONENT.finditer(text):
                name, key = match.group(1), match.group(2)
                if name.isdigit():
                    place(found, root, path, text, match, int(name), key)
                elif name not in COMPONENTS and not name.startswith("DIAG_") and unknown is not None:
                    line = text.count("\n", 0, match.start()) + 1
                    unknown.append("%s:%d raises key %s with component %s, which COMPONENTS "
                                   "does not name" % (os.path.relpath(path, root), line, key, name))
    return found


def catalogue_keys(directory):
    """{(component, key)}; reports malformed files and duplicate keys as errors."""
    keys = set()
    errors = []
    files = sorted(glob.glob(os.path.join(directory, "**", "*.xml"), recursive=True))
    if not files:
        errors.append("no message files under %s" % directory)
    for path in files:
        try:
            root = ElementTree.parse(path).getroot()
        except ElementTree.ParseError as error:
            errors.append("%s: %s" % (path, error))
            continue
        if root.tag != "Messages":
            errors.append("%s: root element is %s, not Messages" % (path, root.tag))
        for package in root.findall("Package"):
            if package.get("DefaultComponent") is None or package.get("ID") is None:
                errors.append("%s: Package without ID or DefaultComponent" % path)
                continue
            component = int(package.get("ID"))
            for error in package.findall("Error"):
                key = error.get("Key")
                code = error.get("NativeErrorCode")
                if key is None or code is None:
                    errors.append("%s: Error without Key or NativeErrorCode" % path)
                    continue
                int(code)
                if (component, key) in keys:
                    errors.append("%s: key %s appears twice in package %d" % (path, key, component))
                keys.add((component, key))
                if not (error.text or "").strip():
                    errors.append("%s: key %s has no text" % (path, key))
                # The placeholders must be exactly %1% to %n% for Params="n": a gap or a
                # number past the count shows the wrong parameter, or none, to the user.
                count = int(error.get("Params", "0"))
                used = set(int(n) for n in PLACEHOLDER.findall(error.text or ""))
                if used != set(range(1, count + 1)):
                    errors.append("%s: key %s has Params=%d but placeholders %s"
                                  % (path, key, count, sorted(used)))
    return keys, errors


def main(argv):
    if len(argv) < 3:
        print(__doc__)
        return 2
    root, directory = argv[1], argv[2]
    unknown = []
    raised = raised_keys(root, unknown)
    if "--list" in argv:
        for (component, key), place in sorted(raised.items()):
            print("%d %s %s" % (component, key, place))
        return 0

    known, errors = catalogue_keys(directory)
    errors.extend(unknown)
    for (component, key), place in sorted(raised.items(), key=lambda item: item[1]):
        if (component, key) not in known:
            errors.append("%s raises key %s of component %d, which no message file holds"
                          % (place, key, component))
    for error in errors:
        print(error)
    print("%d keys raised, %d in the catalogue, %d problems" % (len(raised), len(known), len(errors)))
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
