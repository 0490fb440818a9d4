// Backdrop load-bound analysis over a window of guest code. The scans walk backwards from an
// instruction to the last write of a register; where the code before is the delay slot of a J,
// the flow joined from a branch, and the scan follows that branch instead.
#include "core/interp/interp_ws_backdrop.h"

#include <cstdlib>

#include "core/interp/interp_decode.h"

namespace cvx_interp {
namespace {

constexpr int kScanBack = 48;

bool is_cond_branch(uint32_t w) {
    const uint32_t op = op_of(w);
    return op == 1 || (op >= 4 && op <= 7);
}
bool is_jr_or_jalr(uint32_t w) { return op_of(w) == 0 && (fn_of(w) == 8 || fn_of(w) == 9); }
bool is_move_of(uint32_t w, uint32_t src, uint32_t* dst) {
    // ADDU or OR with one r0 operand.
    if (op_of(w) != 0 || (fn_of(w) != 0x21 && fn_of(w) != 0x25)) return false;
    const uint32_t s = rs_of(w), t = rt_of(w);
    uint32_t other;
    if (s == 0) other = t;
    else if (t == 0) other = s;
    else return false;
    if (other != src) return false;
    if (dst) *dst = rd_of(w);
    return true;
}

// The register the instruction writes, or 0.
uint32_t dest_of(uint32_t w) {
    const uint32_t op = op_of(w);
    if (op == 0) {
        const uint32_t fn = fn_of(w);
        if (fn == 8 || fn == 12 || fn == 13 || fn == 17 || fn == 19 || (fn >= 24 && fn <= 27)) return 0;
        return rd_of(w);
    }
    if (op == 1) return (rt_of(w) & 16u) ? 31u : 0u;
    if (op == 3) return 31;
    if ((op >= 8 && op <= 15) || (op >= 32 && op <= 38)) return rt_of(w);
    if (op == 18 && (rs_of(w) == 0 || rs_of(w) == 2)) return rt_of(w);
    return 0;
}

// The index of the only conditional branch of the window whose target is `target`, or -1.
int only_branch_to(const uint32_t* words, int count, int target) {
    int found = -1;
    for (int i = 0; i < count; ++i) {
        if (!is_cond_branch(words[i])) continue;
        if (op_of(words[i]) == 1 && (rt_of(words[i]) & ~17u) != 0) continue;
        const int t = i + 1 + static_cast<int16_t>(words[i] & 0xFFFFu);
        if (t != target) continue;
        if (found >= 0) return -1;
        found = i;
    }
    return found;
}

// Finds the last write of `reg` before word `index`, walking back at most kScanBack words and
// following a join to its branch. Answers the writer's index, or -1 (also when a call stands
// in the way of a register it may clobber).
int last_writer(const uint32_t* words, int count, int index, uint32_t reg) {
    int k = index - 1;
    int steps = 0;
    bool joined = false;
    while (k >= 0 && steps < kScanBack) {
        if (k >= 1 && op_of(words[k - 1]) == 2) {
            // words[k] is a J's delay slot: the instruction after it is reached by a branch.
            if (joined) return -1;
            const int b = only_branch_to(words, count, k + 1);
            if (b < 0) return -1;
            joined = true;
            k = b + 1;  // the branch's delay slot runs before the target
            continue;
        }
        const uint32_t w = words[k];
        if (is_jal_or_jalr(w) && !(reg >= 16 && reg <= 23)) return -1;
        if (dest_of(w) == reg && !is_jal_or_jalr(w)) return k;
        --k;
        ++steps;
    }
    return -1;
}

}  // namespace
}  // namespace cvx_interp

using namespace cvx_interp;

extern "C" {

uint32_t psx_ws_bd_constant(const uint32_t* words, int count, int index, uint32_t reg, int depth, int* ok) {
    *ok = 1;
    if (reg == 0) return 0;
    *ok = 0;
    if (depth <= 0) return 0;
    const int k = last_writer(words, count, index, reg);
    if (k < 0) return 0;
    const uint32_t w = words[k], op = op_of(w), rs = rs_of(w), rt = rt_of(w);
    int sub = 0;
    switch (op) {
    case 15: *ok = 1; return w << 16;
    case 9: {
        const uint32_t base = psx_ws_bd_constant(words, count, k, rs, depth - 1, &sub);
        if (!sub) return 0;
        *ok = 1;
        return base + simm_of(w);
    }
    case 13: {
        const uint32_t base = psx_ws_bd_constant(words, count, k, rs, depth - 1, &sub);
        if (!sub) return 0;
        *ok = 1;
        return base | uimm_of(w);
    }
    case 0:
        if ((fn_of(w) == 0x21 || fn_of(w) == 0x25) && (rs == 0 || rt == 0)) {
            const uint32_t v = psx_ws_bd_constant(words, count, k, rs == 0 ? rt : rs, depth - 1, &sub);
            *ok = sub;
            return sub ? v : 0;
        }
        return 0;
    default: return 0;
    }
}

int psx_ws_bd_camera(const uint32_t* words, int count, int index, uint32_t reg, int depth) {
    if (reg == 0 || depth <= 0) return 0;
    const int k = last_writer(words, count, index, reg);
    if (k < 0) return 0;
    const uint32_t w = words[k], op = op_of(w), rs = rs_of(w), rt = rt_of(w);
    if (op == 33 || op == 37) {
        int ok = 0;
        const uint32_t base = psx_ws_bd_constant(words, count, k, rs, 3, &ok);
        return ok && base + simm_of(w) == 0x1F800176u;
    }
    if ((op == 8 || op == 9) && rs != 0) return psx_ws_bd_camera(words, count, k, rs, depth - 1);
    if (op == 0) {
        const uint32_t fn = fn_of(w);
        if (fn == 0x25 && rs != 0 && rt != 0) return 0;
        if (fn == 0x21 || fn == 0x23 || fn == 0x25) {
            if (psx_ws_bd_camera(words, count, k, rs, depth - 1)) return 1;
            return fn != 0x23 && psx_ws_bd_camera(words, count, k, rt, depth - 1);
        }
    }
    return 0;
}

int psx_ws_backdrop_kind_at(const uint32_t* words, int count, uint32_t start, uint32_t phys, int32_t* magnitude) {
    struct Site {
        uint32_t address;
        int kind;
        int32_t magnitude;
    } sites[32];
    int n_sites = 0;
    auto add_site = [&](uint32_t address, int kind, int32_t mag) {
        for (int i = 0; i < n_sites; ++i)
            if (sites[i].address == address) return;
        if (n_sites < 32) sites[n_sites++] = Site{address, kind, mag};
    };
    for (int m = 0; m < count; ++m) {
        const uint32_t mw = words[m];
        if (op_of(mw) != 0 || fn_of(mw) != 0x18 || rs_of(mw) == rt_of(mw)) continue;
        const uint32_t pairs[2][2] = {{rs_of(mw), rt_of(mw)}, {rt_of(mw), rs_of(mw)}};
        bool matched = false;
        for (const auto& pr : pairs) {
            int ok = 0;
            if (psx_ws_bd_constant(words, count, m, pr[0], 3, &ok) != 0x66666667u || !ok) continue;
            if (pr[1] == 0 || !psx_ws_bd_camera(words, count, m, pr[1], 8)) continue;
            matched = true;
            break;
        }
        if (!matched) continue;
        // MFHI q, then SRA v, q, 5, within 16 instructions and no control transfer.
        int sra = -1;
        uint32_t q = 0, v = 0;
        bool have_q = false;
        for (int i = m + 1; i < count && i <= m + 16; ++i) {
            const uint32_t w = words[i];
            if (is_cond_branch(w) || op_of(w) == 2 || op_of(w) == 3 || is_jr_or_jalr(w)) break;
            if (!have_q && op_of(w) == 0 && fn_of(w) == 0x10) {
                q = rd_of(w);
                have_q = true;
            } else if (have_q && op_of(w) == 0 && fn_of(w) == 3 && rt_of(w) == q && ((w >> 6) & 31u) == 5) {
                v = rd_of(w);
                sra = i;
                break;
            }
        }
        if (sra < 0 || v == 0) continue;
        // Two uses of v within 8 instructions.
        int limit = sra + 8;
        int uses = 0;
        uint32_t use_addr[2] = {0, 0};
        int32_t use_imm[2] = {0, 0};
        uint32_t first_dest = 0;
        for (int i = sra + 1; i < count && i <= limit && uses < 2; ++i) {
            const uint32_t w = words[i];
            const uint32_t op = op_of(w);
            if (op == 2) limit = i + 1;  // a J: only its delay slot is left
            else if (is_cond_branch(w) || op == 3 || is_jr_or_jalr(w)) break;
            uint32_t t = 0;
            if (uses == 0 && is_move_of(w, v, &t) && i + 5 < count) {
                // move t, v; sll v, v, 16; bgez v, +3; addiu v, t, imm; move t, r0; addiu again.
                const uint32_t w1 = words[i + 1], w2 = words[i + 2], w3 = words[i + 3], w4 = words[i + 4];
                uint32_t t2 = 0;
                const bool seq = op_of(w1) == 0 && fn_of(w1) == 0 && rd_of(w1) == v && rt_of(w1) == v &&
                                 ((w1 >> 6) & 31u) == 16 && op_of(w2) == 1 && rt_of(w2) == 1 && rs_of(w2) == v &&
                                 (w2 & 0xFFFFu) == 3 && op_of(w3) == 9 && rt_of(w3) == v && rs_of(w3) == t &&
                                 is_move_of(w4, 0, &t2) && t2 == t && words[i + 5] == w3;
                if (seq) {
                    limit = i + 14;
                    i += 5;
                    continue;
                }
            }
            bool use = false;
            int32_t imm = 0;
            uint32_t dst = 0;
            if ((op == 8 || op == 9) && rs_of(w) == v) {
                use = true;
                imm = static_cast<int16_t>(w & 0xFFFFu);
                dst = rt_of(w);
            } else if (is_move_of(w, v, &t)) {
                use = true;
                dst = t;
            }
            if (use) {
                use_addr[uses] = start + 4u * static_cast<uint32_t>(i);
                use_imm[uses] = imm;
                if (uses == 0) first_dest = dst;
                ++uses;
                if (uses == 1 && dst == v) break;  // the use overwrote v itself
                continue;
            }
            const bool reads_v = op == 0 && (rs_of(w) == v || rt_of(w) == v);
            const bool two_operand_add = op == 0 && fn_of(w) == 0x21 && rs_of(w) != 0 && rt_of(w) != 0;
            if (reads_v && (two_operand_add || fn_of(w) == 0x23)) {
                if (uses > 0) break;
                v = rd_of(w);
                continue;
            }
            const uint32_t d = dest_of(w);
            if (d != 0 && (d == v || (uses > 0 && d == first_dest))) break;
        }
        if (uses == 2 && use_imm[0] != use_imm[1]) {
            const int32_t mag = std::abs(use_imm[0] - use_imm[1]);
            const int small = use_imm[0] < use_imm[1] ? 0 : 1;
            add_site(use_addr[small], 1, mag);
            add_site(use_addr[1 - small], 2, mag);
        }
    }
    for (int i = 0; i < n_sites; ++i) {
        if (sites[i].address == phys) {
            if (magnitude) *magnitude = sites[i].magnitude;
            return sites[i].kind;
        }
    }
    if (magnitude) *magnitude = 0;
    return 0;
}

}  // extern "C"
