/* Autocompile: runs the outside overlay toolchain command, one run at a time, reads what it
 * announces, has each announced shard prepared off the emulation thread and committed one per
 * host frame, and backs off after failed runs. The code provider is the table through which
 * the host frame and autocapture reach it. */
#ifndef CVX_OVERLAY_AUTOCOMPILE_H
#define CVX_OVERLAY_AUTOCOMPILE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct CodeProviderOps {
  const char* name;
  int (*configured)(void);
  int (*request)(void);
  int (*busy)(void);
  void (*poll_main)(void);
  int (*failure_count)(void);
} CodeProviderOps;

/* Every run is killed with its whole process group after this long and counts as failed. */
#define AUTOCOMPILE_TIME_LIMIT_MS (30u * 60u * 1000u)

void autocompile_configure(const char* command, const char* working_directory);
void autocompile_set_cache_paths(const char* cache_dir, const char* captures_path);
int autocompile_check_toolchain_hash(const char* toolchain_dir, uint32_t codegen_hash);
int autocompile_toolchain_available(void);
int autocompile_request(void);
int autocompile_configured(void);
int autocompile_busy(void);
int autocompile_failure_count(void);
const char* autocompile_degraded_reason(void);
void autocompile_poll_main(void);
int publish_discard_all(void);
void autocompile_shutdown(void);
int autocompile_session_set_interpreted(int on);
int autocompile_session_interpreted_sealed(void);
int code_provider_session_seal_interpreted(void);
int code_provider_session_end_interpreted(void);
int code_provider_session_interpreted_sealed(void);
const CodeProviderOps* code_provider_init(const char* backend, int gcc_available);
int autocompile_status_json(char* out, size_t size);

/* Tests: a clock in milliseconds (null: the monotonic clock), a shorter time limit (0: the
 * real one) and a return to the state before the first configuration. */
void autocompile_set_clock_for_tests(uint64_t (*now_ms)(void));
void autocompile_set_time_limit_for_tests(uint32_t ms);
void autocompile_reset_for_tests(void);

#ifdef __cplusplus
}
#endif

#endif
