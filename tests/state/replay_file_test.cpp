// Replay files: write → read round trips, every structural refusal of the reader on a small
// fixture, the writer's own checks, run-length folding at the limits, and checkpoints.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <utility>
#include <string>
#include <vector>

#include "base/host_sha256.h"
#include "base/hash_crc32.h"
#include "base/hash_sha256.h"
#include "state/replay_checkpoint.h"
#include "state/replay_code_text.h"
#include "state/replay_file.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The build text is 40 hex digits, and the writer refuses a shorter one. The digest bytes run from
// 0 to 31 * 7 = 217, so they all differ and a shifted copy would show.
ReplayIdentity identity() {
    ReplayIdentity id{};
    std::snprintf(id.build, sizeof id.build, "%s", "0123456789abcdef0123456789abcdef01234567");
    std::snprintf(id.serial, sizeof id.serial, "%s", "TKQZ-60519");
    std::snprintf(id.bios, sizeof id.bios, "%s", "openbios");
    std::snprintf(id.boot_mode, sizeof id.boot_mode, "%s", "hle");
    id.digest_kind = 2;
    for (int i = 0; i < 32; ++i) id.digest[i] = static_cast<uint8_t>(i * 7);
    return id;
}

// A small valid replay and everything it points at.
struct Fixture {
    // The contents in c point into the members of this same object. A test can therefore change
    // end, id or digests after construction and the writer sees it, but a copied Fixture would
    // still point at the one it was copied from.
    ReplayIdentity id = identity();
    std::vector<ReplayFrameInput> frames;
    ReplayCheckpoint end{};
    Bytes cards = Bytes(REPLAY_CARD_BYTES, 0xC3);  // slot 2 only
    // 1001 is not a multiple of four, so this entry needs three padding bytes in the file.
    Bytes anchor = Bytes(1001, 0xA7);
    std::vector<ReplayStateDigest> digests;
    ReplayFileContents c;

    // With the default 130 frames, the buttons change once, at frame 60, which gives runs of 60
    // and 70 equal frames.
    explicit Fixture(bool power_on, uint32_t n = 130) {
        for (uint32_t i = 0; i < n; ++i)
            frames.push_back({static_cast<uint16_t>(i < 60 ? 0xFFFF : 0xBFFF), {0x80, 0x81, 0x82, 0x83}});
        // The end checkpoint must carry the frame count; the writer refuses any other value with
        // "END checkpoint frame".
        end.frame = n;
        end.cycle = 0x123456789ull;
        for (int i = 0; i < 32; ++i) end.ram_sha256[i] = static_cast<uint8_t>(0xF0 ^ i);
        for (uint32_t p = 0; p < REPLAY_PAGE_COUNT; ++p) end.page_hash[p] = 0x1000000000000000ull + p;
        // Each row is a frame followed by four digest words, and the frames must rise from row to
        // row.
        digests = {{0, 1, 2, 3, 4}, {60, 5, 6, 7, 8}, {120, 9, 10, 11, 12}};
        c.identity = &id;
        c.frames = frames.data();
        c.frame_count = n;
        c.end_checkpoint = &end;
        // A replay starts either from power-on with memory cards or from an anchor. The writer
        // refuses contents that give both, so each branch fills in its own half.
        if (power_on) {
            c.power_on = 1;
            c.cards = cards.data();
            c.card_mask = 2;
        } else {
            c.anchor = anchor.data();
            c.anchor_length = anchor.size();
        }
        c.settings = "cd_speed=1\nmods=none\n";
        c.product = "codegen=f401f067\nplatform=linux-x64\n";
        // The digest is the SHA-256 of no bytes at all, which matches a count of 0.
        c.code_set = "count=0\ndigest=e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855\n";
        c.code_log = "0 A -\n0 K -\n";
        c.digests = digests.data();
        c.digest_count = static_cast<uint32_t>(digests.size());
    }
};

// Writes through a temporary stream and returns the bytes (or the writer's error).
const char* write_bytes(const ReplayFileContents& c, Bytes* out) {
    std::FILE* f = std::tmpfile();
    const char* err = replay_file_write(f, &c);
    std::fflush(f);
    // The stream position after the write is taken as the file size, so the writer has to leave
    // the stream at its end. If it refused before writing anything, the position is 0 and the
    // result is an empty vector, which the writer's test relies on.
    out->resize(static_cast<size_t>(std::ftell(f)));
    std::rewind(f);
    if (!out->empty()) EXPECT_EQ(std::fread(out->data(), 1, out->size(), f), out->size());
    std::fclose(f);
    return err;
}

// A null error means the read succeeded. The steps vector keeps its full capacity whatever was
// read, so info.step_count tells how many of its elements count.
struct ReadResult {
    const char* error;
    ReplayFileInfo info;
    std::vector<ReplayStep> steps;
};

// The prefix puts junk bytes ahead of the replay and leaves the stream just after them, so the
// reader has to start at the current position and not at the start of the stream.
ReadResult read_bytes(const Bytes& bytes, uint32_t capacity = REPLAY_MAX_STEPS, size_t prefix = 0) {
    std::FILE* f = std::tmpfile();
    const Bytes junk(prefix, 0xEE);
    std::fwrite(junk.data(), 1, junk.size(), f);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fseek(f, static_cast<long>(prefix), SEEK_SET);
    ReadResult r{};
    // Info starts as zeros, so a frame count still at 0 after a refusal shows that the reader did
    // not fill it in.
    std::memset(&r.info, 0, sizeof r.info);
    // At least one element is allocated so that the reader gets a real pointer even for capacity
    // 0; the capacity passed on stays the one asked for.
    r.steps.resize(capacity ? capacity : 1);
    r.error = replay_file_read(f, &r.info, r.steps.data(), capacity);
    std::fclose(f);
    return r;
}

uint32_t le32(const Bytes& b, size_t at) { return replay_file_le32(b.data() + at); }
void set32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A file's CRC-32 entry made to match its (changed) bytes again, as a crafted file would carry
// it: the structure rules behind the checksum are still the reader's to check.
void reseal(Bytes& b) {
    // Some files are left as they are: those too short for a header and one 12-byte entry, such as
    // the "short header" case cut to 20 bytes, and those whose first entry is not the checksum.
    if (b.size() < REPLAY_HEADER_SIZE + 12 || le32(b, REPLAY_HEADER_SIZE) != REPLAY_TAG_CRC32) return;
    // The checksum covers the whole file with its own value field taken as zero, so the old value
    // must be cleared before the new one is computed.
    set32(b, REPLAY_HEADER_SIZE + 8, 0);
    set32(b, REPLAY_HEADER_SIZE + 8, crc32_compute(b.data(), b.size()));
}

// The file offset of the first entry with `tag` (of the header's extension area).
size_t entry_at(const Bytes& b, uint32_t tag) {
    // The extension area follows the header directly, and the header word at offset 24 gives its
    // length in bytes.
    size_t pos = REPLAY_HEADER_SIZE;
    const size_t end = REPLAY_HEADER_SIZE + le32(b, 24);
    while (pos < end) {
        if (le32(b, pos) == tag) return pos;
        // An entry is a tag, a length and a payload padded to four bytes. The ten-character serial
        // has length 10, rounded up to 12, so the next entry starts 20 bytes on. The length word
        // itself does not count the padding.
        pos += 8 + ((le32(b, pos + 4) + 3) & ~3u);
    }
    ADD_FAILURE() << "no entry " << std::hex << tag;
    return 0;
}

TEST(ReplayFile, PowerOnAndAnchoredFilesSurviveWriteThenRead) {
    for (bool power_on : {true, false}) {
        SCOPED_TRACE(power_on ? "power-on" : "anchored");
        Fixture fx(power_on);
        Bytes bytes;
        ASSERT_EQ(write_bytes(fx.c, &bytes), nullptr);
        // A replay embedded in a larger stream reads the same, offsets relative to its start.
        const ReadResult r = read_bytes(bytes, REPLAY_MAX_STEPS, 37);
        ASSERT_EQ(r.error, nullptr);
        const ReplayFileInfo& in = r.info;
        EXPECT_EQ(in.frame_count, 130u);
        // Frames 0 to 59 share one input and frames 60 to 129 another, so 130 frames come back as
        // two steps.
        ASSERT_EQ(in.step_count, 2u);
        EXPECT_EQ(r.steps[0].count, 60u);
        EXPECT_EQ(r.steps[0].buttons, 0xFFFF);
        EXPECT_EQ(r.steps[1].count, 70u);
        EXPECT_EQ(r.steps[1].buttons, 0xBFFF);
        EXPECT_EQ(0, std::memcmp(r.steps[1].sticks, fx.frames[0].sticks, 4));
        EXPECT_STREQ(in.identity.build, fx.id.build);
        EXPECT_STREQ(in.identity.serial, "TKQZ-60519");
        EXPECT_STREQ(in.identity.bios, "openbios");
        EXPECT_STREQ(in.identity.boot_mode, "hle");
        EXPECT_EQ(in.identity.digest_kind, 2u);
        EXPECT_EQ(0, std::memcmp(in.identity.digest, fx.id.digest, 32));
        EXPECT_EQ(0, std::memcmp(&in.end_checkpoint, &fx.end, sizeof fx.end));
        EXPECT_STREQ(in.settings, fx.c.settings);
        EXPECT_STREQ(in.product, fx.c.product);
        EXPECT_STREQ(in.code_set, fx.c.code_set);
        EXPECT_EQ(in.power_on, power_on ? 1 : 0);
        EXPECT_EQ(in.anchor_present, power_on ? 0 : 1);
        ASSERT_EQ(in.digest_count, 3u);
        // A stored digest takes five little-endian words, 20 bytes. The second row therefore
        // starts at +20 with its frame, 60, and its last word, 8, lies 16 bytes further on.
        EXPECT_EQ(le32(bytes, static_cast<size_t>(in.digest_offset) + 20), 60u);
        EXPECT_EQ(le32(bytes, static_cast<size_t>(in.digest_offset) + 20 + 16), 8u);
        ASSERT_EQ(in.code_log_length, std::strlen(fx.c.code_log));
        EXPECT_EQ(0, std::memcmp(bytes.data() + in.code_log_offset, fx.c.code_log, in.code_log_length));
        if (power_on) {
            EXPECT_EQ(in.card_mask, 2u);
            EXPECT_EQ(bytes[static_cast<size_t>(in.card_offset)], 0xC3);
        } else {
            EXPECT_EQ(in.anchor_length, 1001u);
            // Index 1000 is the last of the 1001 anchor bytes, so the payload came through to its
            // end.
            EXPECT_EQ(bytes[static_cast<size_t>(in.anchor_offset) + 1000], 0xA7);
            EXPECT_EQ(in.card_offset, 0u);  // no card buffer given: no cards entry
        }
    }
}

TEST(ReplayFile, ReaderRefusesEachMalformedFixtureWithItsText) {
    struct Case {
        const char* expected;
        bool power_on;
        std::function<void(Bytes&)> damage;
    };
    // Most retagging rows rest on the tag's top bit. An unknown tag without it (0x399) is refused
    // as mandatory, while 0x80000399 is skipped, so writing it over a needed entry makes that
    // entry absent. The bit does not excuse every tag: 0x80000120 is refused. Overwriting just the
    // tag keeps the length, so the walk still finds the entries behind it.
    const std::vector<Case> cases = {
        {"short header", true, [](Bytes& b) { b.resize(20); }},
        {"not a replay file", true, [](Bytes& b) { b[6] = '4'; }},
        {"record size", true, [](Bytes& b) { set32(b, 12, 16); }},
        {"flags", true, [](Bytes& b) { set32(b, 20, 1); }},
        {"extension size", true, [](Bytes& b) { set32(b, 24, le32(b, 24) + 2); }},
        {"file size", true, [](Bytes& b) { b.push_back(0); }},
        {"file size", true, [](Bytes& b) { b.pop_back(); }},
        {"extension padding", true, [](Bytes& b) { b[entry_at(b, REPLAY_TAG_SERIAL) + 8 + 10] = 1; }},
        {"extension length", true, [](Bytes& b) { set32(b, entry_at(b, REPLAY_TAG_SETTINGS) + 4, 0x7FFFFFF0); }},
        {"unsupported mandatory extension tag", true, [](Bytes& b) { set32(b, entry_at(b, REPLAY_TAG_PRODUCT), 0x399); }},
        {"unsupported mandatory extension tag", true,
         [](Bytes& b) { set32(b, entry_at(b, REPLAY_TAG_PRODUCT), REPLAY_TAG_NAME & 0x7FFFFFFF); }},
        {"unsupported identity or marker tag", true,
         [](Bytes& b) { set32(b, entry_at(b, REPLAY_TAG_PRODUCT), 0x80000120); }},
        {"duplicate identity tag", true, [](Bytes& b) { set32(b, entry_at(b, REPLAY_TAG_SERIAL), REPLAY_TAG_BUILD); }},
        {"build hex", true, [](Bytes& b) { b[entry_at(b, REPLAY_TAG_BUILD) + 8] = 'A'; }},
        {"boot mode", true, [](Bytes& b) { b[entry_at(b, REPLAY_TAG_BOOT_MODE) + 8] = 'x'; }},
        {"disc digest kind", true, [](Bytes& b) { b[entry_at(b, REPLAY_TAG_DISC_DIGEST) + 8] = 3; }},
        {"partial identity", true, [](Bytes& b) { set32(b, entry_at(b, REPLAY_TAG_BIOS), 0x80000399); }},
        {"replay cards missing", true, [](Bytes& b) { set32(b, entry_at(b, REPLAY_TAG_CARDS), 0x80000399); }},
        {"replay cards length", true, [](Bytes& b) { set32(b, entry_at(b, REPLAY_TAG_CARDS) + 8, 3); }},
        {"replay anchor missing", true, [](Bytes& b) { set32(b, entry_at(b, REPLAY_TAG_POWER_ON), 0x80000399); }},
        {"replay power-on vblank", true, [](Bytes& b) { b[entry_at(b, REPLAY_TAG_POWER_ON) + 8] = 1; }},
        {"replay settings", true, [](Bytes& b) { b[entry_at(b, REPLAY_TAG_SETTINGS) + 8] = '\t'; }},
        {"replay digests length", true, [](Bytes& b) { set32(b, entry_at(b, REPLAY_TAG_DIGESTS) + 8, 2); }},
        {"checkpoint without marker", true, [](Bytes& b) { set32(b, entry_at(b, REPLAY_TAG_MARKER), 0x80000399); }},
        {"checkpoint reserved", true, [](Bytes& b) { b[entry_at(b, REPLAY_TAG_CHECKPOINT) + 8 + 4] = 1; }},
        {"replay END marker missing", true, [](Bytes& b) { b[entry_at(b, REPLAY_TAG_MARKER) + 8 + 4] = 2; }},
        {"marker kind", true, [](Bytes& b) { b[entry_at(b, REPLAY_TAG_MARKER) + 8 + 4] = 4; }},
        {"marker frame", true, [](Bytes& b) { set32(b, entry_at(b, REPLAY_TAG_MARKER) + 8, 131); }},
        {"replay END checkpoint missing", true,
         [](Bytes& b) { set32(b, entry_at(b, REPLAY_TAG_CHECKPOINT), 0x80000399); }},
        {"record sequence/button/reserved", true, [](Bytes& b) { b[b.size() - 12 * 5 + 11] = 1; }},
        {"record sequence/button/reserved", true, [](Bytes& b) { set32(b, b.size() - 12, 7); }},
        {"duplicate replay anchor", false,
         [](Bytes& b) { set32(b, entry_at(b, REPLAY_TAG_SETTINGS), REPLAY_TAG_ANCHOR); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // Each case damages a freshly written file, so no change carries over to the next.
        Fixture fx(c.power_on);
        Bytes bytes;
        ASSERT_EQ(write_bytes(fx.c, &bytes), nullptr);
        c.damage(bytes);
        // Resealing has to come after the damage. Otherwise the checksum would refuse the file
        // first and the rule under test would not be reached.
        reseal(bytes);
        const ReadResult r = read_bytes(bytes);
        ASSERT_NE(r.error, nullptr);
        EXPECT_STREQ(r.error, c.expected);
        EXPECT_EQ(r.info.frame_count, 0u) << "info written on failure";
    }

    // The writer puts the CRC-32 entry first. A byte changed anywhere after the magic, even one
    // whose file would still pass every structure rule (a pad's buttons, a checkpoint hash), is
    // reported as damage; a file without the entry (an older recording) is read unchecked.
    {
        Fixture fx(true);
        Bytes good;
        ASSERT_EQ(write_bytes(fx.c, &good), nullptr);
        ASSERT_EQ(le32(good, REPLAY_HEADER_SIZE), REPLAY_TAG_CRC32);
        ASSERT_EQ(le32(good, REPLAY_HEADER_SIZE + 4), 4u);
        ASSERT_EQ(read_bytes(good).error, nullptr);
        // The places are a header byte, the stored checksum itself, a byte inside the checkpoint
        // entry, the buttons of the third record from the end (records are 12 bytes, with buttons
        // at +4) and the last byte of the file.
        const size_t spots[] = {16, REPLAY_HEADER_SIZE + 8, entry_at(good, REPLAY_TAG_CHECKPOINT) + 100,
                                good.size() - 12 * 3 + 4, good.size() - 1};
        for (size_t at : spots) {
            SCOPED_TRACE(at);
            Bytes b = good;
            b[at] ^= 0x10;
            EXPECT_STREQ(read_bytes(b).error, "the file is damaged (its CRC-32 does not match its contents)");
        }
        // The checksum entry's own words changed: its tag turned into an optional one a reader
        // would skip, any other bit of the tag, or its length. None turns the check off.
        for (const auto& [at, value] : {std::pair<size_t, uint32_t>{REPLAY_HEADER_SIZE, 0xFFFFFFFFu},
                                        {REPLAY_HEADER_SIZE, 0x80000399u},
                                        {REPLAY_HEADER_SIZE, REPLAY_TAG_CRC32 ^ 0x00010000u},
                                        {REPLAY_HEADER_SIZE + 4, 8u}}) {
            SCOPED_TRACE(value);
            Bytes b = good;
            set32(b, at, value);
            // A button bit is flipped as well. Had the altered entry turned the check off, this
            // damage would go unnoticed, as it does in the file without a checksum entry further
            // down.
            b[b.size() - 12 * 3 + 4] ^= 0x10;
            const char* e = read_bytes(b).error;
            ASSERT_NE(e, nullptr);
            // Just the opening words are compared, so the reader may word the rest differently for
            // a broken entry than for a wrong sum.
            EXPECT_NE(std::string(e).find("the file is damaged"), std::string::npos) << e;
        }
        // A recording from before the checksum existed starts with its build text: read unchecked.
        Bytes old = good;
        // The entry is 12 bytes: tag, length and value. Once they are cut out, the extension size
        // at offset 24 must drop by 12 as well, or the area would reach into the first record.
        old.erase(old.begin() + REPLAY_HEADER_SIZE, old.begin() + REPLAY_HEADER_SIZE + 12);
        set32(old, 24, le32(old, 24) - 12);
        ASSERT_EQ(le32(old, REPLAY_HEADER_SIZE), static_cast<uint32_t>(REPLAY_TAG_BUILD));
        // This is the same flip that the checksum caught above; here the read must succeed in
        // spite of it.
        old[old.size() - 12 * 3 + 4] ^= 0x10;
        EXPECT_STREQ(read_bytes(old).error, nullptr);
    }

    // Skippable unknown entries are skipped, and cards of mask 0 make a valid power-on replay.
    Fixture fx(true);
    fx.c.card_mask = 0;
    Bytes bytes;
    ASSERT_EQ(write_bytes(fx.c, &bytes), nullptr);
    // The tag has its top bit set and is unknown to the reader, so the product entry is passed
    // over and the product text stays empty.
    set32(bytes, entry_at(bytes, REPLAY_TAG_PRODUCT), 0x80000306);
    reseal(bytes);
    const ReadResult r = read_bytes(bytes);
    EXPECT_EQ(r.error, nullptr);
    EXPECT_EQ(r.info.card_mask, 0u);
    EXPECT_STREQ(r.info.product, "");
}

TEST(ReplayFile, WriterChecksTheWholeContentsBeforeItsFirstByte) {
    struct Case {
        const char* expected;
        std::function<void(Fixture&)> change;
    };
    // Each change breaks one rule in contents that are otherwise valid. Adding an anchor to a
    // power-on replay gives it two starts, mask 4 names a third card slot, and a digest frame of
    // 60 after another 60 shows that equal frames are refused as well as falling ones.
    const std::vector<Case> cases = {
        {"frame count", [](Fixture& f) { f.c.frame_count = 0; }},
        {"END checkpoint frame", [](Fixture& f) { f.end.frame = 129; }},
        {"replay needs exactly one of an anchor and a power-on start",
         [](Fixture& f) { f.c.anchor = f.anchor.data(), f.c.anchor_length = 3; }},
        {"replay cards", [](Fixture& f) { f.c.card_mask = 4; }},
        {"replay settings", [](Fixture& f) { f.c.settings = "cd_speed=1\tx"; }},
        {"replay product", [](Fixture& f) { f.c.product = "a\x7f"; }},
        {"replay name", [](Fixture& f) { f.c.name = "bad\x01name"; }},
        {"replay digest order", [](Fixture& f) { f.digests[2].frame = 60; }},
        {"identity text", [](Fixture& f) { f.id.serial[0] = 0; }},
        {"build length", [](Fixture& f) { f.id.build[39] = 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        Fixture fx(true);
        c.change(fx);
        Bytes bytes;
        EXPECT_STREQ(write_bytes(fx.c, &bytes), c.expected);
        // Empty output proves that the refusal came before anything was written, so a caller's
        // file is not left half done.
        EXPECT_TRUE(bytes.empty());
    }
}

TEST(ReplayFile, StepsFoldAMillionEqualFramesAndOverflowOnAlternatingOnes) {
    {
        Fixture fx(true, 1);
        // Every frame is equal, so the whole recording must fold into one step whose count holds
        // REPLAY_MAX_FRAMES without being split. A capacity of 4 is therefore ample.
        std::vector<ReplayFrameInput> frames(REPLAY_MAX_FRAMES, ReplayFrameInput{0xFFFE, {0x80, 0x80, 0x80, 0x80}});
        fx.c.frames = frames.data();
        fx.c.frame_count = REPLAY_MAX_FRAMES;
        // The end checkpoint has to follow the new frame count, or the writer would refuse the
        // contents.
        fx.end.frame = REPLAY_MAX_FRAMES;
        fx.c.digest_count = 0;
        Bytes bytes;
        ASSERT_EQ(write_bytes(fx.c, &bytes), nullptr);
        const ReadResult r = read_bytes(bytes, 4);
        ASSERT_EQ(r.error, nullptr);
        ASSERT_EQ(r.info.step_count, 1u);
        EXPECT_EQ(r.steps[0].count, REPLAY_MAX_FRAMES);
    }
    {
        Fixture fx(true, 1);
        const uint32_t n = REPLAY_MAX_STEPS + 1;
        std::vector<ReplayFrameInput> frames(n);
        // Odd and even frames differ in one button bit, so no two neighbours fold and the file
        // needs as many steps as it has frames, one more than REPLAY_MAX_STEPS.
        for (uint32_t i = 0; i < n; ++i) frames[i] = {static_cast<uint16_t>(i & 1 ? 0xFFFF : 0xFFFE), {0x80, 0x80, 0x80, 0x80}};
        fx.c.frames = frames.data();
        fx.c.frame_count = n;
        fx.end.frame = n;
        fx.c.digest_count = 0;
        Bytes bytes;
        ASSERT_EQ(write_bytes(fx.c, &bytes), nullptr);
        EXPECT_STREQ(read_bytes(bytes, REPLAY_MAX_STEPS).error, "step capacity");
        // The same bytes read well with one more slot, so "step capacity" speaks of the caller's
        // buffer and not of a fault in the file.
        EXPECT_EQ(read_bytes(bytes, REPLAY_MAX_STEPS + 1).error, nullptr);
    }
}

TEST(ReplayCheckpoint, FingerprintsRamWithSha256AndOnePageHashPerPage) {
    std::vector<uint8_t> ram(REPLAY_RAM_BYTES, 0);
    ReplayCheckpoint zero{};
    replay_file_checkpoint(7, ram.data(), 99, &zero);
    char hex[65];
    psx_sha256_to_hex(zero.ram_sha256, hex);
    EXPECT_STREQ(hex, "5647f05ec18958947d32874eeb788fa396a05d0bab7c1b71f112ceb7e9b31eee");
    EXPECT_EQ(zero.frame, 7u);
    EXPECT_EQ(zero.cycle, 99u);
    // Pages with equal contents hash alike, so a page's position plays no part in its hash.
    for (uint64_t h : zero.page_hash) ASSERT_EQ(h, 0xb93a0c83ce3b6325ull);

    // Byte 5 * 4096 + 17 = 20497 lies in page 5, so page_hash[5] is the one hash that may change,
    // while the SHA-256 over all of RAM changes too.
    ram[5 * 4096 + 17] = 1;
    ReplayCheckpoint one{};
    replay_file_checkpoint(7, ram.data(), 99, &one);
    EXPECT_NE(0, std::memcmp(one.ram_sha256, zero.ram_sha256, 32));
    int differing = 0;
    for (uint32_t p = 0; p < REPLAY_PAGE_COUNT; ++p) differing += one.page_hash[p] != zero.page_hash[p];
    EXPECT_EQ(differing, 1);
    EXPECT_NE(one.page_hash[5], zero.page_hash[5]);

    // The own SHA-256 (a library that cannot be bound) gives the same record.
    CorvantixV4::HostSha256 missing{};
    // Binding to a library name that does not exist leaves algorithm null, and the checkpoint code
    // then has to compute the hash itself.
    CorvantixV4::HostSha256::bind(missing, "libcorvantix-no-such-crypto.so");
    ASSERT_EQ(missing.algorithm, nullptr);
    ReplayCheckpoint own{};
    replay_file_checkpoint_with(missing, 7, ram.data(), 99, &own);
    CorvantixV4::HostSha256::release(missing);
    EXPECT_EQ(0, std::memcmp(&own, &one, sizeof one));
}

TEST(ReplayCodeText, CodeLogGrammarAndCodeSetSummary) {
    // A log line is a frame number, a one-letter kind and a unit path or "-", ended by a line
    // feed. Frames may repeat but not fall, and each refused row breaks one rule of an otherwise
    // plausible log.
    const struct {
        const char* log;
        bool ok;
    } logs[] = {
        {"0 A -\n0 K -\n", true},
        {"0 S units/a.so\n0 A -\n0 K -\n12 C -\n12 L units/b.so\n13 I units/c.dll\n13 R -\n", true},
        {"0 A -\n0 K -", false},             // last line without its line feed
        {"0 A -\n5 C -\n3 C -\n", false},    // falling frame
        {"0 K -\n", false},                  // K not right after A
        {"4 C -\n", false},                  // C before A
        {"0 A -\n0 S units/a.so\n", false},  // S after another kind
        {"0 L ../evil.so\n", false},         // unit name
        {"0 L units/a.exe\n", false},
        {"0 X -\n", false},
        {"0 A -\n201 C -\n", false},  // past the frame count
    };
    // The frame count passed is 200, so the row that reaches frame 201 is refused.
    for (const auto& c : logs) EXPECT_EQ(replay_code_log_parse(c.log, 200, nullptr), c.ok) << c.log;

    const std::string empty = replay_code_set_text(nullptr, 0);
    EXPECT_EQ(empty, "count=0\ndigest=e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855\n");
    // The units go in as b, a and come out as a, b: the text is sorted, so it does not depend on
    // the order in which they were listed.
    const std::string two = replay_code_set_text("b/x.so\na/y.so\n", 2);
    EXPECT_NE(two.find("unit=a/y.so\nunit=b/x.so\n"), std::string::npos) << two;
    ReplayCodeSetSummary sum{};
    ASSERT_TRUE(replay_code_set_parse(two.c_str(), &sum));
    EXPECT_STREQ(sum.count, "2");
    // The text promises two units but lists none, and its digest has three characters instead of
    // 64.
    EXPECT_FALSE(replay_code_set_parse("count=2\ndigest=abc\n", &sum));
}

}  // namespace
