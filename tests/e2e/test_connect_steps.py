"""What a connect answers as done is done, through unixODBC's C API: a link the server drops at
one of the connect's own requests fails the connect (08S01) and leaves the handle unconnected; a
browse given one key a step keeps the keys of its earlier steps; a current catalog set before the
connect is the session's."""
import ctypes
import os

import odbc_api as api
from e2e_support import DRIVER_NAME, E2ETestCase

DM_NAME = os.environ.get("RAZIV_E2E_DM", "unixodbc")
GET_SERVER_META, GET_CATALOGS = 8, 14
SQL_ATTR_CURRENT_CATALOG = 109
SQL_DBMS_VER = 18


class Handle:
    """An environment and a connection handle that is not connected yet."""

    def __init__(self, dm):
        self.dm, self.lib = dm, dm.lib
        self.env, self.dbc = api.HANDLE(), api.HANDLE()
        self.lib.SQLAllocHandle(api.SQL_HANDLE_ENV, None, ctypes.byref(self.env))
        self.lib.SQLSetEnvAttr(self.env, api.SQL_ATTR_ODBC_VERSION, api.HANDLE(api.SQL_OV_ODBC3), 0)
        self.lib.SQLAllocHandle(api.SQL_HANDLE_DBC, self.env, ctypes.byref(self.dbc))
        self.lib.SQLBrowseConnectW.argtypes = [api.HANDLE, api.HANDLE, ctypes.c_short, api.HANDLE,
                                               ctypes.c_short, ctypes.POINTER(ctypes.c_short)]
        self.lib.SQLBrowseConnectW.restype = api.SQLRETURN

    def driver_connect(self, text):
        """The return code; the connect's first diagnostic record."""
        buffer, length = self.dm.text(text, True)
        rc = self.lib.SQLDriverConnectW(self.dbc, None, buffer, ctypes.c_short(length), None,
                                        ctypes.c_short(0), None,
                                        ctypes.c_ushort(api.SQL_DRIVER_NOPROMPT))
        return rc, self.dm.diagnostic(api.SQL_HANDLE_DBC, self.dbc)

    def browse(self, text):
        """The return code and the browse result string."""
        buffer, length = self.dm.text(text, True)
        out = ctypes.create_string_buffer(2048 * self.dm.wchar_size)
        out_length = ctypes.c_short()
        rc = self.lib.SQLBrowseConnectW(self.dbc, buffer, ctypes.c_short(length), out,
                                        ctypes.c_short(2048), ctypes.byref(out_length))
        return rc, self.dm.decode(out.raw[:out_length.value * self.dm.wchar_size], True)

    def set_text_attr(self, attribute, value):
        buffer, _ = self.dm.text(value, True)
        return self.lib.SQLSetConnectAttrW(self.dbc, attribute, buffer, api.SQL_NTS)

    def get_text_attr(self, attribute):
        out = ctypes.create_string_buffer(512 * self.dm.wchar_size)
        length = ctypes.c_int()
        rc = self.lib.SQLGetConnectAttrW(self.dbc, attribute, out, len(out), ctypes.byref(length))
        self.dm.check("SQLGetConnectAttr", rc, api.SQL_HANDLE_DBC, self.dbc)
        return self.dm.decode(out.raw[:length.value], True)

    def dbms_version(self):
        out = ctypes.create_string_buffer(128 * self.dm.wchar_size)
        length = ctypes.c_short()
        rc = self.lib.SQLGetInfoW(self.dbc, SQL_DBMS_VER, out, len(out), ctypes.byref(length))
        self.dm.check("SQLGetInfo", rc, api.SQL_HANDLE_DBC, self.dbc)
        return self.dm.decode(out.raw[:length.value], True)

    def select_one(self):
        stmt = api.HANDLE()
        self.dm.check("SQLAllocHandle", self.lib.SQLAllocHandle(api.SQL_HANDLE_STMT, self.dbc,
                                                                ctypes.byref(stmt)),
                      api.SQL_HANDLE_DBC, self.dbc)
        try:
            sql, length = self.dm.text("SELECT 1", True)
            self.dm.check("SQLExecDirect", self.lib.SQLExecDirectW(stmt, sql, length),
                          api.SQL_HANDLE_STMT, stmt)
            return self.lib.SQLFetch(stmt)
        finally:
            self.lib.SQLFreeHandle(api.SQL_HANDLE_STMT, stmt)

    def close(self):
        self.lib.SQLDisconnect(self.dbc)
        self.lib.SQLFreeHandle(api.SQL_HANDLE_DBC, self.dbc)
        self.lib.SQLFreeHandle(api.SQL_HANDLE_ENV, self.env)


class ConnectStepTests(E2ETestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        os.environ.update(cls.ini.env(DM_NAME))
        cls.dm = api.DriverManager(DM_NAME)
        cls.dm.lib.SQLExecDirectW.argtypes = [api.HANDLE, api.HANDLE, ctypes.c_int]

    def handle(self):
        handle = Handle(self.dm)
        self.addCleanup(handle.close)
        return handle

    def test_a_link_lost_at_the_connects_own_request_fails_it(self):
        for rpc_type in (GET_SERVER_META, GET_CATALOGS):
            with self.subTest(rpc_type=rpc_type):
                server = self.start_own_server(close_at=[rpc_type])
                handle = self.handle()
                rc, (state, _, message) = handle.driver_connect(
                    self.connection_string().replace(str(self.server.port), str(server.port)))
                self.assertEqual(rc, api.SQL_ERROR, message)
                self.assertEqual(state, "08S01", message)
                # Unconnected: the same handle connects again, to a whole session.
                rc, (_, _, message) = handle.driver_connect(
                    self.connection_string().replace(str(self.server.port), str(server.port)))
                self.assertEqual(rc, api.SQL_SUCCESS, message)
                self.assertNotEqual(handle.dbms_version(), "00.00.0000")
                self.assertEqual(handle.select_one(), api.SQL_SUCCESS)

    def test_a_browse_keeps_the_keys_of_its_earlier_steps(self):
        handle = self.handle()
        steps = [(f"DRIVER={{{DRIVER_NAME}}};ConnectionType=Direct",
                  {"Host", "Port", "AuthenticationType"}),
                 ("Host=127.0.0.1", {"Port", "AuthenticationType"}),
                 (f"Port={self.server.port}", {"AuthenticationType"})]
        for text, asked in steps:
            rc, answer = handle.browse(text)
            self.assertEqual(rc, api.SQL_NEED_DATA, (text, answer))
            for key in ("Host", "Port", "AuthenticationType"):
                self.assertEqual(f"{key}:" in answer, key in asked, (text, answer))
        rc, answer = handle.browse("AuthenticationType=No Authentication")
        self.assertEqual(rc, api.SQL_SUCCESS, answer)
        self.assertIn(f"Port={self.server.port}", answer)
        self.assertEqual(handle.select_one(), api.SQL_SUCCESS)

    def test_a_current_catalog_set_before_the_connect_is_the_sessions(self):
        for catalog, keys in (("Sales", ""), ("nosuch", "Catalog=Other;")):
            with self.subTest(catalog=catalog, keys=keys):
                handle = self.handle()
                self.assertEqual(handle.set_text_attr(SQL_ATTR_CURRENT_CATALOG, catalog),
                                 api.SQL_SUCCESS)
                rc, (_, _, message) = handle.driver_connect(self.connection_string() + keys)
                self.assertEqual(rc, api.SQL_SUCCESS, message)
                self.assertEqual(handle.get_text_attr(SQL_ATTR_CURRENT_CATALOG), catalog)
