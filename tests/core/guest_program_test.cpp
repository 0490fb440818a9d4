// Guest test programs are built by the cross assembler and wrapped into a PS-X EXE by the
// project's tool; this checks the wrapper's header and that the image lands in RAM intact.
#include <gtest/gtest.h>

#include <cstring>

#include "machine/memory.h"
#include "support/machine_fixture.h"

TEST(GuestProgram, ExeHeaderAndPlacement) {
    cvx_test::boot_memory();
    const cvx_test::GuestExe exe = cvx_test::load_guest_exe("fill_table");
    EXPECT_EQ(exe.pc, 0x80010000u);
    EXPECT_EQ(exe.text_addr, 0x80010000u);
    EXPECT_EQ(exe.text_size % 2048, 0u);
    CPUState cpu;
    psx_cpu_state_init(&cpu);
    cvx_test::place_guest_exe(exe, &cpu);
    EXPECT_EQ(cpu.pc, exe.pc);
    // lui $t0, 0x8000 is the first instruction.
    EXPECT_EQ(psx_read_word(0x80010000), 0x3C088000u);
    for (uint32_t i = 0; i < exe.text_size; i += 4) {
        uint32_t w;
        std::memcpy(&w, &exe.text[i], 4);
        ASSERT_EQ(psx_read_word(exe.text_addr + i), w) << i;
    }
}
