// CRT colour tables. The source and target share the D65 white, so the conversion is one
// primaries matrix with no chromatic adaptation.
#include "gpu/color_lut.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

// Builds a table that turns each 15-bit colour into three bytes, and looks colours up in it.
// Creation either fills an identity table or runs every colour through a gamma curve, a primaries
// matrix, a black lift and the sRGB transfer curve. One byte after the colours records which of
// the two was built, and the passthrough query reads it. The code here does not write a table
// again after creation, and color_lut_destroy releases it.
struct ColorLut {
    uint8_t bytes[COLOR_LUT_BYTES];
};

namespace {

// 32768 colours times 3 bytes is 98304, so the flag sits just past the last colour.
constexpr size_t kIdentityOffset = 98304;

// red x, y; green x, y; blue x, y; white x, y
const double kSrgb[8] = {0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3127, 0.329};
const double kDisplayP3[8] = {0.68, 0.32, 0.265, 0.69, 0.15, 0.06, 0.3127, 0.329};
const double kCrtSource[8] = {0.63, 0.34, 0.31, 0.595, 0.155, 0.07, 0.3127, 0.329};
const double kTrinitronSource[8] = {0.625, 0.34, 0.28, 0.595, 0.155, 0.07, 0.3127, 0.329};

struct Mat3 {
    double m[3][3];
};

// Adjugate over determinant; the determinant must not be zero, which holds while the three
// primaries do not lie on one line.
Mat3 inverse(const Mat3& a) {
    const auto& m = a.m;
    double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                 m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                 m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    Mat3 r;
    r.m[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det;
    r.m[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
    r.m[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
    r.m[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det;
    r.m[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
    r.m[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
    r.m[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det;
    r.m[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
    r.m[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
    return r;
}

Mat3 multiply(const Mat3& a, const Mat3& b) {
    Mat3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) r.m[i][j] += a.m[i][k] * b.m[k][j];
    return r;
}

// Each column starts as a primary scaled to Y = 1. Solving for the weights s that sum the columns
// to the white point makes RGB (1, 1, 1) land on white.
Mat3 rgb_to_xyz(const double c[8]) {
    Mat3 p;
    for (int i = 0; i < 3; ++i) {
        double x = c[2 * i], y = c[2 * i + 1];
        p.m[0][i] = x / y;
        p.m[1][i] = 1.0;
        p.m[2][i] = (1.0 - x - y) / y;
    }
    double xw = c[6], yw = c[7];
    double w[3] = {xw / yw, 1.0, (1.0 - xw - yw) / yw};
    Mat3 pi = inverse(p);
    double s[3];
    for (int i = 0; i < 3; ++i) s[i] = pi.m[i][0] * w[0] + pi.m[i][1] * w[1] + pi.m[i][2] * w[2];
    for (int r = 0; r < 3; ++r)
        for (int i = 0; i < 3; ++i) p.m[r][i] *= s[i];
    return p;
}

double srgb_encode(double x) { return x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1.0 / 2.4) - 0.055; }

uint8_t to_byte(double x) {
    if (x < 0.0) return 0;
    return static_cast<uint8_t>(static_cast<int>(std::min(x, 1.0) * 255.0 + 0.5));
}

void fill_identity(ColorLut* lut) {
    for (unsigned c = 0; c < 32768; ++c) {
        unsigned ch[3] = {c & 31u, (c >> 5) & 31u, (c >> 10) & 31u};
        // Repeating the top three bits at the bottom spans the full byte range: 31 becomes 255,
        // where a plain shift would stop at 248.
        for (int i = 0; i < 3; ++i) lut->bytes[3 * c + i] = static_cast<uint8_t>((ch[i] << 3) | (ch[i] >> 2));
    }
    lut->bytes[kIdentityOffset] = 1;
}

}  // namespace

extern "C" {

bool screen_kind_from_name(const char* name, int* kind) {
    if (!name || !kind) return false;
    static const char* const kNames[4] = {"raw", "crt", "composite", "trinitron"};
    for (int i = 0; i < 4; ++i) {
        if (std::strcmp(name, kNames[i]) == 0) {
            *kind = i;
            return true;
        }
    }
    return false;
}

ColorLut* color_lut_create(const ColorLutParams* params) {
    // malloc leaves the bytes unset, so both paths below must write every colour and the flag.
    auto* lut = static_cast<ColorLut*>(std::malloc(sizeof(ColorLut)));
    if (!lut) return nullptr;
    if (!params || params->kind == 0) {
        fill_identity(lut);
        return lut;
    }
    const double* source = kCrtSource;
    double peak = 0.92, gamma = 2.4, lift = 0.004;
    double strength = params->strength;
    switch (params->kind) {
        case 2:
            peak = 0.9;
            lift = 0.012;
            // A negative strength becomes 0.25, giving gamma 2.5; strengths from 1 up stop at 2.8.
            if (strength < 0) strength = 0.25;
            gamma = 2.4 + 0.4 * std::min(strength, 1.0);
            break;
        case 3:
            source = kTrinitronSource;
            peak = 0.95;
            gamma = 2.35;
            lift = 0.002;
            break;
        // Kind 1 and any unlisted kind land here and keep the peak, lift and primaries set before
        // the switch.
        default:
            gamma = strength < 0 ? 2.4 : 2.4 + 0.4 * std::min(strength, 1.0);
            break;
    }
    const double* target = params->target == 1 ? kDisplayP3 : kSrgb;
    Mat3 conv = multiply(inverse(rgb_to_xyz(target)), rgb_to_xyz(source));
    // Only 32 input levels per channel: the powers are computed once per level.
    double linear[32];
    for (int i = 0; i < 32; ++i) linear[i] = std::min(1.0, std::pow(i / 31.0, gamma) * peak);
    for (unsigned c = 0; c < 32768; ++c) {
        double lin[3] = {linear[c & 31u], linear[(c >> 5) & 31u], linear[(c >> 10) & 31u]};
        for (int r = 0; r < 3; ++r) {
            double v = conv.m[r][0] * lin[0] + conv.m[r][1] * lin[1] + conv.m[r][2] * lin[2];
            // Clamping first removes out-of-gamut values, so lift stays the floor: for kind 1,
            // black gives v = 0.004 and a stored byte of 13.
            v = std::clamp(v, 0.0, 1.0) * (1.0 - lift) + lift;
            lut->bytes[3 * c + r] = to_byte(srgb_encode(v));
        }
    }
    lut->bytes[kIdentityOffset] = 0;
    return lut;
}

void color_lut_destroy(ColorLut* lut) { std::free(lut); }

bool color_lut_is_passthrough(const ColorLut* lut) { return lut && lut->bytes[kIdentityOffset] == 1; }

// Bit 15 is masked off, so 0x8000 reads the same entry as 0. The table and all three outputs must
// be non-null.
void color_lut_map555(const ColorLut* lut, uint16_t colour, uint8_t* r, uint8_t* g, uint8_t* b) {
    const uint8_t* e = lut->bytes + 3u * (colour & 0x7FFFu);
    *r = e[0];
    *g = e[1];
    *b = e[2];
}

}  // extern "C"
