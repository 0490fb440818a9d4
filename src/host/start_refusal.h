/* The record of why a start was refused (first refusal of the run wins) and the launcher's
 * last BIOS and disc status rows, kept in fixed static buffers so that a crash handler can read
 * them at any time; plus the refusal routine every start-up check goes through. Texts are
 * stripped of folder names before they are stored, so reports carry file names only. */
#ifndef CVX_HOST_START_REFUSAL_H
#define CVX_HOST_START_REFUSAL_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

void psx_start_refusal_set(const char* kind, const char* title, const char* message);
/* The recorded token, or null when none is recorded. */
const char* psx_start_refusal_kind(void);
void psx_start_refusal_reset(void);
/* which: "bios" or "disc"; the last call wins, a null text empties the row. */
void psx_start_note_launcher(const char* which, const char* text);
/* JSON of the refusal / of the two launcher rows; returns the length written. */
int psx_start_refusal_json(char* out, size_t size);
int psx_start_launcher_status_json(char* out, size_t size);
void psx_start_refusal_without_folders(char* out, size_t cap, const char* text);
/* Appends `text` as a JSON string at *pos; 1 on success, 0 when it did not fit. */
int put_json_string(char* out, size_t size, size_t* pos, const char* text);

/* The start's player-message sequence: bumped each time a warning is put before the player
 * (the last one's title and text kept), read by the refusal routine so that a refusal which
 * follows a warning records that warning and shows no second box. */
unsigned psx_host_player_message_seq(void);
void psx_host_player_message_note(const char* title, const char* text);

/* Whether start-up may show message boxes at all. */
void psx_host_set_start_interactive(int on);
int psx_host_start_interactive(void);

#ifdef __cplusplus
}

#include <string>

/* Records the refusal (or the warning shown since `message_seq`), prints
 * "corvantix: start refused (<kind>)" on standard error. There is no message box in this build:
 * an interactive start writes the title and text to standard error instead. */
void refuse_start(const char* kind, const char* title, const char* text, unsigned message_seq);
/* The warning routine of start-up and the launcher: standard error, noted as the last player
 * message, and a warning box when a player can see it (not headless, window not hidden,
 * interactive start). The box's result, or non-zero without a box. */
int launcher_warning(const char* title, const char* text);
/* A warning about the player's own files, found before start-up knows whether the launcher
 * opens: kept until the launcher takes it for its status line, or shown by
 * launcher_warning_flush when no launcher took it. A later one replaces it. */
void launcher_warning_defer(const char* title, const char* text);
/* The kept warning for the launcher ("<title>: <text>", no blank lines), noted as the last player
 * message and printed on standard error; empty when none is kept. Clears it. */
std::string launcher_warning_take();
void launcher_warning_flush();
#endif

#endif
