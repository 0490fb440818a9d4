/* Diagnostics that drive and measure the launcher without a person: the UI script read from
 * LNG_SCRIPT (one command per frame), back-buffer screenshots and boot-timing marks. */
#ifndef CVX_LAUNCHER_LAUNCHER_DEBUG_H
#define CVX_LAUNCHER_LAUNCHER_DEBUG_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct LauncherPlatform LauncherPlatform;
typedef struct LauncherModel LauncherModel;

/* Synthetic gamepad events name this instance. */
enum { LAUNCHER_DEBUG_PAD_INSTANCE = 42 };

void launcher_debug_init(void);
int launcher_debug_active(void);
/* Runs at most one command; true when the script has ended or ran "quit" (the model's exit
 * action is then 2). */
int launcher_debug_step(LauncherPlatform* platform, LauncherModel* model);
/* The same while a set-up job runs: only window-level commands run. */
int launcher_debug_step_pending(LauncherPlatform* platform);
int launcher_capture_png(const char* path, int width, int height);
void launcher_boot_timing_mark(const char* name);

/* The parsed script, for tests: the number of commands and command i (null past the end). */
int launcher_debug_command_count(void);
const char* launcher_debug_command(int i);
/* Forgets the boot-timing decision so a test can decide it again. */
void launcher_boot_timing_test_reset(void);
int launcher_boot_timing_enabled(void);

#ifdef __cplusplus
}
#endif

#endif
