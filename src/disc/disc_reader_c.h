/* The disc reader as the CD-ROM controller sees it: a flat C interface over an opaque reader
 * handle. This is also where the committed mod plan's view of the disc enters the drive: its
 * added sectors (shown as one extra data track), its sector patches and its replacement
 * audio layout. */
#ifndef CVX_DISC_DISC_READER_C_H
#define CVX_DISC_DISC_READER_C_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Every reader argument is the opaque handle iso_open returned (a PS1::ISOReader). */

void* iso_open(const char* path);
void iso_close(void* reader);

int iso_read_sector(void* reader, uint32_t lba, uint8_t* buffer, uint32_t length);
int iso_read_raw_sector(void* reader, uint32_t lba, uint8_t* buffer, uint32_t length);
int iso_read_subq(void* reader, uint32_t lba, uint8_t* buffer, uint32_t length, int* valid);
uint32_t iso_sector_count(void* reader);
int iso_track_count(void* reader);
uint32_t iso_track_start_lba(void* reader, int track);
uint32_t iso_track_pregap_lba(void* reader, int track);
int iso_track_is_audio(void* reader, int track);

int iso_cdda_track_count(void* reader);
uint32_t iso_cdda_track_start_lba(void* reader, int track);
uint32_t iso_cdda_track_pregap_lba(void* reader, int track);
int iso_cdda_track_is_audio(void* reader, int track);
uint32_t iso_cdda_sector_count(void* reader);
int iso_read_cdda_sector(void* reader, uint32_t lba, uint8_t* buffer, uint32_t length);

/* The mod plan's view of the disc, as the mod runtime publishes it. The mod runtime has no
 * committed-plan disc view yet, so until it installs one the drive sees no plan: no added
 * extent, no patches, no replacement audio. Each entry keeps the meaning of the mod runtime's
 * function of the same role; a null entry reads as "no plan" for that role. */
typedef struct DiscPlanView {
    uint32_t (*disc_extent_start)(void);
    uint32_t (*disc_sector_count)(uint32_t base);
    int (*read_disc_extent)(uint32_t lba, int raw, uint8_t* buffer, uint32_t length);
    void (*patch_disc_sector)(uint32_t lba, int raw, uint8_t* buffer, uint32_t length);
    int (*cdda_track_count)(void);
    uint32_t (*cdda_track_start)(int index);
    int (*read_cdda_sector)(uint32_t lba, uint8_t* buffer, uint32_t length, uint32_t* redirect);
} DiscPlanView;

/* Installs the plan view (copied); null removes it. Consulted at every call, so a plan
 * committed later changes what the drive sees without reopening the image. */
void iso_set_plan_view(const DiscPlanView* view);

#ifdef __cplusplus
}
#endif

#endif
