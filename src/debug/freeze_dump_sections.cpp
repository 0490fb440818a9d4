// The freeze dump sections whose rings belong to no debug-side file: the SIO PC trace (never
// recorded in this program) and the interpreter's block log.
#include "debug/freeze_dump_sections.h"

#include <cstdio>

#include "core/interp/interp_diag.h"

extern "C" {

void debug_server_freeze_dump_sio_pc_json(FILE* f, uint32_t) { std::fputs("[]", f); }

// The block log keeps only its latest record; it is printed when its stored sequence says it is
// complete (the newest one).
void debug_server_freeze_dump_dirty_block_json(FILE* f, uint32_t cap) {
    std::fputc('[', f);
    const uint64_t count = __atomic_load_n(&g_dirty_ram_block_log_seq, __ATOMIC_RELAXED);
    const DirtyRamBlockLog e = g_dirty_ram_block_log;
    if (cap > 0 && count > 0 && e.seq == count - 1)
        std::fprintf(f,
                     "{\"seq\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
                     "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"t0\":\"0x%08X\",\"t1\":\"0x%08X\",\"sp\":\"0x%08X\","
                     "\"frame\":%u}",
                     (unsigned long long)e.seq, e.target, e.ra, e.a0, e.a1, e.a2, e.a3, e.t0, e.t1, e.sp, e.frame);
    std::fputc(']', f);
}

}  // extern "C"
