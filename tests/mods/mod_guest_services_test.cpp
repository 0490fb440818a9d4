// What native plugins get from the mod runtime: named counters, option values, DMA delivery into
// guest RAM, the digest check of guest code and sector lookups in a resident pack.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/committed_plan.h"
#include "machine/bios_registry.h"
#include "machine/dirty_ram.h"
#include "machine/memory.h"
#include "machine/psx_icache.h"
#include "mods/mod_counters.h"
#include "kernel/mod_disc_files.h"
#include "mods/mod_guest_services.h"
#include "machine/mod_hooks.h"
#include "mods/mod_resident_pack.h"
#include "support/machine_fixture.h"

namespace {

// Calls the services that plugins use against freshly booted guest memory and checks return
// values, resulting RAM words and the words sent to the GPU and SPU. Most tests mix accepted calls
// with ones just past a limit, and several prefill outputs so that an untouched value is noticed.
// Counters, live options, the committed plan, the active BIOS and the service doubles are shared
// by the process, so tests that use them reset or restore them.
TEST(ModCounters, KeepsOneHundredTwentyEightNamesThenAnOverflowTotal) {
    CorvantixV4::mod_counters_reset();
    std::vector<std::string> names;
    for (int i = 0; i < 130; ++i) names.push_back("plugin.counter." + std::to_string(i));
    // Names 0 to 127 fill the table. Names 128 and 129 find no place, so their 2 + 2 go into the
    // overflow total of 4, and asking for them by name gives 0.
    for (const std::string& n : names) psx_mod_counter_add(n.c_str(), 2);
    psx_mod_counter_add(std::string("plugin.counter.5").c_str(), 3);  // same name, other storage
    EXPECT_EQ(psx_mod_counter_value("plugin.counter.5"), 5);
    EXPECT_EQ(psx_mod_counter_value("plugin.counter.127"), 2);
    EXPECT_EQ(psx_mod_counter_value("plugin.counter.128"), 0);
    EXPECT_EQ(psx_mod_counter_overflow(), 4);
    // A null name has to be tolerated without a crash.
    psx_mod_counter_add(nullptr, 1);
    CorvantixV4::mod_counters_reset();
    EXPECT_EQ(psx_mod_counter_value("plugin.counter.5"), 0);
}

TEST(ModGuestServices, LiveOptionValuesNeedAPlanAndAFittingBuffer) {
    // Tests that install a mod plan leave it committed in this process; this one starts without.
    CorvantixV4::RuntimeMods& mods = CorvantixV4::mod_runtime_state();
    const bool was_initialized = mods.initialized;
    // The whole plan is copied so that the end of the test can put it back.
    const CorvantixV4::ModResolution was_committed = mods.committed;
    mods.initialized = false;
    mods.committed = CorvantixV4::ModResolution();
    CorvantixV4::mod_clear_live_options();
    CorvantixV4::mod_set_live_option("pkg", "feat", "opt", "adaptive");
    // Nine bytes hold "adaptive" and its closing zero exactly. The old text shows whether a
    // refused call empties the buffer.
    char buf[9] = "stale";
    EXPECT_EQ(psx_mod_option_value("pkg", "feat", "opt", buf, sizeof buf), 0) << "no committed plan";
    EXPECT_STREQ(buf, "");
    const cvx_test::CommittedPlan plan;
    EXPECT_EQ(psx_mod_option_value("pkg", "feat", "opt", buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "adaptive");
    // Setting the same key again replaces the value. Its 19 characters do not fit, and the caller
    // gets an empty string instead of a shortened one that could pass for another choice.
    CorvantixV4::mod_set_live_option("pkg", "feat", "opt", "adaptive-long-value");
    EXPECT_EQ(psx_mod_option_value("pkg", "feat", "opt", buf, sizeof buf), 0) << "too long: not cut";
    EXPECT_STREQ(buf, "");
    std::snprintf(buf, sizeof buf, "stale");
    EXPECT_EQ(psx_mod_option_value("pkg", "feat", "other", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(psx_mod_option_value(nullptr, "feat", "opt", buf, sizeof buf), 0);
    // With size 0 there is no room even for the closing zero, so the call can do nothing but
    // refuse.
    EXPECT_EQ(psx_mod_option_value("pkg", "feat", "opt", buf, 0), 0);
    CorvantixV4::mod_clear_live_options();
    mods.committed = was_committed;
    mods.initialized = was_initialized;
}

TEST(ModGuestServices, DmaDeliveryStaysInsideRam) {
    cvx_test::boot_memory();
    const std::vector<uint8_t> bytes = {1, 2, 3, 4, 5, 6, 7, 8};
    struct Case {
        uint32_t address, length;
        const void* source;
        int expected;
    };
    // The second case ends exactly at the 2 MiB limit. The refused ones have an address off a word
    // boundary, a length of 6, no source, an end 4 bytes past RAM, a start just past RAM, and a
    // sum of address and length that wraps around 32 bits.
    const Case cases[] = {
        {0x80040000u, 8, bytes.data(), 1},  {0x001FFFF8u, 8, bytes.data(), 1}, {0x80040002u, 8, bytes.data(), 0},
        {0x80040000u, 6, bytes.data(), 0},  {0x80040000u, 8, nullptr, 0},      {0x801FFFFCu, 8, bytes.data(), 0},
        {0x80200000u, 4, bytes.data(), 0},  {0xFFFFFFFCu, 8, bytes.data(), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(psx_mod_dma_write_ram(c.address, c.source, c.length, 16), c.expected) << c.address;
    EXPECT_EQ(psx_read_word(0x80040000u), 0x04030201u);
    EXPECT_EQ(psx_read_word(0x80040004u), 0x08070605u);
    // This is the second word written through 0x001FFFF8, seen at its cached address. The refused
    // case at 0x801FFFFC would have put 0x04030201 here, so a partial write would show as well.
    EXPECT_EQ(psx_read_word(0x801FFFFCu), 0x08070605u);
}

TEST(ModGuestServices, GuestCallRunsTheFunctionAndRestoresTheCaller) {
    ::setenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH", "0", 1);
    cvx_test::boot_memory();
    psx_icache_reset();
    CPUState cpu;
    psx_cpu_state_init(&cpu);
    ASSERT_EQ(psx_bios_activate(&OpenBIOS_psx_bios_backend), 1);
    // v0 = a0 + a1 + a3; t0 = 7; jr ra
    const uint32_t code[] = {0x00851021u, 0x00471021u, 0x34080007u, 0x03E00008u, 0x00000000u};
    for (uint32_t i = 0; i < 5; ++i) psx_host_write_word(0x80100000u + 4 * i, code[i]);
    // The range is given as a physical address, 0x80100000 without its segment bits.
    dirty_ram_mark_executable_range(0x00100000u, sizeof code);
    // A different value in each register makes a lost or swapped restore visible. Register 29, the
    // stack pointer, then gets a real RAM address.
    for (uint32_t r = 1; r < 32; ++r) cpu.gpr[r] = 0x1000u + r;
    cpu.gpr[29] = 0x801FFF00u;
    cpu.hi = 11, cpu.lo = 12;
    const CPUState before = cpu;
    // The sum is 5 + 6 + 1000 = 1011. The third argument, 100, goes to a2, which the code does not
    // read, so a shifted argument would change the result.
    EXPECT_EQ(psx_mod_call_guest(&cpu, 0x80100000u, 0x80000F00u, 5, 6, 100, 1000), 1011u);
    for (uint32_t r = 0; r < 32; ++r) EXPECT_EQ(cpu.gpr[r], before.gpr[r]) << r;
    EXPECT_EQ(cpu.hi, 11u);
    EXPECT_EQ(cpu.lo, 12u);
    EXPECT_EQ(cpu.pc, before.pc);
    // The uncharged form gives the same answer and leaves the registers alike.
    int not_uncharged = -1;
    uint64_t counted = 99;
    EXPECT_EQ(psx_mod_call_guest_uncharged_counted(&cpu, 0x80100000u, 0x80000F00u, 1, 2, 0, 3, 1u << 20,
                                                   &not_uncharged, &counted),
              6u);
    // The starting value -1 shows that the call reports a result here; which one is left open.
    EXPECT_NE(not_uncharged, -1);
    for (uint32_t r = 0; r < 32; ++r) EXPECT_EQ(cpu.gpr[r], before.gpr[r]) << r;
    // The active BIOS is a global, so it is cleared for the tests that follow.
    psx_bios_active = nullptr;
}

TEST(ModGuestServices, HostRamWritesSplitAtWordBoundariesAndStayInsideRam) {
    cvx_test::boot_memory();
    for (uint32_t a = 0x80000000u; a < 0x80000010u; a += 4) psx_host_write_word(a, 0xEEEEEEEEu);
    const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Seven bytes from offset 2 touch three words: 1 and 2 go into the upper half of the first, 3
    // to 6 fill the second, and 7 is the low byte of the third. The 0xEE bytes around them must
    // survive.
    ASSERT_EQ(psx_mod_host_write_ram(0x80000002u, data, 7), 1);
    EXPECT_EQ(psx_read_word(0x80000000u), 0x0201EEEEu);
    EXPECT_EQ(psx_read_word(0x80000004u), 0x06050403u);
    EXPECT_EQ(psx_read_word(0x80000008u), 0xEEEEEE07u);
    const uint32_t end = 0x80000000u + g_psx_ram_size;
    // A write may end exactly at the end of RAM but not one byte later, and the end itself is
    // refused as a start even for length 0. A null source is accepted only with length 0. The
    // uncached mirror at 0xA0000000 counts as RAM.
    struct Case {
        uint32_t address, length;
        const void* data;
        int want;
    } cases[] = {{end - 8, 8, data, 1}, {end - 7, 8, data, 0}, {end, 0, data, 0},     {0xA0000000u, 4, data, 1},
                 {0xC0000000u, 4, data, 0}, {0x80000000u, 4, nullptr, 0}, {0x80000000u, 0, nullptr, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(psx_mod_host_write_ram(c.address, c.data, c.length), c.want) << std::hex << c.address << " " << c.length;
}

std::vector<uint32_t> g_gp0, g_gp1, g_spu;

TEST(ModGuestServices, ImageUploadsSendTheLibrarysGpuWords) {
    cvx_test::boot_memory();
    CorvantixV4::ModGuestServiceDoubles doubles;
    doubles.gp0 = [](uint32_t w) { g_gp0.push_back(w); };
    doubles.gp1 = [](uint32_t w) { g_gp1.push_back(w); };
    doubles.spu_dma_word = [](uint32_t w) { g_spu.push_back(w); };
    // From here on the GPU and SPU words go to the recorders above and not to the devices.
    CorvantixV4::mod_use_guest_service_doubles(&doubles);
    for (uint32_t i = 0; i < 16; ++i) psx_host_write_word(0x80020000u + 4 * i, 0x11110000u + i);

    g_gp0.clear(), g_gp1.clear();
    // 3 x 3 pixels of 16 bits are 9 halfwords, rounded up to 5 words behind the 4 command words.
    // The last data word is therefore the one with index 4.
    ASSERT_EQ(psx_mod_psyq_load_image(16, 32, 3, 3, 0x80020000u), 1);
    EXPECT_EQ(g_gp1, (std::vector<uint32_t>{0x04000000u}));
    ASSERT_EQ(g_gp0.size(), 4u + 5u);
    EXPECT_EQ(std::vector<uint32_t>(g_gp0.begin(), g_gp0.begin() + 4),
              (std::vector<uint32_t>{0x01000000u, 0xA0000000u, 16u | (32u << 16), 3u | (3u << 16)}));
    EXPECT_EQ(g_gp0.back(), 0x11110004u);

    g_gp0.clear(), g_gp1.clear();
    // 32 pixels make 16 words, a full block, and this is where the second GP1 word appears; the
    // 5-word image above went out without it.
    ASSERT_EQ(psx_mod_psyq_load_image(0, 0, 32, 1, 0x80020000u), 1);
    EXPECT_EQ(g_gp0.size(), 4u + 16u);
    EXPECT_EQ(g_gp1, (std::vector<uint32_t>{0x04000000u, 0x04000002u}));

    const uint32_t end = 0x80000000u + g_psx_ram_size;
    // 2 x 2 pixels are 2 words and just fit before the end of RAM; 2 x 3 pixels need 3.
    EXPECT_EQ(psx_mod_psyq_load_image(0, 0, 2, 2, end - 8), 1);
    EXPECT_EQ(psx_mod_psyq_load_image(0, 0, 2, 3, end - 8), 0) << "three words past two";
    // Each entry breaks one limit of the 1024 x 512 video memory: x, y, an empty width, a width
    // and a height one too large.
    for (const auto& bad : {std::vector<uint32_t>{1024, 0, 1, 1}, {0, 512, 1, 1}, {0, 0, 0, 1}, {0, 0, 1025, 1},
                            {0, 0, 1, 513}})
        EXPECT_EQ(psx_mod_psyq_load_image(bad[0], bad[1], bad[2], bad[3], 0x80020000u), 0);
    EXPECT_EQ(psx_mod_psyq_load_image(0, 0, 1, 1, 0x80020002u), 0);

    g_spu.clear();
    EXPECT_EQ(psx_mod_spu_upload(0x1000, 0x80020000u, 16, 1), 1);
    EXPECT_EQ(g_spu, (std::vector<uint32_t>{0x11110000u, 0x11110001u, 0x11110002u, 0x11110003u}));
    // The upload that worked at 0x1000 is refused at 0x1004 because of its alignment; the next one
    // is refused because 0x80004 bytes exceed the 512 KiB of sound RAM.
    EXPECT_EQ(psx_mod_spu_upload(0x1004, 0x80020000u, 16, 1), 0);
    EXPECT_EQ(psx_mod_spu_upload(0x1000, 0x80020000u, 0x80004, 1), 0);

    {
        // Host-output hooks look at a copy of the machine: nothing may change.
        const cvx_test::CommittedPlan plan;
        CorvantixV4::mod_runtime_state().netplay_plan = true;
        // The scope lasts as long as this object lives, so the calls up to the end of the block
        // run as host output.
        CorvantixV4::HostOutputDepth scope;
        ASSERT_NE(psx_mod_host_output_scope(), 0);
        // Emptied first, so that finding both still empty below proves that the refused uploads
        // sent nothing.
        g_gp0.clear(), g_spu.clear();
        const uint8_t b[4] = {};
        EXPECT_EQ(psx_mod_host_write_ram(0x80000000u, b, 4), 0);
        EXPECT_EQ(psx_mod_dma_write_ram(0x80000000u, b, 4, 0), 0);
        EXPECT_EQ(psx_mod_psyq_load_image(0, 0, 2, 2, 0x80020000u), 0);
        EXPECT_EQ(psx_mod_spu_upload(0x1000, 0x80020000u, 16, 1), 0);
        CPUState cpu{};
        EXPECT_EQ(psx_mod_call_guest(&cpu, 0x80100000u, 0x80000F00u, 0, 0, 0, 0), 0u);
        EXPECT_TRUE(g_gp0.empty() && g_spu.empty());
        std::vector<uint8_t> sector(2048);
        EXPECT_EQ(psx_mod_resident_cd_read(0x80010000u, sector.data(), 16, 1), 0);
        EXPECT_EQ(psx_mod_resident_cd_sector(16, sector.data()), 0);
        EXPECT_EQ(psx_mod_spu_sample_bank(1, sector.data(), 16), 0);
        EXPECT_EQ(psx_mod_spu_private_voice_claim(7, 1), 0);
        int not_uncharged = -1;
        EXPECT_EQ(psx_mod_call_guest_uncharged(&cpu, 0x80100000u, 0x80000F00u, 0, 0, 0, 0, 100, &not_uncharged), 0u);
        // The output changes from -1 to 0, so a refused call still sets it.
        EXPECT_EQ(not_uncharged, 0);
        EXPECT_EQ(psx_mod_spu_private_voice_active(), 0u) << "queries still answer";
        CorvantixV4::mod_runtime_state().netplay_plan = false;
    }
    // The doubles are a local of this test and must be unhooked before it returns.
    CorvantixV4::mod_use_guest_service_doubles(nullptr);
}

TEST(ModGuestServices, GuestRangesMatchTheirDigest) {
    cvx_test::boot_memory();
    // Each byte equals the low byte of its address, so the 16 bytes are 0 to 15 and Python can
    // build the same data from ranges.
    for (uint32_t a = 0x80010000u; a < 0x80010010u; ++a) psx_host_write_byte(a, static_cast<uint8_t>(a));
    std::string digest;
    cvx_test::run_command("python3 -c \"import hashlib; print(hashlib.sha256(bytes(range(0, 8)) + bytes(range(12, 16)))"
                          ".hexdigest(), end='')\"",
                          &digest);
    // Range ends are exclusive: the two cover bytes 0 to 7 and 12 to 15, hashed as one run of 12
    // bytes with the gap left out.
    const PSXGuestRange two[] = {{0x80010000u, 0x80010008u}, {0x8001000Cu, 0x80010010u}};
    EXPECT_EQ(psx_resident_guest_ranges_match(two, 2, digest.c_str()), 1);
    EXPECT_EQ(psx_resident_guest_ranges_match(two, 1, digest.c_str()), 0);
    const PSXGuestRange backwards[] = {{0x80010008u, 0x80010000u}};
    EXPECT_EQ(psx_resident_guest_ranges_match(backwards, 1, digest.c_str()), 0);
    // An empty list counts as no match, so a caller cannot get a yes without having compared guest
    // bytes.
    EXPECT_EQ(psx_resident_guest_ranges_match(two, 0, digest.c_str()), 0);
    EXPECT_EQ(psx_resident_guest_ranges_match(nullptr, 2, digest.c_str()), 0);
    EXPECT_EQ(psx_resident_guest_ranges_match(two, 2, nullptr), 0);
}

}  // namespace
