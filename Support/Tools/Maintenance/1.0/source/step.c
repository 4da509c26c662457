// Reports named steps to a controlling program over its socket.
#include <string.h>

#include "Support/Tools/buf.h"
#include "Support/Tools/sock.h"
#include "Support/Tools/step.h"

#define STEP_MESSAGE_MAX 1000

// Copies the whole NUL-terminated source; a source that does not fit stops the process.
static void quarncopy(char* out_dst, size_t in_dstsize, const char* in_src)
{
    size_t srclen = strlen(in_src) + 1;
    size_t dstsize = in_dstsize;
    if (!(srclen <= dstsize))
        quarn_tool_failed("bytecopy", __LINE__, "srclen <= dstsize");
    memcpy(out_dst, in_src, srclen);
}

void step_at(QuarnStep* io_step, const char* in_name)
{
    if (!io_step || io_step->socket == -1)
        return;
    char message[STEP_MESSAGE_MAX];
    const size_t room = STEP_MESSAGE_MAX - 1;
    quarncopy(message, room, io_step->prefix);
    size_t prefixLength = strlen(message);
    quarncopy(message + prefixLength, room - prefixLength, in_name);
    step_send(io_step, message);
}

void step_send(QuarnStep* io_step, const char* in_message)
{
    if (!io_step || io_step->socket == -1)
        return;
    // A short send is continued, so that the answer is never awaited for half a message.
    const char* rest = in_message;
    int length = (int)strlen(in_message) + 1;
    int sent = 0;
    while (length > 0 && (sent = sock_send(io_step->socket, rest, length)) > 0)
    {
        rest += sent;
        length -= sent;
    }
    unsigned char answer = 0xFF;
    if (length > 0 || sock_recv(io_step->socket, &answer, 1) != 1 || answer != 0)
    {
        sock_close(io_step->socket);
        io_step->socket = -1;
    }
}
