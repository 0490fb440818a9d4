/* The CRT colour model: for one screen kind, the sRGB (or Display P3) colour of each of the
 * 32,768 15-bit PS1 colours, so a displayed pixel converts with one table read. */
#ifndef CVX_GPU_COLOR_LUT_H
#define CVX_GPU_COLOR_LUT_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ColorLutParams {
    int kind;        /* 0 raw, 1 crt, 2 composite, 3 trinitron */
    double strength; /* negative: the kind's default */
    int target;      /* 1 Display P3, anything else sRGB */
} ColorLutParams;

/* 3 bytes (R, G, B) per 15-bit colour, then one identity byte. */
typedef struct ColorLut ColorLut;

#define COLOR_LUT_BYTES 98305

bool screen_kind_from_name(const char* name, int* kind);
ColorLut* color_lut_create(const ColorLutParams* params);
void color_lut_destroy(ColorLut* lut);
bool color_lut_is_passthrough(const ColorLut* lut);
void color_lut_map555(const ColorLut* lut, uint16_t colour, uint8_t* r, uint8_t* g, uint8_t* b);

#ifdef __cplusplus
}
#endif

#endif
