// Overlay shards: one small guest function (a loop of 36 instructions) run by the interpreter
// and by its hand-written shard, both through dirty_ram_dispatch and the loader's full dispatch
// decision; and the range check of a 4 KiB function with and without the page-generation
// shortcut. The shard is hand-written C compiled by gcc when the benchmark starts (no
// translated game code exists here).
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/interp_iface.h"
#include "machine/dirty_ram.h"
#include "machine/memory.h"
#include "machine/overlay_watch.h"
#include "machine/psx_cycles.h"
#include "overlay/overlay_loader.h"
#include "overlay/overlay_manifest.h"
#include "base/hash_crc32.h"

namespace {

constexpr uint32_t kEntry = 0x80100000u;
// Return address of the guest function. It is also passed to dirty_ram_dispatch, and setup() puts
// zero words there, which are MIPS nops.
constexpr uint32_t kRa = 0x80180000u;
// Adds a0 to v0 eight times, so the result is 8 * a0. The count of 36 is 2 setup instructions, 8
// passes of 4 including the delay slot, and 2 for the return. The branch offset FFFD is -3 words
// from the delay slot, which leads back to the addu.
const uint32_t kCode[] = {
    0x24020000u,  // addiu v0, zero, 0
    0x24080008u,  // addiu t0, zero, 8
    0x00441021u,  // loop: addu v0, v0, a0
    0x2508FFFFu,  // addiu t0, t0, -1
    0x1500FFFDu,  // bne t0, zero, loop
    0x00000000u,  // nop
    0x03E00008u,  // jr ra
    0x00000000u,  // nop
};

// Set only when setup() has completed, so the benchmarks share one machine and a failed setup is
// tried again by the next one.
bool s_ready = false;

// Prepares guest memory, builds the shard and its ranges file, then starts the loader on them. The
// order matters: the checksum is taken from guest RAM after the code words are written, and both
// files exist before the loader is given their root.
bool setup() {
    if (s_ready) return true;
    std::vector<unsigned char> image(PSX_BIOS_BYTES, 0);
    memory_init_image(image.data(), image.size());
    psx_cycles_reset_for_boot();
    // Written after the reset so that it stands. At the largest 64-bit value the cycle count does
    // not reach it, which keeps service work out of the measurement.
    psx_next_service_cycle = UINT64_MAX;
    for (uint32_t i = 0; i < sizeof kCode / 4; ++i) psx_write_word(kEntry + 4 * i, kCode[i]);
    for (uint32_t a = kRa; a < kRa + 16; a += 4) psx_write_word(a, 0);
    const std::filesystem::path root = std::filesystem::temp_directory_path() / "cvx_overlay_bench";
    // Starts from an empty tree, so no shard of an earlier run is left for the loader to find.
    std::filesystem::remove_all(root);
    char folder[256];
    std::snprintf(folder, sizeof folder, "%s/BENCH/gcc/linux-x64/cg19_f401f067_gc00000000_f4", root.c_str());
    std::filesystem::create_directories(folder);
    const std::string src = root.string() + "/shard.c";
    FILE* f = std::fopen(src.c_str(), "w");
    // The shard must leave the same state as the guest code: v0 = 8 * a0, t0 = 0 and pc = ra. It
    // reports 36 through the callback table, the number of instructions the interpreter would
    // execute. Change it together with kCode.
    std::fputs("#include <stdint.h>\n"
               "typedef struct { uint32_t gpr[32]; uint32_t pc; } Cpu;\n"
               "static void** cb;\n"
               "unsigned overlay_abi(void) { return 0x40028u; }\n"
               "void overlay_init(void* t) { cb = (void**)t; }\n"
               "void overlay_flush_cycles(void) {}\n"
               "void func_80100000(Cpu* c) {\n"
               "  uint32_t v0 = 0, t0 = 8;\n"
               "  do { v0 += c->gpr[4]; t0 -= 1; } while (t0 != 0);\n"
               "  c->gpr[2] = v0; c->gpr[8] = 0;\n"
               "  ((void (*)(uint32_t))cb[3])(36);\n"
               "  c->pc = c->gpr[31];\n"
               "}\n",
               f);
    // Closing flushes the source to disk before gcc reads it.
    std::fclose(f);
    const std::string so = std::string(folder) + "/80100000_00000000.so";
    if (std::system(("gcc -shared -fPIC -O2 -o " + so + " " + src).c_str()) != 0) return false;
    // 0x100000 is the offset of kEntry within RAM. The checksum covers the 32 bytes of kCode.
    const uint32_t crc = crc32_compute(memory_get_ram_ptr() + 0x100000, sizeof kCode);
    f = std::fopen((std::string(folder) + "/80100000_00000000.ranges").c_str(), "w");
    // The size is printed in hexadecimal, so the second line reads R 80100000 20.
    std::fprintf(f, "F %08X %08X\nR %08X %zX\n", kEntry, crc, kEntry, sizeof kCode);
    std::fclose(f);
    overlay_loader_init(root.c_str(), "BENCH", 0);
    s_ready = true;
    return true;
}

// Measures one guest call per pass for both variants; they differ only in the native switch, so
// the gap between them is the cost of interpreting.
void run(benchmark::State& state, bool native) {
    if (!setup()) {
        state.SkipWithError("gcc could not build the shard");
        return;
    }
    CPUState cpu;
    psx_cpu_state_init(&cpu);
    // Set explicitly on every run, because the loader is shared by the whole process and would
    // otherwise keep the previous benchmark's choice.
    overlay_loader_set_native_exec(native ? 1 : 0);
    uint64_t calls = 0;
    for (auto _ : state) {
        // The argument, return address and pc are set anew each pass, since the call itself
        // changes the CPU state.
        cpu.gpr[4] = 3;
        cpu.gpr[31] = kRa;
        cpu.pc = 0;
        dirty_ram_dispatch(&cpu, kEntry, kRa);
        ++calls;
        // 8 * 3 = 24. Checking inside the loop stops the benchmark as soon as a variant computes
        // something else.
        if (cpu.gpr[2] != 24u) {
            state.SkipWithError("wrong result");
            return;
        }
    }
    state.counters["calls_per_s"] = benchmark::Counter(static_cast<double>(calls), benchmark::Counter::kIsRate);
}

void BM_GuestFunctionInterpreted(benchmark::State& state) { run(state, false); }
void BM_GuestFunctionNativeShard(benchmark::State& state) { run(state, true); }
BENCHMARK(BM_GuestFunctionInterpreted);
BENCHMARK(BM_GuestFunctionNativeShard);

// Checks one 4 KiB range repeatedly against a checksum taken from the same RAM, so the content
// matches. The range starts at 0x120000, clear of the function at 0x100000 and the return address
// at 0x180000.
void range_check_4k(benchmark::State& state, bool shortcut) {
    if (!setup()) {
        state.SkipWithError("setup failed");
        return;
    }
    // The check takes the guest address, while the watch and the RAM pointer use the offset
    // 0x120000; all three must name the same bytes.
    const uint32_t start[1] = {0x80120000u}, len[1] = {4096};
    overlay_watch_set_range(0x120000u, 4096);
    const uint32_t crc = crc32_compute(memory_get_ram_ptr() + 0x120000, 4096);
    // The status and sum live outside the loop, so what the first check records is there for the
    // later ones; resetting them per pass would make every check a first one.
    uint8_t st = cvx_overlay::RANGE_UNCHECKED;
    uint32_t sum = 0;
    for (auto _ : state) benchmark::DoNotOptimize(cvx_overlay::range_check(start, len, 1, crc, &st, &sum, !shortcut));
    state.counters["checks_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_RangeCheck4KiB_PageGenShortcut(benchmark::State& state) { range_check_4k(state, true); }
void BM_RangeCheck4KiB_Crc(benchmark::State& state) { range_check_4k(state, false); }
BENCHMARK(BM_RangeCheck4KiB_PageGenShortcut);
BENCHMARK(BM_RangeCheck4KiB_Crc);

}  // namespace
