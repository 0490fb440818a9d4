#include "state/vram_payload_history.h"

#include <cstring>
#include <unordered_map>

namespace cvx_state {
namespace {

// Saves whose dirty rows are remembered: a snapshot ring hands a buffer back after at most its
// depth (512) captures.
constexpr uint64_t kSaves = 1024;

struct Rows {
    uint64_t w[8];
};

Rows s_rows[kSaves];     // s_rows[n % kSaves]: the rows save n changed
uint64_t s_serial = 0;   // the last save's number (0: none)
uint64_t s_epoch = 1;    // bumped when every record is dropped

struct Record {
    uint64_t serial, epoch;
    size_t offset;
};
std::unordered_map<const uint8_t*, Record> s_buffers;
const uint8_t* s_offered = nullptr;

}  // namespace

void vram_history_note_save(const uint64_t* rows, bool all) {
    Rows& r = s_rows[++s_serial % kSaves];
    if (all || !rows) std::memset(r.w, 0xFF, sizeof r.w);
    else std::memcpy(r.w, rows, sizeof r.w);
}

void vram_history_forget_all() {
    ++s_epoch;
    s_buffers.clear();
    s_offered = nullptr;
}

void vram_history_offer(const uint8_t* buffer) { s_offered = buffer; }

bool vram_history_rows_to_copy(const uint8_t* buffer, size_t offset, uint64_t rows[8]) {
    const uint8_t* offered = s_offered;
    s_offered = nullptr;
    if (!buffer || buffer != offered) return false;
    const auto it = s_buffers.find(buffer);
    if (it == s_buffers.end()) return false;
    const Record& rec = it->second;
    if (rec.epoch != s_epoch || rec.offset != offset || rec.serial > s_serial || s_serial - rec.serial >= kSaves)
        return false;
    std::memset(rows, 0, 8 * sizeof(uint64_t));
    for (uint64_t n = rec.serial + 1; n <= s_serial; ++n)
        for (int i = 0; i < 8; ++i) rows[i] |= s_rows[n % kSaves].w[i];
    return true;
}

void vram_history_wrote(const uint8_t* buffer, size_t offset) {
    if (!buffer) return;
    // Buffers come and go (a rollback's own, each made fresh): the records stay few.
    if (s_buffers.size() >= 4096 && !s_buffers.count(buffer)) s_buffers.clear();
    s_buffers[buffer] = Record{s_serial, s_epoch, offset};
}

void vram_history_drop(const uint8_t* buffer) {
    if (buffer) s_buffers.erase(buffer);
    if (buffer == s_offered) s_offered = nullptr;
}

}  // namespace cvx_state
