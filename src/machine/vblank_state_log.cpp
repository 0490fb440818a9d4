/*
 * Writes one line of guest progress per call, so that two runs can be compared line by line. The
 * first call reads the environment variable and opens the file. Later calls either return at the
 * state test or hash the CPU record and RAM and print the line.
 */
#include "machine/vblank_state_log.h"

#include <cstddef>
#include <cstdio>
#include <string>

#include "machine/cpu_state.h"
#include "machine/interp_state.h"
#include "machine/memory.h"
#include "machine/psx_cycles.h"
#include "platform/env.h"

namespace {

int s_state = -1;  // -1 unread, 0 off, 1 on
std::FILE* s_out = nullptr;

// The seed parameter lets one hash run on over a second range: pass the first call's result as h.
uint64_t fnv(const void* p, size_t n, uint64_t h = 1469598103934665603ull) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    return h;
}

}  // namespace

extern "C" void psx_vblank_state_log(uint64_t vblank, const uint32_t* cause_reg) {
    if (s_state == 0) return;
    if (s_state < 0) {
        // Set to off before anything can fail, so an unset variable or an unwritable file is tried
        // once and not at every vblank.
        s_state = 0;
        const auto path = cvx::platform::env_get("PSX_VBLANK_STATE_LOG");
        if (!path || path->empty()) return;
        s_out = std::fopen(path->c_str(), "w");
        if (!s_out) {
            std::fprintf(stderr, "corvantix: cannot write the vblank state log '%s'\n", path->c_str());
            return;
        }
        s_state = 1;
    }
    // The interrupt controller knows the CPU record only through its Cause register, which is
    // always the record's cop0[13].
    uint64_t cpu_hash = 0;
    if (cause_reg) {
        const auto* cpu = reinterpret_cast<const CPUState*>(reinterpret_cast<const char*>(cause_reg) -
                                                             offsetof(CPUState, cop0) - 13 * sizeof(uint32_t));
        // The handler pointers are host addresses (they move between runs): everything else.
        const size_t handlers = offsetof(CPUState, read_word), after = offsetof(CPUState, muldiv_ready);
        // The inner call hashes the bytes before read_word, and its result seeds the hash from
        // muldiv_ready to the end.
        cpu_hash = fnv(reinterpret_cast<const char*>(cpu) + after, sizeof *cpu - after, fnv(cpu, handlers));
    }
    const uint8_t* ram = memory_get_ram_ptr();
    std::fprintf(s_out, "vblank=%llu cycle=%llu insns=%llu cpu=%016llx ram=%016llx\n", (unsigned long long)vblank,
                 (unsigned long long)psx_get_cycle_count(), (unsigned long long)g_dirty_ram_insns_run,
                 (unsigned long long)cpu_hash, (unsigned long long)(ram ? fnv(ram, g_psx_ram_size) : 0));
    // Flushed per line, so a run that dies still leaves its finished lines.
    std::fflush(s_out);
}
