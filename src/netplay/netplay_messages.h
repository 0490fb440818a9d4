/* Small stateless netplay routines: the player's texts for a match end and a failed start, the
 * BIOS and boot-mode agreements between peers, the LAN join text's version and game lines, the
 * transport decision and the relay hub's seat-to-slot mapping. Several of them parse peer text,
 * so every copy is bounded and every output stays terminated. */
#ifndef CVX_NETPLAY_NETPLAY_MESSAGES_H
#define CVX_NETPLAY_NETPLAY_MESSAGES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PsxBiosMember {
    int32_t offered;
    int32_t accepts_openbios;
    int32_t has_retail;
    int32_t prefers_openbios;
    int32_t retail_crc;
    int32_t requires_retail;
} PsxBiosMember;

typedef struct PsxBiosSettlement {
    int32_t kind; /* 0 OpenBIOS, 1 the shared retail dump, 2 refused */
    int32_t crc;
    int32_t member_a;
    int32_t member_b;
} PsxBiosSettlement;

typedef struct PsxBootMode {
    int32_t flags[3];
} PsxBootMode;

typedef struct PsxKnownBiosImage {
    const char* id;
    const char* label;
    uint32_t crc32;
    uint32_t size;
} PsxKnownBiosImage;

extern const PsxKnownBiosImage psx_known_bios_images[4];

const char* netplay_exit_reason_text(const char* reason);
void netplay_start_failure_text(int code, int library_present, const char* bind, const char* peer, int stage,
                                int sys_errno, const char* sys_text, char* out, size_t size);

int netplay_boot_mode_settle(const PsxBootMode* local, PsxBootMode* agreed);
int netplay_boot_mismatch_final(uint32_t start_ms, uint32_t now_ms, uint32_t hold_ms);

void netplay_lan_join_version(const char* text, char* out, size_t size);
void netplay_lan_join_game(const char* text, char* out, size_t size);
int netplay_lan_version_ok(const char* a, const char* b);
int netplay_lan_game_ok(const char* a, const char* b);

void netplay_bios_settle(PsxBiosSettlement* out, const PsxBiosMember* members, int count);
const char* netplay_bios_token(int kind);
void netplay_bios_format_crc(uint32_t crc, char* out, size_t size);
uint32_t netplay_bios_parse_crc(const char* text);
void netplay_bios_describe_crc(uint32_t crc, char* out, size_t size);
void netplay_bios_describe_refusal(const PsxBiosSettlement* s, const PsxBiosMember* members, int count, char* out,
                                   size_t size);

int psx_transport_decide(int transport, int direct, int local_only, int relay_host, int relay_via_ice,
                         int relay_allowed, int ice_available);
const char* psx_ice_hub_map_error_text(int code);
int psx_ice_hub_map_seats(const int32_t* slot_seat, int use_table, int slot_count, int offset, const int32_t* seats,
                          int connections, int32_t* out_slot, int* out_error);

#ifdef __cplusplus
}
#endif

#endif
