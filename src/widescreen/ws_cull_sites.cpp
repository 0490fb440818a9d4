// The guest-code cull-site tables: sorted address lists, short lists, instruction-matched
// records, the width and height immediates, and the two detectors of automatic screen-x culling.
#include <algorithm>
#include <cstdio>
#include <iterator>

#include "machine/slow_features.h"
#include "machine/debug_hooks.h"
#include "widescreen/ws_cull_tables.h"
#include "widescreen/ws_internal.h"

extern "C" {
// Copy of the sxy table's count, published by refresh_interp_live.
int32_t g_psx_ws_sxy_cull_n = 0;
// Nonzero while a table holds a site or an automatic hook is on; it mirrors the widescreen
// slow-feature flag.
int32_t g_psx_ws_interp_live = 0;
// A bitmap of 65536 hashed address bits. A clear bit proves that an address is in no marked table;
// a set bit may come from another address, so the exact tables still have to decide.
uint32_t g_psx_ws_site_filter[2048];
}

namespace cvx_ws {

// Both are kept within 0 to 256 by their setters and added to the margin at evaluation time.
int32_t g_cull_guard_pixels = 0, g_activation_guard_pixels = 0;
// After sites are added or removed, refresh_interp_live must run, or the filter and the gate go on
// describing the old tables.
Tables g_tab;

namespace {

constexpr uint32_t kPhys = 0x1FFFFFFFu;

// Replaces the list: a null array or a count below 1 leaves it empty. Entries are sorted because
// AddressList::has searches by halving, and duplicates are merged after masking, so 0x80010000 and
// 0x00010000 become one entry. The count returned can therefore be below the count passed in.
int store_list(AddressList& list, const uint32_t* values, int count, const char* name) {
    list.n = 0;
    if (!values || count <= 0) return 0;
    if (count > kListCap) {
        std::fprintf(stderr,
                     "[widescreen] %s: %d sites exceed the interpreter cap of %d; sites past the cap stay vanilla in "
                     "interpreted code\n",
                     name, count, kListCap);
        // The cut comes before the sort, so the entries kept are the first 256 in the caller's
        // order, not the lowest addresses.
        count = kListCap;
    }
    for (int i = 0; i < count; ++i) list.a[i] = values[i] & kPhys;
    std::sort(list.a, list.a + count);
    list.n = static_cast<int32_t>(std::unique(list.a, list.a + count) - list.a);
    return list.n;
}

// Keeps the first 16 entries in the caller's order, unsorted and without a message; short_has
// scans them one by one, so order and duplicates do no harm.
void store_short(ShortList& list, const uint32_t* values, int count) {
    list.n = 0;
    if (!values || count < 1) return;
    list.n = std::min(count, 16);
    for (int i = 0; i < list.n; ++i) list.a[i] = values[i] & kPhys;
}

bool short_has(const ShortList& list, uint32_t pc) {
    const uint32_t p = pc & kPhys;
    for (int i = 0; i < list.n; ++i)
        if (list.a[i] == p) return true;
    return false;
}

// Opcode fields.
inline uint32_t op(uint32_t w) { return w >> 26; }
inline uint32_t rs(uint32_t w) { return (w >> 21) & 31u; }
inline uint32_t rt(uint32_t w) { return (w >> 16) & 31u; }
inline uint32_t rd(uint32_t w) { return (w >> 11) & 31u; }
inline uint32_t fn(uint32_t w) { return w & 63u; }
// Opcode 10 is SLTI and 11 is SLTIU, the two compares that carry their limit as an immediate.
inline bool is_slti_or_sltiu(uint32_t w) { return op(w) == 10 || op(w) == 11; }
inline bool in_list(const uint32_t* v, int n, uint32_t x) {
    for (int i = 0; i < n; ++i)
        if (v[i] == x) return true;
    return false;
}

}  // namespace

// Needs the list sorted and masked, as store_list leaves it. The pc is masked as well, so a cached
// or uncached alias of a site is found.
bool AddressList::has(uint32_t pc) const {
    const uint32_t p = pc & kPhys;
    const uint32_t* it = std::lower_bound(a, a + n, p);
    return it != a + n && *it == p;
}

// Hashes bits 2 to 17 of the address: 0x80010008 gives 0x4002, which is bit 2 of word 512.
// Addresses 0x40000 apart share a bit, and the segment bits play no part.
void mark_site(uint32_t address) {
    const uint32_t h = (address >> 2) & 0xFFFFu;
    g_psx_ws_site_filter[h >> 5] |= 1u << (h & 31u);
}

// Starts from an empty bitmap because a single bit may stand for several sites and so cannot be
// cleared for one of them. A new site table has to be added both here and in refresh_interp_live.
static void rebuild_site_filter() {
    std::fill(std::begin(g_psx_ws_site_filter), std::end(g_psx_ws_site_filter), 0u);
    const Tables& t = g_tab;
    for (const AddressList* l : {&t.screen_x, &t.bias, &t.slti, &t.range, &t.bias_lower, &t.slti_lower, &t.negsub,
                                 &t.vxrange, &t.depth, &t.plane_nx, &t.xclip_load, &t.bltz, &t.bgez, &t.branch_keep,
                                 &t.clip_edge_x_load})
        for (int i = 0; i < l->n; ++i) mark_site(l->a[i]);
    for (const ShortList* l : {&t.local_width, &t.backdrop})
        for (int i = 0; i < l->n; ++i) mark_site(l->a[i]);
    for (int i = 0; i < t.masked_n; ++i) mark_site(t.masked[i].address);
    for (int i = 0; i < t.packed_n; ++i) mark_site(t.packed[i].address);
    for (int i = 0; i < t.keep_n; ++i) mark_site(t.keep[i].address);
    for (int i = 0; i < t.signed_n; ++i) mark_site(t.signed_addr[i]);
    // Marks the fold instructions alone. The consumer is read for verification by
    // psx_ws_sxy_cull_vertex_reg and is never looked up as a site.
    for (int i = 0; i < t.sxy_n; ++i)
        for (int k = 0; k < t.sxy[i].count; ++k) mark_site(t.sxy[i].fold_addr[k]);
    for (int i = 0; i < t.nclip_n; ++i) mark_site(t.nclip[i].address);
    for (int i = 0; i < t.nclip_zero_n; ++i) mark_site(t.nclip_zero[i].address);
    aspect_tables_mark();
}

// Brings the filter up to date first, then works out the gate. The gate is the OR of the table
// counts and hook switches, so one entry anywhere turns it on.
void refresh_interp_live() {
    rebuild_site_filter();
    const Tables& t = g_tab;
    int32_t any = t.auto_cull || t.auto_backdrop || t.masked_n || t.packed_n || t.keep_n || t.signed_n ||
                  t.sxy_n || t.nclip_n || t.nclip_zero_n || t.local_width.n || t.backdrop.n;
    for (const AddressList* l : {&t.screen_x, &t.bias, &t.slti, &t.range, &t.bias_lower, &t.slti_lower, &t.negsub,
                                 &t.vxrange, &t.depth, &t.plane_nx, &t.xclip_load, &t.bltz, &t.bgez, &t.branch_keep,
                                 &t.clip_edge_x_load})
        any |= l->n;
    // The aspect tables live outside g_tab, so they are asked separately; they can keep the gate
    // on when g_tab is empty.
    any |= aspect_tables_nonempty();
    g_psx_ws_interp_live = any != 0;
    psx_slow_feature_set(PSX_SLOW_WIDESCREEN, g_psx_ws_interp_live);
    g_psx_ws_sxy_cull_n = t.sxy_n;
}

// Besides emptying the site tables, this restores the default immediates (320 and 321, 224 and
// 241) and the clip width of 320, and turns both automatic hooks off. The aspect tables are not
// touched, so the gate stays on if they hold sites.
void reset_cull_tables() {
    g_tab = Tables{};
    g_cull_guard_pixels = g_activation_guard_pixels = 0;
    refresh_interp_live();
}

}  // namespace cvx_ws

using namespace cvx_ws;

extern "C" {

// Returns the number of distinct sites stored, after masking and merging.
int gpu_ws_set_cull_screen_x_sites(const uint32_t* a, int n) {
    const int r = store_list(g_tab.screen_x, a, n, "screen_x_sites");
    refresh_interp_live();
    return r;
}

// Replaces all three lists in one call, so a null array empties its list instead of leaving it as
// it was. The count returned is that of the range list.
int gpu_ws_set_explicit_cull_sites(const uint32_t* bias, int bias_count, const uint32_t* slti, int slti_count,
                                   const uint32_t* range, int range_count) {
    store_list(g_tab.bias, bias, bias_count, "bias_sites");
    store_list(g_tab.slti, slti, slti_count, "slti_sites");
    const int r = store_list(g_tab.range, range, range_count, "range_sites");
    refresh_interp_live();
    return r;
}

int gpu_ws_set_bias_lower_cull_sites(const uint32_t* a, int n) {
    // Over the cap the list is cut without a message.
    const int r = store_list(g_tab.bias_lower, a, std::min(n, kListCap), "bias_lower_sites");
    refresh_interp_live();
    return r;
}

// Each generated setter replaces one list and refreshes the filter and gate. The key serves only
// as the name in the over-cap message.
#define CVX_WS_LIST_SETTER(fn_name, member, key)        \
    int fn_name(const uint32_t* a, int n) {             \
        const int r = store_list(g_tab.member, a, n, key); \
        refresh_interp_live();                          \
        return r;                                       \
    }
CVX_WS_LIST_SETTER(gpu_ws_set_slti_lower_cull_sites, slti_lower, "slti_lower_sites")
CVX_WS_LIST_SETTER(gpu_ws_set_negsub_cull_sites, negsub, "negsub_sites")
CVX_WS_LIST_SETTER(gpu_ws_set_vxrange_cull_sites, vxrange, "vxrange_sites")
CVX_WS_LIST_SETTER(gpu_ws_set_depth_cull_sites, depth, "depth_sites")
CVX_WS_LIST_SETTER(gpu_ws_set_plane_nx_sites, plane_nx, "plane_nx_sites")
CVX_WS_LIST_SETTER(gpu_ws_set_xclip_load_sites, xclip_load, "xclip_load_sites")
#undef CVX_WS_LIST_SETTER

int gpu_ws_set_branch_cull_sites(const uint32_t* bltz, int bltz_count, const uint32_t* bgez, int bgez_count,
                                 const uint32_t* keep, int keep_count) {
    store_list(g_tab.bltz, bltz, bltz_count, "bltz_sites");
    store_list(g_tab.bgez, bgez, bgez_count, "bgez_sites");
    // Of the three lists replaced here, this one's count is returned.
    const int r = store_list(g_tab.branch_keep, keep, keep_count, "branch_keep_sites");
    refresh_interp_live();
    return r;
}

int gpu_ws_set_clip_edge_x_load_sites(const uint32_t* a, int n, int width) {
    const int r = store_list(g_tab.clip_edge_x_load, a, n, "clip_edge_x_load_sites");
    // A width of 0 selects the default of 320. The value is the right edge that
    // psx_ws_clip_edge_x_load sites compare against, as read through psx_ws_clip_edge_width.
    g_tab.clip_edge_width = width != 0 ? width : 320;
    refresh_interp_live();
    return r;
}

// Unlike the site setters, a null or empty array leaves the current set in place, and each set is
// cut to 8 values. No refresh is needed, since immediates are neither in the filter nor part of
// the gate.
void gpu_ws_set_cull_imms(const uint32_t* w, int wn, const uint32_t* h, int hn) {
    if (w && wn > 0) {
        g_tab.w_n = std::min(wn, 8);
        for (int i = 0; i < g_tab.w_n; ++i) g_tab.w_imms[i] = w[i];
    }
    if (h && hn > 0) {
        g_tab.h_n = std::min(hn, 8);
        for (int i = 0; i < g_tab.h_n; ++i) g_tab.h_imms[i] = h[i];
    }
}

// Takes effect at the next margin query without a refresh, because the margin is computed anew
// each time.
void gpu_ws_set_cull_guard_pixels(int n) { g_cull_guard_pixels = std::clamp(n, 0, 256); }
void gpu_ws_set_activation_guard_pixels(int n) { g_activation_guard_pixels = std::clamp(n, 0, 256); }

// Either hook turns the gate on without a listed site. Neither sets a filter bit, so a clear bit
// says nothing about automatic culling.
void gpu_ws_set_auto_hooks(int auto_cull, int auto_backdrop) {
    g_tab.auto_cull = auto_cull != 0;
    g_tab.auto_backdrop = auto_backdrop != 0;
    refresh_interp_live();
}
int psx_ws_auto_cull_on(void) { return g_tab.auto_cull; }
int psx_ws_auto_backdrop_on(void) { return g_tab.auto_backdrop; }

// Keeps at most 16 sites, as does the backdrop setter below.
void gpu_ws_set_local_viewport_width_sites(const uint32_t* a, int n) {
    store_short(g_tab.local_width, a, n);
    refresh_interp_live();
}
void psx_ws_set_backdrop_sites(const uint32_t* a, int n) {
    store_short(g_tab.backdrop, a, n);
    refresh_interp_live();
}

void gpu_ws_set_masked_reject_sites(const uint32_t* a, const uint32_t* e, const uint32_t* m, int n) {
    // As an unsigned number a negative count is huge, so this one test rejects both -1 and 257.
    if (static_cast<uint32_t>(n) > static_cast<uint32_t>(kListCap)) {
        std::fprintf(stderr, "corvantix: invalid masked reject site count %d\n", n);
        psx_fatal_halt("widescreen masked_reject: more than 256 sites");  // a plugin's call; the loader refuses such lists
        // Keeps the copy loop from running past the table should the halt call come back.
        return;
    }
    // Cleared first, so a zero count or a missing array empties the table. The entries stay in the
    // caller's order; the evaluator scans them and the first match wins.
    g_tab.masked_n = 0;
    if (n > 0 && a && e && m) {
        for (int i = 0; i < n; ++i) g_tab.masked[i] = MaskedReject{a[i] & kPhys, e[i], m[i]};
        g_tab.masked_n = n;
    }
    refresh_interp_live();
}

void gpu_ws_set_packed_x_sites(const uint32_t* a, const uint32_t* e, int n) {
    g_tab.packed_n = 0;
    if (a && e && n > 0) {
        // Extra entries are dropped without a message, where the masked reject setter would stop
        // the program.
        g_tab.packed_n = std::min(n, kListCap);
        for (int i = 0; i < g_tab.packed_n; ++i) g_tab.packed[i] = Packed{a[i] & kPhys, e[i]};
    }
    refresh_interp_live();
}

void gpu_ws_set_cull_keep_sites(const uint32_t* a, const uint32_t* e, const int32_t* r, int n) {
    g_tab.keep_n = 0;
    if (a && e && r && n > 0) {
        g_tab.keep_n = std::min(n, kListCap);
        // The result is stored as 0 or 1, so any nonzero value, -1 included, reads back as 1, like
        // a guest compare.
        for (int i = 0; i < g_tab.keep_n; ++i) g_tab.keep[i] = Keep{a[i] & kPhys, e[i], r[i] != 0 ? 1u : 0u};
    }
    refresh_interp_live();
}

void gpu_ws_set_signed_x_bound_sites(const uint32_t* a, const uint32_t* e, int n) {
    g_tab.signed_n = 0;
    if (a && e && n > 0) {
        // Address and expected word share an index across two arrays, which hold 64 entries each.
        g_tab.signed_n = std::min(n, 64);
        for (int i = 0; i < g_tab.signed_n; ++i) {
            g_tab.signed_addr[i] = a[i] & kPhys;
            g_tab.signed_expected[i] = e[i];
        }
    }
    refresh_interp_live();
}

// The per-vertex arrays use four slots for each record whatever its kind: the third fold of record
// 2 is at 2 * 4 + 2 = 10. A missing array leaves the table empty.
void gpu_ws_set_sxy_cull_sites(const int32_t* kinds, const uint32_t* fa, const uint32_t* fe, const uint32_t* vr,
                               const uint32_t* ca, const uint32_t* ce, int count) {
    g_tab.sxy_n = 0;
    if (kinds && fa && fe && vr && ca && ce && count > 0) {
        // The cut counts input records, so those skipped below for their kind also use up the 64.
        const int n = std::min(count, 64);
        for (int i = 0; i < n; ++i) {
            // The kind is the number of vertices, 3 for a triangle and 4 for a quad; accepted
            // records are packed without gaps.
            if (kinds[i] != 3 && kinds[i] != 4) continue;
            Sxy& s = g_tab.sxy[g_tab.sxy_n++];
            // Clears what an earlier call left in this slot, so a triangle's unused fourth fold
            // reads as zero.
            s = Sxy{};
            s.count = kinds[i];
            for (int k = 0; k < s.count; ++k) {
                s.fold_addr[k] = fa[i * 4 + k] & kPhys;
                s.fold_expected[k] = fe[i * 4 + k];
                // Limited to 0 to 31 so that it is a valid register number.
                s.reg[k] = vr[i * 4 + k] & 31u;
            }
            s.consumer_addr = ca[i] & kPhys;
            s.consumer_expected = ce[i];
        }
    }
    refresh_interp_live();
}

// A plugin's malformed call stops the program: its sites would otherwise silently not apply.
static void nclip_fatal(const char* what) { psx_fatal_halt(what); }

// Every entry is checked before the first is stored, so a refused call leaves the old table whole.
// Returns 1 on success.
int psx_mod_set_native_wide_nclip_sites(const uint32_t* a, const uint32_t* w, int n) {
    if (n < 0 || n > kListCap || (n > 0 && (!a || !w))) {
        nclip_fatal("native-wide NCLIP sites: bad count or missing array");
        return 0;
    }
    for (int i = 0; i < n; ++i) {
        const uint32_t o = op(w[i]);
        // Opcode 1 with rt 0 or 1 is BLTZ or BGEZ; 6 and 7 are BLEZ and BGTZ, whose rt field must
        // be 0. The linking forms of opcode 1 use other rt values and are refused.
        // psx_ws_nclip_branch relies on this when it decodes the word.
        const bool ok = (o == 1 && (rt(w[i]) == 0 || rt(w[i]) == 1)) || ((o == 6 || o == 7) && rt(w[i]) == 0);
        if (!ok) {
            char msg[128];
            std::snprintf(msg, sizeof msg, "native-wide NCLIP site 0x%08X: 0x%08X is not BLTZ, BGEZ, BLEZ or BGTZ", a[i],
                          w[i]);
            nclip_fatal(msg);
            return 0;
        }
    }
    // The previous mark starts at 0 for each entry, so psx_mod_set_native_wide_nclip_previous_site
    // has to be called after this function, and again after each new list.
    for (int i = 0; i < n; ++i) g_tab.nclip[i] = Nclip{a[i] & kPhys, w[i], 0};
    g_tab.nclip_n = n;
    // The rescue count starts over with a new list; setting the zero sites leaves it running.
    g_tab.nclip_rescues = 0;
    refresh_interp_live();
    return 1;
}

// Changes how an existing site gets its sign, not which sites exist, so no refresh follows.
// Address and instruction must both match a stored entry.
int psx_mod_set_native_wide_nclip_previous_site(uint32_t address, uint32_t instruction) {
    for (int i = 0; i < g_tab.nclip_n; ++i) {
        if (g_tab.nclip[i].address == (address & kPhys) && g_tab.nclip[i].word == instruction) {
            g_tab.nclip[i].previous = 1;
            return 1;
        }
    }
    char msg[128];
    std::snprintf(msg, sizeof msg, "native-wide NCLIP previous site 0x%08X (0x%08X): the site was never set", address,
                  instruction);
    nclip_fatal(msg);
    return 0;
}

// Same contract as psx_mod_set_native_wide_nclip_sites: all entries are checked first, and a
// refused call changes nothing.
int psx_mod_set_native_wide_nclip_zero_sites(const uint32_t* a, const uint32_t* w, int n) {
    if (n < 0 || n > kListCap || (n > 0 && (!a || !w))) {
        nclip_fatal("native-wide NCLIP zero sites: bad count or missing array");
        return 0;
    }
    for (int i = 0; i < n; ++i) {
        // The rescue applies to a zero value that a BLEZ would take, so other branches have no
        // meaning here. Register 0 is refused because it always reads zero and such a branch is
        // unconditional.
        if ((a[i] & 3u) || op(w[i]) != 6 || rt(w[i]) != 0 || rs(w[i]) == 0) {
            char msg[128];
            std::snprintf(msg, sizeof msg, "native-wide NCLIP zero site 0x%08X: misaligned, or 0x%08X is not BLEZ reg",
                          a[i], w[i]);
            nclip_fatal(msg);
            return 0;
        }
    }
    for (int i = 0; i < n; ++i) g_tab.nclip_zero[i] = Packed{a[i] & kPhys, w[i]};
    g_tab.nclip_zero_n = n;
    refresh_interp_live();
    return 1;
}

// Sums the rescues of both the sign sites and the zero sites.
uint64_t gpu_ws_native_wide_nclip_rescues(void) { return g_tab.nclip_rescues; }

// This and the list predicates below accept a pc in any segment and look at the address alone;
// they do not check which instruction is there.
int psx_ws_is_cull_screen_x_site(uint32_t pc) { return g_tab.screen_x.has(pc); }
int psx_ws_is_cull_bias_site(uint32_t pc) { return g_tab.bias.has(pc); }
int psx_ws_is_cull_slti_site(uint32_t pc) { return g_tab.slti.has(pc); }
int psx_ws_is_cull_range_site(uint32_t pc) { return g_tab.range.has(pc); }
int psx_ws_is_cull_bias_lower_site(uint32_t pc) { return g_tab.bias_lower.has(pc); }
int psx_ws_is_cull_slti_lower_site(uint32_t pc) { return g_tab.slti_lower.has(pc); }
int psx_ws_is_cull_negsub_site(uint32_t pc) { return g_tab.negsub.has(pc); }
int psx_ws_is_cull_vxrange_site(uint32_t pc) { return g_tab.vxrange.has(pc); }
int psx_ws_is_cull_depth_site(uint32_t pc) { return g_tab.depth.has(pc); }
int psx_ws_is_cull_plane_nx_site(uint32_t pc) { return g_tab.plane_nx.has(pc); }
int psx_ws_is_cull_xclip_load_site(uint32_t pc) { return g_tab.xclip_load.has(pc); }
int psx_ws_is_cull_bltz_site(uint32_t pc) { return g_tab.bltz.has(pc); }
int psx_ws_is_cull_bgez_site(uint32_t pc) { return g_tab.bgez.has(pc); }
int psx_ws_is_cull_branch_keep_site(uint32_t pc) { return g_tab.branch_keep.has(pc); }
int psx_ws_is_cull_clip_edge_x_load_site(uint32_t pc) { return g_tab.clip_edge_x_load.has(pc); }
int psx_ws_is_local_viewport_width_site(uint32_t pc) { return short_has(g_tab.local_width, pc); }
int psx_ws_is_backdrop_site(uint32_t pc) { return short_has(g_tab.backdrop, pc); }

// Also compares the instruction word, so different code loaded at a listed address is not treated
// as a site.
int psx_ws_is_signed_x_bound_site(uint32_t pc, uint32_t word) {
    const uint32_t p = pc & kPhys;
    for (int i = 0; i < g_tab.signed_n; ++i)
        if (g_tab.signed_addr[i] == p && g_tab.signed_expected[i] == word) return 1;
    return 0;
}

// Compares the whole value, so an immediate must be passed without other instruction bits.
int psx_ws_is_cull_w_imm(uint32_t value) { return in_list(g_tab.w_imms, g_tab.w_n, value); }
int psx_ws_clip_edge_width(void) { return g_tab.clip_edge_width; }

// Returns the register holding the vertex that this fold instruction ANDs in, or 0 when no record
// applies. A record applies only if the whole sequence is in guest memory: this fold, its sibling
// folds and the consumer.
uint32_t psx_ws_sxy_cull_vertex_reg(uint32_t pc, uint32_t word, uint32_t (*read_word)(uint32_t)) {
    const uint32_t p = pc & kPhys;
    for (int i = 0; i < g_tab.sxy_n; ++i) {
        const Sxy& s = g_tab.sxy[i];
        int j = -1;
        for (int k = 0; k < s.count; ++k)
            if (s.fold_addr[k] == p && s.fold_expected[k] == word) j = k;
        if (j < 0) continue;
        // The consumer is checked before the siblings; without a reader nothing can be verified,
        // so no record matches.
        if (!read_word || read_word(s.consumer_addr) != s.consumer_expected) continue;
        bool ok = true;
        // Fold j is skipped because its word was already compared with the one passed in.
        for (int k = 0; k < s.count && ok; ++k)
            if (k != j && read_word(s.fold_addr[k]) != s.fold_expected[k]) ok = false;
        if (ok) return s.reg[j];
    }
    return 0;
}

// Detects a function that tests against both screen dimensions: an SLTI with 320 and another with
// 224 are enough, in either order. A width alone is too common a constant to count as a screen
// test.
int psx_ws_func_has_screen_cull(const uint32_t* words, int count) {
    if (!words || count <= 0) return 0;
    bool w = false, h = false;
    for (int i = 0; i < count; ++i) {
        if (!is_slti_or_sltiu(words[i])) continue;
        const uint32_t imm = words[i] & 0xFFFFu;
        // A value present in both sets counts as a width, so one compare cannot satisfy both
        // halves of the test.
        if (in_list(g_tab.w_imms, g_tab.w_n, imm)) w = true;
        else if (in_list(g_tab.h_imms, g_tab.h_n, imm)) h = true;
        if (w && h) return 1;
    }
    return 0;
}

// Tells whether a BLTZ is the left-edge half of a screen-x test, by finding the matching
// right-edge compare with a width immediate nearby. Two instruction patterns are recognized.
int psx_ws_cull_bltz_at(const uint32_t* words, int count, int index) {
    if (!words || index < 0 || index >= count) return 0;
    const uint32_t b = words[index];
    if (op(b) != 1 || rt(b) != 0) return 0;
    // Checks the upper bound itself, so callers may probe past the end of the function; the index
    // is never negative here.
    auto width_cmp = [&](int i) {
        return i < count && is_slti_or_sltiu(words[i]) && in_list(g_tab.w_imms, g_tab.w_n, words[i] & 0xFFFFu);
    };
    // First pattern: the width compare sits in the branch's delay slot, directly after it.
    if (width_cmp(index + 1)) return 1;
    if (index == 0) return 0;
    const uint32_t add = words[index - 1];
    // Second pattern: an ADDU just before the branch produced the tested register, as in x + half
    // < 0 for an object's right side.
    if (op(add) != 0 || fn(add) != 0x21 || rd(add) != rs(b)) return 0;
    // Looks for the SUBU of the same two registers in the same order, x - half, followed within
    // two instructions by the width compare. For a branch at 10 the SUBU may be at 11 to 14 and
    // the compare as late as 16.
    for (int i = index + 1; i <= index + 4 && i < count; ++i) {
        const uint32_t s = words[i];
        if (op(s) == 0 && fn(s) == 0x23 && rs(s) == rs(add) && rt(s) == rt(add)) {
            if (width_cmp(i + 1) || width_cmp(i + 2)) return 1;
        }
    }
    return 0;
}

}  // extern "C"
