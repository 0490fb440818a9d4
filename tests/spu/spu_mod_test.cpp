// Mod sample banks and private voices.
#include "spu_fixture.h"

#include "spu/spu_debug.h"

using namespace spu_test;

namespace {

TEST_F(SpuTest, SampleBankRegistration) {
    // Sixteen bytes longer than the largest bank, so the 0x80001 case is refused for its length
    // and still has real data behind it.
    std::vector<uint8_t> data(0x80010, 0x22);
    struct Case {
        uint32_t bank, len;
        int ok;
    };
    // Banks 1 to 31 are usable, 0 and 32 are not. A length must be a multiple of the 16-byte ADPCM
    // block, from 16 to 0x80000; 1000 fails because it is 62 blocks and 8 bytes.
    const Case cases[] = {{0, 16, 0}, {32, 16, 0}, {5, 0, 0}, {5, 0x80001, 0}, {5, 1000, 0}, {5, 0x80000, 1}};
    for (const Case& c : cases) EXPECT_EQ(spu_register_sample_bank(c.bank, data.data(), c.len), c.ok) << c.bank << "/" << c.len;
    EXPECT_EQ(spu_register_sample_bank(6, nullptr, 16), 0);
    EXPECT_EQ(spu_register_sample_bank(5, data.data(), 0x80000), 1);  // same bytes: harmless
    // The pointer and length stay the same, so the refusal below depends on the contents alone.
    data[77] ^= 1;
    EXPECT_EQ(spu_register_sample_bank(5, data.data(), 0x80000), 0);  // different: refused
    const uint32_t epoch = spu_sample_bank_epoch();
    spu_init();
    EXPECT_NE(spu_sample_bank_epoch(), epoch);
    EXPECT_NE(spu_sample_bank_epoch(), 0u);
    EXPECT_EQ(spu_register_sample_bank(5, data.data(), 16), 1);  // freed by init
}

TEST_F(SpuTest, BoundBankIsUsedByTheNextKeyOnOnly) {
    std::vector<uint8_t> bank(16, 0);
    bank[1] = 0x02;
    ASSERT_EQ(spu_register_sample_bank(7, bank.data(), 16), 1);
    EXPECT_EQ(spu_bind_next_voice_bank(24, 7), 0);
    EXPECT_EQ(spu_bind_next_voice_bank(3, 32), 0);
    EXPECT_EQ(spu_bind_next_voice_bank(3, 8), 0);  // not registered
    ASSERT_EQ(spu_bind_next_voice_bank(3, 7), 1);
    wr(0x188, 1 << 3);
    SpuVoiceState vs;
    spu_get_voice_state(3, &vs);
    EXPECT_EQ(vs.bank, 7u);
    // The first key-on used up the binding, so this one puts the voice back on bank 0.
    wr(0x188, 1 << 3);
    spu_get_voice_state(3, &vs);
    EXPECT_EQ(vs.bank, 0u);
}

// Follows one voice through claim, play, stop and release. An owner and a mask must both be
// nonzero, and the mask may name only voices 0 to 23, so 0x1000000 is refused. Claiming again what
// one already owns succeeds, while another owner's overlapping claim fails.
TEST_F(SpuTest, PrivateVoiceOwnership) {
    const uint64_t A = 0xA, B = 0xB;
    EXPECT_EQ(spu_private_voice_claim(0, 1), 0);
    EXPECT_EQ(spu_private_voice_claim(A, 0), 0);
    EXPECT_EQ(spu_private_voice_claim(A, 0x1000000), 0);
    ASSERT_EQ(spu_private_voice_claim(A, 0x3), 1);
    EXPECT_EQ(spu_private_voice_claim(B, 0x2), 0);
    EXPECT_EQ(spu_private_voice_owner(0), A);
    EXPECT_EQ(spu_private_voice_claim(A, 0x2), 1);
    std::vector<uint8_t> bank(32, 0);
    bank[1] = 0x02;
    bank[17] = 0x01;
    ASSERT_EQ(spu_register_sample_bank(1, bank.data(), 32), 1);
    // Laid out like a hardware voice's eight registers. Pitch 0x0100 is a sixteenth of normal
    // speed, and the zero low bits of 0x1FC0 are the release shift that lets the voice end quickly
    // once stopped.
    const uint16_t regs[8] = {0x3FFF, 0x3FFF, 0x0100, 0, 0x000F, 0x1FC0, 0, 0};
    EXPECT_EQ(spu_private_voice_play(1, 1, regs, 0), 0);  // owned: plain form refused
    EXPECT_EQ(spu_private_voice_play_owned(B, 1, 1, regs, 0), 0);
    EXPECT_EQ(spu_private_voice_play_owned(A, 1, 1, regs, 4), 0);
    EXPECT_EQ(spu_private_voice_play_owned(A, 1, 2, regs, 0), 0);  // bank 2 not registered
    ASSERT_EQ(spu_private_voice_play_owned(A, 1, 1, regs, 0), 1);
    spu_private_voice_stop(0x2);  // plain stop leaves owned voices playing
    EXPECT_EQ(spu_private_voice_active(), 0x2u);
    EXPECT_EQ(spu_private_voice_release(A, 0x2), 0);  // still playing
    EXPECT_EQ(spu_private_voice_stop_owned(B, 0x2), 0);
    // Stopping only starts the release. The voice counts as active until frames are rendered, and
    // its owner can give it up only after that.
    ASSERT_EQ(spu_private_voice_stop_owned(A, 0x2), 1);
    wr(0x1AA, 0x8000);
    frames(2);  // release shift 0 ends at once
    EXPECT_EQ(spu_private_voice_active(), 0u);
    EXPECT_EQ(spu_private_voice_release(A, 0x3), 1);
    EXPECT_EQ(spu_private_voice_owner(1), 0u);
    EXPECT_EQ(spu_private_voice_volume(1, 0x1000, 0x1000), 1);
    EXPECT_EQ(spu_private_voice_volume(24, 0x1000, 0x1000), 0);
}

TEST_F(SpuTest, PrivateNoiseVoiceReachesTheReverbInput) {
    std::vector<uint8_t> bank(16, 0);
    bank[1] = 0x02;
    ASSERT_EQ(spu_register_sample_bank(1, bank.data(), 16), 1);
    // Bits 10 to 13 set the noise frequency shift; 15 is the fastest, so the noise changes within
    // the few frames rendered here.
    wr(0x1AA, 0x8000 | (15 << 10));
    wr(0x180, 0x3FFF);
    wr(0x182, 0x3FFF);
    // Reverb: input volume full, output through comb 1 with all-pass offsets 0.
    wr(0x1FC, 0x7FFF);
    wr(0x1FE, 0x7FFF);
    const uint16_t regs[8] = {0x3FFF, 0x3FFF, 0x1000, 0, 0x0000, 0x1FC0, 0, 0};
    ASSERT_EQ(spu_private_voice_play(0, 1, regs, 1), 1);  // noise, no reverb
    frames(20);
    std::vector<int16_t> out(40);
    // The pop counts stereo frames, so 20 frames fill all 40 values.
    ASSERT_EQ(spu_output_pop(out.data(), 20), 20u);
    int nz = 0;
    for (int16_t s : out) nz += s != 0;
    EXPECT_GT(nz, 10);  // the noise is heard although the sample bank holds silence
}

}  // namespace
