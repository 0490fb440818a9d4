/* Named counters and commands that plugins publish for the debug server. Counter names are kept
 * by pointer (callers pass texts that live as long as the process); amounts for names that find
 * no free record go to the overflow, so no amount is lost. The command registry is the one mod
 * structure behind a lock: the debug server may ask from its own thread. */
#ifndef CVX_MODS_MOD_COUNTERS_H
#define CVX_MODS_MOD_COUNTERS_H

#include <stdint.h>

#include "gte/mod_counter_add.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_MOD_COUNTER_MAX 128
#define PSX_MOD_COMMAND_MAX 16
#define PSX_MOD_COMMAND_NAME_MAX 64 /* with the terminating NUL */

/* The counter's total; 0 for a name never counted. */
int64_t psx_mod_counter_value(const char* name);
/* What went to names beyond the ones kept. */
int64_t psx_mod_counter_overflow(void);
/* Copies up to `capacity` counters; answers how many exist (may exceed the capacity). */
int psx_mod_counters_snapshot(const char** names, uint64_t* totals, uint64_t* vblanks, int capacity,
                              uint64_t* overflow);

typedef int (*psx_mod_command_fn)(const char* args, char* out, int out_size);
/* 1 registered (or its handler replaced), 0 refused. */
int psx_mod_register_command(const char* name, psx_mod_command_fn handler);
/* The handler's answer; -1 for no output buffer or no such command. */
int psx_mod_run_command(const char* name, const char* args, char* out, int out_size);

/* Forgets every counter and command (tests only). */
void psx_mod_counters_reset_for_tests(void);

#ifdef __cplusplus
}
namespace CorvantixV4 {
/* Forgets every counter (the commands stay). */
void mod_counters_reset();
}
#endif

#endif
