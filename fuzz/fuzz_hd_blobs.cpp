// The HDT1 tracking blob and the PHDR residency blob arrive inside save states players share:
// any bytes must be refused or taken whole, never crash.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "hd/gpu_hd_textures.h"
#include "hd/hd_texture_pack.h"

namespace {

std::vector<uint16_t> s_vram(1024 * 512);
HdTexturePack* s_pack = nullptr;

void setup() {
    static bool done = false;
    if (done) return;
    done = true;
    // Under the run's temporary folder (scripts/fuzz.sh gives each run one and removes it).
    const char* tmp = std::getenv("TMPDIR");
    const std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/cvx_fuzz_hd_" + std::to_string(getpid()) +
                            "-texture-replacements";
    mkdir(dir.c_str(), 0700);
    std::FILE* f = std::fopen((dir + "/1-0.png").c_str(), "wb");
    if (f) std::fclose(f);
    hd_texture_pack_create(dir.c_str(), &s_pack, nullptr, 0);
    gpu_hd_textures_bind_vram(s_vram.data());
    gpu_hd_textures_configure(dir.c_str(), 1, 0, nullptr, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    setup();
    (void)hd_texture_pack_tracking_state_check(data, size);
    (void)hd_texture_pack_tracking_state_load(s_pack, data, size);
    // As a residency blob: the header the session expects in front of the same bytes.
    std::vector<uint8_t> blob(16 + size);
    const uint32_t header[4] = {0, 2, hd_texture_crc32_words_le(s_vram.data(), s_vram.size()), 0};
    std::memcpy(blob.data(), header, 16);
    std::memcpy(blob.data(), "PHDR", 4);
    if (size) std::memcpy(blob.data() + 16, data, size);
    GpuHdTexturesDiag d;
    gpu_hd_textures_get_diag(&d);
    (void)gpu_hd_textures_residency_load(blob.data(), blob.size());
    (void)gpu_hd_textures_residency_load(data, size);
    return 0;
}
