/*
 * Answers debug-server queries about the memory cards and the serial port, each with one JSON
 * reply. A handler fetches counters, or a pointer to a recorder's ring with its running total, and
 * formats them straight into a send call or piece by piece into a string that is sent at the end.
 * The ring listings limit the client's count to what the ring holds and go from oldest to newest,
 * while the window queries pick entries by sequence number. No state is kept here between calls;
 * the recorders own the data, and the two reset handlers for card reads and data writes clear
 * theirs.
 */
#include "debug/debug_card_cmds.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <new>
#include <cstring>
#include <string>
#include <vector>

#include "sio/card_recorders.h"
#include "debug/debug_request.h"
#include "debug/debug_server.h"
#include "debug/reply_text.h"
#include "sio/memcard.h"
#include "sio/sio.h"
#include "sio/sio_diag.h"
#include "sio/sio_pad.h"

namespace {

char printable(uint8_t c) { return c >= 32 && c <= 126 ? static_cast<char>(c) : '?'; }

// Writes a key and its object without a comma, which the caller must add between slots. new_card
// is bit 3 of the slot's card flag: 0x08 gives true, 0x04 gives false.
void append_slot(std::string* out, uint32_t slot) {
    char path[MEMCARD_PATH_MAX] = {};  // as the card holds it: a name cut short would be another file's
    uint8_t head[2] = {};
    int32_t present = 0, dirty = 0;
    memcard_debug_info(slot, path, sizeof path, head, &present, &dirty);
    // The card's file name, not the host's folder layout: a client learns nothing of the paths
    // outside the program's own files.
    const char* slash = std::strrchr(path, '/');
    // Takes what follows the last slash, or the whole text when there is none; an empty path gives
    // an empty name.
    const std::string esc = json_escaped(slash ? slash + 1 : path);
    // The magic characters go through the escaper too: a quote or backslash stays valid JSON.
    const char magic_raw[3] = {printable(head[0]), printable(head[1]), 0};
    // Two characters, each at most doubled by a backslash, and the final zero need 5 bytes.
    // Control characters, which have longer escapes, were already replaced by printable().
    char magic[8];
    json_escape_string(magic, sizeof magic, magic_raw);
    reply_append(out,
           "\"slot%u\":{\"present\":%s,\"dirty\":%s,\"path\":\"%s\",\"magic\":\"%s\",\"magic_hex\":\"%02X%02X\","
           "\"flush_result\":%d,\"new_card\":%s}",
           slot, present ? "true" : "false", dirty ? "true" : "false", esc.c_str(), magic, head[0], head[1],
           memcard_last_flush_result(slot), (sio_card_flag(slot) & 0x08) ? "true" : "false");
}

// Shared by handle_sio_trace and handle_sio_trace_window so that both give the same keys. The
// separating comma is left to the caller, which knows whether an entry came before.
void append_trace_entry(std::string* out, const SioTraceEntry& e) {
    reply_append(out,
           "{\"seq\":%u,\"tx\":\"0x%02X\",\"rx\":\"0x%02X\",\"mc_pre\":%d,\"mc_post\":%d,\"dev_pre\":%d,\"dev_post\":%d,"
           "\"ctrl\":\"0x%04X\",\"func\":\"0x%08X\",\"abort\":%d,\"irq_cd\":%d,\"in_exc\":%d,\"ctr\":%d,\"sr\":\"0x%08X\","
           "\"slot0\":%d,\"slot1\":%d}",
           e.seq, e.sent, e.reply, e.mc_state_before, e.mc_state_after, e.device_before, e.device_after, e.ctrl, e.func,
           e.abort_counted, e.irq_countdown, e.in_exception, e.ram_7514, e.sr, e.saved_state0, e.saved_state1);
}

const char* txn_end_reason(uint8_t r) {
    static const char* const names[] = {"open",          "success",       "abort_reselect", "abort_reset",
                                        "abort_slot",    "abort_bad_cmd", "abort_other",    "card_rejected"};
    // The bound must match the number of names above: a ninth end code needs both a new name and a
    // new limit, and until then it reads as unknown.
    return r < 8 ? names[r] : "unknown";
}

// Used for closed transactions and for the one still running, which live tells apart. For the
// running one the end fields are printed as they stand at the moment of asking.
void append_txn(std::string* out, const SioCardTxn& t, bool live) {
    reply_append(out,
           "{\"txn_seq\":%u,\"slot\":%u,\"cmd\":\"0x%02X\",\"sector\":\"0x%04X\",\"bytes\":%u,\"acks\":%u,"
           "\"start_byte_seq\":%u,\"end_byte_seq\":%u,\"start_func\":\"0x%08X\",\"end_func\":\"0x%08X\","
           "\"end_reason\":\"%s\",\"terminal_state\":%u,\"live\":%s,\"tx\":[",
           t.txn_seq, t.port, t.cmd, t.frame, t.bytes, t.acked_probes, t.byte_seq_open, t.byte_seq_last, t.func_open,
           t.func_close, txn_end_reason(t.end_code), t.end_state, live ? "true" : "false");
    // The tx and rx lists stop at 256 bytes while the bytes field keeps the full count: a
    // transaction of 300 bytes reports 300 and lists the first 256.
    const int n = std::min<int>(t.bytes, 256);
    for (int i = 0; i < n; ++i) reply_append(out, "%s\"0x%02X\"", i ? "," : "", t.sent[i]);
    *out += "],\"rx\":[";
    for (int i = 0; i < n; ++i) reply_append(out, "%s\"0x%02X\"", i ? "," : "", t.received[i]);
    *out += "]}";
}

}  // namespace

extern "C" {

// The casts to int are there for the %d formats: a variadic call does not convert its arguments to
// what the format expects.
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
    reply_append(&out, "{\"id\":%d,\"ok\":true,", id);
    append_slot(&out, 0);
    out += ",";
    append_slot(&out, 1);
    out += "}";
    debug_server_send_line(out.c_str());
}

void handle_sio_burst_stats(int id, const char*) {
    SioBurstStats s{};
    sio_get_burst_stats(&s);
    // A reason other than the three known ones reads as n/a, so a new break code has to be added
    // here to get a name.
    const char* reason = s.last_break_reason == SIO_BURST_IDLE         ? "idle"
                         : s.last_break_reason == SIO_BURST_MODE_CLEAR ? "mode_clear"
                         : s.last_break_reason == SIO_BURST_CAPPED     ? "capped"
                                                                       : "n/a";
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"calls\":%llu,\"iters_total\":%llu,\"iter_max\":%llu,\"break_idle\":%llu,"
        "\"break_mode_clear\":%llu,\"break_capped\":%llu,\"fires_in_burst\":%llu,\"last_iters\":%llu,"
        "\"last_break_reason\":\"%s\"}\n",
        id, (unsigned long long)s.calls, (unsigned long long)s.iters_total, (unsigned long long)s.iter_max,
        (unsigned long long)s.break_idle, (unsigned long long)s.break_mode_clear, (unsigned long long)s.break_capped,
        (unsigned long long)s.fires_in_burst, (unsigned long long)s.last_iters, reason);
}

void handle_sio_arm_audit(int id, const char*) {
    // Three groups of seven words in the order of names below. Device d starts at word 7 * d, so
    // the pad's no_ack is word 7 + 2 = 9.
    uint32_t a[21] = {};
    sio_get_card_arm_audit(a);
    static const char* const names[3] = {"card", "pad", "none"};
    std::string out;
    reply_append(&out, "{\"id\":%d,\"ok\":true,\"countdown_after_last_card\":%d,\"by_device\":{", id,
           static_cast<int>(sio_get_card_arm_countdown_after()));
    for (int d = 0; d < 3; ++d) {
        const uint32_t* o = a + 7 * d;
        // The last three words of a group are cut to 16 bits, which keeps them at the four hex
        // digits the format shows.
        reply_append(&out,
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
    reply_append(&out, "{\"id\":%d,\"ok\":true,\"count\":%u,\"cap\":%d,\"entries\":[", id, n, CARD_READ_SUMMARY_CAP);
    // The length is tested before each entry, so the last one may carry the text past 15871, but
    // no entry is cut in half. When the limit ends the loop, count still gives the number recorded
    // and the list is shorter.
    for (uint32_t i = 0; i < n && out.size() <= 15871; ++i) {
        const CardReadSummaryEntry& r = e[i];
        char peek[33];
        // Each call writes two digits and a zero, and the next call overwrites that zero. The
        // sixteenth writes places 30 to 32, which is why peek has 33 bytes.
        for (int b = 0; b < 16; ++b) std::snprintf(peek + 2 * b, 3, "%02X", r.data[b]);
        reply_append(&out,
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
    // A count of zero or less becomes 1, and a large one is cut to the ring size. The index below
    // relies on n never exceeding CARD_DATA_WRITES_CAP.
    const int count = std::clamp(json_get_int(line, "count", 256), 1, CARD_DATA_WRITES_CAP);
    const CardDataWrite* ring = nullptr;
    uint64_t total = 0;
    int head = 0;
    const uint32_t avail = card_data_writes_get(&ring, &total, &head);
    const int n = std::min(count, static_cast<int>(avail));
    std::string out;
    reply_append(&out, "{\"id\":%d,\"ok\":true,\"total_seq\":%llu,\"avail\":%u,\"count\":%d,\"entries\":[", id,
           (unsigned long long)total, avail, n);
    // As in the read summary, the length limit stops between entries. The walk starts with the
    // oldest, so a list that ends early lacks the newest ones, and count keeps the number planned.
    for (int i = 0; i < n && out.size() < 65024; ++i) {
        // head is the slot after the newest entry. Adding the ring size keeps the sum from going
        // negative: with head 2 and n 5 the walk starts at slot CAP - 3 and ends at slot 1.
        const CardDataWrite& w = ring[(head - n + i + CARD_DATA_WRITES_CAP) % CARD_DATA_WRITES_CAP];
        reply_append(&out,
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
    // A card image is 128 KiB; offset and length are both held to it.
    constexpr uint32_t kImage = 131072;
    const int slot = json_get_int(line, "slot", 0);
    // A negative offset turns into a huge unsigned value, -1 into 4294967295, and is then caught
    // by the range test below.
    const uint32_t offset = static_cast<uint32_t>(json_get_int(line, "offset", 0));
    const int len_key = json_get_int(line, "len", 256);
    if (slot != 0 && slot != 1) return debug_server_send_error(id, "bad slot");
    if (offset > kImage) return debug_server_send_error(id, "bad offset");
    if (len_key <= 0) return debug_server_send_error(id, "bad len");
    // Cut first to the image size and then to what is left after offset: offset 131000 with len
    // 256 leaves 72 bytes. An offset of exactly 131072 passes the test above and gives 0.
    const uint32_t len = std::min<uint32_t>(std::min<uint32_t>(static_cast<uint32_t>(len_key), kImage), kImage - offset);
    std::vector<uint8_t> bytes;
    try {
        // At least one byte is allocated, so the vector has storage even when len came out as 0.
        bytes.resize(std::max<uint32_t>(len, 1));
    } catch (const std::bad_alloc&) {
        return debug_server_send_error(id, "alloc failed");
    }
    // With nothing to read the card is not asked, and the zero leads to the same error as an empty
    // slot. From here on n, the count really read, is used in place of len.
    const uint32_t n = len ? memcard_debug_read_buffer(static_cast<uint32_t>(slot), offset, len, bytes.data()) : 0;
    if (n == 0) return debug_server_send_error(id, "slot empty or read failed");
    std::string out;
    // Two digits a byte plus room for the rest of the reply; a whole card needs 262144 digits, and
    // reserving avoids growing the string on the way.
    out.reserve(2 * n + 256);
    reply_append(&out, "{\"id\":%d,\"ok\":true,\"slot\":%d,\"offset\":%d,\"len\":%d,\"hex\":\"", id, slot,
           static_cast<int>(offset), static_cast<int>(n));
    static const char digits[] = "0123456789abcdef";
    for (uint32_t i = 0; i < n; ++i) {
        // High half first, so byte 0x4D is written as 4d.
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    out += "\"}";
    debug_server_send_line(out.c_str());
}

void handle_sio_trace(int id, const char* line) {
    const uint32_t count = static_cast<uint32_t>(std::clamp(json_get_int(line, "count", 64), 1, static_cast<int>(SIO_TRACE_CAP)));
    const SioTraceEntry* ring = nullptr;
    uint32_t head = 0;
    const uint32_t total = sio_get_trace(&ring, &head);
    // total goes on counting after the ring is full, so it has to be limited by the ring size as
    // well as by the client's count.
    const uint32_t n = std::min({total, SIO_TRACE_CAP, count});
    std::string out;
    reply_append(&out, "{\"id\":%d,\"ok\":true,\"total\":%u,\"count\":%d,\"entries\":[", id, total, static_cast<int>(n));
    for (uint32_t i = 0; ring && i < n; ++i) {
        if (i) out += ",";
        // The arithmetic is unsigned: when head is smaller than n the difference wraps at 2^32.
        // The remainder then still names the right slot only if SIO_TRACE_CAP is a power of two,
        // so keep it one.
        append_trace_entry(&out, ring[(head - n + i) % SIO_TRACE_CAP]);
    }
    out += "]}\n";
    debug_server_send_line(out.c_str());
}

void handle_sio_trace_window(int id, const char* line) {
    const int seq = json_get_int(line, "seq", -1);
    if (seq < 0) return debug_server_send_error(id, "missing seq");
    const int before = std::max(json_get_int(line, "before", 8), 0);
    const int after = std::max(json_get_int(line, "after", 16), 0);
    const SioTraceEntry* ring = nullptr;
    const uint32_t total = sio_get_trace(&ring, nullptr);
    // The lowest sequence number the ring can still hold: once total is 10 above the ring size,
    // entries 0 to 9 have been overwritten and this is 10.
    const uint64_t oldest = total > SIO_TRACE_CAP ? total - SIO_TRACE_CAP : 0;
    std::string out;
    reply_append(&out, "{\"id\":%d,\"ok\":true,\"total\":%u,\"oldest\":%u,\"seq\":%d,\"entries\":[", id, total,
           static_cast<uint32_t>(oldest), seq);
    int emitted = 0;
    // The test for zero also protects total - 1 below, which would wrap to the largest 32-bit
    // number on an empty trace.
    if (total > 0 && ring) {
        // The start is held at 0 and at the oldest entry left: seq 5 with before 8 starts at 0,
        // not at -3.
        const uint64_t from = std::max<uint64_t>(seq > before ? static_cast<uint64_t>(seq - before) : 0, oldest);
        // Added in 64 bits, so a large after cannot overflow, and cut to the newest entry. If seq
        // - before is already past that, from exceeds to and the list stays empty.
        const uint64_t to = std::min<uint64_t>(static_cast<uint64_t>(seq) + static_cast<uint64_t>(after), total - 1);
        for (uint64_t s = from; s <= to; ++s) {
            const SioTraceEntry& e = ring[s % SIO_TRACE_CAP];
            // The slot is derived from the number alone, so the entry's own seq is compared to
            // make sure that the slot really holds the one asked for.
            if (e.seq != static_cast<uint32_t>(s)) continue;
            if (emitted) out += ",";
            append_trace_entry(&out, e);
            ++emitted;
        }
    }
    reply_append(&out, "],\"emitted\":%d}\n", emitted);
    debug_server_send_line(out.c_str());
}

void handle_sio_irq_dump(int id, const char* line) {
    const uint32_t count = static_cast<uint32_t>(std::clamp(json_get_int(line, "count", 64), 1, static_cast<int>(SIO_IRQ_RING_CAP)));
    const int src = json_get_int(line, "src", -1);
    const SioIrqEntry* ring = nullptr;
    uint32_t head = 0;
    const uint32_t total = sio_get_irq_ring(&ring, &head);
    const uint32_t n = std::min({total, SIO_IRQ_RING_CAP, count});
    std::string out;
    reply_append(&out, "{\"id\":%d,\"ok\":true,\"total\":%u,\"shown\":%d,\"src_filter\":%d,\"entries\":[", id, total,
           static_cast<int>(n), src);
    // Counts the entries written, not the ones visited. The comma depends on it: with a filter the
    // first ones may be skipped, and using i would put a comma at the start of the list.
    int emitted = 0;
    for (uint32_t i = 0; ring && i < n; ++i) {
        const SioIrqEntry& e = ring[(head - n + i) % SIO_IRQ_RING_CAP];
        // The filter works within the last n entries and does not look further back for more. A
        // count of 64 with src 1 gives the card entries among the last 64, so emitted can be below
        // shown.
        if (src >= 0 && e.source != static_cast<uint32_t>(src)) continue;
        reply_append(&out,
               "%s{\"seq\":%u,\"src\":\"%s\",\"slot\":%u,\"delay\":%u,\"byte_seq\":%u,\"mc_state\":%u,"
               "\"active_device\":%u,\"ctrl\":\"0x%04X\",\"func\":\"0x%08X\",\"counter_7514\":%u,"
               "\"i_stat_before\":\"0x%08X\",\"i_stat_after\":\"0x%08X\"}",
               emitted ? "," : "", e.seq, e.source == 1 ? "card" : e.source == 2 ? "pad" : "unknown", e.port, e.delay,
               e.byte_seq, e.mc_state, e.active_device, e.ctrl & 0xFFFFu, e.func, e.ram_7514, e.istat_before,
               e.istat_after);
        ++emitted;
    }
    reply_append(&out, "],\"emitted\":%d}\n", emitted);
    debug_server_send_line(out.c_str());
}

void handle_card_txn_dump(int id, const char* line) {
    const uint32_t count = static_cast<uint32_t>(std::clamp(json_get_int(line, "count", 16), 1, static_cast<int>(SIO_TXN_CAP)));
    const int slot = json_get_int(line, "slot", -1);
    const SioCardTxn* ring = nullptr;
    uint32_t head = 0;
    int open = 0;
    const uint32_t total = sio_get_card_txns(&ring, &head, &open);
    const uint32_t n = std::min({total, SIO_TXN_CAP, count});
    std::string out;
    reply_append(&out, "{\"id\":%d,\"ok\":true,\"total_closed\":%u,\"open\":%s,\"slot_filter\":%d,\"count\":%d,\"entries\":[",
           id, total, open ? "true" : "false", slot, static_cast<int>(n));
    int emitted = 0;
    for (uint32_t i = 0; ring && i < n; ++i) {
        const SioCardTxn& t = ring[(head - n + i) % SIO_TXN_CAP];
        // As with the interrupt dump, the slot filter picks from the last n closed transactions; a
        // slot below zero, the default, takes both.
        if (slot >= 0 && t.port != static_cast<uint32_t>(slot)) continue;
        if (emitted) out += ",";
        append_txn(&out, t, false);
        ++emitted;
    }
    // The running transaction is not part of the ring or of count. It comes last, under the same
    // slot filter, so 16 closed ones and a running one give emitted 17.
    const SioCardTxn* live = sio_get_card_txn_live();
    if (live && (slot < 0 || live->port == static_cast<uint32_t>(slot))) {
        if (emitted) out += ",";
        append_txn(&out, *live, true);
        ++emitted;
    }
    reply_append(&out, "],\"emitted\":%d}\n", emitted);
    debug_server_send_line(out.c_str());
}

void handle_card_handoff(int id, const char* line) {
    uint32_t head = 0, total = 0;
    const SioCardHandoffEntry* ring = sio_get_card_handoff(&head, &total);
    const uint32_t cap = sio_card_handoff_cap();
    const int want = json_get_int(line, "count", 64);
    // Unlike in the other listings, a count of zero or less gives an empty list. The sign is
    // tested before the cast, as -1 would otherwise become a huge unsigned count.
    const uint32_t n = want <= 0 ? 0 : std::min({static_cast<uint32_t>(want), cap, total});
    static const char* const kinds[] = {"?", "probe_abort", "b7_set", "b7_clear", "tx", "card_ack"};
    std::string out;
    reply_append(&out, "{\"id\":%d,\"ok\":true,\"armed\":%d,\"total\":%d,\"count\":%d,\"entries\":[", id,
           sio_card_handoff_armed(), static_cast<int>(total), static_cast<int>(n));
    for (uint32_t i = 0; ring && i < n; ++i) {
        // The ring size is added before n is taken off, so this index does not wrap below zero and
        // works for a ring of any size. With a size of 0 n is 0 too, and the division is never
        // reached.
        const SioCardHandoffEntry& e = ring[(head + cap - n + i) % cap];
        // kinds has entries 0 to 5 and the bound in the argument must follow it; a higher kind
        // prints a question mark.
        reply_append(&out,
               "%s{\"kind\":\"%s\",\"byte\":\"0x%02X\",\"imask\":\"0x%03X\",\"pc\":\"0x%08X\",\"func\":\"0x%08X\","
               "\"ctrl\":\"0x%04X\",\"stat\":\"0x%04X\",\"card_state\":%u,\"cyc\":%llu}",
               i ? "," : "", e.kind <= 5 ? kinds[e.kind] : "?", e.byte, e.imask, e.store_pc, e.func, e.ctrl & 0xFFFFu,
               e.stat & 0xFFFFu, e.mc_state, (unsigned long long)e.cycle);
    }
    out += "]}\n";
    debug_server_send_line(out.c_str());
}

void handle_sio_irq_window(int id, const char* line) {
    const int byte_seq = json_get_int(line, "byte_seq", -1);
    if (byte_seq < 0) return debug_server_send_error(id, "missing byte_seq");
    const int before = std::max(json_get_int(line, "before", 8), 0);
    const int after = std::max(json_get_int(line, "after", 16), 0);
    const int src = json_get_int(line, "src", -1);
    const SioIrqEntry* ring = nullptr;
    const uint32_t total = sio_get_irq_ring(&ring, nullptr);
    // Everything the ring holds is scanned, because entries are stored by their own seq and not by
    // byte_seq, so the position of a given byte cannot be worked out.
    const uint32_t available = std::min(total, SIO_IRQ_RING_CAP);
    // Both ends belong to the window: byte_seq 100 with before 8 and after 16 takes 92 to 116. The
    // lower end stops at 0.
    const uint64_t lo = byte_seq > before ? static_cast<uint64_t>(byte_seq - before) : 0;
    const uint64_t hi = static_cast<uint64_t>(byte_seq) + static_cast<uint64_t>(after);
    std::string out;
    reply_append(&out, "{\"id\":%d,\"ok\":true,\"total\":%u,\"available\":%u,\"byte_seq\":%d,\"src_filter\":%d,\"entries\":[",
                 id, total, available, byte_seq, src);
    int emitted = 0;
    for (uint32_t i = 0; ring && i < available; ++i) {
        // head is not fetched: the oldest entry follows from total alone. With total 10 above the
        // ring size the walk starts at slot 10; before the ring is full it starts at 0.
        const SioIrqEntry& e = ring[(total - available + i) % SIO_IRQ_RING_CAP];
        if (e.byte_seq < lo || e.byte_seq > hi || (src >= 0 && e.source != static_cast<uint32_t>(src))) continue;
        reply_append(&out,
                     "%s{\"seq\":%u,\"src\":\"%s\",\"slot\":%u,\"delay\":%u,\"byte_seq\":%u,\"mc_state\":%u,"
                     "\"active_device\":%u,\"ctrl\":\"0x%04X\",\"func\":\"0x%08X\",\"counter_7514\":%u,"
                     "\"i_stat_before\":\"0x%08X\",\"i_stat_after\":\"0x%08X\"}",
                     emitted ? "," : "", e.seq, e.source == 1 ? "card" : e.source == 2 ? "pad" : "unknown", e.port,
                     e.delay, e.byte_seq, e.mc_state, e.active_device, e.ctrl & 0xFFFFu, e.func, e.ram_7514,
                     e.istat_before, e.istat_after);
        ++emitted;
    }
    reply_append(&out, "],\"emitted\":%d}\n", emitted);
    debug_server_send_line(out.c_str());
}

// No serial PC trace, chain trace or card-manager trace is recorded in this system: their
// commands answer empty lists (the clears have nothing to clear).
void handle_sio_pc_trace(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[]}\n", id);
}

// The argument is still checked, so a request without byte_seq fails here just as it does in
// handle_sio_irq_window.
void handle_sio_pc_window(int id, const char* line) {
    const int byte_seq = json_get_int(line, "byte_seq", -1);
    if (byte_seq < 0) return debug_server_send_error(id, "missing byte_seq");
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"byte_seq\":%d,\"entries\":[],\"emitted\":0}\n", id,
        byte_seq);
}

void handle_chain_trace(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[]}", id);
}

void handle_card_mgr_trace(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"oldest\":0,\"entries\":[]}", id);
}

void handle_card_mgr_clear(int id, const char*) { debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id); }

}  // extern "C"
