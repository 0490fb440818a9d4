#include "host/exit_trace.h"

#include <cstdio>

#include "core/fntrace.h"

extern "C" int psx_host_write_exit_trace(const CPUState* cpu, const char* path) {
    if (!cpu || !path) return 0;
    std::FILE* f = std::fopen(path, "wb");
    if (!f) return 0;
    const uint32_t sp = cpu->gpr[29];
    std::fprintf(f, "{\n");
    std::fprintf(f, "  \"final_pc\": \"0x%08X\",\n", cpu->pc);
    std::fprintf(f, "  \"final_ra\": \"0x%08X\",\n", cpu->gpr[31]);
    std::fprintf(f, "  \"final_sp\": \"0x%08X\",\n", sp);
    const uint64_t seq = g_fntrace_seq;
    std::fprintf(f, "  \"fntrace_seq\": %llu,\n", static_cast<unsigned long long>(seq));
    const uint64_t n = seq < 128 ? seq : 128;
    std::fprintf(f, "  \"tail\": [\n");
    for (uint64_t s = seq - n; s < seq; ++s) {
        const FntraceEntry& e = g_fntrace_ring[s % FNTRACE_RING];
        std::fprintf(f,
                     "    {\"seq\":%llu,\"frame\":%u,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\","
                     "\"a0\":\"0x%08X\",\"a1\":\"0x%08X\"}%s\n",
                     static_cast<unsigned long long>(s), e.frame, e.target, e.ra, e.sp, e.a0, e.a1,
                     s + 1 < seq ? "," : "");
    }
    std::fprintf(f, "  ],\n");
    std::fprintf(f, "  \"stack\": [\n");
    const uint32_t base = (sp - 64u) & ~3u;  // 32-bit arithmetic: a low sp wraps around
    for (uint32_t i = 0; i < 40; ++i) {
        const uint32_t addr = base + 4u * i;
        const uint32_t val = cpu->read_word ? cpu->read_word(addr) : 0;
        std::fprintf(f, "    {\"addr\":\"0x%08X\",\"val\":\"0x%08X\"}%s\n", addr, val, i + 1 < 40 ? "," : "");
    }
    std::fprintf(f, "  ]\n}\n");
    std::fclose(f);
    return 1;
}
