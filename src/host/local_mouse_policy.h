/* The local mouse policy's state machine: when a mod's mouse capture may start, must end, and
 * which mouse events are fresh enough to hand to the mod. It knows nothing of SDL; the binding
 * (local_mouse.h) feeds it events, time and the pad's state. Times are nanoseconds. */
#ifndef CVX_HOST_LOCAL_MOUSE_POLICY_H
#define CVX_HOST_LOCAL_MOUSE_POLICY_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Defines what the host and a mod exchange, and the state machine between them. A mod fills in a
// DAZOvoMousePolicy with three callbacks: allowed gates the capture, event receives each
// DAZOvoMouseEvent, and sample is asked for a stick position. install() copies these fields, so
// the caller's struct need not outlive the call; update() then supplies a LocalMouseHost, whose
// defaults keep capture closed until the first one arrives.
typedef struct DAZOvoMouseEvent {
    uint32_t struct_size; /* 32 */
    uint32_t kind;        /* 0 reset, 1 capture started, 2 motion, 3 hold started, 4 hold ended, 5 wheel */
    // Zero for resets and hold ends, which are sent without a stamp.
    uint64_t time;
    // Movement for kinds 2 and 5, zero for the others.
    double x, y;
} DAZOvoMouseEvent;

typedef struct DAZOvoMouseSample {
    uint32_t struct_size; /* 16 */
    uint32_t active;
    uint32_t rx, ry;
} DAZOvoMouseSample;

typedef struct DAZOvoMousePolicy {
    uint32_t struct_size; /* 32 */
    uint32_t hold_mode;   /* 0 none, 1 right mouse button, 2 left Alt */
    // Gets the active-low button word; non-zero lets the mouse be captured and used.
    int (*allowed)(unsigned pad_buttons);
    void (*event)(const DAZOvoMouseEvent*);
    void (*sample)(unsigned long long now, DAZOvoMouseSample*);
} DAZOvoMousePolicy;

#ifdef __cplusplus
}

namespace psx {

enum MouseControl : unsigned {
    kMouseNone = 0,
    kMouseLeft = 1,
    kMouseMiddle = 2,
    kMouseRight = 3,
    kMouseX1 = 4,
    kMouseX2 = 5,
    kMouseEscape = 6,
    kMouseLeftAlt = 7,
};

struct LocalMouseHost {
    uint32_t buttons = 0xFFFF;  // port 1's active-low word
    uint8_t live = 0;
    uint8_t focused = 0;
    uint8_t pad_valid = 0;
    uint8_t pad_analog = 0;
    uint8_t right_stick_active = 0;
    uint8_t start_held = 0;
    // Blocks the hold alone; capture and motion carry on.
    uint8_t hold_bound = 0;
};

class LocalMousePolicy {
public:
    // Both the oldest event accepted and the longest gap between updates, a quarter of a second.
    static constexpr uint64_t kFreshNs = 250000000ull;

    LocalMousePolicy(void* user, bool (*set_capture)(void*, bool), void (*suppress)(void*, MouseControl),
                     void (*notice)(void*, const char*))
        : user_(user), set_capture_(set_capture), suppress_(suppress), notice_(notice) {}

    bool install(const DAZOvoMousePolicy* p);
    void clear();
    bool persistent_capture(bool on);
    bool capture_across_transitions(bool on);
    // Keeps the policy and both capture modes, which clear() throws away.
    void reset() { drop(); }
    void suspend() { suspend_at(last_update_); }
    MouseControl hold_control() const;
    bool installed() const { return event_ != nullptr; }
    bool allowed() const;
    bool capture_allowed() const;
    // Not a pure query: success records t_event as the newest stamp and failure ends the capture.
    bool valid_time(uint64_t t_event, uint64_t t_now);
    void update(uint64_t now, const LocalMouseHost& host);
    bool control(uint64_t t_event, uint64_t t_now, MouseControl c, bool down, bool repeat);
    void sync_left(uint64_t now, bool left_held);
    void motion(uint64_t t_event, uint64_t t_now, double dx, double dy);
    void sample(uint64_t now, unsigned char& rx, unsigned char& ry);
    bool wheel(uint64_t t_event, uint64_t t_now, double dx, double dy);

    bool captured() const { return captured_; }
    bool suspended() const { return suspended_; }
    bool holding() const { return holding_; }
    uint64_t valid_since() const { return valid_since_; }

private:
    void drop();
    void suspend_at(uint64_t t);
    void reset_mod_state(uint64_t since);
    void send(uint32_t kind, uint64_t time, double x, double y) const;
    bool fresh(uint64_t t_event, uint64_t t_now) const;
    void after_gate_failure();

    void* user_;
    bool (*set_capture_)(void*, bool);
    void (*suppress_)(void*, MouseControl);
    void (*notice_)(void*, const char*);
    uint32_t struct_size_ = 0, hold_mode_ = 0;
    int (*allowed_)(unsigned) = nullptr;
    void (*event_)(const DAZOvoMouseEvent*) = nullptr;
    void (*sample_)(unsigned long long, DAZOvoMouseSample*) = nullptr;
    LocalMouseHost host_{};
    // Stamps below valid_since_ are refused; last_event_ counts as a lower limit while has_event_
    // is set.
    uint64_t last_update_ = 0, last_event_ = 0, valid_since_ = 0;
    // hold_down_ follows the button itself, holding_ is the hold the mod was told of, and
    // hold_latched_ bars a new one until release.
    bool has_update_ = false, has_event_ = false, captured_ = false, hold_down_ = false, hold_latched_ = false,
         left_down_ = false, capture_pending_ = false, holding_ = false, bound_notice_shown_ = false,
         fail_notice_shown_ = false, persistent_ = false, across_ = false, suspended_ = false;
};

}  // namespace psx

#endif

#endif
