/*
 * Checks the platform helpers for log text, environment variables, folder refusals, descriptor
 * limits, process information, the clock and dynamic libraries. Many tests walk a table of inputs
 * and expected answers, and the rest compare a helper with what the system reports directly,
 * through calls such as getrlimit, getpid and /proc/self/exe. Several tests change state the whole
 * process shares: environment variables, the soft descriptor limit and the record of an unkept
 * folder. They use names of their own or put the old value back at the end, so tests that run
 * later in the same process do not see their changes.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/dynlib.h"
#include "platform/env.h"
#include "platform/printable_text.h"
#include "platform/process_info.h"
#include "platform/writable_folder.h"

namespace fs = std::filesystem;
using namespace cvx::platform;

namespace {

// Outside text on its way to a log line: control bytes escaped, UTF-8 and backslashes kept.
TEST(PrintableText, EscapesControlBytesOnly) {
  // Each escaped byte becomes \x and two uppercase hex digits, so 0x1b reads \x1B. The row with a
  // NUL gives its length, 8, because a string built from the bare literal would end after "nul".
  const struct {
    std::string in;
    // Lets only the line feed through: with it set, "line\nnext\r" keeps its break but the
    // carriage return still comes out as \x0D.
    bool keep_newlines;
    std::string out;
  } cases[] = {
      {"plain a\\b", false, "plain a\\b"},
      {"\x1b[2Jred\x07", false, "\\x1B[2Jred\\x07"},
      {std::string("nul\0tab\t", 8), false, "nul\\x00tab\\x09"},
      {"line\nnext\r", false, "line\\x0Anext\\x0D"},
      {"line\nnext\r", true, "line\nnext\\x0D"},
      {"del\x7f caf\xc3\xa9", false, "del\\x7F caf\xc3\xa9"},
  };
  for (const auto& c : cases) EXPECT_EQ(printable_text(c.in, c.keep_newlines), c.out) << c.in;
}

// ---------------------------------------------------------------------------------------------
// Environment

TEST(EnvFlags, ThreeSwitchForms) {
  // One row is one value put to the three readings of a switch. They differ in their default and
  // in what counts as on: "2" is off for the first and on for the other two.
  struct Case {
    const char* value;  // null: unset
    bool on_if_one;
    bool on_unless_zero;
    bool set_and_nonzero;
  };
  // The first character decides, so "10" is on like "1", while "00" and "0x1" are off like "0".
  // Unset and empty give the same answers: only the unless-zero form is on.
  const Case cases[] = {
      {nullptr, false, true, false},
      {"", false, true, false},
      {"0", false, false, false},
      {"00", false, false, false},
      {"0x1", false, false, false},
      {"1", true, true, true},
      {"10", true, true, true},
      {"2", false, true, true},
      {"yes", false, true, true},
      {" 1", false, true, true},  // only the very first character counts
  };
  for (const Case& c : cases) {
    // The null row needs its own text here, since a std::string must not be built from a null
    // pointer.
    SCOPED_TRACE(c.value ? std::string("\"") + c.value + "\"" : std::string("unset"));
    EXPECT_EQ(flag_on_if_one_value(c.value), c.on_if_one);
    EXPECT_EQ(flag_on_unless_zero_value(c.value), c.on_unless_zero);
    EXPECT_EQ(flag_set_and_nonzero_value(c.value), c.set_and_nonzero);
  }
}

// The same three rules, now reached by variable name. The steps run in order on one variable:
// unset, empty, "0", "1", then unset again.
TEST(EnvFlags, ReadTheProcessEnvironment) {
  const char* name = "CVX_PLATFORM_TEST_FLAG";
  ::unsetenv(name);
  EXPECT_FALSE(env_get(name).has_value());
  EXPECT_FALSE(env_flag_on_if_one(name));
  EXPECT_TRUE(env_flag_on_unless_zero(name));
  EXPECT_FALSE(env_flag_set_and_nonzero(name));

  ::setenv(name, "", 1);
  // Empty is not the same as unset for env_get: it gives a value that holds an empty string. The
  // check must stop the test on failure, because the next line dereferences the optional.
  ASSERT_TRUE(env_get(name).has_value());
  EXPECT_EQ(*env_get(name), "");
  EXPECT_TRUE(env_flag_on_unless_zero(name));
  EXPECT_FALSE(env_flag_set_and_nonzero(name));

  ::setenv(name, "0", 1);
  EXPECT_FALSE(env_flag_on_unless_zero(name));

  ::setenv(name, "1", 1);
  EXPECT_TRUE(env_flag_on_if_one(name));
  EXPECT_TRUE(env_flag_set_and_nonzero(name));
  ::unsetenv(name);
}

TEST(EnvNumbers, RangeCheckedParsing) {
  using N = NumberNotation;
  struct U32 {
    const char* text;
    N notation;
    std::optional<std::uint32_t> expected;
  };
  // In C notation a leading 0x means hex and a leading 0 means octal, so "010" is 8 there and 10
  // in decimal, and "08" is refused because 8 is no octal digit. A sign is taken only as plus:
  // even "-0" is refused, not read as zero.
  const U32 u32_cases[] = {
      {"0", N::decimal, 0u},
      {"4294967295", N::decimal, 4294967295u},
      {"4294967296", N::decimal, std::nullopt},  // fits unsigned long, not 32 bits
      {"18446744073709551616", N::decimal, std::nullopt},
      {"-1", N::decimal, std::nullopt},
      {"-1", N::c_notation, std::nullopt},
      {"-0", N::decimal, std::nullopt},
      {"+7", N::decimal, 7u},
      {"0x10", N::c_notation, 16u},
      {"0X1f", N::c_notation, 31u},
      {"0x10", N::decimal, std::nullopt},
      {"010", N::c_notation, 8u},
      {"010", N::decimal, 10u},
      {"08", N::c_notation, std::nullopt},
      {"0xFFFFFFFF", N::c_notation, 0xFFFFFFFFu},
      {"0x100000000", N::c_notation, std::nullopt},
      {"0x", N::c_notation, std::nullopt},
      {"", N::decimal, std::nullopt},
      {" 5", N::decimal, std::nullopt},
      {"5 ", N::decimal, std::nullopt},
      {"12abc", N::decimal, std::nullopt},
      {"abc", N::c_notation, std::nullopt},
  };
  for (const U32& c : u32_cases) {
    EXPECT_EQ(parse_u32(c.text, c.notation), c.expected)
        << "\"" << c.text << "\" " << (c.notation == N::decimal ? "decimal" : "C");
  }

  // The view need not end at a NUL: only its own characters count.
  const std::string longer = "12345";
  // The view covers "12" but the next byte in memory is '3'. A parser that ran on to the
  // terminator would answer 12345.
  EXPECT_EQ(parse_u32(std::string_view(longer).substr(0, 2), N::decimal), 12u);

  EXPECT_EQ(parse_u64("18446744073709551615", N::decimal), UINT64_MAX);
  EXPECT_EQ(parse_u64("18446744073709551616", N::decimal), std::nullopt);
  EXPECT_EQ(parse_u64("-5", N::decimal), std::nullopt);

  // The negative side reaches one further than the positive: 2147483648 is refused, yet
  // -2147483648 is taken. A parser that reads the magnitude first has to allow for that.
  EXPECT_EQ(parse_i32("-2147483648", N::decimal), INT32_MIN);
  EXPECT_EQ(parse_i32("2147483647", N::decimal), INT32_MAX);
  EXPECT_EQ(parse_i32("2147483648", N::decimal), std::nullopt);
  EXPECT_EQ(parse_i32("-2147483649", N::decimal), std::nullopt);
  // The sign stands before the prefix. Hex gets no wraparound either: 0x80000000 is 2147483648,
  // one past the largest value, and is refused where a cast would give a negative number.
  EXPECT_EQ(parse_i32("-0x10", N::c_notation), -16);
  EXPECT_EQ(parse_i32("0x80000000", N::c_notation), std::nullopt);

  EXPECT_EQ(parse_i64("-9223372036854775808", N::decimal), INT64_MIN);
  EXPECT_EQ(parse_i64("9223372036854775808", N::decimal), std::nullopt);
}

// A port, a frame count, a slot count: whole decimal numbers in their range, nothing else.
TEST(EnvNumbers, WholeNumbersInARange) {
  struct Case {
    const char* text;
    // Both ends are part of the range: with 1 to 65535, "1" and "65535" are taken while "0" and
    // "65536" are not.
    std::int64_t lo, hi;
    std::optional<std::int64_t> expected;
  } const cases[] = {
      {"4370", 1, 65535, 4370},        {"1", 1, 65535, 1},          {"65535", 1, 65535, 65535},
      {"+80", 1, 65535, 80},           {"0", 1, 65535, std::nullopt},  {"-1", 1, 65535, std::nullopt},
      {"65536", 1, 65535, std::nullopt}, {"abc", 1, 65535, std::nullopt}, {"4370x", 1, 65535, std::nullopt},
      {"99999999999", 1, 65535, std::nullopt}, {"", 1, 65535, std::nullopt}, {" 5", 1, 65535, std::nullopt},
      {"5 ", 1, 65535, std::nullopt},  {"0x10", 1, 65535, std::nullopt}, {"3.5", 1, 8, std::nullopt},
      {"0", 0, INT64_MAX, 0},          {"9223372036854775807", 0, INT64_MAX, INT64_MAX},
      {"9223372036854775808", 0, INT64_MAX, std::nullopt}, {"-300", 0, INT64_MAX, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(parse_whole_number(c.text, c.lo, c.hi), c.expected) << '"' << c.text << "\" in " << c.lo << ".." << c.hi;
}

// A documented variable keeps its default for a bad value and says so in one line; an unset one
// says nothing.
TEST(EnvNumbers, ARefusedVariableIsSaidOnceAndKeepsItsDefault) {
  const char* name = "CVX_TEST_ENV_NUMBER";
  const struct {
    const char* value;
    std::int64_t expected;
    bool said;
  } cases[] = {{nullptr, 3, false}, {"4", 4, false}, {"0", 3, true}, {"nine", 3, true}, {"2x", 3, true}};
  for (const auto& c : cases) {
    if (c.value) ASSERT_TRUE(env_set(name, c.value));
    else ASSERT_TRUE(env_unset(name));
    std::string said;
    // The arguments are the lowest and highest value taken, then the default. With 2, 4 and 3, a
    // set "4" is used, while "0" is a number out of range and gives 3 with a line.
    EXPECT_EQ(env_number(name, 2, 4, 3, &said), c.expected) << (c.value ? c.value : "(unset)");
    // The rows that expect a line all have a value, so the null one never reaches the string built
    // from c.value.
    if (c.said)
      EXPECT_EQ(said, std::string("corvantix: CVX_TEST_ENV_NUMBER=\"") + c.value +
                          "\" ignored: not a whole number from 2 to 4; using 3\n");
    else
      EXPECT_EQ(said, "");
  }
  // Outside text is shown cut and with control characters made visible.
  ASSERT_TRUE(env_set(name, (std::string("\x1b[2J") + std::string(500, '7')).c_str()));
  std::string said;
  // Only the line matters here. The value has over 500 characters, so a result under 200 shows
  // that it was cut, and no raw escape byte may be left in it.
  env_number(name, 2, 4, 3, &said);
  EXPECT_EQ(said.find('\x1b'), std::string::npos) << said;
  EXPECT_LT(said.size(), 200u) << said;
  env_unset(name);
}

// The one line a start says about a folder it cannot keep files in names the system's reason;
// a folder that can take files (or would be made in one that can) has none.
TEST(WritableFolder, TheReasonAndTheLine) {
  // The process id in the name keeps two runs of the tests at the same time out of each other's
  // folder.
  const fs::path dir = fs::temp_directory_path() / ("cvx-writable-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  EXPECT_EQ(folder_write_refusal(dir.string()), "");
  EXPECT_EQ(folder_write_refusal((dir / "not" / "made" / "yet").string()), "");
  fs::remove_all(dir);
  // The reason text picks the wording: the folder is the same in this call and the next, but a
  // read-only file system gets a sentence of its own and other refusals are quoted in brackets.
  EXPECT_EQ(unkept_folder_line("/opt/game/bin", "Read-only file system"),
            "/opt/game/bin is on a read-only file system: settings, saves and the mod selection are not kept");
  EXPECT_EQ(unkept_folder_line("/opt/game/bin", "Permission denied"),
            "/opt/game/bin cannot be written (Permission denied): settings, saves and the mod selection are not kept");
  EXPECT_EQ(unkept_folder_line("/opt/\x1b[2Jbin", "Permission denied").find('\x1b'), std::string::npos);
  // On screen every kind puts its reason before the folder: a long path is what the box cuts.
  const std::string outcome = "Settings, saves and the mod selection are not kept: the folder ";
  const std::string long_path = "/long/install/path/" + std::string(120, 'p');
  const struct {
    const char* reason;
    std::string said;
  } screen[] = {
      {"Read-only file system", "is on a read-only file system: "},
      {"No space left on device", "is on a full disk (No space left on device): "},
      {"Disk quota exceeded", "is on a full disk (Disk quota exceeded): "},
      {"Permission denied", "cannot be written (Permission denied): "},
  };
  for (const auto& c : screen) {
    // The whole path is expected at the end of the line, so the function itself does not shorten
    // it; whatever cuts the text on screen then loses path and not reason.
    EXPECT_EQ(unkept_folder_screen_line(long_path, c.reason), outcome + c.said + long_path) << c.reason;
    EXPECT_EQ(unkept_folder_screen_line("/opt/\x1b[2Jbin", c.reason).find('\x1b'), std::string::npos);
  }
}

// A writer asks whether its file lies in a folder the start already said keeps nothing: then it
// stays quiet. Only that folder and what is below it count, however the path is spelled.
TEST(WritableFolder, AFolderSaidUnkeptHoldsItsFilesAndNoOthers) {
  const fs::path root = fs::temp_directory_path() / ("cvx-unkept-" + std::to_string(::getpid()));
  const fs::path bin = root / "bin";
  fs::create_directories(bin / "saves");
  // The name begins with "bin" as well, so a plain comparison of leading characters would wrongly
  // count its files as lying in the refused folder.
  fs::create_directories(root / "bin2");
  fs::create_directory_symlink(bin, root / "link");
  // This has to come before the folder is said, as the record is kept for the process and there is
  // no call here that takes it back.
  EXPECT_FALSE(unkept_folder_holds((bin / "keybinds.ini").string())) << "nothing was said yet";
  // The capture keeps the announcement out of the test output; its text is dropped, not compared.
  testing::internal::CaptureStdout();
  say_unkept_folder_once(bin.string(), "Read-only file system");
  testing::internal::GetCapturedStdout();
  const struct {
    fs::path file;
    bool held;
  } cases[] = {
      {bin / "keybinds.ini", true},
      {bin / "saves" / ".pst_bios_isolated", true},
      {bin / "saves" / "not" / "made" / "card1.mcd", true},
      {bin / "." / "x" / ".." / "settings.toml", true},
      {root / "link" / "keybinds.ini", true},
      {root / "bin2" / "keybinds.ini", false},
      {root / "keybinds.ini", false},
      {fs::temp_directory_path() / "elsewhere.ini", false},
  };
  // The held rows include a path through folders that do not exist, one with "." and "..", and one
  // through a symbolic link, so the answer must come from where the path leads and not from its
  // spelling.
  for (const auto& c : cases) EXPECT_EQ(unkept_folder_holds(c.file.string()), c.held) << c.file;
  // The screen's note is made of what was said.
  EXPECT_EQ(unkept_folder_screen_note(), unkept_folder_screen_line(bin.string(), "Read-only file system"));
  fs::remove_all(root);
}

// The mapped data shards keep a descriptor each: the soft limit is raised to the hard one (at most
// the number asked for), so the cards, saves and the disc still open; never lowered.
TEST(PlatformProcess, TheDescriptorLimitIsRaisedToTheHardLimit) {
  struct rlimit before {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  struct rlimit low = before;
  // Starts from a low soft limit so that there is something to raise. The hard limit stays as it
  // was, because a process without privileges could not raise it again afterwards.
  low.rlim_cur = 256;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  // The smaller of the hard limit and 8192, with "no limit" counted as larger: a hard limit of
  // 4096 gives 4096, one of 1048576 gives 8192.
  const rlim_t want = before.rlim_max == RLIM_INFINITY || before.rlim_max > 8192 ? 8192 : before.rlim_max;
  EXPECT_EQ(raise_descriptor_limit(8192), static_cast<unsigned long>(want));
  struct rlimit now {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &now), 0);
  EXPECT_EQ(now.rlim_cur, want);
  EXPECT_EQ(raise_descriptor_limit(300), static_cast<unsigned long>(want)) << "never lowered";
  // The limit belongs to the whole process, so the saved one is put back for the tests that
  // follow.
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &before), 0);
}

TEST(EnvSnapshot, CopiesTheEnvironmentBlockInOrder) {
  ::setenv("CVX_SNAPSHOT_FIRST", "a=b", 1);
  ::setenv("CVX_SNAPSHOT_SECOND", "", 1);
  const auto snapshot = environment_snapshot();
  std::vector<std::string> direct;
  // The block ends with a null pointer. Comparing whole vectors checks the order and any repeated
  // entries as well as the text.
  for (char** e = environ; *e != nullptr; ++e) direct.emplace_back(*e);
  EXPECT_EQ(snapshot, direct);

  // Gives the position of an entry, or the snapshot's size when it is absent, so "less than the
  // size" below means found.
  const auto find = [&snapshot](const std::string& entry) {
    for (std::size_t i = 0; i < snapshot.size(); ++i) {
      if (snapshot[i] == entry) return i;
    }
    return snapshot.size();
  };
  // Entries are compared whole. A second "=" inside the value stays part of it, and an empty value
  // still leaves the "=" after the name.
  const std::size_t first = find("CVX_SNAPSHOT_FIRST=a=b");
  const std::size_t second = find("CVX_SNAPSHOT_SECOND=");
  EXPECT_LT(first, snapshot.size());
  EXPECT_LT(second, snapshot.size());
  EXPECT_LT(first, second);
  ::unsetenv("CVX_SNAPSHOT_FIRST");
  ::unsetenv("CVX_SNAPSHOT_SECOND");
}

// ---------------------------------------------------------------------------------------------
// Process information

TEST(PlatformProcess, IdAndExecutablePath) {
  EXPECT_EQ(current_process_id(), static_cast<std::uint32_t>(::getpid()));

  const std::string real = fs::read_symlink("/proc/self/exe").string();
  const ExecutablePath full = executable_path();
  ASSERT_EQ(full.status, ExecutablePathStatus::ok);
  EXPECT_EQ(full.path, real);

  // A path fits when the capacity leaves room for a terminator, as a C buffer would need.
  const ExecutablePath exact = executable_path(real.size() + 1);
  EXPECT_EQ(exact.status, ExecutablePathStatus::ok);
  EXPECT_EQ(exact.path, real);
  // The last capacity is the path's exact length, which is one short because of the terminator. A
  // path that does not fit comes back empty, never as a shortened path that could name another
  // file.
  for (std::size_t capacity : {std::size_t{0}, std::size_t{1}, real.size() / 2, real.size()}) {
    const ExecutablePath cut = executable_path(capacity);
    EXPECT_EQ(cut.status, ExecutablePathStatus::truncated) << "capacity " << capacity;
    EXPECT_TRUE(cut.path.empty());
  }
}

// ---------------------------------------------------------------------------------------------
// Clock

TEST(PlatformClock, MonotonicCounterAndSleep) {
  const PerfCounter pc = perf_counter();
  // At this frequency one tick is one nanosecond, which is what lets ticks be compared directly
  // with monotonic_ns below.
  EXPECT_EQ(pc.frequency, 1'000'000'000);
  EXPECT_EQ(perf_counter_frequency(), pc.frequency);

  const std::uint64_t before = monotonic_ns();
  EXPECT_GE(before, static_cast<std::uint64_t>(pc.ticks));
  sleep_us(20'000);
  const std::uint64_t after = monotonic_ns();
  EXPECT_GE(after - before, 20'000'000u);
  // The lower bound is the promise that a sleep is not cut short. The upper one is wide, to allow
  // for a busy machine while still catching a mistaken unit.
  EXPECT_LT(after - before, 2'000'000'000u);
  EXPECT_GE(perf_counter_ticks(), static_cast<std::int64_t>(after));

  // Crossing a second boundary in the deadline arithmetic.
  const std::uint64_t t0 = monotonic_ns();
  // Just under a second, so almost any starting point carries over: from 0.5 s past a second the
  // deadline is 1.499999 s, and the nanosecond part must be brought back below one billion.
  sleep_us(999'999);
  EXPECT_GE(monotonic_ns() - t0, 999'999'000u);
}

// ---------------------------------------------------------------------------------------------
// Dynamic libraries

TEST(PlatformDynlib, OpenLookUpAndClose) {
  std::string error;
  LibraryHandle crypto = dynlib_open("libcrypto.so.3", &error);
  ASSERT_NE(crypto, nullptr) << error;
  using VersionFn = unsigned long (*)();
  const auto version = dynlib_function<VersionFn>(crypto, "OpenSSL_version_num");
  ASSERT_NE(version, nullptr);
  // OpenSSL 3 keeps the major version in the top four bits of a 32-bit number, so 0x30000020
  // shifted right by 28 gives 3.
  EXPECT_EQ(version() >> 28, 3u);  // major version 3, as the file name promises
  EXPECT_EQ(dynlib_symbol(crypto, "cvx_no_such_symbol"), nullptr);
  // The function pointer looked up above must not be called after this, since the library may be
  // unloaded.
  dynlib_close(crypto);

  // Cleared so that the text checked next can only come from the open that fails.
  error.clear();
  EXPECT_EQ(dynlib_open("libcvx-no-such-library.so.0", &error), nullptr);
  EXPECT_NE(error.find("libcvx-no-such-library"), std::string::npos) << error;
  EXPECT_EQ(dynlib_open("", &error), nullptr);
  // With glibc a null handle given to dlsym means a search through everything already loaded,
  // which might find this name. The wrapper has to answer null instead, and closing a null handle
  // must do no harm.
  EXPECT_EQ(dynlib_symbol(nullptr, "EVP_MD_CTX_new"), nullptr);
  dynlib_close(nullptr);
}

}  // namespace
