/*
 * Port questions are answered by attempting a real bind through one shared helper, and the text
 * functions work on the characters after the last colon. No state is kept between calls, so a port
 * reported free must still be bound by the caller, and that later bind can fail. Bad input leads
 * to a default, 0 or -1, depending on the function.
 */
#include "launcher/launcher_udp_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Binds a fresh datagram socket to the wildcard address without SO_REUSEADDR, so a port that
// another program holds is reported as taken, and closes it again at once.
bool probe(int port) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  // Failing to create a socket counts as a taken port, so a search then runs through its whole
  // range and returns -1.
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  const bool ok = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

bool valid_port(int port) { return port >= 1 && port <= 65535; }

}  // namespace

extern "C" {

int launcher_udp_port_available(int port) {
  if (!valid_port(port)) return 0;
  return probe(port) ? 1 : 0;
}

int launcher_udp_find_free_port(int start, int count) {
  if (!valid_port(start)) start = LAUNCHER_UDP_DEFAULT_PORT;
  if (count <= 0) count = 32;
  for (int i = 0; i < count; ++i) {
    const int port = start + i;
    if (port > 65535) break;  // never wraps round to the low ports
    if (probe(port)) return port;
  }
  return -1;
}

int launcher_udp_prepare_guest_bind(char* out, size_t size) {
  for (int i = 0; i < LAUNCHER_UDP_GUEST_PORT_COUNT; ++i) {
    const int port = LAUNCHER_UDP_GUEST_FIRST_PORT + i;
    if (!probe(port)) continue;
    if (!out || size < 16) return -1;
    const int n = std::snprintf(out, size, "0.0.0.0:%d", port);
    return (n > 0 && static_cast<size_t>(n) < size) ? 0 : -1;
  }
  return -1;
}

int launcher_port_text_value(const char* text) {
  if (!text || !*text) return 0;
  long value = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return 0;
    value = value * 10 + (*p - '0');
    // Checking after each digit keeps value small enough that the next multiplication cannot
    // overflow, however long the text is.
    if (value > 65535) return 0;
  }
  return static_cast<int>(value);
}

int launcher_endpoint_port(const char* endpoint) {
  if (!endpoint || !*endpoint) return LAUNCHER_UDP_DEFAULT_PORT;
  const char* colon = std::strrchr(endpoint, ':');
  if (!colon || !colon[1]) return LAUNCHER_UDP_DEFAULT_PORT;
  // Leading digits only, like atoi; a long run of digits must not overflow.
  long value = 0;
  for (const char* p = colon + 1; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (*p - '0');
    if (value > 65535) return LAUNCHER_UDP_DEFAULT_PORT;
  }
  // Port 0 and a colon followed by no digit both arrive here as 0 and give the default; "host:80a"
  // gives 80.
  return valid_port(static_cast<int>(value)) ? static_cast<int>(value) : LAUNCHER_UDP_DEFAULT_PORT;
}

int launcher_endpoint_set_port(char* buffer, size_t size, int port) {
  if (!buffer || size < 4 || !valid_port(port)) return -1;
  char host[64];
  const char* colon = std::strrchr(buffer, ':');
  size_t n = colon ? static_cast<size_t>(colon - buffer) : std::strlen(buffer);
  if (n > 63) n = 63;
  std::memcpy(host, buffer, n);
  // The host part is copied out first because snprintf below writes over the same buffer it came
  // from.
  host[n] = '\0';
  if (!host[0]) std::strcpy(host, "0.0.0.0");
  const int written = std::snprintf(buffer, size, "%s:%d", host, port);
  return (written > 0 && static_cast<size_t>(written) < size) ? 0 : -1;
}

}  // extern "C"
