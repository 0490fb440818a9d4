// The interpreter's consultation of the widescreen layer's sites, in the order the layer's
// tables document, with three per-PC caches of code-window analyses (screen-cull function test,
// BLTZ cull test, backdrop bounds). A cached verdict stands while the PC, the code generation and
// the instruction word at the PC all match.
#include "core/interp/interp_ws_sites.h"

#include <cstring>

#include "core/interp/interp_decode.h"
#include "core/interp/interp_ws_backdrop.h"
#include "machine/dirty_ram.h"
#include "machine/memory.h"
#include "core/ws_site_hooks.h"

namespace cvx_interp {

// preload may be null, which turns backdrop handling off, and ring_note may be null, which skips
// the note. value is called unchecked, so it must be set whenever preload can answer nonzero.
WsBackdropCalls g_ws_backdrop_calls = {psx_ws_backdrop_preload, psx_ws_backdrop_value, psx_ws_backdrop_ring_note};

namespace {

// Must stay a power of two, because the slot is taken with a mask of kCacheSize - 1. PCs 32 KB
// apart share a slot: 0x80010000 and 0x80018000 both land in slot 0 and evict each other.
constexpr uint32_t kCacheSize = 8192;

// pc, gen and word form the key. result is a yes/no verdict in the two cull caches but the bound's
// kind (0 to 2) in the backdrop cache, which is also the one that gives magnitude a meaning; the
// others store 0 there.
struct CacheEntry {
    uint32_t pc, gen, word;
    uint8_t valid, result;
    int16_t magnitude;
};
CacheEntry s_cull_cache[kCacheSize];
CacheEntry s_bltz_cache[kCacheSize];
CacheEntry s_bd_cache[kCacheSize];
WsCacheStats s_stats;

// Reads the window around the instruction at phys: 512 bytes either side, clamped to RAM.
// Answers the word count and the instruction's index.
int read_window(uint32_t phys, uint32_t* words, int max_words, int* index, uint32_t* start_out) {
    const uint8_t* ram = memory_get_ram_ptr();
    // The outputs are left unwritten here, so callers preset them and treat a count of 0 as no
    // window.
    if (!ram || phys >= g_psx_ram_size) return 0;
    const uint32_t start = phys >= 512u ? phys - 512u : 0u;
    // The extra 4 bytes cover the instruction itself: 128 words before, it, and 128 after make
    // 257. Near the start of RAM the window shrinks: phys 0x100 gives start 0, index 64 and 193
    // words.
    uint32_t end = phys + 512u + 4u;
    if (end > g_psx_ram_size) end = g_psx_ram_size;
    int n = static_cast<int>((end - start) / 4u);
    if (n > max_words) n = max_words;
    std::memcpy(words, ram + start, static_cast<size_t>(n) * 4u);
    *index = static_cast<int>((phys - start) / 4u);
    if (start_out) *start_out = start;
    return n;
}

// The physical RAM address of pc, or all ones outside RAM.
uint32_t ram_phys(uint32_t pc) {
    // Dropping the top three bits makes the cached and uncached views of an address agree, so
    // 0x80010000 and 0xA0010000 both become 0x10000. The scratchpad at 0x1F800000 fails the 8 MB
    // test below.
    uint32_t p = pc & 0x1FFFFFFFu;
    if (p >= 0x00800000u) return 0xFFFFFFFFu;
    return p & g_psx_ram_mask;
}

// The verdict depends on a whole window, yet the word compared is just the one at pc. A change to
// a neighbouring instruction is noticed through the generation alone.
CacheEntry* lookup(CacheEntry* cache, uint32_t pc, uint32_t word) {
    CacheEntry& e = cache[(pc >> 2) & (kCacheSize - 1u)];
    if (e.valid && e.pc == pc && e.gen == g_dirty_ram_code_gen && e.word == word) {
        ++s_stats.hits;
        return &e;
    }
    return nullptr;
}

// Replaces whatever shared the slot. Negative verdicts are stored too, including those for a pc
// outside RAM, so an ordinary instruction is not analysed again each time it runs.
CacheEntry& store(CacheEntry* cache, uint32_t pc, uint32_t word, uint8_t result, int16_t magnitude) {
    ++s_stats.analyses;
    CacheEntry& e = cache[(pc >> 2) & (kCacheSize - 1u)];
    e = CacheEntry{pc, g_dirty_ram_code_gen, word, 1, result, magnitude};
    return e;
}

// Whether the function around pc contains screen-cull code (SLTI/SLTIU auto detection).
bool ws_cull_site(uint32_t pc, uint32_t word) {
    if (const CacheEntry* e = lookup(s_cull_cache, pc, word)) return e->result != 0;
    uint32_t w[257];
    int index = 0;
    const uint32_t phys = ram_phys(pc);
    const int n = phys == 0xFFFFFFFFu ? 0 : read_window(phys, w, 257, &index, nullptr);
    return store(s_cull_cache, pc, word, psx_ws_func_has_screen_cull(w, n) ? 1 : 0, 0).result != 0;
}

// A BLTZ needs two agreeing tests: the window must hold screen-cull code, and the branch at its
// own index must fit the cull pattern. The second scan is skipped when the first fails.
bool ws_cull_bltz(uint32_t pc, uint32_t word) {
    if (const CacheEntry* e = lookup(s_bltz_cache, pc, word)) return e->result != 0;
    uint32_t w[257];
    int index = 0;
    const uint32_t phys = ram_phys(pc);
    const int n = phys == 0xFFFFFFFFu ? 0 : read_window(phys, w, 257, &index, nullptr);
    const bool r = psx_ws_func_has_screen_cull(w, n) && psx_ws_cull_bltz_at(w, n, index);
    return store(s_bltz_cache, pc, word, r ? 1 : 0, 0).result != 0;
}

// Kind (0 none, 1 left, 2 right) and magnitude of a backdrop load bound at pc.
uint8_t backdrop_kind(uint32_t pc, uint32_t word, int16_t* magnitude) {
    if (const CacheEntry* e = lookup(s_bd_cache, pc, word)) {
        *magnitude = e->magnitude;
        return e->result;
    }
    uint32_t w[258];
    int index = 0;
    uint32_t start = 0;
    const uint32_t phys = ram_phys(pc);
    // start has to come back along with the words, because the analysis computes each site's
    // address from it and compares that with phys. Both are therefore folded physical addresses.
    const int n = phys == 0xFFFFFFFFu ? 0 : read_window(phys, w, 258, &index, &start);
    int32_t mag = 0;
    const int kind = n ? psx_ws_backdrop_kind_at(w, n, start, phys, &mag) : 0;
    *magnitude = static_cast<int16_t>(mag);
    return store(s_bd_cache, pc, word, static_cast<uint8_t>(kind), *magnitude).result;
}

// A backdrop bound: the destination takes the layer's value and the event is noted. Answers
// whether the instruction was one.
bool backdrop_site(CPUState* c, uint32_t pc, uint32_t insn, uint32_t operand, uint32_t* out) {
    // Asked before the cache lookup, so no window is scanned while the layer declines. On a false
    // return *out is untouched and the caller keeps the plain result.
    if (!g_ws_backdrop_calls.preload || !g_ws_backdrop_calls.preload()) return false;
    int16_t mag = 0;
    const uint8_t kind = backdrop_kind(pc, insn, &mag);
    if (kind == 0) return false;
    g_ws_bd_from_interp = 1;
    const int32_t result = g_ws_backdrop_calls.value(static_cast<int32_t>(operand), kind == 2, mag);
    *out = static_cast<uint32_t>(result);
    const uint32_t* r = c->gpr;
    const uint32_t s0 = r[16], s4 = r[20];
    const int32_t s7 = static_cast<int16_t>(r[23]);
    // The upper half of this word is the half-word at 0x1F800176, the same camera coordinate
    // psx_ws_bd_camera traces loads back to.
    const uint32_t cam = c->read_word(0x1F800174u) >> 16;
    // Fetches the single byte at s0 + 3 through an aligned word read. With s0 = 0x80100002 the
    // byte is at 0x80100005, so the word at 0x80100004 is shifted right by 8.
    const uint32_t byte3 = (c->read_word((s0 + 3u) & ~3u) >> (((s0 + 3u) & 3u) * 8u)) & 0xFFu;
    if (g_ws_backdrop_calls.ring_note)
        g_ws_backdrop_calls.ring_note(pc, kind, mag, static_cast<int32_t>(operand), result, s7, cam, byte3, s4, s0);
    // s7 indexes a word table at s4, so it is range-checked before the read; s7 = 3 reads s4 + 12.
    // Outside 1 to 256 the previous lo and hi stay in place.
    if (s7 >= 1 && s7 <= 256) {
        g_ws_backdrop_lo = s4;
        g_ws_backdrop_hi = s4 + c->read_word(s4 + static_cast<uint32_t>(s7) * 4u) + 1024u;
    }
    return true;
}

}  // namespace

// Handed to psx_ws_sxy_cull_vertex_reg as its memory reader. An unaligned address is rounded down
// to its word, and missing RAM answers all ones just like an address out of range.
uint32_t sxy_fold_word(uint32_t phys) {
    if (phys > 0x7FFFFFu) return 0xFFFFFFFFu;
    const uint8_t* ram = memory_get_ram_ptr();
    if (!ram) return 0xFFFFFFFFu;
    uint32_t v;
    std::memcpy(&v, ram + ((phys & g_psx_ram_mask) & ~3u), 4);
    return v;
}

uint32_t ws_alu_imm(CPUState* c, uint32_t pc, uint32_t insn, uint32_t a, uint32_t v, bool* no_pgxp) {
    const uint32_t op = op_of(insn), rs = rs_of(insn), rt = rt_of(insn);
    const uint32_t imm = simm_of(insn), uimm = uimm_of(insn);
    uint32_t out = v;
    // Comes before the configured-site filter because backdrop bounds are found by analysing the
    // code, not by a listed PC. The operand passed is the finished sum a + imm, not the bare
    // register.
    if ((op == 8 || op == 9) && backdrop_site(c, pc, insn, a + imm, &out)) {
        *no_pgxp = true;
        return out;
    }
    if (!psx_ws_pc_may_be_site(pc)) {
        // No configured site here; only the automatic detection may still apply.
        if ((op == 10 || op == 11) && psx_ws_auto_cull_on() && psx_ws_is_cull_w_imm(uimm) && ws_cull_site(pc, insn))
            return op == 10 ? psx_ws_cull_slti(a, uimm) : psx_ws_cull_sltiu(a, uimm);
        return v;
    }
    // Within each case the first matching site wins, so the order of the tests is part of the
    // behaviour. Automatic detection comes last and yields to a configured site.
    switch (op) {
    case 8:
    case 9:
        if (psx_ws_angle_site(pc, insn, &out)) return out;
        if (op == 9 && rs == 0 && rt != 0 && psx_ws_is_signed_x_bound_site(pc, insn))
            return static_cast<uint32_t>(psx_ws_screen_x_bound(static_cast<int32_t>(imm)));
        // The margin pushes a lower bound down and, in the next test, the other bias up. With a =
        // 100, imm = -16 and a margin of 40, the plain 84 becomes 44 here and 124 there.
        if (psx_ws_is_cull_bias_lower_site(pc)) return a + imm - static_cast<uint32_t>(psx_ws_activation_margin());
        if (psx_ws_is_cull_bias_site(pc)) return a + imm + static_cast<uint32_t>(psx_ws_activation_margin());
        return v;
    case 10:
        if (psx_ws_aspect_cone_site(c, pc, insn, v, &out)) return out;
        if (psx_ws_cull_keep_site(pc, insn, v, &out)) return out;
        if (psx_ws_is_cull_depth_site(pc))
            return static_cast<int32_t>(a) < psx_ws_depth_bound(static_cast<int32_t>(imm)) ? 1u : 0u;
        // SLTI against 0 is a sign test, so it shares the helper used for a BLTZ at a screen-x
        // site.
        if (uimm == 0 && psx_ws_is_cull_screen_x_site(pc)) return psx_ws_cull_bltz_hi(a);
        if (psx_ws_is_cull_slti_lower_site(pc)) return psx_ws_cull_slti_lower(a, insn);
        if (psx_ws_is_cull_slti_site(pc)) return psx_ws_cull_slti(a, uimm);
        if (psx_ws_auto_cull_on() && psx_ws_is_cull_w_imm(uimm) && ws_cull_site(pc, insn)) return psx_ws_cull_slti(a, uimm);
        return v;
    case 11:
        if (psx_ws_cull_keep_site(pc, insn, v, &out)) return out;
        if (psx_ws_is_cull_depth_site(pc))
            return a < static_cast<uint32_t>(psx_ws_depth_bound(static_cast<int32_t>(imm))) ? 1u : 0u;
        if (psx_ws_is_cull_vxrange_site(pc)) return psx_ws_cull_vxrange(a, insn);
        // Two margins widen the unsigned range at both ends when a bias site has already added
        // one. With a margin of 40 and a limit of 320, x = -30 arrives as 10 and passes against
        // 400.
        if (psx_ws_is_cull_range_site(pc))
            return a < imm + 2u * static_cast<uint32_t>(psx_ws_activation_margin()) ? 1u : 0u;
        if (psx_ws_is_cull_screen_x_site(pc)) return psx_ws_cull_sltiu(a, uimm);
        if (psx_ws_auto_cull_on() && psx_ws_is_cull_w_imm(uimm) && ws_cull_site(pc, insn)) return psx_ws_cull_sltiu(a, uimm);
        return v;
    case 13:
        // With rs = r0 the ORI is a constant load, so the bound itself is replaced. The immediate
        // is zero-extended here, unlike the ADDIU form above.
        if (rs == 0 && rt != 0 && psx_ws_is_signed_x_bound_site(pc, insn))
            return static_cast<uint32_t>(psx_ws_screen_x_bound(static_cast<int32_t>(uimm)));
        return v;
    case 15:
        if (psx_ws_is_signed_x_bound_site(pc, insn))
            return static_cast<uint32_t>(psx_ws_player_x_bound(static_cast<int32_t>(uimm << 16)));
        if (psx_ws_is_cull_screen_x_site(pc)) return psx_ws_cull_lui_hi(insn);
        return v;
    default: return v;
    }
}

uint32_t ws_special(CPUState* c, uint32_t pc, uint32_t insn, uint32_t a, uint32_t b, uint32_t v, bool* no_pgxp) {
    const uint32_t fn = fn_of(insn), rs = rs_of(insn), rt = rt_of(insn);
    uint32_t out = v;
    switch (fn) {
    case 33:
    case 37:
        // In a register move one operand is r0, so the other is the value moved. Two-operand ADDU
        // and OR get here as well, but the analysis records just moves and immediate adds, so
        // their kind is 0.
        if (backdrop_site(c, pc, insn, rt != 0 ? b : a, &out)) {
            *no_pgxp = true;
            return out;
        }
        return v;
    default: break;
    }
    if (!psx_ws_pc_may_be_site(pc)) return v;
    switch (fn) {
    case 34:
    case 35:
        // With rs = r0 the instruction is a negation, and the margin is taken off its result: b =
        // 100 and a margin of 40 give -140 instead of -100.
        if (rs == 0 && psx_ws_is_cull_negsub_site(pc)) return static_cast<uint32_t>(-psx_ws_x_margin()) - b;
        return v;
    case 36:
        if (g_psx_ws_sxy_cull_n > 0) {
            const uint32_t r = psx_ws_sxy_cull_vertex_reg(pc, insn, sxy_fold_word);
            // r is the number of the operand register holding the vertex, with 0 meaning no match.
            // The other operand goes first and the vertex value second, whichever way round the
            // AND was encoded.
            if (r != 0) return psx_ws_cull_sxy_and(rs == r ? b : a, c->gpr[r]);
        }
        return v;
    case 42:
        if (psx_ws_cull_scale_site(pc, insn, a, b, &out)) return out;
        if (psx_ws_aspect_cone_site(c, pc, insn, v, &out)) return out;
        if (psx_ws_cull_keep_site(pc, insn, v, &out)) return out;
        return v;
    case 43:
        if (psx_ws_cull_packed_x_site(pc, insn, a, b, &out)) return out;
        if (psx_ws_cull_scale_site(pc, insn, a, b, &out)) return out;
        if (psx_ws_cull_keep_site(pc, insn, v, &out)) return out;
        if (psx_ws_is_cull_screen_x_site(pc)) return psx_ws_cull_sltu_band(a, b);
        return v;
    default: return v;
    }
}

bool ws_branch(uint32_t pc, uint32_t insn, uint32_t a, bool taken) {
    const uint32_t op = op_of(insn);
    if (!psx_ws_pc_may_be_site(pc)) {
        if (op == 1 && rt_of(insn) == 0 && psx_ws_auto_cull_on() && ws_cull_bltz(pc, insn))
            return psx_ws_cull_bltz(a) != 0;
        return taken;
    }
    // Can turn a taken branch into an untaken one at a keep site while the margin is positive, but
    // never the reverse.
    auto keep = [&](bool t) { return t && psx_ws_is_cull_branch_keep_site(pc) && psx_ws_x_margin() > 0 ? false : t; };
    switch (op) {
    case 1: {
        const uint32_t which = rt_of(insn);
        if (which == 0) {
            if (psx_ws_is_cull_bltz_site(pc)) taken = psx_ws_cull_bltz(a) != 0;
            else if (psx_ws_is_cull_screen_x_site(pc)) taken = psx_ws_cull_bltz_hi(a) != 0;
            else if (psx_ws_auto_cull_on() && ws_cull_bltz(pc, insn)) taken = psx_ws_cull_bltz(a) != 0;
        } else if (which == 1) {
            if (psx_ws_is_cull_bgez_site(pc)) taken = psx_ws_cull_bgez(a) != 0;
            else if (psx_ws_is_cull_screen_x_site(pc)) taken = psx_ws_cull_bgez_hi(a) != 0;
        }
        // Other rt values are not BLTZ, BGEZ or their linking forms, so the decision passes
        // through unchanged.
        if (which != 0 && which != 1 && which != 16 && which != 17) return taken;
        // The three steps are chained: each receives the decision left by the one before, so
        // reordering them could change the outcome.
        taken = keep(taken);
        taken = psx_ws_masked_reject_site(pc, insn, a, taken) != 0;
        return psx_ws_nclip_branch(pc, insn, a, taken) != 0;
    }
    case 4: return keep(taken);
    case 5: return psx_ws_masked_reject_site(pc, insn, a, keep(taken)) != 0;
    case 6:
    case 7: return psx_ws_nclip_branch(pc, insn, a, keep(taken)) != 0;
    default: return taken;
    }
}

uint32_t ws_load(uint32_t pc, uint32_t insn, uint32_t v) {
    if (!psx_ws_pc_may_be_site(pc)) return v;
    if (op_of(insn) == 35) {
        if (psx_ws_is_local_viewport_width_site(pc))
            return static_cast<uint32_t>(psx_ws_local_viewport_width(static_cast<int32_t>(v)));
        if (psx_ws_is_cull_plane_nx_site(pc)) return static_cast<uint32_t>(psx_ws_plane_nx(static_cast<int32_t>(v)));
        if (psx_ws_is_cull_xclip_load_site(pc)) return static_cast<uint32_t>(psx_ws_xclip_bound(static_cast<int32_t>(v)));
    }
    // Outside the LW block on purpose of width: half-word loads reach this test, and so does an LW
    // that matched none of the sites above.
    if (psx_ws_is_cull_clip_edge_x_load_site(pc))
        return static_cast<uint32_t>(psx_ws_clip_edge_x(static_cast<int32_t>(v), psx_ws_clip_edge_width()));
    return v;
}

uint32_t ws_store_half(uint32_t pc, uint32_t v) {
    if (!psx_ws_pc_may_be_site(pc)) return v;
    if (psx_ws_is_backdrop_site(pc)) return static_cast<uint32_t>(psx_ws_backdrop_x(static_cast<int32_t>(v)));
    return v;
}

WsCacheStats ws_cache_stats() { return s_stats; }

// Zeroing the entries clears their valid flags, so the next lookup of any PC misses. The counters
// restart as well, which keeps hits and analyses counted from the same point.
void ws_cache_clear() {
    std::memset(s_cull_cache, 0, sizeof s_cull_cache);
    std::memset(s_bltz_cache, 0, sizeof s_bltz_cache);
    std::memset(s_bd_cache, 0, sizeof s_bd_cache);
    s_stats = WsCacheStats{};
}

}  // namespace cvx_interp
