/* Screenshots of the presented picture. A requester (the debug server, on its own thread)
 * names a file; the next present of whichever presenter runs takes the request and completes
 * it, and the requester learns from the sequence number that it finished and from the ok flag
 * whether it worked.
 * Declared here for the OpenGL presenter; defined in present/present_shot.cpp. */
#ifndef CVX_GL_PRESENT_SHOT_H
#define CVX_GL_PRESENT_SHOT_H

#include <stdint.h>

#ifdef __cplusplus
#include <string>

/* true when a request was pending: its whole path in *out, the request cleared. */
bool present_shot_take(std::string* out);

extern "C" {
#endif

/* 1 accepted / 0 refused (null or empty path, a headless run, the Vulkan renderer active).
 * A newer request replaces one not yet taken; the path is kept whole, however long. */
int present_shot_request(const char* path);
/* Completes a taken request: stores ok, then advances the sequence number. */
void present_shot_done(int ok);
unsigned present_shot_seq(void);
unsigned present_shot_ok(void);

/* Set by start-up: requests are refused while either is non-zero. */
void present_shot_set_refusals(int headless, int vulkan_active);

/* Writes an 8-bit RGB picture as a PNG file at `path`: the file is created or truncated
 * without following a symbolic link at the path and no folder is created. 1 on success. */
int present_shot_write_png(const char* path, const uint8_t* rgb, int w, int h);

#ifdef __cplusplus
}
#endif

#endif
