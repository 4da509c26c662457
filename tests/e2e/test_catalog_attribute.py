"""What an application sets as the current catalog is what the session holds, through either
driver manager and without one, wide and narrow, before the connect and after it: the name ends
at its first NUL (a terminator counted in the length, a buffer's padding, bytes after it), the
values the driver managers set for the application at the connect read as the application gave
them, an empty one changes nothing, and one that cannot be read is refused where the
application sees it: at the call, or at the connect that unixODBC makes it at."""
import ctypes
import os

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
        buffer = ctypes.create_string_buffer(raw + b"\0" * 4)
        rc = self.dm.call("SQLSetConnectAttr", wide, self.dbc, SQL_ATTR_CURRENT_CATALOG, buffer,
                          length)
        state = "" if rc == api.SQL_SUCCESS else \
            self.dm.diagnostic(api.SQL_HANDLE_DBC, self.dbc)[0]
        return rc, state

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
                                 ("HY024", 1226))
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
