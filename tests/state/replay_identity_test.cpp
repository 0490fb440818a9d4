// Replay identity: BIOS names, disc digests (checked against sha256sum), product-line lookup,
// the identity check's three answers, and the verdict's JSON strings.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "base/hash_sha256.h"
#include "state/replay_identity.h"
#include "state/replay_session.h"
#include "support/machine_fixture.h"

namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as given, including the \r\n and byte order mark in the cue sheet
// below. The temporary stream closes when the statement ends, so the file is complete before the
// next call reads it. An existing file is replaced, which lets one name be rewritten case after
// case.
void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// 65 holds two hex digits for each of the 32 bytes plus the terminator. Returning std::string
// copies the text before the local buffer goes away.
std::string hex(const uint8_t d[32]) {
    char h[65];
    psx_sha256_to_hex(d, h);
    return h;
}

// Uses EXPECT because gtest's ASSERT macros can't be used in a function that returns a value. A
// failing command therefore marks the test failed but still returns its output.
std::string shell(const std::string& cmd) {
    std::string out;
    EXPECT_EQ(cvx_test::run_command(cmd, &out), 0) << cmd;
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

TEST(ReplayIdentity, BiosNameIsTheBaseNameWithoutItsLastExtension) {
    const std::string long_name(200, 'b');
    const struct {
        const char* path;
        std::string name;
    } cases[] = {
        {"/roms/bios.v1.bin", "bios.v1"},
        {"/roms/.hidden", ".hidden"},
        {"C:\\bios\\SCPH1001.BIN", "SCPH1001"},
        {"bios/openbios.bin", "openbios"},
        {nullptr, ""},
    };
    for (const auto& c : cases) {
        // The name is stored state: bios_name reports on the path given to the latest set_product
        // call, so the two must stay paired. Only the last dot splits off an extension
        // (bios.v1.bin gives bios.v1), a leading dot does not count as one, and a backslash
        // separates folders as a slash does.
        replay_identity_set_product("S", "d", c.path);
        EXPECT_EQ(replay_identity_bios_name(), c.name) << (c.path ? c.path : "(null)");
    }
    // This name has no extension to remove, so only the length limit acts: 200 characters come
    // back as the first 127.
    replay_identity_set_product("S", "d", ("/x/" + long_name).c_str());
    EXPECT_EQ(std::string(replay_identity_bios_name()), long_name.substr(0, 127));
}

TEST(ReplayIdentity, DiscDigestOfImagesAndCueSheetsMatchesSha256sum) {
    cvx_test::TempDir dir;
    write(dir / "t1.bin", std::string(5000, 'x'));
    write(dir / "t2.bin", "second track");
    // The sheet mixes forms the parser must accept: a byte order mark, CRLF and LF endings,
    // indentation, lower-case keywords and trailing spaces. FILENAME must not be taken for FILE.
    // The literal is split after \xBF because the F of FILE would otherwise be read as another hex
    // digit of the escape.
    write(dir / "g.cue", "\xEF\xBB\xBF" "FILE \"t1.bin\" BINARY\r\n  TRACK 01 MODE2/2352\nFILENAME nothing\n"
                         "  file   \"t2.bin\"   binary  \n  TRACK 02 AUDIO\n");
    const std::string d = dir.path().string();
    // Rebuilds the cue digest independently: the sheet's hex digest, then a newline and the hex
    // digest of each track in sheet order, with no final newline. Those 64 + 65 + 65 = 194
    // characters are hashed again, so a change to the sheet, a track or the track order changes
    // the result.
    const std::string oracle = shell("cd " + d + " && ( printf %s \"$(sha256sum g.cue|cut -c1-64)\"; for t in t1.bin t2.bin; "
                                     "do printf '\\n%s' \"$(sha256sum \"$t\"|cut -c1-64)\"; done ) | sha256sum | cut -c1-64");
    uint32_t kind = 0;
    uint8_t digest[32];
    ASSERT_EQ(replay_identity_disc_digest((dir / "g.cue").c_str(), &kind, digest), nullptr);
    EXPECT_EQ(kind, 1u);
    EXPECT_EQ(hex(digest), oracle);

    // A plain image gives kind 2 and the hash of its own bytes, with no second round. The
    // upper-case extension is accepted too.
    write(dir / "G.ISO", "iso bytes");
    ASSERT_EQ(replay_identity_disc_digest((dir / "G.ISO").c_str(), &kind, digest), nullptr);
    EXPECT_EQ(kind, 2u);
    EXPECT_EQ(hex(digest), shell("sha256sum " + (dir / "G.ISO").string() + " | cut -c1-64"));

    const struct {
        const char* sheet;
        const char* error;
    } bad[] = {
        {"FILE \"t1.bin\" WAVE\n", "cue FILE line is not a quoted BINARY track"},
        {"FILE t1.bin BINARY\n", "cue FILE line is not a quoted BINARY track"},
        {"FILE \"t1.bin\" BINARY extra\n", "cue FILE line is not a quoted BINARY track"},
        {"REM nothing\nFILENAME \"x\"\n", "cue sheet has no tracks"},
        {"FILE \"missing.bin\" BINARY\n", "cannot read a cue track"},
    };
    // t1.bin exists from the steps above, so the first three sheets are refused for the form of
    // their FILE line and not for an absent track.
    for (const auto& c : bad) {
        write(dir / "b.CUE", c.sheet);
        const char* e = replay_identity_disc_digest((dir / "b.CUE").c_str(), &kind, digest);
        ASSERT_NE(e, nullptr) << c.sheet;
        EXPECT_STREQ(e, c.error) << c.sheet;
    }
    EXPECT_STREQ(replay_identity_disc_digest("", &kind, digest), "no disc is mounted");
    EXPECT_STREQ(replay_identity_disc_digest((dir / "none.iso").c_str(), &kind, digest), "cannot read the disc image");

    // The current identity needs a serial and a BIOS name, then carries the cached digest.
    ReplayIdentity id{};
    char error[128];
    // replay_identity_current works from the product set last, so each step sets one before
    // asking. It returns 0 with the error text filled in, or 1 with the identity filled in.
    replay_identity_set_product("", (dir / "G.ISO").c_str(), "bios/openbios.bin");
    EXPECT_EQ(replay_identity_current(&id, 1, 1, error, sizeof error), 0);
    EXPECT_STREQ(error, "the disc has no boot serial and no readable boot executable to identify it");
    replay_identity_set_product("PSX.EXE-0123456789abcdef", (dir / "G.ISO").c_str(), "");
    EXPECT_EQ(replay_identity_current(&id, 1, 1, error, sizeof error), 0);
    EXPECT_STREQ(error, "no BIOS is named for this session");
    replay_identity_set_product("TKQZ-60519", (dir / "G.ISO").c_str(), "bios/openbios.bin");
    ASSERT_EQ(replay_identity_current(&id, 1, 0, error, sizeof error), 1);
    EXPECT_STREQ(id.boot_mode, "hle-calls");
    EXPECT_STREQ(id.bios, "openbios");
    EXPECT_EQ(std::strlen(id.build), 40u);
    EXPECT_EQ(hex(id.digest), shell("sha256sum " + (dir / "G.ISO").string() + " | cut -c1-64"));
}

TEST(ReplayIdentity, LineValueAndTheCheckOfRecordedAgainstPlayer) {
    char v[16];
    const char* text = "a=1\nab=2\nlast=3";
    // Keys match whole and from the start of a line: "a" must not find "ab", nor "b" its tail. The
    // last line needs no newline, and an absent key clears the value left by the call before.
    replay_identity_line_value(text, "ab", v, sizeof v);
    EXPECT_STREQ(v, "2");
    replay_identity_line_value(text, "a", v, sizeof v);
    EXPECT_STREQ(v, "1");
    replay_identity_line_value(text, "last", v, sizeof v);
    EXPECT_STREQ(v, "3");
    replay_identity_line_value(text, "b", v, sizeof v);
    EXPECT_STREQ(v, "");
    // The size counts the terminator, so 5 leaves room for four characters and the rest of the
    // value is dropped.
    replay_identity_line_value("k=0123456789abcdefXYZ\n", "k", v, 5);
    EXPECT_STREQ(v, "0123");

    // Value-initialisation zeroes the digest, so setting one byte in a case below is enough to
    // make it differ.
    ReplayIdentity base{};
    std::strcpy(base.build, "0123456789abcdef0123456789abcdef01234567");
    std::strcpy(base.serial, "TKQZ-60519");
    std::strcpy(base.bios, "OpenBIOS");
    std::strcpy(base.boot_mode, "hle");
    base.digest_kind = 2;
    const struct {
        const char* name;
        void (*change)(ReplayIdentity&);
        const char* recorded_product;
        const char* player_product;
        int result;
        const char* reason;
    } cases[] = {
        {"same", [](ReplayIdentity&) {}, "exe_sha256=aa\n", "exe_sha256=aa\n", 1, ""},
        {"other exe", [](ReplayIdentity&) {}, "exe_sha256=aa\n", "exe_sha256=bb\n", 2, ""},
        {"exe missing on one side", [](ReplayIdentity&) {}, "", "exe_sha256=bb\n", 1, ""},
        {"other build", [](ReplayIdentity& p) { p.build[0] = 'f'; }, "", "", 2, ""},
        {"serial", [](ReplayIdentity& p) { p.serial[0] = 'X'; }, "", "", 0,
         "it was recorded on a different game or disc image"},
        {"digest", [](ReplayIdentity& p) { p.digest[3] = 1; }, "", "", 0,
         "it was recorded on a different game or disc image"},
        {"BIOS name, case ignored", [](ReplayIdentity& p) { std::strcpy(p.bios, "openbios"); }, "", "bios_crc32=1\n", 1, ""},
        {"BIOS name", [](ReplayIdentity& p) { std::strcpy(p.bios, "scph1001"); }, "", "", 0,
         "it was recorded with a different BIOS"},
        {"BIOS CRC decides over names", [](ReplayIdentity& p) { std::strcpy(p.bios, "scph1001"); },
         "bios_crc32=ABCD\n", "bios_crc32=abcd\n", 1, ""},
        {"BIOS CRC", [](ReplayIdentity&) {}, "bios_crc32=1\n", "bios_crc32=2\n", 0,
         "it was recorded with a different BIOS"},
        {"boot mode", [](ReplayIdentity& p) { std::strcpy(p.boot_mode, "lle"); }, "", "", 0,
         "it was recorded with a different boot mode"},
    };
    for (const auto& c : cases) {
        // Each case starts from a fresh copy of the recorded identity, so only its own change can
        // decide the answer. Result 0 refuses with a reason; 2 reports another build or executable
        // without refusing. CRCs given on both sides outrank the BIOS names and ignore case (ABCD
        // equals abcd); with one on a single side, the names decide.
        ReplayIdentity player = base;
        c.change(player);
        // Starts non-empty to prove that the check clears the reason for results 1 and 2 as well.
        char reason[96] = "stale";
        EXPECT_EQ(replay_identity_check(&base, c.recorded_product, &player, c.player_product, reason, sizeof reason),
                  c.result)
            << c.name;
        EXPECT_STREQ(reason, c.reason) << c.name;
    }
}

TEST(ReplayVerdictJson, StringsStayValidJsonForAnyBytes) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"plain/path.crvnpl", "\"plain/path.crvnpl\""},
        {"q\"b\\", "\"q\\\"b\\\\\""},
        {std::string("tab\there\n", 9), "\"tab\\u0009here\\u000a\""},
        {"caf\xC3\xA9", "\"caf\xC3\xA9\""},              // valid UTF-8 passes
        {"bad\xFF" "x", "\"bad\\u00ffx\""},               // a stray byte
        {"cut\xE2\x82", "\"cut\\u00e2\\u0082\""},         // a truncated sequence
        {"over\xC0\xAF", "\"over\\u00c0\\u00af\""},       // an overlong form
        {"sur\xED\xA0\x80", "\"sur\\u00ed\\u00a0\\u0080\""},  // a surrogate
    };
    for (const auto& c : cases) {
        std::string out;
        replay_json_string(c.in, out);
        EXPECT_EQ(out, c.out);
    }
}

}  // namespace
