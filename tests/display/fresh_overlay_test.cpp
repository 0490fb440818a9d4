// This binary's tests share one process when they run together (scripts/test_binaries_whole.sh
// runs each binary whole, in a shuffled order). A message an earlier test put on screen lasts
// seconds of wall time, and while it shows every present draws it, so a test that counts skipped
// presents would depend on how long ago another test ran. Each test starts with the overlay as a
// new process has it.
#include <gtest/gtest.h>

#include "osd/host_osd.h"

namespace {

class FreshOverlay : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override { host_osd_reset(); }
};

const bool s_fresh_overlay = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new FreshOverlay);
    return true;
}();

}  // namespace
