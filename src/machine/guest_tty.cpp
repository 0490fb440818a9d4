// Guest console output: every character goes into a 64 KiB ring for the debug server's dump,
// and whole lines are echoed to the host's error stream.
#include <cstdio>

#include "machine/memory.h"

namespace {
constexpr uint32_t kRingSize = 65536;
constexpr uint32_t kLineMax = 256;

char s_guest_tty_ring[kRingSize];
uint64_t s_guest_tty_total = 0;
char s_guest_tty_line[kLineMax + 1];
uint32_t s_guest_tty_line_len = 0;

void emit_line() {
    s_guest_tty_line[s_guest_tty_line_len] = '\0';
    std::fprintf(stderr, "tty: %s\n", s_guest_tty_line);
    s_guest_tty_line_len = 0;
}
}  // namespace

extern "C" {

void psx_guest_tty_putchar(int c) {
    const char ch = static_cast<char>(c & 0xFF);
    s_guest_tty_ring[s_guest_tty_total & (kRingSize - 1)] = ch;
    ++s_guest_tty_total;
    if (ch == '\n') {
        emit_line();
        return;
    }
    if (s_guest_tty_line_len >= kLineMax) emit_line();
    if (ch != '\r') s_guest_tty_line[s_guest_tty_line_len++] = ch;
}

uint64_t psx_guest_tty_snapshot(char* buffer, uint64_t size, uint64_t* total) {
    uint64_t n = size < kRingSize ? size : kRingSize;
    if (s_guest_tty_total < n) n = s_guest_tty_total;
    if (total) *total = s_guest_tty_total;
    if (buffer)
        for (uint64_t i = 0; i < n; ++i) buffer[i] = s_guest_tty_ring[(s_guest_tty_total - n + i) & (kRingSize - 1)];
    return n;
}

void psx_guest_tty_reset(void) {
    s_guest_tty_total = 0;
    s_guest_tty_line_len = 0;
}
}
