// Netplay messages and agreements: texts the player reads and peer agreements that must come out
// the same on both machines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "netplay/netplay_messages.h"

namespace {

// The buffer starts uninitialised, so this relies on netplay_start_failure_text ending its text
// with a zero byte. The std::string result is a copy that outlives the buffer.
std::string start_text(int code, int lib, const char* bind, const char* peer, int stage, int err, const char* sys) {
    char buf[400];
    netplay_start_failure_text(code, lib, bind, peer, stage, err, sys, buf, sizeof buf);
    return buf;
}

TEST(NetplayMessages, StartFailureTexts) {
    struct Case {
        int code, lib;
        const char* bind;
        const char* peer;
        int stage, err;
        const char* sys;
        const char* expected;
    };
    // The code picks the kind of message, and for code -3 the stage picks the sentence. Stage 1
    // splits the listen address at the colon, and the system error chooses the advice: 98, 13 and
    // 99 each have their own, 5 has none. An empty host, as in ":7777", is shown as 0.0.0.0. Stage
    // 9 and code -7 fall back to general sentences.
    const std::vector<Case> cases = {
        {-1, 0, "0.0.0.0:7777", "", 1, 0, nullptr,
         "This build has no netplay: it was built without the netplay library."},
        {-3, 1, ":7777", "", 1, 98, nullptr,
         "Netplay could not open UDP port 7777 on 0.0.0.0 (system error 98). Another program or the operating system "
         "holds that port. Choose another port and start again."},
        {-3, 1, "10.0.0.1:80", "", 1, 13, nullptr,
         "Netplay could not open UDP port 80 on 10.0.0.1 (system error 13). The operating system does not allow this "
         "port. Choose another port and start again."},
        {-3, 1, "10.9.9.9:7777", "", 1, 99, nullptr,
         "Netplay could not listen on 10.9.9.9 (system error 99). That address is not one of this computer's "
         "addresses. Check the listen address and start again."},
        // Without a colon host and port are empty.
        {-3, 1, "0.0.0.0", "", 1, 5, "I/O error", "Netplay could not open UDP port  on  (system error 5: I/O error)."},
        // A system text with a line feed is not shown.
        {-3, 1, "0.0.0.0:1", "", 3, 24, "bad\ntext", "Netplay could not open a network socket (system error 24)."},
        {-3, 1, "nonsense", "", 2, 0, nullptr,
         "Netplay could not start: \"nonsense\" is not an address and a port to listen on."},
        {-3, 1, "", "peer?", 4, 0, nullptr,
         "Netplay could not start: the other player's address \"peer?\" could not be used."},
        {-3, 1, "a:1", "", 9, 0, nullptr, "Netplay could not start its connection on a:1."},
        {-4, 1, nullptr, nullptr, 0, 0, nullptr, "Netplay could not start the online connection."},
        {-7, 1, nullptr, nullptr, 0, 0, nullptr, "Netplay could not start (code -7)."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(start_text(c.code, c.lib, c.bind, c.peer, c.stage, c.err, c.sys), c.expected) << c.expected;
    // Cut to the buffer and terminated; a size of 0 touches nothing.
    char small[8] = "zzzzzzz";
    netplay_start_failure_text(-4, 1, nullptr, nullptr, 0, 0, nullptr, small, 0);
    EXPECT_STREQ(small, "zzzzzzz");
    netplay_start_failure_text(-4, 1, nullptr, nullptr, 0, 0, nullptr, small, sizeof small);
    EXPECT_STREQ(small, "Netplay");

    EXPECT_STREQ(netplay_exit_reason_text("netplay_peer_disconnect"),
                 "The match ended: the other player left or stopped responding.");
    // An unknown or null reason gives a null pointer, not an empty string, so a caller has to test
    // the result before printing it.
    EXPECT_EQ(netplay_exit_reason_text("netplay_unknown"), nullptr);
    EXPECT_EQ(netplay_exit_reason_text(nullptr), nullptr);
}

TEST(NetplayMessages, BiosSettlementAndTexts) {
    const int32_t a = 0x37157331, b = static_cast<int32_t>(0x12345678);
    struct Case {
        const char* name;
        std::vector<PsxBiosMember> members;
        int kind, crc, ma, mb;
    };
    // Kind 0 settles on OpenBIOS, 1 on a shared retail dump whose checksum goes into crc, and 2 is
    // a refusal. Retail needs the same dump from both members; a preference for OpenBIOS overrides
    // it, unless a member requires retail. Without a common dump, OpenBIOS is used if no member
    // that made an offer refuses it. A refusal names the members behind it: 0 and 1 for differing
    // dumps, 0 and -1 when member 0 has none.
    const std::vector<Case> cases = {
        {"both accept, different dumps", {{1, 1, 1, 0, a, 0}, {1, 1, 1, 0, b, 0}}, 0, 0, -1, -1},
        {"first refuses OpenBIOS, different dumps", {{1, 0, 1, 0, a, 0}, {1, 1, 1, 0, b, 0}}, 2, 0, 0, 1},
        {"same dump, nobody prefers OpenBIOS", {{1, 1, 1, 0, a, 0}, {1, 1, 1, 0, a, 0}}, 1, a, -1, -1},
        {"same dump, one prefers OpenBIOS", {{1, 1, 1, 1, a, 0}, {1, 1, 1, 0, a, 0}}, 0, 0, -1, -1},
        {"prefers vs requires: retail wins", {{1, 1, 1, 1, a, 0}, {1, 1, 1, 0, a, 1}}, 1, a, -1, -1},
        {"no offer blocks retail, not acceptance", {{1, 1, 1, 0, a, 0}, {0, 0, 0, 0, 0, 0}}, 0, 0, -1, -1},
        {"no dump and no acceptance", {{1, 0, 0, 0, 0, 0}, {1, 1, 1, 0, a, 0}}, 2, 0, 0, -1},
    };
    for (const auto& c : cases) {
        PsxBiosSettlement s{};
        netplay_bios_settle(&s, c.members.data(), static_cast<int>(c.members.size()));
        EXPECT_EQ(s.kind, c.kind) << c.name;
        EXPECT_EQ(s.crc, c.crc) << c.name;
        EXPECT_EQ(s.member_a, c.ma) << c.name;
        EXPECT_EQ(s.member_b, c.mb) << c.name;
    }
    // The nines show that old contents are overwritten even when the member list is null: the
    // result is kind 0 with no member named.
    PsxBiosSettlement s{9, 9, 9, 9};
    netplay_bios_settle(&s, nullptr, 2);
    EXPECT_EQ(s.kind, 0);
    EXPECT_EQ(s.member_a, -1);

    char text[200];
    const PsxBiosMember m[2] = {{1, 0, 1, 0, a, 0}, {1, 1, 1, 0, b, 0}};
    netplay_bios_settle(&s, m, 2);
    netplay_bios_describe_refusal(&s, m, 2, text, sizeof text);
    EXPECT_STREQ(text, "Players use different BIOS images (SCPH-1001 and BIOS 12345678), and not everyone has OpenBIOS. "
                       "Use the same BIOS dump.");
    // The settlement still holds the refusal from above, but without the member list the dumps
    // cannot be named, so a general text is used.
    netplay_bios_describe_refusal(&s, nullptr, 2, text, sizeof text);
    EXPECT_STREQ(text, "A player has no usable BIOS dump for this game (or an older build), and not everyone has OpenBIOS.");
    s.kind = 0;
    netplay_bios_describe_refusal(&s, m, 2, text, sizeof text);
    EXPECT_STREQ(text, "");

    struct Parse {
        const char* text;
        uint32_t crc;
    };
    // Whitespace around the number is dropped, then exactly eight hex digits in either case must
    // remain. Seven or nine digits, a 0x prefix, a stray letter or a second word give 0, so 0
    // doubles as the answer for unreadable text.
    for (const Parse& p : {Parse{" 37157331 ", 0x37157331u}, Parse{"\tFF3EEB8C\r\n", 0xFF3EEB8Cu},
                           Parse{"3715733", 0}, Parse{"371573310", 0}, Parse{"0x37157331", 0}, Parse{"3715733g", 0},
                           Parse{"37157331 x", 0}, Parse{"", 0}})
        EXPECT_EQ(netplay_bios_parse_crc(p.text), p.crc) << p.text;
    EXPECT_EQ(netplay_bios_parse_crc(nullptr), 0u);

    netplay_bios_format_crc(0xABCu, text, sizeof text);
    EXPECT_STREQ(text, "00000abc");
    netplay_bios_format_crc(0, text, sizeof text);
    EXPECT_STREQ(text, "");
    netplay_bios_describe_crc(0x8D8CB7E4u, text, sizeof text);
    EXPECT_STREQ(text, "SCPH-5501");
    EXPECT_STREQ(netplay_bios_token(0), "openbios");
    EXPECT_STREQ(netplay_bios_token(1), "scph1001");
    EXPECT_STREQ(netplay_bios_token(2), "");
}

TEST(NetplayMessages, BootModeAndMismatchHold) {
    // Flags compare as true or false, not by value: 5 against 1 is no change and returns 0. A
    // local 7 against an agreed 0 returns 1 and is stored as 1, not 7.
    PsxBootMode local{{1, 0, 5}}, agreed{{1, 0, 1}};
    EXPECT_EQ(netplay_boot_mode_settle(&local, &agreed), 0);
    EXPECT_EQ(agreed.flags[2], 1);
    local.flags[1] = 7;
    EXPECT_EQ(netplay_boot_mode_settle(&local, &agreed), 1);
    EXPECT_EQ(agreed.flags[1], 1);
    EXPECT_EQ(netplay_boot_mode_settle(nullptr, &agreed), 0);

    // The arguments are the start of the mismatch, the current time and the hold time. A start of
    // 0 means none is running, so even 10000 ms is not final. From 1000, 2999 ms is too short and
    // 3000 ms is enough.
    EXPECT_EQ(netplay_boot_mismatch_final(0, 10000, 3000), 0);
    EXPECT_EQ(netplay_boot_mismatch_final(1000, 3999, 3000), 0);
    EXPECT_EQ(netplay_boot_mismatch_final(1000, 4000, 3000), 1);
    // Unsigned subtraction carries across the wrap: 256 ms up to zero plus 3000 after it make
    // 3256, which is past the hold time.
    EXPECT_EQ(netplay_boot_mismatch_final(0xFFFFFF00u, 3000, 3000), 1);  // the millisecond clock wrapped
}

TEST(NetplayMessages, LanJoinLinesAndComparisons) {
    // The version is the seventh line and the game the eighth. In the version each control or
    // non-ASCII byte becomes a question mark, so the two-byte letter turns into two; the game
    // keeps UTF-8 and replaces the 0x7F. The carriage return is dropped.
    const char* join = "a\nb\nc\nd\ne\nf\n1.2\x01x\xC3\xA9\r\nGame \xC3\xA9\x7F\nrest";
    char out[32];
    netplay_lan_join_version(join, out, sizeof out);
    EXPECT_STREQ(out, "1.2?x??");
    netplay_lan_join_game(join, out, sizeof out);
    EXPECT_STREQ(out, "Game \xC3\xA9?");
    netplay_lan_join_game(join, out, 4);
    EXPECT_STREQ(out, "Gam");
    netplay_lan_join_version("only\ntwo", out, sizeof out);
    EXPECT_STREQ(out, "");
    netplay_lan_join_game(nullptr, out, sizeof out);
    EXPECT_STREQ(out, "");

    EXPECT_EQ(netplay_lan_version_ok("", "dev"), 1);
    EXPECT_EQ(netplay_lan_version_ok(nullptr, " \t "), 1);
    EXPECT_EQ(netplay_lan_version_ok(" \t1.2 \r\n", "1.2"), 1);
    EXPECT_EQ(netplay_lan_version_ok("1.2", "1.3"), 0);
    // Blank texts follow another rule here: a blank version passes above, but two blank game names
    // do not count as the same game.
    EXPECT_EQ(netplay_lan_game_ok("", ""), 0);
    EXPECT_EQ(netplay_lan_game_ok(nullptr, nullptr), 0);
    EXPECT_EQ(netplay_lan_game_ok(" Game\n", "Game"), 1);
}

TEST(NetplayMessages, TransportAndHubSeatMapping) {
    EXPECT_EQ(psx_transport_decide(2, 1, 0, 0, 0, 0, 1), -1);
    EXPECT_EQ(psx_transport_decide(0, 1, 0, 0, 0, 0, 1), 2);
    EXPECT_EQ(psx_transport_decide(1, 0, 1, 1, 0, 0, 1), 0);
    EXPECT_EQ(psx_transport_decide(0, 0, 0, 1, 0, 0, 1), -1);
    EXPECT_EQ(psx_transport_decide(0, 0, 0, 0, 1, 1, 1), 0);
    // This call and the next differ only in the last argument, which turns the answer from 1 into
    // 0.
    EXPECT_EQ(psx_transport_decide(1, 0, 0, 0, 0, 0, 1), 1);
    EXPECT_EQ(psx_transport_decide(1, 0, 0, 0, 0, 0, 0), 0);

    struct Case {
        std::vector<int32_t> table;
        int use_table, count, offset;
        std::vector<int32_t> seats;
        int rc, error;
        std::vector<int32_t> slots;
    };
    // With a table, a seat's slot is its index there: seats 7 and 5 in {-1, 5, 7} give slots 2 and
    // 1. Without one, the slot is seat plus offset and must lie from 1 to count - 1, so seat 0
    // with offset 0 is error 2. Count 3 needs two seats, so a single one is error 4. A count of 1
    // or a missing table is error 1, which comes before those checks.
    const std::vector<Case> cases = {
        {{-1, 5, 7}, 1, 3, 0, {7, 5}, 0, 0, {2, 1}},
        {{-1, 5, 7}, 1, 3, 0, {5, 5}, -1, 3, {}},
        {{-1, 5, 7}, 1, 3, 0, {5}, -1, 4, {}},
        {{-1, 5, 7}, 1, 3, 0, {6, 5}, -1, 2, {}},
        {{}, 0, 3, 1, {0, 1}, 0, 0, {1, 2}},
        {{}, 0, 3, 0, {0, 1}, -1, 2, {}},
        {{}, 0, 3, 0, {2, -1}, -1, 2, {}},
        {{}, 0, 3, 0, {1, 3}, -1, 2, {}},
        {{}, 0, 1, 0, {1}, -1, 1, {}},
        {{}, 1, 3, 0, {1}, -1, 1, {}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        int32_t slots[8] = {};
        // No case expects -9, so the call has to write the error on success as well as on failure.
        int error = -9;
        const int rc = psx_ice_hub_map_seats(c.table.empty() ? nullptr : c.table.data(), c.use_table, c.count,
                                             c.offset, c.seats.data(), static_cast<int>(c.seats.size()), slots, &error);
        EXPECT_EQ(rc, c.rc) << i;
        EXPECT_EQ(error, c.error) << i << " " << psx_ice_hub_map_error_text(error);
        for (std::size_t k = 0; k < c.slots.size(); ++k) EXPECT_EQ(slots[k], c.slots[k]) << i;
    }
    EXPECT_STREQ(psx_ice_hub_map_error_text(3), "two connections for one seat");
    EXPECT_STREQ(psx_ice_hub_map_error_text(42), "unknown");
}

}  // namespace
