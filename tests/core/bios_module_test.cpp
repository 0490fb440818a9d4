// BIOS modules built from a forged retail image (its CRC forced to a known profile's value) by a
// fake build script that compiles a four-export stub library with the system's gcc.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/bios_module.h"
#include "machine/bios_registry.h"
#include "platform/end_request.h"
#include "platform/process.h"
#include "base/hash_crc32.h"
#include "base/hash_sha256.h"
#include "support/machine_fixture.h"

using namespace cvx_test;
namespace fs = std::filesystem;

namespace {

// CRC-32 of the SCPH-1001 profile. An image is recognised by its CRC and its size together, so
// filler bytes pass for this BIOS once force_crc has given them this value at 0x80000 bytes.
constexpr uint32_t kScph1001 = 0x37157331u;

// Rewrites the last four bytes so that the CRC-32 of the whole buffer becomes `target`.
void force_crc(std::vector<uint8_t>& data, uint32_t target) {
    // Byte table for the reflected CRC-32 polynomial. Its 256 entries all have different top
    // bytes, which lets the backward search below find exactly one index.
    uint32_t table[256];
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    // The buffer must hold at least four bytes, or this subtraction wraps around.
    const size_t n = data.size() - 4;
    // The raw CRC register after everything but the last four bytes, with no final inversion; that
    // is why the target is inverted before it is compared with this.
    const uint32_t before = crc32_update(0xFFFFFFFFu, data.data(), n);
    // Run four zero-byte steps backwards from the wanted register.
    uint32_t reg = ~target;
    for (int step = 0; step < 4; ++step) {
        // A forward step with a zero byte gives table[low byte] ^ (reg >> 8), so the top byte of
        // the result comes from the table entry alone. Finding that entry gives back the old low
        // byte, and the shift restores the other 24 bits.
        uint32_t idx = 0;
        while ((table[idx] >> 24) != (reg >> 24)) ++idx;
        reg = ((reg ^ table[idx]) << 8) | idx;
    }
    // Feeding four bytes is the same as xoring them into the register and then stepping four zero
    // bytes. The bytes needed are therefore the difference between the register wanted at that
    // point and the one reached.
    const uint32_t w = reg ^ before;
    // Lowest byte first, the order in which a reflected CRC consumes them.
    for (int i = 0; i < 4; ++i) data[n + i] = static_cast<uint8_t>(w >> (8 * i));
}

std::vector<uint8_t> forged_image(uint32_t crc, size_t size = 0x80000) {
    std::vector<uint8_t> img(size);
    // i * 131 repeats every 256 bytes; the i >> 9 term shifts the pattern from one 512-byte block
    // to the next. The last four bytes are then overwritten by force_crc.
    for (size_t i = 0; i < size; ++i) img[i] = static_cast<uint8_t>(i * 131 + (i >> 9));
    force_crc(img, crc);
    return img;
}

// C source of the module. The host reads both structs through a pointer into the library, so their
// field order, types and padding have to agree with the host's own records. The macros make the
// variants: ABI, CODEGEN and CRC replace a value, while NO_DISPATCH, REFUSE and NO_BACKEND each
// take away one thing the loader asks for.
const char* kStub = R"(#include <stdint.h>
typedef struct { uint32_t lo, hi, rom_off, shell, deliver, size, crc32, wordsum;
                 const char* sha256; const char* image_id; uint32_t bundled, pad; } Image;
typedef struct { const Image* image; void (*dispatch)(void*, uint32_t);
                 void (*call)(void*, uint32_t, uint32_t); const void* bodies; uint32_t body_count, pad0;
                 const void* ranges; uint32_t range_count, pad1; char sha[65]; const char* name; } Backend;
#ifndef ABI
#define ABI 0x40003
#endif
#ifndef CODEGEN
#define CODEGEN 0xF401F067u
#endif
#ifndef CRC
#define CRC 0
#endif
static void dispatch(void* c, uint32_t pc) { (void)c; (void)pc; }
static void dispatch_call(void* c, uint32_t pc, uint32_t s) { (void)c; (void)pc; (void)s; }
static const Image image = {0x500, 0x4BA0, 0x1E4D4, 0, 0, 0x80000, CRC, 0, "", "FORGED", 0, 0};
#ifdef NO_DISPATCH
static const Backend backend = {&image, dispatch, 0, 0, 0, 0, 0, 0, 0, "", "FORGED"};
#else
static const Backend backend = {&image, dispatch, dispatch_call, 0, 0, 0, 0, 0, 0, "", "FORGED"};
#endif
uint32_t psx_bios_module_abi(void) { return ABI; }
uint32_t psx_bios_module_codegen_hash(void) { return CODEGEN; }
int psx_bios_module_init(const void* runtime, const uint32_t* cb) {
    (void)runtime;
#ifdef REFUSE
    return 0;
#endif
    /* size 200, 4 zero bytes, then pointer 8 is the kernel bless query */
    return cb && cb[0] == 200 && cb[1] == 0 && ((void* const*)(cb + 2))[7] != 0;
}
#ifndef NO_BACKEND
const Backend* psx_bios_module_backend(void) { return &backend; }
#endif
)";

// The CRC is cut out of the output name: SCPH1001_37157331.so becomes 37157331 and goes to the
// stub as -DCRC=0x37157331. An abi_tag file in the toolchain changes the ABI value, and each run
// that reaches the compiler adds a line to build_count. The last line is printed without a
// newline, so the reader of the output must also report an unfinished line.
const char* kBuilder = R"(# Stand-in for the real build script: takes the same arguments, compiles the stub.
while [ $# -gt 0 ]; do
  case "$1" in
    --out) out="$2"; shift;; --gcc) cc="$2"; shift;; --tcc) cc="$2"; shift;;
    --toolchain) tc="$2"; shift;; --compiler) comp="$2"; shift;;
  esac
  shift
done
[ -n "$cc" ] || cc=gcc
echo "dump: reading the image"
echo "  emit: translating"
echo "opcode 0x2F at 1FC00000"
echo "compile: $comp"
crc=${out##*_}; crc=${crc%.so}
abi=0x40003
[ -f "$tc/abi_tag" ] && read abi < "$tc/abi_tag"
echo built >> "$tc/build_count"
"$cc" -shared -fPIC -O0 -DCRC=0x$crc -DABI=$abi -o "$out" "$tc/stub.c" || exit 7
echo "self-check: ok"
printf 'PSX_BIOS_MODULE_PUBLISHED'
)";

void write_text(const fs::path& p, const std::string& text, bool exec = false) {
    fs::create_directories(p.parent_path());
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // its mode changes.
    std::ofstream(p, std::ios::binary) << text;
    // Replaces the mode with 0750: runnable, but writable by the owner alone, as the toolchain
    // check requires.
    if (exec) fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

// A file that cannot be opened reads as an empty string; count_builds depends on that before the
// first build.
std::string read_text(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Counts the lines the builder appended. A build refused before the script runs leaves the count
// alone, which is how the tests tell a refusal or a cache load from a build.
int count_builds(const fs::path& tc) {
    const std::string s = read_text(tc / "build_count");
    int n = 0;
    for (size_t at = s.find("built"); at != std::string::npos; at = s.find("built", at + 1)) ++n;
    return n;
}

std::vector<std::pair<float, std::string>> g_progress;
// Copies the text into the list, so the entries stay valid after the callback returns.
void on_progress(void*, float f, const char* text) { g_progress.emplace_back(f, text); }

// A base folder with the toolchain: /bin/sh stands in for the Python interpreter, and the
// compiler note names a gcc wrapper inside the toolchain folder.
class BiosModule : public ::testing::Test {
protected:
    void SetUp() override {
        base = tmp.path().string();
        tc = tmp.path() / "overlay_toolchain";
        write_text(tc / "python/bin/python3", "#!/bin/sh\nexec /bin/sh \"$@\"\n", true);
        write_text(tc / "bios_module_build.py", kBuilder);
        // Does nothing when run. Its presence is what counts: without it the toolchain is reported
        // as unsupported.
        write_text(tc / "corvantix-bios", "#!/bin/sh\n", true);
        write_text(tc / "stub.c", kStub);
        // The wrapper sets its own PATH, so it finds the system's gcc whatever PATH the build was
        // started with.
        write_text(tc / "gcc/gcc", "#!/bin/sh\nPATH=/usr/bin:/bin\nexport PATH\nexec gcc \"$@\"\n", true);
        // The trailing blank and CR LF are deliberate: the build test expects the bare path after
        // --gcc, so the note has to be trimmed.
        write_text(tc / "compiler.txt", (tc / "gcc/gcc").string() + " \r\n");
        bios = (tmp.path() / "scph1001.bin").string();
        write_file(bios, forged_image(kScph1001));
        char path[1400];
        // Asked of the code under test, so that cases can place, change or remove the cached file
        // at the very path that acquire will use.
        ASSERT_EQ(psx_bios_module_cache_path(base.c_str(), "SCPH1001", kScph1001, path, sizeof path), 1);
        module = path;
        g_progress.clear();
        psx_bios_module_set_progress(on_progress, nullptr);
        // The registry belongs to the process, not to the fixture; TearDown goes back to this
        // count.
        registered0 = psx_bios_registry_seeded_count();
    }
    void TearDown() override {
        psx_bios_module_set_progress(nullptr, nullptr);
        // A module a test loaded stays registered for the process: forget it, so the next test
        // builds or refuses its own.
        psx_bios_registry_count = registered0;
    }
    uint32_t registered0 = 0;

    // Builds a variant of the stub straight at `out`.
    void compile_stub(const std::string& out, const std::vector<std::string>& defines) {
        fs::create_directories(fs::path(out).parent_path());
        // Calls gcc directly and not through the build script, so build_count does not change and
        // a later count of 1 means one real build.
        std::vector<std::string> argv = {"/usr/bin/gcc", "-shared", "-fPIC", "-O0", "-o", out, (tc / "stub.c").string()};
        // Each entry is a macro with an optional value: "ABI=0x40002" becomes -DABI=0x40002, and
        // "REFUSE" becomes -DREFUSE.
        for (const auto& d : defines) argv.push_back("-D" + d);
        const auto r = cvx::platform::run_process(argv, nullptr);
        ASSERT_EQ(r.exit_code, 0);
    }
    // Writes the hash record that goes with a cached module: 64 hex digits and a newline, 65
    // bytes. It describes the file as it is now, so changing the module afterwards makes the two
    // disagree.
    static void record_sha(const std::string& file) {
        const std::string bytes = read_text(file);
        uint8_t d[32];
        char hex[65];
        psx_sha256_compute(bytes.data(), bytes.size(), d);
        psx_sha256_to_hex(d, hex);
        write_text(file + ".sha256", std::string(hex) + "\n");
    }
    const PsxBiosBackend* acquire(int allow_build, std::string* out, std::string* err) {
        char e[256] = "";
        // The build command, the builder's output and the rejection notes go to stdout, so a test
        // can search them in *out. The capture ends before the helper returns.
        testing::internal::CaptureStdout();
        const PsxBiosBackend* b = psx_bios_module_acquire(bios.c_str(), base.c_str(), allow_build, e, sizeof e);
        *out = testing::internal::GetCapturedStdout();
        // The whole failure: the buffer holds what fits.
        *err = b ? std::string(e) : std::string(psx_bios_module_last_failure());
        return b;
    }

    TempDir tmp;
    std::string base, bios, module;
    fs::path tc;
};

TEST(BiosModuleNames, KnownImagesAndCachePath) {
    EXPECT_STREQ(psx_bios_module_known_id(0x37157331u, 0x80000), "SCPH-1001");
    EXPECT_STREQ(psx_bios_module_known_id(0xD786F0B9u, 0x80000), "SCPH-5552");
    // One byte more than the profile's size is enough to lose the match, even with the right CRC.
    EXPECT_EQ(psx_bios_module_known_id(0x37157331u, 0x80001), nullptr);
    EXPECT_EQ(psx_bios_module_known_id(0x12345678u, 0x80000), nullptr);
    char buf[256];
    ASSERT_EQ(psx_bios_module_cache_path("/b", "SCPH1001", 0x37157331u, buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "/b/cache/bios/linux-x64/bm3_f401f067_f4/SCPH1001_37157331.so");
    // The length without the terminator: a buffer of len bytes is one too short and gets 0, while
    // len + 1 fits exactly.
    const size_t len = std::strlen(buf);
    EXPECT_EQ(psx_bios_module_cache_path("/b", "SCPH1001", 0x37157331u, buf, len), 0);
    EXPECT_EQ(psx_bios_module_cache_path("/b", "SCPH1001", 0x37157331u, buf, len + 1), 1);
    EXPECT_EQ(psx_bios_module_cache_path(nullptr, "S", 1, buf, sizeof buf), 0);
}

TEST(BiosModuleProgress, ScriptLinesBecomeFractionsAndTexts) {
    g_progress.clear();
    psx_bios_module_set_progress(on_progress, nullptr);
    const std::string long_line(300, 'x');
    // Ten lines go in and seven reports come out: the opcode warning, the empty line and the blank
    // one produce none. Leading blanks do not hide a stage name, as the first line shows.
    for (const char* line : {"  compile: cc -O2 a.c", "warning: opcode 0x2F ignored", "", "   ", "dump: 512 KiB\r\n",
                             "emit: 655 functions", "self-check: fine", "PSX_BIOS_MODULE_PUBLISHED x",
                             "plain text\r", long_line.c_str()})
        psx_bios_module_report_line(line);
    // A line that names a stage carries that stage's fraction, and -1 marks text that belongs to
    // none. The dump line keeps its own words without the line ending, and the 300-character line
    // is cut to 199.
    const std::vector<std::pair<float, std::string>> want = {
        {0.30f, "Compiling the BIOS backend (this is the long step)\xE2\x80\xA6"},
        {0.05f, "dump: 512 KiB"},
        {0.15f, "Reriduiling your BIOS image\xE2\x80\xA6"},
        {0.90f, "Checking the built backend\xE2\x80\xA6"},
        {1.0f, "BIOS backend ready."},
        {-1.0f, "plain text"},
        {-1.0f, std::string(199, 'x')}};
    EXPECT_EQ(g_progress, want);
    psx_bios_module_set_progress(nullptr, nullptr);
}

TEST_F(BiosModule, ImagesThatMatchNoProfileAreRefused) {
    std::string out, err;
    write_file(bios, forged_image(0x12345678u));
    EXPECT_EQ(acquire(1, &out, &err), nullptr);
    EXPECT_EQ(err, "no shipped profile matches this image (size/CRC)");
    write_file(bios, forged_image(kScph1001, 0x40000));  // a known CRC at another size
    EXPECT_EQ(acquire(1, &out, &err), nullptr);
    EXPECT_EQ(err, "no shipped profile matches this image (size/CRC)");
    bios = (tmp.path() / "missing.bin").string();
    EXPECT_EQ(acquire(1, &out, &err), nullptr);
    EXPECT_EQ(err, "cannot read the BIOS file");
    // All three images were turned away before the build script was started.
    EXPECT_EQ(count_builds(tc), 0);
}

TEST_F(BiosModule, BuildsIntoTheCacheAndASecondProcessLoadsIt) {
    EXPECT_EQ(psx_bios_module_supported(base.c_str()), 1);
    EXPECT_EQ(psx_bios_module_is_cached(bios.c_str(), base.c_str()), 0);
    std::string out, err;
    // With building not allowed, an empty cache is answered with a message and nothing is run.
    EXPECT_EQ(acquire(0, &out, &err), nullptr);
    EXPECT_EQ(err, "not built yet");

    const PsxBiosBackend* b = acquire(1, &out, &err);
    ASSERT_NE(b, nullptr) << err << "\n" << out;
    EXPECT_STREQ(b->name, "FORGED");  // the name lies past the record's padding
    // The value went from the cache file name through the script into the stub, so a match shows
    // that the whole path was passed on correctly.
    EXPECT_EQ(b->image->crc32, kScph1001);
    EXPECT_EQ(b->image->bundled, 0u);
    EXPECT_EQ(psx_bios_has_selectable(), 1);
    EXPECT_EQ(module, base + "/cache/bios/linux-x64/bm3_f401f067_f4/SCPH1001_37157331.so");
    EXPECT_TRUE(fs::is_regular_file(module));
    EXPECT_EQ(read_text(module + ".sha256").size(), 65u);
    EXPECT_EQ(psx_bios_module_is_cached(bios.c_str(), base.c_str()), 1);
    EXPECT_EQ(count_builds(tc), 1);
    // The quoted start of the command: interpreter, script, then the image to dump. The next check
    // covers its tail, up to the newline, so no further argument can follow the compiler path.
    EXPECT_NE(out.find("\"" + (tc / "python/bin/python3").string() + "\" \"" + (tc / "bios_module_build.py").string() +
                       "\" --dump \"" + bios + "\""),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("--stem SCPH1001 --out \"" + module + "\" --flavor 4 --arch-abi linux-x64 --compiler gcc --gcc \"" +
                       (tc / "gcc/gcc").string() + "\"\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("opcode 0x2F at 1FC00000\n"), std::string::npos);  // the build's output is echoed
    // rfind with position 0 tests for a prefix; text after the CRC is left open.
    EXPECT_EQ(std::string(psx_bios_module_last_message()).rfind("loaded " + module + " (FORGED, CRC 37157331)", 0), 0u);
    std::vector<float> fractions;
    for (const auto& p : g_progress) fractions.push_back(p.first);
    // 0.02 comes before any line of the script; the other five belong to its dump, emit, compile,
    // self-check and published lines. The opcode line adds nothing.
    EXPECT_EQ(fractions, (std::vector<float>{0.02f, 0.05f, 0.15f, 0.30f, 0.90f, 1.0f}));

    // Another process: loads from the cache without building.
    std::string child_out;
    cvx::platform::ProcessOptions opt;
    opt.timeout_ms = 60000;
    opt.environment = {"CVX_BM_BASE=" + base, "CVX_BM_BIOS=" + bios};
    // Starts this same test program again with a filter for the one child case. A fresh process
    // has an empty registry entry for this image, so only the cache file can supply the backend.
    const auto r = cvx::platform::run_process(
        {"/proc/self/exe", "--gtest_also_run_disabled_tests", "--gtest_filter=BiosModuleChild.DISABLED_LoadsFromCache"},
        [&](const char* p, size_t n) { child_out.append(p, n); }, opt);
    EXPECT_EQ(r.exit_code, 0) << child_out;
    EXPECT_NE(child_out.find("[  PASSED  ] 1 test"), std::string::npos) << child_out;
    EXPECT_EQ(count_builds(tc), 1);

    // The same dump again in this run: the registered backend, without touching the cache.
    fs::remove(module);
    EXPECT_EQ(acquire(0, &out, &err), b);
}

// Kept out of ordinary runs by its name, since it needs the two environment variables that the
// parent case sets.
TEST(BiosModuleChild, DISABLED_LoadsFromCache) {
    const char* base = std::getenv("CVX_BM_BASE");
    const char* bios = std::getenv("CVX_BM_BIOS");
    ASSERT_TRUE(base && bios);
    char err[256] = "";
    const PsxBiosBackend* b = psx_bios_module_acquire(bios, base, 0, err, sizeof err);
    ASSERT_NE(b, nullptr) << err;
    EXPECT_STREQ(b->image->image_id, "FORGED");
    EXPECT_EQ(std::string(psx_bios_module_last_message()).rfind("loaded ", 0), 0u);
}

TEST_F(BiosModule, WrongAbiTagIsRefusedDeletedAndRebuilt) {
    // The CRC is right and the hash record will match too, so the ABI tag is the only thing left
    // to reject.
    compile_stub(module, {"ABI=0x40002", "CRC=0x37157331"});
    record_sha(module);
    std::string out, err;
    EXPECT_EQ(acquire(0, &out, &err), nullptr);
    EXPECT_EQ(err, "not built yet");
    EXPECT_NE(out.find("cached module " + module + " rejected: ABI tag 00040002 != host 00040003 (rebuilding)"),
              std::string::npos)
        << out;
    // The rejected file is deleted even though no build was allowed, so the next call finds an
    // empty cache.
    EXPECT_FALSE(fs::exists(module));

    compile_stub(module, {"ABI=0x40002", "CRC=0x37157331"});
    record_sha(module);
    const PsxBiosBackend* b = acquire(1, &out, &err);
    ASSERT_NE(b, nullptr) << err << out;
    EXPECT_NE(out.find("rejected: ABI tag 00040002 != host 00040003 (rebuilding)"), std::string::npos);
    // The stub compiled above is not counted, so this one build is the replacement.
    EXPECT_EQ(count_builds(tc), 1);
    EXPECT_TRUE(fs::is_regular_file(module));
}

TEST_F(BiosModule, CachedModuleNotMatchingItsRecordIsRebuilt) {
    compile_stub(module, {"CRC=0x37157331"});
    record_sha(module);
    {
        // Bytes added at the end are not part of what the loader maps, so the library could still
        // be opened; only the comparison with the recorded hash notices them.
        std::ofstream f(module, std::ios::binary | std::ios::app);
        f << "tampered";
    }
    std::string out, err;
    ASSERT_NE(acquire(1, &out, &err), nullptr) << err;
    EXPECT_NE(out.find("rejected: module does not match its recorded SHA-256 (rebuilding)"), std::string::npos) << out;
    EXPECT_EQ(count_builds(tc), 1);
}

TEST_F(BiosModule, FailedBuildAndSilentBuilderAreReported) {
    // Makes the script compile the stub with this tag, so a build that succeeds still yields a
    // module the host must refuse.
    write_text(tc / "abi_tag", "0x40002\n");
    std::string out, err;
    EXPECT_EQ(acquire(1, &out, &err), nullptr);
    EXPECT_EQ(err, "freshly built module rejected: ABI tag 00040002 != host 00040003");
    // Clears what the refused build may have left, so the next message is about the new script.
    // fs::remove accepts a file that is already gone.
    fs::remove(module);
    fs::remove(module + ".sha256");
    // Exit code 0 alone is not success: the output file has to exist as well.
    write_text(tc / "bios_module_build.py", "echo compile: nothing\nexit 0\n");
    EXPECT_EQ(acquire(1, &out, &err), nullptr);
    EXPECT_EQ(err, "builder reported success but wrote no module");
    write_text(tc / "bios_module_build.py", "exit 5\n");
    EXPECT_EQ(acquire(1, &out, &err), nullptr);
    EXPECT_EQ(err, "bios_module_build.py exited 5 (see log above)");
    fs::remove(tc / "corvantix-bios");
    EXPECT_EQ(psx_bios_module_supported(base.c_str()), 0);
    EXPECT_EQ(acquire(1, &out, &err), nullptr);
    EXPECT_EQ(err, "no overlay toolchain beside the executable (or no compiler)");
}

TEST_F(BiosModule, CompilerOutsideTheToolchainIsNotUsed) {
    // This compiler would fail with 99 if it were called, so a module that gets built shows that
    // another one was used.
    write_text(tmp.path() / "elsewhere/gcc", "#!/bin/sh\nexit 99\n", true);
    write_text(tc / "compiler.txt", (tmp.path() / "elsewhere/gcc").string() + "\n");
    std::string out, err;
    ASSERT_NE(acquire(1, &out, &err), nullptr) << err << out;
    // The newline straight after gcc shows that no compiler path was passed.
    EXPECT_NE(out.find("--compiler gcc\n"), std::string::npos) << out;  // gcc from PATH, no --gcc
    EXPECT_EQ(out.find("elsewhere/gcc\""), std::string::npos);
}

// The toolchain beside the program is run only as the configuration door would take a file: a
// program in it, its compiler note or its folder that another user may change builds nothing.
TEST_F(BiosModule, AToolchainAnotherUserMayChangeIsNotRun) {
    struct Case {
        fs::path changed;
        mode_t mode;
        fs::path named;  // the file the refusal names
        std::string why;
    };
    // Three rows loosen a file and two loosen a folder. In the last, python is two levels above
    // python3, so the check has to walk upwards; the message still names the program first and the
    // folder inside the reason.
    const Case cases[] = {
        {tc / "python/bin/python3", 0777, tc / "python/bin/python3", "the file is writable by every user"},
        {tc / "bios_module_build.py", 0666, tc / "bios_module_build.py", "the file is writable by every user"},
        {tc / "corvantix-bios", 0777, tc / "corvantix-bios", "the file is writable by every user"},
        {tc / "gcc", 0777, tc / "gcc/gcc", "its folder is writable by every user"},
        {tc / "python", 0777, tc / "python/bin/python3",
         "a folder above it (" + (tc / "python").string() + ") is writable by every user"},
    };
    for (const Case& c : cases) {
        // Remembers the mode, which is restored after the call so that each row has just one thing
        // wrong.
        struct stat st {};
        ASSERT_EQ(::stat(c.changed.c_str(), &st), 0) << c.changed;
        ::chmod(c.changed.c_str(), c.mode);
        std::string out, err;
        testing::internal::CaptureStderr();
        EXPECT_EQ(acquire(1, &out, &err), nullptr) << c.changed;
        testing::internal::GetCapturedStderr();  // the refusal line: once per file in a process
        ::chmod(c.changed.c_str(), st.st_mode & 07777);
        EXPECT_EQ(err, "overlay toolchain not used: " + c.named.string() + " (" + c.why + ")") << c.changed;
        EXPECT_EQ(count_builds(tc), 0) << c.changed;
    }
    // The compiler note itself: one another user may change names no compiler (gcc from PATH builds).
    ::chmod((tc / "compiler.txt").c_str(), 0666);
    std::string out, err;
    testing::internal::CaptureStderr();
    acquire(1, &out, &err);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("configuration not taken from " + (tc / "compiler.txt").string()), std::string::npos) << said;
    EXPECT_EQ(out.find("--gcc"), std::string::npos) << out;
}

// A cache another user could have written is neither loaded from, nor cleared, nor built into:
// the refusal names the folder and the remedy. A module of the player's own under a folder that
// holds to the rule still loads. And the toolchain is only "supported" as the door takes it.
TEST_F(BiosModule, ACacheAnotherUserMayChangeIsNotLoadedNorBuiltInto) {
    const fs::path cache = fs::path(base) / "cache";
    // Only the top cache folder exists at this point, so the refusal has to name it and not the
    // deeper module folder, which has not been created yet.
    fs::create_directories(cache);
    ::chmod(cache.c_str(), 0777);
    std::string out, err;
    EXPECT_EQ(acquire(1, &out, &err), nullptr);
    EXPECT_EQ(err, "the BIOS module folder " + cache.string() + " not taken (the folder is writable by every user): "
                   "another user could have put it there; make " + cache.string() +
                   " writable by no one else (chmod go-w) or remove it");
    EXPECT_EQ(count_builds(tc), 0);
    ::chmod(cache.c_str(), 0755);

    // A built module whose folder becomes another user's later: refused, and left as it is.
    ASSERT_NE(acquire(1, &out, &err), nullptr) << err << out;
    // Drops the registered backend. Otherwise acquire would answer from the registry and never
    // look at the folder.
    psx_bios_registry_count = registered0;
    const fs::path folder = fs::path(module).parent_path();
    // Giving a folder to another user id needs root, so the case stops here under an ordinary
    // account.
    ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(acquire(1, &out, &err), nullptr);
    testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("the BIOS module folder " + folder.string() + " not taken (the folder is owned by another user)"),
              std::string::npos) << err;
    EXPECT_NE(err.find("remove " + folder.string() + " or have it owned by you"), std::string::npos) << err;
    EXPECT_TRUE(fs::exists(module));
    EXPECT_EQ(count_builds(tc), 1);
    // Loading it by its path is refused the same way, before anything is opened.
    char e[512] = "";
    EXPECT_EQ(psx_bios_module_load(module.c_str(), e, sizeof e), nullptr);
    EXPECT_NE(std::string(e).find("BIOS module " + module + " not taken ("), std::string::npos) << e;
    // Ownership goes back to root, the user this case runs as, and the untouched module can be
    // loaded again.
    ASSERT_EQ(::chown(folder.c_str(), 0, 0), 0);
    ASSERT_NE(acquire(1, &out, &err), nullptr) << err << out;
    EXPECT_EQ(count_builds(tc), 1);  // the player's own module loads from the cache

    EXPECT_EQ(psx_bios_module_supported(base.c_str()), 1);
    ::chmod((tc / "corvantix-bios").c_str(), 0777);
    // Each check reads the current mode, so the answer changes from 1 to 0 as soon as one program
    // of the toolchain becomes writable by others.
    EXPECT_EQ(psx_bios_module_supported(base.c_str()), 0);
    ::chmod((tc / "corvantix-bios").c_str(), 0755);
}

// Whether a compiler is on PATH is decided once per process: this case runs in a fresh one.
TEST(BiosModuleIsolated, TccIsChosenWithoutNoteOrPathCompiler) {
    std::string out;
    EXPECT_EQ(cvx_test::run_in_fresh_process("BiosModule.DISABLED_TccIsChosenWithoutNoteOrPathCompiler", "", &out), 0) << out;
}

TEST_F(BiosModule, DISABLED_TccIsChosenWithoutNoteOrPathCompiler) {
    // Without the note the gcc wrapper in the toolchain is no longer named, and the empty PATH
    // below hides the system's compiler. That leaves tcc.
    fs::remove(tc / "compiler.txt");
    // Named tcc but hands over to gcc. It sets PATH itself, because the build runs with one that
    // leads to an empty folder.
    write_text(tc / "tcc/tcc", "#!/bin/sh\nPATH=/usr/bin:/bin\nexport PATH\nexec gcc \"$@\"\n", true);
    const fs::path empty = tmp.path() / "empty_path";
    fs::create_directories(empty);
    // Copied into a string, since the pointer from getenv may not survive the setenv that follows.
    const std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", empty.c_str(), 1);
    EXPECT_EQ(psx_bios_module_supported(base.c_str()), 1);
    std::string out, err;
    const PsxBiosBackend* b = acquire(1, &out, &err);
    ::setenv("PATH", saved.c_str(), 1);
    ASSERT_NE(b, nullptr) << err << out;
    EXPECT_NE(out.find(" --compiler tcc --tcc \"" + (tc / "tcc/tcc").string() + "\"\n"), std::string::npos) << out;
}

TEST_F(BiosModule, LoadRefusals) {
    // Each row changes one thing in an otherwise complete stub, so its message belongs to that one
    // check. No cache or hash record takes part: the libraries are loaded by path.
    struct Case {
        std::vector<std::string> defines;
        const char* want;
    } cases[] = {
        {{"NO_BACKEND"}, "not a BIOS module (exports missing)"},
        {{"CODEGEN=0x1234"}, "codegen hash 00001234 != host f401f067"},
        {{"REFUSE"}, "module init refused the callback tables"},
        {{"NO_DISPATCH"}, "module descriptor incomplete"},
    };
    int i = 0;
    for (const Case& c : cases) {
        // A separate file for each variant, as dlopen can hand back a library that is already open
        // under the same path.
        const std::string lib = (tmp.path() / ("m" + std::to_string(i++) + ".so")).string();
        compile_stub(lib, c.defines);
        char err[256] = "";
        EXPECT_EQ(psx_bios_module_load(lib.c_str(), err, sizeof err), nullptr);
        EXPECT_STREQ(err, c.want);
    }
    char err[256] = "";
    EXPECT_EQ(psx_bios_module_load((tmp.path() / "none.so").c_str(), err, sizeof err), nullptr);
    EXPECT_STREQ(err, "module file missing");
    write_text(tmp.path() / "text.so", "not a library");
    EXPECT_EQ(psx_bios_module_load((tmp.path() / "text.so").c_str(), err, sizeof err), nullptr);
    EXPECT_EQ(std::string(err).rfind("dlopen failed (", 0), 0u) << err;
    // Eight bytes hold seven characters and the terminator, so "module file missing" is cut to
    // "module " and nothing is written past the end.
    char tiny[8];
    EXPECT_EQ(psx_bios_module_load((tmp.path() / "none.so").c_str(), tiny, sizeof tiny), nullptr);
    EXPECT_STREQ(tiny, "module ");
}

TEST_F(BiosModule, NinthBackendIsRefusedAsRegistryFull) {
    // Static storage keeps the image and the fillers alive after the test body, so pointers given
    // to the registry do not dangle.
    static PsxBiosImage image = {};
    static PsxBiosBackend fillers[8];
    for (auto& f : fillers) f.image = &image;
    // Fills up to eight instead of adding eight, because the number already registered depends on
    // what came before.
    for (uint32_t i = 0; psx_bios_registry_seeded_count() < 8; ++i) ASSERT_EQ(psx_bios_register(&fillers[i]), 1);
    const std::string lib = (tmp.path() / "ninth.so").string();
    // The unchanged stub would pass every check on the module itself, which leaves the full
    // registry as the reason for refusal.
    compile_stub(lib, {});
    char err[256] = "";
    EXPECT_EQ(psx_bios_module_load(lib.c_str(), err, sizeof err), nullptr);
    EXPECT_STREQ(err, "backend registry full");
}

}  // namespace

// A signal during the build: the builder's whole group (the compiler it started under it) is
// killed at once and the build answers with its stop. The end request is the process's, so the
// case runs in a fresh one.
TEST(BiosModuleIsolated, AnEndRequestStopsTheBuildAndItsGroup) {
    std::string out;
    EXPECT_EQ(cvx_test::run_in_fresh_process("BiosModule.DISABLED_AnEndRequestStopsTheBuildAndItsGroup", "", &out), 0)
        << out;
}

TEST_F(BiosModule, DISABLED_AnEndRequestStopsTheBuildAndItsGroup) {
    const fs::path pid_file = tmp.path() / "compiler.pid";
    // The background sleep plays the compiler, a child of the script that would outlive it for a
    // minute. Its pid goes to the file before the wait, so a filled file means the build is under
    // way.
    cvx_test::write_text(tc / "bios_module_build.py", "sleep 60 &\necho $! > " + pid_file.string() + "\nwait\n");
    // Waits up to 30 seconds (3000 turns of 10 ms) for the pid, then files the request from a
    // second thread, as acquire blocks this one.
    std::thread asker([&] {
        for (int i = 0; i < 3000 && cvx_test::read_text(pid_file).empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        cvx::platform::note_end_request(SIGTERM);
    });
    const auto t0 = std::chrono::steady_clock::now();
    std::string out, err;
    EXPECT_EQ(acquire(1, &out, &err), nullptr);
    // Joined before any ASSERT can return from the test: destroying a thread that is still
    // joinable ends the process.
    asker.join();
    // Far below the 60 seconds of the sleep, so the build was cut short and not waited for.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 10.0);
    EXPECT_EQ(err, "the BIOS module build was stopped by SIGTERM");
    const long compiler = std::atol(cvx_test::read_text(pid_file).c_str());
    // atol gives 0 for an empty file; without this check the test below would ask about a process
    // that was never started.
    ASSERT_GT(compiler, 0);
    // Killed with the builder (a zombie left to its new parent counts as ended); a kill is
    // delivered a moment after it is sent.
    auto ended = [&] { return !cvx_test::process_running(compiler); };
    // Allows up to two seconds for the kill to take effect before the check counts.
    for (int i = 0; i < 200 && !ended(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(ended()) << cvx_test::read_text("/proc/" + std::to_string(compiler) + "/stat");
    EXPECT_FALSE(fs::exists(module));
}
