// The debug server's costs on hot paths: the poll sits on the interrupt check, the serial port
// and the interpreter loop, and the unknown-dispatch record on the dispatch miss path.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "debug/debug_server.h"
#include "debug/dispatch_trace.h"

namespace {

void BM_PollServerNeverStarted(benchmark::State& state) {
    for (auto _ : state) debug_server_poll();
}
BENCHMARK(BM_PollServerNeverStarted);

int free_port() {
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

void BM_PollServerIdle(benchmark::State& state) {
    static const bool started = [] {
        debug_server_init(free_port());
        return true;
    }();
    (void)started;
    for (auto _ : state) debug_server_poll();
}
BENCHMARK(BM_PollServerIdle);

void BM_UnknownDispatchRecord(benchmark::State& state) {
    uint32_t i = 0;
    for (auto _ : state) {
        psx_unknown_dispatch_record(0x80100000u + (i & 0xFF) * 4, (i & 0xFF) * 4, 0x80010000u, i, i + 1);
        ++i;
    }
}
BENCHMARK(BM_UnknownDispatchRecord);

}  // namespace
