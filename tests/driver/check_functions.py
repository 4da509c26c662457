#!/usr/bin/env python3
"""Compares the functions SQLGetFunctions reports with the functions the library exports.

A driver manager disables every export whose bit is off, and calls the driver for every bit that
is on, so the two must agree apart from a known list. The function ids come from the driver
manager's own headers. Usage: check_functions.py LIBRARY TESTSERVER"""
import ctypes
import pathlib
import re
import socket
import subprocess
import sys

# Exported but reported unsupported: positioned operations never succeed, and the ODBC 2 option
# setter is mapped by the driver managers onto SQLSetStmtAttr.
EXPORTED_WITHOUT_BIT = {68, 51}
# Reported but not exported: the driver managers answer these themselves.
BIT_WITHOUT_EXPORT = {57, 71, 1022}

library, server = sys.argv[1], sys.argv[2]

ids = {}
for header in ("sql.h", "sqlext.h"):
    text = pathlib.Path("/usr/include", header).read_text()
    for name, value in re.findall(r"#define\s+SQL_API_(SQL\w+)\s+(\d+)", text):
        ids[name] = int(value)

out = subprocess.run(["nm", "-D", "--defined-only", library],
                     check=True, capture_output=True, text=True).stdout
exported = set()
for line in out.splitlines():
    parts = line.split()
    if len(parts) == 3 and parts[1] == "T":
        name = parts[2].upper()
        exported.add(ids.get(name, ids.get(name[:-1]) if name.endswith("W") else None))
exported.discard(None)

with socket.socket() as probe:
    probe.bind(("127.0.0.1", 0))
    port = probe.getsockname()[1]
testserver = subprocess.Popen([server, "--port", str(port)], stdout=subprocess.PIPE, text=True)
try:
    testserver.stdout.readline()  # "listening on ..." once it accepts
    # The installer library, which a driver manager would have loaded, gives the driver its
    # settings.
    ctypes.CDLL("libodbcinst.so.2", mode=ctypes.RTLD_GLOBAL)
    driver = ctypes.CDLL(library)
    for function in ("SQLAllocHandle", "SQLSetEnvAttr", "SQLDriverConnect", "SQLGetFunctions"):
        getattr(driver, function).restype = ctypes.c_short  # SQLRETURN
    env, dbc = ctypes.c_void_p(), ctypes.c_void_p()
    assert driver.SQLAllocHandle(1, None, ctypes.byref(env)) == 0
    assert driver.SQLSetEnvAttr(env, 200, ctypes.c_void_p(3), 0) == 0
    assert driver.SQLAllocHandle(2, env, ctypes.byref(dbc)) == 0
    keys = (f"DRIVER={library};ConnectionType=Direct;Host=127.0.0.1;Port={port};"
            "AuthenticationType=No Authentication")
    assert driver.SQLDriverConnect(dbc, None, keys.encode(), -3, None, 0, None, 0) in (0, 1)
    bitmap = (ctypes.c_ushort * 250)()
    assert driver.SQLGetFunctions(dbc, 999, bitmap) == 0
    reported = {i for i in range(4000) if bitmap[i >> 4] & (1 << (i & 15))}
    driver.SQLDisconnect(dbc)
    driver.SQLFreeHandle(2, dbc)
    driver.SQLFreeHandle(1, env)
finally:
    testserver.kill()

failures = []
if exported - reported != EXPORTED_WITHOUT_BIT:
    failures.append(f"exported without a bit: {sorted(exported - reported)}, "
                    f"expected {sorted(EXPORTED_WITHOUT_BIT)}")
if reported - exported != BIT_WITHOUT_EXPORT:
    failures.append(f"reported but not exported: {sorted(reported - exported)}, "
                    f"expected {sorted(BIT_WITHOUT_EXPORT)}")
print("\n".join(failures) or f"{len(reported)} functions reported, {len(exported)} exported")
sys.exit(1 if failures else 0)
