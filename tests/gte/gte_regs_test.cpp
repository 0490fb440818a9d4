// Register forms of the GTE as MTC2/MFC2/CTC2/CFC2 see them, and command entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "gte/gte.h"
#include "gte/gte_internal.h"
#include "machine/muldiv_timing.h"
#include "machine/psx_cycles.h"
#include "gte_test_util.h"

using namespace gte_test;

TEST(GteRegs, DataRegisterStoredAndReadForms) {
    struct Case {
        uint32_t reg, written, read;
    } cases[] = {
        {1, 0x00018000u, 0xFFFF8000u},  // VZ0 sign-extends its low half
        {3, 0x12347FFFu, 0x00007FFFu},
        {8, 0x0000F000u, 0xFFFFF000u},  // IR0
        {9, 0xABCD8001u, 0xFFFF8001u},
        {7, 0x12345678u, 0x00005678u},  // OTZ zero-extends
        {16, 0xFFFFFFFFu, 0x0000FFFFu}, // SZ0
        {19, 0x00018000u, 0x00008000u},
        {0, 0xDEADBEEFu, 0xDEADBEEFu},  // VXY0 raw
        {6, 0x11223344u, 0x11223344u},  // RGBC raw
        {24, 0x80000000u, 0x80000000u}, // MAC0 raw
        {23, 0x12345678u, 0x12345678u}, // RES1 raw
    };
    for (const Case& k : cases) {
        Gte g;
        g.d(k.reg, k.written);
        EXPECT_EQ(g.d(k.reg), k.read) << "register " << k.reg;
    }
}

TEST(GteRegs, ScreenFifoPushThroughSxyp) {
    Gte g;
    g.d(15, 0xA);
    g.d(15, 0xB);
    g.d(15, 0xC);
    EXPECT_EQ(g.d(12), 0xAu);
    EXPECT_EQ(g.d(13), 0xBu);
    EXPECT_EQ(g.d(14), 0xCu);
    EXPECT_EQ(g.d(15), 0xCu);
    g.d(14, 0xD);  // a write of SXY2 does not push
    EXPECT_EQ(g.d(12), 0xAu);
    EXPECT_EQ(g.d(15), 0xDu);
}

TEST(GteRegs, IrgbOrgbPacking) {
    Gte g;
    g.d(28, 0x7FFF);
    EXPECT_EQ(g.d(9), 0xF80u);
    EXPECT_EQ(g.d(10), 0xF80u);
    EXPECT_EQ(g.d(11), 0xF80u);
    EXPECT_EQ(g.d(28), 0x7FFFu);
    EXPECT_EQ(g.d(29), 0x7FFFu);
    g.d(29, 0);  // ORGB is read-only
    EXPECT_EQ(g.d(29), 0x7FFFu);
    // Each IR: <= 0 gives 0, else min(IR >> 7, 31).
    g.ir(-5, 0x0100, 0x7FFF);
    EXPECT_EQ(g.d(29), (2u << 5) | (31u << 10));
    EXPECT_EQ(g.cpu.cop2_data[28], g.cpu.cop2_data[29]);
}

TEST(GteRegs, LeadingCount) {
    struct Case {
        uint32_t lzcs, lzcr;
    } cases[] = {{0, 32}, {0xFFFFFFFFu, 32}, {1, 31}, {0x80000000u, 1}, {0xFFFF0000u, 16},
                 {0x7FFFFFFFu, 1}, {0x00010000u, 15}, {0xFFFFFFFEu, 31}};
    for (const Case& k : cases) {
        Gte g;
        g.d(30, k.lzcs);
        EXPECT_EQ(g.d(31), k.lzcr) << std::hex << k.lzcs;
        EXPECT_EQ(g.cpu.cop2_data[31], k.lzcr);
        g.d(31, 5);  // LZCR is read-only
        EXPECT_EQ(g.d(31), k.lzcr);
    }
}

TEST(GteRegs, ControlRegisterForms) {
    struct Case {
        uint32_t reg, written, read;
    } cases[] = {
        {31, 0x00001FFFu, 0x00001000u},               // low bits dropped, bit 12 outside the summary
        {31, 0x00080000u, 0x00080000u},               // bit 19 outside the summary
        {31, 0x00002000u, 0x80002000u},               // bit 13 raises the summary
        {31, 0xFFFFFFFFu, 0xFFFFF000u},
        {26, 0x00008000u, 0xFFFF8000u},               // H reads sign-extended
        {4, 0x0001FFFFu, 0xFFFFFFFFu},                // RT33
        {27, 0x00007000u, 0x00007000u},               // DQA
        {29, 0x12348000u, 0xFFFF8000u},               // ZSF3
        {30, 0x00000100u, 0x00000100u},               // ZSF4
        {0, 0x80017FFFu, 0x80017FFFu},                // RT11/RT12 raw pair
        {24, 0x80000001u, 0x80000001u},               // OFX raw
    };
    for (const Case& k : cases) {
        Gte g;
        g.c(k.reg, k.written);
        EXPECT_EQ(g.c(k.reg), k.read) << "ctrl " << k.reg;
    }
}

TEST(GteRegs, HReadsSignedButDividesUnsigned) {
    // H = 0x8000 with SZ3 = 0x8000: the divide sees 0x8000 / 0x8000 = 1.0, not a negative H.
    Gte g;
    g.c(26, 0x8000);
    EXPECT_EQ(g.c(26), 0xFFFF8000u);
    g.rot(0x1000, 0, 0, 0, 0x1000, 0, 0, 0, 0x1000);
    g.tr(0, 0, 0x8000);
    g.vec(0, 0, 0, 0);
    g.d(9, 0);
    g.c(24, 0);
    g.run(cmd(kRTPS));
    EXPECT_EQ(g.flag() & bit(17), 0u);
    g.c(27, 1);  // DQA = 1, DQB = 0: MAC0 = n
    g.c(28, 0);
    g.run(cmd(kRTPS));
    EXPECT_EQ(g.ds(24), 0x10000);
}

TEST(GteRegs, RegistersAbove31) {
    Gte g;
    g.d(5, 7);
    CPUState before = g.cpu;
    g.d(32, 0x1234);
    g.c(40, 0x1234);
    EXPECT_EQ(std::memcmp(&before, &g.cpu, sizeof before), 0);
    EXPECT_EQ(g.d(32), 0u);
    EXPECT_EQ(g.c(255), 0u);
}

TEST(GteRegs, CanonicalizeRestoresWordForms) {
    Gte g;
    g.cpu.cop2_data[1] = 0x00018000u;
    g.cpu.cop2_data[7] = 0xFFFF1234u;
    g.cpu.cop2_data[14] = 0x00050006u;
    g.cpu.cop2_data[15] = 0;
    g.cpu.cop2_data[9] = 0x7FFF;
    g.cpu.cop2_data[30] = 1;
    g.cpu.cop2_ctrl[26] = 0x00008000u;
    g.cpu.cop2_ctrl[31] = 0x12345678u;
    gte_canonicalize_cpu_state(&g.cpu);
    EXPECT_EQ(g.cpu.cop2_data[1], 0xFFFF8000u);
    EXPECT_EQ(g.cpu.cop2_data[7], 0x1234u);
    EXPECT_EQ(g.cpu.cop2_data[15], 0x00050006u);
    EXPECT_EQ(g.cpu.cop2_data[28], 31u);
    EXPECT_EQ(g.cpu.cop2_data[29], 31u);
    EXPECT_EQ(g.cpu.cop2_data[31], 31u);
    EXPECT_EQ(g.cpu.cop2_ctrl[26], 0xFFFF8000u);
    EXPECT_EQ(g.cpu.cop2_ctrl[31], 0x12345678u);  // FLAG is left alone
}

namespace {

// The form a register's word reads in after canonicalising, worked out here apart from the GTE's
// own code: sign-extended, zero-extended, copied, derived (ORGB from IR1-IR3, LZCR from LZCS) or
// left as it was.
uint32_t sext16(uint32_t v) { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(v))); }

uint32_t orgb_field(uint32_t w) {
    const int32_t ir = static_cast<int16_t>(w);
    return ir <= 0 ? 0u : std::min<uint32_t>(static_cast<uint32_t>(ir >> 7), 31u);
}

uint32_t leading_bits(uint32_t v) {
    const bool neg = v >> 31;
    uint32_t n = 0;
    while (n < 32 && ((v >> (31 - n)) & 1u) == (neg ? 1u : 0u)) ++n;
    return n;
}

uint32_t canonical_data_word(const CPUState& raw, uint32_t r) {
    const uint32_t w = raw.cop2_data[r];
    if (r == 1 || r == 3 || r == 5 || (r >= 8 && r <= 11)) return sext16(w);
    if (r == 7 || (r >= 16 && r <= 19)) return w & 0xFFFFu;
    if (r == 15) return raw.cop2_data[14];
    if (r == 28 || r == 29)
        return orgb_field(raw.cop2_data[9]) | orgb_field(raw.cop2_data[10]) << 5 | orgb_field(raw.cop2_data[11]) << 10;
    if (r == 31) return leading_bits(raw.cop2_data[30]);
    return w;
}

uint32_t canonical_ctrl_word(const CPUState& raw, uint32_t r) {
    const uint32_t cw = raw.cop2_ctrl[r];
    const bool s16 = r == 4 || r == 12 || r == 20 || r == 26 || r == 27 || r == 29 || r == 30;
    return s16 ? sext16(cw) : cw;
}

}  // namespace

// Every word of a register file full of stray upper halves, after canonicalising, by its class:
// sign-extended, zero-extended, copied, derived or left as it was.
TEST(GteRegs, CanonicalizeGivesEveryWordItsForm) {
    Gte g;
    for (uint32_t r = 0; r < 32; ++r) {
        g.cpu.cop2_data[r] = 0x5A5A0000u + 0x0F0Fu * (r + 1) + (r % 2 ? 0x8000u : 0u);
        g.cpu.cop2_ctrl[r] = 0xA5A50000u + 0x0707u * (r + 1) + (r % 3 ? 0x8000u : 0u);
    }
    CPUState raw = g.cpu;
    gte_canonicalize_cpu_state(&g.cpu);
    for (uint32_t r = 0; r < 32; ++r) {
        EXPECT_EQ(g.cpu.cop2_data[r], canonical_data_word(raw, r)) << "data " << r;
        EXPECT_EQ(g.cpu.cop2_ctrl[r], canonical_ctrl_word(raw, r)) << "control " << r;
    }
}

// Random words in every register, the limits among them: canonicalizing gives each word the
// form its register reads in, ORGB and LZCR derived from the words as they were.
TEST(GteRegs, CanonicalizeGivesRandomWordsTheirForms) {
    std::mt19937 rng(0xC0DEu);
    static const uint32_t edges[] = {0,           1,           0x7F,        0x80,        0x7FFF,      0x8000,
                                     0xFFFF,      0x10000,     0x0F80,      0x0F7F,      0x1000,      0xFFFFFF80u,
                                     0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 0xFFFF8000u, 0x00007F80u, 0xFFFF0F80u};
    auto word = [&] { return rng() % 3 ? edges[rng() % (sizeof edges / sizeof edges[0])] : static_cast<uint32_t>(rng()); };
    for (int i = 0; i < 4000; ++i) {
        Gte g;
        for (uint32_t r = 0; r < 32; ++r) {
            g.cpu.cop2_data[r] = word();
            g.cpu.cop2_ctrl[r] = word();
        }
        const CPUState raw = g.cpu;
        gte_canonicalize_cpu_state(&g.cpu);
        for (uint32_t r = 0; r < 32; ++r) {
            const uint32_t want = canonical_data_word(raw, r);
            ASSERT_EQ(g.cpu.cop2_data[r], want) << "case " << i << " data " << r << std::hex << " raw " << raw.cop2_data[r];
            ASSERT_EQ(gte_read_data(&g.cpu, r), want) << "case " << i << " data " << r;
        }
    }
}

TEST(GteRegs, CommandLeavesDerivedWordsConsistent) {
    Gte g;
    g.ir(0x1000, 0x0800, -4);
    g.d(8, 0x1000);
    g.run(cmd(kGPF));  // IR = IR0 * IR >> 12 = IR
    EXPECT_EQ(g.cpu.cop2_data[29], (31u) | (16u << 5));
    EXPECT_EQ(g.cpu.cop2_data[28], g.cpu.cop2_data[29]);
    EXPECT_EQ(g.cpu.cop2_data[15], g.cpu.cop2_data[14]);
}

TEST(GteRegs, UnassignedCommandLeavesRegistersAndIsReportedOnce) {
    Gte g;
    for (uint32_t r = 0; r < 31; ++r) {
        g.d(r, 0x01010101u * (r + 1));
        g.c(r, 0x02020202u * (r + 1));
    }
    g.c(31, 0x80002000u);
    CPUState before = g.cpu;
    const uint64_t count0 = gte_unknown_command_count();
    testing::internal::CaptureStderr();
    g.run(0x00);
    gte_execute(&g.cpu, cmd(0x3C));
    g.run(0x1F);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(gte_unknown_command_count(), count0 + 3);
    EXPECT_EQ(g.cpu.cop2_ctrl[31], 0u);
    EXPECT_EQ(std::memcmp(before.cop2_data, g.cpu.cop2_data, sizeof before.cop2_data), 0);
    EXPECT_EQ(std::memcmp(before.cop2_ctrl, g.cpu.cop2_ctrl, 31 * sizeof(uint32_t)), 0);
    // One line for the first of the process, none for the rest (a test before this one in the
    // same process may have run the first).
    if (count0 == 0) EXPECT_NE(log.find("GTE command 0x00"), std::string::npos);
    EXPECT_EQ(log.find("0x3C"), std::string::npos);
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), count0 == 0 ? 1 : 0);
}

TEST(GteRegs, ExecuteStartsBusyWindow) {
    // RTPT keeps the GTE busy for 22 cycles past its issue (three perspective transforms); a
    // command with no latency of its own leaves the unit free at once.
    Gte g;
    g.cpu.gte_ready = 0;
    const uint64_t issued = psx_get_cycle_count();
    gte_execute(&g.cpu, cmd(kRTPT));
    EXPECT_EQ(g.cpu.gte_ready, issued + 22u);
    psx_gte_stall(&g.cpu);
    EXPECT_EQ(psx_get_cycle_count(), issued + 22u) << "a read right after waits out the window";
}

TEST(GteRegs, EmptyDiagnostics) {
    char buf[8] = "xxxxxxx";
    EXPECT_EQ(gte_rtp_ring_dump_json(buf, sizeof buf, 4, 1), 0);
    EXPECT_EQ(buf[0], '\0');
    EXPECT_EQ(gte_latch_dump_json(nullptr, 0, 4), 0);
    EXPECT_EQ(gte_get_exec_count(), 0u);
}

// A command stores back only what it can change and the canonical forms of the rest: every word
// after it equals what a full unpack, the command and a full pack of the record give, for each
// command and from a register file whose 16-bit words carry stray upper halves (as a restored
// state may).
TEST(GteRegs, CommandsLeaveTheWordsAFullPackGives) {
    struct Variant {
        bool sf, lm;
        uint32_t mx, v, cv;
    };
    const uint32_t numbers[] = {kRTPS, kNCLIP, kOP, kDPCS, kINTPL, kMVMVA, kNCDS, kCDP, kNCDT, kNCCS, kCC,
                                kNCS,  kNCT,   kSQR, kDPCL, kDPCT, kAVSZ3, kAVSZ4, kRTPT, kGPF, kGPL, kNCCT};
    const Variant variants[] = {{true, false, 0, 0, 0}, {false, true, 1, 1, 1}, {true, true, 2, 2, 2},
                                {false, false, 3, 3, 3}};
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (int round = 0; round < 6; ++round) {
        CPUState start;
        std::memset(&start, 0, sizeof start);
        for (int r = 0; r < 32; ++r) {
            // Small magnitudes in some rounds keep the arithmetic off its saturation limits.
            const uint32_t mask = round % 2 ? 0xFFFFFFFFu : 0x0FFF0FFFu;
            start.cop2_data[r] = next() & mask;
            start.cop2_ctrl[r] = next() & mask;
        }
        for (const uint32_t number : numbers) {
            for (const Variant& k : variants) {
                SCOPED_TRACE(testing::Message() << "round " << round << " command 0x" << std::hex << number << " sf "
                                                << k.sf << " lm " << k.lm << " mx " << k.mx);
                const uint32_t command = cmd(number, k.sf, k.lm, k.mx, k.v, k.cv);
                CPUState want = start;
                Corvantix::GTE::GTEState s;
                psx_hle_gte_packet_load(&s, &want);
                ASSERT_TRUE(Corvantix::GTE::gte_run_command(&s, command));
                psx_hle_gte_packet_store(&want, &s);
                CPUState got = start;
                psx_hle_gte_execute(&got, command);
                for (int r = 0; r < 32; ++r) {
                    EXPECT_EQ(got.cop2_data[r], want.cop2_data[r]) << "data " << std::dec << r;
                    EXPECT_EQ(got.cop2_ctrl[r], want.cop2_ctrl[r]) << "control " << std::dec << r;
                }
            }
        }
    }
}

namespace {

// Every backing word equals the word a guest reads from that register: the stored form.
::testing::AssertionResult backing_in_stored_form(CPUState* cpu) {
    for (uint32_t r = 0; r < 32; ++r) {
        if (cpu->cop2_data[r] != gte_read_data(cpu, r))
            return ::testing::AssertionFailure() << "data " << r << std::hex << " holds " << cpu->cop2_data[r] << " reads "
                                                 << gte_read_data(cpu, r);
        if (cpu->cop2_ctrl[r] != gte_read_ctrl(cpu, r))
            return ::testing::AssertionFailure() << "control " << r << std::hex << " holds " << cpu->cop2_ctrl[r] << " reads "
                                                 << gte_read_ctrl(cpu, r);
    }
    return ::testing::AssertionSuccess();
}

}  // namespace

// Writes no longer put the whole backing in stored form before they store (a command does, and
// so does a state load): the backing must stay in it through any mix of moves and commands from
// a reset, with random words (limits often) and every command number, assigned or not.
TEST(GteRegs, BackingStaysInStoredFormThroughMovesAndCommands) {
    std::mt19937 rng(4242);
    const uint32_t edges[] = {0, 0x7FFF, 0x8000, 0xFFFF, 0x10000, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu, 0xFFFF8000u, 0x00017FFFu};
    auto word = [&] { return rng() % 3 ? static_cast<uint32_t>(rng()) : edges[rng() % std::size(edges)]; };
    CPUState cpu;
    psx_cpu_state_init(&cpu);
    ASSERT_TRUE(backing_in_stored_form(&cpu));
    for (int step = 0; step < 20000; ++step) {
        const uint32_t kind = rng() % 8, reg = rng() % 32;
        if (kind < 3) gte_write_data(&cpu, reg, word());
        else if (kind < 6) gte_write_ctrl(&cpu, reg, word());
        else psx_hle_gte_execute(&cpu, (rng() & 0x1FFFFC0u) | (rng() % 64));
        ASSERT_TRUE(backing_in_stored_form(&cpu)) << "step " << step << " kind " << kind << " register " << reg;
    }
}

// A command through the backing against the same command on a record built register by register
// with the move rules (gte_mtc2/gte_ctc2) and read back the same way: every register, for each
// command and variant, from register files written through the real entry points.
TEST(GteRegs, CommandsOnTheBackingMatchARecordBuiltByMoves) {
    using Corvantix::GTE::GTEState;
    const uint32_t numbers[] = {kRTPS, kNCLIP, kOP, kDPCS, kINTPL, kMVMVA, kNCDS, kCDP, kNCDT, kNCCS, kCC,
                                kNCS,  kNCT,   kSQR, kDPCL, kDPCT, kAVSZ3, kAVSZ4, kRTPT, kGPF, kGPL, kNCCT};
    std::mt19937 rng(777);
    for (int round = 0; round < 40; ++round) {
        CPUState start;
        psx_cpu_state_init(&start);
        const uint32_t mask = round % 2 ? 0xFFFFFFFFu : 0x0FFF0FFFu;
        for (uint32_t r = 0; r < 32; ++r) {
            gte_write_data(&start, r, static_cast<uint32_t>(rng()) & mask);
            gte_write_ctrl(&start, r, static_cast<uint32_t>(rng()) & mask);
        }
        for (const uint32_t number : numbers) {
            const uint32_t command = cmd(number, rng() % 2, rng() % 2, rng() % 4, rng() % 4, rng() % 4);
            SCOPED_TRACE(testing::Message() << "round " << round << " command 0x" << std::hex << command);
            GTEState s;
            std::memset(&s, 0, sizeof s);
            for (uint32_t r = 0; r < 32; ++r) Corvantix::GTE::gte_ctc2(&s, r, gte_read_ctrl(&start, r));
            for (uint32_t r = 0; r < 32; ++r)
                if (r != 15 && r != 28 && r != 29 && r != 31) Corvantix::GTE::gte_mtc2(&s, r, gte_read_data(&start, r));
            ASSERT_TRUE(Corvantix::GTE::gte_run_command(&s, command));
            CPUState got = start;
            psx_hle_gte_execute(&got, command);
            for (uint32_t r = 0; r < 32; ++r) {
                EXPECT_EQ(gte_read_data(&got, r), Corvantix::GTE::gte_mfc2(&s, r)) << "data " << std::dec << r;
                EXPECT_EQ(gte_read_ctrl(&got, r), Corvantix::GTE::gte_cfc2(&s, r)) << "control " << std::dec << r;
            }
            EXPECT_TRUE(backing_in_stored_form(&got));
        }
    }
}
