/* fetch: connects through the driver manager it is linked with, runs one query and fetches
 * every row of its four columns (BIGINT, DOUBLE, VARCHAR, DATE) on one of five roads (MODE):
 *
 *   bound         column-wise bound arrays with a rowset of ROWSET rows, DATE as SQL_C_TYPE_DATE
 *   bound-text    the same with DATE bound as SQL_C_CHAR
 *   getdata       SQLFetch once per row and SQLGetData once per cell, every cell as SQL_C_CHAR
 *                 (ROWSET is ignored), the road of pyodbc, R, Perl and most report tools
 *   time          bound arrays as bound, the fourth column a TIME bound as SQL_C_TYPE_TIME
 *   time-warning  the same where every value has a fraction of a second, which the structure
 *                 cannot hold: every fetch must answer SQL_SUCCESS_WITH_INFO, the first with one
 *                 01S07 record a row, the first and the last with their row and column (read
 *                 once: the driver manager's reading of a record costs more than its posting)
 *
 * Every road parses what it receives into the same checksum, so runs over different drivers and
 * roads can be compared. Prints one line of key=value figures about this process:
 *
 *   fetch "<connection string>" "<query>" [rowset [steady-state-from-row [mode]]]
 *
 * Heap allocations are counted by wrapping glibc's allocator: the executable's malloc family
 * takes precedence over the C library's for every shared object loaded, the driver included.
 * The steady state starts after the first tenth of the rows, when buffers and caches exist. */
#define _GNU_SOURCE
#include <sql.h>
#include <sqlext.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <locale.h>
#include <string.h>
#include <sys/resource.h>
#include <time.h>

extern void* __libc_malloc(size_t);
extern void* __libc_calloc(size_t, size_t);
extern void* __libc_realloc(void*, size_t);
extern void* __libc_memalign(size_t, size_t);

static volatile uint64_t g_allocations;

void* malloc(size_t n) {
  __atomic_add_fetch(&g_allocations, 1, __ATOMIC_RELAXED);
  return __libc_malloc(n);
}
void* calloc(size_t n, size_t m) {
  __atomic_add_fetch(&g_allocations, 1, __ATOMIC_RELAXED);
  return __libc_calloc(n, m);
}
void* realloc(void* p, size_t n) {
  __atomic_add_fetch(&g_allocations, 1, __ATOMIC_RELAXED);
  return __libc_realloc(p, n);
}
void* memalign(size_t a, size_t n) {
  __atomic_add_fetch(&g_allocations, 1, __ATOMIC_RELAXED);
  return __libc_memalign(a, n);
}
void* aligned_alloc(size_t a, size_t n) {
  return memalign(a, n);
}
int posix_memalign(void** out, size_t a, size_t n) {
  void* p = memalign(a, n);
  if (p == NULL)
    return 12; /* ENOMEM */
  *out = p;
  return 0;
}

/* Room for the text column; the narrow-text runs build with a larger one (-DVARCHAR_BYTES=N). */
#ifndef VARCHAR_BYTES
#define VARCHAR_BYTES 64
#endif

static double now(clockid_t clock) {
  struct timespec t;
  clock_gettime(clock, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static void fail(SQLSMALLINT type, SQLHANDLE handle, const char* what) {
  SQLCHAR state[6] = "", text[1024] = "";
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  SQLGetDiagRec(type, handle, 1, state, &native, text, sizeof text, &length);
  fprintf(stderr, "fetch: %s failed: [%s] %s\n", what, state, text);
  exit(1);
}

#define CHECK(rc, type, handle, what) \
  do {                                \
    if (!SQL_SUCCEEDED(rc))           \
      fail(type, handle, what);       \
  } while (0)

/* The checksum of one row: the same for every road and driver when the values are the same. */
static uint64_t row_sum(SQLBIGINT big, SQLDOUBLE dbl, const SQLCHAR* text, SQLLEN textLength,
                        int year, int month, int day) {
  return (uint64_t)big + (uint64_t)(dbl * 4) + (uint64_t)textLength +
         (uint64_t)text[textLength - 1] + (uint64_t)(year * 372 + month * 31 + day);
}

/* "YYYY-MM-DD" into its parts; a date in any other form fails the run. By hand: sscanf would
 * cost the fetcher more than some drivers spend on the whole row. */
static void parse_date(const SQLCHAR* text, SQLLEN length, int* year, int* month, int* day) {
  static const char form[] = "dddd-dd-dd";
  int parts[3] = {0, 0, 0}, part = 0;
  int ok = length == 10;
  for (int i = 0; ok && i < 10; ++i) {
    if (form[i] == '-') {
      ok = text[i] == '-';
      ++part;
    } else {
      ok = text[i] >= '0' && text[i] <= '9';
      parts[part] = parts[part] * 10 + (text[i] - '0');
    }
  }
  if (!ok) {
    fprintf(stderr, "fetch: a date came as \"%.*s\"\n", (int)length, (const char*)text);
    exit(1);
  }
  *year = parts[0];
  *month = parts[1];
  *day = parts[2];
}

/* A time road's fetch of `fetched` rows after `before`: SQL_SUCCESS without warning, else
 * SQL_SUCCESS_WITH_INFO, the first with one 01S07 record a row, the first of the rowset's first
 * row and the last of its last, both of the fourth column. */
static void check_time_warnings(SQLHSTMT stmt, SQLRETURN rc, int warning, SQLULEN fetched,
                                uint64_t before) {
  const int read = warning && before == 0;
  SQLINTEGER records = 0;
  if (read)
    SQLGetDiagField(SQL_HANDLE_STMT, stmt, 0, SQL_DIAG_NUMBER, &records, 0, NULL);
  int ok = rc == (warning ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS) &&
           (!read || (SQLULEN)records == fetched);
  for (int end = 0; ok && read && end < 2; ++end) {
    const SQLSMALLINT record = end ? (SQLSMALLINT)records : 1;
    SQLCHAR state[6] = "";
    SQLLEN row = 0;
    SQLINTEGER column = 0;
    SQLGetDiagField(SQL_HANDLE_STMT, stmt, record, SQL_DIAG_SQLSTATE, state, sizeof state, NULL);
    SQLGetDiagField(SQL_HANDLE_STMT, stmt, record, SQL_DIAG_ROW_NUMBER, &row, 0, NULL);
    SQLGetDiagField(SQL_HANDLE_STMT, stmt, record, SQL_DIAG_COLUMN_NUMBER, &column, 0, NULL);
    ok = strcmp((const char*)state, "01S07") == 0 && row == (end ? (SQLLEN)fetched : 1) &&
         column == 4;
  }
  if (!ok) {
    fprintf(stderr, "fetch: the rowset after row %llu answered %d with %d records\n",
            (unsigned long long)before, (int)rc, (int)records);
    exit(1);
  }
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: fetch CONNECTION-STRING QUERY [ROWSET [STEADY-FROM-ROW [MODE]]]\n");
    return 2;
  }
  const char* mode = argc > 5 ? argv[5] : "bound";
  const int getdata = strcmp(mode, "getdata") == 0;
  const int dateAsText = strcmp(mode, "bound-text") == 0;
  const int warning = strcmp(mode, "time-warning") == 0;
  const int time = warning || strcmp(mode, "time") == 0;
  if (!getdata && !dateAsText && !time && strcmp(mode, "bound") != 0) {
    fprintf(stderr, "fetch: unknown mode %s\n", mode);
    return 2;
  }
  const SQLULEN rowset = getdata ? 1 : (argc > 3 ? (SQLULEN)strtoul(argv[3], NULL, 10) : 1000);
  /* An application under a locale of its own, as the narrow-text runs ask. */
  const char* locale = getenv("FETCH_LOCALE");
  if (locale != NULL && setlocale(LC_ALL, locale) == NULL) {
    fprintf(stderr, "fetch: no locale %s\n", locale);
    return 2;
  }
  const double wall0 = now(CLOCK_MONOTONIC);

  SQLHENV env;
  SQLHDBC dbc;
  SQLHSTMT stmt;
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
  SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
  const double connect0 = now(CLOCK_MONOTONIC);
  SQLRETURN rc =
      SQLDriverConnect(dbc, NULL, (SQLCHAR*)argv[1], SQL_NTS, NULL, 0, NULL, SQL_DRIVER_NOPROMPT);
  const double connectSeconds = now(CLOCK_MONOTONIC) - connect0;
  CHECK(rc, SQL_HANDLE_DBC, dbc, "SQLDriverConnect");
  rc = SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
  CHECK(rc, SQL_HANDLE_DBC, dbc, "SQLAllocHandle");

  SQLBIGINT* big = calloc(rowset, sizeof *big);
  SQLDOUBLE* dbl = calloc(rowset, sizeof *dbl);
  SQLCHAR* text = calloc(rowset, VARCHAR_BYTES);
  SQL_DATE_STRUCT* date = calloc(rowset, sizeof *date);
  SQL_TIME_STRUCT* times = calloc(rowset, sizeof *times);
  SQLCHAR* dateText = calloc(rowset, VARCHAR_BYTES);
  SQLLEN* lengths = calloc(4 * rowset, sizeof *lengths);
  SQLULEN fetched = 0;

  if (!getdata) {
    rc = SQLSetStmtAttr(stmt, SQL_ATTR_ROW_BIND_TYPE, (SQLPOINTER)SQL_BIND_BY_COLUMN, 0);
    CHECK(rc, SQL_HANDLE_STMT, stmt, "SQL_ATTR_ROW_BIND_TYPE");
    rc = SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)rowset, 0);
    CHECK(rc, SQL_HANDLE_STMT, stmt, "SQL_ATTR_ROW_ARRAY_SIZE");
    rc = SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
    CHECK(rc, SQL_HANDLE_STMT, stmt, "SQL_ATTR_ROWS_FETCHED_PTR");
  }
  rc = SQLExecDirect(stmt, (SQLCHAR*)argv[2], SQL_NTS);
  CHECK(rc, SQL_HANDLE_STMT, stmt, "SQLExecDirect");
  if (!getdata) {
    SQLBindCol(stmt, 1, SQL_C_SBIGINT, big, sizeof *big, lengths);
    SQLBindCol(stmt, 2, SQL_C_DOUBLE, dbl, sizeof *dbl, lengths + rowset);
    SQLBindCol(stmt, 3, SQL_C_CHAR, text, VARCHAR_BYTES, lengths + 2 * rowset);
    if (dateAsText)
      rc = SQLBindCol(stmt, 4, SQL_C_CHAR, dateText, VARCHAR_BYTES, lengths + 3 * rowset);
    else if (time)
      rc = SQLBindCol(stmt, 4, SQL_C_TYPE_TIME, times, sizeof *times, lengths + 3 * rowset);
    else
      rc = SQLBindCol(stmt, 4, SQL_C_TYPE_DATE, date, sizeof *date, lengths + 3 * rowset);
    CHECK(rc, SQL_HANDLE_STMT, stmt, "SQLBindCol");
  }

  /* The checksum keeps the fetched values alive and lets runs over different drivers be
   * compared. */
  uint64_t rows = 0, checksum = 0, steadyRows = 0, steadyAllocations = 0;
  /* ODBC writes a double as text with a decimal point, whatever the application's locale. */
  locale_t cLocale = newlocale(LC_ALL_MASK, "C", (locale_t)0);
  uint64_t allocationsAtMark = 0;
  int marked = 0;
  const uint64_t mark = (argc > 4 ? strtoull(argv[4], NULL, 10) : 0);
  while ((rc = SQLFetch(stmt)) != SQL_NO_DATA) {
    CHECK(rc, SQL_HANDLE_STMT, stmt, "SQLFetch");
    if (time)
      check_time_warnings(stmt, rc, warning, fetched, rows);
    if (getdata) {
      SQLCHAR cells[4][VARCHAR_BYTES];
      SQLLEN cellLengths[4];
      for (SQLUSMALLINT c = 0; c < 4; ++c) {
        rc = SQLGetData(stmt, c + 1, SQL_C_CHAR, cells[c], VARCHAR_BYTES, &cellLengths[c]);
        CHECK(rc, SQL_HANDLE_STMT, stmt, "SQLGetData");
      }
      int year, month, day;
      parse_date(cells[3], cellLengths[3], &year, &month, &day);
      checksum += row_sum(strtoll((const char*)cells[0], NULL, 10),
                          strtod_l((const char*)cells[1], NULL, cLocale), cells[2], cellLengths[2],
                          year, month, day);
      fetched = 1;
    } else {
      for (SQLULEN i = 0; i < fetched; ++i) {
        int year = date[i].year, month = date[i].month, day = date[i].day;
        if (time) {
          year = times[i].hour;
          month = times[i].minute;
          day = times[i].second;
        }
        if (dateAsText)
          parse_date(dateText + i * VARCHAR_BYTES, lengths[3 * rowset + i], &year, &month, &day);
        checksum += row_sum(big[i], dbl[i], text + i * VARCHAR_BYTES, lengths[2 * rowset + i], year,
                            month, day);
      }
    }
    rows += fetched;
    if (!marked && rows >= mark) {
      marked = 1;
      steadyRows = rows;
      allocationsAtMark = g_allocations;
    }
  }
  steadyAllocations = g_allocations - allocationsAtMark;
  steadyRows = rows - steadyRows;
  SQLCloseCursor(stmt);
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  SQLDisconnect(dbc);

  /* Once more with the driver and its libraries loaded: what a connect costs by itself. */
  const double reconnect0 = now(CLOCK_MONOTONIC);
  rc = SQLDriverConnect(dbc, NULL, (SQLCHAR*)argv[1], SQL_NTS, NULL, 0, NULL, SQL_DRIVER_NOPROMPT);
  const double reconnectSeconds = now(CLOCK_MONOTONIC) - reconnect0;
  CHECK(rc, SQL_HANDLE_DBC, dbc, "SQLDriverConnect (again)");
  SQLDisconnect(dbc);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  SQLFreeHandle(SQL_HANDLE_ENV, env);

  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  const double cpu = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
                     usage.ru_stime.tv_usec / 1e6;
  // The figures are read by a program: decimal points whatever the application's locale.
  setlocale(LC_NUMERIC, "C");
  printf(
      "rows=%llu checksum=%llu cpu=%.3f wall=%.3f rss_mb=%.1f allocs_per_row=%.3f "
      "connect_ms=%.1f reconnect_ms=%.1f\n",
      (unsigned long long)rows, (unsigned long long)checksum, cpu, now(CLOCK_MONOTONIC) - wall0,
      usage.ru_maxrss / 1024.0, steadyRows ? (double)steadyAllocations / (double)steadyRows : 0.0,
      connectSeconds * 1000.0, reconnectSeconds * 1000.0);
  return 0;
}
