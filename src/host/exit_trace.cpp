#include "host/exit_trace.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include <unistd.h>

#include "core/fntrace.h"
#include "platform/atomic_file.h"

namespace {
void add(std::string& out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void add(std::string& out, const char* fmt, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (n > 0) out.append(buf, static_cast<size_t>(n) < sizeof buf ? static_cast<size_t>(n) : sizeof buf - 1);
}
}  // namespace

extern "C" int psx_host_write_exit_trace(const CPUState* cpu, const char* path) {
    if (!cpu || !path) return 0;
    // Built whole, then written beside and renamed over the old trace: a full disk leaves the old
    // one and says so, rather than an empty file.
    std::string f;
    const uint32_t sp = cpu->gpr[29];
    add(f, "{\n");
    add(f, "  \"final_pc\": \"0x%08X\",\n", cpu->pc);
    add(f, "  \"final_ra\": \"0x%08X\",\n", cpu->gpr[31]);
    add(f, "  \"final_sp\": \"0x%08X\",\n", sp);
    const uint64_t seq = g_fntrace_seq;
    add(f, "  \"fntrace_seq\": %llu,\n", static_cast<unsigned long long>(seq));
    const uint64_t n = seq < 128 ? seq : 128;
    add(f, "  \"tail\": [\n");
    for (uint64_t s = seq - n; s < seq; ++s) {
        const FntraceEntry& e = g_fntrace_ring[s % FNTRACE_RING];
        add(f,
                     "    {\"seq\":%llu,\"frame\":%u,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\","
                     "\"a0\":\"0x%08X\",\"a1\":\"0x%08X\"}%s\n",
                     static_cast<unsigned long long>(s), e.frame, e.target, e.ra, e.sp, e.a0, e.a1,
                     s + 1 < seq ? "," : "");
    }
    add(f, "  ],\n");
    add(f, "  \"stack\": [\n");
    const uint32_t base = (sp - 64u) & ~3u;  // 32-bit arithmetic: a low sp wraps around
    for (uint32_t i = 0; i < 40; ++i) {
        const uint32_t addr = base + 4u * i;
        const uint32_t val = cpu->read_word ? cpu->read_word(addr) : 0;
        add(f, "    {\"addr\":\"0x%08X\",\"val\":\"0x%08X\"}%s\n", addr, val, i + 1 < 40 ? "," : "");
    }
    add(f, "  ]\n}\n");
    std::string error;
    // The temporary carries the process id, so two copies of the program in one folder each
    // finish their own trace.
    const std::string tmp = std::string(path) + "." + std::to_string(static_cast<long>(::getpid())) + ".tmp";
    if (!cvx::platform::atomic_replace_file(path, tmp, f, &error)) {
        std::fprintf(stderr, "corvantix: exit trace %s not written: %s\n", path, error.c_str());
        return 0;
    }
    return 1;
}
