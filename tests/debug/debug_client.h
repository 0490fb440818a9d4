// A loopback client for the in-process debug server tests: the test thread plays the guest
// thread (it calls debug_server_poll), a client thread connects, sends one line and reads the
// reply until the server closes the connection.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "debug/debug_server.h"

namespace cvx_test {

// A port no one listens on right now.
inline int free_loopback_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

inline int connect_loopback(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

inline std::string read_all(int fd) {
    std::string out;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

// Sends `line` on its own thread and polls on this one until the reply arrived.
inline std::string ask(int port, const std::string& line) {
    std::atomic<bool> done{false};
    std::string reply;
    std::thread client([&] {
        const int fd = connect_loopback(port);
        if (fd >= 0) {
            ::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
            reply = read_all(fd);
            ::close(fd);
        }
        done = true;
    });
    const auto t0 = std::chrono::steady_clock::now();
    while (!done && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(20)) {
        debug_server_poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    client.join();
    return reply;
}

// One server per test process, on a free port.
inline int test_server_port() {
    static int port = [] {
        const int p = free_loopback_port();
        debug_server_init(p);
        return p;
    }();
    return port;
}

}  // namespace cvx_test
