/* Register fingerprints of native overlay calls: a ring of the last 65536 calls (on with
 * PSX_OVERLAY_FP_LOG), written as a JSON array for comparing runs. */
#ifndef CVX_OVERLAY_OVERLAY_FINGERPRINT_H
#define CVX_OVERLAY_OVERLAY_FINGERPRINT_H

#include <stdint.h>

#include "machine/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* r0..r31, hi, lo of a CPU record. */
void overlay_regs_snap(const CPUState* cpu, uint32_t out[34]);
/* CRC-32 of r1..r31, hi, lo as 132 little-endian bytes. */
uint32_t overlay_regs_crc(const CPUState* cpu);
int overlay_fp_enabled(void);
void overlay_fp_set_enabled(int on);
void overlay_fp_log(uint32_t pc, const uint32_t in[34], const CPUState* cpu, int native);
/* Writes the log (oldest first); the number of records, or -1 when the file cannot be made. */
int overlay_loader_write_fp_file(const char* path);

#ifdef __cplusplus
}
#endif

#endif
