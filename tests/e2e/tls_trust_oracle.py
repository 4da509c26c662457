"""One TLS connect of a fresh process, whose trust locations (SSL_CERT_FILE, SSL_CERT_DIR) the
caller set:

    python3 tls_trust_oracle.py DM CONNECTION-STRING

DM is "unixodbc", "iodbc" or the path of the driver itself. Prints one JSON line: {"outcome":
"connected"} or {"outcome": "refused", "state", "native", "message"}."""
import json
import sys

import odbc_api as api


def main():
    dm_name, text = sys.argv[1:3]
    try:
        with api.Connection(api.DriverManager(dm_name), text) as conn:
            conn.execute("SELECT 1")
        outcome = {"outcome": "connected"}
    except api.OdbcError as refused:
        outcome = {"outcome": "refused", "state": refused.state, "native": refused.native,
                   "message": refused.message}
    print(json.dumps(outcome), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
