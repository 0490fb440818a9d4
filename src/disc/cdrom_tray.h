/* The drive's multi-disc roster, tray cycles and the disc-tray front end used by the in-game
 * menu, hotkeys, the debug server and the host's automatic disc requests. */
#ifndef CVX_DISC_CDROM_TRAY_H
#define CVX_DISC_CDROM_TRAY_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CDROM_DISC_ROSTER_MAX 8

typedef struct CdromDiscRoster {
    const char* paths[CDROM_DISC_ROSTER_MAX];
} CdromDiscRoster;

enum {
    PSX_DISC_TRAY_OK = 0,
    PSX_DISC_TRAY_NO_ROSTER = 1,
    PSX_DISC_TRAY_OUT_OF_RANGE = 2,
    PSX_DISC_TRAY_NETPLAY = 3,
    PSX_DISC_TRAY_OPEN_FAILED = 4,
    PSX_DISC_TRAY_REFUSED = 5  /* the image opens but is not a whole disc: the disc in the drive stays */
};

enum {
    PSX_DISC_TRAY_ORIGIN_MENU = 1,
    PSX_DISC_TRAY_ORIGIN_HOTKEY_REINSERT = 2,
    PSX_DISC_TRAY_ORIGIN_DEBUG_SELECT = 3,
    PSX_DISC_TRAY_ORIGIN_DEBUG_REINSERT = 4,
    PSX_DISC_TRAY_ORIGIN_DEBUG_MENU = 5,
    PSX_DISC_TRAY_ORIGIN_AUTO = 6
};

typedef struct PsxDiscTrayLogRecord {
    uint64_t sequence;
    uint64_t cycle;
    int32_t origin;
    int32_t requested;
    int32_t disc_before;
    int32_t disc_after;
    int32_t result;
    int32_t rewind_discarded;
} PsxDiscTrayLogRecord;

#define PSX_DISC_TRAY_LOG_SIZE 32

typedef void (*PsxDiscTrayHostHook)(void* context, int disc, const char* path, int previous);

/* The current disc is taken out and put back: a two-second lid cycle. */
void begin_tray_open_cycle(void);
void debug_force_cd_reinsert(void);
/* 1 while a tray cycle holds the lid open. */
int cdrom_lid_is_open(void);

void cdrom_disc_roster_set(const CdromDiscRoster* roster, int count, int selected);
int cdrom_disc_roster_count(void);
const char* cdrom_disc_roster_path(int n);
int cdrom_disc_selected(void);
void cdrom_disc_scope_tokens_set(const int32_t* tokens, int n);
int cdrom_disc_select(int n);
int cdrom_disc_restore_begin(int n);
void cdrom_disc_restore_end(int success);
uint32_t cdrom_mounted_sector_count(void);
int cdrom_mounted_track_count(void);

void psx_disc_tray_reset_session(void);
void psx_disc_tray_set_host_hook(PsxDiscTrayHostHook hook, void* context);
int psx_disc_tray_disc_count(void);
int psx_disc_tray_mounted_disc(void);
const char* psx_disc_tray_disc_path(int n);
int psx_disc_tray_cycle(int requested, int origin);
/* Why the last change did not happen (PSX_DISC_TRAY_REFUSED, PSX_DISC_TRAY_OPEN_FAILED), as the
 * player is told; "" otherwise. */
const char* psx_disc_tray_refusal(void);
/* Why disc n of the roster would be refused if it were inserted now, in the words a refused change
 * is said with; "" when the tray would take it. Changes nothing. */
const char* psx_disc_tray_insert_refusal(int n);
/* Where a change that did not happen is said to the player while playing (the host's OSD), with
 * the roster number of the disc it is about; may be null. */
typedef void (*PsxDiscTrayNotice)(int disc, const char* text);
void psx_disc_tray_set_notice(PsxDiscTrayNotice notice);
int psx_disc_tray_auto_poll(int requested, int allowed);
const char* psx_disc_tray_result_name(int code);
const char* psx_disc_tray_origin_name(int origin);
uint64_t psx_disc_tray_log(const PsxDiscTrayLogRecord** ring);

#ifdef __cplusplus
}
#endif

#endif
