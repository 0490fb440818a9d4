/* Canonical paths for the shard cache's trust checks: the cache root and every shard file are
 * compared by the path the system resolves ("." and ".." segments and links followed), never
 * by the text a caller printed. */
#ifndef CVX_OVERLAY_OVERLAY_PATH_CANON_H
#define CVX_OVERLAY_OVERLAY_PATH_CANON_H

#include <stdint.h>

#ifdef __cplusplus
#include <string>
extern "C" {
#endif

/* 1 with the canonical path of an existing file or folder in out; 0 when the path is null or
 * empty, does not resolve, or its canonical path (and terminator) does not fit out_size. */
int overlay_path_canonicalize(const char* path, char* out, uint32_t out_size);
/* The same for a descriptor the caller holds open. */
int overlay_path_canonicalize_handle(int fd, char* out, uint32_t out_size);

#ifdef __cplusplus
}
bool overlay_path_canonical(const std::string& path, std::string* out);
#endif

#endif
