/* The native kernel's stop for a guest state it cannot go on from (a broken thread table, an
 * exception with no thread, a service the kernel lacks). */
#ifndef CVX_KERNEL_KERNEL_FATAL_H
#define CVX_KERNEL_KERNEL_FATAL_H

#ifdef __cplusplus
extern "C" {
#endif

/* Formats the message (a trailing line feed is dropped) and stops through the fatal halt, so the
 * run report, the fatal dump and the debug server's post-mortem queries all see it. */
#ifdef __cplusplus
[[noreturn]]
#else
_Noreturn
#endif
void kernel_fatal(const char* fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

#ifdef __cplusplus
}
#endif

#endif
