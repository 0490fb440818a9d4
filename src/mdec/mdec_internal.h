/* The MDEC's decoder state and its transform kernels, shared by the decoder's own files and
 * its tests. Nothing outside src/mdec/ should need this header. */
#ifndef CVX_MDEC_MDEC_INTERNAL_H
#define CVX_MDEC_MDEC_INTERNAL_H

#include <stdint.h>

struct MdecState {
    uint32_t command;
    uint32_t expected_halfwords;
    uint32_t input_count;
    uint16_t* input_buffer;
    uint32_t input_capacity;
    uint8_t* output_buffer;
    uint32_t output_size;
    uint32_t output_pos;
    uint32_t output_capacity;
    uint8_t quant_luma[64];
    uint8_t quant_chroma[64];
    int16_t idct_matrix[64];
    uint8_t output_bit15;
    uint8_t output_signed;
    uint8_t output_depth;
    uint8_t current_block;
    uint8_t busy;
    uint8_t input_full;
    uint8_t enable_dma_in;
    uint8_t enable_dma_out;
    uint32_t last_status;
    uint32_t decode_macroblocks;
    uint32_t decode_blocks;
    uint32_t decode_stop_reason;
    uint32_t decode_input_pos;
    uint32_t decode_input_end;
    uint32_t dma_in_words;
    uint32_t dma_out_words;
    uint32_t dma_read_underflows;
};

extern MdecState mdec;
extern uint32_t g_mdec_decode_count;
/* Guest cycle at the end of the last colour decode; kMdecNeverDecoded when there was none. */
extern int64_t mdec_last_color_decode_cycle;
constexpr int64_t kMdecNeverDecoded = -1000;

extern const uint8_t mdec_zigzag_to_linear[64];

/* Grows a buffer to the first power-of-two size from `first` (doubling from `cap` when it is not
 * 0) that holds `need` elements, keeping its contents; false when the allocation fails. */
bool mdec_grow_input(uint32_t need);
bool mdec_grow_output(uint32_t need);

/* Executes the collected command once its last parameter halfword has arrived. */
void mdec_execute_command(void);
/* One data-register word, by CPU or DMA. */
void mdec_write_data(uint32_t word);
uint32_t mdec_read_data(void);
inline bool mdec_output_pending() { return mdec.output_pos < mdec.output_size; }

namespace cvx_mdec {

/* The plain definition of the two-pass transform, in place; the fast forms must equal it. */
void idct_block_reference(int16_t block[64], const int16_t matrix[64]);
/* The vector two-pass transform, in place. */
void idct_block_sse2(int16_t block[64], const int16_t matrix[64]);
/* The transform of a block whose only non-zero value is entry 0. */
void idct_block_dc_only(int16_t block[64], const int16_t matrix[64]);

/* One pixel of colour conversion into signed components (-128..127). */
void emit_rgb_pixel(int y, int cr, int cb, int out_rgb[3]);
/* Eight 24-bit pixels (R, G, B bytes each) from eight Y and four Cr / Cb (each chroma value
 * serves two neighbouring pixels). */
void mdec_encode_row24_sse2(const int16_t y[8], const int16_t cr[4], const int16_t cb[4], bool is_signed,
                            uint8_t out[24]);

/* The start-up self-tests; false on the first difference. */
bool self_test_idct(void);
bool self_test_rgb(void);

}  // namespace cvx_mdec

#endif
