// A machine with the native kernel's service table reachable the way guest programs reach it:
// a test dispatch hook hands the three call vectors and the A-table stubs to
// psx_native_bios_service, and the kernel words the services read are laid out as the native
// boot lays them (device record "bu", console file records, interrupt priority table).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/bios_dispatch.h"
#include "core/interp/interp.h"
#include "machine/load_delay_slot.h"
#include "machine/interp_evidence.h"
#include "kernel/bios_hle.h"
#include "machine/bios_registry.h"
#include "machine/dirty_ram.h"
#include "machine/memory.h"
#include "kernel/native_bios_services.h"
#include "machine/psx_cycles.h"
#include "support/machine_fixture.h"

namespace nk_test {

inline uint32_t g_failed_vec = 0, g_failed_fn = 0;

// Services a kernel entry; an unavailable service ends the run (ra = 0) and is remembered.
inline int service_hook(CPUState* c, uint32_t k) {
    uint32_t vec, fn;
    if (k == 0xA0u || k == 0xB0u || k == 0xC0u) {
        vec = k;
        fn = c->gpr[9];
    } else if (k >= 0x9000u && k < 0x9000u + 12u * 192u && (k - 0x9000u) % 12u == 0) {
        vec = 0xA0u;
        fn = (k - 0x9000u) / 12u;
    } else {
        return 0;
    }
    const int r = psx_native_bios_service(c, vec, fn);
    if (r == PSX_NATIVE_SVC_UNAVAILABLE) {
        g_failed_vec = vec;
        g_failed_fn = fn;
        c->gpr[31] = 0;
    } else if (r == PSX_NATIVE_SVC_PC_CHANGED) {
        c->gpr[31] = c->pc;
    }
    return 1;
}

class NativeKernel : public ::testing::Test {
protected:
    void SetUp() override {
        cvx_test::boot_memory();
        psx_cpu_state_init(&cpu);
        ASSERT_EQ(psx_bios_activate(&OpenBIOS_psx_bios_backend), 1);
        g_psx_bios_hle_hook = service_hook;
        psx_next_service_cycle = UINT64_MAX;
        g_failed_vec = g_failed_fn = 0;
        w(0x60, 2);
        w(0x100, 0xE000);  // priority table, four empty chains
        for (uint32_t i = 0; i < 32; i += 4) w(0xE000 + i, 0);
        w(0xB180, 1);  // console descriptors 0 and 1 in use
        w(0xB1AC, 1);
        w(0xB440 + 0x00, 0xB498);
        w(0xB440 + 0x08, 128);
        const uint32_t ops[7][2] = {{0x14, 0x65}, {0x1C, 0x68}, {0x24, 0x66}, {0x28, 0x67},
                                    {0x34, 0x69}, {0x38, 0x6A}, {0x3C, 0x6D}};
        for (const auto& op : ops) w(0xB440 + op[0], 0x80009000u + 12u * op[1]);
        w(0xB498, 0x7562);
    }
    void TearDown() override {
        g_psx_bios_hle_hook = nullptr;
        psx_bios_active = nullptr;
        dirty_ram_ld_delay_discard();
    }
    static void w(uint32_t phys, uint32_t v) { psx_write_word(0x80000000u | phys, v); }
    static uint32_t r(uint32_t phys) { return psx_read_word(0x80000000u | phys); }

    // Runs a guest program from tests/guest to its end; returns what it printed.
    std::string run_program(const std::string& name) {
        const cvx_test::GuestExe exe = cvx_test::load_guest_exe(name);
        cvx_test::place_guest_exe(exe, &cpu);
        dirty_ram_mark_executable_range(exe.text_addr & 0x1FFFFFFFu, exe.text_size + 0x10000u);
        ::testing::internal::CaptureStdout();
        psx_dispatch(&cpu, cpu.pc);
        std::fflush(stdout);
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(g_failed_vec, 0u) << "unavailable service " << std::hex << g_failed_vec << ":" << g_failed_fn;
        return out;
    }
    // Calls one kernel function directly with the given arguments; returns the service result.
    int call(uint32_t vec, uint32_t fn, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0) {
        cpu.gpr[4] = a0;
        cpu.gpr[5] = a1;
        cpu.gpr[6] = a2;
        cpu.gpr[7] = a3;
        cpu.gpr[9] = fn;
        cpu.gpr[31] = 0x80010000u;
        return psx_native_bios_service(&cpu, vec, fn);
    }
    uint32_t v0() const { return cpu.gpr[2]; }

    CPUState cpu;
};

}  // namespace nk_test
