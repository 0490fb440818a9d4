#pragma once
// A TCP listener on 127.0.0.1 and the blocking-free reads and bounded sends that a local tool
// service needs: sockets are close-on-exec, never raise SIGPIPE and never wait without a limit.

#include <stddef.h>
#include <stdint.h>

namespace cvx::platform {

enum class ListenStep { ok, socket, option, bind, listen };

// Opens a listening socket on 127.0.0.1:port (SO_REUSEADDR only, so a second listener on the
// same port is refused). Returns the descriptor, or -1 with the failed step and errno.
int tcp_listen_loopback(int port, int backlog, ListenStep* failed_step, int* err);
// Waits up to timeout_ms for a connection; returns its descriptor (blocking, close-on-exec),
// -1 on timeout or a transient error, -2 on another error.
int tcp_accept_wait(int listen_fd, int timeout_ms);
// Waits up to timeout_ms for data, then receives at most `size` bytes. Returns the count, 0 on
// timeout, -1 when the peer closed or the connection failed.
long tcp_recv_wait(int fd, char* buf, size_t size, int timeout_ms);
// Sends all of data in pieces of at most `piece` bytes, each with a 2 s send timeout, giving up
// after total_ms. Returns the bytes sent.
size_t tcp_send_bounded(int fd, const char* data, size_t len, size_t piece, int total_ms);
void tcp_close(int fd);

}  // namespace cvx::platform
