/*
 * Brings up the devices in the constructor, boots the demo disc through the scheduler, and counts
 * host frames in a vblank callback that ends the run at a chosen frame. The frame count, the stop
 * frame and the test's hook are globals shared by that callback and the methods, so one machine at
 * a time can use them. Call run_until first, as it prepares the boot and installs the callback;
 * run_more only moves the stop frame and enters the scheduler again. The CRC helpers reduce RAM,
 * VRAM and sound RAM to one number each for comparing runs.
 */
#include "support/booted_machine.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "disc/cdrom.h"
#include "dma/dma.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_vblank.h"
#include "kernel/bios_hle.h"
#include "kernel/native_bios_boot.h"
#include "machine/bios_registry.h"
#include "machine/dirty_ram.h"
#include "machine/load_delay_slot.h"
#include "machine/guest_threads.h"
#include "machine/interrupts.h"
#include "machine/memory.h"
#include "machine/scheduler.h"
#include "machine/timers.h"
#include "mdec/mdec.h"
#include "sio/sio.h"
#include "spu/spu.h"
#include "spu/spu_snapshot.h"
#include "base/hash_crc32.h"
#include "support/machine_fixture.h"

namespace cvx_test {
namespace {

const std::filesystem::path kDemoDisc = std::filesystem::path(CVX_BINARY_DIR) / "demo" / "demo.iso";

uint64_t g_frames = 0;
uint64_t g_stop_at = 0;
std::function<void(uint64_t)> g_each;

void host_frame() {
    ++g_frames;
    if (g_each) g_each(g_frames);
    // The test is >= after the increment, so a stop frame of 0 still lets one frame pass.
    if (g_frames >= g_stop_at) psx_request_return_to_lobby();  // does not return while the loop runs
}

}  // namespace

BootedMachine::BootedMachine() {
    boot_memory();
    gr_set_backend(0);
    gpu_init();
    dma_init();
    mdec_init();
    timers_init();
    sio_init();
    spu_init();
    cdrom_init(kDemoDisc.string().c_str());
    psx_cpu_state_init(&cpu);
    EXPECT_EQ(psx_bios_activate(&OpenBIOS_psx_bios_backend), 1);
    // The interrupt code gets a pointer into this object's own cpu, which the destructor must take
    // back before the object goes.
    psx_irq_set_cause_ptr(&cpu.cop0[13]);
    interrupts_init();
    g_frames = 0;
}

// Undoes the process-wide settings, so that the next test doesn't meet this machine's callback,
// hook, return request or active BIOS.
BootedMachine::~BootedMachine() {
    gpu_set_vblank_callback(nullptr);
    g_each = nullptr;
    psx_clear_return_to_lobby();
    psx_bios_hle_configure(0, 0);
    psx_irq_set_cause_ptr(nullptr);
    psx_bios_active = nullptr;
    dirty_ram_ld_delay_discard();
    interrupts_init();
}

uint32_t BootedMachine::run_until(uint64_t frame, std::function<void(uint64_t)> each_frame) {
    std::string err;
    EXPECT_TRUE(psx_prepare_native_bios_boot(cpu, kDemoDisc.string(), err)) << err;
    psx_bios_hle_configure_native();
    psx_sched_save_context(&cpu, psx_sched_current_tcb(&cpu), cpu.pc);
    g_stop_at = frame;
    g_each = std::move(each_frame);
    gpu_set_vblank_callback(host_frame);
    return psx_scheduler_run(&cpu);
}

uint32_t BootedMachine::run_more(uint64_t frames, std::function<void(uint64_t)> each_frame) {
    // The request that ended the last run has to be withdrawn before the loop is entered again.
    psx_clear_return_to_lobby();
    // Counted from the frames already passed: after a stop at 100, run_more(20) stops at 120.
    g_stop_at = g_frames + frames;
    g_each = std::move(each_frame);
    return psx_scheduler_run(&cpu);
}

uint64_t BootedMachine::frames() const { return g_frames; }

uint32_t ram_crc() { return crc32_compute(memory_get_ram_ptr(), memory_get_ram_bytes()); }
uint32_t vram_crc() {
    std::vector<uint16_t> v(1024 * 512);
    gr_vram_transfer_out(0, 0, 1024, 512, v.data());
    return crc32_compute(v.data(), v.size() * 2);
}
uint32_t spu_ram_crc() { return crc32_compute(spu_get_ram_ptr(), spu_get_ram_bytes()); }

}  // namespace cvx_test
