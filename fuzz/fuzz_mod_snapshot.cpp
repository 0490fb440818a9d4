// Mod snapshot sections arrive inside save states from other machines: parsing, validating and
// restoring one must never crash or over-read, whatever its counts and lengths claim.
#include <cstdint>
#include <cstring>

#include "mods/mod_snapshot.h"

namespace {
int all_active(const char*) { return 1; }
uint32_t size4() { return 4; }
int write4(uint8_t* d, uint32_t n) { return std::memset(d, 0, n), 1; }
int accept(const uint8_t*, uint32_t) { return 1; }
void read_any(const uint8_t* d, uint32_t n) {
    volatile uint8_t sink = 0;
    for (uint32_t i = 0; i < n; ++i) sink = sink + d[i];
}
bool setup() {
    CorvantixV4::mod_snapshot_reset_for_tests(all_active);
    const psx_mod_snapshot_provider p{0x41, size4, write4, accept, read_any, nullptr};
    psx_mod_register_snapshot_provider("a", &p);
    psx_mod_register_snapshot_guard("b", nullptr, 0x42, accept);
    return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = setup();
    (void)ready;
    if (psx_mod_snapshot_validate(data, size)) psx_mod_snapshot_read(data, size);
    return 0;
}
