/* The two memory-card images: in memory, bound to card files on the host, published to disk by
 * atomic replacement. Results: 0 success, -1 bad slot, absent card or I/O failure; a flush
 * records -2 when it refuses to write. */
#ifndef CVX_SIO_MEMCARD_H
#define CVX_SIO_MEMCARD_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MEMCARD_IMAGE_BYTES 131072u
#define MEMCARD_FRAME_BYTES 128u
#define MEMCARD_FRAMES 1024u
#define MEMCARD_PATH_MAX 4096u /* PATH_MAX: any path the system can open */

typedef struct MemcardSlotSpec {
    const char* path; /* may be null */
    int32_t enabled;
} MemcardSlotSpec;

typedef struct MemcardSummary {
    int32_t present;
    int32_t formatted;
    int32_t used_blocks;
    int32_t total_blocks;
    uint8_t in_use[15];
    int64_t mtime;
    uint64_t file_size;
} MemcardSummary;

/* Extension codec for the bytes that follow the image in a card file. */
typedef int (*MemcardExtensionLoad)(uint32_t slot, const uint8_t* image, const uint8_t* ext, uint32_t ext_len);
typedef uint32_t (*MemcardExtensionSave)(uint32_t slot, const uint8_t* image, uint8_t* out, uint32_t capacity);

/* Told, in words for the player, when a card write fails or a card file is refused (the host
 * shows it on screen, one note a slot: 0 for card 1, 1 for card 2); the same text goes to
 * standard error either way. Null: none. */
typedef void (*MemcardNotice)(uint32_t slot, const char* text);
void memcard_set_notice(MemcardNotice notice);

int memcard_format(uint8_t* image);
int memcard_format_file(const char* path);
/* Returns -1 when a slot's file name would not fit (that slot stays empty), else 0. */
int memcard_init_slots(const char* folder, const MemcardSlotSpec specs[2]);
int memcard_init(const char* folder);
int memcard_read_sector(uint32_t slot, uint32_t frame, uint8_t* out);
int memcard_write_sector(uint32_t slot, uint32_t frame, const uint8_t* data);
/* For the card byte protocol, before a frame read or write: when another program changed the
 * card file and this run has nothing unsaved, reads the card again and answers 1 (the game is
 * then to be shown a newly inserted card, and the frame command that found the change is not
 * carried out); else 0. */
int memcard_take_outside_change(uint32_t slot, uint32_t frame, int writing);
/* The same for a request that is no frame read or write (the kernel's card load, a file
 * transfer): `request` names it in the card's log line ("card load"). */
int memcard_take_outside_change_for(uint32_t slot, const char* request, int writing);
/* For the kernel's file calls, which read the card's directory at each call: at the start of a
 * call, takes another program's change the same way (the card read again; 1), quietly for the
 * game; else 0. */
int memcard_refresh(uint32_t slot);
/* How many times a card was read again because another program changed its file. */
uint32_t memcard_outside_change_count(void);
/* How many of the game's frame writes to a card file were not written (the game was told so). */
uint32_t memcard_failed_save_count(void);
/* The last flush result of a save that found the card file changed by another program since
 * this run read it: nothing was written. After a frame write (memcard_flush) the card has been
 * read again as the file now holds it, and the game is to be shown a newly inserted card. */
#define MEMCARD_FLUSH_CHANGED_ELSEWHERE (-3)
void memcard_flush(uint32_t slot);
void memcard_flush_all(void);
int memcard_last_flush_result(uint32_t slot);
int memcard_is_present(uint32_t slot);
void memcard_set_extension_codec(MemcardExtensionLoad load, MemcardExtensionSave save);
int memcard_extension_codec_active(void);
int memcard_export_raw(uint32_t slot, uint8_t* out);
int memcard_import_raw(uint32_t slot, const uint8_t* image);
int memcard_rebind_dir(const char* folder);
int memcard_rebind_paths(const char* path0, const char* path1);
int memcard_rebind_path(uint32_t slot, const char* path);
int memcard_reload_bound(void);
int memcard_summary_path(const char* path, MemcardSummary* out);
int memcard_replay_supported(void);
int memcard_replay_begin(const uint8_t* images, uint32_t mask);
void memcard_replay_end(void);
/* The slot's path goes into path_out whole, or (-2) an empty text when it does not fit path_cap. */
int memcard_debug_info(uint32_t slot, char* path_out, uint32_t path_cap, uint8_t header_out[2], int32_t* present_out,
                       int32_t* dirty_out);
uint32_t memcard_debug_read_buffer(uint32_t slot, uint32_t offset, uint32_t length, uint8_t* out);

#ifdef __cplusplus
}
#endif

#endif
