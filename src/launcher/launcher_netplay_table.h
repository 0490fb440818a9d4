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

/* One mod of the room's plan, as the host publishes it. */
typedef struct TessilLauncherCNetplayPlanMod {
    char package_id[96];
    char version[32];
    char name[64];
    int32_t installed;  /* the package is installed here */
    char status[96];    /* why it is unavailable here; "image": made for another dump of the game */
    int32_t builtin;
    int32_t spare;
    char host_runs[192]; /* what the host runs of it, one item per line */
    char features[192];  /* the plan's feature ids of this package, separated by "," */
} TessilLauncherCNetplayPlanMod;

struct TessilLauncherCSettings;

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

    /* The room itself: its seats and members, seat moves and swaps, the match settings, the mod
     * plan with its downloads, memory cards, the blocked list and the start of the match. */
    const char* (*lobby_server_name)(void* user);
    int32_t (*lobby_connected)(void* user);
    int32_t (*public_address)(void* user, char* buffer, int32_t size); /* non-zero: filled */
    void (*lobby_leave)(void* user);
    int32_t (*lobby_active)(void* user);
    int32_t (*lobby_is_host)(void* user);
    int32_t (*lobby_move_member)(void* user, int32_t from_slot, int32_t to_slot); /* 0 done */
    void (*lobby_set_mods_ready)(void* user, int32_t ready);
    int32_t (*lobby_start)(void* user, struct TessilLauncherCSettings* settings); /* 0 started */
    int32_t (*lobby_launch_ready)(void* user);
    void (*lobby_kick)(void* user, int32_t slot);
    int32_t (*lobby_input_delay)(void* user);
    void (*lobby_set_input_delay)(void* user, int32_t frames);
    int32_t (*lobby_room_size)(void* user);
    int32_t (*lobby_rollback_enabled)(void* user);
    void (*lobby_set_rollback)(void* user, int32_t on);
    int32_t (*lobby_input_prediction)(void* user);
    void (*lobby_set_input_prediction)(void* user, int32_t frames);
    int32_t (*lobby_multitap_analog)(void* user);
    void (*lobby_set_multitap_analog)(void* user, int32_t on);
    void (*lobby_mods_download_cancel)(void* user);
    int32_t (*lobby_mods_download_progress)(void* user); /* 0..99 while all mods download */
    int32_t (*lobby_mods_transfer_error)(void* user, char* buffer, int32_t size); /* non-zero: filled */
    int32_t (*lobby_linked_consoles)(void* user);
    int32_t (*lobby_room_kind)(void* user); /* 1 two linked consoles */
    void (*lobby_mod_plan_changed)(void* user);
    int32_t (*lobby_mod_plan_count)(void* user);
    int32_t (*lobby_mod_plan_get)(void* user, int32_t index, TessilLauncherCNetplayPlanMod* out);
    int32_t (*lobby_mod_plan_missing)(void* user);
    int32_t (*lobby_mods_download_all)(void* user); /* 0 started */
    int32_t (*lobby_mods_can_download)(void* user);
    int32_t (*lobby_mod_download)(void* user, int32_t index); /* 0 started, -2 another runs */
    int32_t (*lobby_mod_download_progress)(void* user, int32_t index); /* 0..99, -2 failed */
    int32_t (*lobby_request_seat)(void* user, int32_t slot); /* 0 done */
    int32_t (*lobby_request_swap)(void* user, int32_t slot); /* 0 asked */
    int32_t (*lobby_swap_request_pending)(void* user, char* name, int32_t size, int32_t* from_slot);
    void (*lobby_swap_answer)(void* user, int32_t accept);
    int32_t (*lobby_swap_status)(void* user); /* 0 none, 1 waiting, -1 declined, 2 accepted */
    void (*lobby_swap_status_clear)(void* user);
    int32_t (*lobby_has_spectators)(void* user);
    int32_t (*lobby_spectator_count)(void* user);
    int32_t (*lobby_spectator_first_slot)(void* user, int32_t table);
    void (*lobby_set_memcard_offer)(void* user, int32_t has_card, int32_t offer); /* offer -1: unchanged */
    int32_t (*lobby_guest_memcards_allowed)(void* user);
    void (*lobby_set_guest_memcards_allowed)(void* user, int32_t allowed);
    int32_t (*lobby_host_may_spectate)(void* user);
    void (*push_blocked_accounts)(void* user, const char* list);
    int32_t (*connection_type_count)(void* user);
    const char* (*connection_type_get)(void* user, int32_t index, int32_t* id);
    int32_t (*connection_type_current)(void* user);
    void (*connection_type_set)(void* user, int32_t id);
    int32_t (*lobby_relay_info)(void* user, char* buffer, int32_t size); /* non-zero: filled */
    void (*lobby_set_ready)(void* user, int32_t can_launch);

    /* The lobby browser, the Host Lobby, Player Name and automatch dialogs and the netplay
     * footer (the room's slots above serve them too). */
    void (*lobby_set_server_url)(void* user, const char* url);
    int32_t (*lobby_connecting)(void* user);
    void (*lobby_set_display_name)(void* user, const char* name);
    void (*lobby_request_list)(void* user);
    void (*lobby_set_list_scope)(void* user, int32_t scope); /* 1 LAN / Direct IP, 2 lobby server */
    int32_t (*lobby_list_count)(void* user);
    int32_t (*lobby_list_get)(void* user, int32_t index, TessilLauncherCNetplayLobbyInfo* out);
    /* 0 joined, -2 a password is needed, -3 no LAN / Direct IP room at that address. */
    int32_t (*lobby_join)(void* user, const TessilLauncherCNetplayLobbyInfo* lobby, const char* password,
                          const char* guest_bind);
    int32_t (*online_count)(void* user);
    int32_t (*online_get)(void* user, int32_t index, TessilLauncherCNetplayOnlinePlayer* out);
    void (*lobby_startup_flag_a)(void* user, int32_t on);
    void (*lobby_startup_flag_b)(void* user, int32_t on);
    int32_t (*local_address)(void* user, char* out, int32_t capacity);
    int32_t (*local_address_get)(void* user, int32_t index, TessilLauncherCNetplayAddress* out);
    /* 0 created, -4 the port cannot be used. */
    int32_t (*lobby_create)(void* user, const char* name, const char* endpoint, const char* password,
                            const struct TessilLauncherCSettings* settings, int32_t lan, int32_t max_players);
    void (*lobby_set_room_kind)(void* user, int32_t kind);
    /* Below 0 nothing known, else non-zero when rollback is available for that size. */
    int32_t (*lobby_set_max_players)(void* user, int32_t n);
    int32_t (*room_max_players)(void* user, int32_t lan, int32_t game_players);
    int32_t (*lobby_allow_spectators)(void* user);
    void (*lobby_set_allow_spectators)(void* user, int32_t on);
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
