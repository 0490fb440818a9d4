#pragma once
// Guest code sites listed in game.toml: instruction patches, draw-distance clamps, mod
// immediates and the widescreen cull sites. Each record carries the instruction word the game
// holds at its address, so the users can recognise the site before they act on it; the
// readers check the word's form only, never guest memory.

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <toml.hpp>

namespace CorvantixV4 {

struct ReriduilerPatch {
    std::string id;
    uint32_t address = 0;
    uint32_t expected = 0;
    uint32_t replacement = 0;
    std::string note;
};

struct DrawDistanceClamp {
    uint32_t address = 0;
    uint32_t expected = 0;
    uint32_t reg = 0;
    int32_t max = 0;
};

struct ModImmediateSite {
    uint32_t address = 0;
    uint32_t expected = 0;
    uint32_t group = 0;
    std::vector<uint16_t> values;
};

struct WidescreenCullKeepSite {
    uint32_t address = 0;
    uint32_t expected = 0;
    int32_t result = 0;
};

struct WidescreenCullScaleSite {
    uint32_t address = 0;
    uint32_t expected = 0;
    int32_t operand = 0;  // 0 = rs, 1 = rt
    int32_t half_extent = 0;
};

struct WidescreenAngleSite {
    uint32_t address = 0;
    uint32_t expected = 0;
};

struct WidescreenSignedBoundSite {
    uint32_t address = 0;
    uint32_t expected = 0;
};

struct WidescreenMaskedRejectSite {
    uint32_t address = 0;
    uint32_t expected = 0;
    uint32_t reject_mask = 0;
};

struct WidescreenPackedXSite {
    uint32_t address = 0;
    uint32_t expected = 0;
};

struct WidescreenSxyCullSite {
    uint32_t kind = 0;  // vertex count: 3 tri, 4 quad
    std::vector<uint32_t> fold_addresses;
    std::vector<uint32_t> fold_expected;
    std::vector<uint32_t> vertex_regs;
    uint32_t consumer_address = 0;
    uint32_t consumer_expected = 0;
};

struct WidescreenAspectConeSite {
    uint32_t address = 0;
    uint32_t expected = 0;
    int32_t cosine_threshold = 0;
    int32_t object_reg = 0;
    int32_t x_reg = 0;
    int32_t z_reg = 0;
    int32_t y_reg = 0;
    bool queue_guard = true;
};

// Whether the MIPS word reads general register `reg` as an ALU source (false for reg 0).
bool draw_distance_clamp_reads(uint32_t instruction, uint32_t reg);

// Why a mod immediate site is invalid, or an empty text.
std::string mod_immediate_site_error(const ModImmediateSite& site);

// [[draw_distance.clamp]] and [[mod_immediate.sites]] of a parsed game.toml; `config_path`
// only fills the messages.
std::vector<DrawDistanceClamp> parse_draw_distance_clamps(const toml::value& root, const std::string& config_path);
std::vector<ModImmediateSite> parse_mod_immediate_sites(const toml::value& root, const std::string& config_path);

// One [[widescreen.cull.sxy]] entry; `used` holds the physical addresses of the sites read so
// far and receives this site's.
WidescreenSxyCullSite parse_sxy_cull_site(const toml::value& entry, const std::string& context,
                                          std::set<uint32_t>& used);

}  // namespace CorvantixV4
