// A table of perspective transformations a guest runs in the real program (a headless run,
// every projection extension off): each case's registers are the ones the full transformation,
// with every extension's step in place, gives here for the same inputs.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "gte/gte_internal.h"
#include "support/guest_disc_run.h"
#include "support/program_run.h"

using namespace Corvantix::GTE;

namespace {

// The guest's generator (tests/guest/gte_rtp_table.c), step for step.
struct Generator {
    uint32_t seed = 0x1234567u;
    uint32_t next() {
        seed = seed * 1103515245u + 12345u;
        return seed ^ (seed >> 15);
    }
    uint32_t value(uint32_t bits) {
        static const uint32_t edges16[8] = {0, 1, 0xFFFFu, 0x7FFFu, 0x8000u, 0x1000u, 0xF000u, 0x7FFEu};
        static const uint32_t edges32[8] = {0, 1, 0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u, 0x10000u, 0xFFFF0000u, 0x01000000u};
        const uint32_t r = next();
        if ((r & 3u) == 0) return bits == 16 ? edges16[(r >> 2) & 7u] : edges32[(r >> 2) & 7u];
        if ((r & 3u) == 1) return (next() % 0x2001u) - 0x1000u;
        return bits == 16 ? next() & 0xFFFFu : next();
    }
    uint32_t pair16() {
        const uint32_t lo = value(16);
        const uint32_t hi = value(16);
        return (lo & 0xFFFFu) | (hi << 16);
    }
};

void mix(uint32_t& hash, uint32_t v) {
    for (uint32_t i = 0; i < 4; ++i) {
        hash ^= (v >> (8u * i)) & 0xFFu;
        hash *= 16777619u;
    }
}

std::string expected_output(int cases) {
    GTEState s;
    std::memset(&s, 0, sizeof s);
    Generator g;
    std::string out;
    uint32_t all = 2166136261u;
    for (int c = 0; c < cases; ++c) {
        gte_ctc2(&s, 0, g.pair16());
        gte_ctc2(&s, 1, g.pair16());
        gte_ctc2(&s, 2, g.pair16());
        gte_ctc2(&s, 3, g.pair16());
        gte_ctc2(&s, 4, g.value(16));
        for (uint32_t r : {5u, 6u, 7u, 24u, 25u}) gte_ctc2(&s, r, g.value(32));
        gte_ctc2(&s, 26, g.value(16));
        gte_ctc2(&s, 27, g.value(16));
        gte_ctc2(&s, 28, g.value(32));
        gte_mtc2(&s, 0, g.pair16());
        gte_mtc2(&s, 1, g.value(16));
        gte_mtc2(&s, 2, g.pair16());
        gte_mtc2(&s, 3, g.value(16));
        gte_mtc2(&s, 4, g.pair16());
        gte_mtc2(&s, 5, g.value(16));
        const uint32_t pick = g.next() & 7u;
        const uint32_t cmd = (pick & 1u ? 1u << 19 : 0u) | (pick & 2u ? 1u << 10 : 0u);
        // The full path, every vertex through every extension's step.
        s.FLAG = 0;
        if (pick < 4) {
            gte_rtps_internal(&s, &s.VX0, true, cmd | 0x01u);
        } else {
            gte_rtps_internal(&s, &s.VX0, false, cmd | 0x30u);
            gte_rtps_internal(&s, &s.VX1, false, cmd | 0x30u);
            gte_rtps_internal(&s, &s.VX2, true, cmd | 0x30u);
        }
        if (s.FLAG & kFlagErrorMask) s.FLAG |= 0x80000000u;
        uint32_t hash = 2166136261u;
        for (uint32_t r = 7; r <= 31; ++r) mix(hash, gte_mfc2(&s, r));
        mix(hash, gte_cfc2(&s, 31));
        char line[64];
        std::snprintf(line, sizeof line, "case %d %08x flag %08x\n", c, hash, gte_cfc2(&s, 31));
        out += line;
        all = (all ^ hash) * 16777619u;
    }
    char line[32];
    std::snprintf(line, sizeof line, "table %08x\n", all);
    return out + line;
}

TEST(GteRtpTableProgram, GuestProjectionsMatchTheFullTransformation) {
    const cvx_test::GuestDiscRun r = cvx_test::run_guest_disc("gte_rtp_table");
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string want = expected_output(300);
    // The guest's lines in order, among the program's own.
    std::string got;
    size_t pos = 0;
    while (pos < r.output.size()) {
        const size_t end = r.output.find('\n', pos);
        const std::string l = r.output.substr(pos, end == std::string::npos ? std::string::npos : end - pos + 1);
        if (l.rfind("case ", 0) == 0 || l.rfind("table ", 0) == 0) got += l;
        if (end == std::string::npos) break;
        pos = end + 1;
    }
    EXPECT_EQ(got, want);
    // The table reaches the flags that saturations and overflows raise (the cases are not all plain).
    EXPECT_TRUE(cvx_test::contains(got, "flag 8")) << got.substr(0, 2000);
}

}  // namespace
