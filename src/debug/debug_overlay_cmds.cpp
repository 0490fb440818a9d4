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
#include "overlay/overlay_fingerprint.h"
#include "overlay/overlay_loader.h"

namespace {

// The loader's JSON writers fill a buffer of a fixed size; the reply wraps the text.
void dump_reply(int id, const char* member, uint32_t size, uint32_t (*dump)(char*, uint32_t)) {
    std::vector<char> buf;
    try {
        buf.assign(size, '\0');
    } catch (const std::bad_alloc&) {
        debug_server_send_error(id, "oom");
        return;
    }
    const uint32_t n = dump(buf.data(), size);
    std::string out = "{\"id\":" + std::to_string(id) + ",\"ok\":true,\"" + member + "\":";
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
    if (json_get_int(line, "clear", 0) != 0) overlay_loader_native_block_clear();
    uint32_t addr = 0;
    if (json_get_hex_u32(line, "addr", &addr)) overlay_loader_native_block_add(addr);
    uint32_t list[64];
    const int count = std::clamp(overlay_loader_native_block_list(list, 64), 0, 64);
    std::string out = "{\"id\":" + std::to_string(id) + ",\"ok\":true,\"count\":" + std::to_string(count) +
                      ",\"hits\":" + std::to_string(static_cast<unsigned long long>(overlay_loader_native_block_hits())) +
                      ",\"blocked\":[";
    for (int i = 0; i < count; ++i) {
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
    overlay_loader_set_irq_suppress(1, 0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"irq_suppress\":1}\n", id);
}

void handle_overlay_irq_ratelimit(int id, const char* line) {
    const int n = std::max(json_get_int(line, "n", 1), 1);
    overlay_loader_set_irq_suppress(1, static_cast<uint32_t>(n));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"irq_suppress\":1,\"ratelimit\":%d}\n", id, n);
}

void handle_overlay_irq_suppress_off(int id, const char*) {
    int on = 0;
    uint32_t rate = 0;
    uint64_t suppressed = 0;
    overlay_loader_get_irq_suppress(&on, &rate, &suppressed);
    overlay_loader_set_irq_suppress(0, 0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"irq_suppress\":0,\"was_suppressed\":%llu}\n", id,
                          (unsigned long long)suppressed);
}

void handle_overlay_candidates(int id, const char* line) {
    uint32_t pc = 0;
    if (!json_get_hex_u32(line, "pc", &pc)) {
        dump_reply(id, "candidates", 64 * 1024, overlay_loader_dump_candidates);
        return;
    }
    // The loader offers the chain of candidates at an entry (best first) rather than a JSON
    // writer for it; the lazy manifests have no reader yet, so "lazy" lists the same chain.
    int32_t idx[64];
    uint8_t tiers[64];
    const int n = std::clamp(overlay_loader_candidates_at(pc, idx, tiers, 64), 0, 64);
    std::string out = "{\"id\":" + std::to_string(id) + ",\"ok\":true,\"candidates\":[";
    for (int i = 0; i < n; ++i) {
        char e[96];
        std::snprintf(e, sizeof e, "%s{\"index\":%d,\"tier\":%u,\"state\":%d}", i ? "," : "", idx[i], tiers[i],
                      overlay_loader_candidate_state(idx[i]));
        out += e;
    }
    out += "]}\n";
    debug_server_send_line(out.c_str());
}

void handle_overlay_native_ring(int id, const char*) { dump_reply(id, "ring", 2u << 20, overlay_loader_dump_native_ring); }

void handle_overlay_shadow_dump(int id, const char*) { dump_reply(id, "shadow", 256u << 10, overlay_loader_dump_shadow); }

void handle_overlay_shadow_detail(int id, const char*) {
    dump_reply(id, "detail", 8u << 10, overlay_loader_dump_shadow_detail);
}

void handle_overlay_fp_dump(int id, const char* line) {
    char path[512];
    const char* p = json_get_str(line, "path", path) && path[0] ? path : "overlay_fp.json";
    DumpClaim claim;
    const int claimed = debug_dump_claim(p, &claim);
    if (claimed == -2) {
        debug_server_send_error(id, DEBUG_DUMP_REFUSED);
        return;
    }
    const int entries = claimed == 0 ? overlay_loader_write_fp_file(claim.path.c_str()) : -1;
    if (entries < 0) {
        if (claimed == 0) debug_dump_release_failed(claim);
        debug_server_send_error(id, "fingerprint file write failed");
        return;
    }
    char esc[1100];
    json_escape_string(esc, sizeof esc, p);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"file\":\"%s\",\"entries\":%d}\n", id, esc, entries);
}

void handle_overlay_static_entries(int id, const char*) {
    debug_server_send_error(id, "no static overlay dispatcher linked (GAME_OVERLAY_STATIC_C unset)");
}

}  // extern "C"
