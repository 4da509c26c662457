// Socket receive, send and close that trace their traffic.
#include <errno.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include "Support/QuarnTrace.h"
#include "Support/Tools/sock.h"

void sock_close(int in_socket)
{
    // -1 stands for no socket, so closing one that was never opened does nothing.
    if (in_socket == -1)
        return;
    QUARN_TRACE(2, "skt=%d", in_socket);
    close(in_socket);
}

// Maps the error of a finished call: -2 would block, -1 another error, 0 none.
static int getSockErr(void)
{
    // Taken before the trace call, so that the classification rests on the socket call's own
    // error.
    int error = errno;
    QUARN_TRACE(4, "err = %d ", error);
    if (error == EAGAIN || error == EWOULDBLOCK)
        return -2;
    return error ? -1 : 0;
}

int sock_recv(int in_socket, void* out_buffer, int in_size)
{
    ssize_t n;
    int result;
    for (;;)
    {
        // Cleared so that a call that succeeds is not traced with the error of an earlier one.
        errno = 0;
        // A negative size is passed as 0 instead of turning into a huge size_t.
        n = recv(in_socket, out_buffer, in_size > 0 ? (size_t)in_size : 0, 0);
        QUARN_TRACE(3, "skt=%d size=%d: %d ", in_socket, in_size, (int)n);
        if (quarn_trace_mode)
            quarn_tdump(3, __func__, __FILE__, __LINE__, (const unsigned char*)out_buffer, (int)n,
                        "buf");
        if (n >= 0)
        {
            // 0 is passed on as well; on a stream socket with a positive size it means that the
            // peer has closed.
            result = (int)n;
            break;
        }
        // A signal interrupted the call before any data moved, so it is repeated. The trace
        // functions restore errno, which keeps this test valid after them.
        if (errno == EINTR)
            continue;
        result = getSockErr();
        break;
    }
    QUARN_TRACE(2, "skt=%d size=%d > %d ", in_socket, in_size, result);
    return result;
}

int sock_send(int in_socket, const void* in_bytes, int in_count)
{
    ssize_t n;
    int result;
    for (;;)
    {
        errno = 0;
        // No SIGPIPE for a peer that went away: the caller sees -1 and EPIPE instead.
        n = send(in_socket, in_bytes, in_count > 0 ? (size_t)in_count : 0, MSG_NOSIGNAL);
        QUARN_TRACE(3, "skt=%d size=%d: %d ", in_socket, in_count, (int)n);
        if (quarn_trace_mode)
            quarn_tdump(4, __func__, __FILE__, __LINE__, (const unsigned char*)in_bytes, (int)n,
                        "buf");
        if (n >= 0)
        {
            // May be less than in_count; a caller that needs everything sent has to continue with
            // the rest, as step_send does.
            result = (int)n;
            break;
        }
        if (errno == EINTR)
            continue;
        result = getSockErr();
        break;
    }
    QUARN_TRACE(2, "skt=%d size=%d > %d ", in_socket, in_count, result);
    return result;
}
