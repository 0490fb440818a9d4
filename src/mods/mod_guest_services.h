/* What the mod runtime offers a native plugin of the game: package option values, guest memory,
 * calls into guest functions and CD-ROM-like delivery of data into guest RAM.
 *
 * Built here: guest reads and writes through the bus, guest calls through the dispatcher, DMA
 * delivery as host word writes, and live option values. Not built yet: the committed mod plan
 * (no plan values exist, so an option has a value only when a live value was set), host-output
 * hooks (the scope is never open, so nothing is dropped), and a delivery's notices to overlay
 * capture, the code-validity marking and the DMA event ring (the words are written, nothing is
 * told). */
#ifndef CVX_MODS_MOD_GUEST_SERVICES_H
#define CVX_MODS_MOD_GUEST_SERVICES_H

#include <stddef.h>
#include <stdint.h>

#include "core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Copies the option's current value as text (NUL-terminated, at most `size` bytes; the buffer
 * is emptied first). 0 when an argument is missing or the option has no value. */
int psx_mod_option_value(const char* package, const char* feature, const char* option, char* buffer, size_t size);

uint32_t psx_mod_read_word(uint32_t address);
uint8_t psx_mod_read_byte(uint32_t address);
void psx_mod_write_word(uint32_t address, uint32_t value);
void psx_mod_write_byte(uint32_t address, uint8_t value);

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

/* A live option value (set while the game runs); it wins over the plan's value. */
void mod_set_live_option(const std::string& package, const std::string& feature, const std::string& option,
                         const std::string& value);
void mod_clear_live_options();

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
