/*
 * Boils the settings down to one 32-bit number by writing them, in a fixed order, as a byte stream
 * into a running FNV-1a hash. The stream is made of text tags, element counts and little-endian
 * words, and each byte depends on the state left by the ones before it, so renaming a tag or
 * moving a step changes the result. Lists are sorted in copies first, which leaves the
 * configuration untouched. Some lists write nothing when empty, while others still write their tag
 * and a zero count.
 */
#include <algorithm>
#include <tuple>

#include "config/game_config.h"

namespace CorvantixV4 {

namespace {

// 32-bit FNV-1a over the byte stream the configuration is written into.
struct ConfigHash {
    // The FNV-1a 32-bit starting value, which is also the result if no byte is ever written.
    uint32_t state = 0x811C9DC5u;

    // The XOR comes before the multiply, as FNV-1a requires, and the product wraps modulo 2^32. A
    // single zero byte takes the starting state to 0x050C5D1F.
    void byte(uint8_t b) { state = (state ^ b) * 0x01000193u; }
    void word32(uint32_t v) {
        // Low byte first by shifting, so the host's byte order has no effect: 0x80010203 is hashed
        // as 03 02 01 80.
        for (int i = 0; i < 4; ++i) byte(static_cast<uint8_t>(v >> (8 * i)));
    }
    void text(const char* s) {
        for (; *s; ++s) byte(static_cast<uint8_t>(*s));
        // The closing zero keeps neighbouring strings apart; without it "ab" then "c" would hash
        // like "a" then "bc".
        byte(0);
    }
    // Gives the same bytes as the pointer overload, except that a zero inside the string is hashed
    // here instead of ending it.
    void text(const std::string& s) {
        for (char c : s) byte(static_cast<uint8_t>(c));
        byte(0);
    }
    // Drops the top three address bits, so 0x80012340 and 0xA0012340 both hash as 0x00012340.
    // Lists that go through words() or word32() keep the full value.
    void masked(uint32_t a) { word32(a & 0x1FFFFFFFu); }
    void list_head(const char* tag, size_t count) {
        text(tag);
        // The count marks where a list of varying length ends, so its last elements cannot be
        // taken for what follows.
        word32(static_cast<uint32_t>(count));
    }
    // Sorted, duplicates removed: a word list hashes by content, not by how it was written.
    void words(const char* tag, std::vector<uint32_t> list) {
        // Sorting has to come first because std::unique only drops neighbouring duplicates, and
        // the count is taken after both: {5, 3, 5} is hashed as count 2, then 3 and 5.
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
        list_head(tag, list.size());
        for (uint32_t v : list) word32(v);
    }
};

// Sorts a copy by the given key. Unlike words(), it keeps duplicate rows.
template <typename T, typename Key>
std::vector<T> sorted_by(const std::vector<T>& in, Key key) {
    std::vector<T> out = in;
    std::sort(out.begin(), out.end(), [&](const T& a, const T& b) { return key(a) < key(b); });
    return out;
}

}  // namespace

uint32_t overlay_codegen_config_hash(const GameConfig& c) {
    ConfigHash h;
    h.text("corvantix-overlay-config-v1");
    h.words("sprite_tag_funcs", c.sprite_tag_funcs);
    h.words("mod_function_entry_funcs", c.mod_function_entry_funcs);
    // An empty set writes nothing, not even the tag, so such a configuration hashes as though this
    // block did not exist. std::set already iterates in ascending order, so no sort is needed.
    if (!c.geometry_scratch_frames.empty()) {
        h.list_head("geometry_scratch_frames-v1", c.geometry_scratch_frames.size());
        for (uint32_t a : c.geometry_scratch_frames) h.word32(a);
    }
    if (!c.geometry_control_frames.empty()) {
        h.list_head("geometry_control_frames-v1", c.geometry_control_frames.size());
        for (const auto& [addr, guard] : c.geometry_control_frames) {
            h.word32(addr);
            h.text(guard);
        }
    }
    if (!c.packed_x.empty()) {
        h.list_head("cull_packed_x", c.packed_x.size());
        // The sort key is masked like the hashed address. Otherwise 0x80010000 would sort after
        // 0x00020000 but 0x00010000 before it, and the same site would hash differently by
        // spelling.
        for (const auto& s : sorted_by(c.packed_x, [](const auto& s) { return s.address & 0x1FFFFFFFu; })) {
            h.masked(s.address);
            h.word32(s.expected);
        }
    }
    if (!c.masked_reject.empty()) {
        h.list_head("cull_masked_reject", c.masked_reject.size());
        for (const auto& s : sorted_by(c.masked_reject, [](const auto& s) { return s.address & 0x1FFFFFFFu; })) {
            h.masked(s.address);
            h.word32(s.expected);
            h.word32(s.reject_mask);
        }
    }
    if (!c.mod_instruction_sites.empty()) h.words("mod_instruction_sites", c.mod_instruction_sites);
    if (!c.mod_immediate_sites.empty()) {
        h.list_head("mod_immediate_sites", c.mod_immediate_sites.size());
        auto key = [](const ModImmediateSite& s) { return std::make_tuple(s.address & 0x1FFFFFFFu, s.expected); };
        for (const auto& s : sorted_by(c.mod_immediate_sites, key)) {
            h.masked(s.address);
            h.word32(s.expected);
            h.word32(s.group);
            // Each row carries its own value count since rows differ in length. The values stay in
            // their written order, so swapping two of them changes the hash.
            h.word32(static_cast<uint32_t>(s.values.size()));
            for (uint16_t v : s.values) h.word32(v);
        }
    }
    // Written even when empty, as tag plus zero. Making such a line conditional, or a conditional
    // one unconditional, changes the hash of configurations that leave the list empty.
    h.words("cull_bias", c.bias_sites);
    if (!c.bias_lower_sites.empty()) h.words("cull_bias_lower", c.bias_lower_sites);
    h.words("cull_range", c.range_sites);
    h.words("cull_a1", c.a1_sites);
    h.words("cull_screen_x", c.screen_x_sites);
    h.words("cull_slti", c.slti_sites);
    h.words("cull_slti_lower", c.slti_lower_sites);
    h.words("cull_bltz", c.bltz_sites);
    h.words("cull_negsub", c.negsub_sites);
    h.words("cull_vxrange", c.vxrange_sites);
    h.words("cull_depth", c.depth_sites);
    h.words("cull_plane_nx", c.plane_nx_sites);
    h.words("cull_xclip_load", c.xclip_load_sites);
    h.words("cull_nclip_keep", c.nclip_keep_sites);
    h.words("cull_nclip_exact", c.nclip_exact_sites);
    h.words("cull_branch_keep", c.branch_keep_sites);
    h.words("cull_w_imms", c.screen_w_imms);
    h.words("cull_h_imms", c.screen_h_imms);
    h.words("backdrop_x", c.backdrop_x_sites);
    h.words("backdrop_unsquash", c.backdrop_unsquash_funcs);
    if (!c.bgez_sites.empty()) h.words("cull_bgez", c.bgez_sites);
    if (!c.clip_edge_x_load_sites.empty()) {
        h.words("cull_clip_edge_x_load", c.clip_edge_x_load_sites);
        // Hashes the width in effect, not the raw key. With clip_edge_width 0 it is the first
        // screen_w_imms entry as written, before any sorting: the default {0x140, 0x141} gives
        // 320, the same as an explicit 320.
        uint32_t width = c.clip_edge_width != 0 ? static_cast<uint32_t>(c.clip_edge_width)
                         : !c.screen_w_imms.empty() ? c.screen_w_imms.front() : 320u;
        h.word32(width);
    }
    if (!c.local_viewport_width_sites.empty()) h.words("local_viewport_width", c.local_viewport_width_sites);
    h.text("flags");
    // These five words have no tags of their own; their position alone tells them apart.
    h.word32(c.auto_screen_x ? 1 : 0);
    h.word32(c.auto_backdrop ? 1 : 0);
    h.word32(c.bg2d_init_func);
    h.word32(static_cast<uint32_t>(c.guard_pixels));
    h.word32(static_cast<uint32_t>(c.activation_guard_pixels));

    h.list_head("signed_x_bounds", c.signed_x_bound.size());
    for (const auto& s : sorted_by(c.signed_x_bound, [](const auto& s) { return std::make_tuple(s.address, s.expected); })) {
        h.word32(s.address);
        h.word32(s.expected);
    }
    h.list_head("cull_keep", c.keep.size());
    for (const auto& s :
         sorted_by(c.keep, [](const auto& s) { return std::make_tuple(s.address, s.expected, s.result); })) {
        h.word32(s.address);
        h.word32(s.expected);
        h.word32(static_cast<uint32_t>(s.result));
    }
    if (!c.sxy.empty()) {
        h.list_head("cull_sxy", c.sxy.size());
        for (const auto& s : sorted_by(c.sxy, [](const auto& s) { return s.fold_addresses.empty() ? 0u : s.fold_addresses.front(); })) {
            h.word32(s.kind);
            for (size_t i = 0; i < s.fold_addresses.size(); ++i) {
                h.word32(s.fold_addresses[i]);
                // A parallel list shorter than fold_addresses is padded with 0, so each fold gives
                // exactly three words.
                h.word32(i < s.fold_expected.size() ? s.fold_expected[i] : 0);
                h.word32(i < s.vertex_regs.size() ? s.vertex_regs[i] : 0);
            }
            h.word32(s.consumer_address);
            h.word32(s.consumer_expected);
        }
    }
    if (!c.scale.empty()) {
        h.list_head("cull_scale", c.scale.size());
        for (const auto& s : sorted_by(c.scale, [](const auto& s) { return s.address; })) {
            h.word32(s.address);
            h.word32(s.expected);
            h.word32(static_cast<uint32_t>(s.operand));
            h.word32(static_cast<uint32_t>(s.half_extent));
        }
    }
    h.list_head("cull_angle", c.angle.size());
    for (const auto& s : sorted_by(c.angle, [](const auto& s) { return std::make_tuple(s.address, s.expected); })) {
        h.word32(s.address);
        h.word32(s.expected);
    }
    h.list_head("aspect_cone", c.aspect_cone_sites.size());
    for (const auto& s :
         sorted_by(c.aspect_cone_sites, [](const auto& s) { return std::make_tuple(s.address, s.expected); })) {
        h.word32(s.address);
        h.word32(s.expected);
        h.word32(static_cast<uint32_t>(s.cosine_threshold));
        h.word32(static_cast<uint32_t>(s.object_reg));
        h.word32(static_cast<uint32_t>(s.x_reg));
        h.word32(static_cast<uint32_t>(s.z_reg));
        h.word32(static_cast<uint32_t>(s.y_reg));
        h.word32(s.queue_guard ? 1 : 0);
    }
    h.word32(c.aspect_cone_forward_addr);
    const auto& fo = c.aspect_cone_forward_offsets;
    // The default offsets 0, 2, 4 add nothing to the stream; other offsets add a four-byte marker
    // and three words.
    if (!(fo[0] == 0 && fo[1] == 2 && fo[2] == 4)) {
        for (uint8_t b : {0x53, 0x49, 0x58, 0x41}) h.byte(b);
        for (int32_t o : fo) h.word32(static_cast<uint32_t>(o));
    }
    for (int32_t v : {c.aspect_cone_object_type_offset, c.aspect_cone_object_reg, c.aspect_cone_x_reg,
                      c.aspect_cone_z_reg, c.aspect_cone_y_reg, c.aspect_cone_hysteresis_pixels,
                      c.aspect_cone_queue_reserve})
        h.word32(static_cast<uint32_t>(v));
    // Fixed arrays of three need no count, and they are not sorted because the index carries
    // meaning.
    for (uint32_t v : c.aspect_cone_queue_count_addrs) h.word32(v);
    for (int32_t v : c.aspect_cone_queue_capacities) h.word32(static_cast<uint32_t>(v));
    for (uint32_t v : c.aspect_cone_queue_type_masks) h.word32(v);

    h.list_head("instruction_patches", c.patches.size());
    // A patch's id and note stay out of the hash, so rewording a note does not change it.
    auto pkey = [](const ReriduilerPatch& p) { return std::make_tuple(p.address & 0x1FFFFFFFu, p.expected, p.replacement); };
    for (const auto& p : sorted_by(c.patches, pkey)) {
        h.masked(p.address);
        h.word32(p.expected);
        h.word32(p.replacement);
    }
    h.text("load_charge_batch");
    h.word32(c.load_charge_batch ? 1 : 0);
    // Sorted but not stripped of duplicates: {8, 4, 8} is hashed as count 3, then 4, 8, 8.
    std::vector<uint32_t> batch = c.load_charge_batch_funcs;
    std::sort(batch.begin(), batch.end());
    h.word32(static_cast<uint32_t>(batch.size()));
    for (uint32_t v : batch) h.word32(v);
    return h.state;
}

}  // namespace CorvantixV4
