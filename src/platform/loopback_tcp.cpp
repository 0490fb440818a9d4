#include "platform/loopback_tcp.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace cvx::platform {

int tcp_listen_loopback(int port, int backlog, ListenStep* failed_step, int* err) {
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
    if (fd < 0) return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) ? -1 : -2;
    return fd;
}

long tcp_recv_wait(int fd, char* buf, size_t size, int timeout_ms) {
    pollfd p{fd, POLLIN, 0};
    const int r = ::poll(&p, 1, timeout_ms);
    if (r == 0 || (r < 0 && errno == EINTR)) return 0;
    if (r < 0) return -1;
    const ssize_t n = ::recv(fd, buf, size, MSG_DONTWAIT);
    if (n > 0) return n;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 0;
    return -1;
}

size_t tcp_send_bounded(int fd, const char* data, size_t len, size_t piece, int total_ms) {
    timeval tv{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    const auto start = std::chrono::steady_clock::now();
    size_t sent = 0;
    while (sent < len) {
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        if (ms >= total_ms) break;
        const size_t n = len - sent < piece ? len - sent : piece;
        // MSG_NOSIGNAL: a client that hung up must cost an error, never a SIGPIPE.
        const ssize_t r = ::send(fd, data + sent, n, MSG_NOSIGNAL);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        sent += static_cast<size_t>(r);
    }
    return sent;
}

void tcp_close(int fd) {
    if (fd >= 0) ::close(fd);
}

}  // namespace cvx::platform
