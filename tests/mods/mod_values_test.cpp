// Option value rules, encodings, the version grammar and order, and the shared value helpers of
// the package model.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include "mods/mod_manifest.h"
#include "mods/mod_values.h"

namespace {

using namespace CorvantixV4;

// Builds options for table-driven tests of the value rules, in which a row pairs an input with the
// answer it must give. The tests cover option values, the fit of a range in an encoding, version
// parsing and order, and small helpers for hex, names, ids, integers, paths and channels. They
// share no data, but the locale test changes a process-wide setting and has to put it back.
ModOption option(ModOptionType type, int64_t min = 0, int64_t max = 0, int64_t step = 1) {
    ModOption o;
    o.type = type;
    o.min = min;
    o.max = max;
    o.step = step;
    return o;
}

TEST(ModValues, OptionValueTable) {
    const ModOption boolean = option(ModOptionType::boolean);
    const ModOption integer = option(ModOptionType::integer, 0, 10, 5);
    // The span from INT64_MIN to INT64_MAX is 2^64 - 1, too large for int64_t, so a step check on
    // value minus minimum must not use signed arithmetic.
    const ModOption full = option(ModOptionType::integer, INT64_MIN, INT64_MAX, 1);
    const ModOption decimal = option(ModOptionType::decimal, 0, 2);
    ModOption decimal_default = decimal;
    // The word "default" is not a number; it passes only for an option whose own default_value is
    // that word.
    decimal_default.default_value = "default";
    ModOption binding = option(ModOptionType::binding);
    ModOption wheel = binding;
    wheel.allow_wheel = true;
    ModOption choice = option(ModOptionType::choice);
    choice.choice = {{"a", "A"}, {"b", "B"}};
    // Integers must sit on a step and be spelled one way, so 3 and 05 both fail for 0 to 10 by 5.
    // A binding holds up to three comma-separated entries, with keys from 1 to 511 and no empty
    // entry. Wheel entries need allow_wheel, and a choice matches its first string, not the
    // second.
    const struct {
        const ModOption& o;
        const char* value;
        bool valid;
    } rows[] = {
        {boolean, "true", true}, {boolean, "false", true}, {boolean, "True", false}, {boolean, "1", false},
        {boolean, "", false},
        {integer, "0", true}, {integer, "5", true}, {integer, "10", true}, {integer, "3", false},
        {integer, "15", false}, {integer, "05", false}, {integer, "+5", false}, {integer, " 5", false},
        {integer, "-0", false},
        {full, "-9223372036854775808", true}, {full, "9223372036854775807", true},
        {full, "9223372036854775808", false},
        {decimal, "1.5", true}, {decimal, "2", true}, {decimal, "2.0", true}, {decimal, "2.01", false},
        {decimal, ".5", false}, {decimal, "-1", false}, {decimal, "inf", false}, {decimal, "1x", false},
        {decimal, "", false}, {decimal, "1e0", true}, {decimal, "1.00000000000000000000000000000000", false},
        {decimal, "default", false}, {decimal_default, "default", true},
        {binding, "key:42", true}, {binding, "mouse:1,key:511", true}, {binding, "none", true},
        {binding, "none,none,none", true}, {binding, "key:0", false}, {binding, "key:512", false},
        {binding, "key:042", false}, {binding, "mouse:6", false}, {binding, "key:1,", false},
        {binding, "key:1,,key:2", false}, {binding, "none,none,none,none", false}, {binding, "KEY:1", false},
        {binding, " key:1", false}, {binding, "wheel:up", false}, {wheel, "wheel:up,wheel:down", true},
        {choice, "a", true}, {choice, "A", false}, {choice, "c", false},
    };
    for (const auto& r : rows) EXPECT_EQ(valid_option_value(r.o, r.value), r.valid) << r.value;
    // With a step of 0 even the minimum is refused; taking a remainder by that step would be
    // undefined.
    EXPECT_FALSE(valid_option_value(option(ModOptionType::integer, 0, 10, 0), "0"));
}

TEST(ModValues, DecimalsIgnoreTheProcessLocale) {
    // A comma-decimal locale, when the machine has one, must not change the answers.
    const char* locales[] = {"de_DE.UTF-8", "fr_FR.UTF-8", "C.UTF-8"};
    const ModOption decimal = option(ModOptionType::decimal, 0, 2);
    for (const char* name : locales) {
        // setlocale returns null for a locale the machine lacks, and that name is skipped.
        if (!std::setlocale(LC_NUMERIC, name)) continue;
        EXPECT_TRUE(valid_option_value(decimal, "1.5")) << name;
        EXPECT_FALSE(valid_option_value(decimal, "1,5")) << name;
    }
    // The locale belongs to the whole process, so leaving it changed would affect later tests.
    std::setlocale(LC_NUMERIC, "C");
}

TEST(ModValues, EncodingRanges) {
    // The addend shifts both ends before the fit is judged: 0..255 plus 1 reaches 256, too big for
    // u8, and minus 1 starts at -1. In the last two rows the sum leaves int64_t and must be
    // refused, not wrapped.
    const struct {
        int64_t min, max;
        ModValueEncoding enc;
        int64_t addend;
        bool fits;
    } rows[] = {
        {0, 255, ModValueEncoding::u8, 0, true},     {0, 255, ModValueEncoding::u8, 1, false},
        {0, 255, ModValueEncoding::u8, -1, false},   {0, 65535, ModValueEncoding::u16le, 0, true},
        {0, 65535, ModValueEncoding::u8, 0, false},  {0, 4294967295, ModValueEncoding::mips_lui_ori_u32, 0, true},
        {0, INT64_MAX, ModValueEncoding::u32le, 1, false}, {INT64_MIN, 0, ModValueEncoding::u32le, -1, false},
    };
    for (const auto& r : rows)
        EXPECT_EQ(option_range_fits_encoding(option(ModOptionType::integer, r.min, r.max), r.enc, r.addend), r.fits)
            << r.min << ".." << r.max << " + " << r.addend;
}

TEST(ModValues, SemverGrammarAndOrder) {
    // Leading zeros and an empty prerelease after the dash are accepted. The twenty-digit major is
    // too large for int64_t, so the text is invalid; numbers in invalid rows are filler and are
    // not compared.
    const struct {
        const char* text;
        bool valid;
        int64_t major, minor, patch;
        const char* pre;
    } parse[] = {
        {"1.2.3", true, 1, 2, 3, ""},          {"01.002.3", true, 1, 2, 3, ""},
        {"1.2.3-beta", true, 1, 2, 3, "beta"}, {"1.2.3-", true, 1, 2, 3, ""},
        {"1.2", false, 0, 0, 0, ""},           {"1.2.3.4", false, 0, 0, 0, ""},
        {"1.2.3.", false, 0, 0, 0, ""},        {"12345678901234567890.0.0", false, 0, 0, 0, ""},
        {"", false, 0, 0, 0, ""},              {"1.2+3.4", false, 0, 0, 0, ""},
    };
    for (const auto& r : parse) {
        const SemverParts s = parse_semver(r.text);
        EXPECT_EQ(s.valid, r.valid) << r.text;
        if (r.valid) {
            EXPECT_EQ(s.major, r.major);
            EXPECT_EQ(s.minor, r.minor);
            EXPECT_EQ(s.patch, r.patch);
            EXPECT_EQ(s.prerelease, r.pre);
        }
    }
    // Numbers compare by value, so 1.10.0 is above 1.9.0, and a release is above its prerelease.
    // Prereleases compare as text: rc.10 is below rc.2 because '1' sorts before '2'. Text that is
    // no version still gets a place in the order.
    const struct {
        const char *a, *b;
        int order;
    } order[] = {
        {"1.10.0", "1.9.0", 1},       {"1.2.3", "1.2.3-rc1", 1}, {"1.2.3-alpha", "1.2.3-beta", -1},
        {"01.2.3", "1.2.3", 0},       {"1.0.0-rc.10", "1.0.0-rc.2", -1}, {"abc", "1.0.0", 1},
        {"01.002.3", "1.2.3", 0},
    };
    for (const auto& r : order) {
        EXPECT_EQ(compare_semver(r.a, r.b), r.order) << r.a << " vs " << r.b;
        EXPECT_EQ(compare_semver(r.b, r.a), -r.order) << r.b << " vs " << r.a;
    }
}

TEST(ModValues, SharedHelpers) {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(parse_hex_bytes("de AD_be\tEF", bytes));
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0xDE, 0xAD, 0xBE, 0xEF}));
    EXPECT_FALSE(parse_hex_bytes("abc", bytes));
    EXPECT_FALSE(parse_hex_bytes("0x00", bytes));
    // A failed parse leaves the output empty; the four bytes from the first call are not kept.
    EXPECT_TRUE(bytes.empty());

    // What counts is where the path leads: a/../b stays inside the root, a/../.. climbs out. Names
    // ending in a dot component, absolute names and drive letters are refused.
    const struct {
        const char* name;
        bool safe;
    } names[] = {{"a/../b", true}, {"data/x.bin", true}, {"../b", false}, {"a/../..", false}, {"a/..", false},
                 {"a/.", false},   {"/abs", false},      {"\\x", false},  {"C:x", false},    {"", false}};
    for (const auto& n : names) EXPECT_EQ(safe_archive_name(n.name), n.safe) << n.name;
    EXPECT_FALSE(safe_archive_name(std::string(513, 'a')));

    const struct {
        const char* id;
        bool ok;
    } ids[] = {{"a.b-c_9", true}, {"Abc", false}, {".a", false}, {"a.", false}, {"a b", false}, {"a/b", false}};
    for (const auto& i : ids) EXPECT_EQ(valid_id(i.id), i.ok) << i.id;
    EXPECT_TRUE(valid_id(std::string(96, 'a')));
    EXPECT_FALSE(valid_id(std::string(97, 'a')));

    int64_t v = 0;
    EXPECT_TRUE(parse_canonical_int64("-12", &v));
    EXPECT_EQ(v, -12);
    EXPECT_FALSE(parse_canonical_int64("012", &v));
    EXPECT_FALSE(parse_canonical_int64("+1", &v));

    EXPECT_EQ(relative_status_file("./logs/s.txt").string(), "./logs/s.txt");
    // Backslashes count as separators here, so this path goes down one level and up two. Refusal
    // is reported as an empty path.
    EXPECT_TRUE(relative_status_file("a\\..\\..\\x").empty());
    EXPECT_TRUE(relative_status_file("C:\\x").empty());

    ModChannel c = ModChannel::stable;
    EXPECT_FALSE(mod_channel_from_name("Developer", &c));
    EXPECT_TRUE(mod_channel_from_name("developer", &c));
    EXPECT_STREQ(mod_channel_name(c), "developer");
    EXPECT_STREQ(mod_channel_name(static_cast<ModChannel>(7)), "stable");
}

}  // namespace
