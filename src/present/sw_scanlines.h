/* Scanlines on the software path: the composed picture is given a few rows per display line and
 * the rows between two lines' beams are darkened, so that the 2D renderer's scaling shows dark
 * gaps between the lines as the OpenGL presentation's beam profile does. */
#ifndef CVX_PRESENT_SW_SCANLINES_H
#define CVX_PRESENT_SW_SCANLINES_H

#include <stdint.h>

#include <vector>

/* Rows per display line for a picture of `lines` lines shown `out_rows` output pixels high:
 * the output rows per line, at least 2 (one dark row, one lit) and at most 6. */
int sw_scanline_rows_per_line(int lines, int out_rows);

/* Builds into `out` the picture `src` (width x height, `height` a whole multiple of `lines`) at
 * `rows` rows per line, row j of each line weighted 1 - strength * (1 - sin(pi * j / rows)):
 * its first row the darkest. Returns the new height, or 0 when the shape does not fit (the
 * caller then shows the picture as it is). */
int sw_scanlines_build(const uint32_t* src, int width, int height, int lines, int rows, float strength,
                       std::vector<uint32_t>* out);

#endif
