/* Native code in place of guest functions. The override table (128 entries) is asked by the
 * guest-call dispatcher through g_psx_func_override_hook before it runs a guest function; the
 * replacement table (64 entries) is asked by the dispatcher for guest code in RAM. Both key the
 * function by its physical address and live on the main thread. */
#ifndef CVX_MODS_FUNC_OVERRIDE_H
#define CVX_MODS_FUNC_OVERRIDE_H

#include <stddef.h>
#include <stdint.h>

#include "machine/cpu_state.h"
#include "core/mod_function_replacement.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_FUNC_OVERRIDE_MAX 128
#define PSX_FUNC_REPLACEMENT_MAX 64

/* Results of the add calls. */
enum { PSX_FUNC_OVERRIDE_ADDED = 0, PSX_FUNC_OVERRIDE_FULL = 1, PSX_FUNC_OVERRIDE_BAD_ARGS = 2, PSX_FUNC_OVERRIDE_EXISTS = 3 };

typedef int (*psx_func_override_fn)(CPUState* cpu);
/* Runs the callback in its owner's context; answers the callback's answer. */
typedef int (*psx_func_override_wrapper_fn)(CPUState* cpu, psx_func_override_fn callback, const void* owner);
typedef int (*psx_func_replacement_fn)(CPUState* cpu, uint32_t address, uint32_t depth, uint32_t phys);

int func_override_add(const char* name, uint32_t address, psx_func_override_fn callback, int32_t cycles);
int func_override_add_guarded(const char* name, uint32_t address, psx_func_override_fn callback,
                              const uint32_t* guard, uint32_t guard_count, int32_t cycles);
int func_override_add_package(const char* name, uint32_t address, psx_func_override_fn callback,
                              const uint32_t* guard, uint32_t guard_count, int32_t cycles);
int func_override_add_package_scoped(const char* name, uint32_t address, psx_func_override_fn callback,
                                     const uint32_t* guard, uint32_t guard_count, int32_t cycles,
                                     psx_func_override_wrapper_fn wrapper, const void* owner);
/* Points g_psx_func_override_hook at the table while it holds entries, else clears it. */
void func_override_install(void);
/* Removes every package entry, keeping the others in order; answers how many went. */
int func_override_reset_package_armed(void);
int func_override_active(void);
void func_override_guest_call(CPUState* cpu, uint32_t target, uint32_t return_address);
/* Runs the running override's original guest function once. */
void func_override_call_original(CPUState* cpu);
int func_override_count(void);
int func_override_get(int index, char* name, size_t name_size, uint32_t* address, uint64_t* hits);
int func_override_get_ex(int index, char* name, size_t name_size, uint32_t* address, uint64_t* hits,
                         uint64_t* guard_misses, uint32_t* guard_count, int32_t* cycles);
/* The dispatcher's entry: non-zero when an override handled the call. */
int func_override_hook(CPUState* cpu, uint32_t phys);

int psx_mod_set_function_replacement(uint32_t address, psx_func_replacement_fn function);
void psx_mod_clear_function_replacements(void);
int psx_mod_function_replacement_depth(void);
void psx_mod_function_replacement_restore_depth(int depth);
/* Empties the override table and clears the hook (tests only: plain entries otherwise live for
 * the process). */
void func_override_reset_for_tests(void);

#ifdef __cplusplus
}
#endif

#endif
