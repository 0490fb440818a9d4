/* The check a texture-pack folder passes before the mod screens install it: find the one pack folder
 * in the selection that targets the running game, open it as a pack of the second format and decode
 * every replacement image once. Nothing is copied; the answer is a one-line verdict for the player. */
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

#ifdef __cplusplus
}
#endif

#endif
