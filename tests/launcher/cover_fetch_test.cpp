// Cover download: the pure checks as tables, then real /usr/bin/curl against a local HTTPS
// server (python http.server + ssl on a 127.x address, port 443, with a throw-away certificate).
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <filesystem>
#include <random>
#include <thread>

#include "launcher/cover_fetch.h"
#include "launcher_fixture.h"

// POSIX leaves this declaration to the program. The fixture passes it to posix_spawn so that the
// python server inherits the environment.
extern char** environ;

namespace fs = std::filesystem;
using launcher_test::run_tool;

namespace {

const std::string kFixtures = std::string(CVX_SOURCE_DIR) + "/tests/launcher/fixtures/";

// A failed ASSERT leaves just this helper, not the calling test, which runs on and then fails on
// the missing picture as well. The last argument is the file length in bytes, which the limit
// checks rely on.
void make_png(const fs::path& out, int w, int h, int size) {
  const auto r = run_tool({"/usr/bin/python3", kFixtures + "make_cover.py", out.string(), std::to_string(w),
                           std::to_string(h), std::to_string(size)});
  ASSERT_EQ(r.exit_code, 0) << r.output;
}

void make_jpeg(const fs::path& out, const std::string& size) {
  // The fixed seed keeps the generated picture the same from run to run.
  const auto r = run_tool({"/usr/bin/convert", "-seed", "7", "-size", size, "plasma:fractal", "-quality", "90", out.string()});
  ASSERT_EQ(r.exit_code, 0) << r.output;
}

// jpegtran's re-encodings: progressive (SOF2) and arithmetic-coded (SOF9). Without jpegtran
// (libjpeg-turbo-progs) ImageMagick's interlaced JPEG stands in for SOF2, and a baseline
// file whose frame marker is turned into SOF9 for the arithmetic one.
bool make_jpegtran(const fs::path& out, const fs::path& base, const char* mode) {
  if (fs::exists("/usr/bin/jpegtran")) {
    return run_tool({"/usr/bin/jpegtran", mode, "-outfile", out.string(), base.string()}).exit_code == 0;
  }
  if (std::string(mode) == "-progressive") {
    return run_tool({"/usr/bin/convert", base.string(), "-interlace", "JPEG", out.string()}).exit_code == 0;
  }
  auto bytes = launcher_test::read_bytes(base);
  // The scan begins after the two-byte start marker and changes the first FF C0 pair it meets, the
  // baseline frame marker, to FF C9. The picture data stays baseline, which is enough for a check
  // that reads markers without decoding. A file with no such pair gives false.
  for (std::size_t i = 2; i + 1 < bytes.size(); ++i) {
    if (bytes[i] == 0xFF && bytes[i + 1] == 0xC0) {
      bytes[i + 1] = 0xC9;
      cvx_test::write_file(out, bytes);
      return true;
    }
  }
  return false;
}

std::vector<std::string> listing(const fs::path& dir) {
  std::vector<std::string> v;
  for (const auto& e : fs::directory_iterator(dir)) v.push_back(e.path().filename().string());
  // Directory iteration has no defined order, so the names are sorted before tests compare them
  // with a fixed list.
  std::sort(v.begin(), v.end());
  return v;
}

}  // namespace

TEST(CoverFetch, SerialNormalForm) {
  // The accepted form is four letters in either case, at most one '-' or '_', then five digits
  // with an optional dot after the third. "TKQZ-60.519" fails because its dot follows the second
  // digit, and a trailing space is refused rather than trimmed.
  const struct {
    const char* in;
    const char* want;  // null: refused
  } table[] = {{"TKQZ_605.19", "TKQZ-60519"}, {"TKQZ_60519", "TKQZ-60519"}, {"TKQZ-60519", "TKQZ-60519"},
               {"tkqz60519", "TKQZ-60519"},   {"tkqz-605.19", "TKQZ-60519"}, {"TKQ-60519", nullptr},
               {"TKQZ-6051", nullptr},        {"TKQZ-605190", nullptr},      {"TKQZ--60519", nullptr},
               {"TKQZ-60.519", nullptr},      {"TKQZ-605..19", nullptr},     {"TKQZ 60519", nullptr},
               {"TK1Z-60519", nullptr},       {"", nullptr},                 {"TKQZ-60519 ", nullptr}};
  for (const auto& row : table) {
    // The buffer holds exactly ten characters and the terminator. It starts with text so that a
    // refusal is seen to empty it instead of leaving the old content for a caller to use.
    char out[11] = "garbage";
    EXPECT_EQ(launcher_cover_serial(row.in, out), row.want ? 1 : 0) << row.in;
    EXPECT_STREQ(out, row.want ? row.want : "") << row.in;
  }
  char out[11];
  EXPECT_EQ(launcher_cover_serial(nullptr, out), 0);
}

TEST(CoverFetch, TemplateAndUrl) {
  const std::string base = "https://covers.example-host.org/psx/{serial}.jpg";
  std::string long399 = "https://a/{serial}/";
  long399 += std::string(399 - long399.size(), 'x');
  // The refused rows each break one rule: length, query, port, fragment, no placeholder, plain
  // http, a host starting with '-', a placeholder in the host, an unclosed brace, or a user name.
  // Using the placeholder twice is allowed.
  const struct {
    std::string tmpl;
    int ok;
  } table[] = {{base, 1},
               {long399, 1},
               {long399 + "x", 0},
               {"https://host/{serial}?x=1", 0},
               {"https://host:8443/{serial}", 0},
               {"https://host/cover#{serial}", 0},
               {"https://host/cover.jpg", 0},
               {"http://host/{serial}", 0},
               {"https://-host/{serial}", 0},
               {"https://{serial}", 0},
               {"https://host/{serial}/{serial}", 1},
               {"https://host/{serial", 0},
               {"https://user@host/{serial}", 0}};
  for (const auto& row : table) {
    EXPECT_EQ(launcher_cover_template_ok(row.tmpl.c_str()), row.ok) << row.tmpl;
    // With a second argument of 0 the offer follows the template check exactly; with 1 it is
    // withheld even for a good template.
    EXPECT_EQ(launcher_cover_fetch_offered(row.tmpl.c_str(), 0), row.ok) << row.tmpl;
    EXPECT_EQ(launcher_cover_fetch_offered(row.tmpl.c_str(), 1), 0);
  }
  EXPECT_EQ(launcher_cover_template_ok(nullptr), 0);

  char buf[448];
  // The serial is normalised before it is put in, and both placeholders are replaced, not just the
  // first.
  ASSERT_EQ(launcher_cover_url("https://h/{serial}/{serial}.png", "tkqz_605.19", buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "https://h/TKQZ-60519/TKQZ-60519.png");
  // "https://h/TKQZ-60519.png" is 24 characters: 25 bytes with its terminator.
  char small[25];
  // One byte too few gives 0 and an empty string. A cut URL would still look usable but name a
  // different picture.
  EXPECT_EQ(launcher_cover_url("https://h/{serial}.png", "TKQZ-60519", small, 24), 0);
  EXPECT_STREQ(small, "");
  EXPECT_EQ(launcher_cover_url("https://h/{serial}.png", "TKQZ-60519", small, 25), 1);
  EXPECT_EQ(launcher_cover_url("https://h/{serial}.png", "TKQ-60519", buf, sizeof buf), 0);
  // The buffer still held the URL from the first call, so this shows that a refused serial clears
  // it too.
  EXPECT_STREQ(buf, "");
  EXPECT_STREQ(launcher_cover_state_text(2), "Cover saved.");
  EXPECT_STREQ(launcher_cover_state_text(9), "This game does not name a place to fetch covers from.");
  // State 0 and a number past the last state both give an empty string, not null, so the result
  // can be shown without a check.
  EXPECT_STREQ(launcher_cover_state_text(0), "");
  EXPECT_STREQ(launcher_cover_state_text(10), "");
}

TEST(CoverFetch, CoverFileChecks) {
  cvx_test::TempDir tmp;
  // The limits are 64 to 4,096 pixels a side and at least 1,024 bytes, and the refused pictures
  // break one limit each: narrow.png is 63 wide but has ample height and length. ok64.png and
  // max.png sit on the limits and must pass.
  make_png(tmp / "ok64.png", 64, 64, 1024);
  make_png(tmp / "small.png", 64, 64, 1023);
  make_png(tmp / "narrow.png", 63, 900, 4000);
  make_png(tmp / "wide.png", 4097, 64, 8000);
  make_png(tmp / "max.png", 4096, 64, 6000);
  make_jpeg(tmp / "plain.jpg", "300x400");
  ASSERT_TRUE(make_jpegtran(tmp / "prog.jpg", tmp / "plain.jpg", "-progressive"));
  ASSERT_TRUE(make_jpegtran(tmp / "arith.jpg", tmp / "plain.jpg", "-arithmetic"));
  // The progressive file really carries SOF2 and the arithmetic one SOF9.
  const auto has_marker = [](const fs::path& p, uint8_t m) {
    const auto b = launcher_test::read_bytes(p);
    for (std::size_t i = 0; i + 1 < b.size(); ++i) {
      if (b[i] == 0xFF && b[i + 1] == m) return true;
    }
    return false;
  };
  EXPECT_TRUE(has_marker(tmp / "prog.jpg", 0xC2));
  EXPECT_TRUE(has_marker(tmp / "arith.jpg", 0xC9));
  launcher_test::write_text(tmp / "page.html", std::string(4000, 'x'));
  // A JPEG cut inside its frame header, and one whose segment runs past the end.
  auto jpg = launcher_test::read_bytes(tmp / "plain.jpg");
  // 1,100 bytes keeps the file above the 1,024-byte minimum, so it is refused for its structure
  // and not for its size.
  std::vector<uint8_t> cut(jpg.begin(), jpg.begin() + 1100);
  cut[2] = 0xFF;
  cut[3] = 0xE0;
  cut[4] = 0xFF;
  cut[5] = 0xFF;  // APP0 claiming 65,535 bytes
  cvx_test::write_file(tmp / "overrun.jpg", cut);
  // Fill bytes only: the walk must stop after its step bound.
  std::vector<uint8_t> fill(9000, 0xFF);
  // FF D8 makes the file start like a JPEG. The FF bytes after it may legally precede a marker, so
  // the walk over segments gets under way but never reaches a frame header.
  fill[1] = 0xD8;
  cvx_test::write_file(tmp / "fill.jpg", fill);

  // Baseline and progressive frames are both accepted with their real size, while the
  // arithmetic-coded one is refused although its dimensions are the same. page.html is 4,000 bytes
  // long, so its content must be what refuses it.
  const struct {
    const char* name;
    int ok;
    unsigned w, h;
  } table[] = {{"ok64.png", 1, 64, 64},    {"small.png", 0, 0, 0},   {"narrow.png", 0, 0, 0},
               {"wide.png", 0, 0, 0},      {"max.png", 1, 4096, 64}, {"plain.jpg", 1, 300, 400},
               {"prog.jpg", 1, 300, 400},  {"arith.jpg", 0, 0, 0},   {"page.html", 0, 0, 0},
               {"overrun.jpg", 0, 0, 0},   {"fill.jpg", 0, 0, 0},    {"missing.png", 0, 0, 0}};
  for (const auto& row : table) {
    // Both start at 1, a value no row expects, so a refusal is seen to set them to 0 rather than
    // leave them alone.
    unsigned w = 1, h = 1;
    EXPECT_EQ(launcher_cover_check_file((tmp / row.name).c_str(), &w, &h), row.ok) << row.name;
    EXPECT_EQ(w, row.w) << row.name;
    EXPECT_EQ(h, row.h) << row.name;
  }
  // Over 8 MiB: refused by its size alone.
  fs::copy_file(tmp / "ok64.png", tmp / "huge.png");
  // The resize only adds zero bytes behind the finished PNG. At 8,388,609 bytes the file is
  // refused and at 8,388,608 it passes, so the cap is inclusive and trailing bytes do not matter.
  // Null is allowed for both size outputs.
  fs::resize_file(tmp / "huge.png", 8388609);
  EXPECT_EQ(launcher_cover_check_file((tmp / "huge.png").c_str(), nullptr, nullptr), 0);
  fs::resize_file(tmp / "huge.png", 8388608);
  EXPECT_EQ(launcher_cover_check_file((tmp / "huge.png").c_str(), nullptr, nullptr), 1);
}

namespace {

// A fetch double for the list rules: answers by the serial in the URL, records the calls.
struct FakeSource {
  std::vector<std::string> urls;
  // A serial without an entry answers 1, "not found", so an empty map stands for a source that has
  // no covers.
  std::map<std::string, int> answer;  // serial -> fetch result
  std::string picture;                // copied to the output on a 0 answer
};

// The results are those of the curl fetch: 0 for a picture, 1 for not found, 2 for a failed try, 3
// for no usable curl. ctx must be the FakeSource that the test passed in beside this function.
int fake_fetch(void* ctx, const char* url, const char* out) {
  auto* f = static_cast<FakeSource*>(ctx);
  f->urls.emplace_back(url);
  for (const auto& [serial, result] : f->answer) {
    if (std::string(url).find(serial) == std::string::npos) continue;
    // Without overwrite_existing, copy_file would report an error if the output name were already
    // taken.
    if (result == 0) fs::copy_file(f->picture, out, fs::copy_options::overwrite_existing);
    return result;
  }
  return 1;
}

}  // namespace

TEST(CoverFetch, SerialListRules) {
  cvx_test::TempDir tmp;
  make_png(tmp / "good.png", 64, 64, 1024);
  make_png(tmp / "bad.png", 63, 900, 4000);
  const std::string tmpl = "https://h/{serial}.jpg";
  // The good picture is a PNG while this name ends in .jpg; the save still succeeds, so the
  // content decides and not the extension.
  const std::string dest = (tmp / "launcher-cover.jpg").string();
  char saved[11];

  FakeSource one;
  one.picture = (tmp / "good.png").string();
  one.answer["TKQZ-60519"] = 0;
  // The first and third entries are the same serial once normalised and "bogus" is no serial at
  // all, so three entries lead to a single request.
  const char* twice[] = {"TKQZ_605.19", "bogus", "TKQZ-60519"};
  EXPECT_EQ(launcher_cover_fetch_sync(tmpl.c_str(), twice, 3, dest.c_str(), fake_fetch, &one, saved), 2);
  EXPECT_EQ(one.urls, std::vector<std::string>{"https://h/TKQZ-60519.jpg"});
  EXPECT_STREQ(saved, "TKQZ-60519");
  // The exact listing also shows that no part file is left beside the saved cover.
  EXPECT_EQ(listing(tmp.path()), (std::vector<std::string>{"bad.png", "good.png", "launcher-cover.jpg"}));

  // A refused picture for the first serial, the next one not found: 5, old cover untouched.
  launcher_test::write_text(dest, "old cover");
  FakeSource refused;
  refused.picture = (tmp / "bad.png").string();
  refused.answer["AAAA-11111"] = 0;
  const char* two[] = {"AAAA-11111", "BBBB-22222"};
  EXPECT_EQ(launcher_cover_fetch_sync(tmpl.c_str(), two, 2, dest.c_str(), fake_fetch, &refused, saved), 5);
  // A refused picture does not end the search: the second serial was still asked for.
  EXPECT_EQ(refused.urls.size(), 2u);
  EXPECT_EQ(launcher_test::read_text(dest), "old cover");
  FakeSource failing;
  failing.answer["AAAA-11111"] = 2;
  // The first serial fails and the second is merely not found. The answer is 4 and not 3, so a
  // failure is not hidden by a later "not found".
  EXPECT_EQ(launcher_cover_fetch_sync(tmpl.c_str(), two, 2, dest.c_str(), fake_fetch, &failing, saved), 4);
  FakeSource missing;
  EXPECT_EQ(launcher_cover_fetch_sync(tmpl.c_str(), two, 2, dest.c_str(), fake_fetch, &missing, saved), 3);
  FakeSource nocurl;
  nocurl.answer["AAAA-11111"] = 3;
  EXPECT_EQ(launcher_cover_fetch_sync(tmpl.c_str(), two, 2, dest.c_str(), fake_fetch, &nocurl, saved), 7);
  nocurl.answer.clear();
  // A failed try followed by a missing curl gives 4, whereas the missing curl on the first serial
  // above gave 7. The earlier failure is the one reported.
  nocurl.answer["AAAA-11111"] = 2;
  nocurl.answer["BBBB-22222"] = 3;
  EXPECT_EQ(launcher_cover_fetch_sync(tmpl.c_str(), two, 2, dest.c_str(), fake_fetch, &nocurl, saved), 4);
  const char* none[] = {"xx", "TKQ-1"};
  // 6 means that no entry was a valid serial; a null list with a count of 0 ends the same way.
  EXPECT_EQ(launcher_cover_fetch_sync(tmpl.c_str(), none, 2, dest.c_str(), fake_fetch, &missing, saved), 6);
  EXPECT_EQ(launcher_cover_fetch_sync(tmpl.c_str(), nullptr, 0, dest.c_str(), fake_fetch, &missing, saved), 6);
  // The serials are good here, so 9 comes from the template alone, refused for its query. The next
  // call gives 8 for its empty destination.
  EXPECT_EQ(launcher_cover_fetch_sync("https://h/x?{serial}", two, 2, dest.c_str(), fake_fetch, &missing, saved), 9);
  EXPECT_EQ(launcher_cover_fetch_sync(tmpl.c_str(), two, 2, "", fake_fetch, &missing, saved), 8);
  // None of the failing calls since the old cover was written may have changed it or left a part
  // file.
  EXPECT_EQ(launcher_test::read_text(dest), "old cover");
  EXPECT_FALSE(fs::exists(dest + ".part"));

  // A cover of an artwork folder deeper than 1,024 bytes is saved there, at its whole name.
  fs::path deep = tmp.path();
  while (deep.string().size() < 1500) deep /= std::string(200, 'd');
  // Each folder name has 200 bytes, below the usual 255-byte limit for one name, while the whole
  // path passes 1,500. A fixed buffer of 1,024 bytes would cut it and save somewhere else or fail.
  fs::create_directories(deep);
  const std::string deep_dest = (deep / "launcher-cover.jpg").string();
  EXPECT_EQ(launcher_cover_fetch_sync(tmpl.c_str(), twice, 3, deep_dest.c_str(), fake_fetch, &one, saved), 2);
  EXPECT_EQ(listing(deep), std::vector<std::string>{"launcher-cover.jpg"});
}

TEST(CoverFetch, CurlArgumentsAndCodeFile) {
  cvx_test::TempDir tmp;
  // A stand-in curl that records its arguments one per line and prints a chosen code.
  const fs::path fake = tmp / "curl";
  // The script finds its output path as the word after -o, writes "body" there, and prints
  // FAKE_CODE where curl's -w option would print the status. The body is written even for failing
  // rows, so there is always something to clean up.
  launcher_test::write_text(fake, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$ARGS_FILE\"; done\n"
                                  "out=''\nprev=''\nfor a in \"$@\"; do [ \"$prev\" = -o ] && out=\"$a\"; prev=\"$a\"; done\n"
                                  "printf 'body' > \"$out\"\nprintf \"$FAKE_CODE\"\nexit \"$FAKE_EXIT\"\n");
  fs::permissions(fake, fs::perms::owner_all);
  const std::string args_file = (tmp / "args.txt").string();
  setenv("ARGS_FILE", args_file.c_str(), 1);
  LauncherCoverCurl ctx{fake.c_str(), 0};
  const std::string out = (tmp / "c.jpg.part").string();
  // The status must be three digits not followed by a fourth: "2000" and "20" fail, while "200x"
  // counts as 200. curl's exit code comes first, so "404" with exit 22 is a failed try (2) and not
  // "not found" (1).
  const struct {
    const char* code;
    const char* exit;
    int want;
  } table[] = {{"200", "0", 0}, {"404", "0", 1}, {"500", "0", 2},  {"2000", "0", 2}, {"20", "0", 2},
               {"200", "6", 2}, {"404", "22", 2}, {"200x", "0", 0}, {"abc", "0", 2}};
  for (const auto& row : table) {
    setenv("FAKE_CODE", row.code, 1);
    setenv("FAKE_EXIT", row.exit, 1);
    // The script appends, so the record is removed for each row; what remains after the loop is
    // one call's arguments.
    fs::remove(args_file);
    EXPECT_EQ(launcher_cover_fetch_curl(&ctx, "https://h/TKQZ-60519.jpg", out.c_str()), row.want) << row.code;
    // The output may stay on success only. The .code file beside it must go in every case.
    EXPECT_EQ(fs::exists(out), row.want == 0) << row.code;
    EXPECT_FALSE(fs::exists(out + ".code")) << row.code;
    fs::remove(out);
  }
  // The whole text is compared, so the order of the arguments matters too. -L follows redirects,
  // and --proto-redir holds those to https just as --proto holds the first request. The URL comes
  // last.
  const std::string want_args = "-s\n-S\n-L\n--max-time\n20\n--proto\n=https\n--proto-redir\n=https\n-o\n" + out +
                                "\n-w\n%{http_code}\nhttps://h/TKQZ-60519.jpg\n";
  EXPECT_EQ(launcher_test::read_text(args_file), want_args);
  // URLs that could carry anything but a plain https path are never handed to curl.
  fs::remove(args_file);
  for (const char* url : {"http://h/x", "https://", "https://h/x?y", "https://h/x y", "https://h:1/x", "file:///etc/passwd"}) {
    EXPECT_EQ(launcher_cover_fetch_curl(&ctx, url, out.c_str()), 2) << url;
  }
  EXPECT_EQ(launcher_cover_fetch_curl(&ctx, ("https://" + std::string(440, 'a')).c_str(), out.c_str()), 2);
  EXPECT_EQ(launcher_cover_fetch_curl(&ctx, "https://h/x", ""), 2);
  // The script records its arguments as soon as it runs, so a missing record proves it was never
  // started. The result 2 alone could also come from a run that failed.
  EXPECT_FALSE(fs::exists(args_file));
  // No curl: a missing file, a folder, a file that is not executable.
  LauncherCoverCurl missing{(tmp / "nope").c_str(), 0};
  EXPECT_EQ(launcher_cover_fetch_curl(&missing, "https://h/x", out.c_str()), 3);
  // A folder normally has its execute bit set, so testing that bit alone would take it for a
  // program.
  LauncherCoverCurl folder{tmp.path().c_str(), 0};
  EXPECT_EQ(launcher_cover_fetch_curl(&folder, "https://h/x", out.c_str()), 3);
  launcher_test::write_text(tmp / "plain", "#!/bin/sh\n");
  fs::permissions(tmp / "plain", fs::perms::owner_read | fs::perms::owner_write);
  LauncherCoverCurl plain{(tmp / "plain").c_str(), 0};
  EXPECT_EQ(launcher_cover_fetch_curl(&plain, "https://h/x", out.c_str()), 3);
  // The environment is shared by all tests in the process, so these are removed again.
  unsetenv("FAKE_CODE");
  unsetenv("FAKE_EXIT");
  unsetenv("ARGS_FILE");
}

namespace {

// The local HTTPS source: a python server on 127.a.b.c:443 with a certificate for that address,
// which curl trusts through CURL_CA_BUNDLE.
class CoverServer : public ::testing::Test {
protected:
  // Each attempt picks an address, makes a certificate for it, starts the server and waits for its
  // ready file. Up to five attempts are made, since an address may be in use.
  void SetUp() override {
    std::mt19937 rng(std::random_device{}());
    root_ = tmp_ / "root";
    fs::create_directories(root_);
    for (int attempt = 0; attempt < 5 && pid_ < 0; ++attempt) {
      address_ = "127." + std::to_string(1 + rng() % 250) + "." + std::to_string(rng() % 250) + "." +
                 std::to_string(2 + rng() % 250);
      // curl compares the host in the URL with the names in the certificate, so a new certificate
      // is needed for each new address.
      const auto cert = run_tool({"/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                                  "-subj", "/CN=localhost", "-addext",
                                  "subjectAltName=DNS:localhost,IP:" + address_, "-keyout",
                                  (tmp_ / "key.pem").string(), "-out", (tmp_ / "cert.pem").string()});
      ASSERT_EQ(cert.exit_code, 0) << cert.output;
      const fs::path ready = tmp_ / "ready";
      // A ready file left by an earlier attempt would make this one look started at once.
      fs::remove(ready);
      const std::vector<std::string> args{"/usr/bin/python3", kFixtures + "cover_server.py", address_, "443",
                                          (tmp_ / "cert.pem").string(), (tmp_ / "key.pem").string(), root_.string(),
                                          ready.string()};
      std::vector<char*> argv;
      // The pointers lead into the strings of args, which must stay alive and unchanged until the
      // spawn. posix_spawn finds the end of the list by the null pointer.
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      pid_t pid = -1;
      ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
      bool up = false, died = false;
      // 200 rounds of 50 ms wait up to 10 seconds, ending early once the server is ready or has
      // exited.
      for (int i = 0; i < 200 && !up && !died; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        up = fs::exists(ready);
        int st = 0;
        // With WNOHANG, waitpid returns the pid only if the child has ended, and then also reaps
        // it. That is why the kill below is limited to a child that has not died: a reaped pid may
        // belong to another process.
        died = waitpid(pid, &st, WNOHANG) == pid;
      }
      if (up) {
        pid_ = pid;
      } else if (!died) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
      }
    }
    if (pid_ < 0) {
      // Both macros return from SetUp here. TearDown still runs, but pid_ is then -1 and nothing
      // is killed.
      if (getuid() != 0) GTEST_SKIP() << "port 443 cannot be bound without root, and the cover template allows no port";
      FAIL() << "the local HTTPS server did not start";
    }
    setenv("CURL_CA_BUNDLE", (tmp_ / "cert.pem").c_str(), 1);
    // The cover goes to a folder apart from the served one, so a listing of out_ shows just what
    // the fetch left behind.
    out_ = tmp_ / "game";
    fs::create_directories(out_);
    dest_ = (out_ / "launcher-cover.jpg").string();
  }
  void TearDown() override {
    unsetenv("CURL_CA_BUNDLE");
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  // The first path part selects how the server behaves ("covers", "html", "hang"); the picture
  // itself lies directly in root_.
  std::string tmpl(const std::string& kind) const { return "https://" + address_ + "/" + kind + "/{serial}.jpg"; }

  cvx_test::TempDir tmp_;
  fs::path root_, out_;
  std::string address_, dest_;
  // -1 means no server is running; the attempt loop and TearDown both depend on it.
  pid_t pid_ = -1;
};

// 1,200 polls 25 ms apart give a job 30 seconds. After that -1, which is no job state, makes the
// test fail instead of hang.
int wait_job(char* saved) {
  for (int i = 0; i < 1200; ++i) {
    const int r = launcher_cover_job_poll(saved);
    if (r != 1) return r;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return -1;
}

}  // namespace

TEST_F(CoverServer, RealCurlOutcomes) {
  make_jpeg(root_ / "TKQZ-60519.jpg", "320x480");
  const char* serials[] = {"tkqz_605.19", "TKQZ-60519"};
  char saved[16];
  // A null fetch function with a null context selects the real curl.
  EXPECT_EQ(launcher_cover_fetch_sync(tmpl("covers").c_str(), serials, 2, dest_.c_str(), nullptr, nullptr, saved), 2);
  EXPECT_STREQ(saved, "TKQZ-60519");
  EXPECT_EQ(launcher_test::read_bytes(dest_), launcher_test::read_bytes(root_ / "TKQZ-60519.jpg"));
  // One logged request for two spellings of the serial shows that duplicates are merged before
  // anything is sent.
  EXPECT_EQ(launcher_test::read_text(root_ / "requests.log"), "/covers/TKQZ-60519.jpg\n");
  EXPECT_STREQ(launcher_cover_state_text(2), "Cover saved.");

  // 404 and an HTML page keep the saved cover and leave no other file.
  const auto before = launcher_test::read_bytes(dest_);
  const char* other[] = {"ABCD-12345"};
  EXPECT_EQ(launcher_cover_fetch_sync(tmpl("covers").c_str(), other, 1, dest_.c_str(), nullptr, nullptr, saved), 3);
  EXPECT_EQ(launcher_cover_fetch_sync(tmpl("html").c_str(), other, 1, dest_.c_str(), nullptr, nullptr, saved), 5);
  EXPECT_EQ(launcher_test::read_bytes(dest_), before);
  EXPECT_EQ(listing(out_), std::vector<std::string>{"launcher-cover.jpg"});
  // The not-found case is repeated without an old cover, since a failure must not create a file
  // either.
  fs::remove(dest_);
  EXPECT_EQ(launcher_cover_fetch_sync(tmpl("covers").c_str(), other, 1, dest_.c_str(), nullptr, nullptr, saved), 3);
  EXPECT_TRUE(listing(out_).empty());

  // With a null fetch function the context is read as curl settings, here a path that does not
  // exist.
  LauncherCoverCurl nocurl{"/nonexistent/bin/curl", 0};
  EXPECT_EQ(launcher_cover_fetch_sync(tmpl("covers").c_str(), serials, 1, dest_.c_str(), nullptr, &nocurl, saved), 7);
  EXPECT_TRUE(listing(out_).empty());
  // Plain HTTP is refused by the template before curl runs.
  EXPECT_EQ(launcher_cover_fetch_sync(("http://" + address_ + "/covers/{serial}.jpg").c_str(), serials, 1,
                                      dest_.c_str(), nullptr, nullptr, saved), 9);
}

TEST_F(CoverServer, JobAndWatchdog) {
  make_jpeg(root_ / "TKQZ-60519.jpg", "320x480");
  const char* serials[] = {"TKQZ-60519"};
  // A source that never answers: the watchdog (shortened here) kills curl, the try fails.
  LauncherCoverCurl quick{nullptr, 1500};
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(launcher_cover_job_start(tmpl("hang").c_str(), serials, 1, dest_.c_str(), nullptr, &quick), 1);
  // One job runs at a time: a second start returns 0 and leaves the running one alone, which goes
  // on to end with its own result, 4.
  EXPECT_EQ(launcher_cover_job_start(tmpl("covers").c_str(), serials, 1, dest_.c_str(), nullptr, nullptr), 0);
  EXPECT_EQ(launcher_cover_job_poll(nullptr), 1);
  char saved[16] = "x";
  EXPECT_EQ(wait_job(saved), 4);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
  // saved began as "x", so the empty string shows that a failed job clears it.
  EXPECT_STREQ(saved, "");
  // A finished job is announced once: the first call gives 1 and the next 0, while polling still
  // returns the result.
  EXPECT_EQ(launcher_cover_job_take_finished(), 1);
  EXPECT_EQ(launcher_cover_job_take_finished(), 0);
  EXPECT_EQ(launcher_cover_job_poll(nullptr), 4);  // stays readable until the next start
  EXPECT_TRUE(listing(out_).empty());

  ASSERT_EQ(launcher_cover_job_start(tmpl("covers").c_str(), serials, 1, dest_.c_str(), nullptr, nullptr), 1);
  EXPECT_EQ(wait_job(saved), 2);
  EXPECT_STREQ(saved, "TKQZ-60519");
  EXPECT_EQ(launcher_cover_job_take_finished(), 1);
  EXPECT_EQ(listing(out_), std::vector<std::string>{"launcher-cover.jpg"});
  EXPECT_EQ(launcher_cover_check_file(dest_.c_str(), nullptr, nullptr), 1);
  // An empty destination is refused at the start, so no job begins; the direct call reports the
  // same mistake as state 8.
  EXPECT_EQ(launcher_cover_job_start(tmpl("covers").c_str(), serials, 1, "", nullptr, nullptr), 0);
}
