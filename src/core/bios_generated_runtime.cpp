/*
 * Hands unresolved BIOS code to the dispatch-miss handler.
 */
#include "core/bios_generated_runtime.h"

extern "C" void psx_bios_gen_unresolved(CPUState* cpu, uint32_t name_key) {
    // Key 0x500 gives image address 0xBFC1E4D4.
    psx_unknown_dispatch(cpu, psx_bios_gen_image_address(name_key), name_key);
}
