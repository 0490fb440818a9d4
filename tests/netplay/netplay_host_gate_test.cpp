// The host profile gate simulated in-process: 2 to 9 gates exchange their packets in shuffled
// order (the transport double) until every one opens, and single bad packets end the agreement
// with the error each names. A fake clock drives the deadline.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "netplay/netplay_host_gate.h"

namespace {

// Zeroing the rule first matters for the name: the rule check refuses a name with bytes left after
// its terminator, and snprintf writes no further than that terminator. The one entry asks for
// backend 2 and no CPU features, so any host made by caps_for can offer it.
PsxHostProfileRule rule(const char* name, uint32_t flags = 5) {
    PsxHostProfileRule r{};
    std::snprintf(r.name, sizeof r.name, "%s", name);
    r.revision = 2;
    r.priority = 1;
    r.flags = flags;
    r.entry_count = 1;
    std::memset(r.qualification_sha256, 0x77, 32);
    r.entries[0] = {2, 1u << 2, 0};
    return r;
}

// The list holds a pointer into the rules of the same object, so a copied Catalog would still read
// the rules of the one it was copied from. Rules must stay declared before list, because members
// are initialised in that order.
struct Catalog {
    PsxHostProfileRule rules[1] = {rule("x86-64.v2")};
    PsxHostProfileRuleList list{rules, 1};
};

// Two hosts agree only when their executable digests match, so exe fills the whole digest with one
// byte and a different value makes an odd one out. Call it after the catalog's flags are final,
// since the offer is made from the rule as it stands.
PsxHostCaps caps_for(const Catalog& c, uint8_t exe = 0xE0) {
    PsxHostCpu cpu{2, 1, 0x3F};
    uint8_t digest[32];
    std::memset(digest, exe, 32);
    PsxHostCaps caps;
    EXPECT_EQ(psx_host_caps_init(&caps, &cpu, 2, 2, digest), 1);
    EXPECT_EQ(psx_host_caps_offer(&caps, &c.rules[0], 2), 1);
    return caps;
}

// A position in gates is the player's rank, and index at the same position is the player index
// that goes into the mask and into each packet's sender. The catalog is declared first and so
// destroyed last, after the gates that were given its list.
struct Match {
    Catalog catalog;
    std::vector<std::unique_ptr<PsxHostGate>> gates;
    std::vector<uint32_t> index;
    uint32_t mask = 0;
    uint8_t identity[32];

    // Players at indices 0, 1, ... except that a count of 3 to 8 leaves index 1 free, so ranks
    // and indices differ.
    explicit Match(uint32_t n, uint8_t odd_exe = 0, uint32_t flags = 5) {
        std::memset(identity, 0x3C, 32);
        // The flags go in before the first caps_for call, so the offers and the list that the
        // gates receive describe the same rule.
        catalog.rules[0].flags = flags;
        for (uint32_t i = 0, at = 0; i < n; ++i, ++at) {
            // With n = 3 the indices become 0, 2, 3 and the mask 0b1101. With n = 2 they are 0 and
            // 1, and with n = 9 they are 0 to 8 with no gap.
            if (n >= 3 && n < 9 && at == 1) ++at;
            index.push_back(at);
            mask |= 1u << at;
        }
        for (uint32_t i = 0; i < n; ++i) {
            // Each gate has its own allocation, so its address stays the same when the vector
            // grows.
            gates.push_back(std::make_unique<PsxHostGate>());
            uint8_t nonce[16];
            // i + 1 gives each gate a different nonce and keeps all of them from being all zero.
            std::memset(nonce, static_cast<int>(i + 1), 16);
            const PsxHostCaps caps = caps_for(catalog, i == n - 1 && odd_exe ? odd_exe : 0xE0);
            EXPECT_EQ(np_host_gate_init(gates[i].get(), &caps, &catalog.list, mask, index[i], identity, nonce), 1);
        }
    }

    // One round: every gate sends one packet to every other gate, delivered in shuffled order.
    void round(std::mt19937& rng) {
        // Each entry is a receiver's rank and its own copy of the packet. All packets are made
        // before the first one is delivered, so nothing a gate learns in this round can change
        // what is sent in it.
        std::vector<std::pair<size_t, PsxHostGatePacket>> wire;
        for (size_t i = 0; i < gates.size(); ++i) {
            PsxHostGatePacket p;
            if (!np_host_gate_packet(gates[i].get(), &p)) continue;
            for (size_t j = 0; j < gates.size(); ++j)
                if (j != i) wire.emplace_back(j, p);
        }
        std::shuffle(wire.begin(), wire.end(), rng);
        // The real source passed here equals the sender the packet claims. A difference between
        // the two would end the agreement, as a later test does on purpose.
        for (const auto& [to, p] : wire) EXPECT_EQ(np_host_gate_note(gates[to].get(), &p, p.sender), 1);
    }

    bool all_ready() const {
        for (const auto& g : gates)
            if (!np_host_gate_ready(g.get())) return false;
        return true;
    }

    // The seed fixes the delivery order, so a failure can be repeated. A match that cannot agree
    // never becomes ready, uses up all its rounds and returns false.
    bool run(uint32_t seed, int rounds = 400) {
        std::mt19937 rng(seed);
        for (int r = 0; r < rounds && !all_ready(); ++r) round(rng);
        return all_ready();
    }
};

TEST(NetplayHostGate, TwoToNineGatesAgreeInAnyOrder) {
    for (uint32_t n = 2; n <= 9; ++n) {
        Match m(n);
        const NpHostGateSlot& own = m.gates[0]->slots[0];
        // The encoded capability record with one offer takes 56 + 72 = 128 bytes, so the blob
        // carries 20 more. Cut into 12-byte pieces, 148 bytes make 12 full chunks and one of 4
        // bytes, which is 13.
        EXPECT_EQ(own.blob_length, 148u) << "one offer";
        EXPECT_EQ(own.chunk_count, 13u);
        uint8_t early[24] = {};
        // Byte 17 only marks the two packets so their order can be checked later. Byte 20 names
        // the player, and must be one in the mask or the gate refuses the packet.
        early[17] = 3;
        early[20] = static_cast<uint8_t>(m.index[n - 1]);
        ASSERT_EQ(np_host_gate_defer(m.gates[0].get(), early), 1);
        early[17] = 4;
        ASSERT_EQ(np_host_gate_defer(m.gates[0].get(), early), 1);
        uint8_t out[24];
        EXPECT_EQ(np_host_gate_take_deferred(m.gates[0].get(), out), 0) << "held while the gate is closed";

        ASSERT_TRUE(m.run(n * 31)) << n << " gates: " << np_host_gate_error(m.gates[0].get());
        for (const auto& g : m.gates) {
            EXPECT_EQ(g->error, 0u);
            EXPECT_STREQ(g->match.name, "x86-64.v2");
            EXPECT_EQ(std::memcmp(g->match.selection_digest, m.gates[0]->match.selection_digest, 32), 0) << n;
        }
        // The same call that answered 0 before the agreement now hands the packets out, one per
        // call, until the queue is empty.
        ASSERT_EQ(np_host_gate_take_deferred(m.gates[0].get(), out), 1);
        EXPECT_EQ(out[17], 3) << "oldest first";
        ASSERT_EQ(np_host_gate_take_deferred(m.gates[0].get(), out), 1);
        EXPECT_EQ(out[17], 4);
        EXPECT_EQ(np_host_gate_take_deferred(m.gates[0].get(), out), 0);
    }
    // An observer follows a two-player agreement without sending.
    Match m(2);
    PsxHostGate observer;
    const PsxHostCaps caps = caps_for(m.catalog);
    // An observer has no player index and no nonce of its own, only the mask of the players it
    // follows.
    ASSERT_EQ(np_host_gate_observer_init(&observer, &caps, &m.catalog.list, m.mask, m.identity), 1);
    PsxHostGatePacket p;
    EXPECT_EQ(np_host_gate_packet(&observer, &p), 0);
    std::mt19937 rng(5);
    for (int r = 0; r < 400 && !(m.all_ready() && np_host_gate_ready(&observer)); ++r) {
        for (const auto& g : m.gates) {
            PsxHostGatePacket q;
            // Each pass asks a player for two packets, one here for the observer and one inside
            // round() for the other player. A player must still have a packet to give once it is
            // ready, because the observer may need longer.
            ASSERT_EQ(np_host_gate_packet(g.get(), &q), 1);
            np_host_gate_note(&observer, &q, q.sender);
        }
        m.round(rng);
    }
    EXPECT_EQ(np_host_gate_ready(&observer), 1) << np_host_gate_error(&observer);
}

TEST(NetplayHostGate, BadPacketsEndTheAgreementWithTheirError) {
    {
        // A repeated chunk: the same bytes change nothing, other bytes are a conflict.
        Match m(2);
        PsxHostGatePacket p;
        ASSERT_EQ(np_host_gate_packet(m.gates[0].get(), &p), 1);
        ASSERT_EQ(np_host_gate_note(m.gates[1].get(), &p, 0), 1);
        ASSERT_EQ(np_host_gate_note(m.gates[1].get(), &p, 0), 1);
        EXPECT_EQ(m.gates[1]->error, 0u);
        p.payload[5] ^= 0xFF;
        // The answer 1 means only that the packet was one for the gate, not that it was accepted.
        // The outcome has to be read from the error.
        ASSERT_EQ(np_host_gate_note(m.gates[1].get(), &p, 0), 1);
        EXPECT_STREQ(np_host_gate_error(m.gates[1].get()), "host_profile_conflict");
        // The error travels in every later packet, and ends the peer's agreement too.
        ASSERT_EQ(np_host_gate_packet(m.gates[1].get(), &p), 1);
        EXPECT_EQ(p.kind, NP_HOST_GATE_KIND_ERROR);
        ASSERT_EQ(np_host_gate_note(m.gates[0].get(), &p, 1), 1);
        EXPECT_STREQ(np_host_gate_error(m.gates[0].get()), "host_profile_remote_rejected");
    }
    {
        Match m(3, 0xEE);
        EXPECT_FALSE(m.run(7));
        EXPECT_STREQ(np_host_gate_error(m.gates[0].get()), "host_profile_artifact_mismatch");
    }
    {
        // Four players have the indices 0, 2, 3 and 4, so the gate of rank 2 sends as player 3.
        // Source 2 is a player too, so the refusal comes from the mismatch and not from an unknown
        // source.
        Match m(4);
        PsxHostGatePacket p;
        ASSERT_EQ(np_host_gate_packet(m.gates[2].get(), &p), 1);
        ASSERT_EQ(p.sender, 3);
        ASSERT_EQ(np_host_gate_note(m.gates[0].get(), &p, 2), 1);
        EXPECT_STREQ(np_host_gate_error(m.gates[0].get()), "host_profile_invalid") << "claims 3, came from 2";
        PsxHostGatePacket other{};
        other.kind = 0x1234;
        EXPECT_EQ(np_host_gate_note(m.gates[1].get(), &other, 0), 0) << "not a gate packet";
        other.kind = NP_HOST_GATE_KIND_CHUNK;
        other.sender = 0;
        // With 12-byte pieces and the same 20 extra bytes, a record of 8 offers would be 652
        // bytes, or chunks 0 to 54, which makes 55 the first number past the end.
        other.piece = 55;
        ASSERT_EQ(np_host_gate_note(m.gates[1].get(), &other, 0), 1);
        EXPECT_STREQ(np_host_gate_error(m.gates[1].get()), "host_profile_invalid");
    }
    {
        Match m(2);
        uint8_t packet[24] = {};
        packet[20] = 1;
        // Identical packets are not merged: each takes one of the 64 places, and the next one ends
        // the agreement instead of pushing out an old packet.
        for (int i = 0; i < 64; ++i) ASSERT_EQ(np_host_gate_defer(m.gates[0].get(), packet), 1) << i;
        EXPECT_EQ(np_host_gate_defer(m.gates[0].get(), packet), 0);
        EXPECT_STREQ(np_host_gate_error(m.gates[0].get()), "host_profile_deferred_overflow");
        packet[20] = 7;  // not a participant
        EXPECT_EQ(np_host_gate_defer(m.gates[1].get(), packet), 0);
        EXPECT_STREQ(np_host_gate_error(m.gates[1].get()), "host_profile_invalid");
    }
    {
        // Only the own bit: no agreement to run.
        Catalog c;
        const PsxHostCaps caps = caps_for(c);
        uint8_t id[32], nonce[16];
        std::memset(id, 1, 32);
        std::memset(nonce, 1, 16);
        PsxHostGate g;
        EXPECT_EQ(np_host_gate_init(&g, &caps, &c.list, 1, 0, id, nonce), 0);
        // g was not initialised before the call, so the failing init itself must have set the
        // error.
        EXPECT_EQ(g.error, 1u);
    }
    {
        // An observer whose selected rule does not admit spectators (flag bit 2 clear).
        Match m(2, 0, 1);
        PsxHostGate observer;
        const PsxHostCaps caps = caps_for(m.catalog);
        ASSERT_EQ(np_host_gate_observer_init(&observer, &caps, &m.catalog.list, m.mask, m.identity), 1);
        // The players never receive each other's packets here. The observer reaches its verdict
        // from their records alone, and 40 passes leave ample room for the 13 chunks of each.
        for (int r = 0; r < 40; ++r)
            for (const auto& g : m.gates) {
                PsxHostGatePacket q;
                ASSERT_EQ(np_host_gate_packet(g.get(), &q), 1);
                np_host_gate_note(&observer, &q, q.sender);
            }
        EXPECT_STREQ(np_host_gate_error(&observer), "host_profile_no_common");
    }
}

TEST(NetplayHostGate, ASilentPeerTimesOutAfterFifteenOrThirtySeconds) {
    Match m(2);
    PsxHostGate* g = m.gates[0].get();
    // The first call starts the wait. The start is 4096 ms before the 32-bit clock wraps, so 15000
    // ms later it reads 10904, and only an unsigned difference still gives 15000.
    np_host_gate_deadline(g, 0xFFFFF000u);  // the clock wraps inside the wait
    np_host_gate_deadline(g, 0xFFFFF000u + 14999u);
    EXPECT_EQ(g->error, 0u);
    np_host_gate_deadline(g, 0xFFFFF000u + 15000u);
    EXPECT_STREQ(np_host_gate_error(g), "host_profile_missing_peer_timeout");

    PsxHostGate observer;
    const PsxHostCaps caps = caps_for(m.catalog);
    ASSERT_EQ(np_host_gate_observer_init(&observer, &caps, &m.catalog.list, m.mask, m.identity), 1);
    // The observer is given twice the player's wait: 29999 ms after its first call it is still
    // waiting, and 30000 ms ends it.
    np_host_gate_deadline(&observer, 100);
    np_host_gate_deadline(&observer, 100 + 29999);
    EXPECT_EQ(observer.error, 0u);
    np_host_gate_deadline(&observer, 100 + 30000);
    EXPECT_STREQ(np_host_gate_error(&observer), "host_profile_missing_peer_timeout");

    // The braces matter: they zero the gate, and it is this zero state that counts as ready.
    PsxHostGate never{};
    EXPECT_EQ(np_host_gate_ready(&never), 1) << "a gate never initialised asks for no agreement";
}

}  // namespace
