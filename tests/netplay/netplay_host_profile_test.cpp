// Host simulation profiles: record and rule checks, the PCAP codec (sizes and byte layout read
// back with python's struct), the common-profile choice, confirmations, and the two digests
// recomputed by python's hashlib from their byte layouts.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "netplay/netplay_host_profile.h"
#include "support/machine_fixture.h"

namespace {

// Lower-case digits, two per byte, match what python's hexdigest prints. The buffer of 3 holds the
// two digits and the terminator.
std::string hex(const uint8_t* p, size_t n) {
    std::string s;
    char b[3];
    for (size_t i = 0; i < n; ++i) std::snprintf(b, sizeof b, "%02x", p[i]), s += b;
    return s;
}

// Runs the script and returns what it printed without the trailing newlines, so the result can be
// compared with a plain string. The process id in the path keeps test processes running side by
// side apart, but two calls at once in one process would share the file.
std::string python(const std::string& script) {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("hp_oracle_" + std::to_string(::getpid()) + ".py")).string();
    cvx_test::write_text(path, script);
    std::string out;
    EXPECT_EQ(cvx_test::run_command("python3 " + path, &out), 0) << out;
    std::filesystem::remove(path);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// The rule is valid for any lower-case name that fits and any q other than 0. Flag bit 0 marks a
// rule without required features, and the rule check refuses it next to a non-zero mask, so a
// required mask switches the flags from 5 to 4.
PsxHostProfileRule rule(const char* name, uint32_t priority, uint8_t q, uint64_t required = 0, uint32_t backend = 2) {
    PsxHostProfileRule r{};
    std::snprintf(r.name, sizeof r.name, "%s", name);
    r.revision = 3;
    r.priority = priority;
    r.flags = required ? 4 : 5;
    r.entry_count = 1;
    std::memset(r.qualification_sha256, q, 32);
    r.entries[0] = {backend, 1u << 2, required};
    return r;
}

// The features are dropped when known is 0, because a record that lists features without knowing
// them is invalid.
PsxHostCaps host(uint64_t features = 0x3F, uint32_t known = 1, uint8_t exe = 0xE5) {
    PsxHostCpu cpu{2, known, known ? features : 0};
    uint8_t digest[32];
    std::memset(digest, exe, 32);
    PsxHostCaps c;
    EXPECT_EQ(psx_host_caps_init(&c, &cpu, 3, 3, digest), 1);
    return c;
}

TEST(NetplayHostProfile, RecordAndRuleChecks) {
    struct Case {
        const char* what;
        void (*edit)(PsxHostProfileRule&);
        int valid;
    };
    // Each row breaks one thing in a rule that is otherwise valid, so a wrong answer points at a
    // single check. For example, "x86.v1" ends at byte 6, so writing byte 20 leaves the readable
    // name as it was and only spoils the padding.
    static const Case cases[] = {
        {"plain", [](PsxHostProfileRule&) {}, 1},
        {"empty name", [](PsxHostProfileRule& r) { std::memset(r.name, 0, 32); }, 0},
        {"32 characters, no terminator", [](PsxHostProfileRule& r) { std::memset(r.name, 'a', 32); }, 0},
        {"upper case", [](PsxHostProfileRule& r) { r.name[0] = 'A'; }, 0},
        {"slash", [](PsxHostProfileRule& r) { r.name[1] = '/'; }, 0},
        {"bytes after the terminator", [](PsxHostProfileRule& r) { r.name[20] = 'x'; }, 0},
        {"revision 0", [](PsxHostProfileRule& r) { r.revision = 0; }, 0},
        {"flags 8", [](PsxHostProfileRule& r) { r.flags = 8; }, 0},
        {"no entries", [](PsxHostProfileRule& r) { r.entry_count = 0; }, 0},
        {"featureless flag with features", [](PsxHostProfileRule& r) { r.entries[0].required_features = 1; }, 0},
        {"two entries, one backend",
         [](PsxHostProfileRule& r) { r.entry_count = 2, r.entries[1] = r.entries[0]; }, 0},
        {"zero qualification", [](PsxHostProfileRule& r) { std::memset(r.qualification_sha256, 0, 32); }, 0},
    };
    for (const Case& c : cases) {
        PsxHostProfileRule r = rule("x86.v1", 1, 0x11);
        c.edit(r);
        EXPECT_EQ(psx_host_profile_rule_valid(&r), c.valid) << c.what;
    }
    PsxHostCaps c = host();
    EXPECT_EQ(psx_host_caps_record_valid(&c), 1);
    c.features_known = 0;
    EXPECT_EQ(psx_host_caps_record_valid(&c), 0) << "features without features_known";
    // A fresh record each time, so the fault of the previous check cannot be the reason for this
    // refusal.
    c = host();
    c.arch = 3;
    c.features = 1u << 4;
    EXPECT_EQ(psx_host_caps_record_valid(&c), 0) << "family 3 with AVX";
    c = host();
    std::memset(c.executable_sha256, 0, 32);
    EXPECT_EQ(psx_host_caps_record_valid(&c), 0);

    // Offers: backend availability and required features decide.
    PsxHostCpu cpu{2, 1, 0x1F};
    uint8_t exe[32];
    std::memset(exe, 1, 32);
    ASSERT_EQ(psx_host_caps_init(&c, &cpu, 3, 2, exe), 1);
    const PsxHostProfileRule b1 = rule("b1", 1, 1, 0, 1), avx2 = rule("avx2", 1, 2, 1u << 5), plain = rule("plain", 1, 3);
    EXPECT_EQ(psx_host_caps_offer(&c, &b1, 1), 0) << "backend 1 is not available";
    EXPECT_EQ(psx_host_caps_offer(&c, &avx2, 2), 0) << "no AVX2 here";
    EXPECT_EQ(psx_host_caps_offer(&c, &plain, 2), 1);
    EXPECT_EQ(psx_host_caps_offer(&c, &plain, 2), 0) << "same name twice";
    // With features unknown, a rule that requires some must be refused, while one that requires
    // none can still be offered.
    cpu = {2, 0, 0};
    ASSERT_EQ(psx_host_caps_init(&c, &cpu, 3, 3, exe), 1);
    EXPECT_EQ(psx_host_caps_offer(&c, &avx2, 2), 0) << "features unknown";
    EXPECT_EQ(psx_host_caps_offer(&c, &plain, 2), 1);
    const PsxHostProfileRule rules[] = {plain, avx2};
    const PsxHostProfileRuleList list{rules, 2};
    // The list may hold rules that the host does not offer, here avx2. What counts is that the
    // host's offers match their rules, and a revision of 4 against the listed 3 is enough to fail.
    EXPECT_EQ(psx_host_caps_validate(&c, &list), 1);
    c.offers[0].revision = 4;
    EXPECT_EQ(psx_host_caps_validate(&c, &list), 0);
}

TEST(NetplayHostProfile, PcapCodecSizesLayoutAndRoundTrips) {
    PsxHostCaps c = host(0x3F, 1, 0xAB);
    std::vector<PsxHostProfileRule> rules;
    // The qualification byte is i + 1 because an all-zero qualification would make the first rule
    // invalid.
    for (int i = 0; i < 8; ++i) rules.push_back(rule(("p" + std::to_string(i)).c_str(), 1, static_cast<uint8_t>(i + 1)));
    for (int i = 0; i < 3; ++i) ASSERT_EQ(psx_host_caps_offer(&c, &rules[i], 2), 1);
    // A null buffer of size 0 asks for the size needed: 56 + 3 * 72 = 272. With a real buffer, 0
    // means it was too small.
    EXPECT_EQ(psx_host_caps_encode(&c, nullptr, 0), 272u);
    // The spare byte shows a difference between the two directions: the encoder accepts a buffer
    // that is too large, but the decoder wants the exact length and refuses 273.
    std::vector<uint8_t> bytes(273);
    EXPECT_EQ(psx_host_caps_encode(&c, bytes.data(), 271), 0u);
    ASSERT_EQ(psx_host_caps_encode(&c, bytes.data(), bytes.size()), 272u);
    PsxHostCaps back;
    EXPECT_EQ(psx_host_caps_decode(&back, bytes.data(), 271), 0);
    EXPECT_EQ(psx_host_caps_decode(&back, bytes.data(), 273), 0);
    ASSERT_EQ(psx_host_caps_decode(&back, bytes.data(), 272), 1);
    // The comparison covers the whole struct, unused offer places and any padding included. It
    // holds only if both psx_host_caps_init and the decoder set every byte, as neither struct is
    // cleared by the test.
    EXPECT_EQ(std::memcmp(&back, &c, sizeof c), 0);

    // The layout, read by python's struct.
    const std::string file = (std::filesystem::temp_directory_path() / ("pcap_" + std::to_string(::getpid()))).string();
    // Only the 272 encoded bytes are written, without the spare one.
    cvx_test::write_file(file, std::vector<uint8_t>(bytes.begin(), bytes.begin() + 272));
    // The header is 24 bytes, followed by the executable digest up to byte 56 and then by offers
    // of 72 bytes each. The script reads the third offer at 56 + 2 * 72 = 200: a name of 32 bytes,
    // the revision, the backend and 32 bytes of qualification, which for p2 are all 03. The
    // features 0x3F print as 63.
    EXPECT_EQ(python("import struct\nd = open('" + file +
                     "','rb').read()\n"
                     "m, v, a, k, n, f, cb, ab = struct.unpack_from('<4sBBBBQii', d, 0)\n"
                     "name, rev, be = struct.unpack_from('<32sII', d, 56 + 72 * 2)\n"
                     "print(m.decode(), v, a, k, n, f, cb, ab, d[24:56].hex()[:4], name.rstrip(b'\\0').decode(), rev, be,"
                     " d[56+72*2+40:56+72*3].hex()[:4])"),
              "PCAP 1 2 1 3 63 3 3 abab p2 3 2 0303");
    std::filesystem::remove(file);

    // Round trips with 0 to 8 offers; a count above 8 or a damaged magic never decodes.
    for (uint32_t n = 0; n <= 8; ++n) {
        PsxHostCaps r = host(0x7F, 1, 0x42);
        for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(psx_host_caps_offer(&r, &rules[i], 2), 1);
        // Sized by the encoder's own answer, so the buffer has no spare byte and the decoder gets
        // the exact length.
        std::vector<uint8_t> enc(psx_host_caps_encode(&r, nullptr, 0));
        ASSERT_EQ(enc.size(), 56u + 72u * n);
        ASSERT_EQ(psx_host_caps_encode(&r, enc.data(), enc.size()), enc.size());
        PsxHostCaps d;
        ASSERT_EQ(psx_host_caps_decode(&d, enc.data(), enc.size()), 1) << n;
        EXPECT_EQ(std::memcmp(&d, &r, sizeof r), 0) << n;
        // Byte 7 is the offer count, after the 4 magic bytes and three single-byte fields.
        enc[7] = 9;
        EXPECT_EQ(psx_host_caps_decode(&d, enc.data(), enc.size()), 0);
        // The right count goes back first, so the damaged magic is the only reason left to refuse.
        enc[7] = static_cast<uint8_t>(n);
        enc[0] = 'X';
        EXPECT_EQ(psx_host_caps_decode(&d, enc.data(), enc.size()), 0);
    }
    PsxHostCaps d;
    // 56 is the valid length of a record without offers, so the null pointer alone has to cause
    // the refusal.
    EXPECT_EQ(psx_host_caps_decode(&d, nullptr, 56), 0);
}

TEST(NetplayHostProfile, SelectionPicksPriorityThenNameAndItsDigestMatchesPython) {
    // The rules are listed in neither priority nor name order, so picking simply the first one
    // common to all would give the wrong result in both selections below.
    const PsxHostProfileRule rules[] = {rule("beta", 5, 0xB0), rule("gamma", 7, 0xC0), rule("alpha", 5, 0xA0)};
    uint8_t identity[32];
    std::memset(identity, 0x5A, 32);
    // Builds three peers that make the same offers, given as positions in rules. The lambda
    // returns a value, so it uses EXPECT: ASSERT can only be used where the function returns void.
    auto peers_with = [&](std::initializer_list<int> offered) {
        std::vector<PsxHostCaps> peers(3, host());
        for (PsxHostCaps& p : peers)
            for (int i : offered) EXPECT_EQ(psx_host_caps_offer(&p, &rules[i], 2), 1);
        return peers;
    };
    const PsxHostProfileRuleList list{rules, 3};
    PsxHostMatch m;
    psx_host_match_init(&m);
    std::vector<PsxHostCaps> peers = peers_with({0, 1, 2});
    ASSERT_EQ(psx_host_match_select(&m, peers.data(), 3, &list, identity), 1);
    EXPECT_STREQ(m.name, "gamma") << "priority 7 wins whatever the name";
    // A match can be selected only once. It has to be initialised again before another selection,
    // as is done below.
    EXPECT_EQ(psx_host_match_select(&m, peers.data(), 3, &list, identity), -3);

    psx_host_match_init(&m);
    peers = peers_with({0, 2});
    ASSERT_EQ(psx_host_match_select(&m, peers.data(), 3, &list, identity), 1);
    EXPECT_STREQ(m.name, "alpha") << "equal priorities: the name that sorts first";
    // The hash covers a label, the identity, the executable digest and the name padded with zeros
    // to 32 bytes (5 + 27 for alpha), then three little-endian 32-bit numbers and the rule's
    // qualification. Any change to this order or padding changes the digest.
    EXPECT_EQ(python("import hashlib, struct\nh = hashlib.sha256()\nh.update(b'corvantix-host-profile-sel-v1')\n"
                     "h.update(bytes([0x5a]*32)); h.update(bytes([0xe5]*32))\n"
                     "h.update(b'alpha' + bytes(27)); h.update(struct.pack('<III', 3, 5, 3)); h.update(bytes([0xa0]*32))\n"
                     "print(h.hexdigest())"),
              hex(m.selection_digest, 32));

    // Confirmations: rank out of range answers 0 without failing; a wrong digest fails for good.
    uint8_t wrong[32];
    std::memset(wrong, 1, 32);
    // Three peers were selected, so the ranks are 0 to 2 and 3 is the first one out of range. The
    // match becomes ready only when all three have confirmed, in whatever order they do it.
    EXPECT_EQ(psx_host_match_confirm(&m, 0, m.selection_digest), 1);
    EXPECT_EQ(psx_host_match_confirm(&m, 3, m.selection_digest), 0);
    EXPECT_EQ(m.failed, 0u);
    EXPECT_EQ(psx_host_match_confirm(&m, 1, m.selection_digest), 1);
    EXPECT_EQ(psx_host_match_ready(&m), 0);
    EXPECT_EQ(psx_host_match_confirm(&m, 2, m.selection_digest), 1);
    EXPECT_EQ(psx_host_match_ready(&m), 1);
    // A copy takes the damage. Rank 1 has already confirmed in it, yet a wrong digest from that
    // rank still fails the match, and the right digest afterwards does not repair it.
    PsxHostMatch bad = m;
    EXPECT_EQ(psx_host_match_confirm(&bad, 1, wrong), 0);
    EXPECT_EQ(bad.failed, 1u);
    EXPECT_EQ(psx_host_match_confirm(&bad, 1, bad.selection_digest), 0);
    EXPECT_EQ(psx_host_match_ready(&bad), 0);

    // Bad arguments, a different executable, nothing common.
    psx_host_match_init(&m);
    EXPECT_EQ(psx_host_match_select(&m, peers.data(), 1, &list, identity), 0);
    uint8_t zero[32] = {};
    EXPECT_EQ(psx_host_match_select(&m, peers.data(), 3, &list, zero), 0);
    peers[2].executable_sha256[0] ^= 1;
    // The match is not initialised again between these calls. A refused selection leaves it open,
    // otherwise the next call would answer -3.
    EXPECT_EQ(psx_host_match_select(&m, peers.data(), 3, &list, identity), -2);
    peers = peers_with({0});
    // Peers 0 and 2 offer only beta and peer 1 only alpha. Each offer is valid on its own, but no
    // rule is shared by all three.
    peers[1] = host();
    ASSERT_EQ(psx_host_caps_offer(&peers[1], &rules[2], 2), 1);
    EXPECT_EQ(psx_host_match_select(&m, peers.data(), 3, &list, identity), -1);
}

TEST(NetplayHostProfile, ProbesAndTheRequiredContentIdentity) {
    PsxHostCpu cpu;
    psx_host_cpu_detect_sdl3(&cpu);
    // The expected values hold for an x86-64 build: family 2 is also what the made-up hosts in
    // these tests use.
    EXPECT_EQ(cpu.arch, 2u);
    EXPECT_EQ(cpu.features_known, 1u);
    EXPECT_NE(cpu.features & 1u, 0u) << "x86-64 always has SSE2";
    EXPECT_EQ(psx_host_compiled_backend(), 2);
    EXPECT_EQ(psx_host_fp_environment_set_default(), 1);
    EXPECT_EQ(psx_host_fp_environment_contract(), 2);
    uint8_t a[32], b[32];
    ASSERT_EQ(psx_running_executable_sha256(a), 1);
    ASSERT_EQ(psx_running_executable_sha256(b), 1);
    EXPECT_EQ(std::memcmp(a, b, 32), 0);
    EXPECT_EQ(psx_running_executable_sha256(nullptr), 0);
    uint8_t nonce[16], zero[16] = {};
    for (int i = 0; i < 8; ++i) {
        ASSERT_EQ(psx_host_session_nonce(nonce), 1);
        // Checks only that no nonce is all zero, not that the eight differ from each other.
        EXPECT_NE(std::memcmp(nonce, zero, 16), 0);
    }

    uint8_t content[32];
    // The largest value is 31 * 7 = 217, so nothing is cut by the cast and python's bytes()
    // accepts the same sequence.
    for (int i = 0; i < 32; ++i) content[i] = static_cast<uint8_t>(i * 7);
    // 64 hex digits in mixed case. The python side hashes the 32 bytes they stand for, so the case
    // of the text must not affect the result. The output needs 65 bytes, for 64 digits and the
    // terminator.
    const std::string required = "0123456789ABCDEF" + std::string(48, 'a');
    char out[65];
    ASSERT_EQ(psx_host_required_content_identity(required.c_str(), content, out), 1);
    EXPECT_EQ(std::string(out), python("import hashlib\nprint(hashlib.sha256(b'corvantix-content-req-v1' + bytes.fromhex('" +
                                       required + "') + bytes(i*7 for i in range(32))).hexdigest())"));
    // One value is a digit short, the other has the right length but starts with a letter that is
    // not a hex digit. The stale text shows that a failure empties the output, so a caller cannot
    // take an old identity for a new one.
    for (const std::string& bad : {required.substr(0, 63), "g" + required.substr(1)}) {
        std::strcpy(out, "stale");
        EXPECT_EQ(psx_host_required_content_identity(bad.c_str(), content, out), 0);
        EXPECT_STREQ(out, "");
    }
}

}  // namespace
