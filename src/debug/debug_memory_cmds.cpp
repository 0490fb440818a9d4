/*
 * Serves the debug requests that read and write guest memory and show the CPU registers. Each
 * handler parses its request, goes through the bus or host write calls, and answers with one JSON
 * line. Replies whose size depends on the request are built in a heap buffer sized beforehand and
 * freed after sending. The bulk write has a stricter parser of its own, which checks the whole
 * request before it changes a byte.
 */
#include "debug/debug_memory_cmds.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "machine/debug_hooks.h"
#include "debug/debug_request.h"
#include "debug/debug_server.h"
#include "machine/interrupts.h"
#include "machine/memory.h"

namespace {

// Just the four characters that JSON counts as white space; isspace would also accept form feed
// and vertical tab.
bool json_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// After a quoted key: white space, a colon, white space. Returns the value's start or null.
const char* after_colon(const char* p) {
    while (json_ws(*p)) ++p;
    if (*p != ':') return nullptr;
    ++p;
    while (json_ws(*p)) ++p;
    return p;
}

// A double-quoted string without backslashes or control characters: [begin, end).
bool quoted(const char* p, const char** begin, const char** end) {
    // Accepts null, so the result of after_colon can be passed in unchecked.
    if (!p || *p != '"') return false;
    const char* q = p + 1;
    while (*q && *q != '"') {
        // With escapes refused, the next quote always ends the string and the text between can be
        // used as it stands.
        if (*q == '\\' || static_cast<unsigned char>(*q) < 0x20) return false;
        ++q;
    }
    if (*q != '"') return false;
    *begin = p + 1;
    *end = q;
    return true;
}

int hex_val(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

extern "C" {

// Returns null on success or a constant error text for the caller to send. The checks all come
// before the first write, so a refused request leaves memory unchanged.
const char* debug_bulk_write(const char* line) {
    const char* akey = std::strstr(line, "\"addr\"");
    const char *abeg = nullptr, *aend = nullptr;
    // The 6 skips the key with both its quotes, as the 5 does for hex below.
    const bool addr_quoted = akey && quoted(after_colon(akey + 6), &abeg, &aend);
    const char* hkey = std::strstr(line, "\"hex\"");
    const char *hbeg = nullptr, *hend = nullptr;
    if (!hkey || !quoted(after_colon(hkey + 5), &hbeg, &hend)) return "missing or invalid hex string";
    uint32_t addr = 0;
    if (addr_quoted) {
        // A quoted address is hex with or without the prefix, so "10" means 16 while an unquoted
        // 10 means ten. A bare "0x" leaves no digits and is refused next.
        if (aend - abeg > 1 && abeg[0] == '0' && (abeg[1] == 'x' || abeg[1] == 'X')) abeg += 2;
        const long n = aend - abeg;
        // Eight digits fill 32 bits; a ninth would push the top digit out of the address
        // unnoticed.
        if (n < 1 || n > 8) return "bad addr";
        for (const char* p = abeg; p < aend; ++p) {
            const int v = hex_val(*p);
            if (v < 0) return "bad addr";
            addr = (addr << 4) | static_cast<uint32_t>(v);
        }
    } else {
        const char* v = akey ? after_colon(akey + 6) : nullptr;
        if (!v || !(*v >= '0' && *v <= '9')) return "missing or invalid addr";
        // JSON numbers have no leading zeros, and refusing them avoids taking 010 for octal or
        // decimal.
        if (v[0] == '0' && v[1] >= '0' && v[1] <= '9') return "bad addr";
        uint64_t a = 0;
        const char* p = v;
        while (*p >= '0' && *p <= '9') {
            a = a * 10 + static_cast<uint64_t>(*p - '0');
            // Tested after every digit, so the 64-bit sum cannot wrap however long the number is.
            if (a > 0xFFFFFFFFull) return "bad addr";
            ++p;
        }
        // Whatever follows the digits must end the value, which turns away 1.5, 1e3 and 12ab.
        if (!(json_ws(*p) || *p == ',' || *p == '}')) return "bad addr";
        addr = static_cast<uint32_t>(a);
    }
    const long hex_len = hend - hbeg;
    // The largest request, 2048 digits, exactly fills the byte buffer below.
    if (hex_len < 2 || hex_len > 2048 || (hex_len & 1)) return "hex must contain 1 to 1024 complete bytes";
    const uint32_t count = static_cast<uint32_t>(hex_len / 2);
    // Refuses an address with any of bits 23 to 28 set. 0x80010000 passes, while the scratchpad at
    // 0x1F800000 does not.
    if (addr & 0x1F800000u) return "write outside contiguous main RAM";
    const uint32_t off = addr & g_psx_ram_mask & 0x1FFFFFFFu;
    // The block must end inside RAM and may not wrap to its start. With 2 MB and a mask of
    // 0x1FFFFF, 0x801FFFFF gives offset 0x1FFFFF, where one byte fits and two do not.
    if (static_cast<uint64_t>(off) + count > g_psx_ram_size) return "write outside contiguous main RAM";
    uint8_t bytes[1024];
    for (uint32_t i = 0; i < count; ++i) {
        const int hi = hex_val(hbeg[2 * i]), lo = hex_val(hbeg[2 * i + 1]);
        if (hi < 0 || lo < 0) return "bad hex";
        bytes[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    // Writes to the address as requested; the offset served only for the range check.
    for (uint32_t i = 0; i < count; ++i) psx_host_write_byte(addr + i, bytes[i]);
    return nullptr;
}

// Returns a span of memory as hex digits, two per byte. A length of 0 reads one byte, and a length
// above the RAM size is cut to it.
void handle_read_ram(int id, const char* line) {
    uint32_t addr = 0;
    if (!json_get_hex_u32(line, "addr", &addr)) return debug_server_send_error(id, "missing addr");
    long long len = json_get_int(line, "len", 1);
    // A negative length is a client's mistake, not a request for one byte.
    if (len < 0) return debug_server_send_error(id, "len is negative");
    if (len < 1) len = 1;
    if (len > g_psx_ram_size) len = g_psx_ram_size;
    // The extra 256 bytes hold the JSON text around the digits. A read of 65536 bytes needs
    // 131328.
    const size_t size = static_cast<size_t>(len) * 2 + 256;
    // Asked before a byte is read: a reply that may not be made now is made at the request's next turn.
    if (!debug_server_reply_fits(size)) return;
    char* buf = static_cast<char*>(std::malloc(size));
    if (!buf) return debug_server_send_error(id, "alloc failed");
    int pos = std::snprintf(buf, size, "{\"id\":%d,\"ok\":true,\"addr\":\"0x%08X\",\"len\":%lld,\"hex\":\"", id, addr, len);
    static const char kHex[] = "0123456789abcdef";
    // Read in pieces through the bus's span read, each written out as hex behind it.
    uint8_t bytes[65536];
    for (long long done = 0; done < len;) {
        // The last piece may be shorter: 100000 bytes are read as 65536 and then 34464.
        const size_t n = static_cast<size_t>(std::min<long long>(len - done, sizeof bytes));
        psx_read_bytes(addr + static_cast<uint32_t>(done), bytes, n);
        for (size_t i = 0; i < n; ++i) {
            buf[pos++] = kHex[bytes[i] >> 4];
            buf[pos++] = kHex[bytes[i] & 15];
        }
        done += static_cast<long long>(n);
    }
    std::snprintf(buf + pos, size - static_cast<size_t>(pos), "\"}");
    debug_server_send_line(buf);
    std::free(buf);
}

void handle_write_ram(int id, const char* line) {
    uint32_t addr = 0, val = 0;
    if (!json_get_hex_u32(line, "addr", &addr)) return debug_server_send_error(id, "missing addr");
    if (!json_get_hex_u32(line, "val", &val)) return debug_server_send_error(id, "missing val");
    // Only the low byte of val is stored, so 0x1234 writes 0x34.
    psx_host_write_byte(addr, static_cast<uint8_t>(val));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void handle_write_bulk(int id, const char* line) {
    const char* err = debug_bulk_write(line);
    if (err) return debug_server_send_error(id, err);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

// Reads up to 256 words, 4 bytes apart, through the bus's word read. A count outside 1 to 256 is
// moved to the nearer limit.
void handle_mem_words(int id, const char* line) {
    uint32_t addr = 0;
    if (!json_get_hex_u32(line, "addr", &addr)) return debug_server_send_error(id, "missing addr");
    int count = json_get_int(line, "count", 16);
    count = count < 1 ? 1 : (count > 256 ? 256 : count);
    // A word takes at most 13 characters with its comma and quotes, so 32 for each leaves ample
    // room; the 8 extra shares cover the head and the closing brackets.
    const size_t size = static_cast<size_t>(count + 8) * 32;
    char* buf = static_cast<char*>(std::malloc(size));
    if (!buf) return debug_server_send_error(id, "oom");
    size_t pos = static_cast<size_t>(
        std::snprintf(buf, size, "{\"id\":%d,\"ok\":true,\"addr\":\"0x%08X\",\"words\":[", id, addr));
    for (int i = 0; i < count && size - pos >= 32; ++i)
        pos += static_cast<size_t>(std::snprintf(buf + pos, size - pos, "%s\"0x%08X\"", i ? "," : "",
                                                 psx_read_word(addr + static_cast<uint32_t>(i) * 4)));
    std::snprintf(buf + pos, size - pos, "]}");
    debug_server_send_line(buf);
    std::free(buf);
}

// Takes the registers from the CPU state that debug_cpu_ptr names, and answers with an error while
// that pointer is null.
void handle_get_registers(int id, const char*) {
    const CPUState* c = debug_cpu_ptr;
    if (!c) return debug_server_send_error(id, "no cpu");
    char buf[4096];
    size_t pos = static_cast<size_t>(std::snprintf(buf, sizeof buf, "{\"id\":%d,\"ok\":true,\"frame\":%llu,\"gpr\":", id,
                                                   (unsigned long long)s_frame_count));
    append_word_array(buf, sizeof buf, &pos, c->gpr, 32);
    // Coprocessor 0 registers 12, 13 and 14 are the MIPS status, cause and exception address. The
    // interrupt registers i_stat and i_mask are not part of the CPU state and come from their own
    // globals.
    std::snprintf(buf + pos, sizeof buf - pos,
                  ",\"hi\":\"0x%08X\",\"lo\":\"0x%08X\",\"cop0_sr\":\"0x%08X\",\"cop0_cause\":\"0x%08X\","
                  "\"cop0_epc\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",\"pc\":\"0x%08X\"}",
                  c->hi, c->lo, c->cop0[12], c->cop0[13], c->cop0[14], i_stat, i_mask, c->pc);
    debug_server_send_line(buf);
}

}  // extern "C"
