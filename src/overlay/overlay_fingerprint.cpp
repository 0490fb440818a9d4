// The register fingerprint log (PSX_OVERLAY_FP_LOG): for every native overlay call, the input
// and output registers and their CRC-32 fingerprints, kept in a ring of 65536 records and
// written out as JSON on request.
#include "overlay/overlay_fingerprint.h"

#include <cstdio>
#include <cstring>

#include "machine/psx_cycles.h"
#include "platform/env.h"
#include "base/hash_crc32.h"

namespace {

struct Record {
    uint64_t seq, cycle;
    uint32_t addr, in_fp, out_fp, native;
    uint32_t in_regs[34], out_regs[34];
};

// Must stay a power of two, since slots are chosen by masking with kRing - 1.
constexpr uint32_t kRing = 65536;
Record* s_ring = nullptr;  // allocated on first use: 17 MiB only when the log is on
uint64_t s_seq = 0;
int s_enabled = -1;

// r0 is left out because it always reads zero on this CPU, which leaves 33 registers of 4 bytes,
// 132 in all. Shifting the bytes out fixes their order whatever the host.
uint32_t crc_of(const uint32_t* regs34) {
    uint8_t bytes[132];
    for (int i = 1; i < 34; ++i)
        for (int b = 0; b < 4; ++b) bytes[(i - 1) * 4 + b] = static_cast<uint8_t>(regs34[i] >> (8 * b));
    return crc32_compute(bytes, sizeof bytes);
}

}  // namespace

extern "C" {

void overlay_regs_snap(const CPUState* cpu, uint32_t out[34]) {
    std::memcpy(out, cpu->gpr, 32 * sizeof(uint32_t));
    out[32] = cpu->hi;
    out[33] = cpu->lo;
}

uint32_t overlay_regs_crc(const CPUState* cpu) {
    uint32_t r[34];
    overlay_regs_snap(cpu, r);
    return crc_of(r);
}

int overlay_fp_enabled(void) {
    if (s_enabled < 0) s_enabled = cvx::platform::env_flag_set_and_nonzero("PSX_OVERLAY_FP_LOG") ? 1 : 0;
    return s_enabled;
}

void overlay_fp_set_enabled(int on) { s_enabled = on ? 1 : 0; }

// Called after the native run: the caller took the input registers beforehand with
// overlay_regs_snap(), and the outputs are read from the CPU record now. If the ring cannot be
// allocated the call goes unrecorded.
void overlay_fp_log(uint32_t pc, const uint32_t in[34], const CPUState* cpu, int native) {
    if (!s_ring) {
        s_ring = new (std::nothrow) Record[kRing];
        if (!s_ring) return;
    }
    Record& r = s_ring[s_seq & (kRing - 1)];
    r.seq = ++s_seq;
    r.addr = pc & 0x1FFFFFFFu;
    r.cycle = psx_get_cycle_count();
    r.native = native ? 1u : 0u;
    std::memcpy(r.in_regs, in, sizeof r.in_regs);
    overlay_regs_snap(cpu, r.out_regs);
    r.in_fp = crc_of(r.in_regs);
    r.out_fp = crc_of(r.out_regs);
}

int overlay_loader_write_fp_file(const char* path) {
    std::FILE* f = path ? std::fopen(path, "w") : nullptr;
    if (!f) return -1;
    const uint64_t n = s_seq < kRing ? s_seq : kRing;
    std::fputs("[", f);
    for (uint64_t k = 0; k < n; ++k) {
        // Starts at the oldest record. After 65540 calls n is 65536, so the first slot read is 4,
        // holding sequence number 5; slots 0 to 3 were overwritten. With no calls the loop is
        // skipped and the unallocated ring is not touched.
        const Record& r = s_ring[(s_seq - n + k) & (kRing - 1)];
        std::fprintf(f,
                     "%s{\"seq\":%llu,\"cycle\":%llu,\"addr\":\"0x%08X\",\"in\":\"0x%08X\",\"out\":\"0x%08X\","
                     "\"native\":%u,\"in_regs\":[",
                     k ? ",\n" : "", static_cast<unsigned long long>(r.seq), static_cast<unsigned long long>(r.cycle),
                     r.addr, r.in_fp, r.out_fp, r.native);
        for (int i = 0; i < 34; ++i) std::fprintf(f, "%s\"0x%08X\"", i ? "," : "", r.in_regs[i]);
        std::fputs("],\"out_regs\":[", f);
        for (int i = 0; i < 34; ++i) std::fprintf(f, "%s\"0x%08X\"", i ? "," : "", r.out_regs[i]);
        std::fputs("]}", f);
    }
    std::fputs("]\n", f);
    // Closing writes out buffered data, so a full disk may show up only here.
    const bool ok = std::fclose(f) == 0;
    return ok ? static_cast<int>(n) : -1;
}

}  // extern "C"
