"""The names and words of connection keys in any letter case, through the C API of the driver
manager chosen by RAZIV_E2E_DM (or the driver loaded directly): the DRIVER keyword, the connection
and authentication types, the log level, and AdvancedProperties entries written in capitals are
each read as their own spelling is, and an unknown connection type is refused naming it. CTest
runs the module once more under tr_TR.UTF-8, whose own case folding keeps I and i apart; the
outcomes must not change."""
import ctypes
import locale
import os
import pathlib
import socket
import tempfile
import time

import odbc_api as api
from e2e_support import DRIVER_NAME, E2ETestCase, connection_keys, connection_string

DM_NAME = os.environ.get("RAZIV_E2E_DM", "unixodbc")
# Far from UTC, before the driver first looks at it, so that a moment shown in UTC differs from
# the same moment shown in local time.
os.environ["TZ"] = "America/New_York"
time.tzset()
STALL = "SELECT 'never answered'"


def check_locale(test):
    """A run asked for under a Turkish locale must really be under it, or it proves nothing."""
    if not os.environ.get("LANG", "").startswith("tr_TR"):
        return
    test.assertEqual(locale.setlocale(locale.LC_CTYPE), "tr_TR.UTF-8")
    test.assertEqual(ctypes.CDLL(None).toupper(ord("i")), ord("i"),
                     "the C library folds I and i together: not a Turkish locale")


class KeyWordTests(E2ETestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        os.environ.update(cls.ini.env(DM_NAME))
        cls.dm = api.DriverManager(DM_NAME)

    def setUp(self):
        super().setUp()
        check_locale(self)

    def text(self, port=None, driver_key="DRIVER", **keys):
        """A connection string whose keys replace the plain direct ones (None removes one)."""
        merged = {k: v for k, v in dict(connection_keys(port or self.server.port), **keys).items()
                  if v is not None}
        return f"{driver_key}={{{DRIVER_NAME}}};" + "".join(
            f"{k}={{{v}}};" if ";" in v or "=" in v else f"{k}={v};" for k, v in merged.items())

    def test_keywords_and_words_in_any_case_are_read_as_written(self):
        """Each row: (keys, None when the connection is made, else (SQLSTATE, words))."""
        port = self.server.port
        # Known types that need a user: the server turns down the empty one.
        refused = ("28000", "")
        cases = [
            ({"driver_key": "Driver"}, None),
            ({"driver_key": "driver"}, None),
            ({"ConnectionType": "DIRECT"}, None),
            ({"ConnectionType": " direct "}, None),
            ({"AuthenticationType": "NO AUTHENTICATION"}, None),
            ({"AuthenticationType": "no authentication"}, None),
            ({"AuthenticationType": "PLAIN"}, refused),
            ({"AuthenticationType": "BASIC AUTHENTICATION"}, refused),
            ({"AuthenticationType": "USERNAME"}, refused),
            ({"SSL": "OFF", "EnableTLS": "No"}, None),
            ({"AdvancedProperties": "DISABLECERTVERIFICATION=1"},
             ("HY000", "'DISABLECERTVERIFICATION' is refused")),
            ({"AdvancedProperties": "IMPERSONATION_TARGET=x"},
             ("HY000", "'IMPERSONATION_TARGET' is refused")),
            ({"AdvancedProperties": "CUSTOMSSLCTXOPTIONS=abc"},
             ("HY000", "CustomSSLCtxOptions takes a whole number")),
            ({"AdvancedProperties": "ENABLESIMULATEDTRANSACTIONS=maybe"},
             ("HY000", "neither yes nor no")),
            ({"ConnectionType": "bogus"},
             ("HY000", "The key ConnectionType is 'bogus', which is neither Direct nor ZooKeeper")),
            ({"ConnectionType": "Direkt", "ZKQuorum": "127.0.0.1:1", "ZKClusterID": "c"},
             ("HY000", "'Direkt', which is neither")),
            # Blanks around words and numbers are not part of them.
            ({"AuthenticationType": " No Authentication "}, None),
            ({"Port": f" {port} "}, None),
            ({"Port": f"+{port}"}, None),
            # A number that is no port is refused naming the key, never wrapped onto a port.
            ({"Port": "abc"},
             ("HY000", "The value 'abc' of the key Port is not a whole number from 1 to 65535")),
            ({"Port": "99999"}, ("HY000", "'99999' of the key Port is not a whole number")),
            ({"Port": str(port + 65536)}, ("HY000", "of the key Port is not a whole number")),
            ({"Port": str(port + 65536000)}, ("HY000", "of the key Port is not a whole number")),
            ({"Port": str(port + 2 ** 32)}, ("HY000", "of the key Port is not a whole number")),
            ({"AdvancedProperties": "QueryTimeout=soon"},
             ("HY000", "The value 'soon' of the AdvancedProperties entry QueryTimeout is not")),
            # A yes/no value that is neither is refused as such, whatever the other name says.
            ({"SSL": "maybe", "EnableTLS": "1"},
             ("HY000", "The value 'maybe' of the key SSL is neither yes nor no")),
        ]
        for keys, outcome in cases:
            with self.subTest(keys=keys):
                text = self.text(**keys)
                if outcome is None:
                    with api.Connection(self.dm, text) as conn:
                        self.assertEqual(conn.execute("SELECT 1"), [("1",)])
                    continue
                with self.assertRaises(api.OdbcError) as caught:
                    api.Connection(self.dm, text).close()
                self.assertEqual(caught.exception.state, outcome[0], caught.exception.message)
                self.assertIn(outcome[1], caught.exception.message)

    def test_log_level_in_small_letters_writes_the_log(self):
        for level in ("info", "TRACE", "Debug"):
            with self.subTest(level=level):
                logs = pathlib.Path(tempfile.mkdtemp(dir=self.folder))
                with api.Connection(self.dm, self.text(LogLevel=level, LogPath=str(logs))) as conn:
                    conn.execute("SELECT 1")
                self.assertTrue(any(path.stat().st_size > 0 for path in logs.iterdir()),
                                f"no log in {logs}")

    def test_an_unknown_log_level_connects_with_a_warning(self):
        for level in ("bogus", "\u0130NFO"):
            with self.subTest(level=level):
                with api.Connection(self.dm, self.text(LogLevel=level)) as conn:
                    self.assertEqual(conn.connect_rc, api.SQL_SUCCESS_WITH_INFO)
                    records = self.dm.diagnostics(api.SQL_HANDLE_DBC, conn.dbc)
                    self.assertEqual(conn.execute("SELECT 1"), [("1",)])
                # iODBC asks the driver about itself after a connect, and those calls clear
                # the connect's records before the application can read them.
                if DM_NAME == "iodbc":
                    continue
                words = f"The value '{level}' of the key LogLevel is not a log level: use Off"
                self.assertTrue(any(state == "01000" and words in message
                                    for state, _, message in records), records)

    def test_entries_in_capitals_are_applied(self):
        # HANDSHAKETIMEOUT: a listener that never answers ends the connect after one second.
        silent = socket.socket()
        silent.bind(("127.0.0.1", 0))
        silent.listen(4)
        self.addCleanup(silent.close)
        start = time.monotonic()
        with self.assertRaises(api.OdbcError) as caught:
            api.Connection(self.dm, self.text(port=silent.getsockname()[1],
                                              AdvancedProperties="HANDSHAKETIMEOUT=1")).close()
        self.assertEqual(caught.exception.state, "HYT00", caught.exception.message)
        self.assertLess(time.monotonic() - start, 3)

        # QUERYTIMEOUT: a query that never answers ends after one second.
        stalling = self.start_own_server(stall_queries=[STALL])
        with api.Connection(self.dm, self.text(port=stalling.port,
                                               AdvancedProperties="QUERYTIMEOUT=1")) as conn:
            start = time.monotonic()
            with self.assertRaises(api.OdbcError) as caught:
                conn.execute(STALL)
            self.assertEqual(caught.exception.state, "HYT00", caught.exception.message)
            self.assertLess(time.monotonic() - start, 3)

        # TIMESTAMPTZDISPLAYTIMEZONE: the UTC moment, whatever the process's time zone (CTest
        # sets one far from UTC).
        with api.Connection(self.dm, self.text(
                AdvancedProperties="TIMESTAMPTZDISPLAYTIMEZONE=UTC")) as conn:
            with conn.statement() as stmt:
                stmt.exec_direct("CREATE TABLE IF NOT EXISTS zoned (tz TIMESTAMPTZ(3))")
            with conn.statement() as stmt:
                stmt.exec_direct("DELETE FROM zoned")
            with conn.statement() as stmt:
                stmt.exec_direct("INSERT INTO zoned VALUES ('2024-07-01 12:00:00 UTC')")
            [(shown,)] = conn.execute("SELECT tz FROM zoned")
        self.assertTrue(shown.startswith("2024-07-01 12:00:00"), shown)


if __name__ == "__main__":
    import unittest
    unittest.main()
