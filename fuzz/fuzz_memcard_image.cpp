// Memory-card files come from other emulators, backups and hex editors: any bytes bound as a
// card must load or be refused, and a game's write into a loaded card must save whole.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_input_file.h"
#include "sio/memcard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz_write_input(data, size, ".mcd");
    if (path.empty()) return 0;
    MemcardSummary summary;
    (void)memcard_summary_path(path.c_str(), &summary);
    const MemcardSlotSpec specs[2] = {{path.c_str(), 1}, {nullptr, 0}};
    memcard_init_slots(nullptr, specs);
    if (memcard_is_present(0)) {
        uint8_t frame[MEMCARD_FRAME_BYTES];
        for (uint32_t f = 0; f < MEMCARD_FRAMES; f += 97) (void)memcard_read_sector(0, f, frame);
        std::memset(frame, 0x5A, sizeof frame);
        if (memcard_write_sector(0, 1, frame) == 0) {
            memcard_flush(0);
            uint8_t back[MEMCARD_FRAME_BYTES];
            // A save that succeeded holds what was written.
            if (memcard_last_flush_result(0) == 0 &&
                (memcard_read_sector(0, 1, back) != 0 || std::memcmp(back, frame, sizeof frame) != 0))
                std::abort();
        }
    }
    const MemcardSlotSpec none[2] = {{nullptr, 0}, {nullptr, 0}};
    memcard_init_slots(nullptr, none);
    return 0;
}
