/*
 * Checks how the owner of a TCP client is found, first by parsing and then on live sockets. The
 * parser gets hand-written rows in the layout of Linux's /proc/net/tcp and tcp6, which fixes each
 * edge case without a network. The live test then opens loopback connections and asks for the
 * owner of the far end from the accepted descriptor. In both, -1 means that no owner was found.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/tcp_peer_owner.h"

using namespace cvx::platform;

namespace {

const char kHeading[] =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";

// 127.0.0.1 as a sockaddr_in holds it.
uint32_t loopback() { return htonl(INADDR_LOOPBACK); }

TEST(TcpPeerOwner, TheClientsRowOfTheTableNamesItsOwner) {
    // The server listens on 4370 (0x1112); a client connected from 40000 (0x9C40).
    const std::string server_row =
        "   1: 0100007F:1112 0100007F:9C40 01 00000000:00000000 00:00000000 00000000  1000        0 501 1\n";
    const std::string client_row =
        "   2: 0100007F:9C40 0100007F:1112 01 00000000:00000000 00:00000000 00000000 65534        0 502 1\n";
    // State 06 is TIME_WAIT. The kernel shows uid 0 there, which would pass for root if the state
    // were not checked.
    const std::string closed_row =
        "   3: 0100007F:9C40 0100007F:1112 06 00000000:00000000 03:00000650 00000000     0        0 0 3\n";
    const std::string other_host =
        "   4: 0100007F:9C40 0200007F:1112 01 00000000:00000000 00:00000000 00000000    42        0 503 1\n";
    const std::string mapped_row =
        "   0: 0000000000000000FFFF00000100007F:9C40 0000000000000000FFFF00000100007F:1112 01 "
        "00000000:00000000 00:00000000 00000000   77        0 504 1\n";
    const std::string v6_row =
        "   0: 00000000000000000000000001000000:9C40 00000000000000000000000001000000:1112 01 "
        "00000000:00000000 00:00000000 00000000   88        0 505 1\n";
    // Addresses are in network byte order here, ports in host order.
    const TcpEnd client{loopback(), 40000}, server{loopback(), 4370};
    const struct {
        const char* name;
        std::string rows;
        long owner;
    } cases[] = {
        {"the client's row, after the server's own", server_row + client_row, 65534},
        {"only the server's row", server_row, -1},
        {"a closed socket has no owner (not root)", closed_row, -1},
        {"another address with the same ports", other_host + client_row, 65534},
        {"an IPv4-mapped IPv6 client", mapped_row, 77},
        {"a true IPv6 address never matches", v6_row, -1},
        {"a cut row", "   2: 0100007F:9C40 0100007F:1112 01 00000000\n", -1},
        {"no rows", "", -1},
    };
    // The server's row has the same two ends swapped and uid 1000, so matching without regard to
    // direction would give 1000 instead of 65534.
    for (const auto& c : cases) EXPECT_EQ(tcp_table_owner(kHeading + c.rows, client, server), c.owner) << c.name;
}

TEST(TcpPeerOwner, AnAcceptedLoopbackConnectionBelongsToThisUserUntilItsClientCloses) {
    const int srv = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(srv, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = loopback();
    // The port is still zero, so the kernel picks a free one; getsockname below reads it back for
    // the clients to connect to.
    ASSERT_EQ(::bind(srv, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(srv, 4), 0);
    socklen_t n = sizeof a;
    ASSERT_EQ(::getsockname(srv, reinterpret_cast<sockaddr*>(&a), &n), 0);
    sockaddr_in6 mapped{};
    mapped.sin6_family = AF_INET6;
    mapped.sin6_port = a.sin_port;
    ASSERT_EQ(::inet_pton(AF_INET6, "::ffff:127.0.0.1", &mapped.sin6_addr), 1);
    // An IPv4 client, one closed before the lookup, and an IPv6 client through a mapped address.
    const struct {
        bool client_closes;
        bool v6;
    } cases[] = {{false, false}, {true, false}, {false, true}};
    for (const auto& [client_closes, v6] : cases) {
        const int cl = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (v6 && cl < 0) continue;  // no IPv6 on this machine
        // The kernel completes the handshake from the listen queue, so connecting before accept4
        // does not block this single thread.
        const int connected = v6 ? ::connect(cl, reinterpret_cast<sockaddr*>(&mapped), sizeof mapped)
                                 : ::connect(cl, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ASSERT_EQ(connected, 0) << v6;
        const int fd = ::accept4(srv, nullptr, nullptr, SOCK_CLOEXEC);
        ASSERT_GE(fd, 0);
        if (client_closes) {
            ::close(cl);
            // Gives the kernel time to take the client's socket out of the established state
            // before the lookup.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // The accepted descriptor is still open in every case; only the client's end decides the
        // answer.
        EXPECT_EQ(tcp_peer_owner(fd), client_closes ? -1 : static_cast<long>(::geteuid())) << client_closes << v6;
        ::close(fd);
        if (!client_closes) ::close(cl);
    }
    ::close(srv);
}

}  // namespace
