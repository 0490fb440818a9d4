/* The check a texture-pack folder passes before the mod screens install it. A numeric-PNG pack
 * (Hashes.ini) is opened as one; for the second format, find the one pack folder in the selection
 * that targets the running game, open it as such a pack and decode every replacement image once. Nothing is copied; the answer is a one-line verdict for the player. */
#ifndef CVX_HD_TEXTURE_PACK_INSTALL_H
#define CVX_HD_TEXTURE_PACK_INSTALL_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 1 valid: the absolute pack folder in resolved and the success text in status; 0 otherwise with
 * the reason in status. A null or empty status buffer suppresses the text; the resolved buffer is
 * required for success. */
int gpu_hd_textures_validate_install(const char* folder, const char* game_id, char* resolved, size_t resolved_size,
                                     char* status, size_t status_size);

/* The same check for a package's own pack folder (a resource's default inside the package): the
 * package's targets say which games it is for, so the folder is the pack itself whatever its
 * name, and every image in it is read and decoded as above. `targets` names those games in the
 * success text. */
int gpu_hd_textures_validate_own_pack(const char* folder, const char* targets, char* resolved, size_t resolved_size,
                                      char* status, size_t status_size);

/* The verdict by kind, for a caller that acts on it rather than on its text (`own` as for the own
 * pack's check above): installed, refused with a failure text, or one of the status rows that say
 * no pack is there yet. The texts are those of the two checks above. */
enum {
  kTextureRefused = 0,
  kTextureInstalled = 1,
  kTextureNoImage = 2,       /* no folder given, or a pack (of either format) with no replacement image */
  kTextureFolderMissing = 3, /* the folder does not exist */
};
int gpu_hd_textures_validate_kind(const char* folder, const char* game_id, int own, char* resolved, size_t resolved_size,
                                  char* status, size_t status_size);

/* 1 when `folder` is a numeric-PNG pack (a Hashes.ini in it or beside it, or a folder named
 * "...-texture-replacements"): the pack format the texture session opens it as. Such a folder is
 * validated as that format, by opening it, and not as a pack of the second format. */
int hd_texture_folder_is_hashes_ini_pack(const char* folder);

#ifdef __cplusplus
}
#endif

#endif
