// Derived discs: the image a mod's VCDIFF delta makes of the player's stock disc, built once by
// the trusted xdelta3 decoder (a child process started from an argument vector, never a shell),
// checked against the plan's size and SHA-256 and kept under mods/cache/<fingerprint>.bin. The
// cache is bounded; the image a running copy boots is held, and never removed meanwhile.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "mods/mod_resolution.h"

namespace CorvantixV4 {

struct RuntimeMods;
class ModPackageManager;

// The decoder: CORVANTIX_XDELTA3 when set and not empty, else "xdelta3" beside the executable
// (the mods root's parent) when the configuration door's rule takes it (one it refuses is said
// once and not run), else the first xdelta3 on PATH that the rule takes (the system's, in a
// folder only root may change). Empty when none may run.
std::filesystem::path derived_disc_decoder(const std::filesystem::path& mods_root);
// The cache's bound: derived discs past this many bytes in all, or not used for
// kDerivedDiscUnusedDays, are removed, least recently used first. CORVANTIX_DERIVED_DISC_CACHE_BYTES
// sets the bytes.
constexpr uint64_t kDerivedDiscCacheBytes = 4ull << 30;
constexpr int kDerivedDiscUnusedDays = 30;
uint64_t derived_disc_cache_bytes();
// Removes cached derived discs of `cache` (least recently used first) while they hold more than
// `max_bytes`, and those not used for kDerivedDiscUnusedDays; never `in_use`, nor one that a
// running copy of the program holds. Says each removal on standard output.
void bound_derived_disc_cache(const std::filesystem::path& cache, const std::filesystem::path& in_use,
                              uint64_t max_bytes);
// A committed plan boots `in_use` (empty: none): the other derived discs this process held for
// earlier plans are let go.
void derived_disc_keep_only(const std::filesystem::path& in_use);
// CPU seconds the decoder may use for an image of this many bytes.
unsigned derived_disc_cpu_seconds(uint64_t output_size);

// Builds or reuses the plan's derived disc. `out` is emptied first and receives the cached image;
// it stays empty when the plan has none (true). A cached image is hashed the first time it is
// used; a sidecar beside it (size, modification time, device, inode, digest) spares the hash on
// later boots. A cached image that does not match is removed and rebuilt. A decode whose image
// fails its checksum is remembered beside it (the delta's and the image's digests and the stock
// disc's identity): the next start with the same package version and disc fails at once.
// The start's derived-disc checks that need no decode, in its order and its words, for
// modplan-dump: the delta's digest, then a cached image that is the plan's output (`cached`
// receives it and nothing more is asked), else the decoder, the stock disc `stock_disc` to derive
// from and an earlier decode of the same package version, disc and decoder that failed its
// checksum. Empty when the start goes on: with `cached` empty it then decodes, and only that
// decode shows whether the image has the declared size and output_sha256. Writes nothing.
std::string derived_disc_precheck(const ModPackageManager& m, const ModResolution& plan,
                                  const std::filesystem::path& stock_disc, std::filesystem::path* cached);
bool materialize_derived_disc(RuntimeMods& runtime, const ModResolution& plan, std::filesystem::path* out,
                              std::string* error);

}  // namespace CorvantixV4
