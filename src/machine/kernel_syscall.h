/* The native kernel's system-call service, as the exception path of translated code asks it.
 * Defined by the native kernel (kernel/native_kernel_events.cpp). */
#ifndef CVX_MACHINE_KERNEL_SYSCALL_H
#define CVX_MACHINE_KERNEL_SYSCALL_H

#include <stdint.h>

#include "machine/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A SYSCALL whose code the critical-section shortcuts do not take (0, 4 and up), made while the
 * exception vector still leads to this kernel: the kernel's system-call handling runs in place
 * (code 0 does nothing; 4 and up deliver the unknown-system-call event 0xF0000010/0x4000), every
 * register comes back as it was, and the caller continues after its SYSCALL. Answers 0, doing
 * nothing, when the native kernel is off or the game installed its own vector code. */
int psx_native_kernel_syscall(CPUState* cpu, uint32_t code);

#ifdef __cplusplus
}
#endif

#endif
