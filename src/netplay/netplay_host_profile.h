/* Host simulation profiles: how one host describes itself to its peers before a match (processor
 * family and features, backends, executable digest and up to eight profile offers), the "PCAP"
 * wire form of that record, and the deterministic choice of one profile common to 2..9
 * participants with the selection digest each must confirm. Peer bytes are parsed here, so every
 * size and field is checked before use. */
#ifndef CVX_NETPLAY_NETPLAY_HOST_PROFILE_H
#define CVX_NETPLAY_NETPLAY_HOST_PROFILE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_HOST_MAX_OFFERS 8
#define PSX_HOST_MAX_RULES 8
#define PSX_HOST_MAX_PEERS 9
#define PSX_HOST_PCAP_HEADER 56
#define PSX_HOST_PCAP_OFFER 72

typedef struct PsxHostCpu {
    uint32_t arch;
    uint32_t features_known;
    uint64_t features;
} PsxHostCpu;

typedef struct PsxHostOffer {
    char name[32];
    uint32_t revision;
    uint32_t backend;
    uint8_t qualification_sha256[32];
} PsxHostOffer;

typedef struct PsxHostCaps {
    uint32_t arch;
    uint32_t features_known;
    uint64_t features;
    int32_t compiled_backends;
    int32_t available_backends;
    uint32_t offer_count;
    uint8_t executable_sha256[32];
    PsxHostOffer offers[PSX_HOST_MAX_OFFERS];
} PsxHostCaps;

typedef struct PsxHostProfileEntry {
    uint32_t backend;
    uint32_t arch_mask;
    uint64_t required_features;
} PsxHostProfileEntry;

typedef struct PsxHostProfileRule {
    char name[32];
    uint32_t revision;
    uint32_t priority;
    uint32_t flags;
    uint32_t entry_count;
    uint8_t qualification_sha256[32];
    PsxHostProfileEntry entries[4];
} PsxHostProfileRule;

typedef struct PsxHostProfileRuleList {
    const PsxHostProfileRule* rules;
    uint32_t count;
} PsxHostProfileRuleList;

typedef struct PsxHostMatch {
    char name[32];
    uint32_t revision;
    uint32_t flags;
    uint8_t qualification_sha256[32];
    uint8_t selection_digest[32];
    uint32_t selected;
    uint32_t failed;
    uint32_t peer_count;
    uint32_t confirmed_mask;
} PsxHostMatch;

void psx_host_cpu_unknown(PsxHostCpu* cpu);
void psx_host_cpu_detect_sdl3(PsxHostCpu* cpu);
int psx_host_compiled_backend(void);
int psx_host_fp_environment_is_default(void);
int psx_host_fp_environment_set_default(void);
int psx_host_fp_environment_contract(void);
int psx_running_executable_sha256(uint8_t out[32]);
int psx_host_session_nonce(uint8_t out[16]);

int psx_host_caps_init(PsxHostCaps* caps, const PsxHostCpu* cpu, int32_t compiled_backends, int32_t available_backends,
                       const uint8_t executable_sha256[32]);
int psx_host_caps_offer(PsxHostCaps* caps, const PsxHostProfileRule* rule, uint32_t backend);
int psx_host_caps_validate(const PsxHostCaps* caps, const PsxHostProfileRuleList* rules);
/* Size of the encoding with a null buffer; 0 when the record is invalid or the buffer too small. */
size_t psx_host_caps_encode(const PsxHostCaps* caps, uint8_t* out, size_t size);
int psx_host_caps_decode(PsxHostCaps* caps, const uint8_t* data, size_t size);

void psx_host_match_init(PsxHostMatch* match);
int psx_host_match_select(PsxHostMatch* match, const PsxHostCaps* peers, uint32_t count,
                          const PsxHostProfileRuleList* rules, const uint8_t identity[32]);
int psx_host_match_confirm(PsxHostMatch* match, uint32_t rank, const uint8_t digest[32]);
int psx_host_match_ready(const PsxHostMatch* match);
int psx_host_required_content_identity(const char* required, const uint8_t content[32], char out[65]);

/* The record and rule checks, for the gate. */
int psx_host_caps_record_valid(const PsxHostCaps* caps);
int psx_host_profile_rule_valid(const PsxHostProfileRule* rule);

#ifdef __cplusplus
}
#endif

#endif
