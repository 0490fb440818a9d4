// Root counters read by a guest run in the real program: a mode write restarts the counter,
// counter 0 on the dot clock counts the console's dots per line for every horizontal resolution
// (NTSC and PAL, within one), and counter 0's hblank gate modes pause, reset, and count only
// inside the blank.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/guest_disc_run.h"
#include "support/program_run.h"

namespace {

int field(const std::string& text, const std::string& key) {
    const size_t at = text.find(key);
    return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + key.size());
}

TEST(TimersConsoleProgram, CountersRunAsOnTheConsole) {
    const cvx_test::GuestDiscRun r = cvx_test::run_guest_disc("timers_console");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(cvx_test::contains(r.output, "restart ran restarted\n")) << r.output;
    // GPU clock cycles per line (3413 NTSC, 3406 PAL) over the cycles per dot of each width.
    struct Width {
        const char* key;
        int ntsc, pal;
    };
    const Width widths[] = {{" 256:", 341, 340}, {" 320:", 426, 425}, {" 368:", 487, 486}, {" 512:", 682, 681},
                            {" 640:", 853, 851}};
    const size_t ntsc = r.output.find("dots ntsc"), pal = r.output.find("dots pal");
    ASSERT_NE(ntsc, std::string::npos) << r.output;
    ASSERT_NE(pal, std::string::npos) << r.output;
    const std::string ntsc_line = r.output.substr(ntsc, r.output.find('\n', ntsc) - ntsc);
    const std::string pal_line = r.output.substr(pal, r.output.find('\n', pal) - pal);
    for (const Width& w : widths) {
        EXPECT_NEAR(field(ntsc_line, w.key), w.ntsc, 1) << w.key << ntsc_line;
        EXPECT_NEAR(field(pal_line, w.key), w.pal, 1) << w.key << pal_line;
    }
    // The blank is the line's GPU cycles outside the display's 2,560: a quarter of the line.
    const int line = field(r.output, "gate free ");
    EXPECT_NEAR(line, 2146, 2) << r.output;
    EXPECT_NEAR(field(r.output, " pause "), 75, 1) << r.output;
    const int reset_max = field(r.output, " reset max "), inside_max = field(r.output, " inside max ");
    EXPECT_LE(reset_max, line) << r.output;
    EXPECT_GT(reset_max, line * 9 / 10) << r.output;
    EXPECT_NEAR(inside_max, line * 853 / 3413, 8) << r.output;
}

}  // namespace
