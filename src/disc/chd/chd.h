/* Reader for CHD (version 5) CD images: header, hunk map, the CD codecs and the metadata
 * chain. Read-only and parent-less: a CHD that needs a parent image is refused.
 *
 * Usage: chd_open the file, take the hunk size from chd_get_header, walk the track metadata
 * with chd_get_metadata, then chd_read whole hunks (header hunkbytes long) into a buffer.
 * A CD hunk holds frames of 2448 bytes: the 2352-byte sector then 96 subchannel bytes. Audio
 * sectors are stored with their 16-bit samples big-endian. */
#ifndef CORVANTIX_DISC_CHD_CHD_H
#define CORVANTIX_DISC_CHD_CHD_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum chd_error {
    CHDERR_NONE = 0,
    CHDERR_NO_INTERFACE = 1,
    CHDERR_OUT_OF_MEMORY = 2,
    CHDERR_INVALID_FILE = 3,
    CHDERR_INVALID_PARAMETER = 4,
    CHDERR_INVALID_DATA = 5,
    CHDERR_FILE_NOT_FOUND = 6,
    CHDERR_REQUIRES_PARENT = 7,
    CHDERR_FILE_NOT_WRITEABLE = 8,
    CHDERR_READ_ERROR = 9,
    CHDERR_WRITE_ERROR = 10,
    CHDERR_CODEC_ERROR = 11,
    CHDERR_INVALID_PARENT = 12,
    CHDERR_HUNK_OUT_OF_RANGE = 13,
    CHDERR_DECOMPRESSION_ERROR = 14,
    CHDERR_COMPRESSION_ERROR = 15,
    CHDERR_CANT_CREATE_FILE = 16,
    CHDERR_CANT_VERIFY = 17,
    CHDERR_NOT_SUPPORTED = 18,
    CHDERR_METADATA_NOT_FOUND = 19,
    CHDERR_INVALID_METADATA_SIZE = 20,
    CHDERR_UNSUPPORTED_VERSION = 21,
    CHDERR_VERIFY_INCOMPLETE = 22,
    CHDERR_INVALID_METADATA = 23,
    CHDERR_INVALID_STATE = 24,
    CHDERR_OPERATION_PENDING = 25,
    CHDERR_NO_ASYNC_OPERATION = 26,
    CHDERR_UNSUPPORTED_FORMAT = 27
} chd_error;

/* Open modes: only reading is supported. */
#define CHD_OPEN_READ 1

/* Metadata tags as four characters, most significant first. */
#define CHD_MAKE_TAG(a, b, c, d) \
    (((uint32_t)(uint8_t)(a) << 24) | ((uint32_t)(uint8_t)(b) << 16) | \
     ((uint32_t)(uint8_t)(c) << 8) | (uint32_t)(uint8_t)(d))
#define CDROM_TRACK_METADATA_TAG CHD_MAKE_TAG('C', 'H', 'T', 'R')
#define CDROM_TRACK_METADATA2_TAG CHD_MAKE_TAG('C', 'H', 'T', '2')
#define CHDMETATAG_WILDCARD 0u

/* CD frame layout inside hunks. */
#define CD_FRAME_SIZE 2448u
#define CD_MAX_SECTOR_DATA 2352u
#define CD_MAX_SUBCODE_DATA 96u

typedef struct chd_file chd_file;

typedef struct chd_header {
    uint32_t length;          /* header bytes (124 for version 5) */
    uint32_t version;         /* 5 */
    uint32_t flags;           /* bit 0: has a parent (refused) */
    uint32_t compression[4];  /* codec tags, 0 for an unused slot */
    uint32_t hunkbytes;       /* bytes per hunk */
    uint32_t totalhunks;      /* hunks in the image */
    uint64_t logicalbytes;    /* uncompressed size of the image */
    uint64_t metaoffset;      /* file offset of the first metadata entry, 0 for none */
    uint64_t mapoffset;       /* file offset of the hunk map */
    uint32_t unitbytes;       /* bytes per unit (2448 for a CD) */
    uint64_t unitcount;       /* units in the image */
    uint8_t rawsha1[20];      /* SHA-1 of the raw data */
    uint8_t sha1[20];         /* SHA-1 of raw data plus metadata */
    uint8_t parentsha1[20];   /* SHA-1 of the parent, zero without one */
} chd_header;

/* Opens filename read-only. parent must be null; mode must be CHD_OPEN_READ. On success
 * *chd receives the handle; on failure *chd is set to null. */
chd_error chd_open(const char *filename, int mode, chd_file *parent, chd_file **chd);

/* The parsed header; null for a null handle. Valid until chd_close. */
const chd_header *chd_get_header(chd_file *chd);

/* Finds the searchindex-th metadata entry whose tag is searchtag (CHDMETATAG_WILDCARD
 * matches any) and copies up to outputlen bytes of it into output. resultlen receives the
 * entry's full length, resulttag its tag, resultflags its flags; each may be null. */
chd_error chd_get_metadata(chd_file *chd, uint32_t searchtag, uint32_t searchindex,
                           void *output, uint32_t outputlen, uint32_t *resultlen,
                           uint32_t *resulttag, uint8_t *resultflags);

/* Decompresses hunk hunknum into buffer (hunkbytes long) and checks it against the map's
 * CRC. On any error the buffer's contents are unspecified and must not be used. */
chd_error chd_read(chd_file *chd, uint32_t hunknum, void *buffer);

/* Closes the file and frees the handle; null is harmless. */
void chd_close(chd_file *chd);

#ifdef __cplusplus
}
#endif

#endif
