// The interface for native code: word records, imports, declarations and regions.
#include <cstring>

#include "gte/pgxp_fixture.h"
#include "gte/pgxp_native.h"

namespace {

using namespace pgxp_test;

// These tests drive the calls through which native code reads and writes shadows: capture a word
// into a record, publish or import it elsewhere, restore it under a checkpoint, and declare what
// registers hold. Most start from precise_word, which leaves a shadow with a fractional position
// in RAM. A record is only good while its generation lasts, and the refused calls return 0.
class PgxpNativeTest : public PgxpTest {
protected:
    static constexpr uint32_t A = 0x80008000u;
    // Projects a vertex and stores SXY2 with SWC2, so the word at addr inherits the precise
    // position. Returns the packed integer word, which a later capture must pass as the value to
    // get the precision.
    uint32_t precise_word(uint32_t addr) {
        project(10.5, 20.25, 77);
        psx_pgxp_cop2(&cpu, itype(SWC2, 0, 14, 0), cpu.cop2_data[14], addr);
        return cpu.cop2_data[14];
    }
};

TEST_F(PgxpNativeTest, RecordsDieWithTheirGeneration) {
    const uint32_t w = precise_word(A);
    PGXPWordRecord r{};
    ASSERT_EQ(pgxp_capture_word_shadow(A, w, &r), 1);
    EXPECT_EQ(r.state, 1u);
    EXPECT_EQ(r.address, A & 0x1FFFFFFFu);
    EXPECT_EQ(r.x, fix(10.5));
    const uint32_t b = A + 16;
    // The destination comes from the address list, not from r.address, which still names A.
    ASSERT_EQ(pgxp_native_publish_words(&b, &r, 1), 1);  // another word may take it
    EXPECT_EQ(mem(b).x, fix(10.5));
    ASSERT_EQ(pgxp_native_import_gpr(7, &r), 1);
    EXPECT_EQ(gpr(7).y, fix(20.25));

    pgxp_invalidate_all();
    // Taken after the invalidation, so the comparison shows only what the refused calls did.
    const Shadow before = mem(b);
    EXPECT_EQ(pgxp_native_publish_words(&b, &r, 1), 0);
    EXPECT_EQ(pgxp_native_import_gpr(7, &r), 0);
    EXPECT_EQ(pgxp_native_import_sxy(14, &r), 0);
    EXPECT_TRUE(mem(b) == before);
}

TEST_F(PgxpNativeTest, CaptureOfAnotherValueIsAPlainRecord) {
    const uint32_t w = precise_word(A);
    PGXPWordRecord r{};
    // A value mismatch is not a failure: the capture returns 1 but the record has state 0 and no
    // precision flags. Publishing it makes a live shadow that knows the integer value alone.
    ASSERT_EQ(pgxp_capture_word_shadow(A, w + 1, &r), 1);
    EXPECT_EQ(r.state, 0u);
    EXPECT_EQ(r.flags, 0);
    const uint32_t b = A + 32;
    ASSERT_EQ(pgxp_native_publish_words(&b, &r, 1), 1);
    const Shadow s = mem(b);
    EXPECT_EQ(s.live, 1);
    EXPECT_EQ(s.value, w + 1);
    EXPECT_EQ(s.flags, 0u);
    EXPECT_EQ(pgxp_native_word_exact(b, w + 1), 1);
    EXPECT_EQ(pgxp_native_word_exact(A, w), 0);  // carries a sub-pixel x
}

TEST_F(PgxpNativeTest, BadAddressesAndCountsChangeNothing) {
    PGXPWordRecord r[5]{};
    uint32_t addrs[5] = {A, A + 4, A + 8, A + 12, A + 16};
    uint32_t values[5] = {};
    EXPECT_EQ(pgxp_native_capture_words(addrs, values, r, 0), 0);
    // The arrays have room for five, so it is the count itself that is refused.
    EXPECT_EQ(pgxp_native_capture_words(addrs, values, r, 5), 0);
    addrs[1] = 0x1F801810u;  // I/O
    // One bad address fails the whole batch, although addrs[0] is valid.
    EXPECT_EQ(pgxp_native_capture_words(addrs, values, r, 2), 0);
    addrs[1] = A + 2;        // unaligned
    EXPECT_EQ(pgxp_native_capture_words(addrs, values, r, 2), 0);
    addrs[1] = 0xC0000000u;  // beyond the user and kernel segments
    EXPECT_EQ(pgxp_capture_word_shadow(addrs[1], 0, r), 0);
    EXPECT_EQ(pgxp_native_word_exact(0x1F801810u, 0), 0);
    EXPECT_EQ(pgxp_native_scalar_gpr(nullptr, 5, __builtin_nan(""), 1), 0);  // not finite
}

TEST_F(PgxpNativeTest, RestoreNeedsAnOpenCheckpointAndItsAddress) {
    const uint32_t w = precise_word(A);
    PGXPWordRecord r{};
    ASSERT_EQ(pgxp_capture_word_shadow(A, w, &r), 1);
    EXPECT_EQ(pgxp_restore_word_shadow(A, w, &r), 0);  // no checkpoint
    pgxp_checkpoint_begin();
    // Leaves a plain shadow at A, so the precise x seen after the restore can only come from the
    // record.
    sw(0, A, w);  // the extra view overwrites the word plainly
    EXPECT_EQ(pgxp_restore_word_shadow(A + 4, w, &r), 0);
    EXPECT_EQ(pgxp_restore_word_shadow(A, w + 1, &r), 0);
    EXPECT_EQ(pgxp_restore_word_shadow(A, w, &r), 1);
    EXPECT_EQ(mem(A).x, fix(10.5));
    // The plain restore insists on the record's own address; this variant takes the same record to
    // A + 4.
    EXPECT_EQ(pgxp_restore_relocated_word_shadow(A + 4, w, &r), 1);
    EXPECT_EQ(mem(A + 4).x, fix(10.5));
    pgxp_checkpoint_rollback();
}

TEST_F(PgxpNativeTest, RegisterDeclarations) {
    pgxp_set_cpu_mode(1);
    uint32_t regs[99] = {};
    // Shadow register 33 takes its integer from regs[34], so the two numberings differ by one
    // here. 0x1234 is 4660, the whole part of the scalar 4660.5 declared below.
    regs[34] = 0x1234u;  // LO
    ASSERT_EQ(pgxp_native_scalar_gpr(regs, 33, 4660.5, 1), 1);
    EXPECT_EQ(gpr(33).value, 0x1234u);
    uint64_t bits = 0;
    ASSERT_EQ(pgxp_native_gpr_scalar(33, 0x1234u, &bits), 1);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    EXPECT_EQ(d, 4660.5);

    regs[3] = 0x00050007u;
    // Starting with every bit set shows that the exact declaration clears bit 3. The low half of
    // the word, 7, becomes x and the high half, 5, becomes y.
    psx_pgxp_plain_mask = 0xFFFFFFFFu;
    ASSERT_EQ(pgxp_native_exact_gpr(regs, 1u << 3), 1);
    EXPECT_EQ(gpr(3).x, 7 << 16);
    EXPECT_EQ(gpr(3).y, 5 << 16);
    EXPECT_EQ(psx_pgxp_plain_mask & (1u << 3), 0u);
    ASSERT_EQ(pgxp_native_clobber(regs, 1u << 3, 0), 1);
    EXPECT_EQ(gpr(3).flags, 0u);
    // The mask is a global, so it is put back for whatever runs next.
    psx_pgxp_plain_mask = 0;
}

TEST_F(PgxpNativeTest, RegionImmediates) {
    pgxp_set_cpu_mode(1);
    const uint32_t w = precise_word(A);
    lw(8, A, w);
    uint32_t regs[35] = {};
    // regs holds the integer results of the additions, while the shadows still hold the state
    // before them. X sits in the low half, so r8's 10.5 becomes 13.5 in r9 and 11.5 in r8.
    regs[9] = w + 3;  // r9 = r8 + 3
    regs[8] = w + 1;  // r8 = r8 + 1, reading the old r8
    const PGXPImmediate e[2] = {{9, 8, 3}, {8, 8, 1}};
    psx_pgxp_region_add_immediates(regs, e, 2);
    EXPECT_EQ(gpr(9).x, fix(13.5));
    EXPECT_EQ(gpr(8).x, fix(11.5));
    // An entry with source register 0 makes the whole call do nothing.
    const Shadow r9 = gpr(9);
    const PGXPImmediate bad[1] = {{9, 0, 3}};
    regs[9] = 3;
    psx_pgxp_region_add_immediates(regs, bad, 1);
    EXPECT_TRUE(gpr(9) == r9);
}

}  // namespace
