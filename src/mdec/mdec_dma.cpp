// The MDEC's DMA feeds: channel 0 writes command and parameter words, channel 1 reads pixels.
#include "mdec/mdec_dma.h"

#include "mdec/mdec_internal.h"

extern "C" {

int mdec_dma_read_ready(void) { return mdec_output_pending() ? 1 : 0; }

uint32_t mdec_dma_read_word(void) { return mdec_read_data(); }

uint32_t mdec_dma_read_words(uint32_t* dst, uint32_t count) {
    // Returns before reading, so a null destination consumes no output.
    if (!dst) return 0;
    uint32_t n = 0;
    while (n < count && mdec_output_pending()) dst[n++] = mdec_read_data();
    return n;
}

// Input is refused while output waits, because the next decode would discard it.
int mdec_dma_write_ready(void) {
    if (mdec_output_pending()) return 0;
    return (!mdec.busy || mdec.input_count < mdec.expected_halfwords) ? 1 : 0;
}

void mdec_dma_write_word(uint32_t word) { mdec_write_data(word); }

uint32_t mdec_dma_write_words(const uint32_t* words, uint32_t count) {
    if (!words) return 0;
    uint32_t i = 0;
    while (i < count) {
        // Tested on each pass, since a command completed below may have just produced output.
        if (mdec_output_pending()) break;
        // Command words go through the register path, which sets up the expected count for the
        // following pass.
        if (!(mdec.busy && mdec.input_count < mdec.expected_halfwords)) {
            mdec_write_data(words[i++]);
            continue;
        }
        // Copy the rest of the parameters in one go; a high halfword past the end is dropped.
        const uint32_t missing = mdec.expected_halfwords - mdec.input_count;
        // Rounds up to whole words: 5 missing halfwords take 3 words, and the sixth halfword is
        // not stored.
        uint32_t take = (missing + 1) / 2;
        if (take > count - i) take = count - i;
        uint16_t* in = mdec.input_buffer + mdec.input_count;
        for (uint32_t k = 0; k < take; ++k) {
            const uint32_t w = words[i + k];
            in[2 * k] = static_cast<uint16_t>(w);
            if (2 * k + 1 < missing) in[2 * k + 1] = static_cast<uint16_t>(w >> 16);
        }
        // Capped at missing, so the count can land exactly on the expected value that triggers the
        // command.
        mdec.input_count += (2 * take < missing) ? 2 * take : missing;
        i += take;
        if (mdec.input_count == mdec.expected_halfwords) mdec_execute_command();
    }
    return i;
}

void mdec_debug_dma_in_start(uint32_t) {}
// Adds up the words for the debug view; the other three notes do nothing.
void mdec_debug_dma_in_end(uint32_t, uint32_t total_words) { mdec.dma_in_words += total_words; }
void mdec_debug_dma_out_start(uint32_t) {}
void mdec_debug_dma_out_end(uint32_t, uint32_t) {}

}  // extern "C"
