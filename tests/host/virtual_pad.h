// SDL2 virtual game controllers for tests: a real SDL device path without hardware.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace test_pads {

struct RumbleCall {
    uint16_t low, high;
};

// One attached virtual controller; detached when destroyed.
class VirtualPad {
public:
    VirtualPad(const char* name, uint16_t vendor, uint16_t product) : name_(name) {
        SDL_VirtualJoystickDesc d;
        SDL_zero(d);
        d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        d.naxes = SDL_CONTROLLER_AXIS_MAX;
        d.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        d.vendor_id = vendor;
        d.product_id = product;
        d.name = name_.c_str();
        d.userdata = this;
        d.Rumble = [](void* user, Uint16 low, Uint16 high) -> int {
            static_cast<VirtualPad*>(user)->rumble.push_back({low, high});
            return 0;
        };
        device_ = SDL_JoystickAttachVirtualEx(&d);
        if (device_ >= 0) {
            instance = SDL_JoystickGetDeviceInstanceID(device_);
            joystick_ = SDL_JoystickOpen(device_);  // the virtual device takes values only while open
            trigger(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 0);
            trigger(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 0);
        }
        pump();
    }
    ~VirtualPad() { detach(); }
    VirtualPad(const VirtualPad&) = delete;
    VirtualPad& operator=(const VirtualPad&) = delete;

    bool ok() const { return joystick_ != nullptr; }
    void detach() {
        if (!joystick_) return;
        SDL_JoystickClose(joystick_);
        joystick_ = nullptr;
        // Virtual devices are detached by device index; find ours by instance.
        for (int i = 0; i < SDL_NumJoysticks(); ++i)
            if (SDL_JoystickGetDeviceInstanceID(i) == instance) SDL_JoystickDetachVirtual(i);
        pump();
    }
    void button(int b, bool down) {
        SDL_JoystickSetVirtualButton(joystick_, b, down ? 1 : 0);
        pump();
    }
    void axis(int a, int16_t v) {
        SDL_JoystickSetVirtualAxis(joystick_, a, v);
        pump();
    }
    // SDL reads a controller's trigger from the whole joystick range (-32768 reads 0): the raw
    // value that reads as about v (SDL's scaling may round one below).
    void trigger(int a, int16_t v) { axis(a, static_cast<int16_t>(2 * v - 32768)); }
    static void pump() { SDL_GameControllerUpdate(); }

    SDL_JoystickID instance = -1;
    std::vector<RumbleCall> rumble;

private:
    std::string name_;
    int device_ = -1;
    SDL_Joystick* joystick_ = nullptr;
};

// SDL's controller subsystem with no display or sound device.
inline bool init_sdl() {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    return SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_JOYSTICK | SDL_INIT_EVENTS) == 0;
}

}  // namespace test_pads
