/* The local moderation list: accounts the player ignores (chat hidden) or blocks (hidden
 * everywhere, and the lobby server is asked not to pair them), kept in moderation.ini in the
 * launcher's assets folder. Keyed by the lobby server's opaque account id; the display name
 * beside it is only a label for people reading the file and is never matched on. One list per
 * process, launcher UI thread only. */
#ifndef CVX_LAUNCHER_UI_NETPLAY_MODERATION_H
#define CVX_LAUNCHER_UI_NETPLAY_MODERATION_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TESSIL_MODERATION_MAX 512
#define TESSIL_MODERATION_ID_BYTES 40
#define TESSIL_MODERATION_LABEL_BYTES 64

/* Empties the list, remembers "<folder>/moderation.ini" (folder null or empty: ".") and reads it
 * when it exists. Saving is refused until this has run. */
void tessil_moderation_load(const char* folder);
/* Writes the whole list through a temporary file that replaces moderation.ini; 0 on success, -1
 * before any load or when the file cannot be written (the old file then stays as it was). */
int tessil_moderation_save(void);
/* 0 none, 1 ignored, 2 blocked (the first entry with that id). */
int tessil_moderation_level(const char* account);
int tessil_moderation_is_ignored(const char* account); /* ignored or blocked */
int tessil_moderation_is_blocked(const char* account);
/* Adds, updates (level 1 or 2; an empty label keeps the stored one) or removes (level 0) an
 * entry and saves. Ids that the file could not hold faithfully are refused (see the .cpp). */
void tessil_moderation_set(const char* account, const char* label, int level);
int tessil_moderation_count(void);
/* 1 and the entry's fields when the index is in range, else 0. */
int tessil_moderation_get(int index, char* id, size_t id_size, char* label, size_t label_size, int* level);
/* The blocked ids joined by ";" (ids that do not fit are left out, the text stays terminated);
 * returns the full length of the joined text, whatever fitted. */
size_t tessil_moderation_blocked_list(char* out, size_t size);

#ifdef __cplusplus
}
#endif

#endif
