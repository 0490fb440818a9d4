/*
 * Fills the widescreen part of a GameConfig from the parsed `widescreen` table, checking values on
 * the way in. The entry point at the bottom hands the table to one reader per section, and they
 * all write into the same cfg, so a key that is absent leaves its member as the caller set it.
 * Optional keys go through `lookup` and a null test, while `at` serves required keys and its
 * result is used untested. Entries that name a game instruction carry its address and its expected
 * 32-bit word, and that word's MIPS fields are checked before the entry is appended. The code
 * after a failed check relies on `fail` not returning.
 */
#include "config/widescreen_config.h"

#include <algorithm>
#include <set>

#include "config/game_config_read.h"

namespace CorvantixV4 {

using namespace gcread;

namespace {

// Handles the keys that sit directly in [widescreen], plus the signed_x_bound array. Values are
// stored as they are read, so a later failure leaves the earlier ones in cfg.
void read_direct(const toml::value& w, const std::string& where, GameConfig& cfg) {
    // Covers plain on/off keys: the member is passed by reference and assigned only when the key
    // is present, so its earlier value acts as the default.
    auto b = [&](const char* key, bool& member) {
        if (const toml::value* v = lookup(w, key)) member = boolean(*v);
    };
    if (const toml::value* v = lookup(w, "sprite_tag_funcs")) cfg.sprite_tag_funcs = hex_list(*v, "widescreen.sprite_tag_funcs");
    if (const toml::value* v = lookup(w, "sprite_anchor_addr")) cfg.sprite_anchor_addr = hex(*v, "widescreen.sprite_anchor_addr");
    // Tests cfg, not the table, so an address written as 0 counts as missing, just like an absent
    // one when the member is still 0.
    if (!cfg.sprite_tag_funcs.empty() && cfg.sprite_anchor_addr == 0)
        fail(where + ": [widescreen] sprite_tag_funcs requires sprite_anchor_addr");
    b("hud_sprt_squash", cfg.hud_sprt_squash);
    b("auto_ui_squash", cfg.auto_ui_squash);
    // The two-way text choices become a bool. Any other spelling is refused, so a typo cannot
    // silently select one of the two behaviours.
    if (const toml::value* v = lookup(w, "auto_ui_anchor")) {
        std::string s = str(*v);
        if (s == "in_place") cfg.auto_ui_in_place = true;
        else if (s == "edges") cfg.auto_ui_in_place = false;
        else fail(where + ": [widescreen] auto_ui_anchor must be \"edges\" or \"in_place\", got \"" + s + "\"");
    }
    if (const toml::value* v = lookup(w, "auto_ui_size")) {
        std::string s = str(*v);
        if (s == "proportional") cfg.auto_ui_proportional = true;
        else if (s == "original") cfg.auto_ui_proportional = false;
        else fail(where + ": [widescreen] auto_ui_size must be \"original\" or \"proportional\", got \"" + s + "\"");
    }
    b("full_2d", cfg.full_2d);
    b("gte_game_mode", cfg.gte_game_mode);
    b("precise_nclip", cfg.precise_nclip);
    const toml::value* gs_addr = lookup(w, "gameplay_state_addr");
    const toml::value* gs_values = lookup(w, "gameplay_state_values");
    // Comparing the two null tests is an exclusive or: both present or both absent passes, one
    // alone fails. The block below needs this, since it tests the address pointer and then
    // dereferences both.
    if ((gs_addr == nullptr) != (gs_values == nullptr))
        fail(where + ": [widescreen] gameplay_state_addr and gameplay_state_values must be set together");
    if (gs_addr) {
        cfg.gameplay_state_addr = hex(*gs_addr, "widescreen.gameplay_state_addr");
        cfg.gameplay_state_values = hex_list(*gs_values, "widescreen.gameplay_state_values");
        // A present but empty list passes the pairing check above, so emptiness needs its own
        // test.
        if (cfg.gameplay_state_values.empty()) fail(where + ": [widescreen] gameplay_state_values must not be empty");
    }
    b("native_wide", cfg.native_wide);
    // Records that the key was written at all, so later code can tell an explicit `native_wide =
    // false` from a file that says nothing.
    if (lookup(w, "native_wide")) cfg.native_wide_given = true;
    b("nw_hud_corners", cfg.nw_hud_corners);
    const toml::value* lo = lookup(w, "nw_left_hud_packet_lo");
    const toml::value* hi = lookup(w, "nw_left_hud_packet_hi");
    if ((lo == nullptr) != (hi == nullptr))
        fail(where + ": [widescreen] nw_left_hud_packet_lo and nw_left_hud_packet_hi must be set together");
    if (lo) {
        cfg.nw_left_hud_packet_lo = hex(*lo, "widescreen.nw_left_hud_packet_lo");
        cfg.nw_left_hud_packet_hi = hex(*hi, "widescreen.nw_left_hud_packet_hi");
        // The comparison is strict, so equal bounds are refused as an empty range: lo 0x1000 with
        // hi 0x1000 fails, hi 0x1004 passes.
        if (!(cfg.nw_left_hud_packet_lo < cfg.nw_left_hud_packet_hi))
            fail(where + ": [widescreen] nw_left_hud_packet range is empty or reversed");
    }
    b("nw_backdrop", cfg.nw_backdrop);
    b("clear_reveal", cfg.clear_reveal);
    b("nw_flat_backdrop", cfg.nw_flat_backdrop);
    b("nw_phase_backdrop", cfg.nw_phase_backdrop);
    b("nw_textured_edges", cfg.nw_textured_edges);
    if (const toml::value* v = lookup(w, "nw_textured_edge_scale")) {
        int64_t x = integer(*v);
        // Zero is accepted as a special value outside the range, so 0, 100 and 400 pass while 1,
        // 99 and 401 fail. The test runs on the 64-bit value because narrowing first would turn
        // 4294967396 into an acceptable 100.
        if (x != 0 && (x < 100 || x > 400)) fail(where + ": [widescreen] nw_textured_edge_scale must be 0 or in [100, 400]");
        cfg.nw_textured_edge_scale = static_cast<int32_t>(x);
    }
    b("nw_full_mirror", cfg.nw_full_mirror);

    // Each entry describes an instruction that builds a constant. Entries are appended to cfg, and
    // `seen` covers just this call, so entries already in the vector are not compared.
    if (const toml::value* v = lookup(w, "signed_x_bound")) {
        std::set<uint32_t> seen;
        for (const toml::value& e : array(*v)) {
            WidescreenSignedBoundSite s;
            s.address = hex(at(e, "address"), "widescreen.signed_x_bound.address");
            s.expected = hex(at(e, "expected"), "widescreen.signed_x_bound.expected");
            uint32_t op = op_of(s.expected);
            // Opcode 15 is LUI, 9 is ADDIU and 13 is ORI, the usual MIPS ways to load a constant.
            if (op != 15 && op != 9 && op != 13)
                fail(where + ": [[widescreen.signed_x_bound]] expected must be LUI or ADDIU/ORI");
            // With $zero as the source, ADDIU and ORI load their immediate alone, so the constant
            // can be read from the word. For example 0x24020140 has op 9, rs 0, rt 2 and immediate
            // 0x140, and passes as a load of 320. LUI has no source register and skips these
            // tests.
            if (op != 15) {
                if (rs_of(s.expected) != 0) fail(where + ": [[widescreen.signed_x_bound]] ADDIU/ORI expected must use rs=$zero");
                if (rt_of(s.expected) == 0) fail(where + ": [[widescreen.signed_x_bound]] ADDIU/ORI expected must not write $zero");
                if (imm_of(s.expected) == 0)
                    fail(where + ": [[widescreen.signed_x_bound]] ADDIU/ORI expected must have a non-zero signed screen edge");
            }
            // Duplicates are compared after `physical`, so two spellings of an address that it
            // maps to the same value collide. The message still shows the address as written.
            if (!seen.insert(physical(s.address)).second)
                fail(where + ": duplicate [[widescreen.signed_x_bound]] address 0x" + hex8(s.address));
            cfg.signed_x_bound.push_back(s);
        }
    }
    b("offer", cfg.offer);
    b("offer_ultrawide", cfg.offer_ultrawide);
    b("adaptive_view", cfg.adaptive_view);
}

// An array that must hold exactly three values.
const std::vector<toml::value>& three(const toml::value& cone, const char* key, const std::string& where) {
    // The size check here lets callers index 0 to 2 without one of their own.
    const auto& arr = array(at(cone, key));
    if (arr.size() != 3)
        fail(where + ": [widescreen.cull.aspect_cone] " + key + " must contain exactly three values");
    return arr;
}

// Works in two stages: the cone-wide values are parsed into locals, checked and then stored, after
// which the sites are read. A site may leave out its registers and inherit the cone's, so the
// cone's must be parsed and checked first.
void read_aspect_cone(const toml::value& cone, const std::string& where, GameConfig& cfg) {
    const std::string pre = where + ": [widescreen.cull.aspect_cone] ";
    uint32_t forward = hex(at(cone, "forward_addr"), "widescreen.cull.aspect_cone.forward_addr");
    int64_t type_off = integer(at(cone, "object_type_offset"));
    // The order object, x, z, y is relied on further down, where regs[0] to regs[3] are stored by
    // position and serve as the sites' defaults. Note that z comes before y.
    int64_t regs[4] = {integer(at(cone, "object_reg")), integer(at(cone, "x_reg")), integer(at(cone, "z_reg")),
                       integer(at(cone, "y_reg"))};
    // A key that is absent or holds something other than an integer gives the default, unlike
    // `integer`, which the required keys go through.
    auto opt_int = [&](const toml::value& t, const char* key, int64_t dflt) {
        const toml::value* v = lookup(t, key);
        return (v && v->is_integer()) ? v->as_integer() : dflt;
    };
    int64_t hysteresis = opt_int(cone, "hysteresis_pixels", 0);
    int64_t reserve = opt_int(cone, "queue_reserve", 0);
    if (type_off < 0 || type_off > 65535) fail(pre + "object_type_offset must be in [0, 65535]");
    // MIPS has 32 general registers, so an index must fit the five-bit field, 0 to 31.
    for (int64_t r : regs)
        if (r < 0 || r > 31) fail(pre + "register indices must be in [0, 31]");
    if (hysteresis < 0 || hysteresis > 256 || reserve < 0 || reserve > 256)
        fail(pre + "hysteresis_pixels and queue_reserve must be in [0, 256]");
    if (forward & 1u) fail(pre + "forward_addr must be halfword-aligned");
    // Default layout of three consecutive 16-bit values, in the order X, Z, Y, used when the table
    // gives no forward_offsets.
    std::array<int32_t, 3> offsets{0, 2, 4};
    if (has(cone, "forward_offsets")) {
        const auto& arr = three(cone, "forward_offsets", where);
        std::array<int64_t, 3> v{};
        for (int i = 0; i < 3; ++i) {
            v[static_cast<size_t>(i)] = integer(arr[static_cast<size_t>(i)]);
            if (v[static_cast<size_t>(i)] < 0) fail(pre + "forward_offsets values must be non-negative");
        }
        // Sorting a copy tests for a permutation while `v` keeps the order as written. [0, 4, 2]
        // sorts to [0, 2, 4] and passes, giving X at 0, Z at 4 and Y at 2; [0, 2, 2] fails.
        std::array<int64_t, 3> sorted = v;
        std::sort(sorted.begin(), sorted.end());
        if (sorted != std::array<int64_t, 3>{0, 2, 4})
            fail(pre + "forward_offsets must be a permutation of [0, 2, 4] for X, Z, Y (Y is world vertical)");
        for (int i = 0; i < 3; ++i) offsets[static_cast<size_t>(i)] = static_cast<int32_t>(v[static_cast<size_t>(i)]);
    }
    const auto& counts_v = three(cone, "queue_count_addrs", where);
    const auto& caps_v = three(cone, "queue_capacities", where);
    std::array<int64_t, 3> caps{};
    for (size_t i = 0; i < 3; ++i) {
        caps[i] = integer(caps_v[i]);
        if (caps[i] < 0) fail(pre + "queue_capacities values must be non-negative");
    }
    const auto& masks_v = three(cone, "queue_type_masks", where);
    std::array<uint32_t, 3> counts{}, masks{};
    for (size_t i = 0; i < 3; ++i) counts[i] = hex(counts_v[i], "widescreen.cull.aspect_cone.queue_count_addrs");
    for (size_t i = 0; i < 3; ++i) masks[i] = hex(masks_v[i], "widescreen.cull.aspect_cone.queue_type_masks");
    // Collects the bits claimed by the queues already visited, so one AND per queue finds an
    // overlap with any of them. Masks 0x1, 0x2, 0x3 fail at the third, because 0x3 & 0x3 is not
    // zero.
    uint32_t earlier_masks = 0;
    for (size_t i = 0; i < 3; ++i) {
        if (counts[i] & 1u) fail(pre + "queue_count_addrs values must be halfword-aligned");
        if (caps[i] < 1 || caps[i] > 32767) fail(pre + "queue_capacities values must be in [1, 32767]");
        // The reserve must be strictly smaller than the capacity, so for a queue of 32 a reserve
        // of 31 passes and 32 fails. The smallest of the three queues sets the limit.
        if (reserve >= caps[i]) fail(pre + "queue_reserve must be smaller than every queue capacity");
        if (i > 0 && (masks[i] & earlier_masks)) fail(pre + "queue_type_masks must not overlap");
        earlier_masks |= masks[i];
    }
    // An aspect_cone table without sites is an error, not an empty feature. Testing it here also
    // means `sites` can be dereferenced below.
    const toml::value* sites = lookup(cone, "sites");
    if (!sites || array(*sites).empty()) fail(pre + "requires at least one [[...sites]] entry");

    // The checks above have passed by now, so the narrowing casts below cannot change a value.
    cfg.aspect_cone_forward_addr = forward;
    cfg.aspect_cone_forward_offsets = offsets;
    cfg.aspect_cone_object_type_offset = static_cast<int32_t>(type_off);
    cfg.aspect_cone_object_reg = static_cast<int32_t>(regs[0]);
    cfg.aspect_cone_x_reg = static_cast<int32_t>(regs[1]);
    cfg.aspect_cone_z_reg = static_cast<int32_t>(regs[2]);
    cfg.aspect_cone_y_reg = static_cast<int32_t>(regs[3]);
    cfg.aspect_cone_hysteresis_pixels = static_cast<int32_t>(hysteresis);
    cfg.aspect_cone_queue_reserve = static_cast<int32_t>(reserve);
    cfg.aspect_cone_queue_count_addrs = counts;
    for (size_t i = 0; i < 3; ++i) cfg.aspect_cone_queue_capacities[i] = static_cast<int32_t>(caps[i]);
    cfg.aspect_cone_queue_type_masks = masks;

    const std::string spre = where + ": [[widescreen.cull.aspect_cone.sites]] ";
    std::set<uint32_t> seen;
    for (const toml::value& e : array(*sites)) {
        WidescreenAspectConeSite s;
        s.address = hex(at(e, "address"), "widescreen.cull.aspect_cone.sites.address");
        s.expected = hex(at(e, "expected"), "widescreen.cull.aspect_cone.sites.expected");
        // The mask keeps opcode, shift amount and function and drops the three register fields, so
        // SLT matches whatever its registers. 0x0043082A & 0xFC0007FF gives 0x2A. SLTU ends in
        // 0x2B and is refused, as the compare must be signed.
        bool slt = (s.expected & 0xFC0007FFu) == 0x2Au;
        bool slti = op_of(s.expected) == 10;
        if (!slt && !slti) fail(spre + "expected must be signed SLTI or SLT");
        const toml::value* ct = lookup(e, "cosine_threshold");
        // An explicit threshold wins; otherwise SLTI supplies its own immediate, so 0x28420200
        // gives 512. SLT has no immediate, so without the key -1 remains and the range check below
        // refuses it.
        int64_t threshold = -1;
        if (ct && ct->is_integer()) threshold = ct->as_integer();
        else if (slti) threshold = imm_of(s.expected);
        if (threshold < 1 || threshold > 1023)
            fail(spre + "cosine_threshold must be in [1, 1023] (and is required for SLT)");
        s.cosine_threshold = static_cast<int32_t>(threshold);
        struct RegKey { const char* key; int32_t WidescreenAspectConeSite::*member; int64_t dflt; };
        // Pairs each optional key with the member it fills and the cone's register as fallback.
        // The fallbacks were range-checked with the cone, so just the overrides are checked in the
        // loop.
        const RegKey reg_keys[4] = {{"object_reg", &WidescreenAspectConeSite::object_reg, regs[0]},
                                    {"x_reg", &WidescreenAspectConeSite::x_reg, regs[1]},
                                    {"z_reg", &WidescreenAspectConeSite::z_reg, regs[2]},
                                    {"y_reg", &WidescreenAspectConeSite::y_reg, regs[3]}};
        for (const RegKey& rk : reg_keys) {
            int64_t r = rk.dflt;
            if (const toml::value* v = lookup(e, rk.key)) {
                r = integer(*v);
                if (r < 0 || r > 31) fail(spre + rk.key + " must be in [0, 31]");
            }
            s.*rk.member = static_cast<int32_t>(r);
        }
        const toml::value* qg = lookup(e, "queue_guard");
        // The guard is on unless the site holds a boolean false.
        s.queue_guard = (qg && qg->is_boolean()) ? qg->as_boolean() : true;
        // MIPS instructions are four bytes long, so the low two address bits must be clear.
        // forward_addr needs just one clear bit because it points at halfword data.
        if (s.address & 3u) fail(where + ": aspect-cone address 0x" + hex8(s.address) + " is not instruction-aligned");
        if (!seen.insert(physical(s.address)).second) fail(where + ": duplicate aspect-cone address 0x" + hex8(s.address));
        cfg.aspect_cone_sites.push_back(s);
    }
}

// Reads the [widescreen.cull] lists, instruction tables and margins. Plain lists replace what cfg
// held, whereas the instruction tables append to their vectors.
void read_cull(const toml::value& c, const std::string& where, GameConfig& cfg) {
    struct ListKey { const char* key; std::vector<uint32_t> GameConfig::*member; };
    // Maps each key to its GameConfig member so that one loop reads them all. A new plain address
    // list needs a row here, and its key also becomes part of the name passed to `hex_list`.
    static const ListKey lists[] = {
        {"bias_sites", &GameConfig::bias_sites},           {"bias_lower_sites", &GameConfig::bias_lower_sites},
        {"range_sites", &GameConfig::range_sites},         {"a1_sites", &GameConfig::a1_sites},
        {"screen_x_sites", &GameConfig::screen_x_sites},   {"slti_sites", &GameConfig::slti_sites},
        {"slti_lower_sites", &GameConfig::slti_lower_sites}, {"bltz_sites", &GameConfig::bltz_sites},
        {"negsub_sites", &GameConfig::negsub_sites},       {"vxrange_sites", &GameConfig::vxrange_sites},
        {"depth_sites", &GameConfig::depth_sites},         {"plane_nx_sites", &GameConfig::plane_nx_sites},
        {"xclip_load_sites", &GameConfig::xclip_load_sites}, {"nclip_keep_sites", &GameConfig::nclip_keep_sites},
        {"nclip_exact_sites", &GameConfig::nclip_exact_sites}, {"branch_keep_sites", &GameConfig::branch_keep_sites},
        {"bgez_sites", &GameConfig::bgez_sites},           {"clip_edge_x_load_sites", &GameConfig::clip_edge_x_load_sites},
    };
    for (const ListKey& l : lists)
        if (const toml::value* v = lookup(c, l.key)) cfg.*l.member = hex_list(*v, std::string("widescreen.cull.") + l.key);

    if (const toml::value* v = lookup(c, "clip_edge_width")) {
        int64_t x = integer(*v);
        if (x < 1 || x > 1024) fail(where + ": [widescreen.cull] clip_edge_width must be 1..1024");
        cfg.clip_edge_width = static_cast<int32_t>(x);
    }
    if (const toml::value* v = lookup(c, "masked_reject")) {
        std::set<uint32_t> seen;
        for (const toml::value& e : array(*v)) {
            WidescreenMaskedRejectSite s;
            s.address = hex(at(e, "address"), "widescreen.cull.masked_reject.address");
            s.expected = hex(at(e, "expected"), "widescreen.cull.masked_reject.expected");
            s.reject_mask = hex(at(e, "reject_mask"), "widescreen.cull.masked_reject.reject_mask");
            uint32_t op = op_of(s.expected);
            // Opcode 5 is BNE and opcode 1 is the group that holds BLTZ. The rt test does two
            // jobs: for BNE it means a compare with $zero, and for opcode 1 it selects BLTZ, since
            // rt 1 would be BGEZ. 0x14400005 (BNE) and 0x04400005 (BLTZ), both on register 2,
            // pass. Register $zero as rs is refused, as the branch would then never be taken.
            bool form = (op == 5 || op == 1) && rt_of(s.expected) == 0 && rs_of(s.expected) != 0;
            if (!form || (s.address & 3u) || s.reject_mask == 0)
                fail("masked_reject needs aligned BNE reg,zero or BLTZ reg and nonzero reject_mask");
            if (!seen.insert(physical(s.address)).second) fail("duplicate masked_reject address");
            cfg.masked_reject.push_back(s);
            // Tested after the append, so the 256th site is accepted and the 257th fails.
            if (cfg.masked_reject.size() > 256) fail("masked_reject supports at most 256 sites");
        }
    }
    if (const toml::value* v = lookup(c, "packed_x")) {
        std::set<uint32_t> seen;
        for (const toml::value& e : array(*v)) {
            WidescreenPackedXSite s;
            s.address = hex(at(e, "address"), "widescreen.cull.packed_x.address");
            s.expected = hex(at(e, "expected"), "widescreen.cull.packed_x.expected");
            uint32_t w = s.expected;
            // Opcode 0 with function 0x2B is SLTU. 0x0043082B passes with rs 2, rt 3 and rd 1; a
            // zero in any of the three fields is refused.
            bool form = op_of(w) == 0 && shamt_of(w) == 0 && funct_of(w) == 0x2B && rs_of(w) && rt_of(w) && rd_of(w);
            if ((s.address & 3u) || !form) fail("packed_x needs aligned SLTU rd,rs,rt with nonzero registers");
            if (!seen.insert(physical(s.address)).second) fail("duplicate packed_x address");
            cfg.packed_x.push_back(s);
            if (cfg.packed_x.size() > 256) fail("packed_x supports at most 256 sites");
        }
    }
    if (const toml::value* v = lookup(c, "keep")) {
        std::set<uint32_t> seen;
        for (const toml::value& e : array(*v)) {
            WidescreenCullKeepSite s;
            s.address = hex(at(e, "address"), "widescreen.cull.keep.address");
            s.expected = hex(at(e, "expected"), "widescreen.cull.keep.expected");
            int64_t result = integer(at(e, "result"));
            uint32_t w = s.expected, op = op_of(w);
            // Accepts the four set-on-less-than forms: opcodes 10 and 11 are SLTI and SLTIU, and
            // opcode 0 with function 0x2A or 0x2B is SLT or SLTU. They yield 0 or 1, which is why
            // `result` is limited to those values.
            bool form = op == 10 || op == 11 || (op == 0 && (funct_of(w) == 0x2A || funct_of(w) == 0x2B));
            if (!form) fail(where + ": [[widescreen.cull.keep]] expected must be SLT/SLTU/SLTI/SLTIU");
            if (result != 0 && result != 1) fail(where + ": [[widescreen.cull.keep]] result must be 0 or 1");
            if (!seen.insert(physical(s.address)).second)
                fail(where + ": duplicate [[widescreen.cull.keep]] address 0x" + hex8(s.address));
            s.result = static_cast<int32_t>(result);
            cfg.keep.push_back(s);
        }
    }
    if (const toml::value* v = lookup(c, "sxy")) {
        // Declared outside the loop so that `parse_sxy_cull_site` gets the same set for each entry
        // of the array.
        std::set<uint32_t> used;
        for (const toml::value& e : array(*v)) {
            cfg.sxy.push_back(parse_sxy_cull_site(e, where, used));
            if (cfg.sxy.size() > 64) fail(where + ": [[widescreen.cull.sxy]] supports at most 64 sites");
        }
    }
    if (const toml::value* v = lookup(c, "scale")) {
        std::set<uint32_t> seen;
        for (const toml::value& e : array(*v)) {
            WidescreenCullScaleSite s;
            s.address = hex(at(e, "address"), "widescreen.cull.scale.address");
            s.expected = hex(at(e, "expected"), "widescreen.cull.scale.expected");
            std::string operand = str(at(e, "operand"));
            int64_t half = integer(at(e, "half_extent"));
            // Stored as a number: 0 for the rs side of the compare, 1 for the rt side.
            if (operand == "rs") s.operand = 0;
            else if (operand == "rt") s.operand = 1;
            else fail(where + ": [[widescreen.cull.scale]] operand must be rs or rt");
            if (half < 1 || half > 1024) fail(where + ": [[widescreen.cull.scale]] half_extent must be 1..1024");
            s.half_extent = static_cast<int32_t>(half);
            // Just the register forms SLT and SLTU qualify here, since SLTI and SLTIU have no
            // second source register for `operand` to choose.
            if (op_of(s.expected) != 0 || (funct_of(s.expected) != 0x2A && funct_of(s.expected) != 0x2B))
                fail(where + ": [[widescreen.cull.scale]] expected must be SLT/SLTU");
            if (!seen.insert(physical(s.address)).second)
                fail(where + ": duplicate [[widescreen.cull.scale]] address 0x" + hex8(s.address));
            cfg.scale.push_back(s);
        }
    }
    if (const toml::value* v = lookup(c, "angle")) {
        std::set<uint32_t> seen;
        for (const toml::value& e : array(*v)) {
            WidescreenAngleSite s;
            s.address = hex(at(e, "address"), "widescreen.cull.angle.address");
            s.expected = hex(at(e, "expected"), "widescreen.cull.angle.expected");
            uint32_t op = op_of(s.expected), imm = imm_of(s.expected);
            // With rs zero, ADDI and ADDIU load the immediate into rt, so the word itself holds
            // the angle constant: 0x24040200 loads 512 into register 4. Zero, and negative
            // immediates, fall outside 1 to 1023 and are refused.
            if ((op != 8 && op != 9) || rs_of(s.expected) != 0 || imm < 1 || imm > 1023)
                fail(where + ": [[widescreen.cull.angle]] expected must be ADDI/ADDIU rt,zero,imm with imm in [1, 1023]");
            if (s.address & 3u) fail(where + ": cull-angle address 0x" + hex8(s.address) + " is not instruction-aligned");
            if (!seen.insert(physical(s.address)).second)
                fail(where + ": duplicate cull-angle address 0x" + hex8(s.address));
            cfg.angle.push_back(s);
        }
    }
    if (const toml::value* v = lookup(c, "aspect_cone")) read_aspect_cone(*v, where, cfg);
    if (const toml::value* v = lookup(c, "guard_pixels")) {
        int64_t x = integer(*v);
        // Zero is a legal margin here, unlike clip_edge_width, which starts at 1.
        if (x < 0 || x > 256) fail(where + ": [widescreen.cull] guard_pixels must be in [0, 256]");
        cfg.guard_pixels = static_cast<int32_t>(x);
    }
    if (const toml::value* v = lookup(c, "activation_guard_pixels")) {
        int64_t x = integer(*v);
        if (x < 0 || x > 256) fail(where + ": [widescreen.cull] activation_guard_pixels must be in [0, 256]");
        cfg.activation_guard_pixels = static_cast<int32_t>(x);
    }
    if (const toml::value* v = lookup(c, "screen_w_imms")) cfg.screen_w_imms = hex_list(*v, "widescreen.cull.screen_w_imms");
    if (const toml::value* v = lookup(c, "screen_h_imms")) cfg.screen_h_imms = hex_list(*v, "widescreen.cull.screen_h_imms");
    if (const toml::value* v = lookup(c, "auto_screen_x")) cfg.auto_screen_x = boolean(*v);
    if (const toml::value* v = lookup(c, "auto_backdrop")) cfg.auto_backdrop = boolean(*v);
}

// Takes no `where`, so its own messages identify the value by the widescreen.bg2d key alone.
// Addresses go through `hex`, sizes and counts through `integer` with a range check.
void read_bg2d(const toml::value& t, GameConfig& cfg) {
    if (!t.is_table()) (void)t.as_table();  // the library's type error for a non-table
    struct HexKey { const char* key; uint32_t GameConfig::*member; };
    static const HexKey addrs[] = {
        {"count_site", &GameConfig::bg2d_count_site},         {"startcol_site", &GameConfig::bg2d_startcol_site},
        {"startx_site", &GameConfig::bg2d_startx_site},       {"stream_left_site", &GameConfig::bg2d_stream_left_site},
        {"stream_right_site", &GameConfig::bg2d_stream_right_site}, {"bufbase_site", &GameConfig::bg2d_bufbase_site},
        {"cap_site", &GameConfig::bg2d_cap_site},             {"layer_base", &GameConfig::bg2d_layer_base},
        {"ring_base", &GameConfig::bg2d_ring_base},           {"map_size_addr", &GameConfig::bg2d_map_size_addr},
        {"layer_stride_addr", &GameConfig::bg2d_layer_stride_addr},
    };
    for (const HexKey& h : addrs)
        if (const toml::value* v = lookup(t, h.key)) cfg.*h.member = hex(*v, std::string("widescreen.bg2d.") + h.key);
    static const HexKey counts[] = {
        {"ring_cols", &GameConfig::bg2d_ring_cols},
        {"layer_count", &GameConfig::bg2d_layer_count},
        {"layer_struct_stride", &GameConfig::bg2d_layer_struct_stride},
        {"packet_cap", &GameConfig::bg2d_packet_cap},
    };
    for (const HexKey& h : counts) {
        if (const toml::value* v = lookup(t, h.key)) {
            int64_t x = integer(*v);
            // Checked while still 64-bit: 0x100000000 would otherwise narrow to 0, the value the
            // lower bound is there to exclude.
            if (x < 1 || x > 0xFFFFFFFFll) fail(std::string("widescreen.bg2d.") + h.key + " must be a positive 32-bit integer");
            cfg.*h.member = static_cast<uint32_t>(x);
        }
    }
    // A power of two has a single set bit, so x & (x - 1) is 0: 64 & 63 passes, while 48 & 47
    // leaves 32 and fails. The test runs on cfg even when the key is absent, and a member of 0
    // passes.
    if (cfg.bg2d_ring_cols & (cfg.bg2d_ring_cols - 1)) fail("widescreen.bg2d.ring_cols must be a power of two");
    if (const toml::value* v = lookup(t, "init_func")) cfg.bg2d_init_func = hex(*v, "widescreen.bg2d.init_func");
}

}  // namespace

// Without a [widescreen] table cfg is left untouched. The cull, bg2d, backdrop and dome tables are
// each optional and independent, so one may be present without the others.
void read_widescreen_config(const toml::value& root, const std::string& where, GameConfig& cfg) {
    const toml::value* w = lookup(root, "widescreen");
    if (!w) return;
    read_direct(*w, where, cfg);
    if (const toml::value* c = lookup(*w, "cull")) read_cull(*c, where, cfg);
    if (const toml::value* t = lookup(*w, "bg2d")) read_bg2d(*t, cfg);
    if (const toml::value* t = lookup(*w, "backdrop")) {
        if (const toml::value* v = lookup(*t, "x_sites")) cfg.backdrop_x_sites = hex_list(*v, "widescreen.backdrop.x_sites");
        if (const toml::value* v = lookup(*t, "unsquash_funcs"))
            cfg.backdrop_unsquash_funcs = hex_list(*v, "widescreen.backdrop.unsquash_funcs");
    }
    if (const toml::value* t = lookup(*w, "dome"))
        if (const toml::value* v = lookup(*t, "call_sites")) cfg.dome_call_sites = hex_list(*v, "widescreen.dome.call_sites");
}

}  // namespace CorvantixV4
