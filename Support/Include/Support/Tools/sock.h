// Thin socket wrappers that trace their traffic.
#ifndef QUARN_SUPPORT_TOOLS_SOCK_H
#define QUARN_SUPPORT_TOOLS_SOCK_H

#ifdef __cplusplus
extern "C" {
#endif

// Closes the descriptor; -1 does nothing.
void sock_close(int in_socket);

// Receive and send, retried while interrupted. Result: the byte count, 0 at the peer's end of
// stream, -2 when the call would block, -1 for any other error (errno keeps it).
int sock_recv(int in_socket, void* out_buffer, int in_size);
int sock_send(int in_socket, const void* in_bytes, int in_count);

#ifdef __cplusplus
}
#endif

#endif
