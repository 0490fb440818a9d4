// The host keeps process-wide state (the capture options, the telemetry switches read on the
// first frame). Every test of this binary starts from a fresh copy of it, so the binary passes
// run whole as well as one test per process under CTest.
#include <gtest/gtest.h>

#include "gpu/gpu.h"
#include "host/capture.h"
#include "host/telemetry.h"

namespace {

class FreshHostState : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { reset(); }
    void OnTestEnd(const ::testing::TestInfo&) override { reset(); }
    static void reset() {
        psx_capture_reset();
        psx_telemetry_forget_switches();
        gpu_set_screen_kind(0);
    }
};

const bool s_installed = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshHostState);
    return true;
}();

TEST(FreshHostState, CaptureOptionsOfOneTestDoNotReachTheNext) {
    // Set here; the listener clears it before the next test, which the other tests rely on.
    char opt[] = "--capture-to", val[] = "5";
    char* argv[] = {opt, val};
    int i = 0;
    ASSERT_EQ(psx_capture_parse_arg(2, argv, &i), 1);
    EXPECT_EQ(psx_capture_requested(), 1);
    psx_capture_reset();
    EXPECT_EQ(psx_capture_requested(), 0);
    EXPECT_EQ(psx_capture_settings()->to, PSX_CAPTURE_NO_LIMIT);
}

}  // namespace
