/*
 * Reads patch sites from a parsed TOML document and checks that each configured MIPS word has the
 * form its kind of site requires. The clamp and immediate parsers return an empty list when their
 * table is absent, and throw at the first entry that breaks a rule. The cull parser handles one
 * entry at a time and shares a set of used addresses with its caller, so overlaps between entries
 * are found. Addresses are compared in physical form, which makes 0x80010000 and 0xA0010000 the
 * same place. The expected words are judged as configured; no game memory is read here.
 */
#include "config/patch_sites.h"

#include <algorithm>
#include <utility>

#include "config/game_config_read.h"

namespace CorvantixV4 {

using namespace gcread;

bool draw_distance_clamp_reads(uint32_t w, uint32_t reg) {
    if (reg < 1 || reg > 31) return false;
    const uint32_t op = op_of(w), rs = rs_of(w), rt = rt_of(w), funct = funct_of(w);
    // ADDI to XORI read rs. LUI (15) is left out because it reads no register.
    if (op >= 8 && op <= 14) return rs == reg;
    if (op != 0) return false;
    // SLL, SRL and SRA shift rt by a constant. 0x00052080 (sll $4, $5, 2) therefore reads register
    // 5 and not its destination 4.
    if (funct == 0 || funct == 2 || funct == 3) return rt == reg;
    if (funct == 4 || funct == 6 || funct == 7) return rs == reg || rt == reg;
    if (funct >= 32 && funct <= 43 && funct != 40 && funct != 41) return rs == reg || rt == reg;
    return false;
}

// Returns the text of the first rule broken, or an empty string for a valid site.
std::string mod_immediate_site_error(const ModImmediateSite& site) {
    if (site.address & 3u) return "address is not instruction-aligned";
    // With the segment bits ignored, the address must lie below 8 MB: 0x80012340 passes, while the
    // scratchpad at 0x1F800000 does not. The second test refuses the segment from 0xC0000000 up.
    if ((site.address & 0x1F800000u) || site.address > 0xBFFFFFFFu) return "address is not main RAM";
    const uint32_t op = op_of(site.expected);
    if (!((op >= 8 && op <= 15) || (op >= 32 && op <= 43 && op != 39)))
        return "expected is not an I-type ALU/load/store instruction (ADDI..LUI or LB..SW)";
    if (site.group > 63) return "group must be 0..63";
    if (site.values.empty()) return "values must list at least one immediate";
    if (site.values.size() > 15) return "at most 15 values";
    return {};
}

std::vector<DrawDistanceClamp> parse_draw_distance_clamps(const toml::value& root, const std::string& config_path) {
    std::vector<DrawDistanceClamp> out;
    const toml::value* dd = lookup(root, "draw_distance");
    const toml::value* list = dd ? lookup(*dd, "clamp") : nullptr;
    if (!list) return out;
    for (const toml::value& e : array(*list)) {
        DrawDistanceClamp c;
        c.address = hex(at(e, "address"), "draw_distance.clamp.address");
        c.expected = hex(at(e, "expected"), "draw_distance.clamp.expected");
        int64_t reg = integer(at(e, "reg"));
        int64_t max = integer(at(e, "max"));
        const std::string at_addr = config_path + ": draw-distance clamp at 0x" + hex8(c.address);
        if (c.address & 3u)
            fail(config_path + ": draw-distance clamp address 0x" + hex8(c.address) + " is not instruction-aligned");
        // Compared by physical address, so naming one instruction through both the cached and the
        // uncached segment is still a duplicate.
        for (const DrawDistanceClamp& earlier : out)
            if (physical(earlier.address) == physical(c.address))
                fail(config_path + ": duplicate draw-distance clamp address 0x" + hex8(c.address));
        // Both ranges are tested on the 64-bit values before the casts; a reg of 4294967297 would
        // otherwise become 1.
        if (reg < 1 || reg > 31) fail(at_addr + ": reg must be 1..31");
        if (max < INT32_MIN || max > INT32_MAX) fail(at_addr + ": max is not a signed 32-bit value");
        c.reg = static_cast<uint32_t>(reg);
        c.max = static_cast<int32_t>(max);
        if (!draw_distance_clamp_reads(c.expected, c.reg))
            fail(at_addr + ": expected 0x" + hex8(c.expected) + " must be an ALU instruction that reads reg " + dec(reg));
        out.push_back(c);
    }
    return out;
}

std::vector<ModImmediateSite> parse_mod_immediate_sites(const toml::value& root, const std::string& config_path) {
    std::vector<ModImmediateSite> out;
    const toml::value* mi = lookup(root, "mod_immediate");
    const toml::value* list = mi ? lookup(*mi, "sites") : nullptr;
    if (!list) return out;
    for (const toml::value& e : array(*list)) {
        ModImmediateSite s;
        s.address = hex(at(e, "address"), "mod_immediate.sites.address");
        s.expected = hex(at(e, "expected"), "mod_immediate.sites.expected");
        int64_t group = integer(at(e, "group"));
        // A group that does not fit 32 bits must not wrap into 0..63.
        s.group = (group < 0 || group > 0xFFFFFFFFll) ? 0xFFFFFFFFu : static_cast<uint32_t>(group);
        const std::string pre = config_path + ": mod_immediate site 0x" + hex8(s.address) + ": ";
        for (const toml::value& v : array(at(e, "values"))) {
            int64_t x = integer(v);
            // Signed and unsigned spellings are both taken, so -1 and 65535 store the same 0xFFFF.
            if (x < -32768 || x > 65535) fail(pre + "value " + dec(x) + " does not fit 16 bits");
            s.values.push_back(static_cast<uint16_t>(x & 0xFFFF));
        }
        // This check also refuses a group that was saturated above, since 0xFFFFFFFF is over 63.
        std::string why = mod_immediate_site_error(s);
        if (!why.empty()) fail(pre + why);
        // Unlike the clamps, an address may appear again here as long as its expected word
        // differs.
        for (const ModImmediateSite& earlier : out)
            if (physical(earlier.address) == physical(s.address) && earlier.expected == s.expected)
                fail(config_path + ": duplicate mod_immediate site 0x" + hex8(s.address));
        out.push_back(std::move(s));
    }
    return out;
}

// Checks list sizes first, then addresses, then the flow of registers, and each stage relies on
// the one before. Addresses go into `used` before the instruction words are checked, so they stay
// there even when the entry is then refused.
WidescreenSxyCullSite parse_sxy_cull_site(const toml::value& entry, const std::string& context, std::set<uint32_t>& used) {
    auto bad = [&](const std::string& what) { fail(context + ": [[widescreen.cull.sxy]] " + what); };
    WidescreenSxyCullSite s;
    const std::string kind = str(at(entry, "kind"));
    // The kind doubles as the number of vertices, and so as the length required of all three
    // lists.
    if (kind == "tri") s.kind = 3;
    else if (kind == "quad") s.kind = 4;
    else bad("kind must be \"tri\" or \"quad\"");
    const size_t n = s.kind;
    for (const toml::value& v : array(at(entry, "vertex_regs"))) {
        int64_t r = integer(v);
        if (r < 1 || r > 31) bad("vertex_regs: " + dec(r) + " is not a GPR 1..31");
        s.vertex_regs.push_back(static_cast<uint32_t>(r));
    }
    s.fold_addresses = hex_list(at(entry, "fold_addresses"), "widescreen.cull.sxy.fold_addresses");
    s.fold_expected = hex_list(at(entry, "fold_expected"), "widescreen.cull.sxy.fold_expected");
    s.consumer_address = hex(at(entry, "consumer_address"), "widescreen.cull.sxy.consumer_address");
    s.consumer_expected = hex(at(entry, "consumer_expected"), "widescreen.cull.sxy.consumer_expected");
    // The loops below index all three lists up to n, so unequal lengths must be refused first.
    if (s.vertex_regs.size() != n || s.fold_addresses.size() != n || s.fold_expected.size() != n)
        bad(kind + " needs exactly " + dec(static_cast<int64_t>(n)) + " vertex_regs, fold_addresses and fold_expected");
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i + 1; j < n; ++j)
            if (s.vertex_regs[i] == s.vertex_regs[j]) bad("vertex_regs must be distinct");

    // The ANDs and the consumer are checked as one strictly rising run of addresses.
    std::vector<uint32_t> addrs = s.fold_addresses;
    addrs.push_back(s.consumer_address);
    const uint32_t first = addrs.front();
    for (size_t i = 0; i < addrs.size(); ++i) {
        const uint32_t a = addrs[i];
        // The XOR exceeds 0x1FFFFFFF when the top three bits differ: 0x80010000 against 0xA0010000
        // gives 0x20000000.
        if ((a & 3u) || (a ^ first) > 0x1FFFFFFFu)
            bad("0x" + hex8(a) + " must be word-aligned and in the segment of the first AND");
        if (i > 0 && a <= addrs[i - 1]) bad("0x" + hex8(a) + " must follow 0x" + hex8(addrs[i - 1]));
        if (!used.insert(physical(a)).second) bad("address 0x" + hex8(a) + " is already used by another sxy site");
    }
    // 60 bytes between the first and last AND make 16 instructions counting both ends. The rising
    // order checked above keeps these subtractions from wrapping.
    if (s.fold_addresses.back() - s.fold_addresses.front() > 60) bad("the AND fold spans more than 16 instructions");
    if (s.consumer_address - s.fold_addresses.back() > 16) bad("consumer_address must be within 4 instructions of the last AND");

    // f is the register that gathers the result. Register 0 discards writes, so it could not carry
    // anything from one AND to the next.
    const uint32_t f = rd_of(s.fold_expected.front());
    if (f == 0) bad("the AND fold must not write $zero");
    for (size_t j = 0; j < n; ++j) {
        const uint32_t m = s.fold_expected[j], v = s.vertex_regs[j];
        // The mask drops the three register fields and keeps opcode, shift amount and function,
        // which must spell AND.
        if ((m & 0xFC0007FFu) != 0x24u || rd_of(m) != f)
            bad("fold_expected 0x" + hex8(m) + " must be `and r, ...` with the same destination as the first AND");
        if (v == f) bad("vertex register " + dec(v) + " is the fold register");
        uint32_t other = 0;
        if (rs_of(m) == v) other = rt_of(m);
        else if (rt_of(m) == v) other = rs_of(m);
        else bad("fold_expected 0x" + hex8(m) + " does not read vertex register " + dec(v));
        // The first AND starts the chain from a separate mask register, and each later one must
        // take in the fold register. For a triangle with vertices 8, 9, 10, mask 3 and fold 2: and
        // 2,8,3; and 2,2,9; and 2,2,10.
        if (j == 0) {
            bool is_vertex = std::find(s.vertex_regs.begin(), s.vertex_regs.end(), other) != s.vertex_regs.end();
            if (other == 0 || other == f || is_vertex)
                bad("first AND 0x" + hex8(m) + " must combine vertex register " + dec(v) + " with a separate mask register");
        } else if (other != f) {
            bad("fold_expected 0x" + hex8(m) + " must combine vertex register " + dec(v) + " with the fold register " + dec(f));
        }
    }
    // Opcodes 4 and 5 are BEQ and BNE, and $zero may be either operand. 0x10400005 (beq $2, $zero)
    // passes when the fold register is 2; the branch offset is not checked.
    const uint32_t c = s.consumer_expected, op = op_of(c);
    bool branch = op == 4 || op == 5;
    bool compares = rs_of(c) == f ? rt_of(c) == 0 : (rs_of(c) == 0 && rt_of(c) == f);
    if (!branch || !compares)
        bad("consumer_expected 0x" + hex8(c) + " must be beq/bne of the fold register " + dec(f) + " against $zero");
    return s;
}

}  // namespace CorvantixV4
