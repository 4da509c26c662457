// The system's pthread_cond_wait, for a test program that defines its own in front of it.
#ifndef QUARN_TESTS_REALCONDWAIT_H
#define QUARN_TESTS_REALCONDWAIT_H

#include <dlfcn.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>

typedef int (*CondWaitFunction)(pthread_cond_t*, pthread_mutex_t*);

// Looked up once; aborts when the system has none.
inline CondWaitFunction RealCondWait()
{
    static CondWaitFunction s_real = [] {
        void* symbol = dlvsym(RTLD_NEXT, "pthread_cond_wait", "GLIBC_2.3.2");
        if (!symbol)
            symbol = dlsym(RTLD_NEXT, "pthread_cond_wait");
        if (!symbol)
        {
            std::fprintf(stderr, "pthread_cond_wait not found\n");
            std::abort();
        }
        return reinterpret_cast<CondWaitFunction>(symbol);
    }();
    return s_real;
}

#endif
