/* The drive's notice that the game has started. */
#ifndef CVX_DISC_DISC_GAME_START_H
#define CVX_DISC_DISC_GAME_START_H

#ifdef __cplusplus
extern "C" {
#endif

/* Switches the drive's read speed from the boot value (real speed) to the game's choice. */
void cdrom_notify_game_started(void);

#ifdef __cplusplus
}
#endif

#endif
