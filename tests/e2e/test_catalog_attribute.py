"""What an application sets as the current catalog is what the session holds, through a driver
manager's wide and narrow calls, before the connect and after it: a value with a NUL inside its
stated length (a wide value's bytes given to the narrow call) is refused and the catalog stays,
an empty one changes nothing, and the working forms keep working."""
import ctypes
import os

import odbc_api as api
from e2e_support import E2ETestCase

DM_NAME = os.environ.get("RAZIV_E2E_DM", "unixodbc")
SQL_ATTR_CURRENT_CATALOG = 109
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
        """(label, wide, bytes, length) of each way to pass a name."""
        wide = name.encode(self.dm.encoding)
        narrow = name.encode("utf-8")
        return [("wide, SQL_NTS", True, wide, api.SQL_NTS),
                ("wide, exact length", True, wide, len(wide)),
                ("narrow, SQL_NTS", False, narrow, api.SQL_NTS),
                ("narrow, exact length", False, narrow, len(narrow))]

    def unnamable(self):
        """(label, wide, bytes, length) of values with a NUL inside their stated length that
        reach the driver as such (iODBC ends a narrow value at its NUL itself)."""
        cases = [("a NUL inside a wide name", True, "Sa\0les".encode(self.dm.encoding),
                  6 * self.dm.wchar_size)]
        if self.dm.wchar_size == 2:
            cases += [("UTF-16 bytes through the narrow call", False, "Other".encode("utf-16-le"),
                       10),
                      ("a C program's wchar_t text, UTF-16 length", True,
                       "Other".encode("utf-32-le"), 10),
                      ("a NUL inside a narrow name", False, b"Ot\0her", 6)]
        return cases

    def empty(self):
        return [("empty, length 0", True, b"", 0), ("empty, SQL_NTS", True, b"", api.SQL_NTS),
                ("empty narrow, length 0", False, b"", 0)]

    def test_after_the_connect_a_name_is_taken_and_an_unnamable_or_empty_one_changes_nothing(self):
        cases = [(label, wide, raw, length, api.SQL_SUCCESS, "", "Other")
                 for label, wide, raw, length in self.forms("Other")]
        cases += [(label, wide, raw, length, api.SQL_ERROR, "HY024", "Sales")
                  for label, wide, raw, length in self.unnamable()]
        cases += [(label, wide, raw, length, api.SQL_SUCCESS, "", "Sales")
                  for label, wide, raw, length in self.empty()]
        for label, wide, raw, length, rc, state, catalog in cases:
            with self.subTest(label):
                handle = self.handle()
                handle.connect(self.connection_string())
                self.assertEqual(handle.set_raw(True, "Sales".encode(self.dm.encoding),
                                                api.SQL_NTS), (api.SQL_SUCCESS, ""))
                self.assertEqual(handle.set_raw(wide, raw, length), (rc, state))
                self.assertEqual(handle.catalog(), catalog)

    def test_before_the_connect_a_name_acts_and_an_unnamable_or_empty_one_changes_nothing(self):
        # unixODBC keeps a wide value given with its length as bytes, and passes them to the
        # narrow call at the connect; iODBC passes a wide value with the length 0 after the
        # connect. Neither gives the name itself: the session keeps its catalog.
        if self.dm.wchar_size == 2:
            kept = ["wide, exact length"]
        else:
            kept = ["wide, SQL_NTS", "wide, exact length"]
        cases = [(label, wide, raw, length, "RAZIV" if label in kept else "Other")
                 for label, wide, raw, length in self.forms("Other")]
        # unixODBC turns an empty wide value with SQL_NTS, kept for the connect, into bytes it
        # never wrote: that one is left out.
        empty = [case for case in self.empty()
                 if self.dm.wchar_size != 2 or case[0] != "empty, SQL_NTS"]
        cases += [(label, wide, raw, length, "RAZIV")
                  for label, wide, raw, length in self.unnamable() + empty]
        for label, wide, raw, length, catalog in cases:
            with self.subTest(label):
                handle = self.handle()
                handle.set_raw(wide, raw, length)
                handle.connect(self.connection_string())
                self.assertEqual(handle.catalog(), catalog)
