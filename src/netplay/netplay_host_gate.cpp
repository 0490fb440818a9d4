/*
 * Drives one PsxHostGate record from the first exchanged chunk to an open gate. An init call fills
 * the record; np_host_gate_note then sorts incoming packets into chunks, digests and errors, and
 * update moves the state on once enough has arrived, first to the selection and then to the peers'
 * confirmations. np_host_gate_packet yields the next packet in a repeating cycle, so a lost one
 * gets another turn. The first error sticks and stops progress. np_host_gate_ready gives the
 * outcome, which also decides when deferred game packets may be taken out.
 */
#include "netplay/netplay_host_gate.h"

#include <algorithm>
#include <cstring>

#include "base/hash_sha256.h"

namespace {

constexpr uint32_t k_blob_magic = 0x32434850u;  // "PHC2"
constexpr char k_identity_label[] = "corvantix-host-gate-id-1";  // 24 bytes
static_assert(sizeof k_identity_label - 1 == 24, "label size");

bool all_zero(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (p[i]) return false;
    return true;
}

uint32_t bits(uint32_t v) { return static_cast<uint32_t>(__builtin_popcount(v)); }

void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// Keeps the first error: a later one is a consequence at best, and np_host_gate_packet sends the
// stored code to the peers.
void fail(PsxHostGate* g, uint32_t code) {
    if (!g->error) g->error = code;
}

// The record stores no rule count. The first empty name ends the list, which works because both
// init functions zero the record before copying the rules.
uint32_t rule_count(const PsxHostGate* g) {
    uint32_t n = 0;
    while (n < PSX_HOST_MAX_RULES && g->rules[n].name[0]) ++n;
    return n;
}

void copy_rules(PsxHostGate* g, const PsxHostProfileRuleList* rules) {
    for (uint32_t i = 0; i < rules->count && i < PSX_HOST_MAX_RULES; ++i) g->rules[i] = rules->rules[i];
}

// Ascending byte order of the 32-byte names is part of the wire format: note_chunk refuses a peer
// record whose names do not strictly ascend.
void sort_offers(PsxHostCaps* c) {
    std::sort(c->offers, c->offers + c->offer_count,
              [](const PsxHostOffer& a, const PsxHostOffer& b) { return std::memcmp(a.name, b.name, 32) < 0; });
}

// The participant's rank: how many participants have a lower index.
uint32_t rank_of(uint32_t participants, uint32_t index) { return bits(participants & ((1u << index) - 1u)); }

// A blob is 4 bytes of magic, 16 bytes of nonce, then the encoded capability record from byte 20.
const uint8_t* nonce_of(const PsxHostGate* g, uint32_t index) { return g->slots[index].blob + 4; }

// Runs after accepted input and may be called at any stage: it selects once when all capability
// records are in, then confirms whichever peer digests are complete.
void update(PsxHostGate* g) {
    if (g->error) return;
    if (!g->match.selected && (g->caps_received & g->participants) == g->participants) {
        PsxHostCaps peers[NP_HOST_GATE_SLOTS];
        uint32_t n = 0;
        PsxSha256Ctx ctx;
        psx_sha256_init(&ctx);
        // Every participant must hash identical bytes here, so the order is fixed: label, session
        // identity, participant mask, then index and nonce by ascending index. The fresh nonces
        // make the result differ from one run to the next.
        psx_sha256_update(&ctx, k_identity_label, 24);
        psx_sha256_update(&ctx, g->session_identity, 32);
        uint8_t mask[4];
        put32(mask, g->participants);
        psx_sha256_update(&ctx, mask, 4);
        for (uint32_t i = 0; i < NP_HOST_GATE_SLOTS; ++i) {
            if (!(g->participants & (1u << i))) continue;
            // Packs the records without gaps, so a participant's position in peers equals its
            // rank_of value. With participants 0b10110, index 4 has rank 2 and lands in peers[2].
            peers[n++] = g->caps[i];
            const uint8_t index = static_cast<uint8_t>(i);
            psx_sha256_update(&ctx, &index, 1);
            psx_sha256_update(&ctx, nonce_of(g, i), 16);
        }
        uint8_t identity[32];
        psx_sha256_final(&ctx, identity);
        const PsxHostProfileRuleList list{g->rules, rule_count(g)};
        const int r = psx_host_match_select(&g->match, peers, n, &list, identity);
        if (r != 1) {
            // Translates the selection result: -1 (no common profile) becomes 3, -2 (executables
            // differ) becomes 4, anything else becomes 1.
            fail(g, r == -1 ? 3u : r == -2 ? 4u : 1u);
            return;
        }
        if (!g->observer) {
            psx_host_match_confirm(&g->match, rank_of(g->participants, g->own_index), g->match.selection_digest);
            g->confirmed |= 1u << g->own_index;
        } else {
            // An observer has no rank and confirms nothing itself. Instead the chosen profile must
            // be among its own offers with the same revision and qualification digest, and must
            // carry flag 4.
            bool offered = false;
            for (uint32_t i = 0; i < g->observer_caps.offer_count; ++i) {
                const PsxHostOffer& o = g->observer_caps.offers[i];
                offered = offered || (std::memcmp(o.name, g->match.name, 32) == 0 && o.revision == g->match.revision &&
                                      std::memcmp(o.qualification_sha256, g->match.qualification_sha256, 32) == 0);
            }
            if (!offered || !(g->match.flags & 4u)) {
                fail(g, 3);
                return;
            }
        }
    }
    if (!g->match.selected) return;
    for (uint32_t i = 0; i < NP_HOST_GATE_SLOTS; ++i) {
        // Mask 15 means all four 8-byte digest pieces are present. Digests may arrive before the
        // selection exists; they wait in the slot until this loop can compare them. Confirming a
        // peer again merely sets the same bits.
        if (i == g->own_index || !(g->participants & (1u << i)) || g->slots[i].digest_mask != 15u) continue;
        uint8_t digest[32];
        std::memcpy(digest, g->slots[i].digest, 32);
        if (!psx_host_match_confirm(&g->match, rank_of(g->participants, i), digest)) {
            fail(g, 5);
            return;
        }
        g->confirmed |= 1u << i;
    }
}

// Stores one 12-byte chunk and, when the blob is complete, checks and decodes it. Chunks may come
// in any order.
void note_chunk(PsxHostGate* g, const PsxHostGatePacket* p, uint32_t s) {
    NpHostGateSlot& slot = g->slots[s];
    // Piece 54 fills bytes 648 to 659, the end of the 660-byte blob, and its bit still fits the
    // 64-bit mask.
    if (p->piece > 54) return fail(g, 1);
    const uint64_t bit = uint64_t{1} << p->piece;
    uint8_t* at = slot.blob + 12u * p->piece;
    // A resent chunk is normal and changes nothing, but different bytes for the same piece are a
    // conflict.
    if (slot.chunk_mask & bit) {
        if (std::memcmp(at, p->payload, 12) != 0) fail(g, 2);
        return;
    }
    std::memcpy(at, p->payload, 12);
    slot.chunk_mask |= bit;
    // The first three chunks cover bytes 0 to 35, which include the magic, the nonce and the offer
    // count at byte 27. Before that the blob's length is unknown.
    if ((slot.chunk_mask & 7u) != 7u) return update(g);
    const uint8_t* b = slot.blob;
    const uint32_t offers = b[20 + 7];
    if (get32(b) != k_blob_magic || all_zero(b + 4, 16) || std::memcmp(b + 20, "PCAP", 4) != 0 || b[24] != 1 ||
        offers > PSX_HOST_MAX_OFFERS)
        return fail(g, 1);
    // 76 is the 20-byte prefix plus a 56-byte record header. Two offers give 76 + 144 = 220 bytes,
    // hence (220 + 11) / 12 = 19 chunks.
    slot.blob_length = 76 + 72 * offers;
    slot.chunk_count = (slot.blob_length + 11) / 12;
    const uint64_t complete = (uint64_t{1} << slot.chunk_count) - 1u;
    // Also catches chunks beyond the end that arrived before the length was known.
    if (slot.chunk_mask & ~complete) return fail(g, 1);
    if ((slot.chunk_mask & complete) != complete) return update(g);
    // The padding in the last chunk must be zero: 19 chunks hold 228 bytes, so a 220-byte blob
    // leaves 8 to check.
    if (!all_zero(b + slot.blob_length, 12u * slot.chunk_count - slot.blob_length)) return fail(g, 1);
    PsxHostCaps caps;
    if (!psx_host_caps_decode(&caps, b + 20, slot.blob_length - 20)) return fail(g, 1);
    for (uint32_t i = 1; i < caps.offer_count; ++i)
        if (std::memcmp(caps.offers[i - 1].name, caps.offers[i].name, 32) >= 0) return fail(g, 1);
    // Compares executables as soon as one record is complete, without waiting for the other
    // participants.
    const PsxHostCaps& mine = g->observer ? g->observer_caps : g->caps[g->own_index];
    if (std::memcmp(caps.executable_sha256, mine.executable_sha256, 32) != 0) return fail(g, 4);
    g->caps[s] = caps;
    // Set after all checks have passed, because update treats this bit as proof of a usable
    // record.
    g->caps_received |= 1u << s;
    update(g);
}

// A digest packet carries 8 digest bytes and, behind them, the mask of participants its sender has
// confirmed so far.
void note_digest(PsxHostGate* g, const PsxHostGatePacket* p, uint32_t s) {
    const uint32_t mask = get32(p->payload + 8);
    if (p->piece > 3 || (mask & ~g->participants)) return fail(g, 1);
    NpHostGateSlot& slot = g->slots[s];
    if (slot.digest_mask & (1u << p->piece)) {
        if (std::memcmp(slot.digest[p->piece], p->payload, 8) != 0) return fail(g, 2);
    } else {
        std::memcpy(slot.digest[p->piece], p->payload, 8);
        slot.digest_mask |= 1u << p->piece;
    }
    // Read on repeats too: the digest piece stays the same while the sender's mask grows from
    // packet to packet.
    if ((mask & g->participants) == g->participants) g->all_confirmed_reported |= 1u << s;
    update(g);
}

// Slots 0 to 8 make nine mask bits, so 511 is the highest mask, and a match needs two
// participants.
bool participants_ok(uint32_t participants) { return participants < 512 && bits(participants) >= 2; }

}  // namespace

extern "C" {

// Sets up a player. Bad arguments leave the gate inactive with error 1, so np_host_gate_ready
// stays 0 and np_host_gate_packet sends nothing.
int np_host_gate_init(PsxHostGate* g, const PsxHostCaps* own, const PsxHostProfileRuleList* rules,
                      uint32_t participants, uint32_t own_index, const uint8_t identity[32], const uint8_t nonce[16]) {
    if (!g) return 0;
    std::memset(g, 0, sizeof *g);
    if (own_index > 8 || !participants_ok(participants) || !(participants & (1u << own_index)) || !identity ||
        all_zero(identity, 32) || !nonce || all_zero(nonce, 16) || !own || !rules || !psx_host_caps_validate(own, rules) ||
        own->offer_count == 0) {
        g->error = 1;
        return 0;
    }
    g->active = 1;
    g->participants = participants;
    // The own record counts as received from the start, since np_host_gate_note ignores packets
    // bearing the own index.
    g->caps_received = 1u << own_index;
    g->own_index = own_index;
    std::memcpy(g->session_identity, identity, 32);
    copy_rules(g, rules);
    PsxHostCaps& mine = g->caps[own_index];
    mine = *own;
    // Must come before encoding, or peers would refuse the record for its order.
    sort_offers(&mine);
    NpHostGateSlot& slot = g->slots[own_index];
    put32(slot.blob, k_blob_magic);
    std::memcpy(slot.blob + 4, nonce, 16);
    const size_t n = psx_host_caps_encode(&mine, slot.blob + 20, sizeof slot.blob - 20);
    slot.blob_length = static_cast<uint32_t>(20 + n);
    slot.chunk_count = (slot.blob_length + 11) / 12;
    return 1;
}

int np_host_gate_observer_init(PsxHostGate* g, const PsxHostCaps* own, const PsxHostProfileRuleList* rules,
                               uint32_t participants, const uint8_t identity[32]) {
    if (!g) return 0;
    std::memset(g, 0, sizeof *g);
    if (!identity || all_zero(identity, 32) || !own || !rules || !participants_ok(participants) ||
        own->offer_count == 0 || !psx_host_caps_validate(own, rules)) {
        g->error = 1;
        return 0;
    }
    g->active = 1;
    g->observer = 1;
    // Index 9 lies outside the participant mask, so update skips nobody as "self" and waits for
    // all players' records and digests.
    g->own_index = 9;
    g->participants = participants;
    g->observer_caps = *own;
    std::memcpy(g->session_identity, identity, 32);
    copy_rules(g, rules);
    return 1;
}

// Returns 1 when the packet belongs to the gate, even if it was ignored or caused an error, and 0
// when it is not the gate's to handle.
int np_host_gate_note(PsxHostGate* g, const PsxHostGatePacket* p, uint32_t seen_sender) {
    if (!g || !p || !g->active) return 0;
    if (p->kind != NP_HOST_GATE_KIND_CHUNK && p->kind != NP_HOST_GATE_KIND_DIGEST && p->kind != NP_HOST_GATE_KIND_ERROR)
        return 0;
    if (g->error) return 1;
    const uint32_t s = p->sender;
    // The sender written in the packet must agree with the one the caller observed.
    if (s != seen_sender || s > 8) {
        fail(g, 1);
        return 1;
    }
    if (s == g->own_index || !(g->participants & (1u << s))) return 1;
    if (p->kind == NP_HOST_GATE_KIND_ERROR) fail(g, 6);
    else if (p->kind == NP_HOST_GATE_KIND_DIGEST) note_digest(g, p, s);
    else note_chunk(g, p, s);
    return 1;
}

int np_host_gate_packet(PsxHostGate* g, PsxHostGatePacket* out) {
    if (!g || !out || !g->active || g->observer) return 0;
    std::memset(out, 0, sizeof *out);
    out->sender = static_cast<uint8_t>(g->own_index);
    if (g->error) {
        out->kind = NP_HOST_GATE_KIND_ERROR;
        put32(out->payload, g->error);
        return 1;
    }
    const NpHostGateSlot& slot = g->slots[g->own_index];
    // The digest pieces join the cycle after selection. With 19 chunks the period is 23, so
    // counter 42 gives 19, the first digest piece.
    const uint32_t period = slot.chunk_count + (g->match.selected ? 4u : 0u);
    const uint32_t k = g->send_counter++ % period;
    if (k < slot.chunk_count) {
        out->kind = NP_HOST_GATE_KIND_CHUNK;
        out->piece = static_cast<uint8_t>(k);
        std::memcpy(out->payload, slot.blob + 12u * k, 12);
    } else {
        const uint32_t piece = k - slot.chunk_count;
        out->kind = NP_HOST_GATE_KIND_DIGEST;
        out->piece = static_cast<uint8_t>(piece);
        std::memcpy(out->payload, g->match.selection_digest + 8u * piece, 8);
        put32(out->payload + 8, g->confirmed);
    }
    return 1;
}

// An inactive gate without error counts as open. An active one needs all digests confirmed here
// and every other participant reporting that it has confirmed everyone as well.
int np_host_gate_ready(const PsxHostGate* g) {
    if (!g || g->error) return 0;
    if (!g->active) return 1;
    const uint32_t others = g->participants & ~(g->observer ? 0u : (1u << g->own_index));
    return psx_host_match_ready(&g->match) && (g->all_confirmed_reported & others) == others ? 1 : 0;
}

void np_host_gate_deadline(PsxHostGate* g, uint32_t now_ms) {
    if (!g || !g->active || g->error || np_host_gate_ready(g)) return;
    // The first call starts the clock, so time spent before it does not count.
    if (!g->deadline_started) {
        g->deadline_started = 1;
        g->deadline_start_ms = now_ms;
        return;
    }
    // Unsigned subtraction survives a wrap of the clock: from 0xFFFFFF00 to 0x100 is 512 ms.
    if (now_ms - g->deadline_start_ms >= (g->observer ? 30000u : 15000u)) fail(g, 7);
}

const char* np_host_gate_error(const PsxHostGate* g) {
    static const char* const names[] = {"host_profile_agreement",
                                        "host_profile_invalid",
                                        "host_profile_conflict",
                                        "host_profile_no_common",
                                        "host_profile_artifact_mismatch",
                                        "host_profile_confirmation_mismatch",
                                        "host_profile_remote_rejected",
                                        "host_profile_missing_peer_timeout",
                                        "host_profile_startup_missing",
                                        "host_profile_spectator_unsupported",
                                        "host_profile_deferred_overflow"};
    if (!g || g->error > 10) return "host_profile_invalid";
    return names[g->error];
}

int np_host_gate_defer(PsxHostGate* g, const uint8_t packet[24]) {
    if (!g || !packet || g->error) return 0;
    const uint32_t sender = get32(packet + 20);
    if (sender > 8 || !(g->participants & (1u << sender)) || packet[17] > 6) {
        fail(g, 1);
        return 0;
    }
    // A full queue ends the agreement with error 10 instead of dropping a game packet unnoticed.
    if (g->deferred_count >= NP_HOST_GATE_DEFERRED) {
        fail(g, 10);
        return 0;
    }
    // Ring buffer: with head 60 and 10 packets waiting, the next goes to slot 70 % 64 = 6.
    std::memcpy(g->deferred[(g->deferred_head + g->deferred_count) % NP_HOST_GATE_DEFERRED], packet, 24);
    ++g->deferred_count;
    return 1;
}

// Hands out the oldest packet first. An active gate holds them all until it is ready, and an error
// keeps them back for good.
int np_host_gate_take_deferred(PsxHostGate* g, uint8_t out[24]) {
    if (!g || !out || g->error || (g->active && !np_host_gate_ready(g)) || g->deferred_count == 0) return 0;
    std::memcpy(out, g->deferred[g->deferred_head], 24);
    g->deferred_head = (g->deferred_head + 1) % NP_HOST_GATE_DEFERRED;
    --g->deferred_count;
    return 1;
}

}  // extern "C"
