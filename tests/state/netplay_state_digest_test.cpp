// Machine-state digests on a booted machine, against python's zlib.crc32 over the same bytes.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "machine/interrupts.h"
#include "machine/memory.h"
#include "machine/psx_cycles.h"
#include "machine/psx_icache.h"
#include "state/netplay_state_digest.h"
#include "support/booted_machine.h"
#include "support/machine_fixture.h"

namespace {

using Parts = std::array<uint32_t, 7>;

// The defaulted equality compares member by member, so one == covers the whole set. all() declares
// its result without initialising it, so a digest added here must be filled in there too, or two
// snapshots would compare garbage.
struct All {
    Parts core;
    uint32_t av, aux, cd, spad, dma, sio, base;
    std::array<uint32_t, 5> sio_parts;
    bool operator==(const All&) const = default;
};

All all(const CPUState& cpu) {
    All a;
    netplay_core_digest_parts(&cpu, a.core.data());
    a.av = netplay_av_digest();
    a.aux = netplay_aux_digest();
    a.cd = netplay_cdrom_digest();
    a.spad = netplay_spad_digest();
    a.dma = netplay_dma_digest();
    a.sio = netplay_sio_digest();
    a.base = netplay_baseline_ext_digest();
    netplay_sio_digest_parts(a.sio_parts.data());
    return a;
}

// The bytes go through a temporary file to python3, which prints the CRC in decimal; std::stoul
// stops at the line feed that follows the number.
uint32_t python_crc(const std::vector<uint8_t>& bytes) {
    cvx_test::TempDir dir;
    cvx_test::write_file(dir / "b", bytes);
    std::string out;
    EXPECT_EQ(cvx_test::run_command("python3 -c 'import zlib,sys; print(zlib.crc32(open(sys.argv[1],\"rb\").read()))' " +
                                        (dir / "b").string(),
                                    &out),
              0);
    return static_cast<uint32_t>(std::stoul(out));
}

// Here n counts bytes, not elements of T: put(cpu, m.cpu.gpr, 128) appends 128 bytes from the
// start of the array.
template <typename T>
void put(std::vector<uint8_t>& v, const T* p, size_t n) {
    const auto* b = reinterpret_cast<const uint8_t*>(p);
    v.insert(v.end(), b, b + n);
}

class Digests : public ::testing::Test {
protected:
    void SetUp() override { m.run_until(15); }
    cvx_test::BootedMachine m;
};

TEST_F(Digests, PartsEqualPythonCrcOfTheSameBytes) {
    Parts p;
    netplay_core_digest_parts(&m.cpu, p.data());

    std::vector<uint8_t> cpu;
    put(cpu, m.cpu.gpr, 128);
    put(cpu, &m.cpu.pc, 4);
    put(cpu, &m.cpu.hi, 4);
    put(cpu, &m.cpu.lo, 4);
    // Twelve bytes from index 12 take in three 32-bit registers, 12 to 14: status, cause and
    // exception PC on this CPU.
    put(cpu, &m.cpu.cop0[12], 12);
    put(cpu, m.cpu.cop2_data, 128);
    put(cpu, m.cpu.cop2_ctrl, 128);
    EXPECT_EQ(p[0], python_crc(cpu)) << "cpu";

    // A CRC depends on order and width, so these fields must be appended just as the digest feeds
    // them, starting with the 8-byte cycle count.
    std::vector<uint8_t> clk;
    const uint32_t since = interrupts_get_cycles_since_vblank();
    put(clk, &psx_cycle_count, 8);
    put(clk, &i_stat, 4);
    put(clk, &i_mask, 4);
    put(clk, &since, 4);
    put(clk, g_psx_icache_tv, 4096);
    EXPECT_EQ(p[1], python_crc(clk)) << "clk";

    const uint8_t* ram = memory_get_ram_ptr();
    EXPECT_EQ(p[3], python_crc(std::vector<uint8_t>(ram, ram + memory_get_ram_bytes()))) << "ram";
    EXPECT_EQ(p[5], 0u) << "no mod provides a digest";
    // The combined word is a CRC over the first 20 bytes of p itself, so word 5 has no part in it.
    EXPECT_EQ(p[6], python_crc(std::vector<uint8_t>(reinterpret_cast<uint8_t*>(p.data()),
                                                    reinterpret_cast<uint8_t*>(p.data()) + 20)))
        << "core over words 0..4";
}

TEST_F(Digests, OneRamByteChangesRamAndCoreOnly) {
    const All before = all(m.cpu);
    EXPECT_TRUE(all(m.cpu) == before) << "no guest progress, no change";
    memory_get_ram_ptr()[0x1234] ^= 0x40;
    All after = all(m.cpu);
    EXPECT_NE(after.core[3], before.core[3]);
    EXPECT_NE(after.core[6], before.core[6]);
    // Putting the two expected changes back lets a single comparison show that the rest stayed
    // put.
    after.core[3] = before.core[3];
    after.core[6] = before.core[6];
    EXPECT_TRUE(after == before) << "nothing else moved";

    // Flipping the same bit again restores the RAM byte, so the register is now the one difference
    // from before.
    memory_get_ram_ptr()[0x1234] ^= 0x40;
    m.cpu.gpr[7] ^= 1;
    after = all(m.cpu);
    EXPECT_NE(after.core[0], before.core[0]);
    EXPECT_NE(after.core[6], before.core[6]);
    EXPECT_EQ(after.core[3], before.core[3]);

    // Starting from ones proves that the null call writes zero to each of the seven words.
    uint32_t none[7] = {1, 1, 1, 1, 1, 1, 1};
    netplay_core_digest_parts(nullptr, none);
    for (uint32_t w : none) EXPECT_EQ(w, 0u);
    EXPECT_EQ(netplay_master_digest(nullptr), 0u);
}

}  // namespace
