/* The executable the last launcher window asked to relaunch, which the code-generation host
 * starts once its set-up is done. The launcher keeps it and defines it
 * (launcher/launcher_window_entry.cpp); launcher/launcher_window_entry.h includes this header. */
#ifndef CVX_OVERLAY_LAUNCHER_RELAUNCH_H
#define CVX_OVERLAY_LAUNCHER_RELAUNCH_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 1 with the path in `buffer` (cut to size - 1); 0 when the last window asked for none. */
int tessil_launcher_relaunch_exe(char* buffer, size_t size);

#ifdef __cplusplus
}
#endif

#endif
