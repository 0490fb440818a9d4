// Tables of the diagnostics' decision rules: the wedge classifier and function diversity, the
// freeze-dump policy, the requested-dump frame, and the helpers of the dump files.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "debug/freeze_dump.h"
#include "debug/freeze_heartbeat.h"

namespace {

// Only the frame is required; the other values default to constants, so samples built without them
// look pinned in one function at one store. The argument order differs from the struct's: insns
// comes last here but third in the sample.
FreezeWindowSample at(uint64_t frame, uint64_t exc = 0, uint32_t fn = 0x80010000, uint32_t store = 0x80020000,
                      uint64_t insns = 5) {
    return FreezeWindowSample{frame, exc, insns, fn, store};
}

int mdec_idle(uint32_t) { return 0; }
int mdec_busy(uint32_t) { return 1; }

// Twenty samples that differ only in their frame, spread evenly with integer division. For
// pinned(100, 40) the second sample is at 100 + 40 / 19 = 102 and the last at 140.
std::vector<FreezeWindowSample> pinned(uint64_t first_frame, uint64_t frames) {
    std::vector<FreezeWindowSample> w;
    for (int i = 0; i < 20; ++i) w.push_back(at(first_frame + frames * static_cast<uint64_t>(i) / 19));
    return w;
}

TEST(WedgeClassifier, Table) {
    struct Case {
        const char* name;
        std::vector<FreezeWindowSample> window;
        // 0xFFFFFFFF means the number of distinct functions is not known; the classifier then
        // decides from the samples alone.
        uint32_t diversity;
        int (*mdec)(uint32_t);
        // Expected verdict; 0 means no wedge.
        uint32_t kind;
    };
    std::vector<FreezeWindowSample> moving;
    // The function address moves by 4 with each sample, so this window advances in frames without
    // being pinned.
    for (int i = 0; i < 20; ++i) moving.push_back(at(100 + 10 * static_cast<uint64_t>(i), 0, 0x80010000u + 4u * i));
    // Several rows sit on either side of a limit. Over 10 frames, 200010 re-entries make 20001 a
    // frame and count as a storm, while 200000 make exactly 20000 and do not. Frames 10 to 19 are
    // 9 frames, too few, giving kind 3. With no frame at all, the instruction count decides: 5 to
    // 90 is work, 5 to 5 is a freeze. Eight functions still count as pinned, nine do not.
    const Case cases[] = {
        {"one sample", {at(5)}, 0xFFFFFFFFu, mdec_idle, 0},
        {"frames went backwards", {at(50), at(40)}, 0xFFFFFFFFu, mdec_idle, 1},
        {"no frame across the window", {at(7, 0, 1), at(7, 0, 2), at(7, 0, 3)}, 0xFFFFFFFFu, mdec_idle, 1},
        {"no frame, but the guest works", {at(7, 0, 1, 2, 5), at(7, 0, 2, 2, 90)}, 0xFFFFFFFFu, mdec_idle, 0},
        {"no frame, working from one place", {at(7, 0, 1, 2, 5), at(7, 0, 1, 2, 90)}, 0xFFFFFFFFu, mdec_idle, 0},
        {"no frame, pinned and idle", {at(7, 0, 1, 2, 5), at(7, 0, 1, 2, 5)}, 0xFFFFFFFFu, mdec_idle, 1},
        {"re-entries above 20,000 a frame", {at(10, 0), at(20, 200010)}, 0xFFFFFFFFu, mdec_idle, 2},
        {"exactly 20,000 a frame is no storm", {at(10, 0, 1), at(20, 200000, 2)}, 0xFFFFFFFFu, mdec_idle, 0},
        {"nine frames", {at(10, 0, 1), at(19, 0, 2)}, 0xFFFFFFFFu, mdec_idle, 3},
        {"ten frames, moving", moving, 0xFFFFFFFFu, mdec_idle, 0},
        {"pinned, no diversity known", pinned(100, 40), 0xFFFFFFFFu, mdec_idle, 5},
        {"pinned, eight functions", pinned(100, 40), 8, mdec_idle, 5},
        {"pinned, nine functions", pinned(100, 40), 9, mdec_idle, 0},
        {"pinned, movie playing", pinned(100, 40), 0xFFFFFFFFu, mdec_busy, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(freeze_wedge_classify(c.window.data(), static_cast<uint32_t>(c.window.size()), c.diversity, c.mdec),
                  c.kind)
            << c.name;
    // A null window gives 0 even though the count claims 20 samples.
    EXPECT_EQ(freeze_wedge_classify(nullptr, 20, 0, mdec_idle), 0u);
}

struct FakeProfile {
    std::vector<std::pair<uint32_t, uint32_t>> samples;  // fn, in_exception; index = position
};
// Held in a global because fake_sample is handed over as a plain function with no context
// argument. Each part of the test must refill it before calling.
FakeProfile g_profile;
int fake_sample(uint64_t i, uint32_t* fn, uint32_t* exc) {
    // Returning 0 says the sample is no longer held, which is how the test plays a range that has
    // been lost.
    if (i >= g_profile.samples.size()) return 0;
    *fn = g_profile.samples[i].first;
    *exc = g_profile.samples[i].second;
    return 1;
}

TEST(WedgeClassifier, FunctionDiversity) {
    g_profile.samples.clear();
    // i % 3 cycles through 0x1000, 0x1004 and 0x1008, so twelve samples hold three functions.
    for (uint32_t i = 0; i < 12; ++i) g_profile.samples.push_back({0x1000u + 4u * (i % 3), 0});
    EXPECT_EQ(freeze_window_fn_diversity(0, 12, 0, fake_sample), 3u);
    // Nine distinct functions end the count at 9.
    g_profile.samples.clear();
    for (uint32_t i = 0; i < 20; ++i) g_profile.samples.push_back({0x1000u + 4u * i, 0});
    // Nine is already past the eight that the classifier still accepts as pinned, so counting
    // further could not change its verdict.
    EXPECT_EQ(freeze_window_fn_diversity(0, 20, 0, fake_sample), 9u);
    // Samples taken in an exception and samples that are gone do not count.
    g_profile.samples = {{0x10, 1}, {0x20, 1}};
    // With no usable sample the answer is the unknown marker, not 0, which would read as a very
    // low diversity.
    EXPECT_EQ(freeze_window_fn_diversity(0, 2, 0, fake_sample), 0xFFFFFFFFu);
    EXPECT_EQ(freeze_window_fn_diversity(5, 9, 0, fake_sample), 0xFFFFFFFFu);
    // The window starts at the oldest held sample; an empty range is unusable.
    g_profile.samples = {{0x10, 0}, {0x20, 0}, {0x30, 0}};
    // The last number is the oldest sample still held. With 2 there, samples 0 and 1 are skipped
    // and only 0x30 is counted. The end of the range is exclusive, so 3 to 3 is empty.
    EXPECT_EQ(freeze_window_fn_diversity(0, 3, 2, fake_sample), 1u);
    EXPECT_EQ(freeze_window_fn_diversity(3, 3, 0, fake_sample), 0xFFFFFFFFu);
}

TEST(FreezeDumpPolicy, Table) {
    // Busy events of kinds 2 and 3 in one episode: one dump; a hard freeze in that episode
    // escalates to a second; a further hard freeze does not.
    FreezeDumpPolicy p{};
    // A return of 1 asks the caller for a dump, and the caller must then report how it went
    // through freeze_dump_policy_record_result. Kinds 2, 3 and 5 draw on the busy slot, kind 1 on
    // the hard slot.
    EXPECT_EQ(freeze_dump_policy_observe(&p, 2, 0), 1);
    freeze_dump_policy_record_result(&p, 1);
    EXPECT_EQ(freeze_dump_policy_observe(&p, 3, 0), 0);
    EXPECT_EQ(freeze_dump_policy_observe(&p, 1, 0), 1);
    EXPECT_EQ(p.pending_kind, 1u);
    freeze_dump_policy_record_result(&p, 1);
    EXPECT_EQ(freeze_dump_policy_observe(&p, 1, 0), 0);
    EXPECT_EQ(p.dumps_written, 2u);
    // Both slots spent: a new episode's events are suppressed.
    for (int i = 0; i < 20; ++i) freeze_dump_policy_observe(&p, 0, 0);
    // Twenty quiet ticks of kind 0 are enough to close the episode, so the next event opens a new
    // one.
    EXPECT_EQ(p.episode_active, 0u);
    EXPECT_EQ(freeze_dump_policy_observe(&p, 5, 0), 0);
    // Three events have been turned down so far, but the count is 1: refusals inside an episode
    // that already had its dump are not counted as suppressed.
    EXPECT_EQ(p.events_suppressed, 1u);
    // 600 quiet ticks refill each slot once: at most four dumps.
    for (int i = 0; i < 600; ++i) freeze_dump_policy_observe(&p, 0, 0);
    EXPECT_EQ(p.busy_slot_refilled + p.hard_slot_refilled, 2u);
    EXPECT_EQ(freeze_dump_policy_observe(&p, 5, 0), 1);
    freeze_dump_policy_record_result(&p, 1);
    EXPECT_EQ(freeze_dump_policy_observe(&p, 1, 0), 1);
    freeze_dump_policy_record_result(&p, 1);
    // This is longer than the 600 ticks that refilled the slots before, yet both refills are
    // spent, so the hard freeze below gets nothing.
    for (int i = 0; i < 700; ++i) freeze_dump_policy_observe(&p, 0, 0);
    EXPECT_EQ(freeze_dump_policy_observe(&p, 1, 0), 0);
    // Quiet ticks again, so that the busy event below is not turned down merely for belonging to
    // the same episode.
    for (int i = 0; i < 30; ++i) freeze_dump_policy_observe(&p, 0, 0);
    EXPECT_EQ(freeze_dump_policy_observe(&p, 3, 0), 0);
    // Two slots, each with its first use and one refill, make four dumps.
    EXPECT_EQ(p.dumps_written, 4u);

    // A fatal reason set first grants nothing and changes nothing.
    FreezeDumpPolicy f{};
    // The last argument says that a fatal reason is already set.
    EXPECT_EQ(freeze_dump_policy_observe(&f, 1, 1), 0);
    EXPECT_EQ(f.events_suppressed, 0u);
    EXPECT_EQ(f.episode_active, 0u);
    // Kind 4 and kinds above 5 are not the policy's.
    EXPECT_EQ(freeze_dump_policy_observe(&f, 4, 0), 0);
    EXPECT_EQ(freeze_dump_policy_observe(&f, 6, 0), 0);
    EXPECT_EQ(f.episode_active, 0u);

    // Failures end the episode; the third failure of a slot spends it.
    FreezeDumpPolicy b{};
    for (int attempt = 0; attempt < 3; ++attempt) {
        // No quiet ticks are needed between attempts: the failure itself closed the episode, so
        // the next event is free to ask again. After the third failure the slot counts as used
        // although no dump was written.
        EXPECT_EQ(freeze_dump_policy_observe(&b, 5, 0), 1) << attempt;
        freeze_dump_policy_record_result(&b, 0);
        EXPECT_EQ(b.episode_active, 0u);
    }
    EXPECT_EQ(b.dumps_failed, 3u);
    EXPECT_EQ(b.busy_slot_used, 1u);
    EXPECT_EQ(freeze_dump_policy_observe(&b, 5, 0), 0);
    EXPECT_EQ(b.events_suppressed, 1u);
    // A result without a pending dump changes nothing.
    freeze_dump_policy_record_result(&b, 1);
    EXPECT_EQ(b.dumps_written, 0u);
}

TEST(FreezeDumpFiles, PathAndDistinctSet) {
    char buf[128];
    ASSERT_EQ(freeze_dump_format_path(buf, sizeof buf, "psx-runtime", 1700000000, 3), 1);
    EXPECT_STREQ(buf, "psx_freeze_dump_psx-runtime_1700000000_3.json");
    // A buffer too small for the name is reported as a failure, as are a null buffer, a null name
    // and a size of 0.
    EXPECT_EQ(freeze_dump_format_path(buf, 10, "psx-runtime", 1, 0), 0);
    EXPECT_EQ(freeze_dump_format_path(nullptr, 10, "x", 1, 0), 0);
    EXPECT_EQ(freeze_dump_format_path(buf, sizeof buf, nullptr, 1, 0), 0);
    EXPECT_EQ(freeze_dump_format_path(buf, 0, "x", 1, 0), 0);

    // Must start zeroed, which is the empty set. The return value turns to 1 once nine distinct
    // values are in: 1 to 8 and the repeated 3 give 0, 9 gives 1, and adding the known 1
    // afterwards still gives 1.
    uint32_t set[10] = {0};
    for (uint32_t v = 1; v <= 8; ++v) EXPECT_EQ(freeze_distinct_add(set, v), 0);
    EXPECT_EQ(freeze_distinct_add(set, 3), 0);
    EXPECT_EQ(freeze_distinct_add(set, 9), 1);
    EXPECT_EQ(freeze_distinct_add(set, 1), 1);
    EXPECT_EQ(set[9], 9u);
}

TEST(FreezeHeartbeat, RequestedFrameText) {
    struct Case {
        const char* text;
        // Frame 0 stands for no request. Unset, empty and refused text all end there, so only the
        // message on stderr tells a refusal from a variable left unset.
        uint64_t frame;
        bool refused;
    };
    // The text must be decimal digits only, with no sign, prefix or trailing letters. The largest
    // value taken is 18446744073709551609, six below the maximum of uint64_t; one more is refused
    // instead of wrapping round.
    const Case cases[] = {{nullptr, 0, false},   {"", 0, false},    {"100", 100, false},
                          {"0", 0, true},        {"0x10", 0, true}, {"12a", 0, true},
                          {"-5", 0, true},       {"18446744073709551609", 18446744073709551609ull, false},
                          {"18446744073709551610", 0, true}};
    for (const Case& c : cases) {
        // Capture starts before each call and ends when the text is fetched, so one case's message
        // cannot be mistaken for the next one's.
        testing::internal::CaptureStderr();
        EXPECT_EQ(freeze_requested_frame_from(c.text), c.frame) << (c.text ? c.text : "(unset)");
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.find("[freeze] PSX_DUMP_AT_FRAME is not a frame count of 1 or more; no dump is requested\n") !=
                      std::string::npos,
                  c.refused)
            << (c.text ? c.text : "(unset)");
    }
    EXPECT_STREQ(freeze_wedge_kind_name(0), "unknown");
    // Kind 6 names a dump that was asked for; the policy above turns it down as an event.
    EXPECT_STREQ(freeze_wedge_kind_name(6), "requested");
    EXPECT_STREQ(freeze_wedge_kind_name(7), "unknown");
}

}  // namespace
