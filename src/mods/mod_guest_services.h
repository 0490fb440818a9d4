/* What the mod runtime offers a native plugin of the game: package option values, guest memory,
 * calls into guest functions and CD-ROM-like delivery of data into guest RAM.
 *
 * Built here: guest calls through the dispatcher, DMA delivery as host word writes, and live
 * option values (option reads and guest memory access are in mods/mod_plugin_api.h). Not built
 * yet: a delivery's notices to overlay
 * capture, the code-validity marking and the DMA event ring (the words are written, nothing is
 * told). */
#ifndef CVX_MODS_MOD_GUEST_SERVICES_H
#define CVX_MODS_MOD_GUEST_SERVICES_H

#include <stddef.h>
#include <stdint.h>

#include "core/cpu_state.h"
#include "mods/mod_plugin_api.h" /* option values, guest reads and writes */

#ifdef __cplusplus
extern "C" {
#endif

/* Runs the guest function with a0..a3 and the return address until it returns there, restores
 * the caller's registers and answers the callee's v0. */
uint32_t psx_mod_call_guest(CPUState* ctx, uint32_t function, uint32_t return_address, uint32_t a0, uint32_t a1,
                            uint32_t a2, uint32_t a3);

/* Delivers `length` bytes at the RAM address as a CD-ROM DMA of sector `lba` would. 1 written;
 * 0 for a misaligned address or length, a null source or a range outside RAM. */
int psx_mod_dma_write_ram(uint32_t address, const void* bytes, uint32_t length, uint32_t lba);

#ifdef __cplusplus
}

#include <string>

namespace CorvantixV4 {

/* A live option value (set while the game runs); psx_mod_option_value prefers it over the
 * committed plan's value. */
void mod_set_live_option(const std::string& package, const std::string& feature, const std::string& option,
                         const std::string& value);
void mod_clear_live_options();
void mod_erase_live_option(const std::string& package, const std::string& feature, const std::string& option);
/* The live value of (package, feature, option), if one is set. */
bool mod_live_option(const std::string& package, const std::string& feature, const std::string& option,
                     std::string* value);

/* Tests: stand-ins for the guest call and the DMA delivery (null members keep the real ones;
 * a null table restores both). */
struct ModGuestServiceDoubles {
    uint32_t (*call_guest)(CPUState* ctx, uint32_t function, uint32_t return_address, uint32_t a0, uint32_t a1,
                           uint32_t a2, uint32_t a3) = nullptr;
    int (*dma_write_ram)(uint32_t address, const void* bytes, uint32_t length, uint32_t lba) = nullptr;
};
void mod_use_guest_service_doubles(const ModGuestServiceDoubles* doubles);

}  // namespace CorvantixV4
#endif

#endif
