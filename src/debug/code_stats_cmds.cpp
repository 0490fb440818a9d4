/*
 * Answers debug-server commands that report on code execution: BIOS calls, guest console text, the
 * loaded BIOS image, GPU transfers, call and memory counters, function overrides and the lockstep
 * checker. Each handler reads its options from the request line if it has any, takes figures from
 * the module that owns them, and sends one JSON reply carrying the request's id. Long lists are
 * built in a bounded buffer and stop short of its end so that the closing brackets still fit. The
 * two lockstep commands can also change settings before they report.
 */
#include "debug/code_stats_cmds.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/fntrace.h"
#include "machine/lockstep.h"
#include "core/static_code_validity.h"
#include "debug/debug_request.h"
#include "debug/debug_server.h"
#include "debug/trace_reply.h"
#include "gpu/gpu.h"
#include "kernel/bios_hle.h"
#include "machine/bios_registry.h"
#include "machine/dirty_ram.h"
#include "machine/kernel_bless.h"
#include "machine/memory.h"
#include "mods/func_override.h"

using cvx::debug::DumpBuf;

namespace {

using ull = unsigned long long;

// Shared body of both lockstep commands, which differ only in the functions, buffer size and reply
// key passed in. Settings are applied before the report is fetched, so the reply is produced under
// the new ones. A missing or negative option changes nothing, and the window needs both ends; a
// request without options is therefore a plain query.
void lockstep_reply(int id, const char* line, void (*record_only)(int32_t), void (*window)(uint32_t, uint32_t),
                    size_t (*json)(char*, size_t), size_t size, const char* key) {
    const int lo = json_get_int(line, "lo", -1), hi = json_get_int(line, "hi", -1), ro = json_get_int(line, "record_only", -1);
    if (ro >= 0) record_only(ro);
    if (lo >= 0 && hi >= 0) window(static_cast<uint32_t>(lo), static_cast<uint32_t>(hi));
    // Zero-filled, so a report function that writes nothing leaves an empty string, which is sent
    // as null to keep the reply valid JSON.
    std::vector<char> buf(size, '\0');
    json(buf.data(), buf.size());
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"%s\":%s}", id, key, buf[0] ? buf.data() : "null");
}

void ls_window(uint32_t lo, uint32_t hi) { ls_set_window(lo, hi); }

}  // namespace

extern "C" {

// Without a positive tail only the backend's state and the call total are sent. With one, a
// non-negative since replaces the tail as the starting point, and the tail then no longer limits
// how many entries come back.
void handle_hle_dump(int id, const char* line) {
    const int tail = json_get_int(line, "tail", 0), fn = json_get_int(line, "fn", -1), route = json_get_int(line, "route", -1);
    const int since = json_get_int(line, "since", -1);
    const uint64_t total = psx_hle_ring_seq();
    if (tail <= 0) {
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"backend\":\"%s\",\"boot_skip\":%d,\"boot_turbo_active\":%d,\"total\":%llu}",
                              id, psx_bios_hle_backend_name(), psx_bios_hle_boot_skip_enabled(),
                              psx_bios_hle_boot_turbo_active(), (ull)total);
        return;
    }
    DumpBuf b(8u << 20);
    if (b.refuse_oom(id)) return;
    uint64_t start;
    if (since < 0) {
        // The tail is cut to what the ring can still hold. With 5000 calls, a tail of 100 and a
        // ring at least that large, the dump starts at 4900.
        uint64_t n = total < PSX_HLE_RING_SIZE ? total : PSX_HLE_RING_SIZE;
        if (static_cast<uint64_t>(tail) < n) n = static_cast<uint64_t>(tail);
        // The ring size is added to since rather than taken from the total, because the unsigned
        // subtraction would wrap while fewer calls than the ring size have been made.
        start = total - n;
    } else if (static_cast<uint64_t>(since) + PSX_HLE_RING_SIZE < total) {
        start = total - PSX_HLE_RING_SIZE;
    } else {
        // A start at or past the total is kept as asked, and the reply then has an empty entry
        // list.
        start = static_cast<uint64_t>(since);
    }
    b.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"start\":%llu,\"entries\":[", id, (ull)total, (ull)start);
    int truncated = 0, k = 0;
    for (uint64_t s = start; s < total; ++s) {
        // Stops within the last 512 bytes of the 8 MiB buffer, leaving room for the entry in
        // progress and the closing text. The truncated flag tells the client that newer calls
        // remain unlisted.
        if (b.pos > 0x7FFE00u) {
            truncated = 1;
            break;
        }
        const PsxHleRingEntry* e = psx_hle_ring_entry(s);
        if (!e) continue;
        // The filters act after the start was chosen, so a tail of 100 looks at the newest 100
        // calls and may return fewer.
        if (fn >= 0 && e->fn != static_cast<uint32_t>(fn)) continue;
        if (route >= 0 && e->route != static_cast<uint32_t>(route)) continue;
        b.add("%s{\"seq\":%llu,\"cycle\":%llu,\"cycle_last\":%llu,\"vec\":\"0x%X\",\"fn\":\"0x%02X\",\"a0\":\"0x%08X\","
              "\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"ra\":\"0x%08X\",\"v0\":\"0x%08X\",\"repeat\":%u,"
              "\"tcb\":\"0x%08X\",\"exc\":%u,\"route\":%u}",
              k++ ? "," : "", (ull)e->seq, (ull)e->cycle, (ull)e->cycle_last, e->vec, e->fn, e->a0, e->a1, e->a2, e->a3, e->ra,
              e->v0, e->repeat, e->tcb, e->exc, e->route);
    }
    b.add("],\"truncated\":%d}", truncated);
    debug_server_send_line(b.p);
}

void handle_guest_tty_dump(int id, const char* line) {
    int tail = json_get_int(line, "tail", 4096);
    if (tail < 0) tail = 0;
    if (tail > 65536) tail = 65536;
    // The extra byte keeps the vector non-empty when the tail is 0.
    std::vector<char> bytes(static_cast<size_t>(tail) + 1);
    uint64_t total = 0;
    const uint64_t n = psx_guest_tty_snapshot(bytes.data(), static_cast<uint64_t>(tail), &total);
    // Two hex digits for each byte, plus 128 for the text around them.
    DumpBuf b(static_cast<size_t>(n) * 2 + 128);
    if (b.refuse_oom(id)) return;
    b.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"tail\":%llu,\"hex\":\"", id, (ull)total, (ull)n);
    // Hex lets any byte value pass through a JSON string. The cast matters where char is signed:
    // 0x80 would otherwise print as ffffff80.
    for (uint64_t i = 0; i < n; ++i) b.add("%02x", static_cast<unsigned char>(bytes[i]));
    b.add("\"}");
    debug_server_send_line(b.p);
}

void handle_bios_info(int id, const char*) {
    const PsxBiosImage& img = psx_bios_image;
    uint32_t loaded = 0;
    // Adds up the BIOS as the guest memory map now presents it, modulo 2^32, for comparison with
    // the sum stored in the image record. Both the image size and PSX_BIOS_BYTES bound the walk,
    // and a trailing part of a word is left out. A match means equal sums, which does not depend
    // on the order of the words.
    for (uint32_t i = 0; i + 4 <= img.size && i < PSX_BIOS_BYTES; i += 4) loaded += psx_read_word_raw(0xBFC00000u + i);
    char id_esc[128], sha_esc[160];
    // A null name or hash is sent as an empty string.
    json_escape_string(id_esc, sizeof id_esc, img.image_id ? img.image_id : "");
    json_escape_string(sha_esc, sizeof sha_esc, img.sha256 ? img.sha256 : "");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"image_id\":\"%s\",\"sha256\":\"%s\",\"crc32\":\"%08X\",\"size\":%u,\"bundled\":%d,"
                          "\"kbless_ram_lo\":\"0x%X\",\"kbless_ram_hi\":\"0x%X\",\"kbless_rom_off\":\"0x%X\","
                          "\"shell_entry_phys\":\"0x%X\",\"deliver_event_ret\":\"0x%X\",\"image_wordsum\":\"%08X\","
                          "\"loaded_wordsum\":\"%08X\",\"match\":%d}",
                          id, id_esc, sha_esc, img.crc32, img.size, static_cast<int>(img.bundled), img.kbless_ram_lo,
                          img.kbless_ram_hi, img.kbless_rom_off, img.shell_entry_phys, img.deliver_event_ret, img.image_wordsum,
                          loaded, loaded == img.image_wordsum ? 1 : 0);
}

void handle_kernel_bless(int id, const char*) {
    // The labels below are tied to these slots by position alone, so their order must follow what
    // psx_kernel_bless_stats fills in.
    uint64_t s[8] = {};
    psx_kernel_bless_stats(s);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"entries\":%llu,\"clean\":%llu,\"mismatch\":%llu,\"native_hits\":%llu,"
                          "\"verifies\":%llu,\"invalidations\":%llu,\"patch_ranges\":%llu,\"patch_skips\":%llu}",
                          id, (ull)s[0], (ull)s[1], (ull)s[2], (ull)s[3], (ull)s[4], (ull)s[5], (ull)s[6], (ull)s[7]);
}

void handle_a0_history(int id, const char*) {
    DumpBuf b(65536);
    if (!b.ok()) {
        debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"OOM\"}", id);
        return;
    }
    const int count = gpu_get_a0_count();
    b.add("{\"id\":%d,\"ok\":true,\"count\":%d,\"uploads\":[", id, count);
    // The last 500 bytes are held back for the entry in progress and the closing text. The count
    // sent above is the whole history, so the list can be shorter than it says.
    for (int i = 0; i < count && b.pos < 65036; ++i) {
        int x = 0, y = 0, w = 0, h = 0;
        uint32_t fw0 = 0, fw1 = 0, words = 0, func = 0, sp = 0, ra = 0, s1 = 0, s2 = 0, a0 = 0, a1 = 0, frame = 0, stk[10] = {};
        if (!gpu_get_a0_history(i, &x, &y, &w, &h, &fw0, &fw1, &words)) continue;
        // These two calls add the registers, stack words and frame for the same index; their
        // variables start at 0.
        gpu_get_a0_extra(i, &func, &sp, &ra, &s1, stk);
        gpu_get_a0_src(i, &s2, &a0, &a1, &frame);
        b.add("%s{\"i\":%d,\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"fw0\":\"0x%08X\",\"fw1\":\"0x%08X\",\"words\":%d,\"func\":\"0x%08X\","
              "\"sp\":\"0x%08X\",\"ra\":\"0x%08X\",\"s1\":\"0x%08X\",\"s2\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"frame\":%u,"
              "\"stk\":[\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\"]}",
              i ? "," : "", i, x, y, w, h, fw0, fw1, static_cast<int>(words), func, sp, ra, s1, s2, a0, a1, frame, stk[0], stk[1],
              stk[2], stk[3], stk[4], stk[5], stk[6], stk[7], stk[8], stk[9]);
    }
    b.add("]}");
    debug_server_send_line(b.p);
}

void handle_c0_history(int id, const char*) {
    DumpBuf b(65536);
    const int count = gpu_get_c0_count();
    b.add("{\"id\":%d,\"ok\":true,\"count\":%d,\"total\":%llu,\"reads\":[", id, count, (ull)gpu_get_c0_total());
    // Stops once fewer than 301 bytes of the buffer remain. The total comes from a counter of its
    // own, apart from the number of entries held.
    for (int i = 0; i < count && b.pos <= 65235; ++i) {
        int x = 0, y = 0, w = 0, h = 0;
        uint32_t func = 0, sp = 0, s1 = 0, fw0 = 0, fw1 = 0, words = 0;
        if (!gpu_get_c0_history(i, &x, &y, &w, &h, &func, &sp, &s1, &fw0, &fw1, &words)) continue;
        // Inside an entry, reads is the word count of that transfer, while the outer reads is the
        // list itself.
        b.add("%s{\"i\":%d,\"frame\":%u,\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"func\":\"0x%08X\",\"sp\":\"0x%08X\",\"s1\":\"0x%08X\","
              "\"fw0\":\"0x%08X\",\"fw1\":\"0x%08X\",\"reads\":%d}",
              i ? "," : "", i, gpu_get_c0_frame(i), x, y, w, h, func, sp, s1, fw0, fw1, static_cast<int>(words));
    }
    b.add("]}");
    debug_server_send_line(b.p);
}

// Joins three sources: the static-call counters, the text comparison count from the dirty-RAM
// module and the dispatcher's g_disp_tail_seq, sent as dispatch_iterations.
void handle_static_call_stats(int id, const char*) {
    PsxStaticCallStats s{};
    psx_static_call_get_stats(&s);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"validity_queries\":%llu,\"validity_hits\":%llu,\"validity_verifies\":%llu,"
                          "\"fast_entries\":%llu,\"fast_misses\":%llu,\"text_memcmp_calls\":%llu,\"dispatch_iterations\":%llu}",
                          id, (ull)s.validity_queries, (ull)s.validity_hits, (ull)s.validity_verifies, (ull)s.fast_entries,
                          (ull)s.fast_misses, (ull)dirty_ram_text_compare_calls(), (ull)g_disp_tail_seq);
}

void handle_direct_memory_stats(int id, const char*) {
    // Six load counters, then six store counters, each group in the order inline RAM, inline
    // scratch, helper RAM, helper scratch, helper MMIO, helper other. Slot 6 is thus
    // store_inline_ram.
    uint64_t c[12] = {};
    psx_direct_memory_get_stats(c);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"scope\":\"generated-native-span-accesses\",\"widths\":\"byte-half-word\","
                          "\"load_inline_ram\":%llu,\"load_inline_scratch\":%llu,\"load_helper_ram\":%llu,"
                          "\"load_helper_scratch\":%llu,\"load_helper_mmio\":%llu,\"load_helper_other\":%llu,"
                          "\"store_inline_ram\":%llu,\"store_inline_scratch\":%llu,\"store_helper_ram\":%llu,"
                          "\"store_helper_scratch\":%llu,\"store_helper_mmio\":%llu,\"store_helper_other\":%llu}",
                          id, (ull)c[0], (ull)c[1], (ull)c[2], (ull)c[3], (ull)c[4], (ull)c[5], (ull)c[6], (ull)c[7], (ull)c[8],
                          (ull)c[9], (ull)c[10], (ull)c[11]);
}

void handle_func_override(int id, const char*) {
    DumpBuf b(16384 + 512);
    const int count = func_override_count();
    b.add("{\"id\":%d,\"ok\":true,\"count\":%d,\"overrides\":[", id, count);
    // The limit leaves 769 of the 16896 bytes for one more entry, with its escaped name, and the
    // closing brackets.
    for (int i = 0, k = 0; i < count && b.pos <= 16127; ++i) {
        char name[64], esc[160], credit[24];
        uint32_t addr = 0, guarded = 0;
        uint64_t calls = 0, misses = 0;
        int32_t cycles = 0;
        // The first index that cannot be read ends the list, where the GPU histories skip such an
        // entry and go on.
        if (!func_override_get_ex(i, name, sizeof name, &addr, &calls, &misses, &guarded, &cycles)) break;
        json_escape_string(esc, sizeof esc, name);
        // The credit is a number or a string: 12 cycles give 12, while a negative value gives
        // "self" in quotes. A client has to accept both.
        if (cycles < 0)
            std::snprintf(credit, sizeof credit, "\"self\"");
        else
            std::snprintf(credit, sizeof credit, "%d", cycles);
        b.add("%s{\"id\":\"%s\",\"addr\":\"0x%08X\",\"calls\":%llu,\"guard_misses\":%llu,\"guarded\":%d,\"credit\":%s}", k++ ? "," : "",
              esc, addr, (ull)calls, (ull)misses, static_cast<int>(guarded), credit);
    }
    b.add("]}");
    debug_server_send_line(b.p);
}

// Without options this only reports the divergence record, in a buffer of 4096 bytes.
void handle_lockstep(int id, const char* line) {
    lockstep_reply(id, line, ls_set_record_only, ls_window, ls_get_diverge_json, 4096, "lockstep");
}

// The same request form for the function-level check, which has its own switch and window and a
// buffer twice as large.
void handle_lockstep_func(int id, const char* line) {
    lockstep_reply(id, line, ls_func_set_record_only, ls_func_set_window, ls_get_func_json, 8192, "lockstep_func");
}

}  // extern "C"
