// Building the mod plan: the merge rules that decide which contributions survive, and the
// canonical text whose SHA-256 is the plan's identity. ModPackageManager::resolve uses both.
#pragma once

#include <cstdint>
#include <functional>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mods/mod_resolution.h"

namespace CorvantixV4 {

// "main_exe", "disc_raw" or "disc_user".
const char* mod_target_name(ModPatchTarget target);
// "<target>:0x<address>-0x<address + 1>", lowercase hex without leading zeros.
std::string overlap_resource(ModPatchTarget target, uint64_t address);
// Each owned span (start, length) of a write: one per field, or the whole `bytes`.
void for_each_owned_span(const ModResolution::Write& write, const std::function<void(uint64_t, uint64_t)>& visitor);
// Some owned span of a overlaps some owned span of b (same target only).
bool writes_overlap(const ModResolution::Write& a, const ModResolution::Write& b);
// First address in the overlap of the owned spans where the guards or the stored bytes differ.
bool write_overlap_mismatch(const ModResolution::Write& a, const ModResolution::Write& b, uint64_t* address);
// The four passes over derived discs, plugins, writes and overlays; rejections go to
// `diagnostics` and `errors`.
void merge_resolution(ModResolution& plan);

// Two lowercase hex digits per byte, no separators.
std::string hex_bytes(const std::vector<uint8_t>& bytes);
// The canonical plan text: one record per line, each ended by a line feed.
std::string canonical_resolution(const std::vector<const ModPackage*>& packages,
                                 const std::map<std::string, ModSelection>& selections,
                                 const std::vector<ModResolution::Write>& writes,
                                 const std::vector<ModResolution::Overlay>& overlays,
                                 const std::vector<ModResolution::DerivedDisc>& derived_discs,
                                 const std::vector<ModResolution::Plugin>& plugins,
                                 const std::vector<ModResolution::Resource>& resources,
                                 const std::string& disc_identity);
// The canonical text has no escaping, so a line break inside any text it carries could forge
// records (and two different plans could share a fingerprint). Appends one error and diagnostic
// per such text, naming its package and feature; true when none was found.
bool canonical_texts_are_single_line(const std::vector<const ModPackage*>& packages,
                                     const std::map<std::string, ModSelection>& selections,
                                     ModResolution& plan, const std::string& disc_identity);

// Loads donor media whole ("psx-disc", "psx-mode2", "n64-rom" brought to big-endian order, or
// "file") and checks its declared size and SHA-256 (mods/mod_media.cpp); a "file" declaring
// neither is read unverified. False with the reason otherwise, the output then empty.
bool load_mod_media(const std::filesystem::path& path, const std::string& format, uint64_t size,
                    const std::string& sha256, std::shared_ptr<const std::vector<uint8_t>>* bytes,
                    std::string* error);

}  // namespace CorvantixV4
