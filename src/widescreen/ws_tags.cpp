// Packet tags and primitive roles: mods, hook code and translated guest functions tag packets
// in guest memory while the game builds its drawing lists; the GPU looks the executing packet up
// here. Every table is open-addressed over a short probe window, and every tag carries the
// fingerprint of the words it was made for, so a packet the game rewrote before drawing it is
// no longer tagged.
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "machine/debug_hooks.h"
#include "gpu/ext/widescreen_plugin_ops.h"
#include "gpu/gpu.h"
#include "machine/memory.h"
#include "machine/mod_memory.h"
#include "mods/mod_dispatch_hooks.h"
#include "widescreen/ws_draw.h"

extern "C" {
// Filled by tag_hud when tagging and by explicit_hud_anchor when looking up; lookups through
// hud_anchor_side are not counted.
WsTagStats ws_hud_tag_stats = {};
// Turns 1 with the first reveal-edge tag stored. reset_draw_tags leaves it set, and
// clear_draw_tags returns it to 0.
int ws_reveal_edge_tags_used = 0;
int ws_tiled_strip_tags_used = 0;
}

namespace cvx_ws {
namespace {

// The source address that stands for a command with no packet in guest memory; every lookup gives
// up on it.
constexpr uint32_t kNoSource = 0xFFFFFFFFu;

// Kind 0 is a sprite tag, stored without words or fingerprint; kind 1 is a screen tag. For a tiled
// strip a is the period and b the tile width, else both are 0. The s fields hold a stretch span
// and its two anchors.
struct TagEntry {
    uint32_t key, frame;
    int32_t anchor, a, b, kind, words;
    uint64_t fp;
    int32_t sx0, sx1, sa0, sa1;
};
struct MarkEntry {  // HUD-anchor layout, shared by the reveal-clear, screen-mask and reveal-edge tags
    uint32_t key, frame;
    // -1 is left, 1 right and 0 centre, or both edges for a reveal-edge tag.
    int8_t side;
    uint8_t used, projected;
    int32_t words;
    uint64_t fp;
};
struct RadialEntry {
    uint32_t key, frame;
    uint8_t used;
    int32_t words;
    uint64_t fp;
    float scale;
};
struct SmallEntry {  // repeat rectangles (value = period) and feedback rectangles (value = 1)
    uint32_t key, frame;
    int32_t value;
    uint8_t used;
    int32_t words;
    uint64_t fp;
};
// The hud byte is 1 for right, 255 for left and 0 for neither. There is no fingerprint, so a role
// is matched by address and age alone.
struct RoleEntry {
    uint32_t key, frame;
    uint8_t hud, world;
};

// Must stay plain data: clearing, saving and restoring all treat the whole struct as raw memory.
struct Tables {
    TagEntry tags[4096];
    MarkEntry hud[4096], reveal_clear[4096], screen_mask[4096], reveal_edge[4096];
    RadialEntry radial[4096];
    SmallEntry repeat[256], feedback[256];
    RoleEntry roles[4096];
    int reveal_edge_used;
    WsTagStats hud_stats;
};
Tables s_t;
// One snapshot, so a second save replaces the first.
Tables s_saved;

uint32_t frame32() { return static_cast<uint32_t>(s_frame_count); }
// A tag lives for its own frame and the next two: one made at frame 100 holds through 102. The
// unsigned difference also makes a stamp ahead of the current frame stale.
bool fresh(uint32_t stamp) { return frame32() - stamp <= 2u; }

// Tables without a used flag take key 0 as empty, which is why callers refuse to store a key of 0.
bool is_free(const TagEntry& e) { return e.key == 0; }
bool is_free(const RoleEntry& e) { return e.key == 0; }
template <class E>
bool is_free(const E& e) {
    return e.used == 0;
}

// The slot an insertion takes: the first free one or the one holding the key; else the
// highest-offset slot at least 3 frames old; else the home slot.
template <class E, size_t N>
E& insert_slot(E (&table)[N], uint32_t key, int probes) {
    // Drops the low two bits of the key before reducing it. With 4096 slots, keys 0x1000 and
    // 0x5000 both land on slot 1024 and are told apart by probing.
    const size_t home = (key >> 2) % N;
    for (int i = 0; i < probes; ++i) {
        E& e = table[(home + static_cast<size_t>(i)) % N];
        if (is_free(e) || e.key == key) return e;
    }
    // The window is full of other keys. An entry older than 2 frames would no longer be accepted
    // by a lookup, so replacing it loses nothing.
    for (int i = probes - 1; i >= 1; --i) {
        E& e = table[(home + static_cast<size_t>(i)) % N];
        if (frame32() - e.frame > 2u) return e;
    }
    // Every slot is in use and still fresh, so the tag in the home slot is lost.
    return table[home];
}

template <class E, size_t N>
E* find(E (&table)[N], uint32_t key, int probes) {
    const size_t home = (key >> 2) % N;
    // Scans the whole window without stopping at a free slot. The probe count has to match the one
    // used for insertion: 8 for tags, 4 for roles.
    for (int i = 0; i < probes; ++i) {
        E& e = table[(home + static_cast<size_t>(i)) % N];
        if (!is_free(e) && e.key == key) return &e;
    }
    return nullptr;
}

// A node must be word aligned, and 0xFFFFFFFC is refused because its packet at node + 4 would wrap
// round to address 0.
bool node_ok(uint32_t node) { return (node & 3u) == 0 && node != 0xFFFFFFFCu; }

// Twelve words is the longest command read_draw_packet accepts, so the array cannot overflow.
struct Packet {
    uint32_t words[12];
    int count = 0;
    uint32_t opcode() const { return words[0] >> 24; }
};

bool read_at(uint32_t address, Packet& p) { return read_draw_packet(address, p.words, &p.count); }

// The executing packet as a fresh, fingerprint-matching entry of a marker table.
template <class E, size_t N>
E* exec_mark(E (&table)[N], int probes) {
    if (gp0_cmd_source_addr == kNoSource) return nullptr;
    E* e = find(table, psx_gpu_packet_key(gp0_cmd_source_addr), probes);
    // The address alone proves nothing, since games reuse packet memory; age, length and contents
    // must all agree.
    if (!e || !fresh(e->frame) || e->words != gp0_words_needed || e->fp != exec_fingerprint()) return nullptr;
    return e;
}

bool native_wide_tagging() { return ws_mode == 2 && wide_aspect(); }

void store_mark(MarkEntry (&table)[4096], uint32_t node, const Packet& p, int side, int projected) {
    // Marks are keyed by the first command word, one word past the node, and are looked up by the
    // source address itself. Screen tags and roles are keyed by the node, so their lookups
    // subtract 4.
    const uint32_t key = psx_gpu_packet_key(node + 4u);
    if (key == 0) return;
    MarkEntry& e = insert_slot(table, key, 8);
    e = MarkEntry{key, frame32(), static_cast<int8_t>(side), 1, static_cast<uint8_t>(projected), p.count,
                  fingerprint(p.words, p.count)};
}

void tag_hud(uint32_t node, int32_t side, int projected) {
    WsTagStats& st = ws_hud_tag_stats;
    st.tag_calls += 1;
    Packet p;
    // HUD tags matter to the projection squash and to native wide; with neither in force the call
    // counts as rejected.
    const bool allowed = squash_configured() || native_wide_tagging();
    if (!allowed || !node_ok(node) || !read_at(node + 4u, p) || psx_gpu_packet_key(node + 4u) == 0) {
        st.tag_rejected += 1;
        return;
    }
    // Any negative or positive side is reduced to -1 or 1, which also makes it fit the signed
    // byte.
    store_mark(s_t.hud, node, p, side < 0 ? -1 : side > 0 ? 1 : 0, projected);
    st.last_tag_frame = frame32();
}

// Answers whether a tag was stored, which gpu_ws_tag_tiled_strip needs before it raises its flag.
bool tag_screen(uint32_t node, int32_t anchor, int32_t a, int32_t b, const int32_t* stretch) {
    Packet p;
    if (ws_mode == 0 || !node_ok(node) || !read_at(node + 4u, p)) return false;
    const uint32_t key = psx_gpu_packet_key(node);
    if (key == 0) return false;
    TagEntry& e = insert_slot(s_t.tags, key, 8);
    e = TagEntry{key, frame32(), anchor, a, b, 1, p.count, fingerprint(p.words, p.count), 0, 0, 0, 0};
    if (stretch) {
        e.sx0 = stretch[0];
        e.sx1 = stretch[1];
        e.sa0 = stretch[2];
        e.sa1 = stretch[3];
    }
    return true;
}

// Writes one side of a node's role; a new entry or one from an earlier frame loses the other.
void set_role(uint32_t node, bool hud, uint8_t value) {
    const uint32_t key = psx_gpu_packet_key(node);
    if (key == 0) return;
    RoleEntry& e = insert_slot(s_t.roles, key, 4);
    // Must be worked out before the key and frame are overwritten below. A HUD role and a world
    // role set in frame 10 are both kept, but a world role set in frame 11 drops the HUD side from
    // frame 10.
    const bool fresh_entry = e.key != key || e.frame != frame32();
    e.key = key;
    e.frame = frame32();
    if (hud) {
        if (fresh_entry) e.world = 0;
        e.hud = value;
    } else {
        if (fresh_entry) e.hud = 0;
        e.world = value;
    }
}

// The ws_tags scan shared by the tagged test and the tagged anchor.
const TagEntry* exec_tag() {
    if (ws_mode == 0 || gp0_cmd_source_addr == kNoSource) return nullptr;
    // A tag may be keyed by the node or by the command word itself, so both addresses are tried,
    // the node first.
    const uint32_t keys[2] = {psx_gpu_packet_key(gp0_cmd_source_addr - 4u), psx_gpu_packet_key(gp0_cmd_source_addr)};
    for (int k = 0; k < 2; ++k) {
        if (keys[k] == 0) continue;
        const size_t home = (keys[k] >> 2) % 4096;
        // Scans by hand instead of calling find, so that a stale or mismatched entry does not end
        // the search.
        for (int i = 0; i < 8; ++i) {
            const TagEntry& e = s_t.tags[(home + static_cast<size_t>(i)) % 4096];
            if (e.key != keys[k] || !fresh(e.frame)) continue;
            // Sprite tags have no fingerprint to compare. Screen tags count in mode 1 alone, under
            // the node key and with matching words.
            if (e.kind == 0) return &e;
            if (ws_mode == 1 && k == 0 && e.words == gp0_words_needed && e.fp == exec_fingerprint()) return &e;
        }
    }
    return nullptr;
}

}  // namespace

// Takes each word's bytes from low to high, so the result does not depend on the host's byte
// order. The count goes in last, so packets of different lengths are kept apart as well.
uint64_t fingerprint(const uint32_t* words, int count) {
    uint64_t v = 0x14650FB0739D0383ull;
    for (int i = 0; i < count; ++i)
        for (int b = 0; b < 4; ++b) v = (v ^ ((words[i] >> (8 * b)) & 0xFFu)) * 0x100000001B3ull;
    return (v ^ static_cast<uint64_t>(static_cast<uint32_t>(count))) * 0x100000001B3ull;
}

// Set while tiled-strip copies are drawn from shifted words: the words as sent.
static bool s_copy_fp_held = false;
static uint64_t s_copy_fp = 0;

uint64_t exec_fingerprint() {
    // Copies of a tiled strip change the words in the buffer, so their fingerprint would no longer
    // match the tag; the one taken beforehand is used instead.
    if (s_copy_fp_held) return s_copy_fp;
    // Clamped to 0 to 16 words so that an odd count cannot read outside the intended part of the
    // buffer.
    const int n = gp0_words_needed < 0 ? 0 : gp0_words_needed > 16 ? 16 : gp0_words_needed;
    return fingerprint(gp0_cmd_buf, n);
}

bool read_guest_words(uint32_t address, uint32_t* words, int count) {
    // Reading zero words succeeds and a negative count fails; neither touches the output.
    if (count <= 0) return count == 0;
    const uint32_t bytes = 4u * static_cast<uint32_t>(count);
    const uint32_t phys = address & 0x1FFFFFFFu;
    // Memory registered for mods is tried first. The alignment and range rules further down apply
    // to guest RAM alone.
    if (psx_mod_gpu_dma_memory_contains(address, bytes)) {
        const uint8_t* view = psx_mod_gpu_dma_read_view(address, bytes);
        if (!view) return false;
        std::memcpy(words, view, bytes);
        return true;
    }
    const uint8_t* ram = memory_get_ram_ptr();
    const uint64_t size = static_cast<uint64_t>(g_psx_ram_mask) + 1u;
    if (!ram || (address & 3u) || phys >= 0x00800000u) return false;
    // RAM repeats through its address window, so the mask folds mirrors together: with a mask of
    // 0x1FFFFF, 0x80200010 reads offset 0x10. A block running past the end of RAM is refused, not
    // wrapped.
    const uint32_t off = phys & g_psx_ram_mask;
    if (off + static_cast<uint64_t>(bytes) > size) return false;
    std::memcpy(words, ram + off, bytes);
    return true;
}

bool read_draw_packet(uint32_t address, uint32_t* words, int* count) {
    // The first word is read alone because its opcode tells how long the command is; the whole
    // command is then read again in one piece.
    uint32_t first = 0;
    if (!read_guest_words(address, &first, 1)) return false;
    const uint32_t op = first >> 24;
    // This range holds the GPU's polygon, line and rectangle commands.
    if (op < 0x20 || op > 0x7F) return false;
    const int n = gp0_command_word_count(op);
    if (n < 1 || n > 12 || !read_guest_words(address, words, n)) return false;
    *count = n;
    return true;
}

// The quiet form of explicit_hud_anchor: it answers from the same table but leaves the statistics
// alone.
bool hud_anchor_side(int* side, int* projected) {
    if (gp0_cmd_source_addr == kNoSource) return false;
    const MarkEntry* e = exec_mark(s_t.hud, 8);
    if (!e) return false;
    if (side) *side = e->side;
    if (projected) *projected = e->projected;
    return true;
}

int explicit_hud_anchor(int* side, int* projected) {
    const uint32_t src = gp0_cmd_source_addr;
    if (src == kNoSource || (src & 3u) || gp0_words_needed < 1 || gp0_words_needed > 12) return 0;
    const uint32_t bytes = 4u * static_cast<uint32_t>(gp0_words_needed);
    const uint32_t phys = src & 0x1FFFFFFFu;
    // The whole packet has to fit in RAM after the address is folded, not just its first word.
    const bool in_ram = phys < 0x00800000u && (phys & g_psx_ram_mask) + static_cast<uint64_t>(bytes) <=
                                                  static_cast<uint64_t>(g_psx_ram_mask) + 1u;
    if (!in_ram && !psx_mod_gpu_dma_memory_contains(src, bytes)) return 0;
    const MarkEntry* e = find(s_t.hud, psx_gpu_packet_key(src), 8);
    if (!e) return 0;
    WsTagStats& st = ws_hud_tag_stats;
    // A stamp ahead of the counter, as after the frame count has gone back, is treated as stale
    // too.
    if (frame32() < e->frame || frame32() - e->frame > 2u) {
        st.stale += 1;
        return 0;
    }
    // The address was tagged recently but holds other words now, so the tag belongs to an earlier
    // packet.
    if (e->words != gp0_words_needed || e->fp != exec_fingerprint()) {
        st.guard_mismatch += 1;
        return 0;
    }
    st.hit += 1;
    st.last_hit_frame = frame32();
    if (side) *side = e->side;
    if (projected) *projected = e->projected;
    return 1;
}

bool node_role(int* hud_side, int* world) {
    if (gp0_cmd_source_addr == kNoSource) return false;
    const uint32_t key = psx_gpu_packet_key(gp0_cmd_source_addr - 4u);
    if (key == 0) return false;
    const RoleEntry* e = find(s_t.roles, key, 4);
    if (!e || !fresh(e->frame)) return false;
    // Turns the stored byte back into a side: 255 is -1, 1 is 1 and anything else 0.
    if (hud_side) *hud_side = e->hud == 255 ? -1 : e->hud == 1 ? 1 : 0;
    if (world) *world = e->world;
    return true;
}

bool reveal_edge_side(int words, int* side) {
    if (gp0_cmd_source_addr == kNoSource || words < 1 || words > 16) return false;
    const MarkEntry* e = find(s_t.reveal_edge, psx_gpu_packet_key(gp0_cmd_source_addr), 8);
    if (!e || frame32() < e->frame || frame32() - e->frame > 2u || e->words != words) return false;
    // Hashes the buffer directly over the caller's word count, so a fingerprint held for strip
    // copies plays no part here.
    if (e->fp != fingerprint(gp0_cmd_buf, words)) return false;
    *side = e->side;
    return true;
}

bool screen_mask_tagged() { return gp0_words_needed == 5 && exec_mark(s_t.screen_mask, 8) != nullptr; }

bool repeat_tag_period(int* period) {
    const SmallEntry* e = exec_mark(s_t.repeat, 8);
    if (!e) return false;
    *period = e->value;
    return true;
}

bool reveal_clear_tagged() { return exec_mark(s_t.reveal_clear, 8) != nullptr; }
bool feedback_tagged() { return exec_mark(s_t.feedback, 8) != nullptr; }

bool radial_mask_scale(float* scale) {
    const RadialEntry* e = exec_mark(s_t.radial, 8);
    if (!e) return false;
    *scale = e->scale;
    return true;
}

// The executing packet's fresh screen tag (kind 1) under squash in mode 1, its words matching.
static const TagEntry* exec_screen_entry() {
    // Asking about 4:3 comes after the cheap tests because that call advances the scene state.
    if (ws_mode != 1 || !squash_configured() || gpu_ws_present_native_43() || gp0_cmd_source_addr == kNoSource)
        return nullptr;
    const uint32_t key = psx_gpu_packet_key(gp0_cmd_source_addr - 4u);
    if (key == 0) return nullptr;
    const size_t home = (key >> 2) % 4096;
    for (int i = 0; i < 8; ++i) {
        const TagEntry& e = s_t.tags[(home + static_cast<size_t>(i)) % 4096];
        // Sprite tags share this table and are passed over, since they carry neither a span nor a
        // period.
        if (e.key != key || !fresh(e.frame) || e.kind == 0) continue;
        if (e.words != gp0_words_needed || e.fp != exec_fingerprint()) continue;
        return &e;
    }
    return nullptr;
}

bool screen_tag(ScreenTag* out) {
    const TagEntry* e = exec_screen_entry();
    if (!e) return false;
    *out = ScreenTag{e->anchor, e->sx0, e->sx1, e->sa0, e->sa1};
    return true;
}

void reset_draw_tags() {
    // Tables with a used flag are marked empty; the keyed ones keep their (aged) entries.
    for (auto* t : {&s_t.hud, &s_t.reveal_clear, &s_t.screen_mask, &s_t.reveal_edge})
        for (MarkEntry& e : *t) e.used = 0;
    for (RadialEntry& e : s_t.radial) e.used = 0;
    for (SmallEntry& e : s_t.repeat) e.used = 0;
    for (SmallEntry& e : s_t.feedback) e.used = 0;
}

void clear_draw_tags() {
    // All zero bytes read as empty in both kinds of table, through key 0 or a used flag of 0.
    std::memset(&s_t, 0, sizeof s_t);
    ws_reveal_edge_tags_used = 0;
    ws_tiled_strip_tags_used = 0;
    ws_hud_tag_stats = WsTagStats{};
}

void save_draw_tags() {
    // The counters live outside the tables, so they are copied in first and one memcpy then
    // carries everything.
    s_t.reveal_edge_used = ws_reveal_edge_tags_used;
    s_t.hud_stats = ws_hud_tag_stats;
    std::memcpy(&s_saved, &s_t, sizeof s_t);
}

void restore_draw_tags() {
    // The tables must come back before the counters, which are read out of them.
    std::memcpy(&s_t, &s_saved, sizeof s_t);
    ws_reveal_edge_tags_used = s_t.reveal_edge_used;
    ws_hud_tag_stats = s_t.hud_stats;
}

}  // namespace cvx_ws

using namespace cvx_ws;

extern "C" {

void gpu_ws_tag_hud_prim(uint32_t node, int32_t side) { tag_hud(node, side, 0); }

void gpu_ws_tag_hud_prim_projected(uint32_t node, int32_t side) { tag_hud(node, side, 1); }

void gpu_ws_tag_screen_prim(uint32_t node, int32_t anchor) { tag_screen(node, anchor, 0, 0, nullptr); }

void gpu_ws_tag_tiled_strip(uint32_t node, int32_t anchor, int32_t period, int32_t tile_width) {
    // A period shorter than the tile would make the copies overlap, so it is refused along with
    // widths above 256 and periods above 4096.
    if (tile_width < 1 || tile_width > 256 || period < tile_width || period > 4096) return;
    if (tag_screen(node, anchor, period, tile_width, nullptr)) ws_tiled_strip_tags_used = 1;
}

// Fills dx with the shifts, in multiples of the period, at which the strip must be drawn again to
// fill the display after squashing. Answers how many were written, at most cap.
int ws_tiled_strip_offsets(int32_t xmin, int32_t* dx, int cap) {
    if (!dx || cap <= 0 || ws_xnum <= 0 || ws_xden <= 0) return 0;
    const TagEntry* e = exec_screen_entry();
    // Plain and stretched screen tags have a period of 0 and so get no copies.
    if (!e || e->a <= 0 || e->b <= 0) return 0;
    // Squashing v about a gives a + (v - a) * num / den: the display [vl, vl + W) is the image
    // of [a + (vl - a) * den / num, a + (vl + W - a) * den / num).
    const int64_t a = e->anchor, vl = ws_disp_x(), W = ws_disp_w(), p = e->a, tw = e->b;
    const double k = static_cast<double>(ws_xden) / ws_xnum;
    // At 3/4 with anchor 160 on a display 0 to 320, the span to cover is -54 to 374. Tiles of 64
    // from xmin 0 then need the shifts -64, 64, 128, 192, 256 and 320.
    const int64_t s0 = a + static_cast<int64_t>(std::floor(static_cast<double>(vl - a) * k));
    const int64_t s1 = a + static_cast<int64_t>(std::ceil(static_cast<double>(vl + W - a) * k));
    const int64_t n_lo = static_cast<int64_t>(std::floor(static_cast<double>(s0 - tw - xmin) / static_cast<double>(p)));
    const int64_t n_hi = static_cast<int64_t>(std::ceil(static_cast<double>(s1 - xmin) / static_cast<double>(p)));
    int count = 0;
    for (int64_t n = n_lo; n <= n_hi && count < cap; ++n) {
        const int64_t t0 = xmin + n * p;
        // Shift 0 is the strip as sent, so it is not listed; tiles wholly outside the span are
        // dropped.
        if (n == 0 || t0 >= s1 || t0 + tw <= s0) continue;
        dx[count++] = static_cast<int32_t>(n * p);
    }
    return count;
}

void ws_tiled_strip_copy_begin(void) {
    // Released first so that the fingerprint comes from the command buffer and not from an earlier
    // hold.
    s_copy_fp_held = false;
    s_copy_fp = exec_fingerprint();
    s_copy_fp_held = true;
}

void ws_tiled_strip_copy_end(void) { s_copy_fp_held = false; }

void gpu_ws_tag_stretched_prim(uint32_t node, int32_t x0, int32_t x1, int32_t anchor0, int32_t anchor1) {
    if (x0 >= x1) return;
    const int32_t stretch[4] = {x0, x1, anchor0, anchor1};
    // The left anchor doubles as the plain anchor, for lookups that know nothing of spans.
    tag_screen(node, anchor0, 0, 0, stretch);
}

void psx_ws_sprite_tag(CPUState* cpu) {
    if (!cpu || ws_mode == 0 || g_opt.anchor_addr == 0) return;
    // Runs at the entry of a listed guest function and takes the packet address from its first
    // argument register, gpr[4].
    const uint32_t key = psx_gpu_packet_key(cpu->gpr[4]);
    if (key == 0) return;
    const uint16_t raw = cpu->read_half ? cpu->read_half(g_opt.anchor_addr) : peek_half(g_opt.anchor_addr);
    TagEntry& e = insert_slot(s_t.tags, key, 8);
    // The guest halfword is signed: 0xFFF0 is an anchor of -16. Kind 0 and an empty fingerprint
    // make this tag match by address and age.
    e = TagEntry{key, frame32(), static_cast<int16_t>(raw), 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Also serves as a gameplay signal, which ws_game_mode accepts for the next 2 frames.
    ws_note_sprite_tag();
}

static void sprite_tag_at_entry(CPUState* cpu, uint32_t) { psx_ws_sprite_tag(cpu); }

void gpu_ws_set_sprite_tag_funcs(const uint32_t* addresses, int count) {
    // A count of 0 or less passes null and 0, so no function is hooked.
    psx_game_set_function_entries(sprite_tag_at_entry, count > 0 ? addresses : nullptr, count > 0 ? count : 0);
}

void gpu_ws_tag_black_reveal_rect(uint32_t node) {
    Packet p;
    if (!native_wide_tagging() || (node & 3u) || !read_at(node + 4u, p)) return;
    // These opcodes are opaque textured rectangles of variable size.
    if (p.opcode() != 0x64 && p.opcode() != 0x65) return;
    store_mark(s_t.reveal_clear, node, p, 0, 0);
}

void gpu_ws_tag_repeat_rect(uint32_t node, int32_t period) {
    Packet p;
    if (!native_wide_tagging() || period < 1 || period > 4096 || !read_at(node + 4u, p)) return;
    if (p.opcode() != 0x64 && p.opcode() != 0x65) return;
    // Word 3 holds the width and height, and the low byte of word 2 the texture's u coordinate.
    const int w = static_cast<int>(p.words[3] & 0xFFFFu), h = static_cast<int>(p.words[3] >> 16);
    const int u = static_cast<int>(p.words[2] & 0xFFu);
    // The source must stay within one 256-texel row: u = 200 with a width of 64 reaches 264 and is
    // refused.
    if (w < 1 || w > 256 || w + u > 256 || h < 1 || h > 511) return;
    const uint32_t key = psx_gpu_packet_key(node + 4u);
    if (key == 0) return;
    SmallEntry& e = insert_slot(s_t.repeat, key, 8);
    e = SmallEntry{key, frame32(), period, 1, p.count, fingerprint(p.words, p.count)};
}

void gpu_ws_tag_feedback_rect(uint32_t node) {
    Packet p;
    // Wider than the tests above: the semi-transparent forms 0x66 and 0x67 are accepted too.
    if (!native_wide_tagging() || !read_at(node + 4u, p) || p.opcode() < 0x64 || p.opcode() > 0x67) return;
    const uint32_t key = psx_gpu_packet_key(node + 4u);
    if (key == 0) return;
    SmallEntry& e = insert_slot(s_t.feedback, key, 8);
    e = SmallEntry{key, frame32(), 1, 1, p.count, fingerprint(p.words, p.count)};
}

void gpu_ws_tag_screen_mask_quad(uint32_t node) {
    Packet p;
    if (!native_wide_tagging() || !read_at(node + 4u, p) || p.count != 5) return;
    // Flat quads, opaque or semi-transparent, both five words long.
    if (p.opcode() != 0x28 && p.opcode() != 0x2A) return;
    store_mark(s_t.screen_mask, node, p, 0, 0);
}

void gpu_ws_tag_reveal_edge_quad(uint32_t node, uint32_t sides) {
    Packet p;
    // The two low bits choose the edges: 1 is left, 2 is right and 3 is both, which is stored as
    // side 0. With neither set there is nothing to tag.
    if ((sides & 3u) == 0 || !native_wide_tagging() || !read_at(node + 4u, p)) return;
    const uint32_t op = p.opcode();
    bool ok = op >= 0x28 && op <= 0x2B && p.count == 5;
    if (op >= 0x2C && op <= 0x2F && p.count == 9) {
        // A textured quad qualifies when its four corners name the same texel, because it then
        // draws as a single colour that can be extended like a flat one.
        const uint32_t t = p.words[2] & 0xFFFFu;
        ok = (p.words[4] & 0xFFFFu) == t && (p.words[6] & 0xFFFFu) == t && (p.words[8] & 0xFFFFu) == t;
    }
    if (!ok) return;
    const int side = (sides & 3u) == 1 ? -1 : (sides & 3u) == 2 ? 1 : 0;
    store_mark(s_t.reveal_edge, node, p, side, 0);
    ws_reveal_edge_tags_used = 1;
}

void gpu_ws_tag_radial_screen_mask_quad(uint32_t node, float scale) {
    Packet p;
    if (!native_wide_tagging() || !read_at(node + 4u, p)) return;
    const uint32_t op = p.opcode();
    // Flat quads take 5 words and shaded ones 8; the word count guards against a different command
    // layout.
    const bool ok = (p.count == 5 && (op == 0x28 || op == 0x2A)) || (p.count == 8 && (op == 0x38 || op == 0x3A));
    // isfinite has to be tested, because NaN would pass both range comparisons.
    if (!ok || !std::isfinite(scale) || scale < 1.0f || scale > 64.0f) return;
    const uint32_t key = psx_gpu_packet_key(node + 4u);
    if (key == 0) return;
    RadialEntry& e = insert_slot(s_t.radial, key, 8);
    e = RadialEntry{key, frame32(), 1, p.count, fingerprint(p.words, p.count), scale};
}

void gpu_ws_tag_hud_primitive(uint32_t node, int32_t side) {
    set_role(node, true, static_cast<uint8_t>(side < 0 ? 255 : side > 0 ? 1 : 0));
}

void gpu_ws_tag_world_primitive(uint32_t node, int32_t flag) { set_role(node, false, flag != 0); }

int psx_ws_prim_is_tagged(void) {
    if (ws_mode == 0) return 0;
    return exec_tag() != nullptr;
}

int ws_tagged_anchor(int* out) {
    if (!squash_configured()) return 0;
    if (ws_mode != 0 && gpu_ws_present_native_43()) return 0;
    if (gp0_cmd_source_addr == kNoSource) return 0;
    // An explicit HUD tag outranks a sprite or screen tag, so the packet is left to the HUD rule.
    if (hud_anchor_side(nullptr, nullptr)) return 0;
    const TagEntry* e = exec_tag();
    if (!e) return 0;
    if (out) *out = e->anchor;
    return 1;
}

int ws_explicit_hud_anchor_ex(int* side, int* projected) { return explicit_hud_anchor(side, projected); }

void gpu_ws_get_tag_stats(WsTagStats* hud, WsTagStats* background) {
    // Either pointer may be null when the caller wants one set of figures.
    if (hud) *hud = ws_hud_tag_stats;
    if (background) *background = ws_background_tag_stats;
}

void gpu_ws_get_role_stats(WsTagStats* hud, WsTagStats* world) {
    if (hud) *hud = WsTagStats{};
    if (world) *world = WsTagStats{};
}

void ws_bg_phase_note(uint32_t opcode) {
    const int frame = static_cast<int>(s_frame_count);
    // The first note of a frame starts the phase again, so the flag never describes an earlier
    // frame.
    if (s_bg_phase_frame != frame) {
        s_bg_phase_frame = frame;
        s_bg_phase_over = 0;
    }
    // Shaded polygons have opcodes 0x30 to 0x3F; the first one marks the background phase as over
    // and stamps the frame as 3D.
    if (opcode >= 0x30 && opcode <= 0x3F) {
        s_bg_phase_over = 1;
        ws_last_3d_stamp = static_cast<int64_t>(s_frame_count);
    }
}

}  // extern "C"
