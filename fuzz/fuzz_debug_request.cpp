// Debug request lines come from any local tool: the key readers, the escaper and the range
// parsers must never crash or over-read, and their outputs must stay terminated and in bounds.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "debug/debug_request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 8191) size = 8191;
    const std::string line(reinterpret_cast<const char*>(data), size);
    const char* l = line.c_str();
    static const char* const keys[] = {"cmd", "id", "addr", "len", "hex", "path", "count", ""};
    for (const char* key : keys) {
        (void)json_get_int(l, key, -1);
        char small[16], mid[64], big[1024];
        if (json_get_str(l, key, small) && std::strlen(small) >= sizeof small) std::abort();
        if (json_get_str(l, key, mid) && std::strlen(mid) >= sizeof mid) std::abort();
        if (json_get_str(l, key, big) && std::strlen(big) >= sizeof big) std::abort();
        uint32_t a = 0;
        (void)json_get_phys_addr(l, key, &a);
    }
    for (size_t cap : {1u, 2u, 7u, 64u, 4096u}) {
        char out[4096];
        json_escape_string(out, cap, l);
        if (std::strlen(out) >= cap) std::abort();
    }
    TraceRange r[8];
    (void)psx_debug_parse_trace_ranges(l, r, 8);
    char err[96];
    (void)psx_debug_parse_hex_dash_ranges(l, r, 8, err, sizeof err);
    uint32_t words[8] = {};
    char arr[64];
    size_t pos = 0;
    append_word_array(arr, sizeof arr, &pos, words, static_cast<int>(size % 9));
    if (pos >= sizeof arr) std::abort();
    return 0;
}
