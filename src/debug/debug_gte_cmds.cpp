/*
 * Answers the debug tool's requests about the GTE and PGXP: raw registers, histories of recent
 * operations, shadow values and hit counters. Each handler reads its keys from the request line,
 * builds JSON text and sends exactly one reply under the request's id. The GTE histories are
 * written by the GTE's own dump functions through gte_dump, while the PGXP rings are walked here,
 * with a running total taken modulo the capacity to find a slot. handle_pgxp and
 * handle_nclip_stats can also change switches: the first replies with the state after its changes,
 * the second with the state before them.
 */
#include "debug/debug_gte_cmds.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "machine/debug_hooks.h"
#include "debug/debug_request.h"
#include "debug/debug_server.h"
#include "debug/reply_text.h"
#include "gl/gl_debug_knobs.h"
#include "gte/ws_gte_notes.h"
#include "gpu/gpu.h"
#include "gte/gte.h"
#include "gte/gte_correction.h"
#include "gte/gte_nclip.h"
#include "gte/pgxp.h"
#include "gte/pgxp_debug.h"

namespace {

// A hex address key: true and the value when given.
bool hex_key(const char* line, const char* key, uint32_t* out) { return json_get_hex_u32(line, key, out) != 0; }

// The tolerance key: after the quoted name, spaces, quotes and colons are skipped; a digit, '-'
// or '.' starts a number, anything else leaves the tolerance alone.
bool tolerance_value(const char* line, float* out) {
    const char* p = std::strstr(line, "\"tolerance\"");
    if (!p) return false;
    // Steps over the quoted name, which is nine letters and two quotes.
    p += 11;
    while (*p == ' ' || *p == '"' || *p == ':') ++p;
    // Because quotes were skipped as well, "tolerance":0.5 and "tolerance":"0.5" both reach this
    // point at the 0. Words such as true, null or nan stop here and leave the caller's value
    // untouched.
    if (!((*p >= '0' && *p <= '9') || *p == '-' || *p == '.')) return false;
    char* end = nullptr;
    const float v = std::strtof(p, &end);
    // A lone '-' or '.' passes the test above but is no number; strtof then consumes nothing and
    // leaves end at p.
    if (end == p) return false;
    *out = v;
    return true;
}

// Codes 1 to 4 name the same causes, in the same order, as the last four word_names in
// handle_geom_correction. Keep the two lists in step, or the ring and the counters will give one
// cause two names. Any other code, 0 included, prints as "?".
const char* miss_reason(uint8_t r) {
    switch (r) {
        case 1: return "untracked";
        case 2: return "mismatch";
        case 3: return "partial";
        case 4: return "no_z";
        default: return "?";
    }
}

}  // namespace

extern "C" {

void handle_gte_state(int id, const char*) {
    // The registers are read straight from the CPU structure, so there is nothing to report while
    // no CPU is attached.
    if (!debug_cpu_ptr) {
        debug_server_send_error(id, "no cpu");
        return;
    }
    std::string out;
    reply_append(&out, "{\"id\":%d,\"ok\":true,\"gte_exec\":%llu,\"gte_ctrl\":[", id,
           (unsigned long long)gte_get_exec_count());
    for (int i = 0; i < 32; ++i) reply_append(&out, "%s\"0x%08X\"", i ? "," : "", debug_cpu_ptr->cop2_ctrl[i]);
    out += "],\"gte_data\":[";
    for (int i = 0; i < 32; ++i) reply_append(&out, "%s\"0x%08X\"", i ? "," : "", debug_cpu_ptr->cop2_data[i]);
    out += "]}";
    debug_server_send_line(out.c_str());
}

}  // extern "C"

namespace {

// Runs a GTE ring dump into count * per_entry + 256 bytes; -1 when the room cannot be had.
int gte_dump(std::vector<char>* buf, int count, int per_entry, int (*dump)(char*, size_t, int, int), int newest,
             int (*dump3)(char*, size_t, int)) {
    // The caller must clamp count first, since it sets the size: the largest ring request, 4096
    // entries of 720 bytes, takes 2949376 bytes with the 256 spare. Catching the failed allocation
    // here turns it into an ordinary error reply instead of an exception leaving a C handler.
    try {
        buf->assign(static_cast<size_t>(count) * static_cast<size_t>(per_entry) + 256, '\0');
    } catch (const std::bad_alloc&) {
        return -1;
    }
    // Exactly one of the two function pointers may be null. Dumps that can choose an order come in
    // as dump and receive newest; the others come in as dump3, and newest is then ignored.
    const int n = dump ? dump(buf->data(), buf->size(), count, newest) : dump3(buf->data(), buf->size(), count);
    // A negative result from the dump becomes 0 entries, which keeps -1 free to mean that the
    // allocation failed.
    return n < 0 ? 0 : n;
}

}  // namespace

extern "C" {

// Out-of-range counts are pulled into 1 to 4096 and not refused, so a count of 0 still asks for
// one entry. Any non-zero newest, which is also the default, is passed on as 1.
void handle_gte_ring_dump(int id, const char* line) {
    const int count = std::clamp(json_get_int(line, "count", 64), 1, 4096);
    const int newest = json_get_int(line, "newest", 1) != 0;
    std::vector<char> buf;
    const int n = gte_dump(&buf, count, 720, gte_rtp_ring_dump_json, newest, nullptr);
    if (n < 0) return debug_server_send_error(id, "oom");
    std::string out;
    reply_append(&out, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"emitted\":%d,\"entries\":[", id,
           (unsigned long long)gte_rtp_ring_total(), n);
    // Appended as a C string, so only the text up to the first terminator is taken and not the
    // whole zero-filled buffer. The dump supplies the entries alone; the brackets around them are
    // written here.
    out += buf.data();
    out += "]}";
    debug_server_send_line(out.c_str());
}

void handle_gte_intpl_dump(int id, const char* line) {
    const int count = std::clamp(json_get_int(line, "count", 64), 1, 512);
    const int newest = json_get_int(line, "newest", 1) != 0;
    const int offset = std::max(json_get_int(line, "offset", 0), 0);
    std::vector<char> buf;
    // At 420 bytes an entry, the limit of 512 entries bounds this buffer at 215296 bytes.
    const int n = gte_dump(&buf, count, 420, gte_intpl_ring_dump_json, newest, nullptr);
    if (n < 0) return debug_server_send_error(id, "oom");
    std::string out;
    reply_append(&out, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"emitted\":%d,\"offset\":%d,\"entries\":[", id,
           (unsigned long long)gte_intpl_ring_total(), n, offset);
    out += buf.data();
    out += "]}";
    debug_server_send_line(out.c_str());
}

void handle_gte_frame_stats(int id, const char* line) {
    const int frames = std::clamp(json_get_int(line, "frames", 120), 1, 512);
    std::vector<char> buf;
    // This dump has no order argument, so it goes in as the second function pointer with 0 as an
    // unused newest. The default of 120 frames gives 120 * 96 + 256 = 11776 bytes.
    const int n = gte_dump(&buf, frames, 96, nullptr, 0, gte_fstat_dump_json);
    if (n < 0) return debug_server_send_error(id, "oom");
    std::string out;
    reply_append(&out, "{\"id\":%d,\"ok\":true,\"emitted\":%d,\"frames\":[", id, n);
    out += buf.data();
    out += "]}";
    debug_server_send_line(out.c_str());
}

void handle_gte_latch_dump(int id, const char* line) {
    const int count = std::clamp(json_get_int(line, "count", 64), 1, 256);
    std::vector<char> buf;
    // The same 720 bytes an entry as the handle_gte_ring_dump buffer, but with at most 256
    // entries, so 184576 bytes at the most.
    const int n = gte_dump(&buf, count, 720, nullptr, 0, gte_latch_dump_json);
    if (n < 0) return debug_server_send_error(id, "oom");
    std::string out;
    reply_append(&out, "{\"id\":%d,\"ok\":true,\"latch_total\":%llu,\"emitted\":%d,\"entries\":[", id,
           (unsigned long long)gte_latch_total(), n);
    out += buf.data();
    out += "]}";
    debug_server_send_line(out.c_str());
}

// A switch whose key is missing reads as -1 and is left alone, 0 turns it off and any positive
// number turns it on. A request without keys is therefore a pure query.
void handle_pgxp(int id, const char* line) {
    const int geometry = json_get_int(line, "geometry", -1);
    const int texture = json_get_int(line, "texture", -1);
    if (geometry >= 0) {
        // The geometry switch must be set before the texture call that follows, which works from
        // it. For {"geometry":1} with texture correction already on, the second call passes that
        // present setting back in, so the user's choice is kept while the derived state is
        // renewed.
        gte_geometry_correction_set(geometry != 0);
        // Re-applying texture correction derives PGXP's enabled state from the new geometry switch.
        gpu_texture_correction_set(texture >= 0 ? texture != 0 : gpu_texture_correction_enabled());
    } else if (texture >= 0) {
        gpu_texture_correction_set(texture != 0);
    }
    const int cpu_mode = json_get_int(line, "cpu_mode", -1);
    if (cpu_mode >= 0) pgxp_set_cpu_mode(cpu_mode != 0);
    const int fallback = json_get_int(line, "position_fallback", -1);
    if (fallback >= 0) pgxp_set_position_fallback(fallback != 0);
    const int preserve = json_get_int(line, "preserve_projection", -1);
    if (preserve >= 0) pgxp_set_preserve_projection(preserve != 0);
    const int culling = json_get_int(line, "culling", -1);
    if (culling >= 0) pgxp_set_culling(culling != 0);
    float tolerance = 0.0f;
    // The setter runs only when a number was parsed, so the 0.0 above never replaces the tolerance
    // in force.
    if (tolerance_value(line, &tolerance)) pgxp_set_tolerance(tolerance);
    int depth_on = 0;
    uint64_t tris = 0, clears = 0, seam = 0, reasons[5] = {};
    // The five reason counters come back by position, and the reply names them in this order:
    // config, area, fill, threshold, present.
    gl_renderer_pgxp_depth_stats(&depth_on, &tris, &clears, &seam, reasons);
    // The switch values come from the getters and not from the request, so the tool sees what is
    // in force after the setters ran. The tolerance is printed with three decimals, so a setting
    // of 0.0004 shows as 0.000.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"enabled\":%d,\"cpu_mode\":%d,\"tolerance\":%.3f,\"position_fallback\":%d,"
        "\"preserve_projection\":%d,\"culling\":%d,\"suppress\":%u,\"active\":%d,\"depth_buffer\":%d,"
        "\"depth_tris\":%llu,\"depth_clears\":%llu,\"seam_tris\":%llu,\"depth_clear_reasons\":{\"config\":%llu,"
        "\"area\":%llu,\"fill\":%llu,\"threshold\":%llu,\"present\":%llu}}",
        id, pgxp_enabled(), pgxp_cpu_mode(), static_cast<double>(pgxp_tolerance()), pgxp_position_fallback(),
        pgxp_preserve_projection(), pgxp_culling(), static_cast<unsigned>(pgxp_test_suppress_depth()),
        pgxp_test_active(), depth_on, (unsigned long long)tris, (unsigned long long)clears,
        (unsigned long long)seam, (unsigned long long)reasons[0], (unsigned long long)reasons[1],
        (unsigned long long)reasons[2], (unsigned long long)reasons[3], (unsigned long long)reasons[4]);
}

void handle_pgxp_shadow(int id, const char* line) {
    char space_text[16];
    const char* space_name = json_get_str(line, "space", space_text) ? space_text : "";
    // Space 0 is memory and is addressed by the hex addr key; gpr and gte use the decimal index
    // key. A missing or unknown name falls back to memory.
    const int space = !std::strcmp(space_name, "gpr") ? 1 : !std::strcmp(space_name, "gte") ? 2 : 0;
    uint32_t key = 0;
    if (space == 0) {
        hex_key(line, "addr", &key);
    } else {
        key = static_cast<uint32_t>(json_get_int(line, "index", 0));
    }
    const int count = std::clamp(json_get_int(line, "count", 1), 1, 256);
    std::string out;
    reply_append(&out, "{\"id\":%d,\"ok\":true,\"slots\":[", id);
    bool first = true;
    // The length is tested before an entry is added, so the last one may carry the text a little
    // past the limit but is always complete.
    for (int i = 0; i < count && out.size() <= 28671; ++i) {
        int live = 0;
        uint32_t value = 0, flags = 0, z = 0;
        int32_t x16 = 0, y16 = 0;
        // A refused key ends the list without an error, so the reply may hold fewer slots than
        // were asked for, or none.
        if (!pgxp_debug_shadow(space, key, &live, &value, &flags, &x16, &y16, &z)) break;
        reply_append(&out, "%s{\"key\":\"0x%08X\",\"live\":%d,\"value\":\"0x%08X\",\"flags\":%u,\"x16\":%d,\"y16\":%d,\"z\":%u}",
               first ? "" : ",", key, live, value, flags, x16, y16, z);
        first = false;
        // Memory is stepped by whole words and registers by one. A count of 3 from 0x80010000
        // reads 0x80010000, 0x80010004 and 0x80010008.
        key += space == 0 ? 4u : 1u;
    }
    out += "]}";
    debug_server_send_line(out.c_str());
}

void handle_pgxp_hook_stats(int id, const char*) {
    uint64_t s[PGXP_HOOK_STAT_COUNT] = {};
    pgxp_get_hook_stats(s);
    // Names are tied to counters by position, so a counter added to or moved in
    // PGXP_HOOK_STAT_COUNT's range needs the same change here. A shorter list would still compile
    // and leave null pointers for the %s below.
    static const char* const names[PGXP_HOOK_STAT_COUNT] = {
        "alu",        "load",           "store",
        "cop2",       "muldiv",         "plain_batches",
        "plain_registers", "native_words_captured", "native_words_published",
        "native_sxy_imports", "native_clobbers", "native_gpr_imports",
        "operations", "operation_refusals", "operation_alu",
        "operation_loads", "operation_stores"};
    std::string out;
    reply_append(&out, "{\"id\":%d,\"ok\":true,\"active_only\":true", id);
    for (int i = 0; i < PGXP_HOOK_STAT_COUNT; ++i) reply_append(&out, ",\"%s\":%llu", names[i], (unsigned long long)s[i]);
    out += "}";
    debug_server_send_line(out.c_str());
}

void handle_pgxp_tri_ring(int id, const char* line) {
    const uint8_t* base = nullptr;
    uint32_t capacity = 0;
    const uint64_t total = pgxp_tri_ring(&base, &capacity);
    // The total keeps growing after the ring has wrapped, so the smaller of the two is what can
    // still be read. With a capacity of 1000 and a total of 2500, the loop visits sequence 2499 in
    // slot 499 down to 1500 in slot 500. An empty ring gives 0, and the modulo by the capacity is
    // never reached.
    const uint64_t n = std::min<uint64_t>(total, capacity);
    const int count = std::clamp(json_get_int(line, "count", 4096), 1, 16384);
    const int frame = json_get_int(line, "frame", -1);
    const int pass = json_get_int(line, "pass", -1);
    // The x0 key alone switches the box filter on; the edges not given keep their defaults of
    // -2048 and 2047.
    const bool box = std::strstr(line, "\"x0\"") != nullptr;
    const int x0 = json_get_int(line, "x0", -2048), y0 = json_get_int(line, "y0", -2048);
    const int x1 = json_get_int(line, "x1", 2047), y1 = json_get_int(line, "y1", 2047);
    // Holds pointers into the ring and not copies, so the records must stay unwritten until the
    // reply text is finished.
    std::vector<const PGXPTriRecord*> kept;
    // Walks from the newest record back, so the limit keeps the latest matches. It counts records
    // that pass the filters and not records looked at: asking for 10 of an old frame still finds
    // them behind thousands of newer ones.
    for (uint64_t i = 0; i < n && kept.size() < static_cast<size_t>(count); ++i) {
        const uint64_t seq = total - 1 - i;
        const auto* r = reinterpret_cast<const PGXPTriRecord*>(base + (seq % capacity) * sizeof(PGXPTriRecord));
        if (frame >= 0 && r->frame != static_cast<uint32_t>(frame)) continue;
        if (pass >= 0 && r->pass != static_cast<uint32_t>(pass)) continue;
        if (box) {
            bool inside = false;
            // One vertex inside the box, edges included, is enough to keep the triangle. The test
            // looks at the corners and not at the area between them.
            for (const PGXPTriVertex& v : r->v)
                inside = inside || (v.nx >= x0 && v.nx <= x1 && v.ny >= y0 && v.ny <= y1);
            if (!inside) continue;
        }
        kept.push_back(r);
    }
    std::string out;
    reply_append(&out, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%d,\"tris\":[", id, (unsigned long long)total,
           static_cast<int>(kept.size()));
    // The matches were gathered newest first, so walking back prints them in the order they were
    // recorded. The decrement inside the condition lets an unsigned index stop after 0 without
    // wrapping, and the first record printed is the one with k + 1 equal to the size.
    for (size_t k = kept.size(); k-- > 0;) {
        const PGXPTriRecord* r = kept[k];
        reply_append(&out, "%s{\"seq\":%llu,\"f\":%u,\"a\":\"0x%08X\",\"op\":\"0x%02X\",\"pass\":%u,\"v\":[",
               k + 1 == kept.size() ? "" : ",", (unsigned long long)r->seq, r->frame, r->address, r->op, r->pass);
        for (int j = 0; j < 3; ++j) {
            const PGXPTriVertex& v = r->v[j];
            // Vertices go out as plain arrays to keep a long reply small, so a reader depends on
            // this order of the eight values.
            reply_append(&out, "%s[%u,\"0x%08X\",%d,%d,%d,%d,%u,%u]", j ? "," : "", v.index, v.word, v.nx, v.ny, v.x16,
                   v.y16, v.precise, v.z);
        }
        out += "]}";
    }
    out += "]}";
    debug_server_send_line(out.c_str());
}

void handle_pgxp_store_ring(int id, const char* line) {
    const PGXPStoreRingEntry* ring = nullptr;
    uint32_t capacity = 0;
    const uint64_t total = pgxp_store_ring(&ring, &capacity);
    // Must come before the walk, which divides by the capacity and reads through the pointer. An
    // existing ring with no entries is no error and gives an empty list.
    if (capacity == 0 || !ring) {
        debug_server_send_error(id, "pgxp store ring not allocated (engine never armed)");
        return;
    }
    uint32_t lo = 0, hi = 0xFFFFFFFFu, pc = 0;
    hex_key(line, "addr_lo", &lo);
    hex_key(line, "addr_hi", &hi);
    // Whether a pc was given is kept apart from its value, so 0 can be searched for like any other
    // address.
    const bool by_pc = hex_key(line, "pc", &pc);
    const int frame = json_get_int(line, "frame", -1);
    const int count = std::clamp(json_get_int(line, "count", 1024), 1, 65536);
    const uint64_t n = std::min<uint64_t>(total, capacity);
    std::vector<const PGXPStoreRingEntry*> kept;
    for (uint64_t i = 0; i < n && kept.size() < static_cast<size_t>(count); ++i) {
        // Since i stays below the total, the subtraction cannot wrap, and i = 0 lands on the entry
        // written last.
        const PGXPStoreRingEntry& e = ring[(total - 1 - i) % capacity];
        // The range includes addr_lo and excludes addr_hi: 0x80010000 to 0x80010004 matches stores
        // at the four byte addresses from 0x80010000 to 0x80010003.
        if (e.address < lo || e.address >= hi) continue;
        if (by_pc && e.pc != pc) continue;
        if (frame >= 0 && e.frame != static_cast<uint32_t>(frame)) continue;
        kept.push_back(&e);
    }
    std::string out;
    reply_append(&out, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%d,\"stores\":[", id, (unsigned long long)total,
           static_cast<int>(kept.size()));
    // Printed backwards for the same reason as the triangles: gathered newest first, shown oldest
    // first.
    for (size_t k = kept.size(); k-- > 0;) {
        const PGXPStoreRingEntry& e = *kept[k];
        reply_append(&out,
               "%s{\"seq\":%llu,\"f\":%u,\"pc\":\"0x%08X\",\"a\":\"0x%08X\",\"v\":\"0x%08X\",\"op\":\"0x%02X\",\"reg\":%u,"
               "\"src_live\":%u,\"src_flags\":%u,\"dst_flags\":%u,\"x16\":%d,\"y16\":%d}",
               k + 1 == kept.size() ? "" : ",", (unsigned long long)e.seq, e.frame, e.pc, e.address, e.value, e.op,
               e.reg, e.src_live, e.src_flags, e.dst_flags, e.x16, e.y16);
    }
    out += "]}";
    debug_server_send_line(out.c_str());
}

void handle_pgxp_miss_ring(int id, const char* line) {
    const PGXPMissRingEntry* ring = nullptr;
    uint32_t capacity = 0;
    const uint64_t total = pgxp_word_miss_ring(&ring, &capacity);
    const int count = json_get_int(line, "count", 256);
    // A negative count or a missing ring gives an empty list and not an error. No upper clamp on
    // the count is needed, because the total and the capacity already bound it.
    const uint64_t n = count < 0 || !ring ? 0 : std::min<uint64_t>({total, capacity, static_cast<uint64_t>(count)});
    std::string out;
    reply_append(&out, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, (unsigned long long)total);
    for (uint64_t i = 0; i < n; ++i) {
        // With no filter to pass, the last n entries can be read oldest first at once. For a total
        // of 300, a capacity of 1024 and n = 256, the slots run from 44 to 299.
        const PGXPMissRingEntry& e = ring[(total - n + i) % capacity];
        reply_append(&out,
               "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"packet\":\"0x%08X\",\"shadow\":\"0x%08X\",\"flags\":%u,"
               "\"live\":%u,\"reason\":\"%s\"}",
               i ? "," : "", (unsigned long long)e.seq, e.addr, e.packet, e.shadow, e.flags, e.live,
               miss_reason(e.reason));
    }
    out += "]}";
    debug_server_send_line(out.c_str());
}

void handle_geom_correction(int id, const char*) {
    int32_t lookups = 0, hits = 0, unrecorded = 0, ambiguous = 0;
    gte_geometry_correction_stats(&lookups, &hits, &unrecorded, &ambiguous);
    uint64_t tc[5] = {};
    gpu_texture_correction_stats(&tc[0], &tc[1], &tc[2], &tc[3], &tc[4]);
    uint64_t s[PGXP_STAT_COUNT] = {};
    pgxp_get_stats(s);
    // These names label the first 21 PGXP counters by position, and word_names labels the next
    // six, from index 21 to 26. A counter inserted among them shifts all the later labels, so the
    // lists, the 21 and the order of the statistics must change together.
    static const char* const names[21] = {
        "lookups",       "dataflow_hit",  "fallback_hit",   "native",          "value_mismatch", "trunc_reject",
        "tolerance_reject", "depth_only", "w_valid",        "produced",        "swc2_stores",    "ppp_produced",
        "ppp_window_fallback", "tri_precise", "tri_mixed", "tri_native",      "rect_bypass",    "rect_partial",
        "nclip_precise", "nclip_disagree", "nclip_corrected"};
    // The lookups name appears three times in the reply, for three different counters: at the top
    // level for geometry correction, in pgxp for the vertex counters, and in word for these.
    static const char* const word_names[6] = {"lookups", "hit", "untracked", "mismatch", "partial", "no_z"};
    std::string out;
    reply_append(&out,
           "{\"id\":%d,\"ok\":true,\"geometry_correction\":%d,\"texture_correction\":%d,\"geometry_vertex_hits\":%u,"
           "\"perspective_triangles\":%u,\"texcorr\":{\"attempts\":%llu,\"armed\":%llu,\"no_correction\":%llu,"
           "\"no_source\":%llu,\"no_depth\":%llu},\"lookups\":%u,\"miss_unrecorded\":%u,\"miss_ambiguous\":%u,",
           id, gte_geometry_correction_enabled(), gpu_texture_correction_enabled(),
           static_cast<uint32_t>(gte_geometry_correction_hits()), gpu_texture_correction_hits(),
           (unsigned long long)tc[0], (unsigned long long)tc[1], (unsigned long long)tc[2], (unsigned long long)tc[3],
           (unsigned long long)tc[4], static_cast<uint32_t>(lookups), static_cast<uint32_t>(unrecorded),
           static_cast<uint32_t>(ambiguous));
    reply_append(&out,
           "\"pgxp\":{\"enabled\":%d,\"cpu_mode\":%d,\"tolerance\":%.3f,\"position_fallback\":%d,"
           "\"preserve_projection\":%d,\"culling\":%d",
           pgxp_enabled(), pgxp_cpu_mode(), static_cast<double>(pgxp_tolerance()), pgxp_position_fallback(),
           pgxp_preserve_projection(), pgxp_culling());
    for (int i = 0; i < 21; ++i) reply_append(&out, ",\"%s\":%llu", names[i], (unsigned long long)s[i]);
    out += ",\"word\":{";
    for (int i = 0; i < 6; ++i) reply_append(&out, "%s\"%s\":%llu", i ? "," : "", word_names[i], (unsigned long long)s[21 + i]);
    // Closes the word object, the pgxp object and the reply, in that order.
    out += "}}}";
    debug_server_send_line(out.c_str());
}

void handle_nclip_stats(int id, const char* line) {
    uint64_t hits = 0, fallbacks = 0, disagreements = 0;
    gte_nclip_precise_stats(&hits, &fallbacks, &disagreements);
    std::vector<GteNclipStat> funcs, sites;
    try {
        funcs.resize(256);
        sites.resize(256);
    } catch (const std::bad_alloc&) {
        debug_server_send_error(id, "alloc failed");
        return;
    }
    // The tables are filled at full size first and then cut to the number of rows reported. The
    // clamp means this can only shrink them: a negative result leaves no rows, and one above 256
    // keeps the 256 that had room.
    funcs.resize(static_cast<size_t>(std::clamp(gte_nclip_func_stats(funcs.data(), 256), 0, 256)));
    sites.resize(static_cast<size_t>(std::clamp(gte_nclip_site_stats(sites.data(), 256), 0, 256)));
    std::string out;
    reply_append(&out,
           "{\"id\":%d,\"ok\":true,\"enabled\":%d,\"exact\":%d,\"hits\":%llu,\"fallbacks\":%llu,\"disagreements\":%llu,"
           "\"funcs\":[",
           id, gpu_ws_precise_nclip_enabled(), gte_nclip_exact_enabled(), (unsigned long long)hits,
           (unsigned long long)fallbacks, (unsigned long long)disagreements);
    // Each row is an array whose order a reader depends on: key, count, a, b and the last frame.
    // The sites below use the same layout.
    for (size_t i = 0; i < funcs.size(); ++i)
        reply_append(&out, "%s[\"0x%08X\",%u,%u,%u,%u]", i ? "," : "", funcs[i].key, funcs[i].count, funcs[i].a, funcs[i].b,
               funcs[i].last_frame);
    out += "],\"sites\":[";
    for (size_t i = 0; i < sites.size(); ++i)
        reply_append(&out, "%s[\"0x%08X\",%u,%u,%u,%u]", i ? "," : "", sites[i].key, sites[i].count, sites[i].a, sites[i].b,
               sites[i].last_frame);
    out += "]}";
    // The reply shows the state before the request's changes.
    if (json_get_int(line, "reset", 0) != 0) gte_nclip_stats_reset();
    // Without the key, the exact mode is left alone. As the text is already built, a tool that
    // changes the mode or resets the counters needs a second request to see the result.
    const int exact = json_get_int(line, "exact", -1);
    if (exact >= 0) gte_nclip_exact_set_enabled(exact != 0);
    debug_server_send_line(out.c_str());
}

}  // extern "C"
