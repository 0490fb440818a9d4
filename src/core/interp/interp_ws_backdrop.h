// The interpreter's recognition of backdrop load bounds: the game's divide-by-80 of a camera
// coordinate followed by a pair of offsets. Internal to the interpreter (tests call it).
#pragma once

#include <cstdint>

extern "C" {
// Kind of the instruction at physical address `phys` in the window of `count` words that starts
// at physical address `start`: 0 none, 1 the left bound (the smaller offset), 2 the right one;
// *magnitude receives the offsets' difference.
int psx_ws_backdrop_kind_at(const uint32_t* words, int count, uint32_t start, uint32_t phys, int32_t* magnitude);
// The value register `reg` holds just before word `index`, resolved from constant loads; 0 and
// *ok = 0 when it cannot be resolved within `depth` steps of recursion.
uint32_t psx_ws_bd_constant(const uint32_t* words, int count, int index, uint32_t reg, int depth, int* ok);
// Whether register `reg` just before word `index` traces back to the camera coordinate (a
// half-word load from 0x1F800176).
int psx_ws_bd_camera(const uint32_t* words, int count, int index, uint32_t reg, int depth);
}
