// The [widescreen] table, its cull-site tables, draw-distance clamps, mod immediates and the
// overlay code-generation hash. Instruction words are assembled by the MIPS cross assembler
// at test time, so the expected words do not depend on our own encoding.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "config/game_config.h"
#include "support/machine_fixture.h"
#include "support/mips_asm.h"

using namespace CorvantixV4;
namespace fs = std::filesystem;

namespace {

// Assembles one instruction per line (no reordering, $at usable) and returns the words.
std::vector<uint32_t> assemble(const std::vector<std::string>& lines) {
    // The cache key is the joined source text, so instructions that recur across the case tables
    // are assembled once per process. A failed assembly returns before the store, so the same bad
    // source is tried again and reports a failure at each use.
    static std::map<std::string, std::vector<uint32_t>> cache;
    std::string src;
    for (const std::string& l : lines) src += l + "\n";
    if (auto it = cache.find(src); it != cache.end()) return it->second;
    std::vector<uint32_t> words = cvx_test::mips_assemble(src).words;
    // ADD_FAILURE marks the test failed but doesn't stop it, so callers must cope with an empty
    // vector.
    if (words.empty()) {
        ADD_FAILURE() << "assembler failed for:\n" << src;
        return {};
    }
    // The object's text section is padded to 16 bytes; the padding is not ours.
    EXPECT_GE(words.size(), lines.size());
    // Cuts the result to one word per input line: a single instruction padded to 16 bytes comes
    // back as four words and keeps the first. This relies on each line being one machine
    // instruction, since a pseudo-instruction that expands to two words would push the later words
    // out of step with their lines.
    words.resize(lines.size());
    cache[src] = words;
    return words;
}

// Yields 0 when assembly failed. The failure is already recorded by then, so the 0 only lets the
// test run on.
uint32_t word(const std::string& line) {
    auto w = assemble({line});
    return w.empty() ? 0 : w[0];
}

// Returns the string unchanged when the searched text is absent, so a misspelt pattern would
// compare a config with itself.
std::string replace_first(std::string s, const std::string& from, const std::string& to) {
    size_t i = s.find(from);
    if (i != std::string::npos) s.replace(i, from.size(), to);
    return s;
}

// Error messages are compared as exact text, so the padding and upper-case digits matter: 0x31000
// has to appear as 0x00031000. The result is 10 characters plus the terminator, which fits the
// 16-byte buffer.
std::string hx(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", v);
    return buf;
}

// The text ends inside the [reriduiler] table. Extra text that starts with a bare key, such as
// hot_funcs in the hash test, therefore lands in that table, while extra text for another table
// must bring its own header.
const char* kBase = "[game]\nname=\"T\"\nexe=\"x.exe\"\nload_address=\"80010000\"\ntext_size=\"1000\"\n"
                    "[reriduiler]\nseeds=\"s\"\n";

// Owns one temporary directory per test. Every check or load rewrites the same game.toml in it, so
// only the latest text is on disk, while GameConfig values returned earlier remain usable.
struct Project {
    cvx_test::TempDir dir;
    Project() {
        fs::create_directories(dir.path() / "licenses");
        std::ofstream(dir.path() / "licenses" / "corvantix-LICENSE") << "x";
    }
    fs::path path() const { return dir.path() / "game.toml"; }
    // The unnamed stream is destroyed at the end of its statement, which flushes and closes the
    // file before the checker opens it. The tests read a result starting with "{" as accepted, and
    // otherwise expect the bare error message.
    std::string check(const std::string& extra) const {
        std::ofstream(path(), std::ios::binary) << kBase << extra;
        return game_config_check_json(path());
    }
    // Writes the same file as check but returns the parsed config, for tests that look at stored
    // values or hash them. Use it with text that should be accepted, since it has no message to
    // compare.
    GameConfig load(const std::string& extra) const {
        std::ofstream(path(), std::ios::binary) << kBase << extra;
        return load_game_config(path());
    }
    // Many messages start with the config path, so expected texts are built from this exact
    // spelling of it.
    std::string p() const { return path().string(); }
};

// A quad AND-fold: $8 = $2 & $9, then $3, $4, $5 folded into $8, then bne $8,$0.
std::string sxy_entry(const std::vector<std::string>& ands, const std::vector<uint32_t>& addrs, uint32_t consumer_addr,
                      const std::string& consumer = "bne $8, $0, .+16", const std::string& kind = "quad",
                      const std::string& regs = "[2, 3, 4, 5]") {
    // The whole fold is assembled in one call, which keeps the words in the order of the lines.
    // Words and addresses come from separate arguments, so a caller can break one and leave the
    // other valid.
    std::vector<uint32_t> w = assemble(ands);
    std::string e = "[[widescreen.cull.sxy]]\nkind=\"" + kind + "\"\nvertex_regs=" + regs + "\nfold_addresses=[";
    // Leaves a comma after the last element, which TOML permits in arrays.
    for (uint32_t a : addrs) e += "\"" + hx(a) + "\",";
    e += "]\nfold_expected=[";
    for (uint32_t x : w) e += "\"" + hx(x) + "\",";
    // The consumer is assembled by itself, which works because its target is relative: `.+16`
    // encodes offset 3 (4 + 3 * 4 = 16) wherever the branch is placed.
    e += "]\nconsumer_address=\"" + hx(consumer_addr) + "\"\nconsumer_expected=\"" + hx(word(consumer)) + "\"\n";
    return e;
}

// The fold register $8 is the second source in the second and fourth AND and the first source in
// the third, so the accepted entry covers both operand orders. The mask register $9 is read by the
// first AND alone.
const std::vector<std::string> kQuad = {"and $8, $2, $9", "and $8, $3, $8", "and $8, $8, $4", "and $8, $5, $8"};
// Four consecutive words. The usual consumer at 0x80031014 is 8 bytes, or two instructions, after
// the last one, inside the limit of four.
const std::vector<uint32_t> kQuadAddrs = {0x80031000, 0x80031004, 0x80031008, 0x8003100C};

}  // namespace

// Loads one valid quad entry first, so the rejections that follow can be put down to what each
// case alters. Messages are compared in full, which also pins which rule reports when an entry
// could break several.
TEST(GameConfigSites, SxyFoldSites) {
    Project proj;
    GameConfig ok = proj.load("[widescreen.cull]\n" + sxy_entry(kQuad, kQuadAddrs, 0x80031014));
    // Fatal on purpose: the lines below index element 0 and must not run on an empty list.
    ASSERT_EQ(ok.sxy.size(), 1u);
    EXPECT_EQ(ok.sxy[0].kind, 4u);
    EXPECT_EQ(ok.sxy[0].vertex_regs, (std::vector<uint32_t>{2, 3, 4, 5}));

    const std::string pre = proj.p() + ": [[widescreen.cull.sxy]] ";
    // Returns a copy of the valid fold with instruction i replaced, leaving kQuad intact for the
    // other cases.
    auto with = [&](size_t i, const std::string& ins) {
        auto v = kQuad;
        v[i] = ins;
        return v;
    };
    // Messages here omit the common prefix. Distances sit just past the limits: consumer
    // 0x80031020 is 20 bytes, five instructions, after 0x8003100C, and a last AND at 0x80031044 is
    // 17 instructions after the first. That second case moves its consumer to 0x80031048 so that
    // only the span rule fails. In the final case 0x00031000 and 0x80031000 differ only in their
    // segment bits, so they count as one address.
    struct Case { std::string entry; std::string message; };
    const Case cases[] = {
        {sxy_entry(with(0, "and $8, $2, $3"), kQuadAddrs, 0x80031014),
         "first AND " + hx(word("and $8, $2, $3")) + " must combine vertex register 2 with a separate mask register"},
        {sxy_entry(with(2, "and $10, $8, $4"), kQuadAddrs, 0x80031014),
         "fold_expected " + hx(word("and $10, $8, $4")) + " must be `and r, ...` with the same destination as the first AND"},
        {sxy_entry(with(1, "and $8, $9, $8"), kQuadAddrs, 0x80031014),
         "fold_expected " + hx(word("and $8, $9, $8")) + " does not read vertex register 3"},
        {sxy_entry(with(1, "and $8, $3, $9"), kQuadAddrs, 0x80031014),
         "fold_expected " + hx(word("and $8, $3, $9")) + " must combine vertex register 3 with the fold register 8"},
        {sxy_entry(kQuad, kQuadAddrs, 0x80031020), "consumer_address must be within 4 instructions of the last AND"},
        {sxy_entry(kQuad, {0x80031000, 0x80031008, 0x80031004, 0x8003100C}, 0x80031014),
         "0x80031004 must follow 0x80031008"},
        {sxy_entry(kQuad, {0x80031000, 0x80031004, 0x80031008, 0x80031044}, 0x80031048),
         "the AND fold spans more than 16 instructions"},
        {sxy_entry(kQuad, {0x80031000, 0x80031004, 0x80031008, 0xA003100C}, 0xA0031010),
         "0xA003100C must be word-aligned and in the segment of the first AND"},
        {sxy_entry(kQuad, kQuadAddrs, 0x80031014, "beq $9, $0, .+16"),
         "consumer_expected " + hx(word("beq $9, $0, .+16")) + " must be beq/bne of the fold register 8 against $zero"},
        {sxy_entry(kQuad, kQuadAddrs, 0x80031014, "bne $8, $0, .+16", "Tri"), "kind must be \"tri\" or \"quad\""},
        {sxy_entry(kQuad, kQuadAddrs, 0x80031014, "bne $8, $0, .+16", "tri"),
         "tri needs exactly 3 vertex_regs, fold_addresses and fold_expected"},
        {sxy_entry(kQuad, kQuadAddrs, 0x80031014, "bne $8, $0, .+16", "quad", "[2, 3, 4, 32]"), "vertex_regs: 32 is not a GPR 1..31"},
        {sxy_entry(kQuad, kQuadAddrs, 0x80031014, "bne $8, $0, .+16", "quad", "[2, 3, 4, 2]"), "vertex_regs must be distinct"},
        {sxy_entry({"and $0, $2, $9", "and $8, $3, $8", "and $8, $8, $4", "and $8, $5, $8"}, kQuadAddrs, 0x80031014),
         "the AND fold must not write $zero"},
        {sxy_entry(kQuad, kQuadAddrs, 0x80031014) + sxy_entry(kQuad, {0x00031000, 0x00031020, 0x00031024, 0x00031028}, 0x0003102C),
         "address 0x00031000 is already used by another sxy site"},
    };
    for (const Case& c : cases) EXPECT_EQ(proj.check("[widescreen.cull]\n" + c.entry), pre + c.message) << c.entry;
}

// Each table has its own rules for opcode, operands and address, so the cases pair accepted
// entries with close variants that are refused.
TEST(GameConfigSites, StructuredCullTables) {
    Project proj;
    const std::string p = proj.p();
    // Builds one table entry. Extra keys go last and must end with a newline, otherwise the header
    // of a following entry would join their line.
    auto site = [](const char* table, uint32_t addr, const std::string& ins, const std::string& more = "") {
        return std::string("[[") + table + "]]\naddress=\"" + hx(addr) + "\"\nexpected=\"" + hx(word(ins)) + "\"\n" + more;
    };
    // An empty message means the text must be accepted. Messages are complete here, because the
    // masked_reject and packed_x ones don't carry the path prefix that the others have.
    struct Case { std::string text; std::string message; };
    // One text covers three separate faults in the table: a BNE comparing two non-zero registers,
    // an address ending in 2, and a zero mask.
    const std::string mr = "masked_reject needs aligned BNE reg,zero or BLTZ reg and nonzero reject_mask";
    const std::string px = "packed_x needs aligned SLTU rd,rs,rt with nonzero registers";
    // The accepted signed_x_bound words hold the same edge in different forms: 0xFEC0 is 65216
    // unsigned and -320 as a signed 16-bit value, and 0x140 is 320. Duplicates are found across
    // segments and reported with the second entry's address. The first scale case breaks operand,
    // half_extent and opcode together and expects the operand message, so that check comes first.
    // The angle immediates 1023 and 1024 sit on either side of the limit.
    const Case cases[] = {
        {site("widescreen.signed_x_bound", 0x80012340, "lui $1, 0xFEC0"), ""},
        {site("widescreen.signed_x_bound", 0x80012340, "addiu $1, $0, -320"), ""},
        {site("widescreen.signed_x_bound", 0x80012340, "ori $1, $0, 0x140"), ""},
        {site("widescreen.signed_x_bound", 0x80012340, "addiu $0, $0, -320"),
         p + ": [[widescreen.signed_x_bound]] ADDIU/ORI expected must not write $zero"},
        {site("widescreen.signed_x_bound", 0x80012340, "addiu $1, $1, -320"),
         p + ": [[widescreen.signed_x_bound]] ADDIU/ORI expected must use rs=$zero"},
        {site("widescreen.signed_x_bound", 0x80012340, "addiu $1, $0, 0"),
         p + ": [[widescreen.signed_x_bound]] ADDIU/ORI expected must have a non-zero signed screen edge"},
        {site("widescreen.signed_x_bound", 0x80012340, "addi $1, $0, 5"),
         p + ": [[widescreen.signed_x_bound]] expected must be LUI or ADDIU/ORI"},
        {site("widescreen.signed_x_bound", 0x80012340, "lui $1, 1") + site("widescreen.signed_x_bound", 0x00012340, "lui $1, 1"),
         p + ": duplicate [[widescreen.signed_x_bound]] address 0x00012340"},
        {site("widescreen.cull.masked_reject", 0x80012340, "bne $2, $0, .+24", "reject_mask=\"1\"\n"), ""},
        {site("widescreen.cull.masked_reject", 0x80012340, "bltz $2, .+24", "reject_mask=\"1\"\n"), ""},
        {site("widescreen.cull.masked_reject", 0x80012340, "bne $2, $2, .+24", "reject_mask=\"1\"\n"), mr},
        {site("widescreen.cull.masked_reject", 0x80012342, "bne $2, $0, .+24", "reject_mask=\"1\"\n"), mr},
        {site("widescreen.cull.masked_reject", 0x80012340, "bne $2, $0, .+24", "reject_mask=\"0\"\n"), mr},
        {site("widescreen.cull.packed_x", 0x80012340, "sltu $4, $2, $3"), ""},
        {site("widescreen.cull.packed_x", 0x80012340, "sltu $4, $0, $3"), px},
        {site("widescreen.cull.packed_x", 0x80012340, "sltu $4, $2, $3") + site("widescreen.cull.packed_x", 0xA0012340, "sltu $4, $2, $3"),
         "duplicate packed_x address"},
        {site("widescreen.cull.keep", 0x80012340, "slti $1, $2, -1", "result=2\n"), p + ": [[widescreen.cull.keep]] result must be 0 or 1"},
        {site("widescreen.cull.keep", 0x80012340, "slti $1, $2, -1", "result=-1\n"), p + ": [[widescreen.cull.keep]] result must be 0 or 1"},
        {site("widescreen.cull.keep", 0x80012342, "slti $1, $2, -1", "result=1\n"), ""},
        {site("widescreen.cull.keep", 0x80012340, "addiu $1, $2, -1", "result=1\n"),
         p + ": [[widescreen.cull.keep]] expected must be SLT/SLTU/SLTI/SLTIU"},
        {site("widescreen.cull.scale", 0x80012340, "addiu $1, $2, 1", "operand=\"RS\"\nhalf_extent=0\n"),
         p + ": [[widescreen.cull.scale]] operand must be rs or rt"},
        {site("widescreen.cull.scale", 0x80012340, "slt $1, $2, $3", "operand=\"rt\"\nhalf_extent=0\n"),
         p + ": [[widescreen.cull.scale]] half_extent must be 1..1024"},
        {site("widescreen.cull.scale", 0x80012340, "slti $1, $2, 3", "operand=\"rt\"\nhalf_extent=10\n"),
         p + ": [[widescreen.cull.scale]] expected must be SLT/SLTU"},
        {site("widescreen.cull.angle", 0x80012340, "addiu $4, $0, 1024"),
         p + ": [[widescreen.cull.angle]] expected must be ADDI/ADDIU rt,zero,imm with imm in [1, 1023]"},
        {site("widescreen.cull.angle", 0x80012340, "addiu $4, $0, 1023"), ""},
        {site("widescreen.cull.angle", 0x80012346, "addiu $4, $0, 1023"), p + ": cull-angle address 0x80012346 is not instruction-aligned"},
    };
    for (const Case& c : cases) {
        std::string got = proj.check(c.text);
        // Looks only at the first character, since the rest of the JSON isn't under test.
        // substr(0, 1) of an empty result is empty, so that case fails the comparison instead of
        // throwing.
        if (c.message.empty()) EXPECT_EQ(got.substr(0, 1), "{") << c.text << "\n" << got;
        else EXPECT_EQ(got, c.message) << c.text;
    }
    // Addresses run from 0x80012000 to 0x80012400 in steps of 4, so all 257 are aligned and
    // distinct and the count is the only thing wrong.
    std::string many;
    for (int i = 0; i < 257; ++i)
        many += site("widescreen.cull.masked_reject", 0x80012000 + 4 * uint32_t(i), "bne $2, $0, .+24", "reject_mask=\"1\"\n");
    EXPECT_EQ(proj.check(many), "masked_reject supports at most 256 sites");
}

// Covers keys that depend on one another, fixed spellings and numeric ranges, then checks the
// values a nearly empty config ends up with.
TEST(GameConfigSites, WidescreenDirectKeysAndBg2d) {
    Project proj;
    const std::string p = proj.p() + ": [widescreen] ";
    // An anchor address of 0 counts as not set, but an empty function list needs no anchor. The
    // packet range must have lo below hi: 5 and 5 is empty, and 0x90000000 to 0x10 is reversed.
    // The latter would slip through a signed 32-bit comparison, where 0x90000000 is negative. For
    // ring_cols, 48 is 32 + 16 and so no power of two, while 0 gets the positive-integer message
    // instead. 4294967296 is one more than an unsigned 32-bit value can hold.
    const std::pair<std::string, std::string> cases[] = {
        {"sprite_tag_funcs=[\"80010000\"]\nsprite_anchor_addr=\"0\"", p + "sprite_tag_funcs requires sprite_anchor_addr"},
        {"sprite_tag_funcs=[\"80010000\"]\nsprite_anchor_addr=\"0x80010000\"", ""},
        {"sprite_tag_funcs=[]", ""},
        {"auto_ui_anchor=\"In_Place\"", p + "auto_ui_anchor must be \"edges\" or \"in_place\", got \"In_Place\""},
        {"auto_ui_size=\"big\"", p + "auto_ui_size must be \"original\" or \"proportional\", got \"big\""},
        {"gameplay_state_addr=\"1\"", p + "gameplay_state_addr and gameplay_state_values must be set together"},
        {"gameplay_state_addr=\"1\"\ngameplay_state_values=[]", p + "gameplay_state_values must not be empty"},
        {"nw_left_hud_packet_lo=\"5\"\nnw_left_hud_packet_hi=\"5\"", p + "nw_left_hud_packet range is empty or reversed"},
        {"nw_left_hud_packet_lo=\"0x90000000\"\nnw_left_hud_packet_hi=\"0x10\"", p + "nw_left_hud_packet range is empty or reversed"},
        {"nw_left_hud_packet_hi=\"0x10\"", p + "nw_left_hud_packet_lo and nw_left_hud_packet_hi must be set together"},
        {"nw_textured_edge_scale=99", p + "nw_textured_edge_scale must be 0 or in [100, 400]"},
        {"nw_textured_edge_scale=401", p + "nw_textured_edge_scale must be 0 or in [100, 400]"},
        {"nw_textured_edge_scale=400", ""},
        {"[widescreen.bg2d]\nring_cols=48", "widescreen.bg2d.ring_cols must be a power of two"},
        {"[widescreen.bg2d]\nring_cols=0", "widescreen.bg2d.ring_cols must be a positive 32-bit integer"},
        {"[widescreen.bg2d]\npacket_cap=4294967296", "widescreen.bg2d.packet_cap must be a positive 32-bit integer"},
        {"[widescreen.bg2d]\nring_cols=128", ""},
        {"[widescreen.cull]\nguard_pixels=257", proj.p() + ": [widescreen.cull] guard_pixels must be in [0, 256]"},
        {"[widescreen.cull]\nactivation_guard_pixels=-1", proj.p() + ": [widescreen.cull] activation_guard_pixels must be in [0, 256]"},
        {"[widescreen.cull]\nclip_edge_width=0", proj.p() + ": [widescreen.cull] clip_edge_width must be 1..1024"},
    };
    for (const auto& [text, message] : cases) {
        // The header is prepended here, so a case starting with a key belongs to [widescreen], and
        // one with its own header leaves [widescreen] empty.
        std::string got = proj.check("[widescreen]\n" + text + "\n");
        if (message.empty()) EXPECT_EQ(got.substr(0, 1), "{") << text << "\n" << got;
        else EXPECT_EQ(got, message) << text;
    }
    // Only screen_w_imms is given, so the other values checked below are defaults.
    GameConfig d = proj.load("[widescreen]\n[widescreen.bg2d]\n[widescreen.cull]\nscreen_w_imms=[\"0x180\"]\n");
    EXPECT_TRUE(d.native_wide && d.offer);
    EXPECT_EQ(d.bg2d_layer_base, 0x800971F8u);
    EXPECT_EQ(d.bg2d_ring_cols, 64u);
    EXPECT_EQ(d.bg2d_packet_cap, 1000u);
    EXPECT_EQ(d.screen_w_imms, std::vector<uint32_t>{0x180});
    EXPECT_EQ(d.screen_h_imms, (std::vector<uint32_t>{0xE0, 0xF1}));
}

// Checks how a site draws on its parent table and its instruction word, then the limits on
// offsets, queues and thresholds.
TEST(GameConfigSites, AspectCone) {
    Project proj;
    // The immediate 0x300 is 768, which is the cosine_threshold expected below although no key
    // sets it. The SLT word compares two registers and has no immediate to supply one, so such a
    // site must state its threshold.
    const std::string slti = hx(word("slti $1, $2, 0x300"));
    const std::string slt = hx(word("slt $1, $2, $3"));
    // `top` has to come before `sites`: after a [[...sites]] header, further keys would belong to
    // that site and not to the aspect_cone table.
    auto cone = [&](const std::string& top, const std::string& sites) {
        return "[widescreen.cull.aspect_cone]\nforward_addr=\"80010000\"\nobject_type_offset=4\nobject_reg=4\nx_reg=5\n"
               "z_reg=6\ny_reg=7\nqueue_count_addrs=[\"80020000\",\"80020002\",\"80020004\"]\nqueue_capacities=[8,8,8]\n" +
               top + sites;
    };
    // Single bits, so no two overlap. The failing variant uses 3, which is 1 | 2 and collides with
    // both other masks.
    const std::string masks = "queue_type_masks=[\"1\",\"2\",\"4\"]\n";
    const std::string one_site = "[[widescreen.cull.aspect_cone.sites]]\naddress=\"80030000\"\nexpected=\"" + slti + "\"\n";
    GameConfig c = proj.load(cone(masks + "forward_offsets=[4,0,2]\n", one_site));
    ASSERT_EQ(c.aspect_cone_sites.size(), 1u);
    EXPECT_EQ(c.aspect_cone_sites[0].cosine_threshold, 768);
    // The site sets no x_reg, so this 5 comes from the parent table.
    EXPECT_EQ(c.aspect_cone_sites[0].x_reg, 5);
    EXPECT_TRUE(c.aspect_cone_sites[0].queue_guard);
    EXPECT_EQ(c.aspect_cone_forward_offsets, (std::array<int32_t, 3>{4, 0, 2}));

    const std::string pre = proj.p() + ": [widescreen.cull.aspect_cone] ";
    const std::string spre = proj.p() + ": [[widescreen.cull.aspect_cone.sites]] ";
    // A queue_reserve of 8 equals the capacities and so isn't smaller than them. An explicit empty
    // sites array gets the same message as no sites at all. The immediate 0x400 is 1024, one past
    // the largest threshold.
    const std::pair<std::string, std::string> cases[] = {
        {cone(masks + "forward_offsets=[0,2,2]\n", one_site),
         pre + "forward_offsets must be a permutation of [0, 2, 4] for X, Z, Y (Y is world vertical)"},
        {cone(masks + "forward_offsets=[0,2]\n", one_site), pre + "forward_offsets must contain exactly three values"},
        {cone("queue_type_masks=[\"1\",\"2\",\"3\"]\n", one_site), pre + "queue_type_masks must not overlap"},
        {cone(masks + "queue_reserve=8\n", one_site), pre + "queue_reserve must be smaller than every queue capacity"},
        {cone(masks, ""), pre + "requires at least one [[...sites]] entry"},
        {cone(masks + "sites=[]\n", ""), pre + "requires at least one [[...sites]] entry"},
        {cone(masks, "[[widescreen.cull.aspect_cone.sites]]\naddress=\"80030000\"\nexpected=\"" + slt + "\"\n"),
         spre + "cosine_threshold must be in [1, 1023] (and is required for SLT)"},
        {cone(masks, "[[widescreen.cull.aspect_cone.sites]]\naddress=\"80030000\"\nexpected=\"" + hx(word("slti $1, $2, 0x400")) + "\"\n"),
         spre + "cosine_threshold must be in [1, 1023] (and is required for SLT)"},
        {cone(masks, one_site + one_site), proj.p() + ": duplicate aspect-cone address 0x80030000"},
    };
    for (const auto& [text, message] : cases) EXPECT_EQ(proj.check(text), message) << text;
}

// Covers two independent tables in one config, including which of them is reported first, and ends
// with direct calls to the register-read predicate.
TEST(GameConfigSites, DrawDistanceAndModImmediates) {
    Project proj;
    const std::string p = proj.p();
    // reg and max are passed as text so that a case can write numbers that no 32-bit parameter
    // could carry, such as 2147483648.
    auto clamp = [](uint32_t addr, const std::string& ins, const std::string& reg, const std::string& max) {
        return "[[draw_distance.clamp]]\naddress=\"" + hx(addr) + "\"\nexpected=\"" + hx(word(ins)) + "\"\nreg=" + reg +
               "\nmax=" + max + "\n";
    };
    // The group is fixed at 1, which is why the group range case spells out its entry by hand.
    auto imm = [](uint32_t addr, const std::string& ins, const std::string& values) {
        return "[[mod_immediate.sites]]\naddress=\"" + hx(addr) + "\"\nexpected=\"" + hx(word(ins)) + "\"\ngroup=1\nvalues=" +
               values + "\n";
    };
    const std::string addiu = hx(word("addiu $2, $2, 0x10"));
    // A clamp register must be read, not merely written: `sll $2, $3, 2` reads only $3, and LUI
    // reads no register. Immediates may be given signed or unsigned, from -32768 to 65535. Two
    // sites may share an address if their expected words differ, as with SW and LW, but the same
    // word at 0x80012340 and 0x00012340 is a duplicate. Group 4294967297 is 2^32 + 1 and would
    // become a valid 1 if cut to 32 bits before the range check.
    const std::pair<std::string, std::string> cases[] = {
        {clamp(0x80012340, "addiu $2, $2, 0x10", "2", "-2147483648"), ""},
        {clamp(0x80012340, "addiu $2, $2, 0x10", "3", "5"),
         p + ": draw-distance clamp at 0x80012340: expected " + addiu + " must be an ALU instruction that reads reg 3"},
        {clamp(0x80012340, "lui $2, 5", "2", "5"),
         p + ": draw-distance clamp at 0x80012340: expected " + hx(word("lui $2, 5")) + " must be an ALU instruction that reads reg 2"},
        {clamp(0x80012340, "sll $2, $3, 2", "2", "5"),
         p + ": draw-distance clamp at 0x80012340: expected " + hx(word("sll $2, $3, 2")) + " must be an ALU instruction that reads reg 2"},
        {clamp(0x80012340, "addiu $2, $2, 0x10", "0", "5"), p + ": draw-distance clamp at 0x80012340: reg must be 1..31"},
        {clamp(0x80012340, "addiu $2, $2, 0x10", "32", "5"), p + ": draw-distance clamp at 0x80012340: reg must be 1..31"},
        {clamp(0x80012340, "addiu $2, $2, 0x10", "2", "2147483648"),
         p + ": draw-distance clamp at 0x80012340: max is not a signed 32-bit value"},
        {clamp(0x80012342, "addiu $2, $2, 0x10", "2", "5"), p + ": draw-distance clamp address 0x80012342 is not instruction-aligned"},
        {clamp(0x80012340, "addiu $2, $2, 0x10", "2", "5") + clamp(0x00012340, "addiu $2, $2, 0x10", "2", "5"),
         p + ": duplicate draw-distance clamp address 0x00012340"},
        {imm(0x80012340, "lui $2, 5", "[65535, -1]"), ""},
        {imm(0x80012340, "sw $2, 4($3)", "[1]") + imm(0x80012340, "lw $2, 4($3)", "[1]"), ""},
        {imm(0x80012340, "swr $2, 4($3)", "[1]"),
         p + ": mod_immediate site 0x80012340: expected is not an I-type ALU/load/store instruction (ADDI..LUI or LB..SW)"},
        {imm(0x80012340, "lui $2, 5", "[65536]"), p + ": mod_immediate site 0x80012340: value 65536 does not fit 16 bits"},
        {imm(0x80012340, "lui $2, 5", "[-32769]"), p + ": mod_immediate site 0x80012340: value -32769 does not fit 16 bits"},
        {imm(0x80012340, "lui $2, 5", "[]"), p + ": mod_immediate site 0x80012340: values must list at least one immediate"},
        {imm(0x80012340, "lui $2, 5", "[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16]"), p + ": mod_immediate site 0x80012340: at most 15 values"},
        {imm(0x80812340, "lui $2, 5", "[1]"), p + ": mod_immediate site 0x80812340: address is not main RAM"},
        {imm(0x80012340, "lui $2, 5", "[1]") + imm(0x00012340, "lui $2, 5", "[2]"), p + ": duplicate mod_immediate site 0x00012340"},
        {"[[mod_immediate.sites]]\naddress=\"80012340\"\nexpected=\"" + hx(word("lui $2, 5")) + "\"\ngroup=4294967297\nvalues=[1]\n",
         p + ": mod_immediate site 0x80012340: group must be 0..63"},
        // The clamp is reported before the immediate site, and [quality] before both.
        {imm(0x80012340, "lui $2, 5", "[]") + clamp(0x80012342, "addiu $2, $2, 0x10", "2", "5"),
         p + ": draw-distance clamp address 0x80012342 is not instruction-aligned"},
    };
    for (const auto& [text, message] : cases) {
        std::string got = proj.check(text);
        if (message.empty()) EXPECT_EQ(got.substr(0, 1), "{") << text << "\n" << got;
        else EXPECT_EQ(got, message) << text;
    }
    GameConfig c = proj.load(imm(0x80012340, "lui $2, 5", "[65535, -1]"));
    // 65535 and -1 have the same 16-bit pattern, so both are stored as 0xFFFF, and neither is
    // dropped as a repeat.
    EXPECT_EQ(c.mod_immediate_sites.at(0).values, (std::vector<uint16_t>{0xFFFF, 0xFFFF}));
    // Register 0 doesn't count as read even when every operand field names it.
    EXPECT_FALSE(draw_distance_clamp_reads(word("addu $0, $0, $0"), 0));
    // SRAV takes its shift amount from the last operand, so $3 is a source just as $2 is.
    EXPECT_TRUE(draw_distance_clamp_reads(word("srav $1, $2, $3"), 3));
    // MULT does read $2, but it writes HI and LO and no general register, and the predicate must
    // refuse it.
    EXPECT_FALSE(draw_distance_clamp_reads(word("mult $2, $3"), 2));
}

// Pairs of configs must hash alike when they differ only in order, repeats or labels that the hash
// ignores, and differently when a hashed value changes.
TEST(GameConfigSites, OverlayHashFollowsContentOnly) {
    Project proj;
    const GameConfig base = proj.load("");
    EXPECT_EQ(overlay_codegen_config_hash(base), overlay_codegen_config_hash(proj.load("")));

    // Hashes the loaded config, so equality here may come from the loader's normalising as well as
    // from the hash function.
    auto h = [&](const std::string& extra) { return overlay_codegen_config_hash(proj.load(extra)); };
    const std::string px1 = "[[widescreen.cull.packed_x]]\naddress=\"80012340\"\nexpected=\"" + hx(word("sltu $4, $2, $3")) + "\"\n";
    const std::string px2 = "[[widescreen.cull.packed_x]]\naddress=\"80012350\"\nexpected=\"" + hx(word("sltu $5, $2, $3")) + "\"\n";
    const std::string px1k1 = "[[widescreen.cull.packed_x]]\naddress=\"A0012340\"\nexpected=\"" + hx(word("sltu $4, $2, $3")) + "\"\n";
    // The list behaves as a set: [1, 2] and [2, 1, 2] give the same hash.
    EXPECT_EQ(h("[widescreen.cull]\nbias_sites=[\"1\",\"2\"]\n"), h("[widescreen.cull]\nbias_sites=[\"2\",\"1\",\"2\"]\n"));
    EXPECT_NE(h("[widescreen.cull]\nbias_sites=[\"1\"]\n"), h(""));
    EXPECT_EQ(h(px1 + px2), h(px2 + px1));
    EXPECT_EQ(h(px1), h(px1k1));  // one physical site
    EXPECT_NE(h(px1), h(""));
    const std::string keep = "[[widescreen.cull.keep]]\naddress=\"80012340\"\nexpected=\"" + hx(word("slt $1, $2, $3")) + "\"\nresult=1\n";
    // Unlike packed_x above, the segment bits of a keep address are part of the hash, so
    // 0x80012340 and 0xA0012340 give different results.
    EXPECT_NE(h(keep), h(replace_first(keep, "80012340", "A0012340")));

    auto patch = [](const char* id, const char* addr, const char* note) {
        return std::string("[[reriduiler.patch]]\nid=\"") + id + "\"\naddress=\"" + addr +
               "\"\nexpected=\"1\"\nreplacement=\"2\"\nnote=\"" + note + "\"\n";
    };
    // The two patches differ in id, note and address segment, and none of these may affect the
    // hash.
    EXPECT_EQ(h(patch("a", "80012340", "x")), h(patch("b", "00012340", "y")));
    // A repeated batch function changes the hash; hot functions alone do not enter it.
    EXPECT_NE(h("hot_funcs=[\"5\"]\nload_charge_batch=true\n"), h("hot_funcs=[\"5\",\"5\"]\nload_charge_batch=true\n"));
    EXPECT_EQ(h("hot_funcs=[\"5\"]\n"), h("hot_funcs=[\"6\"]\n"));

    // Clip-edge loads without a width or screen widths hash the width 320.
    GameConfig clip = proj.load("[widescreen.cull]\nclip_edge_x_load_sites=[\"80012340\"]\nscreen_w_imms=[]\n");
    // The copies are edited in memory, so no reload comes between and clip_edge_width is the only
    // field that differs.
    GameConfig clip320 = clip;
    clip320.clip_edge_width = 320;
    EXPECT_EQ(overlay_codegen_config_hash(clip), overlay_codegen_config_hash(clip320));
    clip320.clip_edge_width = 321;
    EXPECT_NE(overlay_codegen_config_hash(clip), overlay_codegen_config_hash(clip320));

    GameConfig fo = base;
    // Setting the offsets to 0, 2, 4 matches a config that never mentions them.
    fo.aspect_cone_forward_offsets = {0, 2, 4};
    EXPECT_EQ(overlay_codegen_config_hash(fo), overlay_codegen_config_hash(base));
    // Another order changes the hash even though this config was loaded without an aspect_cone
    // table.
    fo.aspect_cone_forward_offsets = {4, 0, 2};
    EXPECT_NE(overlay_codegen_config_hash(fo), overlay_codegen_config_hash(base));
}
