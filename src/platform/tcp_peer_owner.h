#pragma once
// Who owns the other end of a loopback TCP connection. TCP carries no peer credentials, but the
// kernel's socket tables (/proc/net/tcp and tcp6) list every socket of this network namespace
// with the user that owns it: the client's socket is the row whose local end is the connection's
// remote end and whose remote end is its local end.

#include <stdint.h>

#include <string_view>

namespace cvx::platform {

// One end of a connection: the IPv4 address as it is stored in a sockaddr_in (network order),
// and the port.
struct TcpEnd {
    uint32_t addr = 0;
    unsigned port = 0;
};

// The owner's uid of the socket in `table` (the text of /proc/net/tcp or /proc/net/tcp6; an
// IPv6 row counts only for an IPv4-mapped address) whose local end is `local` and remote end is
// `remote`; -1 when no row matches, and for a socket its owner has already closed (listed with
// inode 0 and uid 0: the kernel keeps no owner for it, and it must not pass for root's).
long tcp_table_owner(std::string_view table, TcpEnd local, TcpEnd remote);

// The uid that owns the client end of the accepted IPv4 connection `fd`, or -1 when it cannot be
// found. The kernel is asked for that one socket (sock_diag); where that lookup is not
// available, the text tables are read instead.
long tcp_peer_owner(int fd);

}  // namespace cvx::platform
