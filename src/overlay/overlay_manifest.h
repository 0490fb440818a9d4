/* Range manifests (".ranges"): the guest functions a shard library provides, the code ranges
 * each was compiled from and the CRC-32 those bytes had, and the check of those ranges against
 * emulated RAM. Manifests are outside input: every line, count and address is checked before
 * use, and a manifest with any fault is rejected whole. */
#ifndef CVX_OVERLAY_OVERLAY_MANIFEST_H
#define CVX_OVERLAY_OVERLAY_MANIFEST_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#include <string>
#include <vector>
extern "C" {
#endif

#define OVERLAY_MAX_RANGES 16

typedef struct OverlayManifestFunction {
    uint32_t entry; /* guest entry as written, segment bits included */
    uint32_t crc;
    uint32_t valid;
    uint32_t range_start[OVERLAY_MAX_RANGES]; /* as written */
    uint32_t range_len[OVERLAY_MAX_RANGES];
    int32_t range_count;
} OverlayManifestFunction;

/* Structural check of one function (entry, segment, range shapes, no overlaps). */
int man_structurally_valid(const OverlayManifestFunction* f);
/* Every branch's delay slot lies inside the ranges and is not itself a branch. */
int ranges_delay_slots_hashed(const uint32_t* starts, const uint32_t* lengths, int32_t count);

/* Last CRC a range check computed (diagnostics). */
extern uint32_t g_overlay_last_crc;

#ifdef __cplusplus
}

namespace cvx_overlay {

struct ParsedManifest {
    std::vector<OverlayManifestFunction> functions;
    uint32_t segment = 0x80000000u;
    uint64_t pair_id = 0;
    bool has_pair = false;
    int provenance = 0; /* 0 none, 1 hosted, 2 orphan, -1 unknown */
};

/* Parses manifest text; false when the manifest is rejected. */
bool parse_manifest_text(const char* data, size_t size, ParsedManifest* out);
/* Reads and parses the file at path (at most 16 MiB); false when missing or rejected. */
bool parse_manifest(const std::string& path, ParsedManifest* out);

/* Range check state kept by the record that holds a function: 0 matches, 1 stale, 0xFF unchecked. */
enum : uint8_t { RANGE_MATCH = 0, RANGE_STALE = 1, RANGE_UNCHECKED = 0xFF };

/* Sum of the write generations of the pages the ranges cover (ranges outside RAM skipped). */
uint32_t ranges_pagegen_sum(const uint32_t* starts, const uint32_t* lengths, int32_t count);
/* CRC-32 of the ranges in RAM as one stream; false when a range is invalid (crc set to 0). */
bool ranges_crc(const uint32_t* starts, const uint32_t* lengths, int32_t count, uint32_t* crc);
/* The range check: page-generation shortcut unless `fresh`, else CRC and delay-slot rule.
 * Updates *state and *sum; answers whether the function matches RAM. `rehashed` (optional) is
 * set when the CRC was computed. */
bool range_check(const uint32_t* starts, const uint32_t* lengths, int32_t count, uint32_t crc, uint8_t* state,
                 uint32_t* sum, bool fresh, bool* rehashed = nullptr);

}  // namespace cvx_overlay
#endif

#endif
