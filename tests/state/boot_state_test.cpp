// The machine-state blob on a machine booted from the demo disc: the file format against an
// independent reader, round trips, and the checker's refusals of corrupt, lying and oversized
// blobs (a refused blob must leave the machine exactly as it was).
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/interp/interp.h"
#include "machine/slow_features.h"
#include "gpu/gpu_render.h"
#include "state/snap_ring.h"
#include "gpu/gpu_vram_dirty.h"
#include "machine/cycle_scale.h"
#include "machine/memory.h"
#include "machine/mod_memory.h"
#include "mods/mod_snapshot.h"
#include "spu/spu.h"
#include "core/boot_capture.h"
#include "state/boot_state.h"
#include "base/hash_crc32.h"
#include "support/booted_machine.h"
#include "support/machine_fixture.h"

namespace {

namespace fs = std::filesystem;
using Blob = std::vector<uint8_t>;

// Every save in this fixture is stamped with this BIOS word and entry PC, and the loads are given
// the same pair. A refusal over either therefore comes from a test that changed the blob's header
// word or passed another value.
constexpr uint32_t kBios = 0x1234ABCDu;
constexpr uint32_t kEntry = 0x80010000u;

// Copies through memcpy because a payload can start at any byte offset once a section of odd
// length precedes it. There is no bounds check: the caller must know that four bytes exist at
// `off`.
uint32_t rd32(const Blob& b, size_t off) {
    uint32_t v;
    std::memcpy(&v, &b[off], 4);
    return v;
}
void wr32(Blob& b, size_t off, uint32_t v) { std::memcpy(&b[off], &v, 4); }
void wr64(Blob& b, size_t off, uint64_t v) { std::memcpy(&b[off], &v, 8); }

// One entry of the section table as found in a blob. The payload starts at `head + 16` and runs
// for `length` stored bytes, which for a compressed section is the deflated size including its
// 4-byte size prefix.
struct Section {
    uint32_t id;
    size_t head;  // offset of the 16-byte head
    uint64_t length;
};
// Walks the blob the way the format is laid out: a 36-byte header whose word at offset 28 is the
// section count, then sections packed back to back. It trusts the count and lengths, so give it
// blobs the saver produced and damage them afterwards; a corrupted length would send `pos` past
// the end.
std::vector<Section> sections_of(const Blob& b) {
    std::vector<Section> out;
    size_t pos = 36;
    for (uint32_t i = 0; i < rd32(b, 28); ++i) {
        uint64_t len;
        std::memcpy(&len, &b[pos + 8], 8);
        out.push_back({rd32(b, pos), pos, len});
        // Steps over the 16-byte head and the payload. A first section of 528 bytes, for example,
        // would put the second head at 36 + 16 + 528 = 580.
        pos += 16 + len;
    }
    return out;
}
// Returns the first section with this id as a reference into `s`, so the result is usable only
// while that vector lives.
const Section& find(const std::vector<Section>& s, uint32_t id) {
    for (const Section& x : s)
        if (x.id == id) return x;
    // Throwing makes a test that asks for an absent section fail on the spot instead of patching
    // bytes at a wrong offset.
    throw std::runtime_error("no section");
}

// Saves through the uncompressed in-memory path and copies the result into a vector. The saver
// hands over a C allocation, so it is released with std::free here. Section payloads can be
// patched in place in this form, which is why most of the corruption rows start from it.
Blob raw_blob(CPUState* cpu) {
    uint8_t* d = nullptr;
    size_t n = 0;
    EXPECT_EQ(boot_state_save_buffer_raw(cpu, kBios, kEntry, &d, &n), 1);
    Blob b(d, d + n);
    std::free(d);
    return b;
}

// The same wrapper over the saver that compresses large sections and closes the blob with the
// integrity section. A byte changed in its result no longer matches the checksum unless the test
// recomputes it.
Blob compressed_blob(CPUState* cpu) {
    uint8_t* d = nullptr;
    size_t n = 0;
    EXPECT_EQ(boot_state_save_buffer(cpu, kBios, kEntry, &d, &n), 1);
    Blob b(d, d + n);
    std::free(d);
    return b;
}

// Replaces the payload of the section at `head` (raw) with `payload` and fixes the head.
Blob with_section(const Blob& b, const Section& s, uint32_t flag, const Blob& payload) {
    // Everything before the old head is kept, the new head and payload follow, and the bytes after
    // the old payload are appended unchanged. The section count in the header stays right because
    // one section replaces one. `s` must have been measured on `b` itself, since its offsets are
    // used directly.
    Blob out(b.begin(), b.begin() + static_cast<long>(s.head));
    Blob head(16);
    wr32(head, 0, s.id);
    wr32(head, 4, flag);
    wr64(head, 8, payload.size());
    out.insert(out.end(), head.begin(), head.end());
    out.insert(out.end(), payload.begin(), payload.end());
    out.insert(out.end(), b.begin() + static_cast<long>(s.head + 16 + s.length), b.end());
    return out;
}

// Builds a compressed section payload: a 4-byte word declaring the inflated size, then the zlib
// stream. The declared size is a separate argument so that a test can make it disagree with what
// the stream really inflates to.
Blob deflate_with_prefix(const Blob& raw, uint32_t prefix) {
    uLongf n = compressBound(static_cast<uLong>(raw.size()));
    Blob out(4 + n);
    wr32(out, 0, prefix);
    EXPECT_EQ(compress2(out.data() + 4, &n, raw.data(), static_cast<uLong>(raw.size()), 1), Z_OK);
    // compressBound gave an upper limit; compress2 has since stored the real stream length in `n`,
    // so the slack is cut off. Left in, it would count as part of the section.
    out.resize(4 + n);
    return out;
}

// Everything a refused load must leave alone.
struct MachineView {
    // The three large memories are held as CRCs, and the CPU as raw bytes so that a mismatch can
    // be traced to a single word.
    uint32_t ram, vram, spu;
    Blob cpu;
    bool operator==(const MachineView& o) const {
        return ram == o.ram && vram == o.vram && spu == o.spu && cpu == o.cpu;
    }
};
// Only the first 528 bytes (132 words) of CPUState are compared; fields of the struct beyond them
// do not take part in the equality. The offsets used by the tests, such as word 67 + 31 for GTE
// data register 31, index into this same range.
MachineView view(const CPUState& c) {
    const auto* p = reinterpret_cast<const uint8_t*>(&c);
    return {cvx_test::ram_crc(), cvx_test::vram_crc(), cvx_test::spu_ram_crc(), Blob(p, p + 528)};
}

// Gives each test its own booted machine, already run to point 20, so memories hold real content
// rather than a blank state. Tests may scramble the machine freely, but settings made through free
// functions are put back by the tests themselves.
class BootState : public ::testing::Test {
protected:
    void SetUp() override { m.run_until(20); }
    cvx_test::BootedMachine m;
};

TEST_F(BootState, FileAgreesWithAnIndependentReader) {
    cvx_test::TempDir dir;
    const fs::path file = dir / "s.pst";
    ASSERT_EQ(boot_state_save(&m.cpu, kBios, kEntry, file.c_str()), 1);
    // The saver writes to a name with .tmp appended first; once a save has succeeded, nothing may
    // be left under that name.
    EXPECT_FALSE(fs::exists(file.string() + ".tmp"));

    const std::string reader = std::string(CVX_SOURCE_DIR) + "/tests/state/blob_reader.py";
    std::string json;
    // The inline script prints two lines. The first is magic, version, section count, trailing
    // byte count and the ids in file order. The second counts sections breaking the compression
    // rule: a section is compressed exactly when its size is at least 256 bytes, and its prefix
    // then equals that size. The expected 0 means none breaks it.
    ASSERT_EQ(cvx_test::run_command("python3 " + reader + " " + file.string() +
                                        " | python3 -c 'import json,sys; d=json.load(sys.stdin); "
                                        "print(d[\"magic\"], d[\"version\"], d[\"count\"], d[\"trailing\"], "
                                        "\",\".join(str(s[\"id\"]) for s in d[\"sections\"])); "
                                        "bad=[s for s in d[\"sections\"] if (s[\"compressed\"]==1) != (s[\"size\"]>=256) "
                                        "or (s[\"compressed\"]==1 and s[\"prefix\"]!=s[\"size\"])]; print(len(bad))'",
                                    &json),
              0);
    // A stored blob closes with the integrity section (id 30).
    EXPECT_EQ(json, "BXSP 15 21 0 1,2,3,4,5,6,7,8,9,10,11,12,13,15,16,14,18,21,20,23,30\n0\n");

    // A raw buffer compresses nothing.
    const Blob raw = raw_blob(&m.cpu);
    for (const Section& s : sections_of(raw)) EXPECT_EQ(rd32(raw, s.head + 4), 0u) << "section " << s.id;
    EXPECT_EQ(rd32(raw, 4), 13u);
}

// Compared with the ids of a plain blob, 17 appears after 3 and 19 between 20 and 23. The exact
// order is part of the expectation, so a section added or moved in the saver has to be reflected
// in this list. Section 30 is absent because the blob is raw.
TEST_F(BootState, ModMemoryAndACycleScaleAddTheirSections) {
    ASSERT_NE(psx_mod_memory_alloc(64, 4), 0u);
    psx_guest_cycle_scale_set(2);
    ASSERT_NE(psx_mod_memory_snapshot_bytes(), 0u);
    const Blob b = raw_blob(&m.cpu);
    std::vector<uint32_t> ids;
    for (const Section& x : sections_of(b)) ids.push_back(x.id);
    EXPECT_EQ(ids, (std::vector<uint32_t>{1, 2, 3, 17, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 14, 18, 21, 20, 19, 23}));
    EXPECT_EQ(rd32(b, 4), 13u) << "no mod snapshot section: version 13";
    EXPECT_EQ(boot_state_load_buffer_quiet(b.data(), b.size(), kBios, kEntry, &m.cpu), 1);
    // Both settings are undone after the load, so the machine goes back to its normal cycle scale
    // and holds no mod memory when the test ends.
    psx_guest_cycle_scale_reset();
    psx_mod_memory_reset_session();
}

// Runs once over a raw blob and once over a compressed one. Each round saves, damages RAM, VRAM,
// sound RAM and two CPU fields, then loads and compares with the view taken before the damage.
TEST_F(BootState, RoundTripsRestoreScrambledMemoriesByteForByte) {
    for (int compressed = 0; compressed < 2; ++compressed) {
        const Blob b = compressed ? compressed_blob(&m.cpu) : raw_blob(&m.cpu);
        const MachineView before = view(m.cpu);
        std::mt19937 rng(7);
        uint8_t* ram = memory_get_ram_ptr();
        // The low bit is forced on, so the XOR mask is never zero and each visited byte really
        // changes. A plain random byte would leave about one in 256 as it was. The stride of 97
        // spreads the damage over the whole RAM.
        for (uint32_t i = 0; i < memory_get_ram_bytes(); i += 97) ram[i] ^= static_cast<uint8_t>(rng() | 1);
        std::vector<uint16_t> noise(1024 * 512);
        for (auto& px : noise) px = static_cast<uint16_t>(rng());
        gr_vram_transfer_in(0, 0, 1024, 512, noise.data());
        uint8_t* spu = spu_get_ram_ptr();
        for (uint32_t i = 0; i < spu_get_ram_bytes(); i += 13) spu[i] ^= 0x5A;
        m.cpu.gpr[4] ^= 0xFFFF;
        m.cpu.pc = 0;
        // Guards the test itself: if the scrambling had no effect, the comparisons after the load
        // would pass even for a load that did nothing.
        ASSERT_FALSE(view(m.cpu) == before);

        ASSERT_EQ(boot_state_load_buffer_quiet(b.data(), b.size(), kBios, kEntry, &m.cpu), 1) << compressed;
        const MachineView after = view(m.cpu);
        EXPECT_EQ(after.ram, before.ram);
        EXPECT_EQ(after.vram, before.vram);
        EXPECT_EQ(after.spu, before.spu);
        // GTE data register 31 is not stored: it comes back derived from register 30.
        for (size_t i = 0; i < after.cpu.size(); i += 4) {
            // The GTE data registers start at CPU word 67, so register 31 is word 98, at byte 392
            // of the view. It is left out because the loader recomputes it, and the live value
            // before the save need not equal the derived one.
            if (i / 4 != 67 + 31) {
                EXPECT_EQ(rd32(after.cpu, i), rd32(before.cpu, i)) << "cpu word " << i / 4;
            }
        }
    }
}

// Register 31 counts the leading bits of register 30 that equal its sign bit. 0x00010000 has its
// highest one at bit 16, leaving 15 zeros above it; 0xFFFF0000 begins with 16 ones. A value of all
// zeros or all ones gives the full 32.
TEST_F(BootState, GteLeadingBitCountIsDerivedWhenWritten) {
    const struct {
        uint32_t r30, want;
    } rows[] = {{0, 32}, {0xFFFFFFFFu, 32}, {0x00010000u, 15}, {0xFFFF0000u, 16}};
    for (const auto& r : rows) {
        m.cpu.cop2_data[30] = r.r30;
        // A value the count can never take. If the saver copied the register as it stands, 0xDEAD
        // would show up in the blob instead of the derived count.
        m.cpu.cop2_data[31] = 0xDEAD;
        const Blob b = raw_blob(&m.cpu);
        EXPECT_EQ(rd32(b, find(sections_of(b), 1).head + 16 + (67 + 31) * 4), r.want) << std::hex << r.r30;
    }
}

// The data-write breakpoint follows the loaded DCIC: armed in the state, stores are watched
// even when nothing armed it in this process; unarmed in the state, the watch (and the slow
// path it holds the interpreter on) ends.
TEST_F(BootState, LoadedDcicDecidesTheDataWriteBreakpoint) {
    // Each row saves with one DCIC value and loads over another, so the outcome can be told apart
    // from both the previous arming and a mere default. The last row differs from the first only
    // in bits 31 and 30 of the saved value, and without those the breakpoint stays off.
    struct Case {
        uint32_t saved_dcic, live_dcic;
        int32_t armed_after;
    } cases[] = {{0xCA800000u, 0, 1}, {0, 0xCA800000u, 0}, {0xCA800000u, 0xCA800000u, 1}, {0x0A800000u, 0, 0}};
    for (const Case& c : cases) {
        m.cpu.cop0[7] = c.saved_dcic;
        const Blob b = raw_blob(&m.cpu);
        m.cpu.cop0[7] = c.live_dcic;
        // Writing the register field alone does not move the process-wide watch. Rearming here
        // makes the watch agree with `live_dcic` first, so that a change seen afterwards is the
        // work of the load.
        psx_data_break_rearm(&m.cpu);
        ASSERT_EQ(boot_state_load_buffer_quiet(b.data(), b.size(), kBios, kEntry, &m.cpu), 1);
        EXPECT_EQ(g_psx_data_break_armed, c.armed_after) << std::hex << c.saved_dcic << " over " << c.live_dcic;
        // The armed flag and the slow-path switch must move together. Armed with the switch off,
        // the interpreter could run a path that does not look at stores; the reverse would keep it
        // slow for nothing.
        EXPECT_EQ((psx_slow_features_from_switches() & PSX_SLOW_DATA_BREAK) != 0, c.armed_after != 0);
    }
    // Leaves the breakpoint off in the process-wide state, which outlives this test's CPU.
    m.cpu.cop0[7] = 0;
    psx_data_break_rearm(&m.cpu);
}

// Each row makes one damaged blob from the same good one. Where reasons are given, the header
// check itself must refuse with exactly that text; where they are null, the header check passes
// and the refusal has to come from the load. In both cases the machine must be unchanged
// afterwards.
TEST_F(BootState, RefusedBlobsChangeNothing) {
    const Blob good = raw_blob(&m.cpu);
    const auto secs = sections_of(good);
    struct Row {
        const char* name;
        std::function<Blob()> make;
        const char* reasons;  // expected tokens of the header check, or null when it passes
    };
    const std::vector<Row> rows = {
        {"35 bytes", [&] { return Blob(good.begin(), good.begin() + 35); }, "missing_or_truncated"},
        {"wrong magic and bios",
         [&] {
             Blob b = good;
             // Two header words are wrong at once, and both must be named, separated by a comma
             // and in a fixed order. The wanted magic 50535842 is the text BXSP read as a
             // little-endian word.
             wr32(b, 0, 0x11111111u);
             wr32(b, 8, 0x22222222u);
             return b;
         },
         "magic=11111111(want 50535842),bios=22222222(want 1234ABCD)"},
        {"made under 8 MiB RAM",
         [&] {
             Blob b = good;
             // The layout word at offset 32 is altered by XOR, so the test need not know its
             // value. This mask has to be reported as a RAM size, while the single flipped bit in
             // the next row must give the general layout reason.
             wr32(b, 32, rd32(b, 32) ^ 0x38A1B5C7u);
             return b;
         },
         "main_ram=8MiB(want 2MiB)"},
        {"foreign layout cookie",
         [&] {
             Blob b = good;
             wr32(b, 32, rd32(b, 32) ^ 1u);
             return b;
         },
         "enhancement_memory_layout_or_execution_profile_or_host_provider"},
        {"version 12, other entry",
         [&] {
             Blob b = good;
             // One below the lowest version the reason text lists as accepted, 13. The entry word
             // is changed as well, to show that a bad version does not stop the rest of the header
             // from being reported.
             wr32(b, 4, 12);
             wr32(b, 12, 0x80020000u);
             return b;
         },
         "version=12(want 13..16),entry=80020000(want 80010000)"},
        {"truncated last section", [&] { return Blob(good.begin(), good.end() - 1); }, nullptr},
        {"trailing byte",
         [&] {
             Blob b = good;
             b.push_back(0);
             return b;
         },
         nullptr},
        {"section count 0",
         [&] {
             Blob b = good;
             wr32(b, 28, 0);
             return b;
         },
         nullptr},
        {"section count 257",
         [&] {
             Blob b = good;
             // One more than the 256 sections that the inflate test further down builds, while the
             // blob itself still carries its original sections.
             wr32(b, 28, 257);
             return b;
         },
         nullptr},
        {"compressed flag 2",
         [&] {
             Blob b = good;
             // The head's second word is 0 for a raw payload and 1 for a compressed one; 2 belongs
             // to neither and must be refused rather than read as merely nonzero.
             wr32(b, find(secs, 3).head + 4, 2);
             return b;
         },
         nullptr},
        {"inflated size differs from its prefix",
         [&] {
             const Section& s = find(secs, 3);
             Blob spad(good.begin() + static_cast<long>(s.head + 16), good.begin() + static_cast<long>(s.head + 16 + 1024));
             // The stream now inflates cleanly to 1000 bytes while the prefix still declares 1024,
             // the section's proper length. The length declared is therefore plausible, and only
             // the inflated result shows the mismatch.
             spad.resize(1000);
             return with_section(good, s, 1, deflate_with_prefix(spad, 1024));
         },
         nullptr},
        {"main RAM one word short",
         [&] {
             const Section& s = find(secs, 2);
             // The filler 0xEE also serves the unchanged-machine check: had the loader copied the
             // payload before noticing its length, the RAM CRC would differ.
             return with_section(good, s, 0, Blob(s.length - 4, 0xEE));
         },
         nullptr},
        {"CPU section missing (renamed to an ignored id)",
         [&] {
             Blob b = good;
             // Id 40 is one the loader skips, as the end of this test shows. The bytes stay well
             // formed, so what is tested is the absence of the CPU section and not a parsing
             // error.
             wr32(b, find(secs, 1).head, 40);
             return b;
         },
         nullptr},
        {"interrupt status with bits above the eleven lines",
         [&] {
             Blob b = good;
             // The eleven interrupt lines are bits 0 to 10, and 0x800 is bit 11, the first one
             // above them.
             wr32(b, find(secs, 4).head + 16, 0x800u);
             return b;
         },
         nullptr},
        {"timer mode with reserved bits",
         [&] {
             Blob b = good;
             wr32(b, find(secs, 5).head + 16 + 6, 0x00080000u);
             return b;
         },
         nullptr},
        {"timer toggle state 2",
         [&] {
             Blob b = good;
             wr32(b, find(secs, 5).head + 16 + 24, 2);
             return b;
         },
         nullptr},
        {"load delay armed on r0",
         [&] {
             Blob b = good;
             const size_t p = find(secs, 23).head + 16;
             // Both words are written, 5 with register 0 and 8 with the armed mark, so the row
             // does not depend on whether the booted machine happened to have a load delay pending
             // when it was saved.
             wr32(b, p + 5 * 4, 0);
             wr32(b, p + 8 * 4, 1);
             return b;
         },
         nullptr},
        {"load delay reserved word",
         [&] {
             Blob b = good;
             wr32(b, find(secs, 23).head + 16 + 3 * 4, 1);
             return b;
         },
         nullptr},
        {"CPU timing load index past the table",
         [&] {
             Blob b = good;
             b[find(secs, 20).head + 16 + 8 + 33] = 40;
             return b;
         },
         nullptr},
        {"game-started flag 2",
         [&] {
             Blob b = good;
             b[find(secs, 18).head + 16] = 2;
             return b;
         },
         nullptr},
        {"dirty bitmap larger than the RAM",
         [&] { return with_section(good, find(secs, 14), 0, Blob(find(secs, 14).length + 4, 0)); },
         nullptr},
        {"second load-delay section",
         [&] {
             Blob b = good;
             const Section& s = find(secs, 23);
             Blob copy(b.begin() + static_cast<long>(s.head), b.begin() + static_cast<long>(s.head + 16 + s.length));
             b.insert(b.end(), copy.begin(), copy.end());
             // Raising the count makes the copy a counted section. Without this the blob would be
             // refused for trailing bytes, and the duplicate rule would go untested.
             wr32(b, 28, rd32(b, 28) + 1);
             return b;
         },
         nullptr},
        {"version 13 carrying a mod snapshot section",
         [&] {
             Blob b = good;
             Blob head(16);
             // The rest of the head is zero, so this is an empty, uncompressed section with id 22.
             // The version word stays 13, and that combination is what must be refused.
             wr32(head, 0, 22);
             b.insert(b.end(), head.begin(), head.end());
             wr32(b, 28, rd32(b, 28) + 1);
             return b;
         },
         nullptr},
    };
    for (const Row& r : rows) {
        const Blob b = r.make();
        char reasons[256];
        const int verdict = boot_state_check_buffer(b.data(), b.size(), kBios, kEntry, reasons, sizeof reasons);
        // Asking without a reasons buffer must give the same verdict, so callers that only want
        // yes or no can pass null and zero.
        EXPECT_EQ(verdict, boot_state_check_buffer(b.data(), b.size(), kBios, kEntry, nullptr, 0)) << r.name;
        if (r.reasons) {
            EXPECT_EQ(verdict, 0) << r.name;
            EXPECT_STREQ(reasons, r.reasons) << r.name;
        } else {
            EXPECT_EQ(verdict, 1) << r.name << ": " << reasons;
        }
        const MachineView before = view(m.cpu);
        // Loaded even when the header check has already refused, because a caller may skip that
        // check and the load has to hold up without it.
        EXPECT_EQ(boot_state_load_buffer(b.data(), b.size(), kBios, kEntry, &m.cpu), 0) << r.name;
        EXPECT_TRUE(view(m.cpu) == before) << r.name << " changed the machine";
    }
    // The unchanged blob still loads, and a section with an unknown id is skipped.
    Blob extra = good;
    Blob head(16);
    wr32(head, 0, 40);
    wr64(head, 8, 3);
    extra.insert(extra.end(), head.begin(), head.end());
    extra.insert(extra.end(), {1, 2, 3});
    // The count covers the added section of id 40, whose head and three payload bytes now end the
    // blob. The loader must step over it by its length alone.
    wr32(extra, 28, rd32(extra, 28) + 1);
    EXPECT_EQ(boot_state_load_buffer(extra.data(), extra.size(), kBios, kEntry, &m.cpu), 1);
}

// The CRC-32 of `n` bytes, for rebuilding an integrity section by hand.
uint32_t crc_of(const Blob& b, size_t n) { return static_cast<uint32_t>(crc32(0L, b.data(), static_cast<uInt>(n))); }

// Covers blobs as they are written to files. The rows compare a dry run with a real load, and
// check which reason wins when a blob could be refused on several grounds.
TEST_F(BootState, StoredBlobsAreCheckedWholeBeforeAnythingIsApplied) {
    cvx_test::TempDir dir;
    const fs::path file = dir / "s.pst";
    ASSERT_EQ(boot_state_save(&m.cpu, kBios, kEntry, file.c_str()), 1);
    const Blob good = cvx_test::read_file(file);
    const auto secs = sections_of(good);
    ASSERT_EQ(secs.back().id, 30u);
    // The integrity section takes the last 20 bytes: a 16-byte head and the 4-byte CRC. The
    // checksum covers the blob up to that head, so header words and all earlier sections are
    // included while the section itself is not.
    ASSERT_EQ(rd32(good, good.size() - 4), crc_of(good, good.size() - 20));
    // A version-13 file as older builds wrote them: the same sections without the integrity one.
    Blob old(good.begin(), good.end() - 20);
    wr32(old, 4, 13);
    // Cutting off the section also means lowering the count by one. Otherwise the loader would
    // look for a 21st section and call this older form truncated.
    wr32(old, 28, rd32(old, 28) - 1);
    const size_t timers = find(secs, 5).head + 16;  // a small section, stored uncompressed

    struct Row {
        const char* name;
        std::function<Blob()> make;
        const char* reason;  // start of the refusal; null: the blob loads
    };
    const std::vector<Row> rows = {
        {"intact", [&] { return good; }, nullptr},
        {"version 13 without the check", [&] { return old; }, nullptr},
        {"flipped byte in a stored section",
         [&] {
             Blob b = good;
             b[timers + 1] ^= 0x01;
             return b;
         },
         "checksum mismatch"},
        {"flipped byte in a compressed section",
         [&] {
             Blob b = good;
             // This byte lies inside the compressed RAM stream. The checksum has to catch it
             // first; the same damage in the blob without a checksum, further down, is instead
             // reported by section number and id.
             b[find(secs, 2).head + 16 + 100] ^= 0x40;
             return b;
         },
         "checksum mismatch"},
        {"flipped checksum", [&] { Blob b = good; b.back() ^= 0x80; return b; }, "checksum mismatch"},
        {"truncated by a byte", [&] { return Blob(good.begin(), good.end() - 1); }, "truncated: section 21 (id 30)"},
        {"truncated to half",
         [&] { return Blob(good.begin(), good.begin() + static_cast<long>(good.size() / 2)); },
         "truncated: section"},
        {"trailing bytes",
         [&] {
             Blob b = good;
             b.insert(b.end(), {0, 0, 0});
             return b;
         },
         "trailing_bytes=3"},
        {"version 15 without its integrity section",
         [&] {
             Blob b = old;
             // Changing only the version word of the older form claims a format that must end in
             // an integrity section, so its absence is itself a reason to refuse.
             wr32(b, 4, 15);
             return b;
         },
         "integrity section missing"},
        {"old file damaged in a compressed section",
         [&] {
             Blob b = old;
             b[find(secs, 2).head + 16 + 100] ^= 0x40;
             return b;
         },
         "section 2 (id 2) is damaged"},
        {"old file with a timer value this build refuses",
         [&] {
             Blob b = old;
             // The same toggle value of 2 that is refused in the raw blob above. The data is
             // intact here, so the message must speak of refused values and not of damage.
             wr32(b, timers + 24, 2);
             return b;
         },
         "section 5 (id 5) holds values this build refuses"},
        {"huge section length",
         [&] {
             Blob b = old;
             wr64(b, find(secs, 2).head + 8, 0xFFFFFFFFFFull);
             return b;
         },
         "truncated: section 2 (id 2) declares"},
        {"wrong magic", [&] { Blob b = old; wr32(b, 0, 0x58585858u); return b; }, "magic=58585858"},
        // Every header word of a stored blob lies under its checksum, and is checked before any
        // is acted on: a changed one reads as damage, not as another BIOS or build.
        {"stored blob: huge section length",
         [&] {
             Blob b = good;
             wr64(b, find(secs, 2).head + 8, 0xFFFFFFFFFFull);
             return b;
         },
         "checksum mismatch"},
        {"stored blob: wrong magic", [&] { Blob b = good; wr32(b, 0, 0x58585858u); return b; }, "checksum mismatch"},
        {"stored blob: version word set to 13", [&] { Blob b = good; wr32(b, 4, 13); return b; }, "checksum mismatch"},
        {"stored blob: BIOS word changed", [&] { Blob b = good; wr32(b, 8, rd32(b, 8) ^ 1); return b; },
         "checksum mismatch"},
        {"stored blob: layout word changed", [&] { Blob b = good; wr32(b, 32, rd32(b, 32) ^ 1); return b; },
         "checksum mismatch"},
        {"stored blob: version set to 13 and the checksum made to match",
         [&] {
             Blob b = good;
             wr32(b, 4, 13);
             // Recomputed after the version word is changed, since that word lies in the covered
             // range. The checksum now agrees, and the blob must still be refused because a
             // version 13 blob may not hold an integrity section.
             wr32(b, b.size() - 4, crc32_compute(b.data(), b.size() - 20));
             return b;
         },
         "the file is damaged: version 13 carries no checksum"},
    };
    for (const Row& r : rows) {
        const Blob b = r.make();
        char why[256];
        const int verdict = boot_state_verify_buffer(b.data(), b.size(), kBios, kEntry, why, sizeof why);
        const MachineView before = view(m.cpu);
        // The load must reach the verdict of the dry run for every row. Menus or tools that ask
        // first would otherwise offer a state that then fails, or hide one that works.
        const int loaded = boot_state_load_buffer(b.data(), b.size(), kBios, kEntry, &m.cpu);
        EXPECT_EQ(loaded, verdict) << r.name << ": the dry run and the load disagree";
        if (!r.reason) {
            EXPECT_EQ(verdict, 1) << r.name << ": " << why;
            EXPECT_STREQ(boot_state_last_reject(), "") << r.name;
            continue;
        }
        EXPECT_EQ(verdict, 0) << r.name;
        // rfind with position 0 tests for a prefix, because several messages go on with sizes that
        // depend on the machine's content. The stored last reject, by contrast, must equal the
        // full text of the dry run.
        EXPECT_EQ(std::string(why).rfind(r.reason, 0), 0u) << r.name << ": " << why;
        EXPECT_STREQ(boot_state_last_reject(), why) << r.name;
        EXPECT_TRUE(view(m.cpu) == before) << r.name << " changed the machine";
    }

    // Any single bit flipped anywhere in a stored blob is refused.
    std::mt19937 rng(1234);
    // The verify call returns 1 for an accepted blob, so the sum counts flips that slipped through
    // and must stay 0. The generator's seed is fixed, which makes a failing position come up again
    // on the next run.
    int loaded = 0;
    for (int i = 0; i < 60; ++i) {
        Blob b = good;
        const size_t at = rng() % b.size();
        b[at] ^= static_cast<uint8_t>(1u << (rng() % 8));
        loaded += boot_state_verify_buffer(b.data(), b.size(), kBios, kEntry, nullptr, 0);
    }
    EXPECT_EQ(loaded, 0);
    // Compressed buffers (replay anchors) carry the check as well; raw in-memory blobs do not.
    const Blob anchor = compressed_blob(&m.cpu);
    EXPECT_EQ(rd32(anchor, 4), 15u);
    EXPECT_EQ(rd32(anchor, anchor.size() - 4), crc_of(anchor, anchor.size() - 20));
    EXPECT_EQ(rd32(raw_blob(&m.cpu), 4), 13u);
}

// A stored blob names the disc it was saved on; one of another disc is refused whatever the
// session, while one without the section (older files) loads anywhere it did before.
TEST_F(BootState, StoredBlobsCarryTheirDiscAndLoadOnlyOnIt) {
    constexpr uint32_t kDisc = 0x9d87713du, kOther = 0x0badf00du;
    // The disc identity is process-wide. Clearing it in a destructor also covers the early return
    // of a failed ASSERT, which would otherwise leave later tests tagging their blobs with this
    // disc.
    struct IdentityReset {
        ~IdentityReset() { boot_state_set_disc_identity(0); }
    } reset;
    boot_state_set_disc_identity(kDisc);
    cvx_test::TempDir dir;
    const fs::path file = dir / "s.pst";
    ASSERT_EQ(boot_state_save(&m.cpu, kBios, kEntry, file.c_str()), 1);
    const Blob tagged = cvx_test::read_file(file);
    const auto secs = sections_of(tagged);
    ASSERT_GE(secs.size(), 2u);
    // Just before the integrity section, which covers it.
    const Section& id = secs[secs.size() - 2];
    ASSERT_EQ(id.id, 27u);
    EXPECT_EQ(rd32(tagged, id.head + 4), 0u) << "stored uncompressed";
    EXPECT_EQ(id.length, 4u);
    EXPECT_EQ(rd32(tagged, id.head + 16), kDisc);
    EXPECT_EQ(rd32(tagged, tagged.size() - 4), crc_of(tagged, tagged.size() - 20));
    // In-memory blobs (rollback copies, rewind) never carry it.
    for (const Section& s : sections_of(raw_blob(&m.cpu))) EXPECT_NE(s.id, 27u);
    EXPECT_EQ(find(sections_of(compressed_blob(&m.cpu)), 27).length, 4u) << "replay anchors are stored blobs";

    // The same blob without the section, as files saved before it existed.
    Blob untagged(tagged.begin(), tagged.begin() + static_cast<long>(id.head));
    {
        // The integrity section is moved up behind the sections before the identity. The count is
        // lowered next and the checksum computed last, because the count is one of the words it
        // covers.
        Blob integrity(tagged.end() - 20, tagged.end());
        untagged.insert(untagged.end(), integrity.begin(), integrity.end());
        wr32(untagged, 28, rd32(tagged, 28) - 1);
        wr32(untagged, untagged.size() - 4, crc_of(untagged, untagged.size() - 20));
    }
    Blob doubled = tagged;  // a second identity section
    {
        // The 20 bytes are the 16-byte head and the 4-byte identity. With the count and checksum
        // brought into line, the repeated section is the one thing left for the loader to object
        // to.
        Blob extra(tagged.begin() + static_cast<long>(id.head), tagged.begin() + static_cast<long>(id.head + 20));
        doubled.insert(doubled.begin() + static_cast<long>(id.head), extra.begin(), extra.end());
        wr32(doubled, 28, rd32(tagged, 28) + 1);
        wr32(doubled, doubled.size() - 4, crc_of(doubled, doubled.size() - 20));
    }

    // The session value 0 stands for having no identity. The rule the rows spell out is one-sided:
    // a blob with an identity needs an equal one in the session, while a blob without one is
    // accepted under either.
    const struct {
        const char* name;
        const Blob* blob;
        uint32_t session;
        const char* reason;  // null: loads
    } rows[] = {
        {"its own disc", &tagged, kDisc, nullptr},
        {"another disc", &tagged, kOther,
         "the state was saved on another disc (it carries disc identity id9d87713d, this disc is id0badf00d)"},
        {"a session without an identity", &tagged, 0,
         "the state was saved on another disc (it carries disc identity id9d87713d, this disc has none)"},
        {"an old file on a disc with an identity", &untagged, kOther, nullptr},
        {"an old file without one", &untagged, 0, nullptr},
        {"two identities", &doubled, kDisc, "section id 27 (the disc identity) is malformed"},
    };
    for (const auto& r : rows) {
        // The identity is compared with the session's current value at check time, so it has to be
        // set before both the dry run and the load.
        boot_state_set_disc_identity(r.session);
        char why[256];
        const int verdict = boot_state_verify_buffer(r.blob->data(), r.blob->size(), kBios, kEntry, why, sizeof why);
        const MachineView before = view(m.cpu);
        EXPECT_EQ(boot_state_load_buffer(r.blob->data(), r.blob->size(), kBios, kEntry, &m.cpu), verdict) << r.name;
        if (!r.reason) {
            EXPECT_EQ(verdict, 1) << r.name << ": " << why;
            continue;
        }
        EXPECT_EQ(verdict, 0) << r.name;
        EXPECT_STREQ(why, r.reason) << r.name;
        EXPECT_STREQ(boot_state_last_reject(), r.reason) << r.name;
        EXPECT_TRUE(view(m.cpu) == before) << r.name << " changed the machine";
    }
}

// Two discs' boot executables mostly start at different PCs: the identity a stored blob carries
// is read before the entry word, so another disc's state is named as such by the header check
// too (the menus, the slot loads and the debug server's status take their words from it), and
// the state of this disc loads whatever entry PC the session was configured with.
TEST_F(BootState, AnotherDiscIsNamedBeforeTheEntryWord) {
    // The second entry PC is 0x800102CC, close to the real one but not equal, so a comparison of
    // the entry word is bound to notice it.
    constexpr uint32_t kDisc = 0x9d87713du, kOther = 0x0badf00du, kOtherEntry = kEntry + 0x2CCu;
    struct IdentityReset {
        ~IdentityReset() { boot_state_set_disc_identity(0); }
    } reset;
    boot_state_set_disc_identity(kDisc);
    cvx_test::TempDir dir;
    const fs::path file = dir / "s.pst";
    ASSERT_EQ(boot_state_save(&m.cpu, kBios, kEntry, file.c_str()), 1);
    const Blob tagged = cvx_test::read_file(file);
    // A raw blob carries no disc identity, which makes it the control: with nothing to identify
    // the disc by, the entry word decides again.
    const Blob untagged = raw_blob(&m.cpu);
    const struct {
        const char* name;
        const Blob* blob;
        uint32_t session_disc, session_entry;
        const char* reason;  // null: passes
    } rows[] = {
        {"another disc and entry", &tagged, kOther, kOtherEntry,
         "the state was saved on another disc (it carries disc identity id9d87713d, this disc is id0badf00d)"},
        {"another disc, other BIOS too", &tagged, kOther, kOtherEntry,
         "the state was saved on another disc (it carries disc identity id9d87713d, this disc is id0badf00d)"},
        {"its disc, another configured entry", &tagged, kDisc, kOtherEntry, nullptr},
        {"no identity, another entry", &untagged, kOther, kOtherEntry, "entry=80010000(want 800102CC)"},
    };
    for (const auto& r : rows) {
        boot_state_set_disc_identity(r.session_disc);
        // The row's name selects the BIOS word: a name containing BIOS is checked against kBios +
        // 1. Renaming a row can therefore change what it tests. The expected text for that row
        // still names only the disc, since the identity comes first.
        const uint32_t bios = std::strstr(r.name, "BIOS") ? kBios + 1 : kBios;
        char why[256];
        const int header = boot_state_check_buffer(r.blob->data(), r.blob->size(), bios, r.session_entry, why, sizeof why);
        EXPECT_EQ(header, r.reason ? 0 : 1) << r.name << ": " << why;
        if (r.reason) {
            EXPECT_STREQ(why, r.reason) << r.name;
            // The message text is also sorted into a numeric kind: 3 for a state of another disc,
            // 2 for the entry mismatch. Rewording a message can therefore change its kind.
            EXPECT_EQ(boot_state_refusal_kind(why), std::strstr(r.reason, "another disc") ? 3 : 2) << r.name;
        }
    }
}

// The reverse of the 8 MiB row above, made by really switching the machine's RAM size. Requesting
// and applying are two separate steps, both when switching to 8 MiB and when going back. The final
// check shows that the blob was fine all along.
TEST_F(BootState, ABlobOfTheOtherRamSizeNamesBothSizes) {
    const Blob small = raw_blob(&m.cpu);
    psx_mod_set_main_ram_8mb(1);
    psx_ram_apply_size_request();
    char reasons[128];
    EXPECT_EQ(boot_state_check_buffer(small.data(), small.size(), kBios, kEntry, reasons, sizeof reasons), 0);
    EXPECT_STREQ(reasons, "main_ram=2MiB(want 8MiB)");
    EXPECT_EQ(boot_state_load_buffer(small.data(), small.size(), kBios, kEntry, &m.cpu), 0);
    psx_ram_reset_size_request();
    psx_ram_apply_size_request();
    EXPECT_EQ(boot_state_check_buffer(small.data(), small.size(), kBios, kEntry, reasons, sizeof reasons), 1);
}

// Limits how much memory a load will spend on inflating. A 64 MiB run of zeros deflates to a tiny
// fraction of its size, so a small blob can declare enormous contents: 256 such sections add up to
// 16 GiB.
TEST_F(BootState, InflateBombsAreRefusedWithinTheBudget) {
    const Blob good = raw_blob(&m.cpu);
    const Blob zeros(64u * 1024u * 1024u, 0);
    const Blob bomb = deflate_with_prefix(zeros, static_cast<uint32_t>(zeros.size()));
    // Takes over the header of a valid blob so that its magic, BIOS, entry and layout words pass,
    // leaving the appended sections to decide the outcome.
    auto header_with = [&](uint32_t count) {
        Blob b(good.begin(), good.begin() + 36);
        wr32(b, 28, count);
        return b;
    };
    auto append = [&](Blob& b, uint32_t id, const Blob& payload) {
        Blob head(16);
        wr32(head, 0, id);
        wr32(head, 4, 1);
        wr64(head, 8, payload.size());
        b.insert(b.end(), head.begin(), head.end());
        b.insert(b.end(), payload.begin(), payload.end());
    };
    // 256 sections each declaring 64 MiB (ids of sections without a fixed length).
    Blob many = header_with(256);
    // Alternates between two ids whose sections have no fixed length, so the sizes cannot be
    // turned down by a simple length comparison.
    for (int i = 0; i < 256; ++i) append(many, (i & 1) ? 9 : 21, bomb);
    // A real machine blob followed by an ignored id declaring 64 MiB.
    Blob ignored = good;
    append(ignored, 40, bomb);
    wr32(ignored, 28, rd32(ignored, 28) + 1);
    // A fixed-length section declaring more than its length.
    Blob oversized = header_with(1);
    append(oversized, 1, bomb);

    // The limits differ by case. The first allows one 64 MiB section's worth in total. In the
    // second the unknown section must be passed over without inflating it, so the blob still
    // loads. In the third the declared size is already wrong for a fixed-length section, and not
    // one byte may be inflated.
    const struct {
        const char* name;
        const Blob* blob;
        int loads;
        uint64_t max_inflated;
    } rows[] = {{"256 x 64 MiB", &many, 0, 64u * 1024u * 1024u},
                {"ignored id of 64 MiB", &ignored, 1, good.size()},
                {"CPU section declaring 64 MiB", &oversized, 0, 0}};
    for (const auto& r : rows) {
        EXPECT_EQ(boot_state_load_buffer(r.blob->data(), r.blob->size(), kBios, kEntry, &m.cpu), r.loads) << r.name;
        EXPECT_LE(boot_state_last_inflated_bytes(), r.max_inflated) << r.name;
    }
}

TEST_F(BootState, AFailedFileWriteKeepsThePreviousFile) {
    cvx_test::TempDir dir;
    const fs::path file = dir / "slot.pst";
    ASSERT_EQ(boot_state_save(&m.cpu, kBios, kEntry, file.c_str()), 1);
    const Blob first = cvx_test::read_file(file);
    // A folder standing at the temporary's name makes the second write fail (root ignores
    // folder permissions, so this is the failure a test can force).
    fs::create_directory(file.string() + ".tmp");
    // Changes the state between the saves. Had the second save gone through, its file would differ
    // from the first, so the comparison below would reveal it.
    m.cpu.gpr[9] ^= 1;
    EXPECT_EQ(boot_state_save(&m.cpu, kBios, kEntry, file.c_str()), 0);
    EXPECT_EQ(cvx_test::read_file(file), first);
    fs::remove(file.string() + ".tmp");
    // A temporary name of 1024 characters or more fails before anything is created.
    const std::string long_path = (dir / std::string(1020, 'a')).string();
    // The name alone has 1020 characters, and .tmp brings it to 1024 before the folder part is
    // counted.
    EXPECT_EQ(boot_state_save(&m.cpu, kBios, kEntry, long_path.c_str()), 0);
    // The single remaining entry is slot.pst, so neither failed save left a partial or temporary
    // file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST_F(BootState, BootCaptureWritesOnceWhenArmed) {
    cvx_test::TempDir dir;
    const fs::path file = dir / "boot.pst";
    boot_state_trigger_capture(&m.cpu);  // nothing armed: nothing happens
    EXPECT_FALSE(fs::exists(file));
    boot_state_set_capture(file.c_str(), kBios, kEntry);
    boot_state_trigger_capture(&m.cpu);
    ASSERT_TRUE(fs::exists(file));
    const Blob b = cvx_test::read_file(file);
    EXPECT_EQ(boot_state_check_buffer(b.data(), b.size(), kBios, kEntry, nullptr, 0), 1);
    // The file is removed before the second trigger; if it were left in place, a second write
    // could not be told from the first.
    fs::remove(file);
    boot_state_trigger_capture(&m.cpu);
    EXPECT_FALSE(fs::exists(file)) << "the capture disarms after one write";
}

// The caller owns the buffer and passes its address, capacity and length back in for the next
// capture. A null buffer must come with capacity 0; null with a capacity of 16 is refused, and the
// length, preset to 99, must be cleared to 0.
TEST_F(BootState, CaptureRawRecyclesTheCallersBuffer) {
    uint8_t* data = nullptr;
    size_t cap = 16, len = 99;
    EXPECT_EQ(boot_state_capture_raw(&m.cpu, kBios, kEntry, &data, &cap, &len), 0) << "null buffer with a capacity";
    EXPECT_EQ(len, 0u);
    cap = 0;
    ASSERT_EQ(boot_state_capture_raw(&m.cpu, kBios, kEntry, &data, &cap, &len), 1);
    // Capacity grows in steps of 64 KiB, which leaves room for captures that differ a little in
    // size.
    EXPECT_EQ(cap % 65536, 0u);
    uint8_t* first = data;
    ASSERT_EQ(boot_state_capture_raw(&m.cpu, kBios, kEntry, &data, &cap, &len), 1);
    EXPECT_EQ(data, first) << "a second capture of the same size reuses the buffer";
    EXPECT_EQ(boot_state_load_buffer_quiet(data, len, kBios, kEntry, &m.cpu), 1);
    std::free(data);
}

// Rewind's captures with VRAM dirty-row tracking on: a ring buffer handed back for the next
// capture takes only the rows drawn since its blob was made, and every blob's VRAM is still the
// whole VRAM of its moment, through guest drawing, single-pixel writes, a load from the ring (after
// which the mirror follows the loaded VRAM) and the tracking turned off and on again.
TEST_F(BootState, RingCapturesWithDirtyRowsHoldTheWholeVram) {
    gpu_vram_dirty_set_tracking(1);
    // With three places and sixteen captures, buffers are handed back for reuse from early on. A
    // reused buffer still holds the VRAM of an older moment, and the rows taken must cover
    // whatever was drawn since then.
    RbeSnapRing* ring = rbe_snap_ring_create(3);
    ASSERT_NE(ring, nullptr);
    Blob now(1024u * 512u * 2u);
    uint32_t fewer = 0;
    for (uint32_t tick = 1; tick <= 16; ++tick) {
        SCOPED_TRACE(tick);
        m.run_until(20 + tick);
        // Writes one pixel per tick at a different row and column, 37 across and 29 down for tick
        // 1. This catches single-pixel writes that do not mark their row, even when the guest
        // draws nothing there.
        gr_vram_write(static_cast<int>(tick * 37 % 1024), static_cast<int>(tick * 29 % 512), static_cast<uint16_t>(tick));
        if (tick == 9) {
            size_t n = 0;
            // At tick 9 the ring holds ticks 6, 7 and 8, so tick 7 is still there. Loading it
            // replaces the live VRAM as a whole, and the next capture must not rely on rows
            // recorded before the load.
            const uint8_t* older = rbe_snap_ring_peek(ring, tick - 2, &n);
            ASSERT_NE(older, nullptr);
            ASSERT_EQ(boot_state_load_buffer_quiet(older, n, kBios, kEntry, &m.cpu), 1);
        }
        if (tick == 12) {
            // Drawing that happens with tracking off goes unrecorded, so after a restart the old
            // row marks cannot vouch for what a reused buffer contains.
            gpu_vram_dirty_set_tracking(0);
            gpu_vram_dirty_set_tracking(1);
        }
        ASSERT_EQ(psx_capture_ring_save(ring, tick, &m.cpu, kBios, kEntry), 1);
        if (boot_state_last_vram_payload_rows() < 512) ++fewer;
        size_t n = 0;
        const uint8_t* p = rbe_snap_ring_peek(ring, tick, &n);
        ASSERT_NE(p, nullptr);
        const Blob blob(p, p + n);
        const Section& v = find(sections_of(blob), BS_SEC_VRAM);
        ASSERT_EQ(v.length, now.size());
        // Reads the live VRAM independently of the capture path, so the blob is compared with the
        // actual picture and not with the dirty-row bookkeeping.
        gr_vram_transfer_out(0, 0, 1024, 512, reinterpret_cast<uint16_t*>(now.data()));
        EXPECT_TRUE(std::equal(now.begin(), now.end(), blob.begin() + static_cast<long>(v.head + 16)));
    }
    // The content comparison would also pass if every capture copied all 512 rows. This asks that
    // at least 4 of the 16 really took the shorter way.
    EXPECT_GE(fewer, 4u) << "handed-back buffers took only the rows drawn since";
    rbe_snap_ring_destroy(ring);
    gpu_vram_dirty_set_tracking(0);
}

// A plugin's own state travels in the blob's mod snapshot section and comes back on load; a
// machine whose provider set differs refuses the blob.
std::vector<uint8_t> g_plugin_state{1, 2, 3, 4, 5, 6, 7};
// The provider callbacks are lambdas without captures, so what they read and record has to live at
// namespace scope.
std::vector<uint8_t> g_plugin_seen;
int g_loaded_notices = 0;
int snapshot_mod_active(const char* id) { return std::string(id) == "snap-mod" || std::string(id) == "snap-mod2"; }

TEST_F(BootState, ModSnapshotRecordsTravelInTheBlob) {
    CorvantixV4::mod_snapshot_reset_for_tests(snapshot_mod_active);
    const psx_mod_snapshot_provider p{
        0x51,
        [] { return static_cast<uint32_t>(g_plugin_state.size()); },
        [](uint8_t* d, uint32_t n) { return std::memcpy(d, g_plugin_state.data(), n), 1; },
        [](const uint8_t*, uint32_t n) { return n == 7 ? 1 : 0; },
        [](const uint8_t* d, uint32_t n) { g_plugin_seen.assign(d, d + n); },
        nullptr};
    // The second provider differs in its tag and in a read callback that drops its data, so
    // `g_plugin_seen` can be filled only by the first one. It is registered first, under the
    // longer id.
    psx_mod_snapshot_provider q = p;
    q.tag = 0x52;
    q.read = [](const uint8_t*, uint32_t) {};
    ASSERT_EQ(psx_mod_register_snapshot_provider("snap-mod2", &q), 1);
    ASSERT_EQ(psx_mod_register_snapshot_provider("snap-mod", &p), 1);
    ASSERT_EQ(psx_mod_register_snapshot_loaded_observer("snap-mod", [](const uint8_t*, size_t) { ++g_loaded_notices; }), 1);
    g_loaded_notices = 0;
    for (int compressed = 0; compressed < 2; ++compressed) {
        const Blob b = compressed ? compressed_blob(&m.cpu) : raw_blob(&m.cpu);
        // Worked out, this is 16 + 2 * 28 - 1 = 71 bytes. Each record counts 12 bytes, the mod's
        // id and 7 bytes of state; the ids have 9 and 8 characters, and the -1 accounts for the
        // shorter one.
        if (!compressed) EXPECT_EQ(find(sections_of(b), 22).length, 16u + 2 * (12 + 9 + 7) - 1);
        // Emptied before each load, so that the second round cannot pass on what the first one
        // left.
        g_plugin_seen.clear();
        ASSERT_EQ(boot_state_load_buffer(b.data(), b.size(), kBios, kEntry, &m.cpu), 1) << compressed;
        EXPECT_EQ(g_plugin_seen, g_plugin_state) << compressed;
    }
    // One notice for each of the two loads, raw and compressed. Saving and checking must not
    // trigger the observer.
    EXPECT_EQ(g_loaded_notices, 2);
    const Blob b = raw_blob(&m.cpu);
    // Without the providers the stored cookie no longer matches.
    CorvantixV4::mod_snapshot_reset_for_tests([](const char*) { return 0; });
    EXPECT_EQ(boot_state_check_buffer(b.data(), b.size(), kBios, kEntry, nullptr, 0), 0);
    CorvantixV4::mod_snapshot_reset_for_tests(nullptr);
    const Blob plain = raw_blob(&m.cpu);
    EXPECT_EQ(boot_state_load_buffer_quiet(plain.data(), plain.size(), kBios, kEntry, &m.cpu), 1);
}

}  // namespace
