/* Reading debug requests and writing their replies: the key readers every command handler uses
 * on its request line (found by searching for the quoted key, never parsed as a document), the
 * JSON text escaper, word arrays and address-range lists. */
#ifndef CVX_DEBUG_DEBUG_REQUEST_H
#define CVX_DEBUG_DEBUG_REQUEST_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Integer value of `key` (decimal, 0x hex or leading-0 octal, an optional opening quote), or
 * `default_value` when absent or not a number; out-of-range values saturate. */
int json_get_int(const char* line, const char* key, int default_value);
/* String value of `key` copied into buf (at most size - 1 characters); null when the key is
 * absent. A bare decimal token comes back as its 0x%llX text. */
char* json_get_str_n(const char* line, const char* key, char* buf, size_t size);
/* An address key: hex text with an optional 0x (one to eight digits), or a bare decimal number,
 * masked to the physical 29 bits. Returns 0 and leaves *out alone when the key is absent or its
 * value is no address (then noted, see debug_request_bad_number). */
int json_get_phys_addr(const char* line, const char* key, uint32_t* out);
/* The same without the physical mask (the bus strips segment bits itself). */
int json_get_hex_u32(const char* line, const char* key, uint32_t* out);
/* A 64-bit unsigned key (decimal, 0x hex or leading-0 octal, quoted or bare); 0 when absent or no
 * such number (then noted). */
int json_get_u64(const char* line, const char* key, uint64_t* out);
/* The readers above note the first key of the running request whose value was given but is no
 * number ("zz", 12ab, "0x", "08"): its text as "KEY is not a number: TEXT" into out, answering 1;
 * 0 when every value read so far was a number or absent. The server clears it before each
 * command and answers a command that met one with that error instead of its reply. */
int debug_request_bad_number(char* out, size_t size);
void debug_request_bad_number_clear(void);
/* The request's id as its reply carries it: the %d of its value, 1 answered; an integer id past
 * 32 bits is written as the request wrote it (null when longer than out), 0 answered: the
 * request is refused under that id rather than answered under a saturated one. */
int debug_request_id_text(const char* line, char* out, size_t size);
void json_escape_string(char* out, size_t size, const char* text);
void append_word_array(char* buf, size_t size, size_t* pos, const uint32_t* words, int count);

typedef struct TraceRange {
    uint32_t lo;
    uint32_t hi;
} TraceRange;

/* "lo,hi;lo,hi" (strtoul base 0): the number of ranges stored, 0 for empty text, -1 on a syntax
 * error or bad arguments, -2 when more than `max` ranges are given. */
int psx_debug_parse_trace_ranges(const char* text, TraceRange* out, int max);
/* "lo-hi, lo-hi" in hex (the write-ring boot ranges): the number parsed, or -1 with the message
 * in err. */
int psx_debug_parse_hex_dash_ranges(const char* text, TraceRange* out, int max, char* err, size_t err_size);

#ifdef __cplusplus
}

#include <string>

/* The string value of `key` whole, however long (a path a client names must never be cut into
 * another path); false when the key is absent. A bare token is taken as written. */
bool json_get_string(const char* line, const char* key, std::string* out);
/* `text` escaped for a JSON string, whole (a reply that quotes a path carries all of it). */
std::string json_escaped(const char* text);

template <size_t N>
inline char* json_get_str(const char* line, const char* key, char (&buf)[N]) {
    return json_get_str_n(line, key, buf, N);
}
#endif

#endif
