// The start refusal record: first refusal wins, folder names never reach the record, and both
// JSON writers produce valid JSON (checked by Python's parser) or fall back to null.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "host/start_refusal.h"
#include "support/machine_fixture.h"

namespace {

std::string refusal_json(size_t size = 4096) {
    std::string buf(size, '\x7f');
    const int n = psx_start_refusal_json(buf.data(), size);
    return std::string(buf.data(), static_cast<size_t>(n));
}

std::string filtered(const char* text, size_t cap = 1024) {
    std::string buf(cap, '\0');
    psx_start_refusal_without_folders(buf.data(), cap, text);
    return std::string(buf.c_str());
}

// Parses `json` with Python and prints the given expression of the parsed value `d`.
std::string python_view(const std::string& json, const std::string& expr) {
    cvx_test::TempDir tmp;
    std::ofstream(tmp / "v.json", std::ios::binary) << json;
    std::ofstream(tmp / "v.py") << "import json, sys\nd = json.load(open(sys.argv[1], encoding='utf-8'))\nprint(" << expr
                                << ")\n";
    std::string out;
    const int rc = cvx_test::run_command("python3 " + (tmp / "v.py").string() + " " + (tmp / "v.json").string(), &out);
    EXPECT_EQ(rc, 0) << json;
    return out;
}

class StartRefusal : public ::testing::Test {
protected:
    void SetUp() override { psx_start_refusal_reset(); }
    void TearDown() override { psx_start_refusal_reset(); }
};

TEST_F(StartRefusal, FirstRefusalWinsAndParsesAsJson) {
    EXPECT_EQ(psx_start_refusal_kind(), nullptr);
    EXPECT_EQ(refusal_json(), "null");
    psx_start_refusal_set("", "ignored", "ignored");
    EXPECT_EQ(psx_start_refusal_kind(), nullptr);
    psx_start_refusal_set("no_disc", "No disc selected", "No disc image was selected, so the game cannot start.");
    psx_start_refusal_set("wrong_disc", "Other", "Other text");
    ASSERT_STREQ(psx_start_refusal_kind(), "no_disc");
    const std::string j = refusal_json();
    EXPECT_EQ(j, "{\"kind\": \"no_disc\", \"title\": \"No disc selected\", \"message\": \"No disc image was selected, so "
                 "the game cannot start.\"}");
    EXPECT_EQ(python_view(j, "d['kind'], d['title']"), "no_disc No disc selected\n");
}

TEST_F(StartRefusal, EscapesAndEncodingsStayValidJson) {
    // quote, backslash, tab, CR LF pair, a Latin-1 byte and a correct UTF-8 e-acute
    psx_start_refusal_set("config_unreadable", "T", "a\"b\\c\td\r\ne \xE9 \xC3\xA9");
    const std::string j = refusal_json();
    EXPECT_NE(j.find("a\\\"b\\\\c d\\ne \\u00e9 \xC3\xA9"), std::string::npos) << j;
    EXPECT_EQ(j.find('\r'), std::string::npos);
    EXPECT_EQ(python_view(j, "ascii(d['message'])"), "'a\"b\\\\c d\\ne \\xe9 \\xe9'\n");
}

TEST_F(StartRefusal, SizeLimitsFallBackToNullOrEmpty) {
    psx_start_refusal_set("already_running", "Already running", "text");
    EXPECT_EQ(refusal_json(9), "null");
    EXPECT_EQ(refusal_json(4), "");
    EXPECT_EQ(refusal_json(30), "null");  // does not fit whole: never a cut object
    EXPECT_EQ(psx_start_refusal_json(nullptr, 10), 0);
    psx_start_refusal_reset();
    const std::string kind(60, 'k');
    psx_start_refusal_set(kind.c_str(), "t", "m");
    EXPECT_EQ(std::strlen(psx_start_refusal_kind()), 47u);
}

TEST_F(StartRefusal, LauncherRows) {
    char buf[256];
    EXPECT_EQ(psx_start_launcher_status_json(buf, sizeof buf), 4);
    EXPECT_STREQ(buf, "null");
    psx_start_note_launcher("disc", "Selected: /home/me/games/disc.cue");
    psx_start_note_launcher("other", "ignored");
    psx_start_launcher_status_json(buf, sizeof buf);
    EXPECT_STREQ(buf, "{\"bios\": \"\", \"disc\": \"Selected: disc.cue\"}");
    EXPECT_EQ(python_view(buf, "repr(d['bios']), d['disc']"), "'' Selected: disc.cue\n");
}

TEST(StartRefusalFilter, FolderNamesAreDropped) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"Selected: C:\\Games\\PS1\\disc.cue", "Selected: disc.cue"},
        {"first\nC:\\x\\disc.cue\nthird\nD:\\y\\track.bin", "first\ndisc.cue\nthird\ntrack.bin"},
        {"see C:\\a\\b.cue (also a/b)", "see b)"},
        {"/x/y/z", "z"},
        {"a/b inside a word", "a/b inside a word"},
        {"slash / then space/x", "slash / then space/x"},
        {"share \\\\srv\\dir\\f.bin", "share f.bin"},
        {"path=/opt/game/bios.bin ok", "path=bios.bin ok"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(filtered(c.in), c.out) << c.in;
    EXPECT_EQ(filtered("abcdef", 4), "abc");
}

TEST(StartRefusalRoutine, WarningShownBeforeIsRecordedInstead) {
    psx_start_refusal_reset();
    const unsigned seq = psx_host_player_message_seq();
    launcher_warning("Already running", "Close the other one.");
    testing::internal::CaptureStderr();
    refuse_start("already_running", "Title", "not this", seq);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("corvantix: start refused (already_running)\n"),
              std::string::npos);
    char buf[256];
    psx_start_refusal_json(buf, sizeof buf);
    EXPECT_STREQ(buf, "{\"kind\": \"already_running\", \"title\": \"Already running\", \"message\": \"Close the other one.\"}");
    psx_start_refusal_reset();
}

// A warning about the player's files waits for the launcher: taken, it becomes the launcher's
// text (no blank lines) and counts as shown, once; not taken, the flush shows it (noted, on
// standard error) at the end of the launcher step; a taken one is never shown twice.
TEST(StartRefusalRoutine, DeferredWarningGoesToTheLauncherOrIsShownOnce) {
    psx_start_refusal_reset();
    EXPECT_EQ(launcher_warning_take(), "");
    const unsigned seq = psx_host_player_message_seq();
    launcher_warning_defer("Settings file ignored", "Broken.\n\nKept as:\n/x/settings.toml.bad\n\nFix it.");
    EXPECT_EQ(psx_host_player_message_seq(), seq);  // nothing is before the player yet
    testing::internal::CaptureStderr();
    EXPECT_EQ(launcher_warning_take(), "Settings file ignored: Broken.\nKept as:\n/x/settings.toml.bad\nFix it.");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("corvantix: Settings file ignored: Broken."), std::string::npos);
    EXPECT_EQ(psx_host_player_message_seq(), seq + 1);
    EXPECT_EQ(launcher_warning_take(), "");
    testing::internal::CaptureStderr();
    launcher_warning_flush();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(psx_host_player_message_seq(), seq + 1);
    // No launcher took it: the flush shows it the way every warning is shown.
    launcher_warning_defer("Settings file ignored", "Broken.");
    testing::internal::CaptureStderr();
    launcher_warning_flush();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "corvantix: Settings file ignored: Broken.\n");
    EXPECT_EQ(psx_host_player_message_seq(), seq + 2);
    EXPECT_EQ(launcher_warning_take(), "");
    psx_start_refusal_reset();
}

}  // namespace
