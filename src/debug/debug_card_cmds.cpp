#include "debug/debug_card_cmds.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "debug/card_recorders.h"
#include "debug/debug_request.h"
#include "debug/debug_server.h"
#include "sio/memcard.h"
#include "sio/sio_diag.h"
#include "sio/sio_pad.h"

namespace {

void append(std::string* out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void append(std::string* out, const char* fmt, ...) {
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (n > 0) out->append(buf, static_cast<size_t>(std::min(n, static_cast<int>(sizeof buf) - 1)));
}

char printable(uint8_t c) { return c >= 32 && c <= 126 ? static_cast<char>(c) : '?'; }

void append_slot(std::string* out, uint32_t slot) {
    char path[1024] = {};
    uint8_t head[2] = {};
    int32_t present = 0, dirty = 0;
    memcard_debug_info(slot, path, sizeof path, head, &present, &dirty);
    char esc[1024];
    json_escape_string(esc, sizeof esc, path);
    // The magic characters go through the escaper too: a quote or backslash stays valid JSON.
    const char magic_raw[3] = {printable(head[0]), printable(head[1]), 0};
    char magic[8];
    json_escape_string(magic, sizeof magic, magic_raw);
    append(out,
           "\"slot%u\":{\"present\":%s,\"dirty\":%s,\"path\":\"%s\",\"magic\":\"%s\",\"magic_hex\":\"%02X%02X\","
           "\"flush_result\":%d}",
           slot, present ? "true" : "false", dirty ? "true" : "false", esc, magic, head[0], head[1],
           memcard_last_flush_result(slot));
}

}  // namespace

extern "C" {

void handle_sio_state(int id, const char*) {
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"sio_stat\":\"0x%04X\",\"sio_ctrl\":\"0x%04X\",\"sio_rx\":\"0x%02X\","
        "\"pad_buttons\":\"0x%04X\",\"mc_probes\":%d,\"mc_acks\":%d,\"mc_cmds\":%d,\"mc_reads\":%d,\"mc_read_done\":%d,"
        "\"mc_last_caller\":\"0x%08X\",\"mc_aborts\":%d,\"mc_abort_state\":%d,\"mc_abort_ctrl\":\"0x%04X\","
        "\"mc_max_state\":%d,\"tx_writes\":%d,\"tx_gated\":%d,\"last_ctrl_on_tx\":\"0x%04X\"}",
        id, sio_peek_stat(), sio_peek_ctrl(), sio_peek_rx_data(), sio_get_pad_buttons(),
        static_cast<int>(sio_get_mc_probe_count()), static_cast<int>(sio_get_mc_ack_count()),
        static_cast<int>(sio_get_mc_cmd_count()), static_cast<int>(sio_get_mc_read_count()),
        static_cast<int>(sio_get_mc_read_done()), sio_get_mc_last_caller(), static_cast<int>(sio_get_mc_abort_count()),
        static_cast<int>(sio_get_mc_abort_state()), sio_get_mc_abort_ctrl(), static_cast<int>(sio_get_mc_max_state()),
        static_cast<int>(sio_get_tx_writes()), static_cast<int>(sio_get_tx_gated()), sio_get_last_ctrl_on_tx());
}

void handle_mc_status(int id, const char*) {
    std::string out;
    append(&out, "{\"id\":%d,\"ok\":true,", id);
    append_slot(&out, 0);
    out += ",";
    append_slot(&out, 1);
    out += "}";
    debug_server_send_line(out.c_str());
}

void handle_sio_burst_stats(int id, const char*) {
    // The SIO counts bursts and bytes per burst; it keeps no break reasons.
    SioBurstStats s{};
    sio_get_burst_stats(&s);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"calls\":%llu,\"iters_total\":%llu,\"iter_max\":%llu,\"break_idle\":0,"
        "\"break_mode_clear\":0,\"break_capped\":0,\"fires_in_burst\":0,\"last_iters\":%llu,"
        "\"last_break_reason\":\"n/a\"}\n",
        id, (unsigned long long)s.bursts, (unsigned long long)s.bytes, (unsigned long long)s.max_bytes,
        (unsigned long long)s.last_bytes);
}

void handle_sio_arm_audit(int id, const char*) {
    uint32_t a[21] = {};
    sio_get_card_arm_audit(a);
    static const char* const names[3] = {"card", "pad", "none"};
    std::string out;
    append(&out, "{\"id\":%d,\"ok\":true,\"countdown_after_last_card\":%d,\"by_device\":{", id,
           static_cast<int>(sio_get_card_arm_countdown_after()));
    for (int d = 0; d < 3; ++d) {
        const uint32_t* o = a + 7 * d;
        append(&out,
               "%s\"%s\":{\"tx_total\":%u,\"armed\":%u,\"no_ack\":%u,\"no_ackirqen\":%u,\"ctrl_last\":\"0x%04X\","
               "\"stat_pre_last\":\"0x%04X\",\"stat_post_last\":\"0x%04X\"}",
               d ? "," : "", names[d], o[0], o[1], o[2], o[3], o[4] & 0xFFFFu, o[5] & 0xFFFFu, o[6] & 0xFFFFu);
    }
    out += "}}\n";
    debug_server_send_line(out.c_str());
}

void handle_card_read_summary(int id, const char*) {
    const CardReadSummaryEntry* e = nullptr;
    const uint32_t n = card_read_summary_get(&e);
    std::string out;
    append(&out, "{\"id\":%d,\"ok\":true,\"count\":%u,\"cap\":%d,\"entries\":[", id, n, CARD_READ_SUMMARY_CAP);
    for (uint32_t i = 0; i < n && out.size() <= 15871; ++i) {
        const CardReadSummaryEntry& r = e[i];
        char peek[33];
        for (int b = 0; b < 16; ++b) std::snprintf(peek + 2 * b, 3, "%02X", r.data[b]);
        append(&out,
               "%s{\"seq\":%llu,\"cyc\":%llu,\"slot\":%u,\"cmd\":\"0x%02X\",\"sector\":%u,\"checksum\":\"0x%02X\","
               "\"data_idx\":%u,\"current_func\":\"0x%08X\",\"last_store_pc\":\"0x%08X\",\"dest_ram\":\"0x%08X\","
               "\"data_peek\":\"%s\"}",
               i ? "," : "", (unsigned long long)r.seq, (unsigned long long)r.cyc, r.slot, r.cmd, r.sector, r.checksum,
               r.data_idx, r.current_func, r.last_store_pc, r.dest_ram, peek);
    }
    out += "]}";
    debug_server_send_line(out.c_str());
}

void handle_card_read_summary_reset(int id, const char*) {
    card_read_summary_reset();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}\n", id);
}

void handle_card_data_writes(int id, const char* line) {
    const int count = std::clamp(json_get_int(line, "count", 256), 1, CARD_DATA_WRITES_CAP);
    const CardDataWrite* ring = nullptr;
    uint64_t total = 0;
    int head = 0;
    const uint32_t avail = card_data_writes_get(&ring, &total, &head);
    const int n = std::min(count, static_cast<int>(avail));
    std::string out;
    append(&out, "{\"id\":%d,\"ok\":true,\"total_seq\":%llu,\"avail\":%u,\"count\":%d,\"entries\":[", id,
           (unsigned long long)total, avail, n);
    for (int i = 0; i < n && out.size() < 65024; ++i) {
        const CardDataWrite& w = ring[(head - n + i + CARD_DATA_WRITES_CAP) % CARD_DATA_WRITES_CAP];
        append(&out,
               "%s{\"seq\":%llu,\"cyc\":%llu,\"addr\":\"0x%08X\",\"value\":\"0x%08X\",\"width\":%u,\"mc_state\":%u,"
               "\"mc_idx\":%u,\"slot\":%u,\"store_pc\":\"0x%08X\",\"func\":\"0x%08X\"}",
               i ? "," : "", (unsigned long long)w.seq, (unsigned long long)w.cyc, w.addr, w.value, w.width,
               w.mc_state, w.mc_idx, w.slot, w.store_pc, w.func);
    }
    out += "]}";
    debug_server_send_line(out.c_str());
}

void handle_card_data_writes_reset(int id, const char*) {
    card_data_writes_reset();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}\n", id);
}

void handle_card_buffer_dump(int id, const char* line) {
    constexpr uint32_t kImage = 131072;
    const int slot = json_get_int(line, "slot", 0);
    const uint32_t offset = static_cast<uint32_t>(json_get_int(line, "offset", 0));
    const int len_key = json_get_int(line, "len", 256);
    if (slot != 0 && slot != 1) return debug_server_send_error(id, "bad slot");
    if (offset > kImage) return debug_server_send_error(id, "bad offset");
    if (len_key <= 0) return debug_server_send_error(id, "bad len");
    const uint32_t len = std::min<uint32_t>(std::min<uint32_t>(static_cast<uint32_t>(len_key), kImage), kImage - offset);
    std::vector<uint8_t> bytes;
    try {
        bytes.resize(std::max<uint32_t>(len, 1));
    } catch (const std::bad_alloc&) {
        return debug_server_send_error(id, "alloc failed");
    }
    const uint32_t n = len ? memcard_debug_read_buffer(static_cast<uint32_t>(slot), offset, len, bytes.data()) : 0;
    if (n == 0) return debug_server_send_error(id, "slot empty or read failed");
    std::string out;
    out.reserve(2 * n + 256);
    append(&out, "{\"id\":%d,\"ok\":true,\"slot\":%d,\"offset\":%d,\"len\":%d,\"hex\":\"", id, slot,
           static_cast<int>(offset), static_cast<int>(n));
    static const char digits[] = "0123456789abcdef";
    for (uint32_t i = 0; i < n; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    out += "\"}";
    debug_server_send_line(out.c_str());
}

}  // extern "C"
