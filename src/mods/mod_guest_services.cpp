/*
 * Carries out what mod code asks of the emulated PlayStation: running guest functions, placing
 * data in RAM, SPU RAM and VRAM, and completing disc reads. Disc-style deliveries end in
 * cdrom_dma_write, while the SPU and GPU uploads read guest RAM word by word and feed the device
 * ports. Arguments are checked before the first write, so a refused upload leaves the device as it
 * was. Two pieces of process-wide state sit beside this: the live option table and g_doubles,
 * whose non-null members take the place of the real call, delivery or port.
 */
#include "mods/mod_guest_services.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <tuple>
#include <vector>

#include "gpu/gpu_ports.h"
#include "machine/bios_registry.h"
#include "machine/interrupt_diag.h"
#include "machine/dirty_ram.h"
#include "machine/memory.h"
#include "machine/psx_cycles.h"
#include "machine/psx_icache.h"
#include "disc/cdrom.h"
#include "dma/dma.h"
#include "machine/mod_hooks.h"
#include "spu/spu.h"
#include "spu/spu_dma.h"
#include "spu/spu_mod.h"

namespace CorvantixV4 {
namespace {

using OptionKey = std::tuple<std::string, std::string, std::string>;

// A function-local static is built on first use, so callers that run during static initialisation
// still find a constructed map.
std::map<OptionKey, std::string>& live_options() {
    static std::map<OptionKey, std::string> options;
    return options;
}

// Starts with null members, which means the real services; the members are tested at each use, so
// a swap takes effect on the next call.
ModGuestServiceDoubles g_doubles;

void gp0(uint32_t w) { g_doubles.gp0 ? g_doubles.gp0(w) : gpu_write_gp0(w); }
void gp1(uint32_t w) { g_doubles.gp1 ? g_doubles.gp1(w) : gpu_write_gp1(w); }
void spu_word(uint32_t w) { g_doubles.spu_dma_word ? g_doubles.spu_dma_word(w) : spu_dma_write(w); }

// A guest RAM range given by a plugin: KSEG0/KUSEG/KSEG1 address, inside RAM, in 64 bits.
struct ResidentCopy {
    // bytes is a byte count, not a sector count, and data stays the caller's buffer.
    uint32_t destination, bytes;
    int32_t lba;
    const uint8_t* data;
};

// The DMA path reads whole words: a plugin's unaligned bytes are copied to words first.
int cdrom_dma_write(uint32_t destination, const void* bytes, uint32_t length, int32_t lba) {
    // With the two low pointer bits clear the buffer can be read as words in place, without a
    // copy.
    if ((reinterpret_cast<uintptr_t>(bytes) & 3) == 0)
        return dma_host_cdrom_write(destination, static_cast<const uint32_t*>(bytes), length, lba);
    // The division drops a remainder, so length must be a multiple of 4 or the memcpy would run
    // past the vector. Both callers keep this: one tests the low bits, the other passes whole
    // 2048-byte sectors.
    std::vector<uint32_t> words(length / 4);
    std::memcpy(words.data(), bytes, length);
    return dma_host_cdrom_write(destination, words.data(), length, lba);
}

// Callback handed to cdrom_resident_complete_read; user points at a ResidentCopy on the stack of
// psx_mod_resident_cd_read, so it is valid only until that function returns.
int resident_cd_copy(void* user) {
    if (psx_mod_host_output_scope()) return 0;
    const auto* c = static_cast<const ResidentCopy*>(user);
    return cdrom_dma_write(c->destination, c->data, c->bytes, c->lba);
}

bool ram_range_ok(uint32_t address, uint64_t length) {
    // Without this test the mask below would fold higher addresses onto RAM: 0xC0000010 would
    // become 0x10.
    if (address > 0xBFFFFFFFu) return false;
    const uint32_t phys = address & 0x1FFFFFFFu;
    // The first test keeps the subtraction from wrapping, and no sum is formed that could
    // overflow. With 0x200000 bytes of RAM, phys 0x1FFFF0 leaves 16 bytes: length 16 passes, 17
    // fails.
    return phys < g_psx_ram_size && length <= g_psx_ram_size - phys;
}

}  // namespace

void mod_set_live_option(const std::string& package, const std::string& feature, const std::string& option,
                         const std::string& value) {
    // Inserts the value or overwrites the one already set for the same triple.
    live_options()[{package, feature, option}] = value;
}

void mod_clear_live_options() { live_options().clear(); }

void mod_erase_live_option(const std::string& package, const std::string& feature, const std::string& option) {
    live_options().erase({package, feature, option});
}

bool mod_live_option(const std::string& package, const std::string& feature, const std::string& option,
                     std::string* value) {
    const auto it = live_options().find({package, feature, option});
    if (it == live_options().end()) return false;
    // A null value pointer makes this a plain presence test; when nothing is set, the caller's
    // string is left untouched.
    if (value) *value = it->second;
    return true;
}

void mod_use_guest_service_doubles(const ModGuestServiceDoubles* doubles) {
    // The table is copied, so the caller's struct need not outlive this call.
    g_doubles = doubles ? *doubles : ModGuestServiceDoubles{};
}

}  // namespace CorvantixV4

using namespace CorvantixV4;

extern "C" {

uint32_t psx_mod_call_guest(CPUState* ctx, uint32_t function, uint32_t return_address, uint32_t a0, uint32_t a1,
                            uint32_t a2, uint32_t a3) {
    if (g_doubles.call_guest) return g_doubles.call_guest(ctx, function, return_address, a0, a1, a2, a3);
    if (!ctx || psx_mod_host_output_scope()) return 0;
    uint32_t saved[32];
    std::memcpy(saved, ctx->gpr, sizeof saved);
    const uint32_t hi = ctx->hi, lo = ctx->lo, pc = ctx->pc;
    // Registers 4 to 7 carry the first four arguments in the MIPS calling convention, and register
    // 31 the return address.
    ctx->gpr[4] = a0, ctx->gpr[5] = a1, ctx->gpr[6] = a2, ctx->gpr[7] = a3;
    ctx->gpr[31] = return_address;
    psx_snapshot_host_call_begin();
    psx_dispatch_call(ctx, function, return_address);
    // Must be read before the restore below, which overwrites register 2 with the caller's value.
    const uint32_t v0 = ctx->gpr[2];
    // The call leaves no register trace: the caller resumes exactly where it was.
    std::memcpy(ctx->gpr, saved, sizeof saved);
    ctx->hi = hi, ctx->lo = lo, ctx->pc = pc;
    psx_snapshot_host_call_end();
    return v0;
}

int psx_mod_dma_write_ram(uint32_t address, const void* bytes, uint32_t length, uint32_t lba) {
    if (g_doubles.dma_write_ram) return g_doubles.dma_write_ram(address, bytes, length, lba);
    const uint32_t phys = address & 0x1FFFFFFFu;
    if (!bytes || (address & 3) != 0 || (length & 3) != 0 || psx_mod_host_output_scope()) return 0;
    if (phys >= g_psx_ram_size || length > g_psx_ram_size - phys) return 0;
    // As the drive's DMA would: overlay capture, code-write tracking and the CD log see it.
    return cdrom_dma_write(address, bytes, length, static_cast<int32_t>(lba));
}

uint32_t psx_mod_call_guest_uncharged_counted(CPUState* ctx, uint32_t function, uint32_t return_address, uint32_t a0,
                                              uint32_t a1, uint32_t a2, uint32_t a3, uint64_t budget,
                                              int* not_uncharged, uint64_t* counted) {
    // Both outputs are set before the scope check, so a refused call still leaves them defined.
    if (not_uncharged) *not_uncharged = 0;
    if (counted) *counted = 0;
    if (psx_mod_host_output_scope()) return 0;
    static uint32_t icache[sizeof g_psx_icache_tv / sizeof g_psx_icache_tv[0]];
    // Taken before the call, because running guest code can change the instruction cache state.
    std::memcpy(icache, g_psx_icache_tv, sizeof icache);
    PsxCycleTimeSave save{};
    // If the window does not open, the guest call still runs and is reported as charged.
    const int open = psx_cycle_uncharged_begin(&save, budget);
    const uint32_t v0 = psx_mod_call_guest(ctx, function, return_address, a0, a1, a2, a3);
    bool clean = false;
    if (open) {
        // Read while the window is still open, before psx_cycle_uncharged_end closes it.
        if (counted) *counted = psx_cycle_uncharged_counted();
        clean = psx_cycle_uncharged_end(&save) != 0;
        // A call that stayed uncharged leaves no timing trace, the cache's included.
        if (clean) {
            std::memcpy(g_psx_icache_tv, icache, sizeof icache);
            psx_icache_gen_move();
        }
    }
    if (not_uncharged) *not_uncharged = clean ? 0 : 1;
    return v0;
}

uint32_t psx_mod_call_guest_uncharged(CPUState* ctx, uint32_t function, uint32_t return_address, uint32_t a0,
                                      uint32_t a1, uint32_t a2, uint32_t a3, uint64_t budget, int* not_uncharged) {
    return psx_mod_call_guest_uncharged_counted(ctx, function, return_address, a0, a1, a2, a3, budget, not_uncharged,
                                                nullptr);
}

int psx_mod_resident_cd_read(uint32_t destination, const uint8_t* data, uint32_t lba, uint32_t sectors) {
    // The upper limit keeps the byte count within 32 bits: 0x1FFFFF sectors give 0xFFFFF800 bytes,
    // while one more would wrap to 0.
    if (psx_mod_host_output_scope() || sectors < 1 || sectors > 0x1FFFFFu || !data || (destination & 3) != 0)
        return 0;
    ResidentCopy copy{destination, sectors * 2048u, static_cast<int32_t>(lba), data};
    // The third argument points at the last sector: for 3 sectors it is data + 4096.
    return cdrom_resident_complete_read(lba, sectors, data + uint64_t{sectors - 1} * 2048u, resident_cd_copy, &copy);
}

int psx_mod_resident_cd_sector(uint32_t lba, const uint8_t* data) {
    if (psx_mod_host_output_scope()) return 0;
    return cdrom_resident_feed_sector(lba, data);
}

int psx_mod_spu_sample_bank(uint32_t bank, const void* data, uint32_t length) {
    return psx_mod_host_output_scope() ? 0 : spu_register_sample_bank(bank, data, length);
}
// The epoch, active and owner queries change nothing, so they skip the scope check.
uint32_t psx_mod_spu_sample_bank_epoch(void) { return spu_sample_bank_epoch(); }
int psx_mod_spu_bind_voice_bank(uint32_t voice, uint32_t bank) {
    return psx_mod_host_output_scope() ? 0 : spu_bind_next_voice_bank(voice, bank);
}
int psx_mod_spu_private_voice_play(uint32_t voice, uint32_t bank, const uint16_t* regs, uint32_t mode) {
    return psx_mod_host_output_scope() ? 0 : spu_private_voice_play(voice, bank, regs, mode);
}
void psx_mod_spu_private_voice_stop(uint32_t mask) {
    // There is no result to carry a refusal, so the request is dropped silently.
    if (!psx_mod_host_output_scope()) spu_private_voice_stop(mask);
}
int psx_mod_spu_private_voice_volume(uint32_t voice, int32_t left, int32_t right) {
    // The casts keep the low 16 bits: -1 is passed as 0xFFFF, and 70000 as 4464.
    return psx_mod_host_output_scope()
               ? 0
               : spu_private_voice_volume(voice, static_cast<uint16_t>(left), static_cast<uint16_t>(right));
}
uint32_t psx_mod_spu_private_voice_active(void) { return spu_private_voice_active(); }
int psx_mod_spu_private_voice_claim(uint64_t owner, uint32_t mask) {
    return psx_mod_host_output_scope() ? 0 : spu_private_voice_claim(owner, mask);
}
int psx_mod_spu_private_voice_release(uint64_t owner, uint32_t mask) {
    return psx_mod_host_output_scope() ? 0 : spu_private_voice_release(owner, mask);
}
uint64_t psx_mod_spu_private_voice_owner(uint32_t voice) { return spu_private_voice_owner(voice); }
int psx_mod_spu_private_voice_play_owned(uint64_t owner, uint32_t voice, uint32_t bank, const uint16_t* regs,
                                         uint32_t mode) {
    return psx_mod_host_output_scope() ? 0 : spu_private_voice_play_owned(owner, voice, bank, regs, mode);
}
int psx_mod_spu_private_voice_stop_owned(uint64_t owner, uint32_t mask) {
    return psx_mod_host_output_scope() ? 0 : spu_private_voice_stop_owned(owner, mask);
}
int psx_mod_spu_private_voice_volume_owned(uint64_t owner, uint32_t voice, int32_t left, int32_t right) {
    return psx_mod_host_output_scope() ? 0
                                       : spu_private_voice_volume_owned(owner, voice, static_cast<uint16_t>(left),
                                                                        static_cast<uint16_t>(right));
}

int psx_mod_host_write_ram(uint32_t address, const void* data, uint32_t length) {
    // Null data is accepted with length 0; nothing is then written and the answer is 1.
    if (psx_mod_host_output_scope() || (!data && length) || !ram_range_ok(address, length)) return 0;
    const auto* p = static_cast<const uint8_t*>(data);
    uint32_t i = 0;
    // For address 0x80010003 and length 10 this writes one byte, the next loop two words and the
    // last loop one byte.
    for (; i < length && ((address + i) & 3) != 0; ++i) psx_host_write_byte(address + i, p[i]);
    for (; length - i >= 4; i += 4) {
        uint32_t w;
        // Only the guest address is aligned here; p + i may not be, hence memcpy instead of a
        // pointer cast.
        std::memcpy(&w, p + i, 4);
        psx_host_write_word(address + i, w);
    }
    for (; i < length; ++i) psx_host_write_byte(address + i, p[i]);
    return 1;
}

int psx_mod_spu_upload(uint32_t spu_address, uint32_t ram_address, uint32_t length, int stop_after) {
    if (psx_mod_host_output_scope() || (spu_address & 7) != 0 || spu_address > 0x7FFFFu || (ram_address & 3) != 0 ||
        (length & 3) != 0 || length > 0x80000u || !ram_range_ok(ram_address, length))
        return 0;
    constexpr uint32_t kTransferAddress = 0x1F801DA6u, kControl = 0x1F801DAAu;
    // The register counts in units of 8 bytes, which is why the address must be a multiple of 8:
    // 0x1010 is written as 0x202.
    spu_write(kTransferAddress, spu_address / 8);
    const uint16_t control = spu_read(kControl);
    // Only bits 4 and 5 are replaced; the other control bits are written back as read.
    spu_write(kControl, (control & ~0x30u) | 0x20u);  // transfer mode: DMA write
    for (uint32_t i = 0; i < length; i += 4) spu_word(psx_mod_read_word(ram_address + i));
    if (stop_after) spu_write(kControl, spu_read(kControl) & ~0x30u);
    return 1;
}

int psx_mod_psyq_load_image(uint32_t x, uint32_t y, uint32_t width, uint32_t height, uint32_t ram_address) {
    if (psx_mod_host_output_scope() || width < 1 || width > 1024 || height < 1 || height > 512 || x >= 1024 ||
        y >= 512 || (ram_address & 3) != 0)
        return 0;
    // Two 16-bit pixels share a word and an odd count rounds up: 3 x 3 is 9 pixels, so 5 words.
    const uint32_t words = (width * height + 1) / 2;
    if (!ram_range_ok(ram_address, uint64_t{words} * 4)) return 0;
    gpu_set_gp0_source(ram_address);
    gp1(0x04000000u);  // DMA direction off
    gp0(0x01000000u);  // clear the texture cache
    gp0(0xA0000000u);  // copy from the CPU to VRAM
    // The low half holds x and the high half y: x 320, y 256 gives 0x01000140. The size word below
    // is packed the same way.
    gp0(x | (y << 16));
    gp0(width | (height << 16));
    for (uint32_t i = 0; i < words; ++i) {
        // The source address is moved on before each word, so it matches the RAM the word came
        // from.
        gpu_set_gp0_source(ram_address + 4 * i);
        gp0(psx_mod_read_word(ram_address + 4 * i));
    }
    // The library leaves the port set for DMA after a transfer long enough to use one.
    if (words > 15) gp1(0x04000002u);
    return 1;
}

}  // extern "C"
