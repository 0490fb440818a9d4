// Small helpers for driving the GTE through its COP2 entry points.
#pragma once

#include <cstdint>
#include <cstring>

#include "machine/cpu_state.h"
#include "gte/gte.h"

namespace gte_test {

// Drives the GTE through register writes, an encoded command word and register reads, the way a
// guest program would. A Gte object owns a zeroed CPUState, so registers a test leaves unset are
// 0. The setters pack their values and go through d for data registers or c for control registers;
// run then executes a word built by cmd, and the readers fetch the results from the same state.
constexpr uint32_t kRTPS = 0x01, kNCLIP = 0x06, kOP = 0x0C, kDPCS = 0x10, kINTPL = 0x11, kMVMVA = 0x12, kNCDS = 0x13,
                   kCDP = 0x14, kNCDT = 0x16, kNCCS = 0x1B, kCC = 0x1C, kNCS = 0x1E, kNCT = 0x20, kSQR = 0x28,
                   kDPCL = 0x29, kDPCT = 0x2A, kAVSZ3 = 0x2D, kAVSZ4 = 0x2E, kRTPT = 0x30, kGPF = 0x3D, kGPL = 0x3E,
                   kNCCT = 0x3F;

// The fields are not masked, so mx, v and cv must each stay within 0 to 3; cv = 4 would land in
// the v field. cmd(kRTPS) gives 0x80001, because sf is on by default.
inline uint32_t cmd(uint32_t number, bool sf = true, bool lm = false, uint32_t mx = 0, uint32_t v = 0, uint32_t cv = 0) {
    return number | (sf ? 1u << 19 : 0) | (lm ? 1u << 10 : 0) | (mx << 17) | (v << 15) | (cv << 13);
}

// The mask on lo stops a negative value from sign-extending over hi: pair(-1, 2) is 0x0002FFFF.
inline uint32_t pair(int lo, int hi) { return (static_cast<uint32_t>(lo) & 0xFFFFu) | (static_cast<uint32_t>(hi) << 16); }

struct Gte {
    CPUState cpu;
    Gte() { std::memset(&cpu, 0, sizeof cpu); }
    void d(uint32_t r, uint32_t v) { gte_write_data(&cpu, r, v); }
    void c(uint32_t r, uint32_t v) { gte_write_ctrl(&cpu, r, v); }
    uint32_t d(uint32_t r) { return gte_read_data(&cpu, r); }
    uint32_t c(uint32_t r) { return gte_read_ctrl(&cpu, r); }
    int32_t ds(uint32_t r) { return static_cast<int32_t>(d(r)); }
    uint32_t flag() { return c(31); }
    void run(uint32_t command) { psx_hle_gte_execute(&cpu, command); }
    void vec(int n, int x, int y, int z) {
        d(2 * n, pair(x, y));
        d(2 * n + 1, static_cast<uint32_t>(z));
    }
    // Elements go in row by row, two to a register, so a13 shares a register with a21 and the
    // ninth stands alone. light and colour use the same layout from registers 8 and 16.
    void rot(int a11, int a12, int a13, int a21, int a22, int a23, int a31, int a32, int a33) {
        c(0, pair(a11, a12)); c(1, pair(a13, a21)); c(2, pair(a22, a23)); c(3, pair(a31, a32)); c(4, static_cast<uint32_t>(a33));
    }
    void light(int a11, int a12, int a13, int a21, int a22, int a23, int a31, int a32, int a33) {
        c(8, pair(a11, a12)); c(9, pair(a13, a21)); c(10, pair(a22, a23)); c(11, pair(a31, a32)); c(12, static_cast<uint32_t>(a33));
    }
    void colour(int a11, int a12, int a13, int a21, int a22, int a23, int a31, int a32, int a33) {
        c(16, pair(a11, a12)); c(17, pair(a13, a21)); c(18, pair(a22, a23)); c(19, pair(a31, a32)); c(20, static_cast<uint32_t>(a33));
    }
    void tr(int x, int y, int z) { c(5, static_cast<uint32_t>(x)); c(6, static_cast<uint32_t>(y)); c(7, static_cast<uint32_t>(z)); }
    void bk(int r, int g, int b) { c(13, static_cast<uint32_t>(r)); c(14, static_cast<uint32_t>(g)); c(15, static_cast<uint32_t>(b)); }
    void fc(int r, int g, int b) { c(21, static_cast<uint32_t>(r)); c(22, static_cast<uint32_t>(g)); c(23, static_cast<uint32_t>(b)); }
    void ir(int i1, int i2, int i3) { d(9, static_cast<uint32_t>(i1)); d(10, static_cast<uint32_t>(i2)); d(11, static_cast<uint32_t>(i3)); }
    int sx2() { return static_cast<int16_t>(d(14) & 0xFFFF); }
    int sy2() { return static_cast<int16_t>(d(14) >> 16); }
};

constexpr uint32_t bit(int n) { return 1u << n; }

}  // namespace gte_test
