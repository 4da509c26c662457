/* connect: connect / SELECT 1 / disconnect cycles through the driver manager library it is given
 * (unixODBC's libodbc or iODBC's libiodbc, opened at run time so that one program serves both),
 * and what the cycles leave behind in this process:
 *
 *   connect <driver manager library> "<connection string>" [cycles [warm-up cycles]]
 *
 * Each cycle allocates an environment and a connection, connects with SQLDriverConnect, runs
 * SELECT 1 to the end, disconnects and frees both handles, as an application server that
 * connects per request does. After the warm-up (caches filled, the driver loaded) it notes the
 * resident set and the heap in use, runs the cycles, and prints one line of key=value figures:
 * the growth of both per cycle in bytes, and the mean wall time of a cycle in milliseconds. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <malloc.h>
#include <sql.h>
#include <sqlext.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

typedef SQLRETURN (*AllocHandleFn)(SQLSMALLINT, SQLHANDLE, SQLHANDLE*);
typedef SQLRETURN (*FreeHandleFn)(SQLSMALLINT, SQLHANDLE);
typedef SQLRETURN (*SetEnvAttrFn)(SQLHENV, SQLINTEGER, SQLPOINTER, SQLINTEGER);
typedef SQLRETURN (*DriverConnectFn)(SQLHDBC, SQLHWND, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT,
                                     SQLSMALLINT*, SQLUSMALLINT);
typedef SQLRETURN (*DisconnectFn)(SQLHDBC);
typedef SQLRETURN (*ExecDirectFn)(SQLHSTMT, SQLCHAR*, SQLINTEGER);
typedef SQLRETURN (*FetchFn)(SQLHSTMT);
typedef SQLRETURN (*GetDiagRecFn)(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLCHAR*, SQLINTEGER*,
                                  SQLCHAR*, SQLSMALLINT, SQLSMALLINT*);

static struct {
  AllocHandleFn allocHandle;
  FreeHandleFn freeHandle;
  SetEnvAttrFn setEnvAttr;
  DriverConnectFn driverConnect;
  DisconnectFn disconnect;
  ExecDirectFn execDirect;
  FetchFn fetch;
  GetDiagRecFn getDiagRec;
} dm;

static void* symbol(void* library, const char* name) {
  void* found = dlsym(library, name);
  if (found == NULL) {
    fprintf(stderr, "connect: the driver manager has no %s\n", name);
    exit(2);
  }
  return found;
}

static void load(const char* path) {
  void* library = dlopen(path, RTLD_NOW | RTLD_GLOBAL);
  if (library == NULL) {
    fprintf(stderr, "connect: %s\n", dlerror());
    exit(2);
  }
  dm.allocHandle = (AllocHandleFn)symbol(library, "SQLAllocHandle");
  dm.freeHandle = (FreeHandleFn)symbol(library, "SQLFreeHandle");
  dm.setEnvAttr = (SetEnvAttrFn)symbol(library, "SQLSetEnvAttr");
  dm.driverConnect = (DriverConnectFn)symbol(library, "SQLDriverConnect");
  dm.disconnect = (DisconnectFn)symbol(library, "SQLDisconnect");
  dm.execDirect = (ExecDirectFn)symbol(library, "SQLExecDirect");
  dm.fetch = (FetchFn)symbol(library, "SQLFetch");
  dm.getDiagRec = (GetDiagRecFn)symbol(library, "SQLGetDiagRec");
}

static void check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle, const char* what) {
  if (SQL_SUCCEEDED(rc))
    return;
  SQLCHAR state[6] = "", text[1024] = "";
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  if (handle != SQL_NULL_HANDLE)
    dm.getDiagRec(type, handle, 1, state, &native, text, sizeof text, &length);
  fprintf(stderr, "connect: %s failed: [%s] %s\n", what, state, text);
  exit(1);
}

static void cycle(const char* connectionString) {
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  check(dm.allocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_HANDLE_ENV, env, "env");
  check(dm.setEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0), SQL_HANDLE_ENV, env,
        "SQL_ATTR_ODBC_VERSION");
  check(dm.allocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_HANDLE_ENV, env, "dbc");
  check(dm.driverConnect(dbc, NULL, (SQLCHAR*)connectionString, SQL_NTS, NULL, 0, NULL,
                         SQL_DRIVER_NOPROMPT),
        SQL_HANDLE_DBC, dbc, "SQLDriverConnect");
  check(dm.allocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_HANDLE_DBC, dbc, "stmt");
  check(dm.execDirect(stmt, (SQLCHAR*)"SELECT 1", SQL_NTS), SQL_HANDLE_STMT, stmt, "SELECT 1");
  SQLRETURN rc;
  while ((rc = dm.fetch(stmt)) != SQL_NO_DATA)
    check(rc, SQL_HANDLE_STMT, stmt, "SQLFetch");
  check(dm.freeHandle(SQL_HANDLE_STMT, stmt), SQL_HANDLE_STMT, stmt, "free stmt");
  check(dm.disconnect(dbc), SQL_HANDLE_DBC, dbc, "SQLDisconnect");
  check(dm.freeHandle(SQL_HANDLE_DBC, dbc), SQL_HANDLE_DBC, dbc, "free dbc");
  check(dm.freeHandle(SQL_HANDLE_ENV, env), SQL_HANDLE_ENV, env, "free env");
}

static long resident_bytes(void) {
  long size = 0, resident = 0;
  FILE* statm = fopen("/proc/self/statm", "r");
  if (statm == NULL || fscanf(statm, "%ld %ld", &size, &resident) != 2) {
    fprintf(stderr, "connect: cannot read /proc/self/statm\n");
    exit(2);
  }
  fclose(statm);
  return resident * sysconf(_SC_PAGESIZE);
}

/* Bytes handed out by malloc and not freed, mapped blocks included. */
static long heap_bytes(void) {
  struct mallinfo2 info = mallinfo2();
  return (long)(info.uordblks + info.hblkhd);
}

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: connect LIBRARY CONNECTION-STRING [CYCLES [WARM-UP]]\n");
    return 2;
  }
  const char* connectionString = argv[2];
  const long cycles = argc > 3 ? atol(argv[3]) : 10000;
  const long warmUp = argc > 4 ? atol(argv[4]) : 200;
  if (cycles <= 0 || warmUp < 0) {
    fprintf(stderr, "connect: CYCLES must be positive and WARM-UP not negative\n");
    return 2;
  }
  load(argv[1]);

  for (long i = 0; i < warmUp; ++i)
    cycle(connectionString);
  malloc_trim(0);
  const long rss0 = resident_bytes(), heap0 = heap_bytes();
  const double start = now();
  for (long i = 0; i < cycles; ++i)
    cycle(connectionString);
  const double seconds = now() - start;
  malloc_trim(0);
  const long rss1 = resident_bytes(), heap1 = heap_bytes();

  printf("cycles=%ld rss_per_cycle=%.1f heap_per_cycle=%.1f cycle_ms=%.3f\n", cycles,
         (double)(rss1 - rss0) / (double)cycles, (double)(heap1 - heap0) / (double)cycles,
         seconds * 1e3 / (double)cycles);
  return 0;
}
