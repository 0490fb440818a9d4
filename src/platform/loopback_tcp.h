#pragma once
// A TCP listener on 127.0.0.1 for a local tool service: sockets are close-on-exec and an accept
// never waits without a limit.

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
void tcp_close(int fd);

}  // namespace cvx::platform
