// Native kernel boot: the kernel image built in low RAM from a real disc, the refusals of
// disc values that do not fit, and a guest program that calls the kernel's event functions
// through the scheduler loop with no BIOS code at all (the ROM image is all zeros).
#include <gtest/gtest.h>

#include <cstring>

#include "machine/load_delay_slot.h"
#include "machine/interp_evidence.h"
#include "disc/disc_boot_image.h"
#include "disc/disc_fixture.h"
#include "kernel/bios_hle.h"
#include "machine/bios_registry.h"
#include "machine/guest_threads.h"
#include "machine/interrupts.h"
#include "machine/memory.h"
#include "kernel/native_bios_boot.h"
#include "machine/psx_cycles.h"
#include "machine/scheduler.h"
#include "machine/traps.h"
#include "support/machine_fixture.h"

namespace {

// The size request is cleared first and the 8 MiB one made before memory_init, so that a size left
// by an earlier test cannot carry over and the new one is in place when memory is set up. The ROM
// image is 512 KiB of zeros, so whatever a test finds in low RAM did not come from a BIOS.
void boot_zero_bios(bool ram_8mb = false) {
    cvx_test::TempDir dir;
    const auto path = dir / "zero_bios.bin";
    cvx_test::write_file(path, std::vector<uint8_t>(512u * 1024u, 0));
    psx_ram_reset_size_request();
    if (ram_8mb) psx_mod_set_main_ram_8mb(1);
    memory_init(path.c_str());
    psx_cycles_reset_for_boot();
}

// Reads a kernel word by physical address through KSEG0: w(0x80) reads 0x80000080.
uint32_t w(uint32_t phys) { return psx_read_word(0x80000000u | phys); }

// Starts a test on zeroed memory with the CPU state, BIOS backend and interrupt state set up. The
// interrupt code is given a pointer into this fixture's own cpu (cop0[13], the Cause register), so
// TearDown must take it back before the fixture is destroyed.
class NativeBoot : public ::testing::Test {
protected:
    void SetUp() override {
        boot_zero_bios();
        psx_cpu_state_init(&cpu);
        ASSERT_EQ(psx_bios_activate(&OpenBIOS_psx_bios_backend), 1);
        psx_irq_set_cause_ptr(&cpu.cop0[13]);
        interrupts_init();
    }
    void TearDown() override {
        psx_bios_hle_configure(0, 0);
        psx_irq_set_cause_ptr(nullptr);
        psx_bios_active = nullptr;
        dirty_ram_ld_delay_discard();
        interrupts_init();
        psx_ram_reset_size_request();
    }
    // A disc whose boot file is the named guest program.
    std::string make_guest_disc(const cvx_test::TempDir& dir, const std::string& guest, const std::string& cnf) {
        const std::string exe = std::string(CVX_GUEST_DIR) + "/" + guest + ".exe";
        // The single quotes keep the spaces, semicolon and backslashes of the SYSTEM.CNF text
        // together as one argument. A guest path or cnf that itself holds a single quote would
        // break this.
        const std::string opts = "--file-from 'ABCD_123.45=" + exe + "' --cnf '" + cnf + "'";
        if (disc_test::make_disc(dir.path(), opts) == 0) return {};
        return (dir / "disc.cue").string();
    }
    CPUState cpu;
};

TEST_F(NativeBoot, DiscBootBuildsTheKernelImageAndEntersTheExecutable) {
    cvx_test::TempDir dir;
    const std::string disc =
        make_guest_disc(dir, "nk_events", "BOOT = cdrom:\\\\ABCD_123.45;1\\nTCB = 4\\nEVENT = 10\\nSTACK = 801FFF00\\n");
    ASSERT_FALSE(disc.empty());
    const cvx_test::GuestExe exe = cvx_test::load_guest_exe("nk_events");
    // A0 stubs are 12 bytes each from 0x9000, so slot 0x9D lies at 0x9000 + 12 x 0x9D = 0x975C.
    // Its table entry points to 0x8000A180 instead, and the marker must survive the boot.
    psx_host_write_word(0x975Cu, 0xDEADBEEFu);  // the A0:9D stub slot is never written

    // Starts non-empty to show that a successful boot clears the message.
    std::string err = "stale";
    ASSERT_TRUE(psx_prepare_native_bios_boot(cpu, disc, err)) << err;
    EXPECT_TRUE(err.empty());

    // Vectors, tables of tables and the pointers into the table area.
    EXPECT_EQ(w(0x60), 2u);
    // These two words are lui k0, 0x8001 and addiu k0, k0, -0x6000, which give 0x8000A000, the
    // address also expected in the word at 0x698.
    EXPECT_EQ(w(0x80), 0x3C1A8001u);
    EXPECT_EQ(w(0x84), 0x275AA000u);
    // The three call vectors are MIPS jumps whose low 26 bits hold the target divided by 4: 0x23C0
    // x 4 = 0x8F00 for A0, then 0x8F20 for B0 and 0x8F40 for C0.
    EXPECT_EQ(w(0xA0), 0x080023C0u);
    EXPECT_EQ(w(0xB0), 0x080023C8u);
    EXPECT_EQ(w(0xC0), 0x080023D0u);
    EXPECT_EQ(w(0x114), 4u * 192u);
    EXPECT_EQ(w(0x120), 0xE324u) << "4 x 192 + 0xE024";
    // SYSTEM.CNF counts are hexadecimal, so EVENT = 10 means 16 event blocks of 28 bytes.
    EXPECT_EQ(w(0x124), 16u * 28u);
    // Function tables and stubs.
    EXPECT_EQ(w(0x200), 0x80009000u);
    EXPECT_EQ(w(0x200 + 4 * 0x9D), 0x8000A180u);
    EXPECT_EQ(w(0xA180), 0x3C020001u);
    EXPECT_EQ(w(0x975C), 0xDEADBEEFu);
    // B0 stubs are also 12 bytes, from 0x9900. The one for 0x0B loads the function number into t1
    // and jumps to 0x2384 x 4 = 0x8E10.
    EXPECT_EQ(w(0x500 + 4 * 0x0B), 0x80009900u + 12u * 0x0B);
    EXPECT_EQ(w(0x9900 + 12 * 0x0B), 0x2409000Bu);
    EXPECT_EQ(w(0x9900 + 12 * 0x0B + 4), 0x08002384u);
    EXPECT_EQ(w(0x698), 0x8000A000u);
    // The second instruction of the B0 dispatcher is lw t0, 0x500(t0), which ties it to the B0
    // table at 0x500.
    EXPECT_EQ(w(0x8F20 + 4), 0x8D080500u);
    // Chains: priority 1 holds nodes 3, 2, 1, 0; priority 0 node 5; priority 3 node 4.
    EXPECT_EQ(w(0xE000), 0xB550u);
    EXPECT_EQ(w(0xE008), 0xB530u);
    EXPECT_EQ(w(0xB530), 0xB520u);
    EXPECT_EQ(w(0xB520), 0xB510u);
    EXPECT_EQ(w(0xB510), 0xB500u);
    EXPECT_EQ(w(0xB500), 0u);
    EXPECT_EQ(w(0xE010), 0u);
    EXPECT_EQ(w(0xE018), 0xB540u);
    EXPECT_EQ(w(0xB544), 0u) << "the default handler has no handler routine";
    EXPECT_EQ(w(0xB564), 0x8000A150u);
    // Threads and the five CD-ROM events.
    EXPECT_EQ(w(0xE020), 0xE024u);
    // The first word of a thread block is its state: 0x4000 for the thread in use, 0x1000 for a
    // free one. The next block follows 192 bytes on.
    EXPECT_EQ(w(0xE024), 0x4000u);
    EXPECT_EQ(w(0xE024 + 192), 0x1000u);
    const uint32_t specs[5] = {0x10, 0x20, 0x40, 0x80, 0x8000};
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(w(0xE324 + 28 * i), 0xF0000003u);
        EXPECT_EQ(w(0xE324 + 28 * i + 8), specs[i]);
        EXPECT_EQ(w(0xB680 + 4 * i), 0xF1000000u + i);
    }
    EXPECT_EQ(w(0xE324 + 28 * 5 + 4), 0u) << "the sixth event is free";
    EXPECT_EQ(w(0xB098), 0x801FFF00u);
    char name[24] = {};
    for (uint32_t i = 0; i < 23; ++i) name[i] = static_cast<char>(psx_read_byte(0x8000B0B0u + i));
    EXPECT_STREQ(name, "Corvantix native kernel");
    EXPECT_EQ(w(0xB454), 0x80009000u + 12u * 0x65);
    // The executable and the CPU.
    for (uint32_t i = 0; i < exe.text_size; i += 4) {
        uint32_t word;
        std::memcpy(&word, &exe.text[i], 4);
        ASSERT_EQ(psx_read_word(exe.text_addr + i), word) << i;
    }
    EXPECT_EQ(cpu.pc, exe.pc);
    EXPECT_EQ(cpu.gpr[4], 1u);
    EXPECT_EQ(cpu.gpr[28], exe.gp);
    EXPECT_EQ(cpu.gpr[29], 0x801FFF00u);
    EXPECT_EQ(cpu.gpr[30], 0x801FFF00u);
    EXPECT_EQ(cpu.gpr[31], 0x8000A104u);
    // Status has bit 30 (coprocessor 2 usable) and bit 10 (the hardware interrupt line unmasked)
    // set, but bit 0 clear, so no interrupt is taken until the program enables them.
    EXPECT_EQ(cpu.cop0[12], 0x40000400u);
}

TEST_F(NativeBoot, GuestProgramUsesTheKernelEventsThroughTheSchedulerLoop) {
    cvx_test::TempDir dir;
    const std::string disc =
        make_guest_disc(dir, "nk_events", "BOOT = cdrom:\\\\ABCD_123.45;1\\nTCB = 4\\nEVENT = 10\\nSTACK = 801FFF00\\n");
    ASSERT_FALSE(disc.empty());
    std::string err;
    ASSERT_TRUE(psx_prepare_native_bios_boot(cpu, disc, err)) << err;
    psx_bios_hle_configure_native();
    EXPECT_STREQ(psx_bios_hle_backend_name(), "HLE (native kernel)");
    // The entry pc and the prepared registers are stored in the current thread's block before the
    // scheduler loop starts.
    psx_sched_save_context(&cpu, psx_sched_current_tcb(&cpu), cpu.pc);
    psx_host_write_word(0x1F801074u, 1u);  // vblank in I_MASK, as the kernel's start-up leaves it

    const uint64_t start = psx_get_cycle_count();
    EXPECT_EQ(psx_scheduler_run(&cpu), 0u);

    const uint32_t out = 0x80100000u;
    // The end marker is checked first, since the other result words mean little if the guest
    // stopped early.
    EXPECT_EQ(psx_read_word(out + 28), 0x600Du) << "the program ran to its end";
    EXPECT_EQ(psx_read_word(out + 0), 0xF1000005u) << "first free block after the CD-ROM events";
    EXPECT_EQ(psx_read_word(out + 4), 0u) << "enabled, not yet delivered";
    EXPECT_EQ(psx_read_word(out + 8), 1u) << "delivered";
    EXPECT_EQ(psx_read_word(out + 12), 0u) << "TestEvent consumed the delivery";
    EXPECT_EQ(psx_read_word(out + 16), 0xF1000006u);
    EXPECT_EQ(psx_read_word(out + 20), 0xF1000007u);
    EXPECT_EQ(psx_read_word(out + 24), 4u) << "each WaitEvent returned 1";
    // One vblank per frame: the handler event counted every frame the waits spanned.
    const uint32_t frames = psx_read_word(out + 32);
    EXPECT_GE(frames, 4u);
    EXPECT_LE(frames, 5u);
    const uint64_t elapsed = psx_get_cycle_count() - start;
    // Four vblanks enclose just three full periods, as the run may start at any point within a
    // frame. Five of them fit in fewer than six periods, which gives the upper bound.
    EXPECT_GE(elapsed, 3u * static_cast<uint64_t>(g_psx_vblank_cycles));
    EXPECT_LT(elapsed, 6u * static_cast<uint64_t>(g_psx_vblank_cycles));
    EXPECT_EQ(psx_get_in_exception(), 0);
    // The calls were recorded; the ring's newest entries are native WaitEvents.
    ASSERT_GT(psx_hle_ring_seq(), 0u);
    // The sequence number is one past the newest entry, hence the subtraction, and the check above
    // keeps it from wrapping at zero.
    const PsxHleRingEntry* last = psx_hle_ring_entry(psx_hle_ring_seq() - 1);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->route, PSX_HLE_ROUTE_NATIVE);
}

// One refused boot: the SYSTEM.CNF values, the executable's header values, the number of text
// bytes really read, and the exact message expected.
struct BadBoot {
    const char* what;
    uint32_t tcb, event, stack;
    uint32_t text_addr, text_size, bss_addr, bss_size;
    uint32_t bytes_read;
    const char* error;
};

constexpr const char* kTables = "SYSTEM.CNF kernel tables do not fit in native kernel RAM";
constexpr const char* kPlace = "disc executable or initial stack lies outside contiguous game RAM";
constexpr const char* kRead = "cannot read a valid disc boot executable and SYSTEM.CNF";

TEST_F(NativeBoot, RefusesDiscValuesThatDoNotFitAndLeavesRamAndCpuAlone) {
    // The table area holds 0x2000 bytes. Five threads and 258 events need 960 + 7224 + 36 = 8220,
    // which is 28 too many. The wrapping counts would look small in 32 bits: 0x15555556 x 192
    // leaves 128 and 0x24924925 x 28 leaves 12. Likewise bss at 0x80010000 with size 0xFFFFFFF0
    // would seem to end at 0x8000FFF0. Four events fail because the kernel takes five for the
    // CD-ROM.
    const BadBoot cases[] = {
        {"four events", 4, 4, 0x801FFF00, 0x80010000, 16, 0, 0, 16, kTables},
        {"no thread", 0, 16, 0x801FFF00, 0x80010000, 16, 0, 0, 16, kTables},
        {"one byte too many tables", 5, 258, 0x801FFF00, 0x80010000, 16, 0, 0, 16, kTables},
        {"counts that wrap in 32 bits", 0x15555556, 16, 0x801FFF00, 0x80010000, 16, 0, 0, 16, kTables},
        {"event count that wraps", 1, 0x24924925, 0x801FFF00, 0x80010000, 16, 0, 0, 16, kTables},
        {"text in the kernel's 64 KiB", 4, 16, 0x801FFF00, 0x8000F800, 16, 0, 0, 16, kPlace},
        {"text misaligned", 4, 16, 0x801FFF00, 0x80010002, 16, 0, 0, 16, kPlace},
        {"empty text", 4, 16, 0x801FFF00, 0x80010000, 0, 0, 0, 16, kPlace},
        {"text in KSEG2", 4, 16, 0x801FFF00, 0xC0010000, 16, 0, 0, 16, kPlace},
        {"text past RAM end", 4, 16, 0x801FFF00, 0x801FFFF8, 16, 0, 0, 16, kPlace},
        {"bss past 2 MiB", 4, 16, 0x801FFF00, 0x80010000, 16, 0x801F0000, 0x20000, 16, kPlace},
        {"bss size wraps", 4, 16, 0x801FFF00, 0x80010000, 16, 0x80010000, 0xFFFFFFF0, 16, kPlace},
        {"bss misaligned", 4, 16, 0x801FFF00, 0x80010000, 16, 0x80020001, 4, 16, kPlace},
        {"stack misaligned", 4, 16, 0x801FFF02, 0x80010000, 16, 0, 0, 16, kPlace},
        {"stack zero", 4, 16, 0, 0x80010000, 16, 0, 0, 16, kPlace},
        {"stack in the kernel area", 4, 16, 0x80008000, 0x80010000, 16, 0, 0, 16, kPlace},
        {"text larger than the file", 4, 16, 0x801FFF00, 0x80010000, 0x100000, 0, 0, 16, kRead},
    };
    // Non-zero filler, so that text copied by a refused boot would show at 0x80010000.
    std::vector<uint8_t> text(16, 0xAB);
    for (const BadBoot& c : cases) {
        SCOPED_TRACE(c.what);
        PsxDiscBootHeader h;
        h.initial_pc = 0x80010000;
        h.text_addr = c.text_addr;
        h.text_size = c.text_size;
        h.bss_addr = c.bss_addr;
        h.bss_size = c.bss_size;
        PsxDiscSystemConfig cnf;
        cnf.tcb = c.tcb;
        cnf.event = c.event;
        cnf.stack = c.stack;
        // The CPU is reset for each case but RAM is not, so a stray write by one case also fails
        // those after it.
        psx_cpu_state_init(&cpu);
        std::string err;
        EXPECT_FALSE(psx_native_bios_boot_from(cpu, h, cnf, text.data(), c.bytes_read, err));
        EXPECT_EQ(err, c.error);
        EXPECT_EQ(cpu.pc, 0u);
        EXPECT_EQ(cpu.gpr[31], 0u);
        EXPECT_EQ(w(0x80), 0u);
        EXPECT_EQ(w(0xE000), 0u);
        EXPECT_EQ(psx_read_word(0x80010000u), 0u);
    }
}

TEST_F(NativeBoot, LargestTablesEndAtTheTopOfTheKernelArea) {
    psx_host_write_word(0x10000u, 0x5A5A5A5Au);
    std::vector<uint8_t> text(16, 0);
    PsxDiscBootHeader h;
    // The text is placed away from 0x80010000 so that copying it cannot overwrite the marker just
    // past the table area.
    h.initial_pc = h.text_addr = 0x80020000u;
    h.text_size = 16;
    PsxDiscSystemConfig cnf;
    cnf.tcb = 5;
    cnf.event = 257;  // 5 x 192 + 257 x 28 + 36 = 0x2000
    cnf.stack = 0x801FFF00u;
    psx_host_write_word(0xFFFCu, 0xFFFFFFFFu);
    std::string err;
    ASSERT_TRUE(psx_native_bios_boot_from(cpu, h, cnf, text.data(), 16, err)) << err;
    EXPECT_EQ(w(0xFFFC), 0u) << "zeroed: the last word of the table area";
    // Start plus size of the event table: 0xE024 + 5 x 192 = 0xE3E4, and 257 x 28 = 0x1C1C more
    // reaches 0x10000 exactly.
    EXPECT_EQ(w(0x120) + w(0x124), 0x10000u);
    EXPECT_EQ(psx_read_word(0x80010000u), 0x5A5A5A5Au) << "nothing is written past the table area";

    // Exactly five events: all are the CD-ROM events.
    cnf.tcb = 1;
    cnf.event = 5;
    ASSERT_TRUE(psx_native_bios_boot_from(cpu, h, cnf, text.data(), 16, err)) << err;
    for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(w(0xE024 + 192 + 28 * i + 4), 0x2000u);
}

// The bss ends at 0x80210000, 64 KiB past 2 MiB, so the same header is refused with the default
// RAM and accepted with 8 MiB. This test does not use the fixture because the size has to be
// chosen before memory is set up.
TEST(NativeBootRam, BssBeyondTwoMegabytesNeedsTheLargerRam) {
    PsxDiscBootHeader h;
    h.initial_pc = h.text_addr = 0x80010000u;
    h.text_size = 16;
    h.bss_addr = 0x801F0000u;
    h.bss_size = 0x20000u;
    PsxDiscSystemConfig cnf;
    std::vector<uint8_t> text(16, 1);
    for (const bool big : {false, true}) {
        boot_zero_bios(big);
        CPUState cpu;
        psx_cpu_state_init(&cpu);
        std::string err;
        EXPECT_EQ(psx_native_bios_boot_from(cpu, h, cnf, text.data(), 16, err), big) << err;
        if (big) {
            // The word at 0x60 holds the RAM size in MiB; the default boot leaves 2 there.
            EXPECT_EQ(psx_read_word(0x80000060u), 8u);
        }
    }
    // With no TearDown here, the 8 MiB request has to be dropped by hand or it would outlive the
    // test.
    psx_ram_reset_size_request();
}

TEST_F(NativeBoot, UnreadableDiscOrSystemCnfIsRefused) {
    cvx_test::TempDir dir;
    // SYSTEM.CNF values are hexadecimal: "zz" is malformed.
    ASSERT_NE(disc_test::make_disc(dir.path(), "--cnf 'BOOT = cdrom:\\\\ABCD_123.45;1\\nTCB = zz\\n'"), 0u);
    std::string err, why;
    // The fixed message goes to err, while the optional last argument receives the disc path and
    // the precise reason.
    EXPECT_FALSE(psx_prepare_native_bios_boot(cpu, (dir / "disc.cue").string(), err, &why));
    EXPECT_EQ(err, kRead);
    EXPECT_EQ(why, "disc " + (dir / "disc.cue").string() + ": SYSTEM.CNF has a malformed TCB, EVENT or STACK value");
    EXPECT_EQ(w(0x80), 0u);
    EXPECT_FALSE(psx_prepare_native_bios_boot(cpu, (dir / "missing.cue").string(), err, &why));
    EXPECT_EQ(err, kRead);
    // A result of 0 from rfind with start 0 means the text begins with this prefix; whatever
    // follows it is left open.
    EXPECT_EQ(why.rfind("disc " + (dir / "missing.cue").string() + ": no boot executable could be read", 0), 0u) << why;
    EXPECT_EQ(cpu.pc, 0u);
}

}  // namespace
