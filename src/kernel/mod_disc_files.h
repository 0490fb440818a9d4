/* Disc files as the guest sees them under the committed mod plan: read through the effective
 * ISO 9660 view of mods/mod_disc_view.h (replaced files, disc writes and overlays applied).
 * The native kernel reads through it; the mod runtime defines it (mods/mod_disc_files.cpp). */
#ifndef CVX_KERNEL_MOD_DISC_FILES_H
#define CVX_KERNEL_MOD_DISC_FILES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Binds the image reads use when no mounted-disc resolver is installed, ahead of the mod
 * runtime's own disc (tools and tests; null or "" unbinds). */
void psx_mod_set_disc_image(const char* path);

/* Reads the file at `path` (relative to the disc root, "/" or "\\" separated, any case). With a
 * null buffer and capacity 0 only the size is reported. Fails on an empty path, a missing file,
 * a size outside 1..737,280,000 or a capacity below the file's size; on success *size receives
 * the byte count. */
int psx_mod_read_disc_file(const char* path, uint8_t* buffer, uint32_t capacity, uint32_t* size);

/* The same read from the named image instead of the mounted disc (the session's boot reads the
 * executable of the disc it boots this way). */
int psx_mod_read_disc_image_file(const char* image, const char* path, uint8_t* buffer, uint32_t capacity,
                                 uint32_t* size);

/* 1 once an expected-byte guard of a disc write failed: the disc side of the plan is off and
 * reads of the disc under the plan fail until the next initialisation. */
int mod_runtime_disc_plan_rejected(void);

/* The boot executable the session loaded: its text at guest `text_addr`, `text_size` bytes. The
 * plan's main_exe writes must lie inside it (size 0: not known, nothing is checked). */
void mod_runtime_set_executable_image(uint32_t text_addr, uint32_t text_size);

#ifdef __cplusplus
}

#include <string>
#include <vector>

namespace CorvantixV4 {
/* The image bound with psx_mod_set_disc_image ("" when none). */
const std::string& mod_bound_disc_image();
/* The same read, also giving the file's first sector; false when it cannot be read whole. */
bool mod_read_disc_file_at(const std::string& path, std::vector<uint8_t>& bytes, uint32_t& first_lba);
}
#endif

#endif
