// A process-unique identifier: the process's start time as a seed and a counter.
#ifndef QUARN_SUPPORT_TOOLS_UUID_H
#define QUARN_SUPPORT_TOOLS_UUID_H

#ifdef __cplusplus
extern "C" {
#endif

// out_id[0] gets the seed (the time of the first call), out_id[1] the next counter value
// (1, 2, ...), distinct for every call on any thread.
void uuid_gen(double out_id[2]);

#ifdef __cplusplus
}
#endif

#endif
