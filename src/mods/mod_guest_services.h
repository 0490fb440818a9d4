/* What the mod runtime offers a native plugin of the game: package option values, guest memory,
 * calls into guest functions and CD-ROM-like delivery of data into guest RAM.
 *
 * Built here: guest calls (uncharged too) through the dispatcher, DMA delivery and resident CD
 * reads through the CD-ROM DMA path (overlay capture, code-write tracking and the CD log see
 * them), host RAM writes, SPU uploads and PsyQ-style VRAM image uploads, and live option values
 * (option reads and guest memory access are in mods/mod_plugin_api.h). Every state-changing
 * service refuses while host-output hooks run; the SPU sample-bank and private-voice services
 * forward to spu/spu_mod.h. */
#ifndef CVX_MODS_MOD_GUEST_SERVICES_H
#define CVX_MODS_MOD_GUEST_SERVICES_H

#include <stddef.h>
#include <stdint.h>

#include "machine/cpu_state.h"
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

/* Completes the pending guest data read of `sectors` sectors from `lba` at once from `data`
 * (2048 bytes a sector) into RAM at `destination`; the drive checks the request and the last
 * sector against the disc first. */
int psx_mod_resident_cd_read(uint32_t destination, const uint8_t* data, uint32_t lba, uint32_t sectors);
/* Delivers the next sector of the running read immediately. */
int psx_mod_resident_cd_sector(uint32_t lba, const uint8_t* data);

/* A guest call inside an uncharged cycle window of `budget` cycles: when the call stays within
 * it, it leaves no timing trace (cycles and instruction cache as before); else *not_uncharged
 * is 1 and its cycles stay charged. The counted form also reports the cycles counted. */
uint32_t psx_mod_call_guest_uncharged(CPUState* ctx, uint32_t function, uint32_t return_address, uint32_t a0,
                                      uint32_t a1, uint32_t a2, uint32_t a3, uint64_t budget, int* not_uncharged);
uint32_t psx_mod_call_guest_uncharged_counted(CPUState* ctx, uint32_t function, uint32_t return_address, uint32_t a0,
                                              uint32_t a1, uint32_t a2, uint32_t a3, uint64_t budget,
                                              int* not_uncharged, uint64_t* counted);

int psx_mod_spu_sample_bank(uint32_t bank, const void* data, uint32_t length);
uint32_t psx_mod_spu_sample_bank_epoch(void);
int psx_mod_spu_bind_voice_bank(uint32_t voice, uint32_t bank);
int psx_mod_spu_private_voice_play(uint32_t voice, uint32_t bank, const uint16_t* regs, uint32_t mode);
void psx_mod_spu_private_voice_stop(uint32_t mask);
int psx_mod_spu_private_voice_volume(uint32_t voice, int32_t left, int32_t right);
uint32_t psx_mod_spu_private_voice_active(void);
int psx_mod_spu_private_voice_claim(uint64_t owner, uint32_t mask);
int psx_mod_spu_private_voice_release(uint64_t owner, uint32_t mask);
uint64_t psx_mod_spu_private_voice_owner(uint32_t voice);
int psx_mod_spu_private_voice_play_owned(uint64_t owner, uint32_t voice, uint32_t bank, const uint16_t* regs,
                                         uint32_t mode);
int psx_mod_spu_private_voice_stop_owned(uint64_t owner, uint32_t mask);
int psx_mod_spu_private_voice_volume_owned(uint64_t owner, uint32_t voice, int32_t left, int32_t right);

/* Host writes into main RAM: leading bytes up to a word boundary, whole words, trailing bytes.
 * 0 for null data with a length, an address above KSEG1 or a range past the end of RAM. */
int psx_mod_host_write_ram(uint32_t address, const void* data, uint32_t length);

/* Uploads `length` bytes of guest RAM to SPU RAM at `spu_address` through the SPU's DMA port;
 * `stop_after` puts the transfer mode back to stopped. */
int psx_mod_spu_upload(uint32_t spu_address, uint32_t ram_address, uint32_t length, int stop_after);

/* Uploads a 16-bit width x height image from guest RAM to VRAM (x, y) with the GP0 words the
 * PsyQ library's LoadImage sends. */
int psx_mod_psyq_load_image(uint32_t x, uint32_t y, uint32_t width, uint32_t height, uint32_t ram_address);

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
    /* Device recorders: the GPU's ports and the SPU's DMA port. */
    void (*gp0)(uint32_t word) = nullptr;
    void (*gp1)(uint32_t word) = nullptr;
    void (*spu_dma_word)(uint32_t word) = nullptr;
};
void mod_use_guest_service_doubles(const ModGuestServiceDoubles* doubles);

}  // namespace CorvantixV4
#endif

#endif
