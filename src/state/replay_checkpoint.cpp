// Replay checkpoints: SHA-256 of main RAM and one FNV-1a 64 per 4 KiB page, so the player can
// say both whether RAM matches and how many pages differ.
#include "state/replay_checkpoint.h"

#include "base/host_sha256.h"

namespace {

// Each page's FNV-1a is one long chain of dependent multiplies; eight pages at a time keep the
// multiplier busy instead of waiting on one chain.
void page_hashes(const uint8_t* ram, uint64_t* out) {
    constexpr uint32_t kLanes = 8;
    for (uint32_t p = 0; p < REPLAY_PAGE_COUNT; p += kLanes) {
        uint64_t h[kLanes];
        const uint8_t* page[kLanes];
        for (uint32_t k = 0; k < kLanes; ++k) {
            h[k] = 0xcbf29ce484222325ull;
            page[k] = ram + static_cast<size_t>(p + k) * 4096;
        }
        for (uint32_t i = 0; i < 4096; ++i)
            for (uint32_t k = 0; k < kLanes; ++k) h[k] = (h[k] ^ page[k][i]) * 0x100000001b3ull;
        for (uint32_t k = 0; k < kLanes; ++k) out[p + k] = h[k];
    }
}

}  // namespace

void replay_file_checkpoint(uint32_t frame, const uint8_t* ram, uint64_t cycle, ReplayCheckpoint* out) {
    replay_file_checkpoint_with(*CorvantixV4::HostSha256::api(), frame, ram, cycle, out);
}

void replay_file_checkpoint_with(const CorvantixV4::HostSha256& table, uint32_t frame, const uint8_t* ram,
                                 uint64_t cycle, ReplayCheckpoint* out) {
    if (!out || !ram) return;
    out->frame = frame;
    out->cycle = cycle;
    CorvantixV4::host_sha256_compute(table, ram, REPLAY_RAM_BYTES, out->ram_sha256);
    page_hashes(ram, out->page_hash);
}

int tas_checkpoint_start(void) { return 0; }
void tas_checkpoint_on_frame(void) {}
