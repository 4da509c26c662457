// Named steps reported to a controlling program in the same process over a socket: each step is
// sent as one NUL-terminated text (the object's prefix, then the step name) and answered by one
// zero byte.
#ifndef QUARN_SUPPORT_TOOLS_STEP_H
#define QUARN_SUPPORT_TOOLS_STEP_H

#ifdef __cplusplus
extern "C" {
#endif

// Owned by the controlling program; one thread uses an object at a time.
typedef struct QuarnStep {
    int socket;     // -1 once the channel is closed
    char prefix[];  // NUL-terminated
} QuarnStep;

// Sends the prefix followed by the step name; null objects and closed channels do nothing.
void step_at(QuarnStep* io_step, const char* in_name);

// Sends the message with its terminator and awaits the zero byte; any other answer, or a
// failure, closes the channel for good.
void step_send(QuarnStep* io_step, const char* in_message);

#ifdef __cplusplus
}
#endif

#endif
