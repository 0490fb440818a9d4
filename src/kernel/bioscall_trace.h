/* The BIOS-call ring as the native kernel feeds it. The kernel-call hook calls it; the debug
 * server defines it (debug/function_trace_cmds.cpp), whose commands read the ring out. */
#ifndef CVX_KERNEL_BIOSCALL_TRACE_H
#define CVX_KERNEL_BIOSCALL_TRACE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Appends one BIOS call (table, function number, target and arguments) and counts the pair; the
 * kernel-call hook calls it at every A0, B0 and C0 call. */
void psx_bioscall_record(uint32_t table, uint32_t index, uint32_t func, uint32_t a0, uint32_t a1, uint32_t a2,
                         uint32_t a3, uint32_t ra);

#ifdef __cplusplus
}
#endif

#endif
