/* The geometry coprocessor (COP2) as translated code and the interpreter reach it: register
 * moves in their stored and read forms, command execution with its busy period, and the note
 * made after an SWC2 of a screen register. Emulation thread only. */
#ifndef CVX_GTE_GTE_H
#define CVX_GTE_GTE_H

#include <stdint.h>
#include <stddef.h>

#include "machine/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One command (low 25 bits of the COP2 word), then its busy period through psx_gte_set. */
void gte_execute(CPUState* cpu, uint32_t command);
/* The same command without the busy period. */
void psx_hle_gte_execute(CPUState* cpu, uint32_t command);
/* After an SWC2: hands screen registers 12-15 to precise-geometry tracking. */
void gte_precision_store_word(uint32_t addr, uint32_t reg);
uint32_t gte_read_ctrl(CPUState* cpu, uint32_t reg);
uint32_t gte_read_data(CPUState* cpu, uint32_t reg);
void gte_write_ctrl(CPUState* cpu, uint32_t reg, uint32_t value);
void gte_write_data(CPUState* cpu, uint32_t reg, uint32_t value);
/* Puts every COP2 word into its canonical form and invalidates the precision timeline;
 * used after a machine state has been loaded. */
void gte_canonicalize_cpu_state(CPUState* cpu);

/* Commands issued with a number the GTE does not assign. They leave the registers as they
 * were with FLAG 0; the first one is reported on the log. */
uint64_t gte_unknown_command_count(void);

/* Diagnostic entry points of the debug server: nothing is recorded, so they answer empty. */
uint64_t gte_get_exec_count(void);
uint32_t gte_rtp_ring_total(void);
uint32_t gte_latch_total(void);
uint32_t gte_intpl_ring_total(void);
int gte_rtp_ring_dump_json(char* buf, size_t size, int count, int newest_first);
int gte_intpl_ring_dump_json(char* buf, size_t size, int count, int newest_first);
int gte_latch_dump_json(char* buf, size_t size, int count);
int gte_fstat_dump_json(char* buf, size_t size, int count);

#ifdef __cplusplus
}

namespace Corvantix::GTE {
struct GTEState;
}
/* Packet form for HLE routines: unpack, run one of the commands HLE code issues, pack. */
extern "C" void psx_hle_gte_packet_load(Corvantix::GTE::GTEState* s, const CPUState* cpu);
extern "C" int psx_hle_gte_packet_command(Corvantix::GTE::GTEState* s, uint32_t command);
extern "C" void psx_hle_gte_packet_store(CPUState* cpu, const Corvantix::GTE::GTEState* s);
#endif

#endif
