/* Lockstep: checks native code against the interpreter. While a native call runs, every guest
 * load and store it makes through the bus is recorded; the same code is then interpreted with
 * every load answered from the recording and every store compared against it. Also keeps the
 * debug server's lockstep windows and their counters. Main thread only. Declared here, below the
 * bus and the devices whose accesses it records; defined by core/lockstep.cpp. */
#ifndef CVX_MACHINE_LOCKSTEP_H
#define CVX_MACHINE_LOCKSTEP_H

#include <stddef.h>
#include <stdint.h>

#include "machine/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 0 off, 1 recording, 2 replaying. */
extern int32_t g_ls_mode;
/* An interpreted replay runs (no icache or timing steps, no native call routing). */
extern int32_t g_ls_replay_active;
/* Nesting counter: while non-zero the bus records nothing. */
extern int32_t g_ls_suppress_record;
/* The guest PC of the instruction the interpreter runs during a replay; a mismatch names it. */
extern uint32_t g_ls_access_pc;
/* Debug features that want attention at translated block leaders; bit value 4 is lockstep's. */
extern int32_t g_psx_debug_block_interest;

#define LS_TRACE_MAX 65536u
#define LS_BLOCK_INTEREST_BIT 4

/* Recording: notes the value read and returns it. Replay: returns the recorded value. */
uint32_t ls_read_hook(uint32_t addr, uint32_t width, uint32_t value);
void ls_write_hook(uint32_t addr, uint32_t width, uint32_t value);

/* Shadow compare, driven by the overlay loader. */
int ls_shadow_record_begin(void);
int ls_shadow_record_end(uint32_t* count, uint32_t* saw_exception);
void ls_shadow_record_unreplayable(void);
int ls_shadow_replay_begin(void);
/* 1 when the replay matched and used the whole trace. Mismatch kinds: 1 load address, 2 store
 * address, 3 store value (0: none). */
int ls_shadow_replay_end(uint32_t* cursor, uint32_t* kind, uint32_t* pc, uint32_t* addr, uint32_t* expected,
                         uint32_t* actual);
void ls_shadow_abort(void);
/* The interrupt delivery point calls it when an exception is entered. */
void ls_note_exception_entry(void);

void ls_suppress_begin(void);
void ls_suppress_end(void);

/* Debug-server windows (frame numbers; hi 0 = off). */
int32_t ls_set_window(uint32_t lo, uint32_t hi);
void ls_func_set_window(uint32_t lo, uint32_t hi);
void ls_set_record_only(int32_t flag);
void ls_func_set_record_only(int32_t flag);
/* Around a native game function entered from interpreted code. */
void ls_func_enter(uint32_t pc, CPUState* cpu);
void ls_func_exit(uint32_t pc, CPUState* cpu, int32_t result);
/* JSON reports into buf (size bytes); answer the length written. */
size_t ls_get_diverge_json(char* buf, size_t size);
size_t ls_get_func_json(char* buf, size_t size);

#ifdef __cplusplus
}
#endif

#endif
