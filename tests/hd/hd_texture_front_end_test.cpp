// Dumping through the GPU front end: GP0 uploads and a textured rectangle over the software
// rasteriser reach the session, which dumps the texture under the name python computes from VRAM.
#include <gtest/gtest.h>

#include <fstream>

#include "gpu/gpu.h"
#include "gpu/gpu_ports.h"
#include "gpu/gpu_render.h"
#include "hd/gpu_hd_textures.h"
#include "hd_fixture.h"

namespace {

using namespace hd_test;

// Sends one CPU-to-VRAM copy over GP0: command, position, size, then the pixels packed two to a
// word with the first in the low half. The loop reads i and i + 1, so words must hold an even
// count.
void upload(uint32_t x, uint32_t y, uint32_t w, uint32_t h, const std::vector<uint16_t>& words) {
    gpu_write_gp0(0xA0000000u);
    gpu_write_gp0(y << 16 | x);
    gpu_write_gp0(h << 16 | w);
    for (size_t i = 0; i < words.size(); i += 2) gpu_write_gp0(uint32_t(words[i]) | uint32_t(words[i + 1]) << 16);
}

TEST(HdFrontEnd, DumpedThroughGp0) {
    gr_set_backend(0);
    gpu_init();
    gpu_hd_textures_bind_vram(gpu_get_vram());
    cvx_test::TempDir tmp;
    const fs::path root = tmp / "pack";
    char err[256] = {};
    ASSERT_EQ(gpu_hd_textures_configure(root.c_str(), 0, 1, err, sizeof err), 1) << err;
    // Drawing area from (0, 0) to (1023, 511), x in the low ten bits and y from bit 10, so the
    // rectangle below is not clipped.
    gpu_write_gp0(0xE3000000u);
    gpu_write_gp0(0xE4000000u | (511u << 10) | 1023u);

    std::vector<uint16_t> clut(16);
    // 0x0842 adds 2 to each colour channel, so the 16 entries differ and bit 15 stays clear up to
    // i = 15 (0x7BDF). Entry 5, the lowest index used, is then set to bit 15 alone.
    for (int i = 0; i < 16; ++i) clut[size_t(i)] = uint16_t(0x0842 * i + 1);
    clut[5] = 0x8000;
    upload(0, 480, 16, 1, clut);
    std::vector<uint16_t> tex(64 * 64);
    for (size_t i = 0; i < tex.size(); ++i) tex[i] = uint16_t(0x5555 + (i % 7) * 0x1111);  // indexes 5..11
    upload(512, 0, 64, 64, tex);
    gpu_write_gp0(0xE1000008u);  // page (512, 0), 4-bit
    gpu_write_gp0(0x65000000u);  // raw textured rectangle, variable size
    gpu_write_gp0(0x00000000u);  // at (0, 0)
    gpu_write_gp0(480u << 6 << 16);  // CLUT (0, 480), u 0, v 0
    // 256 x 64 texels: at four texels a word this reads exactly the 64 x 64 words uploaded at
    // (512, 0).
    gpu_write_gp0(64u << 16 | 256u);
    gpu_hd_textures_set_dump_enabled(0);

    // The temporary stream closes at the end of this statement, so python finds a complete file.
    // The rectangle covered only x 0..255, y 0..63, so texture and CLUT are still as uploaded.
    std::ofstream(tmp / "vram.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(gpu_get_vram()), std::streamsize(524288 * 2));
    const std::string name = py(
        "import xxhash, struct\n"
        "v = struct.unpack('<524288H', open('" + (tmp / "vram.bin").string() + "','rb').read())\n"
        "up = [v[y*1024+512+x] for y in range(64) for x in range(64)]\n"
        "idx = [(w >> (4*n)) & 15 for w in up for n in range(4)]\n"
        "lo, hi = min(idx), max(idx)\n"
        "h1 = xxhash.xxh3_64_intdigest(struct.pack('<4096H', *up))\n"
        "pal = [v[480*1024+i] for i in range(hi-lo+1)]\n"
        "h2 = xxhash.xxh3_64_intdigest(struct.pack('<%dH' % len(pal), *pal))\n"
        "print('texupload-P4-%016X-%016X-64x64-0-0-256x64-P%d-%d.png' % (h1, h2, lo, hi), end='')\n");
    const fs::path dumped = root / "dumps" / name;
    EXPECT_TRUE(fs::is_regular_file(dumped)) << name;
    EXPECT_EQ(cvx_test::run_command("pngcheck -v '" + dumped.string() + "' >/dev/null"), 0);
    gpu_hd_textures_shutdown();
    gpu_hd_textures_bind_vram(nullptr);
}

}  // namespace
