// Pieces of the rollback self-check that tests reach directly.
#pragma once

#include <cstddef>
#include <cstdint>

// The labels of the compared parts in which two 33-word digest records differ, joined by ","
// (at most 127 characters); returns how many differ.
int psx_selfcheck_parts_diff(const uint32_t* a, const uint32_t* b, char* out, size_t size);
// One draw of the mash generator (xorshift32; a state that becomes 0 restarts at 0xA5A5A5A5).
uint32_t psx_selfcheck_xorshift(uint32_t* state);
// Test hook: the next reload fails after overwriting part of the machine, so the raw backup
// must put it back.
void psx_selfcheck_fail_next_reload(void);
