"""What an application sets as the current catalog is what the session holds, through either
driver manager and without one, wide and narrow, before the connect and after it: the name ends
at its first NUL (a terminator counted in the length, a buffer's padding, bytes after it), the
values the driver managers set for the application at the connect read as the application gave
them, an empty one changes nothing, and one that cannot be read is refused where the
application sees it: at the call, or at the connect that unixODBC makes it at."""
import ctypes
import os
import subprocess
import sys
import textwrap

import odbc_api as api
from e2e_support import E2ETestCase

DM_NAME = os.environ.get("RAZIV_E2E_DM", "unixodbc")
SQL_ATTR_CURRENT_CATALOG = 109
SQL_DATABASE_NAME = 16
DEFAULT = "RAZIV"


class CatalogHandle:
    """An environment and a connection handle, connected on request."""

    def __init__(self, dm):
        self.dm, self.lib = dm, dm.lib
        self.env, self.dbc = api.HANDLE(), api.HANDLE()
        self.lib.SQLAllocHandle(api.SQL_HANDLE_ENV, None, ctypes.byref(self.env))
        self.lib.SQLSetEnvAttr(self.env, api.SQL_ATTR_ODBC_VERSION, api.HANDLE(api.SQL_OV_ODBC3), 0)
        self.lib.SQLAllocHandle(api.SQL_HANDLE_DBC, self.env, ctypes.byref(self.dbc))

    def connect(self, text):
        buffer, length = self.dm.text(text, True)
        rc = self.lib.SQLDriverConnectW(self.dbc, None, buffer, ctypes.c_short(length), None,
                                        ctypes.c_short(0), None,
                                        ctypes.c_ushort(api.SQL_DRIVER_NOPROMPT))
        self.dm.check("SQLDriverConnect", rc, api.SQL_HANDLE_DBC, self.dbc)

    def set_raw(self, wide, raw, length):
        """SQLSetConnectAttr(W) of the catalog with these bytes and length: the return code and
        the first diagnostic's state."""
        return self.set_raw_native(wide, raw, length)[:2]

    def set_raw_native(self, wide, raw, length):
        """set_raw's return code and state, and the first diagnostic's native error."""
        buffer = ctypes.create_string_buffer(raw + b"\0" * 4)
        rc = self.dm.call("SQLSetConnectAttr", wide, self.dbc, SQL_ATTR_CURRENT_CATALOG, buffer,
                          length)
        if rc == api.SQL_SUCCESS:
            return rc, "", 0
        return (rc,) + tuple(self.dm.diagnostic(api.SQL_HANDLE_DBC, self.dbc)[:2])

    def catalog(self):
        out = ctypes.create_string_buffer(512 * self.dm.wchar_size)
        length = ctypes.c_int()
        rc = self.lib.SQLGetConnectAttrW(self.dbc, SQL_ATTR_CURRENT_CATALOG, out, len(out),
                                         ctypes.byref(length))
        self.dm.check("SQLGetConnectAttr", rc, api.SQL_HANDLE_DBC, self.dbc)
        return self.dm.decode(out.raw[:length.value], True)

    def database_name(self):
        out = ctypes.create_string_buffer(512 * self.dm.wchar_size)
        length = ctypes.c_short()
        rc = self.lib.SQLGetInfoW(self.dbc, SQL_DATABASE_NAME, out, len(out), ctypes.byref(length))
        self.dm.check("SQLGetInfo", rc, api.SQL_HANDLE_DBC, self.dbc)
        return self.dm.decode(out.raw[:length.value], True)

    def close(self):
        self.lib.SQLDisconnect(self.dbc)
        self.lib.SQLFreeHandle(api.SQL_HANDLE_DBC, self.dbc)
        self.lib.SQLFreeHandle(api.SQL_HANDLE_ENV, self.env)


class CatalogAttributeTests(E2ETestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        os.environ.update(cls.ini.env(DM_NAME))
        cls.dm = api.DriverManager(DM_NAME)

    def handle(self):
        handle = CatalogHandle(self.dm)
        self.addCleanup(handle.close)
        return handle

    def forms(self, name):
        """(label, wide, bytes, length) of each way applications pass a name: as it is, with
        its terminator counted, in a zero-filled buffer of 32 characters, and followed by a NUL
        and other bytes."""
        cases = []
        for wide in (True, False):
            encoding, unit = (self.dm.encoding, self.dm.wchar_size) if wide else ("utf-8", 1)
            raw, nul = name.encode(encoding), b"\0" * unit
            kind = "wide" if wide else "narrow"
            padded = raw + nul * (32 - len(raw) // unit)
            cases += [(f"{kind}, SQL_NTS", wide, raw, api.SQL_NTS),
                      (f"{kind}, exact length", wide, raw, len(raw)),
                      (f"{kind}, terminator counted", wide, raw + nul, len(raw) + unit),
                      (f"{kind}, 32-character buffer", wide, padded, len(padded)),
                      (f"{kind}, a NUL and other bytes", wide, raw + nul + "xyz".encode(encoding),
                       len(raw) + 4 * unit)]
        return cases

    def wider(self):
        """(label, wide, bytes, length) of text in units wider than the call's: read as the
        call's units it would be its first character alone."""
        if self.dm.wchar_size != 2:
            return []
        return [("a C program's wchar_t text given to the 16-bit call", True,
                 "Other".encode("utf-32-le"), 10)]

    def empty(self):
        return [("empty, length 0", True, b"", 0), ("empty, SQL_NTS", True, b"", api.SQL_NTS),
                ("empty narrow, length 0", False, b"", 0)]

    def assertCatalog(self, handle, expected):
        self.assertEqual((handle.catalog(), handle.database_name()), (expected, expected))

    def test_after_the_connect_every_form_of_a_name_is_taken(self):
        for label, wide, raw, length in self.forms("Sales"):
            with self.subTest(label):
                handle = self.handle()
                handle.connect(self.connection_string())
                self.assertEqual(handle.set_raw(wide, raw, length), (api.SQL_SUCCESS, ""))
                self.assertCatalog(handle, "Sales")

    def test_before_the_connect_every_form_of_a_name_is_taken(self):
        for label, wide, raw, length in self.forms("Sales"):
            with self.subTest(label):
                handle = self.handle()
                self.assertEqual(handle.set_raw(wide, raw, length), (api.SQL_SUCCESS, ""))
                handle.connect(self.connection_string())
                self.assertCatalog(handle, "Sales")

    def test_after_the_connect_an_unreadable_or_empty_name_changes_nothing(self):
        cases = [(label, wide, raw, length, api.SQL_ERROR, "HY024")
                 for label, wide, raw, length in self.wider()]
        if self.dm.name == "unixodbc":
            # unixODBC hands the narrow bytes to the wide call one byte to a character.
            cases.append(("UTF-16 bytes through the narrow call", False,
                          "Other".encode("utf-16-le"), 10, api.SQL_ERROR, "HY024"))
        cases += [(label, wide, raw, length, api.SQL_SUCCESS, "")
                  for label, wide, raw, length in self.empty()]
        for label, wide, raw, length, rc, state in cases:
            with self.subTest(label):
                handle = self.handle()
                handle.connect(self.connection_string())
                self.assertEqual(handle.set_raw(True, "Sales".encode(self.dm.encoding),
                                                api.SQL_NTS), (api.SQL_SUCCESS, ""))
                self.assertEqual(handle.set_raw(wide, raw, length), (rc, state))
                self.assertCatalog(handle, "Sales")

    def test_before_the_connect_an_empty_name_changes_nothing(self):
        # unixODBC turns an empty wide value with SQL_NTS, kept for the connect, into bytes it
        # never wrote; iODBC keeps no length and sets what the buffer holds: both left out.
        empty = [case for case in self.empty()
                 if (self.dm.wchar_size != 2 or case[0] != "empty, SQL_NTS")
                 and self.dm.name != "iodbc"]
        for label, wide, raw, length in empty:
            with self.subTest(label):
                handle = self.handle()
                handle.set_raw(wide, raw, length)
                handle.connect(self.connection_string())
                self.assertCatalog(handle, DEFAULT)

    def test_before_the_connect_an_unreadable_name_is_refused_where_the_application_sees_it(self):
        # Without a driver manager the call itself refuses it and the connect goes on; unixODBC
        # sets it at the connect and drops the driver's refusal, so the connect must fail.
        for label, wide, raw, length in self.wider():
            with self.subTest(label):
                handle = self.handle()
                rc, state = handle.set_raw(wide, raw, length)
                if rc == api.SQL_ERROR:
                    self.assertEqual(state, "HY024")
                    handle.connect(self.connection_string())
                    self.assertCatalog(handle, DEFAULT)
                    continue
                with self.assertRaises(api.OdbcError) as caught:
                    handle.connect(self.connection_string())
                self.assertEqual((caught.exception.state, caught.exception.native),
                                 ("HY024", 1261))
                self.assertIn("(1225)", caught.exception.message)
                # A name given after it is taken, and the connect goes on.
                self.assertEqual(handle.set_raw(False, b"Sales", api.SQL_NTS),
                                 (api.SQL_SUCCESS, ""))
                handle.connect(self.connection_string())
                self.assertCatalog(handle, "Sales")

    def test_names_beyond_latin_take_every_form(self):
        for name in ("Продажи", "販売", "Ventés"):
            for when in ("before", "after"):
                for label, wide, raw, length in self.forms(name):
                    with self.subTest(name=name, when=when, form=label):
                        handle = self.handle()
                        if when == "after":
                            handle.connect(self.connection_string())
                        self.assertEqual(handle.set_raw(wide, raw, length),
                                         (api.SQL_SUCCESS, ""))
                        if when == "before":
                            handle.connect(self.connection_string())
                        self.assertCatalog(handle, name)

    def not_text(self):
        """(label, wide, bytes, length, state, native error) of each value that is not text of
        the call's width, and the refusal the driver answers it with."""
        sales = "Sales".encode(self.dm.encoding)
        cases = [("wide, an odd count of bytes", True, sales, len(sales) - 1, "HY090", 1263),
                 ("wide, SQL_IS_POINTER", True, sales, -4, "HY090", 1262),
                 ("narrow, SQL_IS_POINTER, as pyodbc passes bytes", False, b"Sales", -4,
                  "HY090", 1262),
                 ("narrow, a control character", False, b"Sa\x05les", api.SQL_NTS, "HY024",
                  1264)]
        # iODBC converts a narrow value to wide text itself, and drops one it cannot convert
        # without a word.
        if self.dm.name != "iodbc":
            cases.append(("narrow, bytes that are not UTF-8", False, b"\xc4rzte", api.SQL_NTS,
                          "HY024", 1264))
        return cases

    def test_after_the_connect_text_not_of_the_calls_width_is_refused_with_its_cause(self):
        for label, wide, raw, length, state, native in self.not_text():
            # unixODBC converts a narrow value set once connected to wide text itself, from its
            # own narrow set.
            if self.dm.name == "unixodbc" and label.endswith("not UTF-8"):
                continue
            with self.subTest(label):
                if self.dm.name == "iodbc" and not wide and length == -4:
                    # iODBC hands the driver a null pointer for the text it could not convert.
                    state, native = "HY009", 1265
                handle = self.handle()
                handle.connect(self.connection_string())
                self.assertEqual(handle.set_raw(False, b"Sales", api.SQL_NTS),
                                 (api.SQL_SUCCESS, ""))
                self.assertEqual(handle.set_raw_native(wide, raw, length),
                                 (api.SQL_ERROR, state, native))
                self.assertCatalog(handle, "Sales")

    def test_before_the_connect_text_not_of_the_calls_width_is_refused_with_its_cause(self):
        for label, wide, raw, length, state, native in self.not_text():
            with self.subTest(label):
                handle = self.handle()
                rc = handle.set_raw_native(wide, raw, length)
                if self.dm.name not in ("unixodbc", "iodbc"):
                    # The call itself refuses it, and the connect goes on.
                    self.assertEqual(rc, (api.SQL_ERROR, state, native))
                    handle.connect(self.connection_string())
                    self.assertCatalog(handle, DEFAULT)
                    continue
                self.assertEqual(rc, (api.SQL_SUCCESS, "", 0))
                if self.dm.name == "iodbc":
                    # iODBC sets its own copy, ended at its NUL, after the connect: a refusal
                    # there is its warning, and the connection keeps its catalog.
                    handle.connect(self.connection_string())
                    self.assertCatalog(handle, DEFAULT if state == "HY024" else "Sales")
                    continue
                # unixODBC sets it at the connect and drops the driver's refusal: the connect
                # fails with it.
                with self.assertRaises(api.OdbcError) as caught:
                    handle.connect(self.connection_string())
                self.assertEqual((caught.exception.state, caught.exception.native),
                                 (state, 1261))
                self.assertIn(f"({native})", caught.exception.message)

    def test_before_the_connect_an_empty_wide_name_with_sql_nts_connects_on_no_other_catalog(self):
        # unixODBC hands it on as a buffer it never wrote: here its allocator writes an
        # invalid first byte into it (and keeps no cache that would pass that by), which is
        # refused, never taken as a name.
        if self.dm.name != "unixodbc":
            self.skipTest("only unixODBC hands on bytes it never wrote")
        child = textwrap.dedent(f"""
            import ctypes, sys
            import odbc_api as api
            from test_catalog_attribute import CatalogHandle
            dm = api.DriverManager({self.dm.name!r})
            handle = CatalogHandle(dm)
            handle.set_raw(True, b"", api.SQL_NTS)
            try:
                handle.connect(sys.argv[1])
            except api.OdbcError as e:
                print("refused", e.state, e.native, "(1264)" in e.message)
                sys.exit(0)
            print("connected", handle.catalog())
        """)
        # The bytes unixODBC never wrote are whatever its allocator leaves: made certain here,
        # so that the outcome is one.
        env = dict(os.environ, MALLOC_PERTURB_="64", GLIBC_TUNABLES="glibc.malloc.tcache_count=0")
        out = subprocess.run([sys.executable, "-c", child, self.connection_string()], env=env,
                             capture_output=True, text=True, timeout=120)
        self.assertEqual(out.returncode, 0, out.stderr)
        self.assertEqual(out.stdout.strip(), "refused HY024 1261 True")

    def test_pyodbc_attrs_before_refuses_bytes_with_the_cause(self):
        # pyodbc passes bytes with the length SQL_IS_POINTER, and unixODBC sets them at the
        # connect: the connect names that length, where it named none. (A str it passes with
        # SQL_NTS and no terminator: what follows it in memory comes along.)
        if self.dm.name != "unixodbc":
            self.skipTest("pyodbc is built on unixODBC")
        import pyodbc
        with self.assertRaises(pyodbc.Error) as caught:
            pyodbc.connect(self.connection_string(), autocommit=True,
                           attrs_before={SQL_ATTR_CURRENT_CATALOG: b"Sales"})
        self.assertEqual(caught.exception.args[0], "HY090")
        self.assertIn("(1261)", caught.exception.args[1])
        self.assertIn("(1262)", caught.exception.args[1])
        self.assertIn("-4", caught.exception.args[1])
