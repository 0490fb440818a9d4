/* Host-output scope: while a host-output plugin of a netplay plan runs on its private CPU copy,
 * it may look at guest memory but not touch it. The machine core asks the scope before any
 * plugin service that would change guest or device state.
 * Defined by the mod runtime (mods/mod_hooks.cpp). */
#ifndef CVX_MACHINE_MOD_HOOKS_H
#define CVX_MACHINE_MOD_HOOKS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 0 outside a host-output run, else the committed plan's netplay flag. */
int psx_mod_host_output_scope(void);

/* Side-effect-free reads of guest memory (0 where the peek fails), for host-output runs. */
uint32_t ho_peek_word(uint32_t address);
uint16_t ho_peek_half(uint32_t address);
uint8_t ho_peek_byte(uint32_t address);

#ifdef __cplusplus
}

namespace CorvantixV4 {
// Counts one nested host-output run for its lifetime.
struct HostOutputDepth {
    HostOutputDepth();
    ~HostOutputDepth();
    HostOutputDepth(const HostOutputDepth&) = delete;
    HostOutputDepth& operator=(const HostOutputDepth&) = delete;
};
}  // namespace CorvantixV4
#endif

#endif
