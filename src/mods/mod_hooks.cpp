/*
 * Counts nested host-output scopes and reads guest words, halves and bytes through psx_peek_word,
 * with a failed peek reading as 0.
 */
#include "machine/mod_hooks.h"

#include "machine/memory.h"
#include "mods/mod_runtime_state.h"

namespace {

int32_t s_host_output_depth = 0;

uint8_t peek_byte(uint32_t address) {
    uint32_t w = 0;
    if (!psx_peek_word(address & ~3u, &w)) return 0;
    // The lowest address is the lowest byte: 0x1002 peeks the word at 0x1000 and shifts it right
    // by 16.
    return static_cast<uint8_t>(w >> (8u * (address & 3u)));
}

}  // namespace

namespace CorvantixV4 {
HostOutputDepth::HostOutputDepth() { ++s_host_output_depth; }
HostOutputDepth::~HostOutputDepth() { --s_host_output_depth; }
}  // namespace CorvantixV4

extern "C" {

int psx_mod_host_output_scope(void) {
    if (s_host_output_depth == 0) return 0;
    // Depth alone is not enough: without a netplay plan the answer is 0 even inside a
    // HostOutputDepth scope.
    return CorvantixV4::mod_runtime_state().netplay_plan ? 1 : 0;
}

uint32_t ho_peek_word(uint32_t address) {
    if ((address & 3u) == 0) {
        uint32_t w = 0;
        return psx_peek_word(address, &w) ? w : 0;
    }
    uint32_t v = 0;
    for (uint32_t i = 0; i < 4; ++i) v |= static_cast<uint32_t>(peek_byte(address + i)) << (8u * i);
    return v;
}

uint16_t ho_peek_half(uint32_t address) {
    if ((address & 1u) == 0) {
        uint32_t w = 0;
        if (!psx_peek_word(address & ~3u, &w)) return 0;
        return static_cast<uint16_t>((address & 2u) ? w >> 16 : w);
    }
    return static_cast<uint16_t>(peek_byte(address) | (peek_byte(address + 1) << 8));
}

uint8_t ho_peek_byte(uint32_t address) { return peek_byte(address); }

}  // extern "C"
