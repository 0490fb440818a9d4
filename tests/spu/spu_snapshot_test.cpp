// The SPU section: layout, round trip and refusal of damaged sections.
#include "spu_fixture.h"

#include "spu/spu_cd_input.h"
#include "spu/spu_cd_mix.h"
#include "spu/spu_debug.h"

using namespace spu_test;

namespace {

// A busy SPU: every voice sounding from a looping ADPCM block, sweeps, noise, reverb and
// pitch modulation on.
void start_busy_scene() {
    // The blocks loop as a pair: flag 0x04 marks the loop start in the first, and 0x03 ends the
    // second and jumps back, so the voices do not run out of data.
    std::vector<uint8_t> blk(32);
    for (int i = 0; i < 32; ++i) blk[i] = static_cast<uint8_t>(i * 37 + 11);
    blk[0] = 0x24;
    blk[1] = 0x04;
    blk[16] = 0x13;
    blk[17] = 0x03;
    spu_write(kBase + 0x1A6, 0x2000 / 8);
    for (int i = 0; i < 32; i += 2) spu_write(kBase + 0x1A8, blk[i] | (blk[i + 1] << 8));
    spu_write(kBase + 0x1A2, 0xC000);  // reverb work area from 0x60000
    // The mask keeps the values non-negative. Used as an offset in 8-byte units, the largest
    // reaches 0x3FFF * 8 = 0x1FFF8, still inside the 0x20000 bytes between the work area's base
    // and the end of RAM.
    for (uint32_t off = 0x1C0; off < 0x200; off += 2) spu_write(kBase + off, (off * 0x111) & 0x3FFF);
    spu_write(kBase + 0x1AA, 0x8000 | 0x80 | (12 << 10));
    spu_write(kBase + 0x184, 0x2000);
    spu_write(kBase + 0x186, 0x2000);
    spu_write(kBase + 0x180, 0x8000 | 0x30);
    spu_write(kBase + 0x182, 0x3FFF);
    for (int v = 0; v < 24; ++v) {
        // Odd voices get a volume sweep and even ones a fixed level, so both forms are in the
        // saved state.
        spu_write(kBase + v * 16 + 0, v & 1 ? 0x8000 | 0x20 : 0x1800);
        spu_write(kBase + v * 16 + 2, 0x1800);
        // The pitches run from 0x800 on voice 0 to 0x2225 on voice 23, so the voices drift apart
        // and their decoder positions differ at the save.
        spu_write(kBase + v * 16 + 4, static_cast<uint32_t>(0x800 + v * 0x123));
        spu_write(kBase + v * 16 + 6, 0x2000 / 8);
        spu_write(kBase + v * 16 + 8, 0x2F8F);
        spu_write(kBase + v * 16 + 10, 0x1FC5);
    }
    spu_write(kBase + 0x190, 0x00F0);
    spu_write(kBase + 0x194, 0x0003);
    spu_write(kBase + 0x198, 0xFFFF);
    // Key-on comes after the voice setup because it starts a voice from the address register as it
    // stands then. The two halves cover voices 0 to 15 and 16 to 23.
    spu_write(kBase + 0x188, 0xFFFF);
    spu_write(kBase + 0x18A, 0x00FF);
}

// One frame takes 768 cycles. The result is cut to what was actually popped, so a shortfall shows
// in its size.
std::vector<int16_t> render(uint64_t n) {
    psx_cycle_count += n * 768;
    spu_catch_up();
    std::vector<int16_t> out(2 * n);
    out.resize(2 * spu_output_pop(out.data(), static_cast<uint32_t>(n)));
    return out;
}

TEST_F(SpuTest, SaveRenderRestoreRenderIsBitIdentical) {
    start_busy_scene();
    render(5000);  // frame N
    psx_cycle_count += 300;  // a fraction of a frame pending at the save
    std::vector<uint8_t> snap = save();
    ASSERT_EQ(snap.size(), 3316u);
    // Sound RAM is not part of the 3,316-byte section, so the test keeps its own copy to put back
    // before loading.
    std::vector<uint8_t> ram(spu_get_ram_ptr(), spu_get_ram_ptr() + spu_get_ram_bytes());
    spu_output_flush();
    const std::vector<int16_t> first = render(4000);
    ASSERT_EQ(first.size(), 8000u);
    // Something audible happened, so the comparison means something.
    int nonzero = 0;
    for (int16_t s : first) nonzero += s != 0;
    EXPECT_GT(nonzero, 1000);
    // Restore later in guest time (a load), including sound RAM.
    psx_cycle_count += 123456;
    std::memcpy(spu_get_ram_ptr(), ram.data(), ram.size());
    load(snap);
    EXPECT_EQ(spu_output_available(), 0u);
    // 300 saved cycles plus these 467 make 767, one short of a frame.
    psx_cycle_count += 768 - 300 - 1;
    spu_catch_up();
    EXPECT_EQ(spu_output_available(), 0u);  // the saved fraction of a frame is honoured
    // The probe's cycles are taken back so that the second render covers the same span after the
    // load as the first did after the save.
    psx_cycle_count -= 768 - 300 - 1;
    const std::vector<int16_t> second = render(4000);
    EXPECT_EQ(first, second);
}

// Cutting the section to 3,312 bytes drops the four that carry the pending cycles. The 500 cycles
// added before the load must not count either: with them, the next 767 would already complete a
// frame.
TEST_F(SpuTest, ShortSectionLoadsWithPhaseZero) {
    start_busy_scene();
    render(10);
    std::vector<uint8_t> snap = save();
    snap.resize(3312);
    psx_cycle_count += 500;
    ASSERT_EQ(spu_snapshot_read(snap.data(), 3312), 1);
    psx_cycle_count += 767;
    spu_catch_up();
    EXPECT_EQ(spu_output_available(), 0u);
    psx_cycle_count += 1;
    spu_catch_up();
    EXPECT_EQ(spu_output_available(), 1u);
}

TEST_F(SpuTest, DamagedSectionsAreRefusedWholeAndChangeNothing) {
    start_busy_scene();
    render(100);
    const std::vector<uint8_t> good = save();
    struct Case {
        const char* what;
        uint32_t off;
        uint32_t size;
        uint32_t value;
    };
    const uint32_t v0 = voice_off(0), v7 = voice_off(7);
    // Several values are the first one past a limit, such as bank 32 or address 0x80000. Offsets
    // are bytes into the section and sizes are field widths.
    const Case cases[] = {
        {"bank 32", v0 + 12, 4, 32},
        {"next bank 32", v7 + 16, 4, 32},
        {"sample_idx 32", v7 + 82, 4, 32},
        {"phase 0x1000", v0 + 86, 4, 0x1000},
        {"env_phase 4", v0 + 101, 1, 4},
        {"negative ADSR level", v0 + 95, 2, 0x8000},
        {"ADSR counter at bit 15", v0 + 97, 4, 0x8000},
        {"cur_addr past RAM", v0 + 4, 4, 0x80000},
        {"transfer address past RAM", 3248, 4, 0x80000},
        {"irq flag 2", 3268, 1, 2},
        {"reverb cursor odd", 3275, 4, 0x60001},
        {"reverb phase 2", 3279, 1, 2},
        {"capture position 0x400", 3296, 4, 0x400},
        {"main envelope counter", 3302, 4, 0x9000},
    };
    SpuSnapshotDigests before;
    spu_snapshot_part_digests(&before);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bad = good;
        // Values go in little-endian, so 0x80000 in four bytes becomes 00 00 08 00.
        for (uint32_t i = 0; i < c.size; ++i) bad[c.off + i] = static_cast<uint8_t>(c.value >> (8 * i));
        bad[0] ^= 0xFF;  // the register file differs too: it must not be committed
        EXPECT_EQ(spu_snapshot_read(bad.data(), static_cast<uint32_t>(bad.size())), 0);
        SpuSnapshotDigests after;
        // Equal digests for all three parts show that checking finishes before anything is
        // committed, even when the bad field lies late in the section.
        spu_snapshot_part_digests(&after);
        EXPECT_EQ(after.regs, before.regs);
        EXPECT_EQ(after.voices, before.voices);
        EXPECT_EQ(after.rest, before.rest);
    }
    // The extra 8 bytes keep the pointer non-null at length 0, so that case does not repeat the
    // null check below.
    for (uint32_t len : {0u, 3311u, 3313u, 3320u, 6647u, 6653u}) {
        std::vector<uint8_t> b(len + 8, 0);
        EXPECT_EQ(spu_snapshot_read(b.data(), len), 0) << len;
    }
    EXPECT_EQ(spu_snapshot_read(nullptr, 3316), 0);
    // The accepted lengths form two pairs, without and with private voices, and each pair differs
    // by four bytes.
    for (uint32_t len : {3312u, 3316u, 6648u, 6652u}) EXPECT_EQ(spu_snapshot_len_ok(len), 1) << len;
}

TEST_F(SpuTest, ShortSectionClearsPrivateVoices) {
    const std::vector<uint8_t> short_snap = save();
    std::vector<uint8_t> bank(64, 0x11);
    bank[1] = 0x02;  // no end: keeps playing
    ASSERT_EQ(spu_register_sample_bank(3, bank.data(), 64), 1);
    const uint16_t regs[8] = {0x3FFF, 0x3FFF, 0x1000, 0, 0x000F, 0x1FC0, 0, 0};
    // Mask 0x3 claims voices 0 and 1, but only voice 0 is played. The later check on voice 1
    // therefore proves that ownership is restored for a silent voice too.
    ASSERT_EQ(spu_private_voice_claim(0xABCDEF0123ull, 0x3), 1);
    ASSERT_EQ(spu_private_voice_play_owned(0xABCDEF0123ull, 0, 3, regs, 2), 1);
    EXPECT_EQ(spu_snapshot_bytes(), 6652u);
    const std::vector<uint8_t> long_snap = save();
    ASSERT_EQ(long_snap.size(), 6652u);
    // Loading a section without private voices must stop them and drop their owners, not leave
    // them as they were. The section size falls back to the short form as a result.
    load(short_snap);
    EXPECT_EQ(spu_private_voice_active(), 0u);
    EXPECT_EQ(spu_private_voice_owner(0), 0u);
    EXPECT_EQ(spu_snapshot_bytes(), 3316u);
    load(long_snap);
    EXPECT_EQ(spu_private_voice_active(), 1u);
    EXPECT_EQ(spu_private_voice_owner(1), 0xABCDEF0123ull);
    // A private mode above 3 refuses the long form.
    std::vector<uint8_t> bad = long_snap;
    bad[3312 + 16] = 4;
    EXPECT_EQ(spu_snapshot_read(bad.data(), static_cast<uint32_t>(bad.size())), 0);
}

TEST_F(SpuTest, CdSectionRoundTripAndRefusals) {
    std::vector<int16_t> frames_in(2 * 1000);
    for (int i = 0; i < 2000; ++i) frames_in[i] = static_cast<int16_t>(i * 7 - 3000);
    spu_cd_audio_push(frames_in.data(), 1000);
    std::vector<uint8_t> sec(spu_cd_snapshot_bytes());
    // The section is a 4-byte count followed by 4 bytes per stereo frame: 4 + 1,000 * 4 = 4,004.
    ASSERT_EQ(sec.size(), 4004u);
    spu_cd_snapshot_write(sec.data());
    // Emptying the ring and clearing the flag first means that the checks below can pass only
    // through the read itself.
    spu_cd_audio_reset();
    g_spu_cd_restored = 0;
    ASSERT_EQ(spu_cd_snapshot_read(sec.data(), static_cast<uint32_t>(sec.size())), 1);
    EXPECT_EQ(g_spu_cd_restored, 1);
    std::vector<int16_t> back(2000);
    // Peeking leaves the frames queued, which the count after the refusals depends on.
    ASSERT_EQ(spu_cd_audio_peek(back.data(), 1000), 1000u);
    EXPECT_EQ(back, frames_in);
    // Refusals leave the ring alone.
    std::vector<uint8_t> big(8, 0);
    // The ring holds 352,800 frames, so this count is one too many.
    put32(big, 0, 352801);
    EXPECT_EQ(spu_cd_snapshot_read(big.data(), 8), 0);
    EXPECT_EQ(spu_cd_snapshot_read(sec.data(), 4003), 0);
    EXPECT_EQ(spu_cd_snapshot_read(sec.data(), 3), 0);
    EXPECT_EQ(spu_cd_snapshot_read(nullptr, 4), 0);
    EXPECT_EQ(spu_cd_audio_queued(), 1000u);
    // Frames queued across the ring's end are written oldest first and restored from position 0.
    spu_cd_audio_reset();
    // Pushing and taking 352,000 frames moves both ring positions close to the end without leaving
    // anything queued.
    std::vector<int16_t> filler(2 * 352000, 5);
    spu_cd_audio_push(filler.data(), 352000);
    ASSERT_EQ(spu_cd_audio_take(filler.data(), 352000), 352000u);
    spu_cd_audio_push(frames_in.data(), 1000);  // positions 352,000..352,799 then 0..199
    spu_cd_snapshot_write(sec.data());
    EXPECT_EQ(get32(sec, 0), 1000u);
    EXPECT_EQ(static_cast<int16_t>(get16(sec, 4)), frames_in[0]);
    // Byte 4 + 4 * 999 + 2 = 4,002 is the right sample of the last frame, the final two bytes of
    // the section.
    EXPECT_EQ(static_cast<int16_t>(get16(sec, 4 + 4 * 999 + 2)), frames_in[1999]);
    ASSERT_EQ(spu_cd_snapshot_read(sec.data(), static_cast<uint32_t>(sec.size())), 1);
    ASSERT_EQ(spu_cd_audio_peek(back.data(), 1000), 1000u);
    EXPECT_EQ(back, frames_in);
    // Count 0 empties it.
    const uint8_t empty[4] = {0, 0, 0, 0};
    EXPECT_EQ(spu_cd_snapshot_read(empty, 4), 1);
    EXPECT_EQ(spu_cd_audio_queued(), 0u);
}

}  // namespace
