// Range manifests: which texts are accepted, the structural and delay-slot rules, and the range
// check with its page-generation shortcut.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "machine/memory.h"
#include "machine/overlay_watch.h"
#include "overlay/overlay_manifest.h"
#include "base/hash_crc32.h"
#include "support/machine_fixture.h"

using cvx_overlay::ParsedManifest;
using cvx_overlay::parse_manifest_text;

namespace {

// The parser gets a pointer and a length, so text with an embedded NUL reaches it whole. Callers
// that only want the verdict leave m null, and the parsed result goes into a local that is thrown
// away.
bool accepts(const std::string& text, ParsedManifest* m = nullptr) {
    ParsedManifest local;
    return parse_manifest_text(text.data(), text.size(), m ? m : &local);
}

TEST(OverlayManifest, AcceptedAndRejectedTexts) {
    const std::string f = "F 80100000 1234ABCD\n";
    const std::string r = "R 80100000 10\n";
    std::string seventeen = f;
    for (int i = 0; i < 17; ++i) seventeen += "R " + std::to_string(80100000 + i) + "0 4\n";
    std::string sixteen = "F 80100000 1\n";
    for (int i = 0; i < 16; ++i) {
        char line[32];
        // Starts are 8 bytes apart and each range is 4 bytes long, so the ranges run 80100000,
        // 80100008 up to 80100078 with a one-word gap. None overlap, and the entry sits in the
        // first.
        std::snprintf(line, sizeof line, "R %08X 4\n", 0x80100000u + static_cast<uint32_t>(i) * 8u);
        sixteen += line;
    }
    // Numbers in the texts are hexadecimal: "R 80100000 10" covers 16 bytes, 80100000 up to but
    // not including 80100010. That is why entry 8010000C passes and 80100010 fails. The NUL row
    // needs the explicit length 4, because a std::string built from the bare literal would end at
    // the NUL.
    struct Case {
        const char* what;
        std::string text;
        bool ok;
    } cases[] = {
        {"one function", f + r, true},
        {"stray R before any F is ignored", "R 80200000 4\n" + f + r, true},
        {"comments, blank lines, CRLF, lower-case digits", "# shard\n\n" "f is not a record\nF 80100000 1234abcd\r\nR 80100000 10\r\n", true},
        {"sixteen ranges", sixteen, true},
        {"seventeenth R", seventeen, false},
        {"R of length 0", f + "R 80100000 0\n", false},
        {"S after the first F", f + r + "S 80000000\n", false},
        {"S A0000000 with entries in that segment", "S A0000000\nF A0100000 1\nR 80100000 10\n", true},
        {"S A0000000 with a KSEG0 entry", "S A0000000\nF 80100000 1\nR 80100000 10\n", false},
        {"S of an invalid segment", "S 40000000\n" + f + r, false},
        {"second S", "S 80000000\nS 80000000\n" + f + r, false},
        {"second P", "P 1\nP 2\n" + f + r, false},
        {"number of nine digits", "F 801000000 1\n" + r, false},
        {"trailing text", "F 80100000 1 x\n" + r, false},
        {"no F at all", "# nothing\n", false},
        {"function without ranges", f, false},
        {"entry outside its ranges", "F 80100040 1\n" + r, false},
        {"entry on the last word of its range", "F 8010000C 1\n" + r, true},
        {"entry just past its range", "F 80100010 1\n" + r, false},
        {"range crossing 8 MiB", "F 807FFFF0 1\nR 807FFFF0 20\n", false},
        {"overlapping ranges", f + r + "R 80100008 10\n", false},
        {"unaligned range length", f + "R 80100000 6\n", false},
        {"129-character line", f + r + "#" + std::string(128, 'x') + "\n", false},
        {"128-character comment line", f + r + "#" + std::string(127, 'x') + "\n", true},
        {"128 characters then CR", f + r + "#" + std::string(127, 'x') + "\r\n", true},
        {"byte above 0x7F", f + r + "# \xC3\xA9\n", false},
        {"NUL byte", f + r + std::string("#\0x\n", 4), false},
    };
    for (const Case& c : cases) EXPECT_EQ(accepts(c.text), c.ok) << c.what;

    // Two functions with one physical entry collide.
    EXPECT_FALSE(accepts("F 80100000 1\nR 80100000 10\nF 80100000 2\nR 80100100 10\n"));
}

TEST(OverlayManifest, FieldsPairIdAndProvenance) {
    ParsedManifest m;
    ASSERT_TRUE(accepts("# corvantix overlay provenance hosted-v1\nP 0123456789ABCDEF\nF 80100000 DEADBEEF\n"
                        "R 80100000 8\nR 80100010 4\nF 80100010 1\nR 80100010 10\n",
                        &m));
    // A fatal assertion, since the lines below index functions[0].
    ASSERT_EQ(m.functions.size(), 2u);
    EXPECT_EQ(m.functions[0].crc, 0xDEADBEEFu);
    // Both R lines before the second F belong to the first function. Its range at 80100010 also
    // lies inside the second function's 80100010 to 80100020, which is accepted.
    EXPECT_EQ(m.functions[0].range_count, 2);
    EXPECT_TRUE(m.has_pair);
    EXPECT_EQ(m.pair_id, 0x0123456789ABCDEFull);
    EXPECT_EQ(m.provenance, 1);
    // The text has no S line, so this is the segment used when none is given.
    EXPECT_EQ(m.segment, 0x80000000u);
    // Overlapping ranges of two different functions are fine; of one function they are not.
    ASSERT_TRUE(accepts("# corvantix overlay provenance orphan-v1\n# corvantix overlay provenance orphan-v1\n"
                        "F 80100000 1\nR 80100000 4\n",
                        &m));
    EXPECT_EQ(m.provenance, -1) << "a second provenance line";
}

// Memory is booted before each test, so words written by one test do not carry over to the next.
class OverlayRangeCheck : public ::testing::Test {
protected:
    void SetUp() override { cvx_test::boot_memory(); }
    // Words go through the guest store path, one every 4 bytes, not straight into the RAM array.
    void put(uint32_t addr, std::vector<uint32_t> words) {
        for (uint32_t w : words) {
            psx_write_word(addr, w);
            addr += 4;
        }
    }
    // The mask turns a guest address into a RAM offset: 0x80100000 becomes 0x100000. It applies to
    // the start only, so addr plus len has to stay within the 2 MiB.
    uint32_t crc_of(uint32_t addr, uint32_t len) { return crc32_compute(memory_get_ram_ptr() + (addr & 0x1FFFFF), len); }
};

TEST_F(OverlayRangeCheck, DelaySlotsMustLieInsideTheRanges) {
    // addiu v0,v0,1 ; beq zero,zero,-1 ; (delay slot) addiu v0,v0,1
    put(0x80100000u, {0x24420001u, 0x1000FFFFu, 0x24420001u});
    const uint32_t s[1] = {0x80100000u};
    // The branch is at 80100004 and its delay slot at 80100008. Twelve bytes include that slot;
    // eight bytes end right before it.
    uint32_t whole[1] = {12}, cut[1] = {8};
    EXPECT_EQ(ranges_delay_slots_hashed(s, whole, 1), 1);
    EXPECT_EQ(ranges_delay_slots_hashed(s, cut, 1), 0) << "the branch's delay slot lies outside every range";
    uint8_t state = cvx_overlay::RANGE_UNCHECKED;
    uint32_t sum = 0;
    EXPECT_FALSE(cvx_overlay::range_check(s, cut, 1, crc_of(0x80100000u, 8), &state, &sum, true))
        << "a correct CRC does not make up for the missing delay slot";
    EXPECT_EQ(state, cvx_overlay::RANGE_STALE);
    put(0x80100008u, {0x10000000u});  // a branch in the delay slot
    EXPECT_EQ(ranges_delay_slots_hashed(s, whole, 1), 0);
    // The second word clears the branch left at 80100008. The delay slot is then harmless and
    // within the 12 bytes, leaving the branch-likely opcode as the reason for the refusal.
    put(0x80100004u, {0x50000000u, 0});  // branch-likely anywhere in the ranges
    EXPECT_EQ(ranges_delay_slots_hashed(s, whole, 1), 0);
}

TEST_F(OverlayRangeCheck, PageGenerationShortcutSkipsTheCrcUntilAPageIsWritten) {
    // addu v0,a0,a1 ; jr ra ; nop. The jump's delay slot is inside the 12 bytes, so the delay-slot
    // rule does not interfere with the CRC checks.
    put(0x80100000u, {0x00851021u, 0x03E00008u, 0});
    const uint32_t s[1] = {0x80100000u}, l[1] = {12};
    // The watch is given the physical address 0x100000, while the range list holds the KSEG0 form
    // 0x80100000.
    overlay_watch_set_range(0x100000u, 12);
    const uint32_t crc = crc_of(0x80100000u, 12);
    // state and sum are passed to all three range_check calls, which is how a later call can build
    // on an earlier match.
    uint8_t state = cvx_overlay::RANGE_UNCHECKED;
    uint32_t sum = 0;
    bool rehashed = false;
    EXPECT_TRUE(cvx_overlay::range_check(s, l, 1, crc, &state, &sum, false, &rehashed));
    EXPECT_TRUE(rehashed);
    // Behind the watch's back (a raw RAM poke) the shortcut still answers "matches".
    memory_get_ram_ptr()[0x100004] ^= 1;
    // Cleared so that the true left by the first call cannot be mistaken for a new hash.
    rehashed = false;
    EXPECT_TRUE(cvx_overlay::range_check(s, l, 1, crc, &state, &sum, false, &rehashed));
    EXPECT_FALSE(rehashed);
    // Flipping the same bit again restores the original byte, so the failure below comes from the
    // guest store alone.
    memory_get_ram_ptr()[0x100004] ^= 1;
    // A guest store moves the page generation: the CRC is computed again and fails.
    psx_write_word(0x80100008u, 0x24420001u);
    EXPECT_FALSE(cvx_overlay::range_check(s, l, 1, crc, &state, &sum, false, &rehashed));
    EXPECT_TRUE(rehashed);
    EXPECT_EQ(state, cvx_overlay::RANGE_STALE);
}

// One record is altered step by step, and each refusal has a single cause only if the previous
// change has been undone or replaced.
TEST(OverlayManifest, StructuralCheck) {
    OverlayManifestFunction f{};
    f.valid = 1;
    f.entry = 0x80100000u;
    f.range_count = 1;
    f.range_start[0] = 0x80100000u;
    f.range_len[0] = 4;
    EXPECT_EQ(man_structurally_valid(&f), 1) << "a single word at the entry";
    f.entry = 0x80100004u;
    EXPECT_EQ(man_structurally_valid(&f), 0) << "entry just past its range";
    f.entry = 0xC0100000u;
    EXPECT_EQ(man_structurally_valid(&f), 0) << "segment C0000000";
    // The entry is valid again. The range below names the same physical word as 80100000, so only
    // its missing KSEG0 base can cause the refusal.
    f.entry = 0x80100000u;
    f.range_start[0] = 0x00100000u;
    EXPECT_EQ(man_structurally_valid(&f), 0) << "ranges are written as KSEG0 addresses";
}

}  // namespace
