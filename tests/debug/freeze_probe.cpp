// A small program the freeze-diagnostics test starts: its main thread plays the emulator thread
// and then gets stuck in a known way, so the heartbeat's dumps and the host sampler can be
// checked against functions whose names addr2line resolves.
//   freeze_probe hard   : no frame ever advances; the thread sleeps in hang_here()
//   freeze_probe spin   : frames advance while the thread spins in spin_here() with the guest
//                         counters unchanged
//   freeze_probe fatal  : a fatal stop on the main thread
//   freeze_probe sample <port> : the host sampler is started while spin_here() spins for 500 ms,
//                         then the debug server answers until a client sends quit, the thread
//                         spinning between polls; the sampler may only interrupt this thread
//                         once a client asked
//   freeze_probe sample_signal <port> : the same where the kernel does not sample threads for
//                         us
//   freeze_probe race   : every diagnostic thread runs for three seconds while this thread
//                         writes the counters they read, then the process exits (the
//                         ThreadSanitizer build reports any race)
//   freeze_probe guest  : the same, with the interpreter running a guest loop of loads, stores
//                         and branches as the writer: the real store PC, instruction, block
//                         and cycle counters and the dispatcher's current function
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine/crash_trace.h"
#include "machine/debug_hooks.h"
#include "debug/debug_server.h"
#include "machine/native_contract.h"
#include "debug/freeze_heartbeat.h"
#include "debug/guest_cycle_profile.h"
#include "debug/phase_sampler.h"
#include "machine/host_profiler.h"
#include "debug/main_thread_probe.h"
#include "core/interp/interp.h"
#include "core/interp_iface.h"
#include "machine/dirty_ram.h"
#include "machine/memory.h"
#include "machine/interrupt_diag.h"
#include "machine/psx_cycles.h"

namespace {

// A frame the guest takes: the host's frame counter and the guest's vblank count both move (the
// watchdog classifies from the guest's).
void advance_frame() {
    __atomic_store_n(&s_frame_count, s_frame_count + 1, __ATOMIC_RELAXED);
    __atomic_store_n(&g_vblank_deliver_count, g_vblank_deliver_count + 1, __ATOMIC_RELAXED);
}

// A zero BIOS image and a guest loop of loads, adds, stores and a branch at 0x80100000, run
// through the interpreter's dispatch fallback.
void boot_guest_loop() {
    // One file per process: the plain and the ThreadSanitizer probes run side by side.
    char path[64];
    std::snprintf(path, sizeof path, "/tmp/cvx_freeze_probe_bios_%d.bin", static_cast<int>(getpid()));
    FILE* f = std::fopen(path, "wb");
    static const unsigned char zeros[4096] = {};
    for (int i = 0; i < 128; ++i) std::fwrite(zeros, 1, sizeof zeros, f);
    std::fclose(f);
    memory_init(path);
    std::remove(path);
    psx_cycles_reset_for_boot();
    const uint32_t code[] = {
        0x3C088012u,  // lui   t0, 0x8012
        0x24090000u,  // addiu t1, zero, 0
        0x240A03E8u,  // addiu t2, zero, 1000
        0x8D0B0000u,  // loop: lw t3, 0(t0)
        0x01696021u,  // addu  t4, t3, t1
        0xAD0C0004u,  // sw    t4, 4(t0)
        0x25290001u,  // addiu t1, t1, 1
        0x152AFFFCu,  // bne   t1, t2, loop
        0x00000000u,  // nop
        0x08040001u,  // j     0x80100004
        0x00000000u,  // nop
    };
    for (uint32_t i = 0; i < sizeof code / 4; ++i) psx_write_word(0x80100000u + 4 * i, code[i]);
    dirty_ram_mark_executable_range(0x100000u, sizeof code);
}

void start_diagnostic_threads() {
    guest_cycle_profile_install();
    host_sampler_start();
    phase_sampler_start();
    freeze_heartbeat_start("psx-runtime");
}

}  // namespace

extern "C" __attribute__((noinline)) void hang_here() {
    for (;;) pause();
}

extern "C" __attribute__((noinline)) void spin_here(double seconds, bool frames) {
    const auto t0 = std::chrono::steady_clock::now();
    auto last = t0;
    volatile uint64_t sink = 0;
    while (seconds <= 0 || std::chrono::steady_clock::now() - t0 < std::chrono::duration<double>(seconds)) {
        for (int i = 0; i < 1000; ++i) sink = sink + static_cast<uint64_t>(i);
        const auto now = std::chrono::steady_clock::now();
        if (frames && now - last > std::chrono::milliseconds(5)) {
            advance_frame();
            last = now;
        }
    }
}

int main(int argc, char** argv) {
    psx_crash_trace_install_handlers();
    if (argc < 2) return 2;
    const char* mode = argv[1];
    const bool signal_only = std::strcmp(mode, "sample_signal") == 0;
    if (signal_only || std::strcmp(mode, "sample") == 0) {
        if (argc < 3) return 2;
        if (signal_only) main_thread_probe_refuse_ip_events_for_test();
        host_sampler_start();
        spin_here(0.5, false);
        debug_server_init(std::atoi(argv[2]));
        std::printf("ready\n");
        std::fflush(stdout);
        for (;;) {
            debug_server_poll();
            spin_here(0.005, false);
        }
    }
    if (std::strcmp(mode, "guest") == 0) {
        boot_guest_loop();
        start_diagnostic_threads();
        CPUState cpu;
        psx_cpu_state_init(&cpu);
        cpu.pc = 0x80100000u;
        const uint64_t insns = g_dirty_ram_insns_run;
        const auto t0 = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - t0 < std::chrono::seconds(3)) {
            dirty_ram_dispatch(&cpu, cpu.pc, 0);  // yields at the interpreter's instruction guard
            advance_frame();
            gcp_record(cpu.pc, 1);
        }
        std::printf("done insns=%llu cycles=%llu\n", (unsigned long long)(g_dirty_ram_insns_run - insns),
                    (unsigned long long)psx_cycle_count);
        return 0;
    }
    if (std::strcmp(mode, "race") == 0) {
        start_diagnostic_threads();
        const auto t0 = std::chrono::steady_clock::now();
        uint32_t fn = 0x80010000u;
        while (std::chrono::steady_clock::now() - t0 < std::chrono::seconds(3)) {
            advance_frame();
            fn += 4;
            __atomic_store_n(&g_debug_current_func_addr, fn, __ATOMIC_RELAXED);
            __atomic_store_n(&g_psx_last_fn_entry, fn, __ATOMIC_RELAXED);
            gcp_record(fn, 1);
            host_span_record(HOST_SPAN_MOD_WORK, 0, 60, fn);
            host_frame_stamp(s_frame_count, 0, 0);
            usleep(500);
        }
        std::printf("done\n");
        return 0;
    }
    freeze_heartbeat_start("psx-runtime");
    if (std::strcmp(mode, "fatal") == 0) {
        usleep(300000);
        psx_fatal_halt("freeze probe fatal stop");
    }
    // From the start the thread is stuck: no frame ever advances (a hard freeze), or frames
    // advance while the guest counters stay the same (a spin).
    __atomic_store_n(&g_debug_current_func_addr, 0x80012345u, __ATOMIC_RELAXED);
    std::printf("stuck\n");
    std::fflush(stdout);
    if (std::strcmp(mode, "hard") == 0) hang_here();
    spin_here(0, true);
    return 0;
}
