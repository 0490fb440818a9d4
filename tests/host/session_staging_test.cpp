// The end of session assembly: a requested state load is staged or refused, and the parity and
// device-event traces are armed from the environment.
#include <gtest/gtest.h>

#include <cstring>

#include <cstdlib>
#include <string>
#include <vector>

#include "machine/dispatch_trace.h"
#include "machine/event_trace.h"
#include "host/capture.h"
#include "host/session_staging.h"

namespace {

using CorvantixV4::arm_session_traces;
using CorvantixV4::stage_session_state_load;

// Calls the two closing steps of session assembly and judges them by return value, console text
// and trace state. Their input is process-wide: environment variables and, in the second test, a
// parsed capture option. The tests remove the variables they set, but the second leaves its
// --load-state option parsed, so it stands after the slot test.
TEST(SessionStaging, LoadSlotOutcomesNeverEndTheStart) {
    struct Case {
        const char* slot;
        const char* err;  // standard error
    };
    // A number out of range and one with trailing characters are both reported with the text as
    // given, and the call still returns 0.
    const Case cases[] = {
        {"12", "corvantix: PSX_LOAD_SLOT=12 ignored (expected 0..11)\n"},
        {"-1", "corvantix: PSX_LOAD_SLOT=-1 ignored (expected 0..11)\n"},
        {"3x", "corvantix: PSX_LOAD_SLOT=3x ignored (expected 0..11)\n"},
        {"", ""},
        // Save states are not configured in this process: a valid slot is refused (after the
        // save-state code's own lines) and the start goes on.
        {"4", "corvantix: PSX_LOAD_SLOT=4 could not be staged\n"},
    };
    for (const Case& c : cases) {
        setenv("PSX_LOAD_SLOT", c.slot, 1);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(stage_session_state_load(0x80010000u), 0) << c.slot;
        const std::string err = ::testing::internal::GetCapturedStderr();
        // Only the end of the output is compared, since other lines may come first. The length
        // test must precede the subtraction, which would otherwise wrap and make compare() throw.
        EXPECT_TRUE(err.size() >= std::strlen(c.err) && err.compare(err.size() - std::strlen(c.err), std::string::npos, c.err) == 0)
            << c.slot << ": " << err;
    }
    unsetenv("PSX_LOAD_SLOT");
}

TEST(SessionStaging, CaptureStateThatCannotBeStagedEndsWithTwo) {
    char opt[] = "--load-state", val[] = "slot.state";
    char* argv[] = {opt, val};
    int i = 0;
    ASSERT_EQ(psx_capture_parse_arg(2, argv, &i), 1);
    // With 0 the call stops at the missing context; with an address it goes on to the staging,
    // which fails. Unlike a bad slot, both give 2.
    const std::pair<uint32_t, std::string> cases[] = {
        {0u, "corvantix capture: --load-state requires a game save-state context\n"},
        {0x80010000u, "corvantix capture: cannot stage --load-state 'slot.state'\n"},
    };
    for (const auto& [entry, err] : cases) {
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(stage_session_state_load(entry), 2);
        const std::string got = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(got.size() >= err.size() && got.compare(got.size() - err.size(), std::string::npos, err) == 0) << got;
    }
}

TEST(SessionStaging, TracesArmFromTheEnvironment) {
    setenv("PSX_PARITY_TRACE", "1", 1);
    setenv("PSX_PARITY_TCB", "0x1000", 1);
    setenv("PSX_PARITY_WATCH", ",", 1);
    ::testing::internal::CaptureStdout();
    arm_session_traces();
    // The lone comma holds no address, hence 0 watch. The device-event trace is armed as well,
    // although this test has not set PSX_DEVTRACE yet.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "corvantix: parity trace ARMED tcb=0x00001000 trigger=0x800CD3F8 (0 watch)\n"
              "corvantix: device-event trace ARMED\n");
    EXPECT_EQ(parity_trace_is_armed(), 1);
    EXPECT_EQ(device_trace_armed(), 1);

    // The empty entry and "x" are skipped without being counted. 020 is octal for 16, the same as
    // 0x10, so the count of 2 also shows that equal addresses are not merged.
    setenv("PSX_PARITY_WATCH", "0x10,,020,x", 1);
    ::testing::internal::CaptureStdout();
    arm_session_traces();
    ::testing::internal::GetCapturedStdout();
    uint32_t watch[6] = {};
    int count = -1;
    parity_trace_settings(nullptr, nullptr, watch, &count);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(watch[0], 0x10u);
    EXPECT_EQ(watch[1], 020u);

    unsetenv("PSX_PARITY_WATCH");
    unsetenv("PSX_PARITY_TCB");
    unsetenv("PSX_PARITY_TRACE");
    // Both traces are switched off by hand so that the last check depends only on the call that
    // follows.
    parity_trace_arm(0);
    device_trace_arm(0);
    // A value of 0 leaves the device trace off, and with PSX_PARITY_TRACE gone the call prints
    // nothing.
    setenv("PSX_DEVTRACE", "0", 1);
    ::testing::internal::CaptureStdout();
    arm_session_traces();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    unsetenv("PSX_DEVTRACE");
    EXPECT_EQ(device_trace_armed(), 0);
}

}  // namespace
