/* The drive's notice that the game has started. */
#ifndef CVX_DISC_DISC_GAME_START_H
#define CVX_DISC_DISC_GAME_START_H

#ifdef __cplusplus
extern "C" {
#endif

/* Switches the drive from its boot read speed to the game's. The drive in this build has one
 * read speed, so there is nothing to switch yet. */
void cdrom_notify_game_started(void);

#ifdef __cplusplus
}
#endif

#endif
