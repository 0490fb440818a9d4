/* The host's netplay table and the settled-match record, as far as the launcher's window entry
 * reads them. The netplay screens own the table and append the lobby, account and automatch
 * entries after these; the entries below keep their order. This program's host has no table. */
#ifndef CVX_LAUNCHER_LAUNCHER_NETPLAY_TABLE_H
#define CVX_LAUNCHER_LAUNCHER_NETPLAY_TABLE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct TessilLauncherCSettings TessilLauncherCSettings;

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

/* One lobby of the list (filled by lobby_list_get). */
typedef struct TessilLauncherCNetplayLobbyInfo {
    char id[40]; /* "lan:" and the address: a LAN / Direct IP room */
    char name[160];
    int32_t players, max_players, locked;
    int32_t latency_ms; /* below 0: not measured */
    int32_t kind;       /* 1 a two-console linked room */
    char country[4];
    int32_t spectators_allowed, max_spectators, spectators, latency_estimated;
} TessilLauncherCNetplayLobbyInfo;

/* One player on the lobby server (filled by online_get). */
typedef struct TessilLauncherCNetplayOnlinePlayer {
    char name[64];
    char account[40]; /* the moderation key */
    char country[4];
    char lobby_name[64];
    int32_t in_lobby, hosting, is_self;
} TessilLauncherCNetplayOnlinePlayer;

/* One local address offered for hosting (filled by local_address_get). */
typedef struct TessilLauncherCNetplayAddress {
    char address[64];
    char label[64]; /* e.g. the network adapter's name */
} TessilLauncherCNetplayAddress;

/* One automatch queue (filled by automatch_ruleset_get). */
typedef struct TessilLauncherCNetplayRuleset {
    char id[48];
    char name[64];
    char description[128];
    char release[52];
} TessilLauncherCNetplayRuleset;

/* A match offer from automatch (filled by automatch_match_get). */
typedef struct TessilLauncherCNetplayMatchOffer {
    char name[64];
    char handle[64];
    char country[4];
    char queue[64];
    int32_t latency_ms; /* below 0: not measured */
    int32_t seconds_left;
} TessilLauncherCNetplayMatchOffer;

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

    /* The lobby browser, the Host Lobby, Player Name and automatch dialogs and the netplay
     * footer. */
    const char* (*lobby_server_name)(void* user); /* the lobby server's address, or null */
    void (*lobby_set_server_url)(void* user, const char* url);
    int32_t (*lobby_connected)(void* user);
    int32_t (*lobby_connecting)(void* user);
    void (*lobby_set_display_name)(void* user, const char* name);
    void (*lobby_request_list)(void* user);
    void (*lobby_set_list_scope)(void* user, int32_t scope); /* 1 LAN / Direct IP, 2 lobby server */
    int32_t (*lobby_list_count)(void* user);
    int32_t (*lobby_list_get)(void* user, int32_t index, TessilLauncherCNetplayLobbyInfo* out);
    /* 0 joined, -2 a password is needed, -3 no LAN / Direct IP room at that address. */
    int32_t (*lobby_join)(void* user, const TessilLauncherCNetplayLobbyInfo* lobby, const char* password,
                          const char* guest_bind);
    int32_t (*lobby_launch_ready)(void* user);
    int32_t (*online_count)(void* user);
    int32_t (*online_get)(void* user, int32_t index, TessilLauncherCNetplayOnlinePlayer* out);
    void (*lobby_startup_flag_a)(void* user, int32_t on);
    void (*lobby_startup_flag_b)(void* user, int32_t on);
    void (*push_blocked_accounts)(void* user, const char* list);
    int32_t (*local_address)(void* user, char* out, int32_t capacity);
    int32_t (*local_address_get)(void* user, int32_t index, TessilLauncherCNetplayAddress* out);
    /* 0 created, -4 the port cannot be used. */
    int32_t (*lobby_create)(void* user, const char* name, const char* endpoint, const char* password,
                            const TessilLauncherCSettings* settings, int32_t lan, int32_t max_players);
    int32_t (*lobby_linked_consoles)(void* user);
    int32_t (*lobby_room_kind)(void* user);
    void (*lobby_set_room_kind)(void* user, int32_t kind);
    /* Below 0 nothing known, else non-zero when rollback is available for that size. */
    int32_t (*lobby_set_max_players)(void* user, int32_t n);
    int32_t (*room_max_players)(void* user, int32_t lan, int32_t game_players);
    int32_t (*lobby_allow_spectators)(void* user);
    void (*lobby_set_allow_spectators)(void* user, int32_t on);
    void (*lobby_set_rollback)(void* user, int32_t on);
    void (*lobby_set_input_delay)(void* user, int32_t frames);
    void (*lobby_set_input_prediction)(void* user, int32_t frames);
    int32_t (*name_filter_rejects)(void* user, const char* text);
    int32_t (*account_name_rejected)(void* user, const char* name);
    const char* (*signin_handle)(void* user);
    void (*signout)(void* user);
    int32_t (*automatch_available)(void* user);
    int32_t (*automatch_ruleset_count)(void* user);
    int32_t (*automatch_ruleset_get)(void* user, int32_t index, TessilLauncherCNetplayRuleset* out);
    int32_t (*automatch_queue)(void* user, const char* queue_id); /* 0 queued */
    void (*automatch_cancel)(void* user);
    int32_t (*automatch_state)(void* user); /* 1 queued, 2 an offer awaits the answer, 3 accepted */
    int32_t (*automatch_queued_secs)(void* user);
    int32_t (*automatch_waiting_count)(void* user);
    int32_t (*automatch_match_get)(void* user, TessilLauncherCNetplayMatchOffer* out);
    void (*automatch_answer)(void* user, int32_t accept);
};

#ifdef __cplusplus
}
#endif

#endif
