// GPUSTAT as a guest run in the real program reads it after each kind of write that changes one
// of its fields, the word read once before every change: each read shows the change.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/guest_disc_run.h"
#include "support/program_run.h"

namespace {

constexpr unsigned kReady = 1u << 26 | 1u << 28;  // command and DMA ready, always set here
constexpr unsigned kDisplayOff = 1u << 23;

std::string line(const char* what, unsigned word) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s %08x\n", what, word);
    return buf;
}

TEST(GpustatWritersProgram, EveryWriteShowsInTheNextRead) {
    const cvx_test::GuestDiscRun r = cvx_test::run_guest_disc("gpustat_writers");
    ASSERT_EQ(r.status, 0) << r.output;
    const unsigned reset = kReady | kDisplayOff;
    const unsigned mode = reset | 1u << 17;                      // 320 wide
    const unsigned e1 = mode | 0x2FFu;                            // page 15/1, blend 3, 15-bit, dither
    const unsigned e6 = e1 | 1u << 11 | 1u << 12;                 // set and check mask
    const unsigned page = (e6 & ~0x1FFu) | 0x1AEu;                // the triangle's page word
    const unsigned dma = page | 1u << 25 | 2u << 29;              // DMA towards the GPU
    const unsigned on = dma & ~kDisplayOff;
    const unsigned ilace = (on & ~(0x7Fu << 16)) | 3u << 17 | 1u << 19 | 1u << 21 | 1u << 22;  // 640x480i 24-bit
    const struct {
        const char* what;
        unsigned word;
    } want[] = {{"reset", reset}, {"mode", mode}, {"e1", e1},   {"e6", e6},
                {"page", page},   {"dma", dma},   {"on", on},   {"ilace", ilace},
                {"read", ilace | 1u << 27},       {"read done", ilace}, {"end", reset}};
    for (const auto& w : want) EXPECT_TRUE(cvx_test::contains(r.output, line(w.what, w.word))) << line(w.what, w.word) << r.output;
    EXPECT_TRUE(cvx_test::contains(r.output, "field flips\n")) << r.output;
    EXPECT_FALSE(cvx_test::contains(r.output, "FATAL")) << r.output;
}

}  // namespace
