/* The lobby's match caps, declared beside the mod runtime that reads them: what the host of a
 * match offers about content (its plan or settings fingerprint and the packages, versions and
 * feature lists peers must run). Without the netplay
 * library the record is all zero, so its valid word reads 0 and the mod commits for netplay take
 * their no-offer paths. */
#ifndef CVX_MODS_LOBBY_MATCH_CAPS_H
#define CVX_MODS_LOBBY_MATCH_CAPS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_LOBBY_MATCH_CAPS_MAX_ENTRIES 8

typedef struct PsxLobbyMatchCapsEntry {
    char package[64];
    char version[32];
    char features[256]; /* comma-separated feature tokens */
} PsxLobbyMatchCapsEntry;

typedef struct PsxLobbyMatchCaps {
    int32_t valid;
    int32_t aspect_width;
    int32_t aspect_height;
    char fingerprint[68];
    int32_t entry_count;
    PsxLobbyMatchCapsEntry entries[PSX_LOBBY_MATCH_CAPS_MAX_ENTRIES];
} PsxLobbyMatchCaps;

/* The lobby's current offer (netplay defines it; the mod runtime's netplay commits read it). */
const PsxLobbyMatchCaps* psx_lobby_match_caps(void);

#ifdef __cplusplus
}
#endif

#endif
