// The below-full-speed notice's decision: frames fed at a given rate against the console's period.
#include "host/slow_notice.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

constexpr double kPeriod = 1.0 / 60.0;

/* Feeds `seconds` of frames at `fps` from *t on; how many times the notice fired. */
int feed(SlowNotice* s, double* t, double seconds, double fps, bool counted = true) {
    int fired = 0;
    for (double end = *t + seconds; *t < end; *t += 1.0 / fps) fired += slow_notice_frame(s, *t, kPeriod, counted);
    return fired;
}

TEST(SlowNotice, FiresOnceAfterTwoSlowWindowsAndNeverForPausesOrFastForward) {
    struct Case {
        const char* name;
        double fps;
        double seconds;
        int fired;
    } cases[] = {
        {"full speed", 60.0, 30.0, 0},
        {"a little slow (above nine tenths)", 56.0, 30.0, 0},
        {"one slow window only", 40.0, 6.0, 0},
        {"slow", 40.0, 30.0, 1},
        {"very slow", 5.0, 30.0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SlowNotice s;
        double t = 100.0;
        EXPECT_EQ(feed(&s, &t, c.seconds, c.fps), c.fired);
    }
    {
        // Slow frames broken up by stops (a menu, a load hold) longer than the break never add up.
        SlowNotice s;
        double t = 0.0;
        int fired = 0;
        for (int i = 0; i < 10; ++i) {
            fired += feed(&s, &t, 5.0, 40.0);
            t += 1.0;
        }
        EXPECT_EQ(fired, 0) << "each stop starts the measure over";
        SlowNotice q;
        t = 0.0;
        fired = 0;
        for (int i = 0; i < 10; ++i) {
            fired += feed(&q, &t, 7.0, 40.0);
            fired += feed(&q, &t, 1.0, 400.0, false);  // fast forward between the slow stretches
        }
        EXPECT_EQ(fired, 0);
    }
}

TEST(SlowNotice, TextNamesTheSettingThatHelps) {
    EXPECT_NE(std::strstr(slow_notice_text(1, 4, 0), "Internal resolution"), nullptr);
    EXPECT_NE(std::strstr(slow_notice_text(1, 4, 0), "Automatic resolution"), nullptr);
    EXPECT_EQ(std::strstr(slow_notice_text(1, 4, 1), "Automatic resolution"), nullptr);
    EXPECT_EQ(std::strstr(slow_notice_text(1, 1, 0), "resolution"), nullptr);
    EXPECT_EQ(std::strstr(slow_notice_text(0, 4, 0), "resolution"), nullptr);
}

}  // namespace
