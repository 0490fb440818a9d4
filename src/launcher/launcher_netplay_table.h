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

/* One member of the room, as the host reports it. */
typedef struct TessilLauncherCNetplayMember {
    int32_t slot; /* seat 0..7, or the spectator slot number */
    char name[64]; /* empty: the seat is open */
    char account[40]; /* empty for a signed-out player */
    int32_t game_ready, host, latency_ms, self, bios_reported, has_scph_dump, uses_openbios, spectator,
        card_capable, has_card, card_offered;
    char country[4];
    int32_t mods_reported, missing_mods, missing_files;
    char missing_file_keys[256];
    int32_t reserved;
} TessilLauncherCNetplayMember;

/* One chat message (lobby or server chat). */
typedef struct TessilLauncherCNetplayChatMessage {
    char sender[64];
    char message_id[40]; /* the server's id, for reports */
    char account[40];
    char text[256];
    int32_t self;     /* sent by the local player */
    int32_t system;   /* a notice of the room or server, without sender */
    int32_t sequence; /* increasing number of the message */
} TessilLauncherCNetplayChatMessage;

struct TessilLauncherCNetplayCallbacks {
    void* user;
    /* Non-zero: refused, with the reason in the error buffer. */
    int32_t (*accept_record)(void* user, const char* record, char* error, int32_t capacity);
    /* Non-zero: settled, the description filled. */
    int32_t (*settle)(void* user, TessilLauncherCNetplayLaunch* out);
    void (*release)(void* user);                /* optional */
    const char* (*last_error)(void* user);      /* optional */

    /* The lobby, account and chat entries of the netplay screens. Every entry may be null: the
     * screens test each one before the call and take 0 or an empty text for a missing one. */
    const char* (*lobby_display_name)(void* user);
    int32_t (*lobby_member_count)(void* user);
    int32_t (*lobby_member_get)(void* user, int32_t index, TessilLauncherCNetplayMember* out);
    void (*launch_release)(void* user);
    int32_t (*launch_record)(void* user, TessilLauncherCNetplayLaunch* out);
    void (*clear_last_error)(void* user);
    int32_t (*lobby_chat_send)(void* user, const char* text); /* 0 sent */
    int32_t (*lobby_chat_count)(void* user);
    int32_t (*lobby_chat_get)(void* user, int32_t index, TessilLauncherCNetplayChatMessage* out);
    int32_t (*server_chat_send)(void* user, const char* text); /* 0 sent */
    int32_t (*server_chat_count)(void* user);
    int32_t (*server_chat_get)(void* user, int32_t index, TessilLauncherCNetplayChatMessage* out);
    /* 0 sent. */
    int32_t (*report_message)(void* user, const char** message_ids, int32_t count, const char* reason_key,
                              const char* note);
    const char* (*automatch_error)(void* user);
    /* Non-zero when the host relay runs over ICE connections (selects the relay error wording). */
    int32_t (*lobby_relay_via_ice)(void* user, int32_t reserved);
    /* Connects to the lobby server; its presence also means online play exists in this build. */
    void (*lobby_connect)(void* user);
    void (*lobby_poll)(void* user); /* once per frame while a netplay screen shows */
    /* The account sign-in runs wholly in the host (browser, tokens, stored account): the
     * launcher only starts it and reads its state, name and error text. */
    int32_t (*signin_available)(void* user);
    int32_t (*signin_start)(void* user); /* 0 started, non-zero failed */
    int32_t (*signin_state)(void* user); /* 0 signed out, 1 waiting, 2 signed in, 3 failed */
    const char* (*signin_display_name)(void* user);
    const char* (*signin_error)(void* user);
};

#ifdef __cplusplus
}
#endif

#endif
