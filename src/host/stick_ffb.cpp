// Stick conversion and the JogCon wheel's force feedback.
#include "host/stick_ffb.h"

#include <algorithm>
#include <cmath>

#include "platform/sdl_input.h"

namespace {

// Turns a signed stick position into two pad bytes and drives a wheel's haptic device from
// constant-force and spring commands. Opening fills a record with the device and its effect ids,
// psx_jogcon_haptic_backend wraps that record in a table whose play and stop act on it, and
// closing stops the effects and empties the record. The two test pointers, when set, divert
// opening and table building.
const PsxJogconHapticBackend* s_fake_backend = nullptr;
int (*s_fake_open)(PsxJogconHaptic*, int) = nullptr;

constexpr unsigned kEffectLengthMs = 120;

}  // namespace

extern "C" {

int psx_stick_to_dualshock(int x, int y, int deadzone, int anti_deadzone, unsigned char* out_x,
                           unsigned char* out_y) {
    unsigned char bx = 0x80, by = 0x80;
    int moved = 0;
    // At 32767 the divisor 32767 - d would be zero, so such dead zones leave the stick centred.
    if (deadzone <= 32766) {
        const int sx = static_cast<int16_t>(x), sy = static_cast<int16_t>(y);
        const double d = std::max(deadzone, 0);
        const double m = std::sqrt(static_cast<double>(sx) * sx + static_cast<double>(sy) * sy);
        if (m > d) {
            const double a = std::clamp(anti_deadzone, 0, 32767);
            const double t = std::clamp((std::min(m, 32767.0) - d) / (32767.0 - d), 0.0, 1.0);
            // Scaling the whole vector keeps its direction. With deadzone 8000, anti_deadzone 0, x
            // = 20000 and y = 0, t is 12000 / 24767, X is 15876 and the byte is (15876 + 32768) >>
            // 8 = 190. Dividing by m is defined because m > d >= 0.
            const double scale = ((32767.0 - a) * t + a) / m;
            const long X = std::clamp(std::lround(sx * scale), -32768L, 32767L);
            const long Y = std::clamp(std::lround(sy * scale), -32768L, 32767L);
            bx = static_cast<unsigned char>((X + 32768) >> 8);
            by = static_cast<unsigned char>((Y + 32768) >> 8);
            moved = 1;
        }
    }
    if (out_x) *out_x = bx;
    if (out_y) *out_y = by;
    return moved;
}

unsigned char psx_trigger_byte(int v) {
    if (v <= 0) return 0;
    if (v >= 32767) return 255;
    // Adding 16383, half the divisor, rounds to nearest: 64 gives 0 and 65 gives 1.
    return static_cast<unsigned char>((v * 255 + 16383) / 32767);
}

int psx_jogcon_haptic_open(PsxJogconHaptic* h, int gamepad) {
    if (!h) return 0;
    *h = PsxJogconHaptic{nullptr, -1, -1};
    if (s_fake_open) return s_fake_open(h, gamepad);
    if (gamepad < 0) return 0;
    void* dev = sdl_input_haptic_open(gamepad);
    if (!dev) return 0;
    const unsigned features = sdl_input_haptic_features(dev);
    // Effects are made at level 0; ffb_play later passes the stored id to set the level.
    if (features & SDL_INPUT_HAPTIC_CONSTANT) h->constant_id = sdl_input_haptic_constant(dev, -1, kEffectLengthMs, 0);
    if (features & SDL_INPUT_HAPTIC_SPRING) h->spring_id = sdl_input_haptic_spring(dev, -1, kEffectLengthMs, 0);
    // The device must be closed here: h->haptic is still null, so psx_jogcon_haptic_close would
    // not reach it.
    if (h->constant_id < 0 && h->spring_id < 0) {
        sdl_input_haptic_close(dev);
        return 0;
    }
    h->haptic = dev;
    return 1;
}

void psx_jogcon_haptic_close(PsxJogconHaptic* h) {
    if (!h) return;
    if (h->haptic) {
        sdl_input_haptic_stop_all(h->haptic);
        sdl_input_haptic_close(h->haptic);
    }
    *h = PsxJogconHaptic{nullptr, -1, -1};
}

void ffb_play(void* state, const PsxJogconFfb* ffb, unsigned duration_ms) {
    auto* h = static_cast<PsxJogconHaptic*>(state);
    if (!h || !h->haptic || !ffb) return;
    if (h->constant_id >= 0) {
        // The new level is set before the effect is run; a zero level stops this effect and leaves
        // the spring alone.
        if (ffb->constant != 0) {
            sdl_input_haptic_constant(h->haptic, h->constant_id, duration_ms, ffb->constant);
            sdl_input_haptic_run(h->haptic, h->constant_id);
        } else {
            sdl_input_haptic_stop(h->haptic, h->constant_id);
        }
    }
    if (h->spring_id >= 0) {
        if (ffb->spring != 0) {
            sdl_input_haptic_spring(h->haptic, h->spring_id, duration_ms, ffb->spring);
            sdl_input_haptic_run(h->haptic, h->spring_id);
        } else {
            sdl_input_haptic_stop(h->haptic, h->spring_id);
        }
    }
}

void ffb_stop(void* state) {
    auto* h = static_cast<PsxJogconHaptic*>(state);
    if (h && h->haptic) sdl_input_haptic_stop_all(h->haptic);
}

PsxJogconHapticBackend* psx_jogcon_haptic_backend(PsxJogconHapticBackend* out, PsxJogconHaptic* h) {
    if (!out) return out;
    if (s_fake_backend) {
        *out = *s_fake_backend;
        out->state = h;
        return out;
    }
    out->state = h;
    out->play = ffb_play;
    out->stop = ffb_stop;
    return out;
}

// The pointer is kept, not the table, so the table must outlive its use here.
void psx_jogcon_haptic_test_backend(const PsxJogconHapticBackend* fake) { s_fake_backend = fake; }

void psx_jogcon_haptic_test_opener(int (*open)(PsxJogconHaptic* h, int gamepad)) { s_fake_open = open; }

}  // extern "C"
