// One dump reply built in a heap buffer sized from the requested count: appends stop once the
// buffer nears its end, so a dump is cut short rather than overrun.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace cvx::debug {

struct DumpBuf {
    char* p;
    size_t size, pos = 0;
    explicit DumpBuf(size_t n) : p(static_cast<char*>(std::malloc(n))), size(n) {
        if (p) p[0] = '\0';
    }
    DumpBuf(const DumpBuf&) = delete;
    DumpBuf& operator=(const DumpBuf&) = delete;
    ~DumpBuf() { std::free(p); }
    bool ok() const { return p != nullptr; }
    size_t left() const { return size - pos; }
    void add(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        if (!p || pos + 1 >= size) return;
        va_list ap;
        va_start(ap, fmt);
        const int n = std::vsnprintf(p + pos, size - pos, fmt, ap);
        va_end(ap);
        if (n > 0) pos += static_cast<size_t>(n) < size - pos ? static_cast<size_t>(n) : size - pos - 1;
    }
};

// Ring arithmetic shared by the trace readers: entries ever written, capacity, the oldest kept
// sequence number and the stats pair (oldest_seq, newest_seq).
inline uint64_t ring_oldest(uint64_t total, uint64_t cap) { return total > cap ? total - cap : 0; }
inline uint64_t ring_newest(uint64_t total) { return total ? total - 1 : 0; }
inline int clamp_int(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace cvx::debug
