// The UI prepass: before the GPU executes a drawing list handed over by DMA, walk it once,
// collect the primitives that look like HUD (the top ordering-table rank, with their backing
// panels), group neighbours and give every group one horizontal and one vertical anchor. The
// squash of the HUD then looks the executing packet up here. Every node's header and words are
// fingerprinted, so a list the game changes between the prepass and its execution empties the
// prepass instead of misplacing the HUD. The list lives in guest memory: every read is bounded
// and a looping list ends at the walk limit with an empty prepass.
#include <algorithm>
#include <cstdarg>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "machine/debug_hooks.h"
#include "gpu/gpu.h"
#include "gpu/gpu_dma.h"
#include "machine/mod_memory.h"
#include "dma/gpu_ws_hooks.h"
#include "widescreen/ws_draw.h"

extern "C" {
uint32_t ws_ui_prepass_rank = 0xFFFF;
int ws_auto_ui_dense = 0;
}

namespace cvx_ws {
namespace {

// kMaxNodes must stay below 65536 because s_order holds node indices as uint16_t. A walk that
// passes kMaxNodes nodes already ends in record_node, well before kWalkLimit.
constexpr int kMaxItems = 2048, kMaxNodes = 8192, kWalkLimit = 0x40001;
constexpr uint16_t kNoRank = 0xFFFF;
// Indexes s_reject, and psx_ws_ui_groups_json prints the counters by bare number, so a new reason
// has to go at the end and the array has to grow with it. R_BACKING and R_ENCLOSED count items
// that were kept, not refused.
enum { R_OPCODE, R_NOT_AXIS, R_DEGENERATE, R_TOO_BIG, R_CAP, R_RANK, R_STALE, R_BACKING, R_ENCLOSED };

// What the prepass saw in one list node. The two validate functions compare it with the node as it
// stands at execution.
struct NodeRec {
    uint32_t key, header;
    int32_t words;
    uint64_t fp;
};
struct RankDrop {
    int32_t x, y, w, h, rank, opcode;
};

UiItem s_items[kMaxItems];
int s_count = 0;
NodeRec s_nodes[kMaxNodes];
int s_node_count = 0;
uint16_t s_order[kMaxNodes];
// Every change to the node table bumps s_gen. find_node sorts again when s_order_gen differs, and
// the unequal start values force a sort on the first lookup.
uint64_t s_gen = 0, s_order_gen = ~0ull;
int s_order_count = -1;
uint64_t s_reject[9];
// Indexed by the reason given to invalidate: 1 packet differs, 2 node not recorded, 3 header
// differs, 4 word count differs, 5 node words differ. It accumulates over lists, since reset_walk
// leaves it alone.
uint64_t s_stale_why[6];
uint32_t s_stale_addr = 0;
RankDrop s_rankdrop[8];
int s_rankdrop_count = 0;

// The walk's captured drawing environment.
struct Capture {
    GpuDisplayInfo info{};
    int32_t left = 0, right = 0, offset_x = 0;
};
// State carried between the begin, node and end calls of a list delivered node by node. The
// guest-memory walk keeps the same values in locals.
struct NativeList {
    Capture cap;
    bool active = false;
    uint16_t rank = kNoRank, top = kNoRank;
} s_native;

// Sign-extends the low 11 bits by moving bit 10 up to bit 31 and shifting back: 0x7FF gives -1 and
// 0x400 gives -1024.
int32_t sx11(uint32_t v) { return static_cast<int32_t>(v << 21) >> 21; }

bool prepass_gate() { return g_opt.auto_ui_squash && squash_configured() && (ws_mode == 0 || !gpu_ws_present_native_43()); }

void reset_walk() {
    s_gen += 1;
    s_count = s_node_count = 0;
    ws_auto_ui_dense = 0;
    std::memset(s_reject, 0, sizeof s_reject);
    s_rankdrop_count = 0;
    ws_ui_prepass_rank = kNoRank;
}

// Used when a walk can't be completed. Unlike reset_walk it keeps the reject counters, so the JSON
// still shows why, for example a raised cap count.
void empty_prepass() {
    s_count = s_node_count = 0;
    s_gen += 1;
}

// Drops the whole prepass on one mismatch, because anchors depend on whole groups and not on
// single packets. With s_count at zero the validators return at once, so a list counts at most one
// stale reason until the next walk.
void invalidate(int reason, uint32_t key) {
    s_stale_why[reason] += 1;
    s_reject[R_STALE] += 1;
    s_stale_addr = key;
    s_gen += 1;
    s_count = s_node_count = 0;
    ws_ui_prepass_rank = kNoRank;
    ws_auto_ui_dense = 0;
}

Capture capture_now() {
    Capture c;
    gpu_get_display_info(&c.info);
    c.left = draw_area_left;
    c.right = draw_area_right;
    c.offset_x = draw_offset_x;
    return c;
}

// Finds the left edge of the framebuffer being drawn, from the strongest evidence to the weakest:
// a drawing area exactly one display wide, a known base equal to its left edge, a known base whose
// display width contains it, then the displayed x. With width 320, an area of 320 to 639 returns
// 320 on the first test, as the right edge is inclusive.
int32_t framebuffer_x(const Capture& c) {
    const int dw = c.info.width;
    if (c.right - c.left + 1 == dw) return c.left;
    for (int i = 0; i < ws_fb_n && i < 4; ++i)
        if (static_cast<int32_t>(ws_fb_base[i]) == c.left) return c.left;
    for (int i = 0; i < ws_fb_n && i < 4; ++i) {
        const int32_t o = static_cast<int32_t>(ws_fb_base[i]);
        if (c.left >= o && c.left < o + dw) return o;
    }
    return c.info.display_x;
}

// Turns one packet into a box relative to the display, or counts why it can't be HUD. Grouping and
// rank selection wait for finalize, since the top rank is known only after the whole list. Packets
// ahead of the first empty node have no rank and are ignored without a count.
void add_item(const uint32_t* w, int count, uint32_t address, uint16_t rank, bool full_width, int32_t offset_x,
              int32_t fb_x) {
    if (rank == kNoRank) return;
    if (s_count >= kMaxItems) {
        s_reject[R_CAP] += 1;
        return;
    }
    const uint32_t op = w[0] >> 24;
    int32_t x, y, bw, bh;
    uint8_t not_axis = 0;
    const bool poly = op >= 0x20 && op <= 0x3F;
    const bool textured = op & 0x04u, shaded = op & 0x10u;
    if (poly) {
        const bool quad = op & 0x08u;
        const int stride = 1 + (shaded ? 1 : 0) + (textured ? 1 : 0);
        const int n = quad ? 4 : 3;
        int32_t xs[4], ys[4];
        for (int i = 0; i < n; ++i) {
            // Vertices start at word 1 and are one stride apart, where shading and texturing each
            // add a word per vertex. A shaded textured quad has stride 3, so its vertices are in
            // words 1, 4, 7 and 10.
            const int wi = quad ? 1 + i * (stride == 1 ? 1 : stride) : 1 + i * stride;
            if (wi >= count) return;
            xs[i] = sx11(w[wi] & 0x7FFu);
            ys[i] = sx11((w[wi] >> 16) & 0x7FFu);
        }
        // Triangles and skewed quads are still collected, but only flagged. finalize keeps them
        // solely when kept upright boxes cover them.
        if (!quad || !ws_axis_aligned_quad(xs, ys)) {
            if (quad) s_reject[R_NOT_AXIS] += 1;
            not_axis = 1;
        }
        x = *std::min_element(xs, xs + n);
        y = *std::min_element(ys, ys + n);
        bw = *std::max_element(xs, xs + n) - x;
        bh = *std::max_element(ys, ys + n) - y;
    } else if (op >= 0x60 && op <= 0x7F) {
        x = sx11(w[1] & 0x7FFu);
        y = sx11((w[1] >> 16) & 0x7FFu);
        // Bits 3 and 4 select the rectangle size: 1, 2 and 3 are fixed squares of 1, 8 and 16
        // pixels, while 0 means the size is in the packet, after the texture word if there is one.
        const int kind = static_cast<int>((op >> 3) & 3u);
        if (kind) {
            bw = bh = kind == 1 ? 1 : kind == 2 ? 8 : 16;
        } else if (!textured) {
            bw = static_cast<int32_t>(w[2] & 0xFFFFu);
            bh = static_cast<int32_t>(w[2] >> 16);
            // Untextured sizes are clamped where textured ones are masked. A width of 1024 becomes
            // 1023 here, but 0 in the textured branch, which then counts as degenerate.
            if (bw >= 1024) bw = 1023;
            if (bh > 511) bh = 511;
        } else {
            bw = static_cast<int32_t>(w[3] & 0x3FFu);
            bh = static_cast<int32_t>((w[3] >> 16) & 0x1FFu);
        }
        if (bw == 0 || bh == 0) {
            s_reject[R_DEGENERATE] += 1;
            return;
        }
    } else {
        s_reject[R_OPCODE] += 1;
        return;
    }
    // Moves packet coordinates to display coordinates, so the same HUD gets the same x in either
    // framebuffer. With the framebuffer at 0 and a drawing offset of 160, the shift is 160 and a
    // packet x of -20 becomes 140. The shift is stored because finalize must take it out of the
    // anchor again.
    const int32_t x_shift = offset_x - fb_x;
    x += x_shift;
    int lx = 0, lw = 0;
    if (ws_local_viewport_layout(&lx, &lw, nullptr, nullptr)) x -= lx;
    const int W = ws_disp_w(), H = display_height();
    // Refuses backgrounds and large scene parts. On a 320 by 240 display that means a box reaching
    // from x 5 or less to 315 or more, one wider than 160 and taller than 60, or one at least 80
    // wide and 120 high.
    const bool spans = x <= W / 64 && x + bw >= W - W / 64;
    if (spans || (bw > W / 2 && bh > H / 4) || (bw >= W / 4 && bh >= H / 2)) {
        s_reject[R_TOO_BIG] += 1;
        return;
    }
    const int32_t cy = y + bh / 2;
    const uint32_t band = cy < 0 ? 0u : static_cast<uint32_t>((cy / 24) & 31);
    uint32_t family;
    if (poly && !textured) {
        family = cy < 0 ? 1u : ((band * 8u) ^ 1u);
    } else {
        // For textured packets the high half of word 2 is the palette. For untextured rectangles
        // the same bits are the height, so equal heights share a family there.
        const uint32_t c = count > 2 ? (w[2] >> 16) : 0u;
        uint32_t t = 0;
        if (poly) {
            const int stride = 1 + (shaded ? 1 : 0) + 1;
            // The texture page is in the high half of the second vertex's texture word: word 4 for
            // a flat textured polygon, word 5 for a shaded one.
            const int tw = 2 + stride;
            if (tw < count) t = ((w[tw] >> 16) & 0x1FFu) * 2048u;
        }
        const uint32_t d = (band * 8u) ^ t ^ (c * 0x9E3779B1u);
        family = d ^ (poly ? 1u : 2u);
        if (family == 0) family = 1;
    }
    UiItem& it = s_items[s_count];
    // The group starts as the item's own index. The source key, word count and fingerprint of the
    // raw packet are what auto_ui_item later matches against the executing packet.
    it = UiItem{family, x, bw, y, bh, 0, s_count, psx_gpu_packet_key(address), rank, y, bh, x_shift,
                static_cast<uint8_t>(op), static_cast<uint8_t>(full_width), 0, not_axis, 0, count,
                fingerprint(w, count)};
    s_count += 1;
}

// The packets of one node: collection and the drawing-environment tracking of E3h-E5h.
void process_node(uint32_t node, const uint32_t* words, int count, uint16_t rank, uint16_t* top, Capture& cap) {
    int i = 0;
    while (i < count) {
        const uint32_t op = words[i] >> 24;
        const int n = gp0_command_word_count(op);
        // An unknown length, a command that runs past the node or an image transfer ends the node
        // here, because the start of the next command can't be found reliably. Packets collected
        // before that point stay.
        if (n <= 0 || i + n > count || (op >= 0xA0 && op <= 0xBF)) return;
        // Any polygon, line or rectangle raises the top rank, even if add_item refuses it. If
        // nothing of that rank is collected, finalize has no item to start from and drops the
        // rest.
        if (op >= 0x20 && op <= 0x7F && rank != kNoRank && (*top == kNoRank || rank > *top)) *top = rank;
        // Twelve words are enough for the longest fixed polygon, the shaded textured quad.
        const int m = std::min(n, 12);
        // Word 0 of the node is its header, so packet word i is at node + 4 + 4 * i. The address
        // has to be that of the command word, as execution looks the item up by it.
        const uint32_t addr = psx_mod_gpu_dma_resolve_address(node + 4u + 4u * static_cast<uint32_t>(i));
        const bool full = cap.right - cap.left + 1 >= cap.info.width;
        add_item(words + i, m, addr, rank, full, cap.offset_x, framebuffer_x(cap));
        // Area and offset changes apply to the packets after them and carry over into later nodes
        // through cap.
        if (op == 0xE3) cap.left = static_cast<int32_t>(words[i] & 0x3FFu);
        else if (op == 0xE4) cap.right = static_cast<int32_t>(words[i] & 0x3FFu);
        else if (op == 0xE5) cap.offset_x = sx11(words[i] & 0x7FFu);
        i += n;
    }
}

// A false return means the table is full, and both callers then empty the prepass. A partly
// recorded list would make the validators meet unknown nodes.
bool record_node(uint32_t node, uint32_t header, const uint32_t* words, int count) {
    if (s_node_count >= kMaxNodes) {
        s_reject[R_CAP] += 1;
        return false;
    }
    s_nodes[s_node_count++] = NodeRec{psx_gpu_packet_key(node), header, count,
                                      count ? fingerprint(words, count) : kEmptyFingerprint};
    s_gen += 1;
    return true;
}

// Boxes are half open, so boxes that only share an edge do not overlap.
bool boxes_overlap_x(const UiItem& a, const UiItem& b) { return a.x < b.x + b.w && b.x < a.x + a.w; }

bool encloses(const UiItem& outer, const UiItem& inner) {
    return outer.x <= inner.x && outer.x + outer.w >= inner.x + inner.w && outer.y0 <= inner.y0 &&
           outer.y0 + outer.h0 >= inner.y0 + inner.h0;
}

// Whether the union of boxes covers the item's box (coordinate compression over their edges).
bool union_covers(const UiItem& it, const std::vector<const UiItem*>& boxes) {
    // Cuts the item into cells along every box edge that falls strictly inside it. No edge crosses
    // a cell, so one box must cover each cell whole. An item from 0 to 10 is covered across by
    // boxes 0 to 6 and 6 to 10, but with 7 to 10 the cell 6 to 7 stays open.
    std::vector<int32_t> xs{it.x, it.x + it.w}, ys{it.y0, it.y0 + it.h0};
    for (const UiItem* b : boxes) {
        for (int32_t v : {b->x, b->x + b->w})
            if (v > it.x && v < it.x + it.w) xs.push_back(v);
        for (int32_t v : {b->y0, b->y0 + b->h0})
            if (v > it.y0 && v < it.y0 + it.h0) ys.push_back(v);
    }
    std::sort(xs.begin(), xs.end());
    std::sort(ys.begin(), ys.end());
    for (size_t i = 0; i + 1 < xs.size(); ++i) {
        if (xs[i] == xs[i + 1]) continue;
        for (size_t j = 0; j + 1 < ys.size(); ++j) {
            if (ys[j] == ys[j + 1]) continue;
            bool covered = false;
            for (const UiItem* b : boxes)
                covered = covered || (b->x <= xs[i] && b->x + b->w >= xs[i + 1] && b->y0 <= ys[j] &&
                                      b->y0 + b->h0 >= ys[j + 1]);
            if (!covered) return false;
        }
    }
    // A zero-width or zero-height box is covered when it lies inside one box.
    if (it.w == 0 || it.h0 == 0) {
        for (const UiItem* b : boxes)
            if (encloses(*b, it)) return true;
        return false;
    }
    return true;
}

// Distance between two half-open spans, 0 when they overlap or touch. Spans 0 to 10 and 14 to 20
// give 4 in either order.
int32_t gap(int32_t a0, int32_t a1, int32_t b0, int32_t b1) {
    if (a0 < b1 && b0 < a1) return 0;
    return a1 <= b0 ? b0 - a1 : a0 - b1;
}

// Finds the group's root and shortens the path on the way by pointing each visited entry at its
// grandparent. It relies on every root being its own parent.
int find_root(std::vector<int>& parent, int i) {
    while (parent[static_cast<size_t>(i)] != i) {
        parent[static_cast<size_t>(i)] = parent[static_cast<size_t>(parent[static_cast<size_t>(i)])];
        i = parent[static_cast<size_t>(i)];
    }
    return i;
}

// Decides which collected items are HUD, packs them to the front of s_items and gives them their
// anchors. R is the top rank of the walk. The order matters: backing items are added before
// covered parts are tested against them, and grouping sees only what is left.
void finalize(uint16_t R) {
    if (s_count == 0) return;
    if (R == kNoRank) {
        s_reject[R_RANK] = static_cast<uint64_t>(s_count);
        s_count = 0;
        return;
    }
    ws_ui_prepass_rank = R;
    // S is the nearest lower rank that has an upright item, and the only other rank that may
    // supply backing. Starting at -1 lets rank 0 qualify.
    int S = -1;
    for (int i = 0; i < s_count; ++i)
        if (!s_items[i].not_axis && s_items[i].rank < R && s_items[i].rank > S) S = s_items[i].rank;
    std::vector<uint8_t> keep(static_cast<size_t>(s_count));
    for (int i = 0; i < s_count; ++i) keep[static_cast<size_t>(i)] = s_items[i].rank == R && !s_items[i].not_axis;
    const int W = ws_disp_w();
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    if (S >= 0) {
        const int Q = info.height ? info.height / 4 : 60;
        // Repeats until a pass adds nothing, because an item just kept can bring in another. A
        // label may attach to a panel that was itself added for enclosing top-rank text, whichever
        // comes first in the list.
        for (bool more = true; more;) {
            more = false;
            for (int i = 0; i < s_count; ++i) {
                const UiItem& c = s_items[i];
                if (keep[static_cast<size_t>(i)] || c.rank != S || c.not_axis) continue;
                const uint8_t op = c.opcode;
                // Untextured quads, flat or shaded, and untextured rectangles of variable size.
                // These may be of any collected size if they enclose a kept item.
                const bool panel = (op >= 0x28 && op <= 0x2B) || (op >= 0x38 && op <= 0x3B) || (op >= 0x60 && op <= 0x63);
                // Other items need to be at most a quarter of the display each way, share some x
                // range with a kept item and lie less than 5 lines from it.
                const bool small = c.w <= W / 4 && c.h0 <= Q;
                bool ok = false;
                for (int j = 0; j < s_count && !ok; ++j) {
                    if (!keep[static_cast<size_t>(j)] || j == i) continue;
                    const UiItem& k = s_items[j];
                    if (panel && encloses(c, k)) ok = true;
                    else if (small && boxes_overlap_x(c, k) && gap(c.y0, c.y0 + c.h0, k.y0, k.y0 + k.h0) < 5) ok = true;
                }
                if (ok) {
                    keep[static_cast<size_t>(i)] = 1;
                    s_reject[R_BACKING] += 1;
                    more = true;
                }
            }
        }
    }
    // Marked apart from keep so that a covered part never serves as cover for another one.
    std::vector<uint8_t> enclosed(static_cast<size_t>(s_count));
    for (int i = 0; i < s_count; ++i) {
        const UiItem& it = s_items[i];
        if (it.rank != R || !it.not_axis) continue;
        std::vector<const UiItem*> boxes;
        for (int j = 0; j < s_count; ++j) {
            const UiItem& k = s_items[j];
            if (!keep[static_cast<size_t>(j)] || k.not_axis) continue;
            // gap is also 0 for boxes that merely touch, so the x test drops side-by-side
            // neighbours. It counts a zero-width item as one pixel wide, which lets a vertical
            // sliver still find its box.
            if (gap(k.x, k.x + k.w, it.x, it.x + it.w) == 0 && gap(k.y0, k.y0 + k.h0, it.y0, it.y0 + it.h0) == 0 &&
                k.x < it.x + std::max(it.w, 1) && it.x < k.x + k.w)
                boxes.push_back(&k);
        }
        if (!boxes.empty() && union_covers(it, boxes)) enclosed[static_cast<size_t>(i)] = 1;
    }
    int n = 0, dropped = 0;
    for (int i = 0; i < s_count; ++i) {
        if (enclosed[static_cast<size_t>(i)]) {
            keep[static_cast<size_t>(i)] = 1;
            s_reject[R_ENCLOSED] += 1;
        }
        if (keep[static_cast<size_t>(i)]) {
            // n never passes i, so packing in place overwrites no unread item and keeps list
            // order. The box pointers taken above are no longer used by now.
            s_items[n++] = s_items[i];
            continue;
        }
        if (s_rankdrop_count < 8) {
            const UiItem& d = s_items[i];
            s_rankdrop[s_rankdrop_count++] = RankDrop{d.x, d.y0, d.w, d.h0, d.rank, d.opcode};
        }
        dropped += 1;
    }
    s_reject[R_RANK] = static_cast<uint64_t>(dropped);
    s_count = n;
    if (n == 0) return;
    ws_auto_ui_dense = 0;
    // From 32 items on, grouping is given up and everything is anchored to the centre. If both
    // split-screen halves were seen recently, this holds only when there is state to judge by and
    // the local gate does not pass.
    if (n >= 32 && !g_opt.gte_game_mode) {
        ws_auto_ui_dense = 1;
        const bool split = g_lv.cfg && g_lv.native && split_recent_left_age <= 8 && split_recent_right_age <= 8;
        if (split) ws_auto_ui_dense = (g_lv.state_count > 0 || g_lv.state_addr) && !local_gate_passes() ? 1 : 0;
    }
    std::vector<WsUiGroupRecord> work(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const UiItem& it = s_items[i];
        work[static_cast<size_t>(i)] = WsUiGroupRecord{static_cast<int32_t>(it.family_key), it.x, it.w, it.y, it.h,
                                                       it.anchor, it.group};
    }
    ws_ui_group_assign(work.data(), n, W, ws_auto_ui_dense, g_opt.auto_ui_in_place);
    int vx = 0, vw = 0;
    if (!ws_local_viewport_layout(&vx, &vw, nullptr, nullptr)) vx = 0;
    for (int i = 0; i < n; ++i) {
        // Undoes the moves made in add_item, so the anchor is in the packet's own coordinates.
        // With a shift of 160 and no viewport offset, the display centre 160 becomes 0.
        s_items[i].anchor = work[static_cast<size_t>(i)].anchor + vx - s_items[i].x_shift;
        s_items[i].group = work[static_cast<size_t>(i)].group;
    }
    const int H = info.height ? info.height : 240;
    for (int i = 0; i < n; ++i) {
        int32_t top = INT32_MAX, bottom = INT32_MIN;
        for (int j = 0; j < n; ++j) {
            if (s_items[j].group != s_items[i].group) continue;
            top = std::min(top, s_items[j].y);
            bottom = std::max(bottom, s_items[j].y + s_items[j].h);
        }
        // A group with its middle in the upper half holds its top edge, otherwise its bottom edge.
        // On 240 lines, a group from 10 to 30 gets 10 and one from 200 to 220 gets 220.
        s_items[i].vanchor = (top + bottom) / 2 < H / 2 ? top : bottom;
    }
    // In split screen, a small group across the middle belongs to both players. It must be drawn
    // entirely under a full-width drawing area and fit in half the width and a quarter of the
    // height. On 320 by 240, a group from 120 to 200 that is 20 lines high is anchored at 160,
    // replacing its earlier anchor.
    if (g_lv.cfg && ws_mode != 2 && split_recent_left_age < 9 && split_recent_right_age < 9 && local_gate_passes()) {
        for (int i = 0; i < n; ++i) {
            int32_t x0 = INT32_MAX, x1 = INT32_MIN, y0 = INT32_MAX, y1 = INT32_MIN;
            bool all_full = true;
            for (int j = 0; j < n; ++j) {
                const UiItem& m = s_items[j];
                if (m.group != s_items[i].group) continue;
                x0 = std::min(x0, m.x);
                x1 = std::max(x1, m.x + m.w);
                y0 = std::min(y0, m.y);
                y1 = std::max(y1, m.y + m.h);
                all_full = all_full && m.full_width;
            }
            if (all_full && x0 < W / 2 && W / 2 < x1 && x1 - x0 <= W / 2 && y1 - y0 <= H / 4) {
                s_items[i].shared = 1;
                s_items[i].anchor = vx + W / 2 - s_items[i].x_shift;
            }
        }
    }
}

// Sorts indices only when the table has changed, then searches by halves. The stable sort means
// that a key recorded twice yields the first record. The pointer leads into s_nodes, so use it
// before the next walk.
const NodeRec* find_node(uint32_t key) {
    if (s_order_gen != s_gen || s_order_count != s_node_count) {
        for (int i = 0; i < s_node_count; ++i) s_order[i] = static_cast<uint16_t>(i);
        std::stable_sort(s_order, s_order + s_node_count,
                         [](uint16_t a, uint16_t b) { return s_nodes[a].key < s_nodes[b].key; });
        s_order_gen = s_gen;
        s_order_count = s_node_count;
    }
    const uint16_t* it = std::lower_bound(s_order, s_order + s_node_count, key,
                                          [](uint16_t a, uint32_t k) { return s_nodes[a].key < k; });
    if (it == s_order + s_node_count || s_nodes[*it].key != key) return nullptr;
    return &s_nodes[*it];
}

int append(char* buf, size_t size, size_t& len, const char* fmt, ...) __attribute__((format(printf, 4, 5)));
// len grows by the full formatted length even if the text was cut or there is no room, so it can
// pass size. Further calls then only measure.
int append(char* buf, size_t size, size_t& len, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(len < size ? buf + len : nullptr, len < size ? size - len : 0, fmt, ap);
    va_end(ap);
    if (n > 0) len += static_cast<size_t>(n);
    return n;
}

}  // namespace

// Returns the item for the packet now executing, or null. The first item with the key decides: if
// its length or fingerprint differs, the whole prepass is emptied. The candidate counter rises
// with each successful call, so asking twice for one packet counts twice.
const UiItem* auto_ui_item() {
    if (!g_opt.auto_ui_squash || !squash_active() || gp0_cmd_source_addr == 0xFFFFFFFFu || s_count == 0)
        return nullptr;
    const uint32_t key = psx_gpu_packet_key(gp0_cmd_source_addr);
    for (int i = 0; i < s_count; ++i) {
        if (s_items[i].src != key) continue;
        if (s_items[i].words == gp0_words_needed && s_items[i].fp == exec_fingerprint()) {
            ws_auto_ui_candidate_count += 1;
            return &s_items[i];
        }
        invalidate(1, key);
        return nullptr;
    }
    return nullptr;
}

// Makes the same match as auto_ui_item but neither counts nor invalidates, so it can be asked
// without changing any state.
bool shared_item() {
    if (!g_lv.cfg || s_count == 0 || !g_opt.auto_ui_squash || gp0_cmd_source_addr == 0xFFFFFFFFu) return false;
    const UiItem* it = prepass_item_by_key(psx_gpu_packet_key(gp0_cmd_source_addr));
    return it && it->shared && it->words == gp0_words_needed && it->fp == exec_fingerprint();
}

const UiItem* prepass_item_by_key(uint32_t key) {
    for (int i = 0; i < s_count; ++i)
        if (s_items[i].src == key) return &s_items[i];
    return nullptr;
}

// Also clears what reset_walk keeps from list to list: the stale history and any node-by-node list
// in progress.
void reset_prepass() {
    reset_walk();
    std::memset(s_stale_why, 0, sizeof s_stale_why);
    s_stale_addr = 0;
    s_native = NativeList{};
}

}  // namespace cvx_ws

using namespace cvx_ws;

extern "C" {

void gpu_ws_begin_linked_list(void) { gpu_set_linked_list_rank(-1); }
void gpu_ws_end_linked_list(void) { gpu_set_linked_list_rank(-1); }
void gpu_ws_restore_linked_list_rank(int32_t rank) { gpu_set_linked_list_rank(rank); }

void gpu_ws_prepass_linked_list(uint32_t head) {
    reset_walk();
    if (!prepass_gate()) return;
    Capture cap = capture_now();
    uint16_t rank = kNoRank, top = kNoRank;
    uint32_t addr = psx_mod_gpu_dma_resolve_address(head);
    // The word count is the top byte of the header, at most 255, so 256 words hold any node.
    static uint32_t words[256];
    for (int walked = 0; walked < kWalkLimit; ++walked) {
        uint32_t header = 0;
        if (!read_guest_words(addr & ~3u, &header, 1)) break;
        const int count = static_cast<int>(header >> 24);
        if (count > 0 && !read_guest_words((addr & ~3u) + 4u, words, count)) break;
        if (!record_node(addr & ~3u, header, words, count)) break;
        // Each empty node opens the next rank. The first one wraps 0xFFFF to 0, so packets after
        // three empty nodes have rank 2.
        if (count == 0) rank = static_cast<uint16_t>(rank + 1u);
        else process_node(addr & ~3u, words, count, rank, &top, cap);
        const uint32_t next = header & 0xFFFFFFu;
        // Only this end mark leads to finalize, after the last node has been processed. A failed
        // read, a full node table or the walk limit falls through to empty_prepass.
        if (next == 0xFFFFFFu) {
            finalize(top);
            return;
        }
        addr = psx_mod_gpu_dma_resolve_address(next);
    }
    empty_prepass();
}

// Call this before the nodes and gpu_ws_native_list_end after them. The drawing environment is
// captured here, before any node can change it.
void gpu_ws_native_list_begin(void) {
    reset_walk();
    s_native.active = prepass_gate();
    s_native.cap = capture_now();
    s_native.rank = s_native.top = kNoRank;
}

void gpu_ws_native_list_node(uint32_t node, uint32_t header, const uint32_t* words) {
    if (!s_native.active) return;
    const int count = static_cast<int>(header >> 24);
    if (count > 0 && !words) return;
    if (!record_node(node, header, words, count)) {
        // Clearing active as well makes the remaining nodes and the end call do nothing, so a
        // partial list is never finalized.
        empty_prepass();
        s_native.active = false;
        return;
    }
    if (count == 0) s_native.rank = static_cast<uint16_t>(s_native.rank + 1u);
    else process_node(node, words, count, s_native.rank, &s_native.top, s_native.cap);
}

void gpu_ws_native_list_end(void) {
    if (s_native.active) finalize(s_native.top);
    s_native.active = false;
}

// Checks a node's header against the prepass record. A changed link or length shows up here
// without reading the node's words.
void gpu_ws_validate_linked_list_header(uint32_t node, uint32_t header) {
    if (s_count == 0) return;
    const uint32_t key = psx_gpu_packet_key(node);
    const NodeRec* r = find_node(key);
    if (!r) invalidate(2, key);
    else if (r->header != header) invalidate(3, key);
}

void gpu_ws_validate_linked_list_node(uint32_t node, uint32_t word_count) {
    if (s_count == 0) return;
    const uint32_t key = psx_gpu_packet_key(node);
    const NodeRec* r = find_node(key);
    if (!r) {
        invalidate(2, key);
        return;
    }
    if (r->words != static_cast<int32_t>(word_count)) {
        invalidate(4, key);
        return;
    }
    static uint32_t words[256];
    // Limits the count to the buffer. The full word_count has already been compared with the
    // record above.
    const int n = static_cast<int>(word_count & 0xFFu);
    // An empty node uses the same constant as record_node, so it matches without a read. A failed
    // read is compared as fingerprint 0.
    const uint64_t fp = n == 0 ? kEmptyFingerprint
                               : (read_guest_words((node & ~3u) + 4u, words, n) ? fingerprint(words, n) : 0);
    if (fp != r->fp) invalidate(5, key);
}

int ws_shared_ui_packet(void) { return shared_item() ? 1 : 0; }

int ws_ui_anchor_for_bounds(int x, int w, int width) {
    // v is six times the box centre, which avoids fractions: the limits are one third and two
    // thirds of the width. For width 320, x 90 and w 32 give 636, below 640, so the left edge; x
    // 92 gives 648 and the centre, 160.
    const int v = 6 * x + 3 * w;
    return v < 2 * width ? 0 : v > 4 * width ? width : width / 2;
}

// Joins nearby boxes into groups and gives all members one anchor. Joining is transitive, so a row
// of close icons becomes one group even if its ends are far apart. Results go into anchor and
// group; the boxes are left unchanged.
void ws_ui_group_assign(WsUiGroupRecord* r, int count, int width, int dense, int in_place) {
    if (!r || count <= 0 || width <= 0) return;
    if (dense) {
        for (int i = 0; i < count; ++i) {
            r[i].anchor = width / 2;
            r[i].group = i;
        }
        return;
    }
    std::vector<int> parent;
    try {
        parent.resize(static_cast<size_t>(count));
    } catch (const std::bad_alloc&) {
        // Without memory for the group table, each item is anchored alone from its own box.
        for (int i = 0; i < count; ++i) {
            r[i].anchor = in_place ? r[i].x + r[i].w / 2 : ws_ui_anchor_for_bounds(r[i].x, r[i].w, width);
            r[i].group = i;
        }
        return;
    }
    for (int i = 0; i < count; ++i) parent[static_cast<size_t>(i)] = i;
    for (int i = 0; i < count; ++i)
        for (int j = i + 1; j < count; ++j) {
            const int32_t hg = gap(r[i].x, r[i].x + r[i].w, r[j].x, r[j].x + r[j].w);
            const int32_t vg = gap(r[i].y, r[i].y + r[i].h, r[j].y, r[j].y + r[j].h);
            // Up to 24 pixels apart across, the same family joins at any vertical distance, others
            // only within 4 lines. Spans 0 to 10 and 34 to 44 are exactly 24 apart and still
            // qualify.
            if (hg <= 24 && (r[i].family_key == r[j].family_key || vg <= 4)) {
                const int a = find_root(parent, i), b = find_root(parent, j);
                // The smaller index becomes the root, so the group number is the lowest item index
                // in the group.
                if (a != b) parent[static_cast<size_t>(std::max(a, b))] = std::min(a, b);
            }
        }
    for (int i = 0; i < count; ++i) {
        const int root = find_root(parent, i);
        int32_t x0 = INT32_MAX, x1 = INT32_MIN;
        for (int j = 0; j < count; ++j) {
            if (find_root(parent, j) != root) continue;
            x0 = std::min(x0, r[j].x);
            x1 = std::max(x1, r[j].x + r[j].w);
        }
        int32_t anchor;
        // In place keeps the group's own centre. Otherwise the thirds rule of
        // ws_ui_anchor_for_bounds applies to the whole group: from 20 to 100 on width 320, 3 * 120
        // is 360, below 640, so the anchor is 0.
        if (in_place) anchor = x0 + (x1 - x0) / 2;
        else anchor = 3 * (x0 + x1) < 2 * width ? 0 : 3 * (x0 + x1) > 4 * width ? width : width / 2;
        r[i].anchor = anchor;
        r[i].group = root;
    }
}

// Writes JSON members without the outer braces, which the caller must supply. The result is the
// length the text needed and can exceed size.
int psx_ws_ui_groups_json(char* buf, int size) {
    const size_t cap = size > 0 && buf ? static_cast<size_t>(size) : 0;
    size_t len = 0;
    int vx = 0, vw = 0;
    const bool layout = ws_local_viewport_layout(&vx, &vw, nullptr, nullptr) != 0;
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    append(buf, cap, len,
           "\"active\":%d,\"squash\":%d,\"dense\":%d,\"rank\":%d,\"disp_x\":%d,\"disp_w\":%d,\"join_gap\":24,"
           "\"rejected\":{\"opcode\":%llu,\"not_axis\":%llu,\"degenerate\":%llu,\"too_big\":%llu,\"cap\":%llu,"
           "\"rank\":%llu,\"stale\":%llu},\"stale_why\":[%llu,%llu,%llu,%llu,%llu],\"stale_addr\":\"0x%08X\","
           "\"backing_panels\":%llu,\"enclosed_parts\":%llu,\"n\":%d,\"rank_dropped\":[",
           squash_active() ? 1 : 0, g_opt.auto_ui_squash, ws_auto_ui_dense,
           ws_ui_prepass_rank == kNoRank ? -1 : static_cast<int>(ws_ui_prepass_rank), layout ? vx : 0,
           layout ? vw : (info.width ? info.width : 320), (unsigned long long)s_reject[0],
           (unsigned long long)s_reject[1], (unsigned long long)s_reject[2], (unsigned long long)s_reject[3],
           (unsigned long long)s_reject[4], (unsigned long long)s_reject[5], (unsigned long long)s_reject[6],
           (unsigned long long)s_stale_why[1], (unsigned long long)s_stale_why[2], (unsigned long long)s_stale_why[3],
           (unsigned long long)s_stale_why[4], (unsigned long long)s_stale_why[5], s_stale_addr,
           (unsigned long long)s_reject[7], (unsigned long long)s_reject[8], s_count);
    for (int i = 0; i < s_rankdrop_count; ++i) {
        // Stops while there is still room for a whole entry, so the list is cut between entries. A
        // null buffer therefore measures the fixed text alone.
        if (len + 120 > cap) break;
        const RankDrop& d = s_rankdrop[i];
        append(buf, cap, len, "%s{\"op\":\"%02x\",\"rank\":%d,\"x\":%d,\"w\":%d,\"y\":%d,\"h\":%d}", i ? "," : "",
               d.opcode, d.rank, d.x, d.w, d.y, d.h);
    }
    append(buf, cap, len, "],\"items\":[");
    for (int i = 0; i < s_count; ++i) {
        if (len + 220 > cap) break;
        const UiItem& it = s_items[i];
        const int32_t cy = it.y0 + it.h0 / 2;
        append(buf, cap, len,
               "%s{\"i\":%d,\"op\":\"%02x\",\"key\":\"%08x\",\"root\":%d,\"x\":%d,\"w\":%d,\"y\":%d,\"h\":%d,"
               "\"band\":%d,\"family\":%d,\"anchor\":%d,\"src\":\"%08x\"}",
               i ? "," : "", i, it.opcode, it.family_key, it.group, it.x, it.w, it.y0, it.h0,
               cy < 0 ? 0 : (cy / 24) & 31, it.opcode < 0x60 ? 1 : 2, it.anchor, it.src);
    }
    append(buf, cap, len, "]");
    return static_cast<int>(len);
}

}  // extern "C"
