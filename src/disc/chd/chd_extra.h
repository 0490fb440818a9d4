/* Extra entry points of the CHD reader beyond the five the disc reader uses: opening an image
 * held in memory (fuzzing, tests) and the whole-image SHA-1 check. */
#ifndef CORVANTIX_DISC_CHD_CHD_EXTRA_H
#define CORVANTIX_DISC_CHD_CHD_EXTRA_H

#include <stddef.h>
#include "disc/chd/chd.h"

#ifdef __cplusplus
extern "C" {
#endif

/* As chd_open, over bytes the caller keeps alive and unchanged until chd_close. */
chd_error chd_open_memory(const void *data, size_t size, chd_file **chd);

/* Decompresses every hunk and checks the header's raw-data SHA-1 and its overall SHA-1
 * (raw data plus checksummed metadata). CHDERR_DECOMPRESSION_ERROR on a mismatch. Slow: reads
 * the whole image. */
chd_error chd_verify(chd_file *chd);

#ifdef __cplusplus
}
#endif

#endif
