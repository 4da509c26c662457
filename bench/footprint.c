/* footprint: what a connection costs an application through unixODBC, as connection pools and
 * application servers meet it:
 *
 *   footprint "<connection string>" [held [cycles]]
 *
 * Opens one connection and keeps it (it loads the driver and its libraries, which the figures
 * leave out), then opens `held` more and runs SELECT 1 on each, and notes the growth of the
 * resident set and of the process's threads per connection. Then it opens `held` more, and notes
 * the growth of the resident set per connection at that margin, where the allocator's and the
 * libraries' first costs are paid already. It closes them all and runs `cycles`
 * cycles of connect, SELECT 1, disconnect on one environment, and notes the CPU time of the
 * process per cycle (user and system, every thread's). Prints one line of key=value figures. */
#include <sql.h>
#include <sqlext.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

static void check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle, const char* what) {
  if (SQL_SUCCEEDED(rc))
    return;
  SQLCHAR state[6] = "", text[1024] = "";
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  SQLGetDiagRec(type, handle, 1, state, &native, text, sizeof text, &length);
  fprintf(stderr, "footprint: %s failed: [%s] %s\n", what, state, text);
  exit(1);
}

static SQLHDBC open_connection(SQLHENV env, const char* connectionString) {
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  check(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_HANDLE_ENV, env, "dbc");
  check(SQLDriverConnect(dbc, NULL, (SQLCHAR*)connectionString, SQL_NTS, NULL, 0, NULL,
                         SQL_DRIVER_NOPROMPT),
        SQL_HANDLE_DBC, dbc, "SQLDriverConnect");
  check(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_HANDLE_DBC, dbc, "stmt");
  check(SQLExecDirect(stmt, (SQLCHAR*)"SELECT 1", SQL_NTS), SQL_HANDLE_STMT, stmt, "SELECT 1");
  SQLRETURN rc;
  while ((rc = SQLFetch(stmt)) != SQL_NO_DATA)
    check(rc, SQL_HANDLE_STMT, stmt, "SQLFetch");
  check(SQLFreeHandle(SQL_HANDLE_STMT, stmt), SQL_HANDLE_STMT, stmt, "free stmt");
  return dbc;
}

static void close_connection(SQLHDBC dbc) {
  check(SQLDisconnect(dbc), SQL_HANDLE_DBC, dbc, "SQLDisconnect");
  check(SQLFreeHandle(SQL_HANDLE_DBC, dbc), SQL_HANDLE_DBC, dbc, "free dbc");
}

/* VmRSS or Threads of /proc/self/status. */
static long status_field(const char* name) {
  FILE* status = fopen("/proc/self/status", "r");
  char line[256];
  long value = -1;
  size_t length = strlen(name);
  while (status != NULL && fgets(line, sizeof line, status) != NULL)
    if (strncmp(line, name, length) == 0 && line[length] == ':')
      value = atol(line + length + 1);
  if (status != NULL)
    fclose(status);
  if (value < 0) {
    fprintf(stderr, "footprint: /proc/self/status has no %s\n", name);
    exit(2);
  }
  return value;
}

static void cpu_seconds(double* out_user, double* out_system) {
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  *out_user = (double)usage.ru_utime.tv_sec + (double)usage.ru_utime.tv_usec / 1e6;
  *out_system = (double)usage.ru_stime.tv_sec + (double)usage.ru_stime.tv_usec / 1e6;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: footprint CONNECTION-STRING [HELD [CYCLES]]\n");
    return 2;
  }
  const char* connectionString = argv[1];
  const long held = argc > 2 ? atol(argv[2]) : 80;
  const long cycles = argc > 3 ? atol(argv[3]) : 1000;
  if (held <= 0 || cycles <= 0) {
    fprintf(stderr, "footprint: HELD and CYCLES must be positive\n");
    return 2;
  }

  SQLHENV env = SQL_NULL_HENV;
  check(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_HANDLE_ENV, env, "env");
  check(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0), SQL_HANDLE_ENV, env,
        "SQL_ATTR_ODBC_VERSION");
  SQLHDBC first = open_connection(env, connectionString);

  SQLHDBC* connections = calloc(2 * (size_t)held, sizeof *connections);
  const long rss0 = status_field("VmRSS"), threads0 = status_field("Threads");
  for (long i = 0; i < held; ++i)
    connections[i] = open_connection(env, connectionString);
  const long rss1 = status_field("VmRSS"), threads1 = status_field("Threads");
  for (long i = held; i < 2 * held; ++i)
    connections[i] = open_connection(env, connectionString);
  const long rss2 = status_field("VmRSS");
  for (long i = 0; i < 2 * held; ++i)
    close_connection(connections[i]);
  free(connections);

  double user0, system0, user1, system1;
  cpu_seconds(&user0, &system0);
  for (long i = 0; i < cycles; ++i)
    close_connection(open_connection(env, connectionString));
  cpu_seconds(&user1, &system1);

  close_connection(first);
  check(SQLFreeHandle(SQL_HANDLE_ENV, env), SQL_HANDLE_ENV, env, "free env");
  printf(
      "held=%ld kb_per_connection=%.1f margin_kb_per_connection=%.1f "
      "threads_per_connection=%.2f cycles=%ld cpu_ms_per_cycle=%.3f system_ms_per_cycle=%.3f\n",
      held, (double)(rss1 - rss0) / (double)held, (double)(rss2 - rss1) / (double)held,
      (double)(threads1 - threads0) / (double)held, cycles,
      ((user1 - user0) + (system1 - system0)) * 1e3 / (double)cycles,
      (system1 - system0) * 1e3 / (double)cycles);
  return 0;
}
