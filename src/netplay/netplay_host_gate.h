/* The host profile gate: the agreement every participant of a match runs before gameplay. Each
 * broadcasts its capability record with a fresh nonce in 12-byte chunks, all select the same host
 * simulation profile from the same inputs, and each proves its selection with the selection
 * digest. Game packets that arrive earlier are held back and released in order once it opens.
 * A pure state machine over one caller-owned record; peer packets are checked field by field. */
#ifndef CVX_NETPLAY_NETPLAY_HOST_GATE_H
#define CVX_NETPLAY_NETPLAY_HOST_GATE_H

#include <stdint.h>

#include "netplay/netplay_host_profile.h"

#ifdef __cplusplus
extern "C" {
#endif

#define NP_HOST_GATE_SLOTS 9
#define NP_HOST_GATE_CHUNKS 55
#define NP_HOST_GATE_DEFERRED 64

#define NP_HOST_GATE_KIND_CHUNK 0x50484331u
#define NP_HOST_GATE_KIND_DIGEST 0x50485331u
#define NP_HOST_GATE_KIND_ERROR 0x50484531u

typedef struct NpHostGateSlot {
    uint8_t blob[NP_HOST_GATE_CHUNKS * 12];
    uint8_t digest[4][8];
    uint64_t chunk_mask;
    uint32_t blob_length;
    uint32_t chunk_count;
    uint32_t digest_mask;
} NpHostGateSlot;

typedef struct PsxHostGatePacket {
    uint32_t kind;
    uint8_t payload[12];
    uint8_t sender;
    uint8_t piece;
    uint8_t zero[2];
} PsxHostGatePacket;

typedef struct PsxHostGate {
    uint32_t active;
    uint32_t error;
    uint32_t own_index;
    uint32_t participants;
    uint32_t caps_received;
    uint32_t confirmed;
    uint32_t all_confirmed_reported;
    uint32_t send_counter;
    uint32_t observer;
    PsxHostCaps observer_caps;
    uint32_t deadline_started;
    uint32_t deadline_start_ms;
    uint8_t session_identity[32];
    PsxHostProfileRule rules[PSX_HOST_MAX_RULES];
    PsxHostCaps caps[NP_HOST_GATE_SLOTS];
    NpHostGateSlot slots[NP_HOST_GATE_SLOTS];
    PsxHostMatch match;
    uint8_t deferred[NP_HOST_GATE_DEFERRED][24];
    uint32_t deferred_head;
    uint32_t deferred_count;
} PsxHostGate;

int np_host_gate_init(PsxHostGate* gate, const PsxHostCaps* own, const PsxHostProfileRuleList* rules,
                      uint32_t participants, uint32_t own_index, const uint8_t identity[32], const uint8_t nonce[16]);
int np_host_gate_observer_init(PsxHostGate* gate, const PsxHostCaps* own, const PsxHostProfileRuleList* rules,
                               uint32_t participants, const uint8_t identity[32]);
int np_host_gate_note(PsxHostGate* gate, const PsxHostGatePacket* packet, uint32_t seen_sender);
int np_host_gate_packet(PsxHostGate* gate, PsxHostGatePacket* out);
int np_host_gate_ready(const PsxHostGate* gate);
void np_host_gate_deadline(PsxHostGate* gate, uint32_t now_ms);
const char* np_host_gate_error(const PsxHostGate* gate);
int np_host_gate_defer(PsxHostGate* gate, const uint8_t packet[24]);
int np_host_gate_take_deferred(PsxHostGate* gate, uint8_t out[24]);

#ifdef __cplusplus
}
#endif

#endif
