// Which VRAM rows a reused raw-blob buffer still lacks. The state writer's VRAM mirror is kept
// row by row with the GPU's dirty marks; a raw blob's VRAM payload is the mirror. A buffer that
// already holds a blob this writer made (a snapshot ring's buffer, handed back for the next
// capture) differs from the mirror only in the rows marked dirty since that blob was made, so
// only those rows need copying. Main thread only, with the writer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cvx_state {

// A save through the mirror was made: `rows` (8 words, bit r % 64 of word r / 64) were marked
// dirty since the one before, or every row when `all`. Returns nothing; the save's number is
// vram_history_serial().
void vram_history_note_save(const uint64_t* rows, bool all);
// The mirror no longer follows the saves before (loaded, reset, refilled whole): every buffer's
// record is dropped.
void vram_history_forget_all();
// The buffer's owner vouches that `buffer` holds, untouched, what the writer last left in it;
// good for the next save only.
void vram_history_offer(const uint8_t* buffer);
// For the save being made, writing its VRAM payload at buffer + offset: true with `rows` set to
// the rows the payload lacks when the buffer was offered and its last payload from this writer
// lies at the same offset within the remembered saves; false: copy it whole.
bool vram_history_rows_to_copy(const uint8_t* buffer, size_t offset, uint64_t rows[8]);
// The save wrote its whole payload (or the rows above) at buffer + offset.
void vram_history_wrote(const uint8_t* buffer, size_t offset);
// The buffer is freed or its content is no longer the writer's: its record goes.
void vram_history_drop(const uint8_t* buffer);

}  // namespace cvx_state
