// A process-unique identifier: a seed taken once and a counter raised atomically per call.
#include <pthread.h>
#include <stdatomic.h>
#include <stdint.h>
#include <sys/time.h>

#include "Support/Tools/uuid.h"

static double s_seed = 0.0;
static pthread_once_t s_seedOnce = PTHREAD_ONCE_INIT;
static atomic_uint_fast64_t s_counter = 0;

static void take_seed(void)
{
    struct timeval tv;
    gettimeofday(&tv, NULL);
    s_seed = (double)tv.tv_sec + (double)tv.tv_usec * 1e-6;
}

void uuid_gen(double out_id[2])
{
    pthread_once(&s_seedOnce, take_seed);
    uint_fast64_t counter = atomic_fetch_add(&s_counter, 1) + 1;
    out_id[0] = s_seed;
    out_id[1] = (double)counter;
}
