/* The host's netplay table and the settled-match record, as far as the launcher's window entry
 * reads them. The netplay screens own the table and append the lobby, account and automatch
 * entries after these; the entries below keep their order. This program's host has no table. */
#ifndef CVX_LAUNCHER_LAUNCHER_NETPLAY_TABLE_H
#define CVX_LAUNCHER_LAUNCHER_NETPLAY_TABLE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A settled match; the rest of the record is the host's and is carried unread. Its size is the
 * settings record's netplay_launch field. */
typedef struct TessilLauncherCNetplayLaunch {
    uint32_t valid; /* non-zero: a settled match */
    int32_t slot;
    uint32_t session;
    uint8_t host_data[236];
} TessilLauncherCNetplayLaunch;

struct TessilLauncherCNetplayCallbacks {
    void* user;
    /* Non-zero: refused, with the reason in the error buffer. */
    int32_t (*accept_record)(void* user, const char* record, char* error, int32_t capacity);
    /* Non-zero: settled, the description filled. */
    int32_t (*settle)(void* user, TessilLauncherCNetplayLaunch* out);
    void (*release)(void* user);                /* optional */
    const char* (*last_error)(void* user);      /* optional */
};

#ifdef __cplusplus
}
#endif

#endif
