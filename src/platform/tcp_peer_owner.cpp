#include "platform/tcp_peer_owner.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace cvx::platform {

namespace {

// The table prints each 32-bit word of an address as the integer the kernel holds (so
// 127.0.0.1 reads 0100007F on a little-endian machine): parsed back, it equals s_addr.
bool parse_word(std::string_view hex, uint32_t* out) {
    if (hex.size() != 8) return false;
    uint32_t v = 0;
    for (const char c : hex) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else return false;
        v = v << 4 | static_cast<uint32_t>(d);
    }
    *out = v;
    return true;
}

// "0100007F:1F40" (IPv4) or 32 hex digits, a colon and the port (IPv6, mapped IPv4 only).
bool parse_end(std::string_view text, TcpEnd* end) {
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos) return false;
    const std::string_view addr = text.substr(0, colon), port = text.substr(colon + 1);
    if (port.empty() || port.size() > 4) return false;
    unsigned p = 0;
    for (const char c : port) {
        const char* digits = "0123456789ABCDEF";
        const char* at = std::strchr(digits, c);
        if (!c || !at) return false;
        p = p << 4 | static_cast<unsigned>(at - digits);
    }
    end->port = p;
    if (addr.size() == 8) return parse_word(addr, &end->addr);
    if (addr.size() != 32) return false;
    uint32_t w[4];
    for (int i = 0; i < 4; ++i)
        if (!parse_word(addr.substr(static_cast<size_t>(i) * 8, 8), &w[i])) return false;
    if (w[0] != 0 || w[1] != 0 || w[2] != htonl(0xFFFFu)) return false;
    end->addr = w[3];
    return true;
}

std::string read_table(const char* path) {
    std::string text;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        text.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return text;
}

}  // namespace

long tcp_table_owner(std::string_view table, TcpEnd local, TcpEnd remote) {
    size_t pos = table.find('\n');  // the heading
    while (pos != std::string_view::npos && pos + 1 < table.size()) {
        const size_t start = pos + 1;
        pos = table.find('\n', start);
        const std::string_view row = table.substr(start, pos == std::string_view::npos ? pos : pos - start);
        // sl, local_address, rem_address, st, tx:rx queues, tr:when, retrnsmt, uid, timeout, inode
        std::string_view fields[10];
        size_t n = 0, at = 0;
        while (n < 10) {
            while (at < row.size() && row[at] == ' ') ++at;
            if (at >= row.size()) break;
            const size_t end = row.find(' ', at);
            fields[n++] = row.substr(at, end == std::string_view::npos ? end : end - at);
            at = end == std::string_view::npos ? row.size() : end;
        }
        if (n < 10) continue;
        TcpEnd l, r;
        if (!parse_end(fields[1], &l) || !parse_end(fields[2], &r)) continue;
        if (l.addr != local.addr || l.port != local.port || r.addr != remote.addr || r.port != remote.port) continue;
        // A socket its owner has closed (inode 0) is listed with uid 0: it has no owner left.
        if (fields[9] == "0") return -1;
        const std::string uid(fields[7]);
        char* stop = nullptr;
        const long v = std::strtol(uid.c_str(), &stop, 10);
        if (stop == uid.c_str() || *stop || v < 0) continue;
        return v;
    }
    return -1;
}

// The kernel's own lookup of one socket by its four addresses (sock_diag): constant time, where
// reading the text tables costs milliseconds on a machine with many connections. -2 when the
// lookup itself is not available, -1 when it found no owned socket.
namespace {

long sock_diag_owner(const sockaddr_in& client, const sockaddr_in& server, int family) {
    const int nl = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (nl < 0) return -2;
    timeval tv{1, 0};
    ::setsockopt(nl, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    struct {
        nlmsghdr h;
        inet_diag_req_v2 r;
    } req{};
    req.h.nlmsg_len = sizeof req;
    req.h.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    req.h.nlmsg_flags = NLM_F_REQUEST;
    req.r.sdiag_family = static_cast<uint8_t>(family);
    req.r.sdiag_protocol = IPPROTO_TCP;
    req.r.idiag_states = ~0u;
    // The socket whose own end is the client's.
    req.r.id.idiag_sport = client.sin_port;
    req.r.id.idiag_dport = server.sin_port;
    // An IPv6 client reaches the IPv4 listener through mapped addresses (::ffff:a.b.c.d).
    const int at = family == AF_INET6 ? 3 : 0;
    if (family == AF_INET6) req.r.id.idiag_src[2] = req.r.id.idiag_dst[2] = htonl(0xFFFFu);
    req.r.id.idiag_src[at] = client.sin_addr.s_addr;
    req.r.id.idiag_dst[at] = server.sin_addr.s_addr;
    req.r.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    req.r.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    long owner = -2;
    if (::sendto(nl, &req, sizeof req, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) == sizeof req) {
        alignas(nlmsghdr) char buf[8192];
        const ssize_t n = ::recv(nl, buf, sizeof buf, 0);
        const auto* h = reinterpret_cast<const nlmsghdr*>(buf);
        if (n >= static_cast<ssize_t>(sizeof *h) && NLMSG_OK(h, static_cast<unsigned>(n))) {
            if (h->nlmsg_type == SOCK_DIAG_BY_FAMILY && h->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
                const auto* m = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
                const bool same = m->id.idiag_sport == client.sin_port && m->id.idiag_dport == server.sin_port &&
                                  m->id.idiag_src[at] == client.sin_addr.s_addr &&
                                  m->id.idiag_dst[at] == server.sin_addr.s_addr;
                // A socket its owner has closed has no inode and reads as uid 0.
                owner = same && m->idiag_inode != 0 && m->idiag_state != TCP_LISTEN ? static_cast<long>(m->idiag_uid) : -1;
            } else if (h->nlmsg_type == NLMSG_ERROR && h->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr))) {
                const auto* e = static_cast<const nlmsgerr*>(NLMSG_DATA(h));
                owner = e->error == -ENOENT ? -1 : -2;
            }
        }
    }
    ::close(nl);
    return owner;
}

}  // namespace

long tcp_peer_owner(int fd) {
    sockaddr_in self{}, peer{};
    socklen_t n = sizeof self;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&self), &n) != 0 || self.sin_family != AF_INET) return -1;
    n = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &n) != 0 || peer.sin_family != AF_INET) return -1;
    long owner = sock_diag_owner(peer, self, AF_INET);
    if (owner == -1) owner = sock_diag_owner(peer, self, AF_INET6);
    if (owner != -2) return owner;
    // The client's socket: its local end is our peer, its remote end is us.
    const TcpEnd client{peer.sin_addr.s_addr, ntohs(peer.sin_port)};
    const TcpEnd server{self.sin_addr.s_addr, ntohs(self.sin_port)};
    for (const char* path : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        const long uid = tcp_table_owner(read_table(path), client, server);
        if (uid >= 0) return uid;
    }
    return -1;
}

}  // namespace cvx::platform
