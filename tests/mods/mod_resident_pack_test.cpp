// Resident packs on a genisoimage disc: the build (stock digests over whole sectors, shared blobs,
// derived blocks), the cache file written under a committed plan and verified on the next start
// without reading the files, the reader's refusals of mutated files, the queries, and the JSON
// reports read back by python.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mods/mod_counters.h"
#include "kernel/mod_disc_files.h"
#include "mods/mod_disc_view.h"
#include "mods/mod_resident_internal.h"
#include "mods/mod_runtime_state.h"
#include "support/committed_plan.h"
#include "support/machine_fixture.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// The fixture maker's pattern for a file of `size` bytes at `path`, padded to whole sectors.
Bytes pattern(const std::string& path, size_t size, bool whole_sectors = true) {
    // Rounds up to the next 2048-byte sector and leaves the padding at zero: 3000 gives 5047 /
    // 2048 = 2 sectors, so 4096 bytes, while 6144 is already three sectors and stays as it is.
    Bytes b(whole_sectors ? (size + 2047) / 2048 * 2048 : size, 0);
    // Only the length of the path enters the pattern, not its letters. "DATA/A.BIN" and
    // "DATA/B.BIN" both have 10 characters, so both start with 10, 23, 36 and agree over their
    // first 3000 bytes. The blob counts and file offsets in the tests below depend on this.
    for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>((i * 13 + path.size()) & 0xFF);
    return b;
}
// Lower-case digits, high half of each byte first (0xAB becomes "ab"). The case matters, because
// the build rules test shows that an upper-case digest of the same bytes does not match.
std::string hex_sha(const Bytes& b) {
    const auto k = CorvantixV4::resident::sha(b.data(), b.size());
    static const char d[] = "0123456789abcdef";
    std::string out;
    for (uint8_t x : k) out += d[x >> 4], out += d[x & 15];
    return out;
}
Bytes read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}
void write_file(const fs::path& p, const Bytes& b) {
    // The stream is a temporary that closes at the end of this statement, so a caller can read the
    // file back or hand it to another process at once.
    std::ofstream(p, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(b.data()), b.size());
}
std::string status_json() {
    std::vector<char> buf(1 << 16);
    EXPECT_EQ(psx_resident_status_json(buf.data(), buf.size()), 1);
    return buf.data();
}
// What python's json module makes of a report: `expr` (one or more values, comma separated) is
// evaluated with the parsed report as `j` and printed back as a JSON list.
std::string python_json(const std::string& text, const std::string& expr) {
    // The folder has to live until the command has run, since python opens the report from it.
    cvx_test::TempDir d;
    write_file(d / "r.json", Bytes(text.begin(), text.end()));
    std::string out;
    // `expr` sits inside a double-quoted shell argument, so its python strings need single quotes,
    // and `$` or backticks would be taken by the shell. The empty `end` keeps a newline out of the
    // result, which callers compare exactly.
    cvx_test::run_command("python3 -c \"import json,sys; j=json.load(open(sys.argv[1])); print(json.dumps([" + expr +
                              "]), end='')\" '" + (d / "r.json").string() + "'",
                          &out);
    return out;
}

// Derive callback: one block per file (its first 16 bytes reversed), or misbehaviours on demand.
int g_derive_mode = 0;
int derive(void* sink, uint32_t index, const uint8_t* bytes, uint32_t length, int stock, void*) {
    // Names the file after the one being derived. With two files listed, index 0 emits for 1,
    // which is a valid index but the wrong file, so this reaches a different check from the
    // out-of-range emit below.
    if (g_derive_mode == 1) return psx_resident_emit(sink, index + 1, 7, nullptr, bytes, 16) && 1;  // other file
    if (g_derive_mode == 2) return 0;
    uint8_t rev[16];
    for (int i = 0; i < 16; ++i) rev[i] = bytes[15 - i];
    // The other 14 bytes are zero. The queries test reads the first two back to see that index and
    // stock flag arrived with the right block.
    const uint8_t params[16] = {static_cast<uint8_t>(index), static_cast<uint8_t>(stock)};
    // Valid indexes for the two listed files are 0 and 1. This refused emit does not spoil the
    // preparation: the callback goes on, emits its real block, and the tests still get a pack with
    // one derived block per file.
    EXPECT_EQ(psx_resident_emit(sink, 2, 1, nullptr, rev, 16), 0) << "index at the file limit";
    return psx_resident_emit(sink, index, 0xD1, params, rev, 16) && length >= 16;
}

// Gives each test its own disc, cache folder, cleared pack records and zeroed counters, which is
// why tests can compare counters with absolute numbers. `spec` points into `rows`, and `rows` into
// the two digest strings, so all of them are members that last as long as the test.
class ResidentPack : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(cvx_test::run_command("python3 '" CVX_SOURCE_DIR "/tests/disc/fixtures/make_disc.py' '" +
                                        dir.path().string() +
                                        "' --file DATA/A.BIN=6144 --file DATA/B.BIN=3000 --file DATA/C.BIN=6144"),
                  0);
        psx_mod_set_disc_image((dir / "disc.iso").string().c_str());
        CorvantixV4::mod_resident_packs_reset();
        CorvantixV4::mod_counters_reset();
        ::setenv("PSX_RESIDENT_CACHE", (dir / "cache").c_str(), 1);
        // The digests cover the padded sectors while the rows carry the unpadded size: B is listed
        // with 3000 bytes, but its digest is taken over 4096. These strings must be filled before
        // `rows` takes their pointers, and must not be changed afterwards.
        sha_a = hex_sha(pattern("DATA/A.BIN", 6144));
        sha_b = hex_sha(pattern("DATA/B.BIN", 3000));
        rows = {{"DATA/A.BIN", 6144, sha_a.c_str()}, {"DATA/B.BIN", 3000, sha_b.c_str()}};
        // Positional initialisation, so the values have to follow the declaration order of the
        // record, starting with its own size, the title, the format, the file table and the file
        // count.
        spec = {sizeof(PSXResidentSpec), "Game", "fmt-1", rows.data(), 2, 1, 0, derive, nullptr, 0};
        g_derive_mode = 0;
    }
    void TearDown() override {
        // The disc, the pack records and the environment variable outlive the fixture object, so
        // they are undone here, before the temporary folder goes away with `dir`.
        psx_mod_set_disc_image(nullptr);
        CorvantixV4::mod_resident_packs_reset();
        ::unsetenv("PSX_RESIDENT_CACHE");
    }
    // Finds the cache file without knowing its name, under the folder named after the spec's
    // title. It holds only while a single plan has been cached; with more files the expectation
    // fails and an arbitrary one is returned.
    fs::path pack_path() const {
        std::vector<fs::path> found;
        for (const auto& e : fs::directory_iterator(dir / "cache" / "Game")) found.push_back(e.path());
        EXPECT_EQ(found.size(), 1u);
        return found.empty() ? fs::path() : found[0];
    }
    cvx_test::TempDir dir;
    std::string sha_a, sha_b;
    std::vector<PSXResidentFile> rows;
    PSXResidentSpec spec{};
};

TEST_F(ResidentPack, WithoutAPlanBuildsInMemoryAndAnswersQueries) {
    // The open counter is not cleared by the fixture, so the test compares a difference, not a
    // total.
    const uint64_t opens = CorvantixV4::mod_disc_read_opens();
    const PSXResidentPack* pack = psx_resident_prepare(&spec);
    ASSERT_NE(pack, nullptr);
    EXPECT_EQ(CorvantixV4::mod_disc_read_opens() - opens, 1u) << "one disc reader for the whole preparation";
    EXPECT_FALSE(fs::exists(dir / "cache")) << "no plan: no cache file";
    EXPECT_EQ(psx_resident_file_count(pack), 2u);
    EXPECT_EQ(psx_resident_modified_files(pack), 0u);
    uint32_t size = 0, stored = 0;
    const uint8_t* b = psx_resident_file(pack, 1, &size, &stored);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(size, 3000u);
    EXPECT_EQ(stored, 4096u);
    EXPECT_EQ(psx_resident_file(pack, 2, &size, &stored), nullptr);
    EXPECT_EQ(psx_resident_derived_count(pack), 2u);
    // Starts at 9, which is no valid index here, so the check for 1 below proves that the query
    // wrote it.
    uint32_t file = 9, tag = 0, dsize = 0;
    uint8_t params[16];
    const uint8_t* d = psx_resident_derived(pack, 1, &file, &tag, params, &dsize);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(file, 1u);
    EXPECT_EQ(tag, 0xD1u);
    EXPECT_EQ(params[0], 1);
    EXPECT_EQ(params[1], 1) << "stock";
    // The block is the file's first 16 bytes reversed, so its first byte is the file's sixteenth:
    // (15 * 13 + 10) & 0xFF = 205.
    EXPECT_EQ(d[0], b[15]);

    const uint32_t a = psx_resident_file_lba(pack, 0), lb = psx_resident_file_lba(pack, 1);
    // A range is found only if it lies inside one file's stored sectors. A has three: from its
    // second sector 4096 bytes end exactly at 6144, and from its third 2048 fit but 2049 do not. B
    // answers for 4096 bytes, padding included, though its size is 3000.
    struct Case {
        uint32_t lba, bytes;
        int file;  // -1: null
    } cases[] = {{a, 6144, 0},     {a, 6145, -1}, {a + 1, 4096, 0}, {a + 2, 2048, 0}, {a + 2, 2049, -1},
                 {lb, 4096, 1},    {lb, 4097, -1}, {a - 1, 1, -1}};
    for (const Case& c : cases) {
        uint32_t index = 99;
        const uint8_t* p = psx_resident_find_lba(pack, c.lba, c.bytes, &index);
        EXPECT_EQ(p != nullptr, c.file >= 0) << c.lba << " " << c.bytes;
        if (p) EXPECT_EQ(index, static_cast<uint32_t>(c.file));
    }
    const std::string st = status_json();
    EXPECT_EQ(python_json(st, "j[0]['state'], j[0]['files'], j[0]['derived'], j[0]['path']"),
              R"j(["prepared (uncached: no mod plan)", 2, 2, ""])j");
}

TEST_F(ResidentPack, BuildRulesForStockDigestsSharedBlobsAndDerivedBlocks) {
    // Identical contents share one blob; a derived block equal to existing bytes adds no blob.
    std::string upper = sha_a;
    // Still 64 characters, so the request passes validation and fails only at the comparison with
    // the disc.
    for (char& ch : upper) ch = static_cast<char>(std::toupper(ch));
    // An empty `error` stands for a failure whose text is not compared, as for the missing file.
    // Strict mode refuses a file only where a digest was given and does not match; a row without a
    // digest passes and is counted as modified.
    struct Case {
        const char* what;
        std::vector<PSXResidentFile> files;
        uint32_t strict;
        int mode;
        const char* error;  // null: a pack with `modified` files not stock
        uint32_t modified;
    } cases[] = {
        {"upper-case digest, strict", {{"DATA/A.BIN", 0, upper.c_str()}}, 1, 0, "DATA/A.BIN: differs from the original disc", 0},
        {"upper-case digest, lenient", {{"DATA/A.BIN", 0, upper.c_str()}}, 0, 0, nullptr, 1},
        {"size 0 skips the size", {{"DATA/A.BIN", 0, sha_a.c_str()}}, 1, 0, nullptr, 0},
        {"other stock size", {{"DATA/A.BIN", 6000, sha_a.c_str()}}, 0, 0, nullptr, 1},
        {"no digest is never stock", {{"DATA/A.BIN", 6144, nullptr}}, 1, 0, nullptr, 1},
        {"block for another file", {{"DATA/A.BIN", 0, nullptr}, {"DATA/B.BIN", 0, nullptr}}, 0, 1,
         "DATA/A.BIN: derived blob names another file", 0},
        {"derive refuses", {{"DATA/A.BIN", 0, nullptr}}, 0, 2, "DATA/A.BIN: derive failed", 0},
        {"missing file", {{"DATA/Z.BIN", 0, nullptr}}, 0, 0, "", 0},
    };
    for (const Case& c : cases) {
        // Clears the records so that `j[0]` is the current case. The counters are left running,
        // and the total at the end relies on that.
        CorvantixV4::mod_resident_packs_reset();
        g_derive_mode = c.mode;
        PSXResidentSpec s = spec;
        s.files = c.files.data();
        s.file_count = static_cast<uint32_t>(c.files.size());
        s.strict = c.strict;
        const PSXResidentPack* pack = psx_resident_prepare(&s);
        const std::string st = status_json();
        if (c.error) {
            EXPECT_EQ(pack, nullptr) << c.what;
            EXPECT_EQ(python_json(st, "j[0]['state'], j[0]['files']"), R"j(["failed", 0])j") << c.what;
            if (*c.error) {
                EXPECT_EQ(python_json(st, "j[0]['error']"), "[\"" + std::string(c.error) + "\"]") << c.what;
            }
        } else {
            ASSERT_NE(pack, nullptr) << c.what;
            EXPECT_EQ(psx_resident_modified_files(pack), c.modified) << c.what;
        }
    }
    CorvantixV4::mod_resident_packs_reset();
    g_derive_mode = 0;
    // The same path listed twice. The two derived blocks carry different params (index 0 and 1)
    // but the same 16 bytes, so they stay two records pointing at one blob.
    const std::vector<PSXResidentFile> twins = {{"DATA/A.BIN", 0, nullptr}, {"DATA/A.BIN", 0, nullptr}};
    PSXResidentSpec s = spec;
    s.files = twins.data();
    const PSXResidentPack* pack = psx_resident_prepare(&s);
    ASSERT_NE(pack, nullptr);
    EXPECT_EQ(pack->blobs.size(), 2u) << "one file blob and one derived blob for two listed files";
    EXPECT_EQ(pack->derived.size(), 2u);
    EXPECT_EQ(pack->derived[0].blob, pack->derived[1].blob);
    EXPECT_EQ(psx_mod_counter_value("resident.prepared"), 5) << "four cases above and the twins";
}

TEST_F(ResidentPack, CacheFileIsWrittenVerifiedRebuiltAndPruned) {
    const cvx_test::CommittedPlan plan;
    // The fingerprint takes part in the choice of cache file: the same spec under another
    // fingerprint gets another file, as the pruning step below shows.
    CorvantixV4::mod_runtime_state().committed.fingerprint = std::string(64, 'a');
    ASSERT_NE(psx_resident_prepare(&spec), nullptr);
    const fs::path path = pack_path();
    EXPECT_EQ(path.filename().string().substr(0, 6), "fmt-1-");
    // The name is the format and a dash (6 characters), 32 characters that vary with the key, and
    // ".pack" (5).
    EXPECT_EQ(path.filename().string().size(), 6u + 32 + 5);
    const Bytes file = read_file(path);
    ASSERT_GE(file.size(), 64u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 8), "CRVNES01");
    EXPECT_EQ(python_json(status_json(), "j[0]['state']"), R"j(["prepared"])j");

    // The disc's bytes change in place (same sectors, same sizes): the cache is used and the
    // file bytes are not read again.
    uint32_t lba = 0, size = 0;
    ASSERT_EQ(psx_mod_disc_file_extent("DATA/A.BIN", &lba, &size), 1);
    Bytes iso = read_file(dir / "disc.iso");
    // Turns A's first byte from 10 into 245. A pack read from the disc would show 245, so finding
    // 10 further down proves that the bytes came from the cache.
    iso[static_cast<size_t>(lba) * 2048] ^= 0xFF;
    write_file(dir / "disc.iso", iso);
    const uint64_t opens = CorvantixV4::mod_disc_read_opens();
    const PSXResidentPack* pack = psx_resident_prepare(&spec);
    ASSERT_NE(pack, nullptr);
    EXPECT_EQ(python_json(status_json(), "j[0]['state']"), R"j(["verified"])j");
    EXPECT_EQ(CorvantixV4::mod_disc_read_opens() - opens, 1u) << "the extent checks share one reader";
    EXPECT_EQ(psx_mod_counter_value("resident.verified"), 1);
    EXPECT_EQ(psx_resident_file(pack, 0, nullptr, nullptr)[0], pattern("DATA/A.BIN", 6144)[0]);
    // A second XOR restores the byte. The rebuild in the next step reads the disc again and has to
    // see the stock contents to reproduce the first file.
    iso[static_cast<size_t>(lba) * 2048] ^= 0xFF;
    write_file(dir / "disc.iso", iso);

    // One flipped blob byte: rebuilt, counted, rewritten.
    Bytes bad = file;
    bad[bad.size() - 1] ^= 1;
    write_file(path, bad);
    ASSERT_NE(psx_resident_prepare(&spec), nullptr);
    EXPECT_EQ(python_json(status_json(), "j[0]['state']"), R"j(["prepared"])j");
    EXPECT_EQ(psx_mod_counter_value("resident.cache_rejected"), 1);
    // The rewritten file equals the first one byte for byte, so nothing that varies between runs
    // may be stored in it.
    EXPECT_EQ(read_file(path), file);

    // Other plans make other files; pruning keeps three older ones beside the current one.
    for (char c : std::string("bcdef")) {
        CorvantixV4::mod_runtime_state().committed.fingerprint = std::string(64, c);
        ASSERT_NE(psx_resident_prepare(&spec), nullptr);
    }
    size_t count = 0;
    for (const auto& e : fs::directory_iterator(dir / "cache" / "Game")) count += e.path().extension() == ".pack";
    EXPECT_EQ(count, 4u);

    // An unwritable cache folder still gives a pack, kept in memory only.
    ::setenv("PSX_RESIDENT_CACHE", "/proc/corvantix-no-such-root", 1);
    ASSERT_NE(psx_resident_prepare(&spec), nullptr);
    EXPECT_EQ(python_json(status_json(), "j[0]['state'][:23]"), R"j(["prepared (memory only: "])j");
    EXPECT_EQ(psx_mod_counter_value("resident.cache_write_failed"), 1);
}

TEST_F(ResidentPack, MutatedCacheFilesYieldNoPack) {
    const cvx_test::CommittedPlan plan;
    CorvantixV4::mod_runtime_state().committed.fingerprint = std::string(64, 'a');
    ASSERT_NE(psx_resident_prepare(&spec), nullptr);
    const fs::path path = pack_path();
    const Bytes good = read_file(path);
    // The key is in the header at 24; the loader is given the right one.
    CorvantixV4::resident::Key key;
    std::memcpy(key.data(), &good[24], 32);
    ASSERT_NE(CorvantixV4::resident::load(path.string(), key, 2), nullptr);
    EXPECT_EQ(CorvantixV4::resident::load(path.string(), key, 3), nullptr) << "file count";
    CorvantixV4::resident::Key other = key;
    // Changes the last of the 32 bytes, so a comparison of only the start of the key would not
    // pass.
    other[31] ^= 1;
    EXPECT_EQ(CorvantixV4::resident::load(path.string(), other, 2), nullptr) << "key";
    // Header 64, two file records of 20, two derived records of 28 and three blob records of 48:
    // 304 bytes. There are three blobs, not four, because A and B begin with the same 16 bytes and
    // share one derived block. A 32-byte digest follows, so blob data starts at 336. Changing the
    // paths or the record layout moves these offsets.
    const size_t tables = 64 + 20 * 2 + 28 * 2 + 48 * 3;
    struct Case {
        const char* what;
        Bytes file;
    };
    std::vector<Case> cases;
    // Returns a changed copy, so each case differs from the good file in a single bit.
    auto flipped = [&good](size_t at) {
        Bytes b = good;
        b[at] ^= 0x40;
        return b;
    };
    Bytes appended = good;
    appended.push_back(0);
    cases.push_back({"appended", appended});
    cases.push_back({"removed", Bytes(good.begin(), good.end() - 1)});
    cases.push_back({"version", flipped(8)});
    cases.push_back({"data bytes", flipped(56)});
    cases.push_back({"file record", flipped(64 + 4)});
    cases.push_back({"derived record", flipped(64 + 40 + 8)});
    cases.push_back({"blob reserved word", flipped(64 + 40 + 56 + 12)});
    cases.push_back({"table digest", flipped(tables)});
    cases.push_back({"blob byte", flipped(tables + 32 + 100)});
    cases.push_back({"empty", Bytes()});
    for (const Case& c : cases) {
        write_file(path, c.file);
        EXPECT_EQ(CorvantixV4::resident::load(path.string(), key, 2), nullptr) << c.what;
    }
    write_file(path, good);
}

TEST_F(ResidentPack, RequestsFailingValidationTouchNoRecord) {
    // Only the length of a digest is validated: 63 and 65 characters are refused, while 64 times
    // 'Z', which is not hexadecimal, is accepted and simply does not match.
    std::string s63(63, 'a'), s65(65, 'a'), s64(64, 'Z');
    const PSXResidentFile r63[] = {{"DATA/A.BIN", 0, s63.c_str()}}, r65[] = {{"DATA/A.BIN", 0, s65.c_str()}},
                          r64[] = {{"DATA/A.BIN", 0, s64.c_str()}}, empty[] = {{"", 0, nullptr}};
    struct Case {
        const char* title;
        const char* format;
        const PSXResidentFile* files;
        uint32_t size, strict;
        bool valid;
    } cases[] = {{"Ga.me", "f", rows.data(), 72, 0, false},  {"Game", "f g", rows.data(), 72, 0, false},
                 {"Ga/me", "f", rows.data(), 72, 0, false},  {"", "f", rows.data(), 72, 0, false},
                 {"Game", "f", r63, 72, 0, false},           {"Game", "f", r65, 72, 0, false},
                 {"Game", "f", empty, 72, 0, false},         {"Game", "f", rows.data(), 64, 0, false},
                 {"Game", "f", rows.data(), 72, 2, false},   {"Game", "f", nullptr, 72, 0, false},
                 {"Game", "f", r64, 80, 0, true}};
    int64_t invalid = 0;
    for (const Case& c : cases) {
        PSXResidentSpec s = spec;
        s.title = c.title, s.format = c.format, s.files = c.files, s.file_count = 1, s.record_size = c.size;
        s.strict = c.strict;
        s.validator = nullptr;
        psx_resident_prepare(&s);
        invalid += c.valid ? 0 : 1;
        EXPECT_EQ(psx_mod_counter_value("resident.invalid_spec"), invalid) << c.title << " " << c.format;
    }
    // Ten refusals left no record behind, so the one entry belongs to the accepted request.
    EXPECT_EQ(python_json(status_json(), "len(j), j[0]['state']"), R"j([1, "prepared (uncached: no mod plan)"])j");
}

TEST(ResidentEvents, RingReportsTheNewestEventsInTheFrameWindow) {
    // One event more than the ring holds, so the oldest is dropped. The call hands back its last
    // argument, here 0 and 1 in turn. The line break in the last name tests the escaping.
    for (int i = 0; i < 8193; ++i) EXPECT_EQ(psx_resident_record(i == 8192 ? "read\nlast" : "", i, 1, 2, i & 1), i & 1);
    std::vector<char> buf(4 << 20);
    ASSERT_EQ(psx_resident_events_json(buf.data(), buf.size(), 0, UINT64_MAX, 100000), 1);
    std::string text = buf.data();
    EXPECT_NE(text.find("\"op\":\"read\\u000alast\""), std::string::npos);
    // Subtracting the first kept sequence number from the total makes the check independent of
    // events recorded by earlier tests.
    EXPECT_EQ(python_json(text, "j['total'] - j['entries'][0]['seq'], len(j['entries']), j['entries'][-1]['op']"),
              R"j([8192, 8192, "read\nlast"])j");
    // A limit of 1 keeps the newest event, the one with file 8192, and a limit of 0 means no
    // entries, not an unlimited report.
    ASSERT_EQ(psx_resident_events_json(buf.data(), buf.size(), 0, UINT64_MAX, 1), 1);
    EXPECT_EQ(python_json(buf.data(), "len(j['entries']), j['entries'][0]['file']"), "[1, 8192]");
    ASSERT_EQ(psx_resident_events_json(buf.data(), buf.size(), 0, UINT64_MAX, 0), 1);
    EXPECT_EQ(python_json(buf.data(), "j['entries']"), "[[]]");
    // Capacity: the text with its zero must fit.
    const size_t n = std::strlen(buf.data());
    std::vector<char> exact(n + 1, 'x');
    EXPECT_EQ(psx_resident_events_json(exact.data(), n + 1, 0, UINT64_MAX, 0), 1);
    // One byte short, with no room for the final zero. The call must fail without writing, so the
    // 'x' is still there.
    std::vector<char> tight(n, 'x');
    EXPECT_EQ(psx_resident_events_json(tight.data(), n, 0, UINT64_MAX, 0), 0);
    EXPECT_EQ(tight[0], 'x');
    EXPECT_EQ(psx_resident_status_json(nullptr, 100), 0);
}

}  // namespace
