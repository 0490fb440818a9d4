/* Disc files as the guest sees them under the committed mod plan.
 *
 * The mod runtime has no committed-plan disc view yet: reads go straight to the disc image
 * bound with psx_mod_set_disc_image, unmodified. */
#ifndef CVX_MODS_MOD_DISC_FILES_H
#define CVX_MODS_MOD_DISC_FILES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The disc image later reads use (null or "" unbinds). */
void psx_mod_set_disc_image(const char* path);

/* Reads the file at `path` (relative to the disc root, "/" separated). With a null buffer and
 * capacity 0 only the size is reported. Fails on an empty path, a missing file or a capacity
 * below the file's size; on success *size receives the byte count. */
int psx_mod_read_disc_file(const char* path, uint8_t* buffer, uint32_t capacity, uint32_t* size);

#ifdef __cplusplus
}

#include <string>
#include <vector>

namespace CorvantixV4 {
/* The same read, also giving the file's first sector; false when it cannot be read whole. */
bool mod_read_disc_file_at(const std::string& path, std::vector<uint8_t>& bytes, uint32_t& first_lba);
}
#endif

#endif
