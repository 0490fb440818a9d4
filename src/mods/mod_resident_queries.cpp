// What a game hook asks of a resident pack it holds, the ring of its read events, and the two
// JSON reports the debug server hands to tools. find_lba sits on the guest's disc-read path:
// one binary search, no allocation.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "machine/debug_hooks.h"
#include "machine/psx_cycles.h"
#include "mods/mod_plugin_api.h"
#include "mods/mod_resident_records.h"
#include "base/hash_sha256.h"

namespace {

constexpr uint32_t kEventCapacity = 8192;

// op is kept as a bare pointer, so the text passed in must outlive its slot in the ring; a string
// literal does.
struct ResidentEvent {
    uint64_t seq, frame, cycle;
    const char* op;
    int32_t file;
    uint32_t lba, bytes, served;
};

ResidentEvent g_events[kEventCapacity];
// Counts every event recorded, not just those still held. It gives the next event its number and,
// modulo the capacity, its slot.
uint64_t g_event_total = 0;

void json_string(std::string& out, const std::string& text) {
    out += '"';
    for (const unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 32) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
}

// All or nothing: the text and its ending zero must fit, so capacity 3 takes "[]" while capacity 2
// writes nothing and returns 0.
int copy_out(const std::string& text, char* out, size_t capacity) {
    if (!out || text.size() >= capacity) return 0;
    std::memcpy(out, text.c_str(), text.size() + 1);
    return 1;
}

}  // namespace

using CorvantixV4::resident::records;

extern "C" {

uint32_t psx_resident_file_count(const PSXResidentPack* pack) {
    return pack ? static_cast<uint32_t>(pack->files.size()) : 0;
}

// A null pack or an index past the end returns null and leaves size and stored untouched.
const uint8_t* psx_resident_file(const PSXResidentPack* pack, uint32_t index, uint32_t* size, uint32_t* stored) {
    if (!pack || index >= pack->files.size()) return nullptr;
    const auto& f = pack->files[index];
    if (size) *size = f.size;
    if (stored) *stored = f.stored;
    return pack->blob_bytes(f.blob);
}

uint32_t psx_resident_file_lba(const PSXResidentPack* pack, uint32_t index) {
    return pack && index < pack->files.size() ? pack->files[index].lba : 0;
}

uint32_t psx_resident_file_stock(const PSXResidentPack* pack, uint32_t index) {
    return pack && index < pack->files.size() ? pack->files[index].stock : 0;
}

uint32_t psx_resident_modified_files(const PSXResidentPack* pack) { return pack ? pack->modified : 0; }

// lba_order must list file indexes by rising lba. upper_bound finds the first file that starts
// after the sector, and the one before it is the candidate: with files at 100 and 200, sector 150
// lands in the file at 100, at offset 50 * 2048 = 102400.
const uint8_t* psx_resident_find_lba(const PSXResidentPack* pack, uint32_t lba, uint32_t length,
                                     uint32_t* file_index) {
    if (!pack || pack->files.empty()) return nullptr;
    const auto& order = pack->lba_order;
    const auto it = std::upper_bound(order.begin(), order.end(), lba,
                                     [pack](uint32_t v, uint32_t i) { return v < pack->files[i].lba; });
    if (it == order.begin()) return nullptr;
    const uint32_t index = *(it - 1);
    const auto& f = pack->files[index];
    // Widened to 64 bits because the product can outgrow 32: a distance of 2097152 sectors is
    // already 4 GiB.
    const uint64_t offset = uint64_t{lba - f.lba} * 2048u;
    // Testing offset first keeps the subtraction from wrapping. The whole read must lie within the
    // stored bytes: with 4096 stored and offset 2048, a length of 2048 is served and 2049 is not.
    if (offset > f.stored || f.stored - offset < length) return nullptr;
    if (file_index) *file_index = index;
    return pack->blob_bytes(f.blob) + offset;
}

uint32_t psx_resident_derived_count(const PSXResidentPack* pack) {
    return pack ? static_cast<uint32_t>(pack->derived.size()) : 0;
}

const uint8_t* psx_resident_derived(const PSXResidentPack* pack, uint32_t index, uint32_t* file_index, uint32_t* tag,
                                    uint8_t params[16], uint32_t* size) {
    if (!pack || index >= pack->derived.size()) return nullptr;
    const auto& d = pack->derived[index];
    if (file_index) *file_index = d.file;
    if (tag) *tag = d.tag;
    if (params) std::memcpy(params, d.params.data(), 16);
    if (size) *size = pack->blobs[d.blob].size;
    return pack->blob_bytes(d.blob);
}

// Hashes the ranges as one stream in the order given, so an empty range adds nothing and where one
// range ends and the next begins leaves no mark. digest_hex must use the letter case
// psx_sha256_to_hex writes, as strcmp compares exactly.
int psx_resident_guest_ranges_match(const PSXGuestRange* ranges, uint32_t count, const char* digest_hex) {
    if (!ranges || count == 0 || !digest_hex) return 0;
    PsxSha256Ctx ctx;
    psx_sha256_init(&ctx);
    uint8_t buf[256];
    for (uint32_t i = 0; i < count; ++i) {
        // end is exclusive. The loop below stops on equality, so a range ending before its start
        // would run on and wrap round the 32-bit addresses.
        if (ranges[i].end < ranges[i].first) return 0;
        for (uint32_t a = ranges[i].first; a != ranges[i].end;) {
            uint32_t n = 0;
            for (; n < sizeof buf && a != ranges[i].end; ++n, ++a) buf[n] = psx_mod_read_byte(a);
            psx_sha256_update(&ctx, buf, n);
        }
    }
    uint8_t digest[32];
    char hex[65];
    psx_sha256_final(&ctx, digest);
    psx_sha256_to_hex(digest, hex);
    return std::strcmp(hex, digest_hex) == 0 ? 1 : 0;
}

// Returns status as it came, so a caller can record and return in one expression. The event
// numbered 8192 overwrites slot 0.
int psx_resident_record(const char* op, int32_t file, uint32_t lba, uint32_t bytes, int status) {
    const uint64_t n = g_event_total++;
    g_events[n % kEventCapacity] = {n,    s_frame_count, psx_get_cycle_count(), op && *op ? op : "?", file,
                                    lba, bytes,         status != 0 ? 1u : 0u};
    return status;
}

int psx_resident_status_json(char* out, size_t capacity) {
    std::string s = "[";
    bool first = true;
    for (const auto& r : records()) {
        if (!first) s += ',';
        first = false;
        s += "{\"title\":";
        json_string(s, r->title);
        s += ",\"format\":";
        json_string(s, r->format);
        s += ",\"state\":";
        json_string(s, r->state);
        s += ",\"error\":";
        json_string(s, r->error);
        s += ",\"path\":";
        json_string(s, r->path);
        // A record whose last preparation failed has no pack, so its counts read 0 while error
        // tells why.
        const PSXResidentPack* p = r->pack.get();
        char tail[256];
        std::snprintf(tail, sizeof tail,
                      ",\"files\":%zu,\"modified\":%" PRIu32 ",\"derived\":%zu,\"blobs\":%zu,\"bytes\":%" PRIu64
                      ",\"ms\":%.1f}",
                      p ? p->files.size() : 0, p ? p->modified : 0, p ? p->derived.size() : 0,
                      p ? p->blobs.size() : 0, p ? p->area_bytes() : 0, r->ms);
        s += tail;
    }
    s += ']';
    return copy_out(s, out, capacity);
}

// Walks back from the newest event so that max_entries keeps the latest matches, then writes them
// oldest first. With 10000 recorded, 8192 are held: k = 0 reads slot 9999 % 8192 = 1807 and the
// last k reaches event 1808.
int psx_resident_events_json(char* out, size_t capacity, uint64_t frame_lo, uint64_t frame_hi, uint32_t max_entries) {
    std::vector<const ResidentEvent*> kept;
    const uint64_t held = std::min<uint64_t>(g_event_total, kEventCapacity);
    for (uint64_t k = 0; k < held && kept.size() < max_entries; ++k) {
        const ResidentEvent& e = g_events[(g_event_total - 1 - k) % kEventCapacity];
        if (e.frame >= frame_lo && e.frame <= frame_hi) kept.push_back(&e);
    }
    // The 8192 in this text repeats kEventCapacity and has to change with it.
    std::string s = "{\"total\":" + std::to_string(g_event_total) + ",\"capacity\":8192,\"entries\":[";
    for (size_t i = kept.size(); i-- > 0;) {
        const ResidentEvent& e = *kept[i];
        char head[128];
        std::snprintf(head, sizeof head, "{\"seq\":%" PRIu64 ",\"frame\":%" PRIu64 ",\"cycle\":%" PRIu64 ",\"op\":",
                      e.seq, e.frame, e.cycle);
        s += head;
        json_string(s, e.op);
        char tail[96];
        std::snprintf(tail, sizeof tail, ",\"file\":%" PRId32 ",\"lba\":%" PRIu32 ",\"bytes\":%" PRIu32
                      ",\"served\":%" PRIu32 "}",
                      e.file, e.lba, e.bytes, e.served);
        s += tail;
        if (i > 0) s += ',';
    }
    s += "]}";
    return copy_out(s, out, capacity);
}

}  // extern "C"

// The plugin interface fixes the request record at 72 bytes on 64-bit hosts.
static_assert(sizeof(void*) != 8 || sizeof(PSXResidentSpec) == 72, "PSXResidentSpec is 72 bytes");
