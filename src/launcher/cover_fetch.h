#pragma once
/* Cover art download: the front cover of the disc, looked up by serial from an HTTPS template
 * and kept as the game folder's launcher-cover.jpg. The download runs /usr/bin/curl (started
 * from an argument array, never a shell) on a worker thread; the view starts one job, polls it
 * every frame and shows the state text. Nothing replaces the destination unless it passed the
 * picture check, and the replacement is an atomic rename. */
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Result of one download. */
enum { LAUNCHER_COVER_FETCH_SAVED = 0, LAUNCHER_COVER_FETCH_NOT_FOUND = 1, LAUNCHER_COVER_FETCH_FAILED = 2,
       LAUNCHER_COVER_FETCH_NO_CURL = 3 };

/* Job state codes (see launcher_cover_state_text). */
enum { LAUNCHER_COVER_RUNNING = 1, LAUNCHER_COVER_STATE_SAVED = 2, LAUNCHER_COVER_NOT_AT_SOURCE = 3,
       LAUNCHER_COVER_DOWNLOAD_FAILED = 4, LAUNCHER_COVER_NOT_A_PICTURE = 5, LAUNCHER_COVER_NO_SERIAL = 6,
       LAUNCHER_COVER_NO_CURL = 7, LAUNCHER_COVER_NOT_SAVED = 8, LAUNCHER_COVER_NO_TEMPLATE = 9 };

/* One download: (context, https URL, output path) -> fetch result. */
typedef int (*LauncherCoverFetchFn)(void* context, const char* url, const char* out_path);

/* Optional context of launcher_cover_fetch_curl: another curl program and watchdog (tests).
 * A null context means /usr/bin/curl and 30 seconds. */
typedef struct LauncherCoverCurl {
  const char* curl_path; /* null: /usr/bin/curl */
  int watchdog_ms;       /* 0 or less: 30000 */
} LauncherCoverCurl;

/* 1 and the normal form "ABCD-12345" in out (11 bytes), else 0 and an empty out. */
int launcher_cover_serial(const char* in, char* out);
int launcher_cover_template_ok(const char* tmpl);
int launcher_cover_url(const char* tmpl, const char* serial, char* buf, size_t len);
int launcher_cover_fetch_offered(const char* tmpl, int has_art);
/* 1 for a PNG or JPEG of 1,024..8,388,608 bytes with both sides in 64..4,096. */
int launcher_cover_check_file(const char* path, unsigned* w, unsigned* h);
int launcher_cover_tool_available(void);
int launcher_cover_fetch_curl(void* context, const char* url, const char* out_path);
/* Blocking fetch over a serial list; returns a state code. saved_serial: 11 bytes or null. */
int launcher_cover_fetch_sync(const char* tmpl, const char* const* serials, int count, const char* destination,
                              LauncherCoverFetchFn fetch, void* context, char* saved_serial);
int launcher_cover_job_start(const char* tmpl, const char* const* serials, int count, const char* destination,
                             LauncherCoverFetchFn fetch, void* context);
/* 0 idle, 1 running, or the finished job's state code; saved_serial: 16 bytes or null. */
int launcher_cover_job_poll(char* saved_serial);
int launcher_cover_job_take_finished(void);
const char* launcher_cover_state_text(int code);

#ifdef __cplusplus
}
#endif
