/*
 * Sets up a TCP listener bound to loopback only and takes connections from it one at a time; the
 * caller owns each descriptor returned and gives it back through tcp_close.
 */
#include "platform/loopback_tcp.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace cvx::platform {

int tcp_listen_loopback(int port, int backlog, ListenStep* failed_step, int* err) {
    // Saves errno before the close, which may overwrite it; fd is -1 when no socket was made.
    auto fail = [&](int fd, ListenStep step) {
        if (err) *err = errno;
        if (failed_step) *failed_step = step;
        if (fd >= 0) ::close(fd);
        return -1;
    };
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail(-1, ListenStep::socket);
    // SO_REUSEADDR lets a restarted program take the port over from TIME_WAIT connections, but a
    // live listener still refuses the bind; SO_REUSEPORT would share the port and is never set.
    const int one = 1;
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) return fail(fd, ListenStep::option);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // The cast keeps only 16 bits, so port must lie in 0 to 65535; 0 lets the kernel pick a free
    // one.
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return fail(fd, ListenStep::bind);
    if (::listen(fd, backlog) != 0) return fail(fd, ListenStep::listen);
    if (failed_step) *failed_step = ListenStep::ok;
    return fd;
}

int tcp_accept_wait(int listen_fd, int timeout_ms) {
    pollfd p{listen_fd, POLLIN, 0};
    const int r = ::poll(&p, 1, timeout_ms);
    if (r == 0) return -1;
    if (r < 0) return errno == EINTR ? -1 : -2;
    const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    // A client that gave up before the accept (ECONNABORTED) leaves the listener usable, so it
    // counts as no connection yet.
    if (fd < 0) return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) ? -1 : -2;
    return fd;
}

void tcp_close(int fd) {
    // Negative results of the two functions above may be passed straight in.
    if (fd >= 0) ::close(fd);
}

}  // namespace cvx::platform
