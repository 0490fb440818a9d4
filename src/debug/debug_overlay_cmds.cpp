/*
 * Steers the overlay loader and reports its state over the debug connection. The switch commands
 * call one loader setter and echo the new setting, while the larger reports come from loader
 * functions that write their own JSON into a buffer, which a shared helper allocates and wraps.
 * The status command joins counters from the loader and the interrupt code into a single line, and
 * the fingerprint command claims a dump file before the loader writes it. The loader owns nearly
 * all the state; here only one static holds a pc for the dump callbacks.
 */
#include "debug/debug_overlay_cmds.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "debug/debug_request.h"
#include "debug/debug_server.h"
#include "debug/dump_claim.h"
#include "debug/dump_path.h"
#include "machine/interrupt_diag.h"
#include "overlay/overlay_fingerprint.h"
#include "overlay/overlay_loader.h"

namespace {

// The loader's JSON writers fill a buffer of a fixed size; the reply wraps the text.
void dump_reply(int id, const char* member, uint32_t size, uint32_t (*dump)(char*, uint32_t)) {
    std::vector<char> buf;
    // A failed allocation is answered as an error, so the exception does not leave through the
    // extern "C" handler that called this.
    try {
        buf.assign(size, '\0');
    } catch (const std::bad_alloc&) {
        debug_server_send_error(id, "oom");
        return;
    }
    const uint32_t n = dump(buf.data(), size);
    std::string out = "{\"id\":" + std::to_string(id) + ",\"ok\":true,\"" + member + "\":";
    // The length is capped at size - 1 in case the writer returns more than the buffer can hold as
    // text: with size 8192 and a result of 9000, 8191 bytes are used. An empty result becomes the
    // JSON word null, since nothing after the colon would make the reply invalid.
    out += n > 0 && buf[0] ? std::string(buf.data(), std::min<size_t>(n, size - 1)) : std::string("null");
    out += "}\n";
    debug_server_send_line(out.c_str());
}

}  // namespace

extern "C" {

void handle_overlay_rescan(int id, const char*) {
    overlay_loader_rescan();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}\n", id);
}

void handle_overlay_native_on(int id, const char*) {
    overlay_loader_set_native_exec(1);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"native_exec\":1}\n", id);
}

void handle_overlay_native_off(int id, const char*) {
    overlay_loader_set_native_exec(0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"native_exec\":0}\n", id);
}

void handle_overlay_native_block(int id, const char* line) {
    // "clear" is handled before "addr", so one request with both clears first and then adds its
    // address. With neither, the request only reads the list and the hit count.
    if (json_get_int(line, "clear", 0) != 0) overlay_loader_native_block_clear();
    uint32_t addr = 0;
    if (json_get_hex_u32(line, "addr", &addr)) overlay_loader_native_block_add(addr);
    uint32_t list[64];
    // The clamp keeps the loop below inside the 64 entries, whatever number the loader returns.
    // The "count" member is therefore the number of addresses listed, at most 64.
    const int count = std::clamp(overlay_loader_native_block_list(list, 64), 0, 64);
    std::string out = "{\"id\":" + std::to_string(id) + ",\"ok\":true,\"count\":" + std::to_string(count) +
                      ",\"hits\":" + std::to_string(static_cast<unsigned long long>(overlay_loader_native_block_hits())) +
                      ",\"blocked\":[";
    for (int i = 0; i < count; ++i) {
        // The longest entry is a comma, two quotes, "0x" and eight digits: 13 characters and the
        // terminator, which fits in 16.
        char e[16];
        std::snprintf(e, sizeof e, "%s\"0x%08X\"", i ? "," : "", list[i]);
        out += e;
    }
    out += "]}\n";
    debug_server_send_line(out.c_str());
}

void handle_overlay_diff_on(int id, const char*) {
    overlay_loader_set_diff_mode(1, 0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"diff_mode\":1}\n", id);
}

void handle_overlay_diff_off(int id, const char*) {
    overlay_loader_set_diff_mode(0, 0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"diff_mode\":0}\n", id);
}

void handle_overlay_irq_suppress_on(int id, const char*) {
    // The rate of 0 sets this command apart from the rate-limited one below, which passes at least
    // 1.
    overlay_loader_set_irq_suppress(1, 0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"irq_suppress\":1}\n", id);
}

void handle_overlay_irq_ratelimit(int id, const char* line) {
    // A missing, zero or negative "n" becomes 1, so this command cannot pass the 0 that plain
    // suppression uses. The floor also keeps the cast to unsigned from turning a negative number
    // into a huge rate. The reply echoes the value used, not the one asked for.
    const int n = std::max(json_get_int(line, "n", 1), 1);
    overlay_loader_set_irq_suppress(1, static_cast<uint32_t>(n));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"irq_suppress\":1,\"ratelimit\":%d}\n", id, n);
}

void handle_overlay_irq_suppress_off(int id, const char*) {
    int on = 0;
    uint32_t rate = 0;
    uint64_t suppressed = 0;
    // The count is read before suppression is switched off, so "was_suppressed" is the total as it
    // stood while the setting was still in place. The other two outputs are not reported.
    overlay_loader_get_irq_suppress(&on, &rate, &suppressed);
    overlay_loader_set_irq_suppress(0, 0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"irq_suppress\":0,\"was_suppressed\":%llu}\n", id,
                          (unsigned long long)suppressed);
}

void handle_overlay_candidates(int id, const char* line) {
    uint32_t pc = 0;
    // Without a readable "pc" the whole candidate list is dumped, and "lazy" has no effect.
    if (!json_get_hex_u32(line, "pc", &pc)) {
        dump_reply(id, "candidates", 64 * 1024, overlay_loader_dump_candidates);
        return;
    }
    static uint32_t s_pc;  // the dump writers take no context; the command poll runs one at a time
    // Assigned in a statement of its own, because an initializer on a static would run only at the
    // first request and later ones would reuse the old pc. The lambdas below can read a static
    // without capturing it, which lets them convert to the plain function pointer that dump_reply
    // takes.
    s_pc = pc;
    if (json_get_int(line, "lazy", 0) != 0)
        dump_reply(id, "candidates", 64 * 1024, [](char* out, uint32_t size) { return overlay_loader_dump_lazy_at(s_pc, out, size); });
    else
        dump_reply(id, "candidates", 64 * 1024,
                   [](char* out, uint32_t size) { return overlay_loader_dump_candidates_at(s_pc, out, size); });
}

// 2u << 20 is 2 MiB, allocated for this request and freed when the reply has been sent. The two
// shadow dumps below work the same way with 256 KiB and 8 KiB.
void handle_overlay_native_ring(int id, const char*) { dump_reply(id, "ring", 2u << 20, overlay_loader_dump_native_ring); }

void handle_overlay_shadow_dump(int id, const char*) { dump_reply(id, "shadow", 256u << 10, overlay_loader_dump_shadow); }

void handle_overlay_shadow_detail(int id, const char*) {
    dump_reply(id, "detail", 8u << 10, overlay_loader_dump_shadow_detail);
}

void handle_overlay_fp_dump(int id, const char* line) {
    std::string path;
    // A missing path and an empty one both select the default file name.
    const char* p = json_get_string(line, "path", &path) && !path.empty() ? path.c_str() : "overlay_fp.json";
    DumpClaim claim;
    const int claimed = debug_dump_claim(p, &claim);
    // These three results have a text of their own for the client. Any other nonzero claim result
    // passes on to the general write error below.
    if (claimed == -2 || claimed == DEBUG_DUMP_NOT_REGULAR_CODE || claimed == DEBUG_DUMP_FULL_CODE) {
        debug_server_send_error(id, debug_dump_error_text(claimed, ""));
        return;
    }
    // The loader writes to the path held in the claim, not to the client's text, and is not called
    // at all unless the claim succeeded.
    const int entries = claimed == 0 ? overlay_loader_write_fp_file(claim.path.c_str()) : -1;
    if (entries < 0) {
        // Only a claim that succeeded is released. When the claim itself failed, nothing was taken
        // that would have to be given back.
        if (claimed == 0) debug_dump_release_failed(claim);
        debug_server_send_error(id, "fingerprint file write failed");
        return;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"file\":\"%s\",\"entries\":%d}\n", id, json_escaped(p).c_str(),
                          entries);
}

// One line of the loader's state. Every text the loader holds (paths, game id, its last
// message) is escaped whole, so a folder ending in a backslash or holding a quote still gives
// valid JSON.
void handle_overlay_loader_status(int id, const char*) {
    int active = 0, registered = 0, regions_checked = 0, checked_count = 0, file_found = 0;
    char cache_dir[4096], game_id[64];  // the cache folder as the loader holds it: any path
    uint32_t checked[8], last_crc = 0;
    overlay_loader_get_status(&active, &registered, &regions_checked, cache_dir, sizeof cache_dir, game_id,
                              sizeof game_id, checked, 8, &checked_count, &last_crc, &file_found);
    const std::string dir_esc = json_escaped(cache_dir), game_esc = json_escaped(game_id),
                      msg_esc = json_escaped(overlay_loader_last_msg());
    // The reply grows piece by piece. Numbers are formatted through the fixed buffer, while the
    // folder, game id and message are appended directly, because their escaped length could exceed
    // 1024 bytes and snprintf would cut them.
    std::string out;
    char buf[1024];
    std::snprintf(buf, sizeof buf,
                  "{\"id\":%d,\"ok\":true,\"active\":%d,\"registered\":%d,\"regions_checked\":%d,\"last_crc\":\"0x%08X\","
                  "\"file_found\":%d,\"cache_dir\":\"",
                  id, active, registered, regions_checked, last_crc, file_found);
    out += buf;
    out += dir_esc;
    out += "\",\"game_id\":\"";
    out += game_esc;
    out += "\",\"last_msg\":\"";
    out += msg_esc;
    out += "\"";
    // The "checked" member appears only when there is at least one entry, so a client must accept
    // that it is absent.
    if (checked_count > 0) {
        out += ",\"checked\":[";
        for (int i = 0; i < checked_count; ++i) {
            std::snprintf(buf, sizeof buf, "%s\"0x%08X\"", i ? "," : "", checked[i]);
            out += buf;
        }
        out += "]";
    }
    OverlayLoaderCounters c{};
    overlay_loader_get_counters(&c);
    using ull = unsigned long long;
    std::snprintf(buf, sizeof buf,
                  ",\"regions\":%d,\"loads\":%u,\"invalidations\":%u,\"revalidations\":%u,\"unregistered_funcs\":%u,"
                  "\"dispatch_native\":%llu,\"dispatch_interp_fallback\":%llu,\"stale_blocked\":%llu,"
                  "\"last_write_pc\":\"0x%08X\",\"last_write_addr\":\"0x%08X\",\"last_write_size\":%u",
                  c.regions, c.loads, c.invalidations, c.revalidations, c.unregistered_funcs, (ull)c.dispatch_native,
                  (ull)c.dispatch_interp_fallback, (ull)c.stale_blocked, c.last_write_pc, c.last_write_addr,
                  c.last_write_size);
    out += buf;
    OverlayLoaderReloadDebug r{};
    overlay_loader_get_reload_debug(&r);
    std::snprintf(buf, sizeof buf,
                  ",\"r0_valid\":%d,\"r0_writes_since_invalid\":%u,\"r0_fn_lo\":\"0x%08X\",\"r0_fn_hi\":\"0x%08X\","
                  "\"r0_crc_live\":\"0x%08X\",\"reval_attempts\":%u,\"reval_crc_miss\":%u,\"last_reval_crc\":\"0x%08X\","
                  "\"gen_fastpath\":%llu,\"range_links\":%d,\"range_index_overflow\":%d,\"lazy_manifests\":%d,"
                  "\"lazy_manifest_overflow\":%d,\"candidate_overflow\":%llu,\"pair_aliases\":%llu,"
                  "\"segment_alias_interp\":%llu,\"segment_native\":%llu",
                  r.r0_valid, r.r0_writes_since_invalid, r.r0_fn_lo, r.r0_fn_hi, r.r0_crc_live, r.reval_attempts,
                  r.reval_crc_miss, r.last_reval_crc, (ull)overlay_loader_gen_fastpath(),
                  overlay_loader_range_link_count(), overlay_loader_range_index_overflow(),
                  overlay_loader_lazy_manifest_count(), overlay_loader_lazy_manifest_overflow(),
                  (ull)overlay_loader_candidate_overflow(), (ull)overlay_loader_pair_aliases(),
                  (ull)overlay_loader_segment_alias_interp(), (ull)overlay_loader_segment_native());
    out += buf;
    uint64_t d[6] = {};
    // The six counters are told apart only by position: the order of these pointers must match the
    // order of the names in the format below. The same holds for the array k further down.
    psx_interrupt_delivery_diag(&d[0], &d[1], &d[2], &d[3], &d[4], &d[5]);
    std::snprintf(buf, sizeof buf,
                  ",\"irq_need_defer\":%llu,\"irq_need_delivery\":%llu,\"irq_skip_none\":%llu,\"irq_skip_sr\":%llu,"
                  "\"irq_skip_cooldown\":%llu,\"irq_skip_nested\":%llu",
                  (ull)d[0], (ull)d[1], (ull)d[2], (ull)d[3], (ull)d[4], (ull)d[5]);
    out += buf;
    uint64_t k[6] = {};
    overlay_loader_get_ci_skip_diag(&k[0], &k[1], &k[2], &k[3], &k[4], &k[5]);
    int32_t pending = 0, loaded = 0;
    // The getter fills pending first, but the reply prints loaded first, so the two must not be
    // swapped to match.
    overlay_loader_warm_counts(&pending, &loaded);
    // This piece closes the object and ends the line, so a new member has to be added before its
    // closing brace.
    std::snprintf(buf, sizeof buf,
                  ",\"ci_skip_unit\":%llu,\"ci_skip_supp\":%llu,\"ci_skip_none\":%llu,\"ci_skip_sr\":%llu,"
                  "\"ci_skip_deliv\":%llu,\"ci_enter\":%llu,\"call_unit_depth\":%d,\"image_warm_loaded\":%ld,"
                  "\"image_warm_pending\":%ld}\n",
                  (ull)k[0], (ull)k[1], (ull)k[2], (ull)k[3], (ull)k[4], (ull)k[5], overlay_loader_call_unit_depth(),
                  static_cast<long>(loaded), static_cast<long>(pending));
    out += buf;
    debug_server_send_line(out.c_str());
}

void handle_overlay_cps_probe(int id, const char* line) {
    uint32_t addr = 0;
    // The probe is set only when the request has an "addr"; without one, the request reads the
    // probe as it is.
    if (json_get_hex_u32(line, "addr", &addr)) overlay_loader_cps_probe_set(addr);
    uint32_t probe_pc = 0, chosen = 0;
    uint64_t count = 0;
    int ci = -1, nranges = 0, matched = 0, outcome = -1, in_range = 0;
    // The outputs start at 0, or at -1 for the candidate index and the outcome. The getter gives
    // the matched count before the in-range count, while the reply prints them the other way
    // round.
    overlay_loader_cps_probe_get(&probe_pc, &count, &chosen, &ci, &nranges, &matched, &outcome, &in_range);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"probe_pc\":\"0x%08X\",\"count\":%llu,\"chosen_addr\":\"0x%08X\",\"ci\":%d,"
        "\"chosen_nranges\":%d,\"cands_in_range\":%d,\"crc_matched\":%d,\"outcome\":%d}\n",
        id, probe_pc, (unsigned long long)count, chosen, ci, nranges, in_range, matched, outcome);
}

void handle_overlay_static_entries(int id, const char*) {
    // This command has one answer, an error, whatever the request holds.
    debug_server_send_error(id, "no static overlay dispatcher linked (GAME_OVERLAY_STATIC_C unset)");
}

}  // extern "C"
