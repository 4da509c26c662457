/* footprint: what a connection costs an application through unixODBC, as connection pools and
 * application servers meet it:
 *
 *   footprint "<connection string>" [held [cycles [threads,threads...]]]
 *
 * Opens one connection and keeps it (it loads the driver and its libraries, which the figures
 * leave out), then opens `held` more and runs SELECT 1 on each, and notes the growth of the
 * resident set and of the process's threads per connection. Then it opens `held` more, and notes
 * the growth of the resident set per connection at that margin, where the allocator's and the
 * libraries' first costs are paid already. It closes them all and runs `cycles`
 * cycles of connect, SELECT 1, disconnect on one environment, and notes the CPU time of the
 * process per cycle (user and system, every thread's). Prints one line of key=value figures.
 *
 * Given thread counts (say 1,4,8), it runs the cycles once per count instead: `cycles` in all,
 * shared out among that many threads that start together, each with its own connection handles
 * on the one environment (one thread is the main thread, as without counts), and notes the CPU
 * time of the whole process per cycle for each count (cpu_ms_per_cycle_on_N). A failed call on
 * any thread stops them all; the program then exits 1 once every thread has left the driver,
 * so that its exit never races a connect still in progress.
 *
 *   footprint --settings "<plain connection string>" "<TLS connection string>" cached cycles
 *             trust-file...
 *
 * measures what distinct TLS settings cost, setting i being the TLS connection string with
 * TrustedCerts naming trust file i. It holds a connection of setting 0 open throughout (it loads
 * the driver), runs a few cycles of setting 0, notes the heap in use, then one cycle of connect,
 * SELECT 1, disconnect with each of settings 1 to cached-1 (no connection of them stays open), and
 * notes the growth of the heap per further setting: what the driver keeps for each setting it has
 * seen. Then, in blocks of as many cycles as there are trust files, it notes the CPU time per cycle
 * of plain cycles, of cycles of setting 0 alone, and of cycles of every setting in turn (cycle i
 * of a block with setting i), each beside the plain cycle's in this process.
 *
 *   footprint --trust "<plain connection string>" "<TLS connection string>" cycles trust-file...
 *
 * measures what the driver keeps of the trust files it has read: with a connection of the plain
 * string held open throughout (it loads the driver, and no TLS work is done yet), it notes the
 * heap in use, runs `cycles` cycles of connect, SELECT 1, disconnect over TLS, cycle i with
 * TrustedCerts naming trust file i modulo their number, and notes the heap in use and the
 * resident set once every one of them is closed: what stays for the files, the system's trust
 * store and the TLS library's own first costs. */
#include <malloc.h>
#include <pthread.h>
#include <sql.h>
#include <sqlext.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

enum { kMaxThreadCounts = 16 };

/* Whether a call succeeded; if not, its first diagnostic goes to the standard error. */
static int succeeded(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle, const char* what) {
  if (SQL_SUCCEEDED(rc))
    return 1;
  SQLCHAR state[6] = "", text[1024] = "";
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  SQLGetDiagRec(type, handle, 1, state, &native, text, sizeof text, &length);
  fprintf(stderr, "footprint: %s failed: [%s] %s\n", what, state, text);
  return 0;
}

static void check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle, const char* what) {
  if (!succeeded(rc, type, handle, what))
    exit(1);
}

/* A connection that ran SELECT 1 to the end, or SQL_NULL_HDBC (its handles freed) on failure. */
static SQLHDBC try_open_connection(SQLHENV env, const char* connectionString) {
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  if (!succeeded(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_HANDLE_ENV, env, "dbc"))
    return SQL_NULL_HDBC;
  if (!succeeded(SQLDriverConnect(dbc, NULL, (SQLCHAR*)connectionString, SQL_NTS, NULL, 0, NULL,
                                  SQL_DRIVER_NOPROMPT),
                 SQL_HANDLE_DBC, dbc, "SQLDriverConnect")) {
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    return SQL_NULL_HDBC;
  }
  int ok = succeeded(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_HANDLE_DBC, dbc, "stmt");
  ok = ok && succeeded(SQLExecDirect(stmt, (SQLCHAR*)"SELECT 1", SQL_NTS), SQL_HANDLE_STMT, stmt,
                       "SELECT 1");
  SQLRETURN rc;
  while (ok && (rc = SQLFetch(stmt)) != SQL_NO_DATA)
    ok = succeeded(rc, SQL_HANDLE_STMT, stmt, "SQLFetch");
  if (stmt != SQL_NULL_HSTMT)
    ok = succeeded(SQLFreeHandle(SQL_HANDLE_STMT, stmt), SQL_HANDLE_STMT, stmt, "free stmt") && ok;
  if (!ok) {
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    return SQL_NULL_HDBC;
  }
  return dbc;
}

static int try_close_connection(SQLHDBC dbc) {
  return succeeded(SQLDisconnect(dbc), SQL_HANDLE_DBC, dbc, "SQLDisconnect") &&
         succeeded(SQLFreeHandle(SQL_HANDLE_DBC, dbc), SQL_HANDLE_DBC, dbc, "free dbc");
}

static SQLHDBC open_connection(SQLHENV env, const char* connectionString) {
  SQLHDBC dbc = try_open_connection(env, connectionString);
  if (dbc == SQL_NULL_HDBC)
    exit(1);
  return dbc;
}

static void close_connection(SQLHDBC dbc) {
  if (!try_close_connection(dbc))
    exit(1);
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

/* Opens when every thread of a count has started, so that they connect at once. */
struct StartGate {
  pthread_mutex_t mutex;
  pthread_cond_t opened;
  int open;
};

/* One thread's share of the cycles of a thread count. */
struct Worker {
  SQLHENV env;
  const char* connectionString;
  long cycles;
  struct StartGate* start;
  atomic_int* failed;
};

static void* run_cycles(void* in_worker) {
  struct Worker* worker = in_worker;
  if (worker->start != NULL) {
    pthread_mutex_lock(&worker->start->mutex);
    while (!worker->start->open)
      pthread_cond_wait(&worker->start->opened, &worker->start->mutex);
    pthread_mutex_unlock(&worker->start->mutex);
  }
  for (long i = 0; i < worker->cycles && !atomic_load(worker->failed); ++i) {
    SQLHDBC dbc = try_open_connection(worker->env, worker->connectionString);
    if (dbc == SQL_NULL_HDBC || !try_close_connection(dbc)) {
      atomic_store(worker->failed, 1);
      break;
    }
  }
  return NULL;
}

/* Runs `cycles` cycles shared out among `threads` threads that start together; returns the
 * cycles run and, through out_failed, whether any failed. */
static long run_on_threads(SQLHENV env, const char* connectionString, long cycles, long threads,
                           int* out_failed) {
  atomic_int failed = 0;
  const long each = (cycles + threads - 1) / threads;
  struct Worker worker = {env, connectionString, each, NULL, &failed};
  if (threads == 1) {
    run_cycles(&worker);
    *out_failed = atomic_load(&failed);
    return each;
  }
  struct StartGate start = {PTHREAD_MUTEX_INITIALIZER, PTHREAD_COND_INITIALIZER, 0};
  worker.start = &start;
  pthread_t* ids = calloc((size_t)threads, sizeof *ids);
  long started = 0;
  while (ids != NULL && started < threads &&
         pthread_create(&ids[started], NULL, run_cycles, &worker) == 0)
    ++started;
  if (started < threads) {
    fprintf(stderr, "footprint: could not start %ld threads\n", threads);
    atomic_store(&failed, 1);
  }
  pthread_mutex_lock(&start.mutex);
  start.open = 1;
  pthread_cond_broadcast(&start.opened);
  pthread_mutex_unlock(&start.mutex);
  for (long i = 0; i < started; ++i)
    pthread_join(ids[i], NULL);
  free(ids);
  *out_failed = atomic_load(&failed);
  return each * threads;
}

/* Bytes handed out by malloc and not freed, mapped blocks included. */
static long heap_bytes(void) {
  struct mallinfo2 info = mallinfo2();
  return (long)(info.uordblks + info.hblkhd);
}

static double cpu_ms(void) {
  double user, system;
  cpu_seconds(&user, &system);
  return (user + system) * 1e3;
}

/* The CPU time of `count` cycles, cycle i connecting with connections[i % settings]. */
static double cycles_cpu_ms(SQLHENV env, char** connections, long settings, long count) {
  const double before = cpu_ms();
  for (long i = 0; i < count; ++i)
    close_connection(open_connection(env, connections[i % settings]));
  return cpu_ms() - before;
}

/* The TLS connection string with TrustedCerts naming file, in the heap. */
static char* with_trust_file(const char* tls, const char* file) {
  const size_t size = strlen(tls) + strlen(file) + sizeof ";TrustedCerts=";
  char* out = malloc(size);
  if (out == NULL)
    exit(2);
  snprintf(out, size, "%s;TrustedCerts=%s", tls, file);
  return out;
}

static int settings_main(int argc, char** argv) {
  if (argc < 7) {
    fprintf(stderr,
            "usage: footprint --settings PLAIN-CONNECTION-STRING TLS-CONNECTION-STRING "
            "CACHED CYCLES TRUST-FILE...\n");
    return 2;
  }
  char* plain = argv[2];
  const char* tls = argv[3];
  const long cached = atol(argv[4]), cycles = atol(argv[5]), settings = argc - 6;
  if (cached < 2 || cached > settings || cycles <= 0) {
    fprintf(stderr,
            "footprint: CACHED must be from 2 to the number of trust files, and CYCLES "
            "above 0\n");
    return 2;
  }
  // Made before the heap is first noted, as the figures leave them out.
  char** connections = calloc((size_t)settings, sizeof *connections);
  if (connections == NULL)
    exit(2);
  for (long i = 0; i < settings; ++i)
    connections[i] = with_trust_file(tls, argv[6 + i]);

  SQLHENV env = SQL_NULL_HENV;
  check(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_HANDLE_ENV, env, "env");
  check(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0), SQL_HANDLE_ENV, env,
        "SQL_ATTR_ODBC_VERSION");
  SQLHDBC first = open_connection(env, connections[0]);
  // The first cycles pay what the process pays once, whatever the settings.
  cycles_cpu_ms(env, connections, 1, 4);
  const long heap1 = heap_bytes();
  for (long i = 1; i < cached; ++i)
    close_connection(open_connection(env, connections[i]));
  const long heapN = heap_bytes();

  // Blocks of the three kinds in turn, so that a slow spell of the machine weighs on each.
  const long blocks = (cycles + settings - 1) / settings;
  double plainMs = 0, oneMs = 0, inTurnMs = 0;
  for (long b = 0; b < blocks; ++b) {
    plainMs += cycles_cpu_ms(env, &plain, 1, settings);
    oneMs += cycles_cpu_ms(env, connections, 1, settings);
    inTurnMs += cycles_cpu_ms(env, connections, settings, settings);
  }
  const double ran = (double)(blocks * settings);
  printf(
      "cached=%ld heap_kb_per_setting=%.1f in_turn=%ld cycles=%.0f plain_cpu_ms_per_cycle=%.3f "
      "one_setting_cpu_ms_per_cycle=%.3f in_turn_cpu_ms_per_cycle=%.3f "
      "one_setting_x_plain=%.2f in_turn_x_plain=%.2f\n",
      cached, (double)(heapN - heap1) / 1024.0 / (double)(cached - 1), settings, ran, plainMs / ran,
      oneMs / ran, inTurnMs / ran, oneMs / plainMs, inTurnMs / plainMs);

  close_connection(first);
  check(SQLFreeHandle(SQL_HANDLE_ENV, env), SQL_HANDLE_ENV, env, "free env");
  for (long i = 0; i < settings; ++i)
    free(connections[i]);
  free(connections);
  return 0;
}

static int trust_main(int argc, char** argv) {
  if (argc < 6) {
    fprintf(stderr,
            "usage: footprint --trust PLAIN-CONNECTION-STRING TLS-CONNECTION-STRING CYCLES "
            "TRUST-FILE...\n");
    return 2;
  }
  const char* tls = argv[3];
  const long cycles = atol(argv[4]), files = argc - 5;
  if (cycles <= 0) {
    fprintf(stderr, "footprint: CYCLES must be above 0\n");
    return 2;
  }
  // Made before the heap is first noted, as the figures leave them out.
  char** connections = calloc((size_t)files, sizeof *connections);
  if (connections == NULL)
    exit(2);
  for (long i = 0; i < files; ++i)
    connections[i] = with_trust_file(tls, argv[5 + i]);

  SQLHENV env = SQL_NULL_HENV;
  check(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_HANDLE_ENV, env, "env");
  check(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0), SQL_HANDLE_ENV, env,
        "SQL_ATTR_ODBC_VERSION");
  SQLHDBC first = open_connection(env, argv[2]);
  const long heap0 = heap_bytes(), rss0 = status_field("VmRSS");
  const double cpu0 = cpu_ms();
  for (long i = 0; i < cycles; ++i)
    close_connection(open_connection(env, connections[i % files]));
  const double cpu1 = cpu_ms();
  const long heap1 = heap_bytes(), rss1 = status_field("VmRSS");
  printf("trust_files=%ld cycles=%ld heap_kept_mb=%.2f rss_grown_mb=%.2f cpu_ms_per_cycle=%.3f\n",
         files, cycles, (double)(heap1 - heap0) / (1024.0 * 1024.0), (double)(rss1 - rss0) / 1024.0,
         (cpu1 - cpu0) / (double)cycles);

  close_connection(first);
  check(SQLFreeHandle(SQL_HANDLE_ENV, env), SQL_HANDLE_ENV, env, "free env");
  for (long i = 0; i < files; ++i)
    free(connections[i]);
  free(connections);
  return 0;
}

int main(int argc, char** argv) {
  if (argc > 1 && strcmp(argv[1], "--settings") == 0)
    return settings_main(argc, argv);
  if (argc > 1 && strcmp(argv[1], "--trust") == 0)
    return trust_main(argc, argv);
  if (argc < 2) {
    fprintf(stderr, "usage: footprint CONNECTION-STRING [HELD [CYCLES [THREADS,...]]]\n");
    return 2;
  }
  const char* connectionString = argv[1];
  const long held = argc > 2 ? atol(argv[2]) : 80;
  const long cycles = argc > 3 ? atol(argv[3]) : 1000;
  long threadCounts[kMaxThreadCounts];
  int counts = 0;
  if (argc > 4) {
    for (const char* p = argv[4]; *p != '\0' && counts < kMaxThreadCounts; ++counts) {
      char* end = NULL;
      threadCounts[counts] = strtol(p, &end, 10);
      if (end == p || threadCounts[counts] <= 0 || (*end != ',' && *end != '\0')) {
        fprintf(stderr, "footprint: THREADS is a list of positive counts, like 1,4,8\n");
        return 2;
      }
      p = *end == ',' ? end + 1 : end;
    }
  }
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
  printf(
      "held=%ld kb_per_connection=%.1f margin_kb_per_connection=%.1f "
      "threads_per_connection=%.2f cycles=%ld",
      held, (double)(rss1 - rss0) / (double)held, (double)(rss2 - rss1) / (double)held,
      (double)(threads1 - threads0) / (double)held, cycles);

  double user0, system0, user1, system1;
  if (counts == 0) {
    cpu_seconds(&user0, &system0);
    for (long i = 0; i < cycles; ++i)
      close_connection(open_connection(env, connectionString));
    cpu_seconds(&user1, &system1);
    printf(" cpu_ms_per_cycle=%.3f system_ms_per_cycle=%.3f",
           ((user1 - user0) + (system1 - system0)) * 1e3 / (double)cycles,
           (system1 - system0) * 1e3 / (double)cycles);
  }
  for (int c = 0; c < counts; ++c) {
    int failed = 0;
    cpu_seconds(&user0, &system0);
    const long ran = run_on_threads(env, connectionString, cycles, threadCounts[c], &failed);
    cpu_seconds(&user1, &system1);
    if (failed) {
      printf("\n");
      fprintf(stderr, "footprint: the cycles on %ld threads failed\n", threadCounts[c]);
      try_close_connection(first);
      SQLFreeHandle(SQL_HANDLE_ENV, env);
      return 1;
    }
    printf(" cpu_ms_per_cycle_on_%ld=%.3f system_ms_per_cycle_on_%ld=%.3f", threadCounts[c],
           ((user1 - user0) + (system1 - system0)) * 1e3 / (double)ran, threadCounts[c],
           (system1 - system0) * 1e3 / (double)ran);
  }
  printf("\n");

  close_connection(first);
  check(SQLFreeHandle(SQL_HANDLE_ENV, env), SQL_HANDLE_ENV, env, "free env");
  return 0;
}
