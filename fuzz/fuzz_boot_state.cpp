// Machine-state blobs come from slot files and the command line. Two shapes of input: raw bytes
// taken as a blob (bit 0 of the first byte set), or patches (offset, byte) applied to a real
// blob of this build so the fuzzer reaches the section checks and the apply step. Any load must
// be refused cleanly or applied within bounds, and inflating must stay within the budget.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "state/boot_state.h"
#include "state/boot_state_machine.h"

namespace {
struct Base {
    CPUState cpu;
    std::vector<uint8_t> raw, packed;
    Base() {
        boot_state_machine_bring_up();
        psx_cpu_state_init(&cpu);
        cpu.pc = 0x80010000u;
        uint8_t* d = nullptr;
        size_t n = 0;
        if (boot_state_save_buffer_raw(&cpu, 1, 0x80010000u, &d, &n)) raw.assign(d, d + n);
        std::free(d);
        if (boot_state_save_buffer(&cpu, 1, 0x80010000u, &d, &n)) packed.assign(d, d + n);
        std::free(d);
    }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Base base;
    if (size == 0) return 0;
    std::vector<uint8_t> blob;
    if (data[0] & 1) {
        blob.assign(data + 1, data + size);
    } else {
        blob = (data[0] & 2) ? base.packed : base.raw;
        for (size_t i = 1; i + 4 <= size; i += 4) {
            uint32_t off;
            std::memcpy(&off, data + i, 3);
            off &= 0xFFFFFFu;
            if (!blob.empty()) blob[off % blob.size()] = data[i + 3];
        }
    }
    char reasons[256];
    (void)boot_state_check_buffer(blob.data(), blob.size(), 1, 0x80010000u, reasons, sizeof reasons);
    (void)boot_state_load_buffer_quiet(blob.data(), blob.size(), 1, 0x80010000u, &base.cpu);
    if (boot_state_last_inflated_bytes() > BOOT_STATE_MAX_BYTES) std::abort();
    return 0;
}
