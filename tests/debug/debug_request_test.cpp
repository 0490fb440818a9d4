// The request readers every handler uses, and the reply escaping.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "debug/debug_request.h"
#include "debug/reply_text.h"

namespace {

// Runs the request readers directly on literal lines, with no server involved. The readers look
// for a quoted key in the raw text, which is why broken JSON, repeated keys and a value spelled
// like the key all have fixed results here. Number readers also leave a note about a value they
// could not read; it outlasts the call, so the tests that look at it clear it first. The rest
// covers reply escaping, word arrays and the two forms of address range lists.
TEST(DebugRequest, IntegerKeysReadLikeStrtolWithTheirDefault) {
    struct Case {
        const char* line;
        // The calls pass -7 as the default, so -7 marks a value that was not taken: abc, true, an
        // empty string, +5 or a missing key. Prefixes choose the base, so 010 gives 8; 99999999999
        // stops at the int limit; and of two count keys the first one wins.
        int want;
    } cases[] = {
        {R"({"count":"12"})", 12},         {R"({"count":0x10})", 16},       {R"({"count":010})", 8},
        {R"({"count":abc})", -7},          {R"({"count":99999999999})", 2147483647},
        {R"({"count":-99999999999})", -2147483647 - 1},                   {R"({"count":true})", -7},
        {R"({"count":""})", -7},           {R"({"count":+5})", -7},         {R"({"other":5})", -7},
        {R"({"count" : : 42})", 42},       {R"({"count":-3,"count":4})", -3},
    };
    for (const Case& c : cases) EXPECT_EQ(json_get_int(c.line, "count", -7), c.want) << c.line;
}

TEST(DebugRequest, AnIdPastThirtyTwoBitsIsEchoedAsWrittenAndFlagged) {
    struct Case {
        const char* line;
        const char* text;
        // 1 when the id fits a signed 32-bit integer. 2147483648 is one too many and gives 0,
        // though its digits are still echoed; a missing id counts as a fitting 0.
        int fits;
    } cases[] = {
        {R"({"cmd":"frame","id":7})", "7", 1},
        {R"({"cmd":"frame"})", "0", 1},
        {R"({"cmd":"frame","id":2147483647})", "2147483647", 1},
        {R"({"cmd":"frame","id":-2147483648})", "-2147483648", 1},
        {R"({"cmd":"frame","id":2147483648})", "2147483648", 0},
        {R"({"cmd":"frame","id":99999999999})", "99999999999", 0},
        {R"({"cmd":"frame","id":"-99999999999"})", "-99999999999", 0},
        {R"({"cmd":"frame","id":123456789012345678901234567890123456789012345678901234567890})", "null", 0},
    };
    for (const Case& c : cases) {
        // The 60-digit id cannot be held whole in 48 bytes, and the reader answers null instead of
        // a shortened number that would look like another id.
        char text[48];
        EXPECT_EQ(debug_request_id_text(c.line, text, sizeof text), c.fits) << c.line;
        EXPECT_STREQ(text, c.text) << c.line;
    }
}

TEST(DebugRequest, ValuesThatAreNoNumberAreNotedByKey) {
    // What each reader noted for the value it was given: nothing for numbers, absent keys and
    // values that are not there to read (an empty string, true, a shadowing value); the key and
    // its text for anything else.
    struct Case {
        const char* line;
        bool address;      // read as an address key, else as an integer
        const char* note;  // null: nothing noted
    } cases[] = {
        {R"({"len":-1})", false, nullptr},           {R"({"len":"0x10"})", false, nullptr},
        {R"({"len":true})", false, nullptr},         {R"({"len":""})", false, nullptr},
        {R"({"x":"len","len":4})", false, nullptr},  {R"({"other":"zz"})", false, nullptr},
        {R"({"len":"abc"})", false, "len is not a number: abc"},
        {R"({"len":12ab})", false, "len is not a number: 12ab"},
        {R"({"len":"0x"})", false, "len is not a number: 0x"},
        {R"({"len":08})", false, "len is not a number: 08"},
        {R"({"len":-})", false, "len is not a number: -"},
        {R"({"len":1.5})", false, "len is not a number: 1.5"},
        {R"({"len":+5})", false, "len is not a number: +5"},
        {R"({"len":99999999999})", false, "len is out of range (32 bits): 99999999999"},
        {R"({"len":"-2147483649"})", false, "len is out of range (32 bits): -2147483649"},
        {R"({"len":2147483647})", false, nullptr},
        {R"({"len":0x80000000})", false, "len is out of range (32 bits): 0x80000000"},
        {R"({"addr":"80010000"})", true, nullptr},   {R"({"addr":"0xA0010000"})", true, nullptr},
        {R"({"addr":2147549184})", true, nullptr},   {R"({"addr":12ab})", true, nullptr},
        {R"({"addr":"zz"})", true, "addr is not a number: zz"},
        {R"({"addr":"0x"})", true, "addr is not a number: 0x"},
        {R"({"addr":"0x123456789"})", true, "addr is not a number: 0x123456789"},
        {R"({"addr":4294967296})", true, "addr is not a number: 4294967296"},
        {R"({"addr":-5})", true, "addr is not a number: -5"},
        {R"({"addr":"1000 "})", true, "addr is not a number: 1000 "},
    };
    for (const Case& c : cases) {
        // A note stays until it is cleared and the first one is kept, so without this an earlier
        // row's note would be taken for this row's.
        debug_request_bad_number_clear();
        // A marker that no address in the table equals, so a write by a failed read would show.
        uint32_t a = 0x5555;
        if (c.address) {
            const int got = json_get_hex_u32(c.line, "addr", &a);
            // A value that is no address leaves the reader as if the key were absent.
            EXPECT_EQ(got, c.note ? 0 : 1) << c.line;
            if (c.note) EXPECT_EQ(a, 0x5555u) << c.line;
        } else {
            // This reader is signed, so 0x80000000 is noted as out of range while 2147483647
            // passes. The returned value is not checked here, just the note.
            json_get_int(c.line, "len", 1);
        }
        // Starts empty so that rows expecting no note hold whether or not the call below writes to
        // the buffer.
        char note[96] = "";
        EXPECT_EQ(debug_request_bad_number(note, sizeof note), c.note ? 1 : 0) << c.line;
        EXPECT_STREQ(note, c.note ? c.note : "") << c.line;
    }
    // 64-bit keys: read whole or noted.
    struct Wide {
        const char* line;
        // A leading zero does not mean octal here: 0123 is 123, where json_get_int would give 83.
        // The full unsigned range is read, and one past UINT64_MAX is noted.
        uint64_t want;     // when read
        const char* note;  // null: read
    } wide[] = {
        {R"({"seq":"0x10"})", 16, nullptr},
        {R"({"seq":0123})", 123, nullptr},
        {R"({"seq":18446744073709551615})", UINT64_MAX, nullptr},
        {R"({"seq":"zz"})", 0, "seq is not a number: zz"},
        {R"({"seq":-1})", 0, "seq is not a number: -1"},
        {R"({"seq":18446744073709551616})", 0, "seq is not a number: 18446744073709551616"},
    };
    for (const Wide& w : wide) {
        debug_request_bad_number_clear();
        uint64_t v = 7;
        EXPECT_EQ(json_get_u64(w.line, "seq", &v), w.note ? 0 : 1) << w.line;
        // The want of 0 in the noted rows is not compared; what v holds after a failed read is
        // left open.
        if (!w.note) EXPECT_EQ(v, w.want) << w.line;
        char note[96] = "";
        debug_request_bad_number(note, sizeof note);
        EXPECT_STREQ(note, w.note ? w.note : "") << w.line;
    }
    // The first value noted is the one named.
    debug_request_bad_number_clear();
    json_get_int(R"({"a":"x","b":"y"})", "a", 0);
    json_get_int(R"({"a":"x","b":"y"})", "b", 0);
    char note[96];
    ASSERT_TRUE(debug_request_bad_number(note, sizeof note));
    EXPECT_STREQ(note, "a is not a number: x");
    // Leaves no note behind for later tests in this process.
    debug_request_bad_number_clear();
}

// A bare decimal comes back as hex text, 4096 as 0x1000, while -5, 12ab and quoted values stay as
// written. Escapes are not undone: the copy of a\"b ends at the inner quote and keeps the
// backslash. A key with no value gives an empty string, not null.
TEST(DebugRequest, StringKeysCutAtTheBufferAndTurnBareNumbersIntoHex) {
    struct Case {
        const char* line;
        const char* want;  // null: absent
    } cases[] = {
        {R"({"addr":4096})", "0x1000"},
        {R"({"addr":-5})", "-5"},
        {R"({"addr":12ab})", "12ab"},
        {R"({"addr":"0x1000"})", "0x1000"},
        {R"({"addr":,"x":1})", ""},
        {R"({"addr":})", ""},
        {R"({"addr")", ""},
        // A value equal to the key earlier in the line shadows the key itself.
        {R"({"name":"addr","addr":"0x20"})", ""},
        {R"({"addr":"a\"b"})", "a\\"},
        {R"({"x":1})", nullptr},
        {R"({"addr":"0123456789abcdef"})", "0123456"},
        {R"({"addr":abcdefghijk})", "abcdefg"},
    };
    for (const Case& c : cases) {
        // Eight bytes hold seven characters and the NUL, so 0123456789abcdef comes back as
        // 0123456.
        char buf[8] = "keep";
        const char* got = json_get_str(c.line, "addr", buf);
        if (!c.want) {
            EXPECT_EQ(got, nullptr) << c.line;
            EXPECT_STREQ(buf, "keep") << "an absent key leaves the buffer alone";
        } else {
            ASSERT_NE(got, nullptr) << c.line;
            EXPECT_STREQ(got, c.want) << c.line;
        }
    }
}

TEST(DebugRequest, PathKeysAndTheirEscapesAreWholeHoweverLong) {
    // A path a client names is taken whole (cut, it would name another file) and comes back
    // whole in the reply: past every buffer the commands used to give it.
    const std::string deep = std::string(300, 'a') + "/" + std::string(250, 'b') + "/" + std::string(600, 'c') + ".png";
    // Each line owns its text because some are built by concatenation, while want may point into
    // deep, which therefore has to outlive the table.
    struct Case {
        std::string line;
        const char* want;  // null: absent
    } cases[] = {
        {R"({"cmd":"x","path":")" + deep + R"(","id":3})", deep.c_str()},
        {R"({"path":)" + deep + "}", deep.c_str()},
        {R"({"path":"","id":1})", ""},
        {R"({"path":"a\"b"})", "a\\"},
        {R"({"path")", ""},
        {R"({"id":1})", nullptr},
    };
    for (const Case& c : cases) {
        std::string got = "keep";
        const bool found = json_get_string(c.line.c_str(), "path", &got);
        // Just the start of the line is printed on failure, since the path alone runs to 1156
        // characters.
        EXPECT_EQ(found, c.want != nullptr) << c.line.substr(0, 60);
        EXPECT_EQ(got, c.want ? c.want : "keep") << c.line.substr(0, 60);
    }
    const std::string odd = deep + "\"q\"\\\t";
    EXPECT_EQ(json_escaped(odd.c_str()), deep + "\\\"q\\\"\\\\\\u0009");
    EXPECT_EQ(json_escaped(nullptr), "");
    // A reply piece that quotes such a path is appended whole, past the stack's room.
    std::string reply = "{";
    reply_append(&reply, "\"path\":\"%s\",\"n\":%d}", deep.c_str(), 7);
    EXPECT_EQ(reply, "{\"path\":\"" + deep + "\",\"n\":7}");
}

TEST(DebugRequest, AddressKeysAreHexAndPhysical) {
    uint32_t a = 0;
    // Quoted digits are hex even without 0x, and this reader drops the segment bits, so 0x80010000
    // becomes 0x10000.
    ASSERT_TRUE(json_get_phys_addr(R"({"addr":"80010000"})", "addr", &a));
    EXPECT_EQ(a, 0x10000u);
    // Unquoted digits are decimal: 2147549184 is 0x80010000, hence the same physical address.
    ASSERT_TRUE(json_get_phys_addr(R"({"addr":2147549184})", "addr", &a));
    EXPECT_EQ(a, 0x10000u);
    // The plain hex reader does no such mapping, so the top bits stay.
    ASSERT_TRUE(json_get_hex_u32(R"({"addr":"0xA0010000"})", "addr", &a));
    EXPECT_EQ(a, 0xA0010000u);
    EXPECT_FALSE(json_get_hex_u32(R"({"x":1})", "addr", &a));
}

TEST(DebugRequest, EscapingNeverBreaksAnEscape) {
    struct Case {
        // The capacity given to the function, never more than the 64 bytes of out. With 9, two
        // letters, six escape characters and the NUL fit exactly; with 8 the text ends before the
        // tab, and the c after it is not pulled forward although it would fit.
        size_t size;
        const char* text;
        const char* want;
    } cases[] = {
        {64, "a\tb", "a\\u0009b"},
        {64, "say \"hi\" \\", "say \\\"hi\\\" \\\\"},
        {64, "\x7F\xC3\xA9", "\x7F\xC3\xA9"},
        {64, nullptr, ""},
        {4, "ab\"", "ab"},    // the quote's two bytes and the NUL do not fit
        {8, "ab\tc", "ab"},   // nor the six of \u0009
        {9, "ab\tc", "ab\\u0009"},
        {1, "abc", ""},
    };
    for (const Case& c : cases) {
        char out[64];
        // Filled with X so that a leftover zero byte cannot pass for the terminator.
        std::memset(out, 'X', sizeof out);
        json_escape_string(out, c.size, c.text);
        EXPECT_STREQ(out, c.want) << (c.text ? c.text : "(null)") << " size " << c.size;
    }
}

TEST(DebugRequest, WordArraysAreCutShortNeverBroken) {
    const uint32_t words[4] = {1, 0xDEADBEEF, 3, 4};
    char buf[48];  // room for three words before the 16-byte reserve
    size_t pos = 0;
    // Two words bring the text to 26 characters and a third to 39, which is past 48 - 16 = 32, so
    // the fourth is left out. The closing bracket makes 40.
    append_word_array(buf, sizeof buf, &pos, words, 4);
    EXPECT_STREQ(buf, R"(["0x00000001","0xDEADBEEF","0x00000003"])");
    EXPECT_EQ(pos, std::strlen(buf));
    // Writing starts at pos, so going back to 0 replaces the earlier array instead of adding to
    // it.
    pos = 0;
    append_word_array(buf, sizeof buf, &pos, words, 0);
    EXPECT_STREQ(buf, "[]");
}

TEST(DebugRequest, RangeLists) {
    struct Case {
        const char* text;
        int max;
        // The number of ranges, -1 for malformed text or -2 for more ranges than max. Blank text
        // is a valid empty list, but a trailing semicolon, a missing hi, a hi below lo or a value
        // past 32 bits spoils the whole list.
        int want;
    } cases[] = {
        {"0x80001000,0x80002000", 4, 1}, {"0x2000,0x1000", 4, -1}, {"1,2;", 4, -1},     {"", 4, 0},
        {"  \t ", 4, 0},                 {"1,2;3,4;5,6", 2, -2},   {"1,2 ; 3 , 4 ", 4, 2}, {"-1,2", 4, -1},
        {"1,2x", 4, -1},                 {"0x100000000,0x100000001", 4, -1},           {"1,", 4, -1},
        {"010,011", 4, 1},
    };
    for (const Case& c : cases) {
        // Four entries match the largest max in the table.
        TraceRange r[4] = {};
        EXPECT_EQ(psx_debug_parse_trace_ranges(c.text, r, c.max), c.want) << c.text;
    }
    TraceRange r[1];
    ASSERT_EQ(psx_debug_parse_trace_ranges("0x80001000,0x80002000", r, 1), 1);
    // The bounds are stored as physical addresses, so 0x80001000 becomes 0x1000.
    EXPECT_EQ(r[0].lo, 0x1000u);
    EXPECT_EQ(r[0].hi, 0x2000u);
    // Null text is an error, unlike empty text, which gives 0 ranges.
    EXPECT_EQ(psx_debug_parse_trace_ranges(nullptr, r, 1), -1);
    EXPECT_EQ(psx_debug_parse_trace_ranges("1,2", nullptr, 1), -1);
    EXPECT_EQ(psx_debug_parse_trace_ranges("1,2", r, -1), -1);
}

TEST(DebugRequest, BootRangeListsOfHexPairs) {
    struct Case {
        const char* text;
        int want;
        // Empty on success. Otherwise it names the failing range counting from 1, so in
        // 1000-2000,x the fault is at range 2.
        const char* err;
    } cases[] = {
        {"1000-2000, 3000 - 4000", 2, ""},
        {"2000-1000", -1, "range 1: hi must exceed lo (physical)"},
        {"1000-2000,x", -1, "range 2: expected hex lo-hi"},
        {"1000", -1, "range 1: expected hex lo-hi"},
        {"1-2,3-4,5-6,7-8,9-a,b-c,d-e,f-10,11-12", -1, "more than 8 ranges"},
        {"80001000-80002000", 1, ""},
    };
    for (const Case& c : cases) {
        TraceRange r[8];
        char err[96] = "";
        // Numbers are hex without a prefix, so f-10 runs from 15 to 16 and is in order. Nine pairs
        // against room for eight fail as a whole instead of keeping the first eight.
        EXPECT_EQ(psx_debug_parse_hex_dash_ranges(c.text, r, 8, err, sizeof err), c.want) << c.text;
        EXPECT_STREQ(err, c.err) << c.text;
    }
}

}  // namespace
