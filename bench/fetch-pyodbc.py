"""fetch-pyodbc: what bench/fetch does, the way Python applications fetch: pyodbc's
fetchmany(BATCH) over the four columns (BIGINT, DOUBLE, VARCHAR, DATE), which calls SQLFetch
once per row and SQLGetData once per cell. Prints the same key=value line as bench/fetch (its
checksum included); allocations are not counted here (allocs_per_row=-1).

  fetch-pyodbc.py "<connection string>" "<query>" [batch]
"""
import resource
import sys
import time

import pyodbc


def main():
    conn_string, query = sys.argv[1], sys.argv[2]
    batch = int(sys.argv[3]) if len(sys.argv) > 3 else 10000
    wall0 = time.monotonic()
    cpu0 = time.process_time()  # the interpreter's start-up is not the driver's cost
    connect0 = time.monotonic()
    connection = pyodbc.connect(conn_string, autocommit=True)
    connect_seconds = time.monotonic() - connect0
    cursor = connection.cursor()
    cursor.execute(query)
    rows = checksum = 0
    while True:
        chunk = cursor.fetchmany(batch)
        if not chunk:
            break
        for big, dbl, text, date in chunk:
            encoded = text.encode()
            checksum += (big + int(dbl * 4) + len(encoded) + encoded[-1] +
                         date.year * 372 + date.month * 31 + date.day)
        rows += len(chunk)
    cursor.close()
    connection.close()
    reconnect0 = time.monotonic()
    pyodbc.connect(conn_string, autocommit=True).close()
    reconnect_seconds = time.monotonic() - reconnect0
    usage = resource.getrusage(resource.RUSAGE_SELF)
    print(f"rows={rows} checksum={checksum % 2**64} cpu={time.process_time() - cpu0:.3f} "
          f"wall={time.monotonic() - wall0:.3f} rss_mb={usage.ru_maxrss / 1024:.1f} "
          f"allocs_per_row=-1 connect_ms={connect_seconds * 1000:.1f} "
          f"reconnect_ms={reconnect_seconds * 1000:.1f}")


if __name__ == "__main__":
    main()
