#include "mods/mod_guest_services.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <tuple>

#include "machine/bios_registry.h"
#include "machine/dirty_ram.h"
#include "machine/memory.h"
#include "mods/mod_hooks.h"

namespace CorvantixV4 {
namespace {

using OptionKey = std::tuple<std::string, std::string, std::string>;

std::map<OptionKey, std::string>& live_options() {
    static std::map<OptionKey, std::string> options;
    return options;
}

ModGuestServiceDoubles g_doubles;

}  // namespace

void mod_set_live_option(const std::string& package, const std::string& feature, const std::string& option,
                         const std::string& value) {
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
    if (value) *value = it->second;
    return true;
}

void mod_use_guest_service_doubles(const ModGuestServiceDoubles* doubles) {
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
    const uint32_t hi = ctx->hi, lo = ctx->lo;
    ctx->gpr[4] = a0, ctx->gpr[5] = a1, ctx->gpr[6] = a2, ctx->gpr[7] = a3;
    ctx->gpr[31] = return_address;
    psx_dispatch_call(ctx, function, return_address);
    const uint32_t v0 = ctx->gpr[2];
    std::memcpy(ctx->gpr, saved, sizeof saved);
    ctx->hi = hi, ctx->lo = lo;
    return v0;
}

int psx_mod_dma_write_ram(uint32_t address, const void* bytes, uint32_t length, uint32_t lba) {
    if (g_doubles.dma_write_ram) return g_doubles.dma_write_ram(address, bytes, length, lba);
    const uint32_t phys = address & 0x1FFFFFFFu;
    if (!bytes || (address & 3) != 0 || (length & 3) != 0 || psx_mod_host_output_scope()) return 0;
    if (phys >= g_psx_ram_size || length > g_psx_ram_size - phys) return 0;
    const auto* p = static_cast<const uint8_t*>(bytes);
    for (uint32_t i = 0; i < length; i += 4) {
        uint32_t w;
        std::memcpy(&w, p + i, 4);
        psx_host_write_word(address + i, w);
    }
    return 1;
}

}  // extern "C"
