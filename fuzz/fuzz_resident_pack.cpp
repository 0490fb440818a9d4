// Resident pack cache files move between machines: the reader must refuse any damaged or lying
// file without crashing, over-reading or allocating what the file merely claims. The key and the
// file count are taken from the input itself so the fuzzer gets past the header checks.
#include <cstdint>
#include <cstring>

#include "fuzz_input_file.h"
#include "mods/mod_resident_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CorvantixV4::resident::Key key{};
    uint32_t files = 0;
    if (size >= 56) {
        std::memcpy(key.data(), data + 24, 32);
        std::memcpy(&files, data + 12, 4);
    }
    const std::string path = fuzz_write_input(data, size, ".pack");
    if (path.empty()) return 0;
    auto pack = CorvantixV4::resident::load(path, key, files);
    if (pack) {
        for (uint32_t i = 0; i < pack->files.size(); ++i) {
            uint32_t length = 0;
            const uint8_t* p = psx_resident_file(pack.get(), i, &length, nullptr);
            volatile uint8_t sink = length ? p[length - 1] : 0;
            (void)sink;
        }
        (void)psx_resident_find_lba(pack.get(), 16, 2048, nullptr);
    }
    return 0;
}
