/* Host deadline waits: wait for a wall-clock deadline given in performance-counter ticks by
 * sleeping for most of the time and spinning the rest, so a frame deadline is met without
 * oversleeping. */
#ifndef CVX_MACHINE_HOST_WAIT_H
#define CVX_MACHINE_HOST_WAIT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Waits until the host performance counter (psx_host_perf_counter) reaches `deadline`; a
 * deadline more than `max_wait` ahead is pulled in to now + max_wait. Returns the ticks waited
 * (0 at once for a zero argument or a deadline already reached). */
uint64_t psx_host_wait_until(uint64_t deadline, uint64_t freq, uint64_t max_wait);
/* How long a caller may sleep (microseconds) before it must spin for the deadline. */
uint32_t psx_host_deadline_sleep_us(uint64_t now, uint64_t deadline, uint64_t freq, uint64_t max_wait);
/* -1: no fixed idle-wait family is built in; configuration and environment decide idle skip. */
int psx_build_idle_wait_configure(void);

/* The counter the waits read and its rate (ticks per second). */
uint64_t psx_host_perf_counter(void);
uint64_t psx_host_perf_frequency(void);

/* Replaces the sleep the waits use (null: the host's precise sleep); for tests. */
typedef void (*psx_host_wait_sleep_fn)(uint32_t microseconds);
void psx_host_wait_set_sleeper(psx_host_wait_sleep_fn fn);

#ifdef __cplusplus
}
#endif

#endif
