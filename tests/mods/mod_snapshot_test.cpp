// Per-mod snapshot sections: registration rules, capture order and its consistency checks, the
// parser's refusals of hand-edited sections, guards, the layout cookie and the observers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "mods/mod_snapshot.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The reset in SetUp hands is_active to the registry, so this set decides which packages count as
// active. Tests change it in mid-test to switch packages off without registering anything again.
std::set<std::string> g_active;
int is_active(const char* id) { return g_active.count(id) ? 1 : 0; }

// Two providers with their own state; sizes may be made to drift between questions.
Bytes g_state_a{1, 2, 3}, g_state_b{9, 8, 7, 6, 5};
Bytes g_read_a, g_read_b;
int g_size_calls = 0, g_drift_after = -1, g_ready = 1, g_guard_validated = 0;

uint32_t size_a() { return static_cast<uint32_t>(g_state_a.size()); }
uint32_t size_b() {
    ++g_size_calls;
    // With five bytes of state and g_drift_after = 1, the first call answers 5 and the second 6.
    return static_cast<uint32_t>(g_state_b.size()) + (g_drift_after >= 0 && g_size_calls > g_drift_after ? 1 : 0);
}
int write_a(uint8_t* d, uint32_t n) { return std::memcpy(d, g_state_a.data(), n), 1; }
int write_b(uint8_t* d, uint32_t n) {
    std::memset(d, 0, n);
    // After a drift n can be 6 while the state holds 5 bytes. The copy is therefore bounded by
    // both, and the memset has already given the last byte a value.
    std::memcpy(d, g_state_b.data(), std::min<size_t>(n, g_state_b.size()));
    return 1;
}
int accept(const uint8_t*, uint32_t) { return 1; }
int count_guard(const uint8_t*, uint32_t) { return ++g_guard_validated, 1; }
void read_a(const uint8_t* d, uint32_t n) { g_read_a.assign(d, d + n); }
void read_b(const uint8_t* d, uint32_t n) { g_read_b.assign(d, d + n); }
int ready() { return g_ready; }

uint32_t rd32(const Bytes& b, size_t at) {
    uint32_t v;
    std::memcpy(&v, &b[at], 4);
    return v;
}
void wr32(Bytes& b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); }
// A record is tag, name length and data length, four bytes each, then the name without a
// terminator and the data. "mod-a" with three bytes of data takes 12 + 5 + 3 = 20.
void put_record(Bytes& b, uint32_t tag, const std::string& name, const Bytes& data) {
    const size_t at = b.size();
    b.resize(at + 12);
    wr32(b, at, tag);
    wr32(b, at + 4, static_cast<uint32_t>(name.size()));
    wr32(b, at + 8, static_cast<uint32_t>(data.size()));
    b.insert(b.end(), name.begin(), name.end());
    b.insert(b.end(), data.begin(), data.end());
}
// The vector starts zeroed, so the word at offset 12 stays 0. The count is whatever the caller
// claims and is not compared with the records added later, which lets a test build a header that
// does not fit its records.
Bytes header(uint32_t count) {
    Bytes b(16);
    std::memcpy(b.data(), "MSNP", 4);
    wr32(b, 4, 1);
    wr32(b, 8, count);
    return b;
}

Bytes capture() {
    uint8_t* p = nullptr;
    size_t n = 0;
    // EXPECT, not ASSERT: a fatal assertion returns without a value and would not compile in a
    // function that returns Bytes. The buffer belongs to the caller, who releases it with free.
    EXPECT_EQ(psx_mod_snapshot_capture(&p, &n), 1);
    Bytes out(p, p + n);
    std::free(p);
    return out;
}

class ModSnapshot : public ::testing::Test {
protected:
    void SetUp() override {
        // The registry outlives the test object, so it is emptied first; names left from an
        // earlier test would make the registrations below fail as duplicates.
        CorvantixV4::mod_snapshot_reset_for_tests(is_active);
        g_active = {"mod-a", "mod-b"};
        g_size_calls = 0, g_drift_after = -1, g_ready = 1, g_guard_validated = 0;
        g_read_a.clear(), g_read_b.clear();
        // Registered in descending order: the registry and the section are in ascending order.
        ASSERT_EQ(psx_mod_register_snapshot_provider("mod-b", &b_), 1);
        ASSERT_EQ(psx_mod_register_snapshot_provider("mod-a", &a_), 1);
    }
    // The registered providers are members of this fixture, so the registry is emptied while they
    // still exist.
    void TearDown() override { CorvantixV4::mod_snapshot_reset_for_tests(nullptr); }
    psx_mod_snapshot_provider a_{0xA1, size_a, write_a, accept, read_a, nullptr};
    psx_mod_snapshot_provider b_{0xB2, size_b, write_b, accept, read_b, ready};
};

TEST_F(ModSnapshot, RegistrationRefusesBadNamesDuplicatesAndIncompleteProviders) {
    const psx_mod_snapshot_provider no_read{1, size_a, write_a, accept, nullptr, nullptr};
    const psx_mod_snapshot_provider no_tag{0, size_a, write_a, accept, read_a, nullptr};
    struct Case {
        std::string name;
        const psx_mod_snapshot_provider* p;
        int want;
    } cases[] = {
        {std::string(97, 'x'), &a_, 0}, {std::string(96, 'x'), &a_, 1}, {"Upper", &a_, 0}, {"ends.", &a_, 0},
        {".starts", &a_, 0},           {"", &a_, 0},                   {"mod-a", &a_, 0},  {"sp ace", &a_, 0},
        {"ok_1.2-x", &no_read, 0},     {"ok_1.2-x", &no_tag, 0},       {"ok_1.2-x", nullptr, 0},
        {"ok_1.2-x", &a_, 1},
    };
    // The rows run in order against one registry. "mod-a" is refused because SetUp took the name,
    // and the refused rows for "ok_1.2-x" leave that name free for the last one.
    for (const Case& c : cases) EXPECT_EQ(psx_mod_register_snapshot_provider(c.name.c_str(), c.p), c.want) << c.name;
    EXPECT_EQ(psx_mod_register_snapshot_guard("g1", nullptr, 5, nullptr), 0) << "a tag needs a validator";
    EXPECT_EQ(psx_mod_register_snapshot_guard("g1", nullptr, 0, accept), 0) << "a validator needs a tag";
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(psx_mod_register_snapshot_guard(("t" + std::to_string(i)).c_str(), nullptr, 7, accept), 1);
    EXPECT_EQ(psx_mod_register_snapshot_guard("t8", nullptr, 7, accept), 0) << "a ninth tagged guard";
    EXPECT_EQ(psx_mod_register_snapshot_guard("t8", nullptr, 0, nullptr), 1) << "untagged guards are not capped";
    // The loop ends at the first refusal. Thirteen entries exist before it: two from SetUp, two
    // accepted rows and nine guards. With room for 64, f0 to f50 are accepted and f51 is refused.
    for (int i = 0; psx_mod_register_snapshot_guard(("f" + std::to_string(i)).c_str(), nullptr, 0, nullptr); ++i) {
    }
    EXPECT_EQ(psx_mod_register_snapshot_provider("late", &a_), 0) << "64 entries";
}

TEST_F(ModSnapshot, CaptureWritesAscendingRecordsThatReadBack) {
    const Bytes s = capture();
    ASSERT_EQ(s.size(), 16u + (12 + 5 + 3) + (12 + 5 + 5));
    EXPECT_EQ(std::string(s.begin(), s.begin() + 4), "MSNP");
    EXPECT_EQ(rd32(s, 8), 2u);
    EXPECT_EQ(std::string(s.begin() + 28, s.begin() + 33), "mod-a");
    EXPECT_EQ(rd32(s, 16), 0xA1u);
    EXPECT_EQ(psx_mod_snapshot_validate(s.data(), s.size()), 1);
    psx_mod_snapshot_read(s.data(), s.size());
    EXPECT_EQ(g_read_a, g_state_a);
    EXPECT_EQ(g_read_b, g_state_b);
    EXPECT_NE(psx_mod_snapshot_layout_cookie(), 0u);
    EXPECT_EQ(psx_mod_snapshot_layout_cookie_matches(psx_mod_snapshot_layout_cookie()), 1);
}

TEST_F(ModSnapshot, HandEditedSectionsAreRefusedAndNotRead) {
    const Bytes rec_a = Bytes(g_state_a), rec_b = Bytes(g_state_b);
    Bytes swapped = header(2);
    put_record(swapped, 0xB2, "mod-b", rec_b);
    put_record(swapped, 0xA1, "mod-a", rec_a);
    Bytes missing = header(1);
    put_record(missing, 0xA1, "mod-a", rec_a);
    Bytes wrong_tag = header(2);
    put_record(wrong_tag, 0xA1, "mod-a", rec_a);
    put_record(wrong_tag, 0xB3, "mod-b", rec_b);
    Bytes unknown = header(3);
    put_record(unknown, 0xA1, "mod-a", rec_a);
    put_record(unknown, 0xB2, "mod-b", rec_b);
    put_record(unknown, 0xC3, "mod-c", {});
    Bytes good = capture();
    Bytes trailing = good;
    trailing.push_back(0);
    Bytes long_data = good;
    // The name of mod-a ends at offset 33. Added in 32 bits, 33 + 0xFFFFFFF0 wraps to 17, which
    // looks like a position inside the section, so the parser's bounds check has to hold against
    // overflow.
    wr32(long_data, 16 + 8, 0xFFFFFFF0u);  // mod-a's data length far past the end
    Bytes huge_count = good;
    wr32(huge_count, 8, 65);
    Bytes reserved = good;
    wr32(reserved, 12, 1);
    struct Case {
        const char* what;
        Bytes s;
    } cases[] = {{"swapped", swapped}, {"missing provider", missing}, {"wrong tag", wrong_tag},
                 {"unknown name", unknown}, {"trailing byte", trailing}, {"data past end", long_data},
                 {"65 records", huge_count}, {"reserved", reserved}, {"truncated", Bytes(good.begin(), good.end() - 1)},
                 {"header only", header(2)}};
    for (const Case& c : cases) {
        EXPECT_EQ(psx_mod_snapshot_validate(c.s.data(), c.s.size()), 0) << c.what;
        // The refused bytes go to read as well, since it must refuse them by itself. The buffers
        // are cleared only in SetUp, so one wrong read would also show in the rows after it.
        psx_mod_snapshot_read(c.s.data(), c.s.size());
        EXPECT_TRUE(g_read_a.empty() && g_read_b.empty()) << c.what;
    }
    // A provider of an inactive package: its record makes the section unreadable.
    g_active = {"mod-a"};
    EXPECT_EQ(psx_mod_snapshot_validate(good.data(), good.size()), 0);
}

TEST_F(ModSnapshot, GuardRecordsAreValidatedNotReadAndTaggedGuardsWidenTheCookie) {
    // Neither guard's name is in g_active, yet old-x is validated below. old-y has no record in
    // the section and that is accepted: a guard's record is optional, an active provider's is not.
    ASSERT_EQ(psx_mod_register_snapshot_guard("old-x", nullptr, 0x51, count_guard), 1);
    ASSERT_EQ(psx_mod_register_snapshot_guard("old-y", nullptr, 0x52, count_guard), 1);
    const Bytes data_a = g_state_a, data_b = g_state_b;
    Bytes s = header(3);
    put_record(s, 0xA1, "mod-a", data_a);
    put_record(s, 0xB2, "mod-b", data_b);
    put_record(s, 0x51, "old-x", {4, 4});
    EXPECT_EQ(psx_mod_snapshot_validate(s.data(), s.size()), 1);
    EXPECT_EQ(g_guard_validated, 1);
    psx_mod_snapshot_read(s.data(), s.size());
    EXPECT_EQ(g_read_b, g_state_b);

    // The cookie of every mask of the two tagged guards matches, and nothing else.
    const uint32_t providers_only = psx_mod_snapshot_layout_cookie();
    g_active.clear();
    EXPECT_EQ(psx_mod_snapshot_layout_cookie(), 0u);
    g_active = {"mod-a", "mod-b"};
    EXPECT_EQ(psx_mod_snapshot_layout_cookie_matches(providers_only), 1);
    // A separate 32-bit FNV-1a over the entries. The inner loop runs to i == name.size() so that
    // the terminating zero is hashed too; the tag follows from its low byte up, so 0xA1 gives A1
    // 00 00 00.
    auto fnv = [](std::vector<std::pair<std::string, uint32_t>> entries) {
        uint32_t h = 0x811C9DC5u;
        for (auto& [name, tag] : entries) {
            for (size_t i = 0; i <= name.size(); ++i) h = (h ^ static_cast<uint8_t>(name.c_str()[i])) * 16777619u;
            for (int k = 0; k < 4; ++k) h = (h ^ static_cast<uint8_t>(tag >> (8 * k))) * 16777619u;
        }
        return h;
    };
    EXPECT_EQ(providers_only, fnv({{"mod-a", 0xA1}, {"mod-b", 0xB2}}));
    EXPECT_EQ(psx_mod_snapshot_layout_cookie_matches(fnv({{"mod-a", 0xA1}, {"mod-b", 0xB2}, {"old-x", 0x51}})), 1);
    EXPECT_EQ(psx_mod_snapshot_layout_cookie_matches(fnv({{"mod-a", 0xA1}, {"mod-b", 0xB2}, {"old-y", 0x52}})), 1);
    EXPECT_EQ(psx_mod_snapshot_layout_cookie_matches(
                  fnv({{"mod-a", 0xA1}, {"mod-b", 0xB2}, {"old-x", 0x51}, {"old-y", 0x52}})),
              1);
    // Two guards give four accepted layouts: none, either one, or both. A provider cannot be left
    // out in the same way.
    EXPECT_EQ(psx_mod_snapshot_layout_cookie_matches(fnv({{"mod-a", 0xA1}})), 0);
}

TEST_F(ModSnapshot, CaptureFailsWhenAProviderMovesOrIsNotReady) {
    // A non-null start value shows that the failing capture itself sets the pointer to null.
    uint8_t* p = reinterpret_cast<uint8_t*>(1);
    size_t n = 1;
    g_drift_after = 1;  // the second size question answers one byte more
    EXPECT_EQ(psx_mod_snapshot_capture(&p, &n), 0);
    EXPECT_EQ(p, nullptr);
    g_drift_after = -1;
    g_ready = 0;
    EXPECT_EQ(psx_mod_snapshot_ready(), 0);
    EXPECT_EQ(psx_mod_snapshot_capture(&p, &n), 0);
    g_active = {"mod-a"};  // an inactive package's ready function is not asked
    EXPECT_EQ(psx_mod_snapshot_ready(), 1);
    g_active.clear();
    // Having nothing to save is a success with a null pointer and size 0, so a caller must look at
    // the result and not at the pointer to detect failure.
    EXPECT_EQ(psx_mod_snapshot_capture(&p, &n), 1);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(n, 0u);
}

int g_observer_calls = 0;
void observer(const uint8_t*, size_t) { ++g_observer_calls; }

TEST_F(ModSnapshot, ObserversOfActivePackagesRunOncePerFunction) {
    g_observer_calls = 0;
    ASSERT_EQ(psx_mod_register_snapshot_loaded_observer("mod-a", observer), 1);
    ASSERT_EQ(psx_mod_register_snapshot_loaded_observer("mod-b", observer), 1);
    // The same name and function a second time are refused, while the same function under another
    // name was accepted above. The notification below still calls it once.
    EXPECT_EQ(psx_mod_register_snapshot_loaded_observer("mod-b", observer), 0);
    EXPECT_EQ(psx_mod_register_snapshot_loaded_observer("mod-c", nullptr), 0);
    const uint8_t blob[4] = {};
    psx_mod_snapshot_notify_loaded(blob, sizeof blob);
    EXPECT_EQ(g_observer_calls, 1);
    // A length of 0 notifies nobody, and neither does a notification with no active package, so
    // the count stays at 1.
    psx_mod_snapshot_notify_loaded(blob, 0);
    g_active.clear();
    psx_mod_snapshot_notify_loaded(blob, sizeof blob);
    EXPECT_EQ(g_observer_calls, 1);
}

}  // namespace
