/* BIOS modules: a retail BIOS dump the system knows, translated on the player's machine by an
 * outside build script into a shared library, cached beside the executable, loaded and
 * registered as one more BIOS backend. On Linux the module is a shared object loaded with
 * dlopen; the cache file ends in ".so" (".dll" on Windows). Main thread only. */
#ifndef CVX_CORE_BIOS_MODULE_H
#define CVX_CORE_BIOS_MODULE_H

#include <stddef.h>
#include <stdint.h>

#include "machine/cpu_state.h"
#include "machine/bios_registry.h"
#include "kernel/bios_hle.h"
#include "machine/mod_dispatch_hooks.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_BIOS_MODULE_ABI 0x40003u
#define PSX_BIOS_MODULE_CODEGEN_HASH 0xF401F067u
#define PSX_BIOS_MODULE_FORMAT 3
#define PSX_BIOS_MODULE_FLAVOR 4
#define PSX_BIOS_MODULE_IMAGE_BYTES 0x80000u

/* The dispatch services a module's dispatcher calls; shared with separately built libraries,
 * so the layout is fixed: size, 4 zero bytes, 24 eight-byte pointers (200 bytes). */
typedef struct PsxBiosModuleCallbacks {
    uint32_t size;
    uint32_t reserved_zero; /* explicit padding before the pointers */
    void (*arith_overflow)(CPUState*);
    void (*break_trap)(CPUState*, uint32_t, uint32_t);
    void (*unaligned_access)(CPUState*, uint32_t, uint32_t);
    void (*rfe_escape_check)(CPUState*);
    int (*dirty_ram_dispatch)(CPUState*, uint32_t, uint32_t);
    int (*dirty_ram_is_dirty)(uint32_t);
    int (*dirty_ram_text_native_ok)(uint32_t);
    int (*kernel_bless_dispatchable)(uint32_t);
    int (*game_address_in_text)(uint32_t);
    int (*fntrace_is_game_started)(void);
    void (*fntrace_record)(CPUState*, uint32_t);
    void (*debug_server_trace_dispatch)(uint32_t);
    void (*debug_server_log_probe)(void);
    void (*segment_miss_record_kind)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
    psx_bios_hle_hook_fn* bios_hle_hook;
    int32_t* dispatch_depth;
    uint64_t* dispatch_static_hits;
    uint32_t* debug_current_func_addr;
    uint64_t* bail_flattened;
    uint32_t* ram_mask;
    uint64_t* frame_count;
    int32_t* mod_guest_functions;
    int (*mod_dispatch_guest_function)(CPUState*, uint32_t);
    psx_dispatch_hook_fn* func_override_hook;
} PsxBiosModuleCallbacks;

typedef void (*psx_bios_module_progress_fn)(void* ctx, float fraction, const char* text);

void psx_bios_module_set_progress(psx_bios_module_progress_fn fn, void* ctx);
const char* psx_bios_module_last_message(void);
/* The whole text of the last failure (the err buffers of the calls below get what fits). */
const char* psx_bios_module_last_failure(void);
/* The model ("SCPH-1001", ...) of a known retail dump, else null. */
const char* psx_bios_module_known_id(uint32_t crc, uint32_t size);
/* Formats the cache path; 1 when it fits. */
int psx_bios_module_cache_path(const char* base, const char* stem, uint32_t crc, char* buf, size_t size);
/* Whether a module could be built from the toolchain beside the executable. */
int psx_bios_module_supported(const char* base);
/* Why the toolchain beside the program is not taken (another account could have put it there or
 * may change it), with the file and the remedy; "" when nothing there is refused. */
const char* psx_bios_module_support_refusal(const char* base);
int psx_bios_module_is_cached(const char* bios_path, const char* base);
void psx_bios_module_fill_callbacks(PsxBiosModuleCallbacks* table);
/* Loads, checks, initialises and registers one module library; null with a message on failure. */
const PsxBiosBackend* psx_bios_module_load(const char* module_path, char* err, size_t size);
/* Finds, loads or builds the module for a dump. */
const PsxBiosBackend* psx_bios_module_acquire(const char* bios_path, const char* base, int allow_build, char* err,
                                              size_t size);
/* Hands one line of the build script's output to the progress callback. */
void psx_bios_module_report_line(const char* line);

/* Overlay-loader and debug-server services used here (declared by their owners once built). */
const char* overlay_loader_arch_abi(void);
int autocompile_toolchain_available(void);
void debug_server_log_probe(void);

#ifdef __cplusplus
}
#endif

#endif
