// The local mouse policy's state machine.
#include "host/local_mouse_policy.h"

#include <algorithm>
#include <cmath>

namespace psx {

// Decides when a mod may hold the mouse and which events reach its callback. update() stores the
// clock and the pad's state, a left press in control() starts a capture, and motion(), wheel() and
// sample() do their work while captured_ is set. Capture ends in drop(), which releases the mouse
// and sends the mod a reset; suspend_at() also resets the mod but keeps the mouse captured. Both
// set valid_since_, and fresh() measures event stamps against it, so event stamps and update()
// must share one clock.
bool LocalMousePolicy::install(const DAZOvoMousePolicy* p) {
    // A second install fails until clear() has run, because event_ doubles as the installed mark.
    if (event_ || !p || p->struct_size != sizeof(DAZOvoMousePolicy) || p->hold_mode > 2 || !p->allowed || !p->event ||
        !p->sample)
        return false;
    struct_size_ = p->struct_size;
    hold_mode_ = p->hold_mode;
    allowed_ = p->allowed;
    event_ = p->event;
    sample_ = p->sample;
    // With event_ now set, this makes a reset the first thing the new mod hears.
    drop();
    return true;
}

void LocalMousePolicy::clear() {
    // Must come before the reassignment, which wipes captured_ and event_; without them the mouse
    // could not be released nor the mod told.
    drop();
    *this = LocalMousePolicy(user_, set_capture_, suppress_, notice_);
}

bool LocalMousePolicy::persistent_capture(bool on) {
    if (!event_) return false;
    drop();
    persistent_ = on;
    return true;
}

bool LocalMousePolicy::capture_across_transitions(bool on) {
    if (!event_) return false;
    drop();
    across_ = on;
    return true;
}

MouseControl LocalMousePolicy::hold_control() const {
    return hold_mode_ == 1 ? kMouseRight : hold_mode_ == 2 ? kMouseLeftAlt : kMouseNone;
}

bool LocalMousePolicy::capture_allowed() const {
    return event_ && host_.live && host_.focused && host_.pad_valid && host_.pad_analog && !host_.right_stick_active;
}

bool LocalMousePolicy::allowed() const {
    return capture_allowed() && !host_.start_held && allowed_ && allowed_(host_.buttons) != 0;
}

void LocalMousePolicy::send(uint32_t kind, uint64_t time, double x, double y) const {
    if (!event_) return;
    const DAZOvoMouseEvent e{sizeof(DAZOvoMouseEvent), kind, time, x, y};
    event_(&e);
}

void LocalMousePolicy::drop() {
    if (captured_ && set_capture_) set_capture_(user_, false);
    suspended_ = holding_ = has_event_ = captured_ = false;
    valid_since_ = last_update_;
    // A hold button that is down now stays latched until its release, so it cannot start a hold in
    // the next capture.
    hold_latched_ = hold_down_;
    send(0, 0, 0, 0);
}

void LocalMousePolicy::suspend_at(uint64_t t) {
    valid_since_ = t;
    has_event_ = false;
    hold_latched_ = hold_down_;
    holding_ = false;
    // The mod hears one reset on entering suspension, while repeated calls just update
    // valid_since_.
    if (!suspended_) send(0, 0, 0, 0);
    suspended_ = true;
}

void LocalMousePolicy::reset_mod_state(uint64_t since) {
    valid_since_ = since;
    has_event_ = false;
    hold_latched_ = hold_down_;
    suspended_ = holding_ = false;
    send(0, 0, 0, 0);
}

bool LocalMousePolicy::fresh(uint64_t t_event, uint64_t t_now) const {
    // Testing t_now >= t_event first keeps the unsigned subtraction from wrapping. An event
    // exactly 250,000,000 ns old passes and one a nanosecond older fails; a stamp equal to
    // last_event_ passes too.
    return t_now >= t_event && t_event >= valid_since_ && t_now - t_event <= kFreshNs && (!has_event_ || t_event >= last_event_);
}

bool LocalMousePolicy::valid_time(uint64_t t_event, uint64_t t_now) {
    if (!fresh(t_event, t_now)) {
        // A stale stamp ends the capture, so callers test this last, after the conditions that
        // merely ignore an event.
        drop();
        return false;
    }
    last_event_ = t_event;
    has_event_ = true;
    return true;
}

void LocalMousePolicy::update(uint64_t now, const LocalMouseHost& host) {
    const bool discontinuous = has_update_ && (now < last_update_ || now - last_update_ > kFreshNs);
    last_update_ = now;
    has_update_ = true;
    host_ = host;
    const bool both = persistent_ && across_;
    if (discontinuous) {
        if (!both) drop();
        else if (captured_ && capture_allowed()) suspend_at(now);
        else if (!captured_) reset_mod_state(now);
        else drop();
    } else if (both && captured_) {
        // The weaker gate decides whether the capture lives; Start or the mod's refusal merely
        // suspends it.
        if (!capture_allowed()) drop();
        else if (host_.start_held || !allowed_ || allowed_(host_.buttons) == 0) suspend_at(now);
        else if (suspended_) {
            // Motion stamped while suspended is older than now, and motion() skips it instead of
            // ending the capture.
            valid_since_ = now;
            has_event_ = false;
            suspended_ = false;
        }
    } else if (both && !event_) {
        reset_mod_state(now);
    } else if (!allowed()) {
        // Runs with nothing captured too, so valid_since_ follows the clock and a click from
        // before the gate opened is stale.
        drop();
    }
    if (!host_.hold_bound) {
        bound_notice_shown_ = false;
        return;
    }
    if (!bound_notice_shown_) {
        bound_notice_shown_ = true;
        if (notice_) notice_(user_, "Mouse hold disabled: control is bound to P1");
    }
    if (captured_ && !hold_latched_) {
        hold_latched_ = true;
        if (holding_) {
            holding_ = false;
            send(4, 0, 0, 0);
            has_event_ = true;
            last_event_ = std::max(last_event_, now);
        }
    }
}

bool LocalMousePolicy::control(uint64_t t_event, uint64_t t_now, MouseControl c, bool down, bool repeat) {
    if (c == kMouseNone) return false;
    if (c == kMouseLeft && down) {
        if (left_down_) return false;
        left_down_ = true;
        if (repeat || captured_ || !allowed() || !valid_time(t_event, t_now)) return false;
        if (suppress_) suppress_(user_, kMouseLeft);
        // Remembers that the press was consumed, so its release is consumed as well, even if the
        // capture fails.
        capture_pending_ = true;
        if (set_capture_ && set_capture_(user_, true)) {
            captured_ = true;
            hold_latched_ = hold_down_;
            send(1, t_event, 0, 0);
            return true;
        }
        if (set_capture_) set_capture_(user_, false);
        drop();
        if (!fail_notice_shown_) {
            fail_notice_shown_ = true;
            if (notice_) notice_(user_, "Mouse capture failed; native controls remain active");
        }
        return true;
    }
    if (c == kMouseLeft) {
        left_down_ = false;
        const bool pending = capture_pending_;
        capture_pending_ = false;
        if (!captured_) {
            if (!pending) return false;
            reset_mod_state(last_update_);
            return true;
        }
        const bool gate = allowed();
        if ((persistent_ && gate) || (across_ && capture_allowed())) {
            // sync_left() passes 0 for a release with no stamp; checking it would end the capture
            // as stale.
            if (t_event != 0 && (!across_ || t_event >= valid_since_)) valid_time(t_event, t_now);
            return pending;
        }
        const bool stamp_ok = fresh(t_event, t_now);
        const bool update_ok = !has_update_ || (last_update_ <= t_now && t_now - last_update_ <= kFreshNs);
        drop();
        // drop() put valid_since_ at the last update; moving it to the release rules out events
        // from before the button went up.
        if (gate && stamp_ok && update_ok) valid_since_ = t_event;
        return pending;
    }
    if (c == hold_control()) {
        if (down) {
            const bool was = hold_down_;
            hold_down_ = true;
            if (captured_ && allowed() && !was && !repeat && !host_.hold_bound && !hold_latched_ && valid_time(t_event, t_now)) {
                holding_ = true;
                send(3, t_event, 0, 0);
            }
            return false;
        }
        hold_down_ = false;
        hold_latched_ = false;
        if (captured_ && holding_) {
            holding_ = false;
            send(4, 0, 0, 0);
            has_event_ = true;
            // The mod is told of the hold's end even if the stamp is bad; the last update's time
            // then stands in, and std::max keeps last_event_ from going back.
            const uint64_t s = t_now >= t_event && t_now - t_event <= kFreshNs ? t_event : last_update_;
            last_event_ = std::max(last_event_, s);
        }
        return false;
    }
    if (c == kMouseEscape && down && captured_) {
        if (suppress_) suppress_(user_, kMouseEscape);
        drop();
        return true;
    }
    return false;
}

void LocalMousePolicy::sync_left(uint64_t now, bool left_held) {
    if (!left_held && left_down_) control(0, now, kMouseLeft, false, false);
}

void LocalMousePolicy::after_gate_failure() {
    if (persistent_ && across_ && capture_allowed()) suspend_at(last_update_);
    else drop();
}

void LocalMousePolicy::motion(uint64_t t_event, uint64_t t_now, double dx, double dy) {
    if (!captured_) return;
    if (!allowed()) {
        after_gate_failure();
        return;
    }
    // Without across_, such an old stamp fails fresh() below and ends the capture.
    if (across_ && t_event < valid_since_) return;
    const bool ok = std::isfinite(dx) && std::isfinite(dy) && std::fabs(dx) <= 1e9 && std::fabs(dy) <= 1e9;
    if (!ok || !fresh(t_event, t_now)) {
        drop();
        return;
    }
    last_event_ = t_event;
    has_event_ = true;
    if (dx != 0 || dy != 0) send(2, t_event, dx, dy);
}

void LocalMousePolicy::sample(uint64_t now, unsigned char& rx, unsigned char& ry) {
    if (!captured_) return;
    if (!allowed()) {
        after_gate_failure();
        return;
    }
    // The sample starts inactive and centred, so a mod that writes nothing leaves rx and ry alone.
    DAZOvoMouseSample s{sizeof(DAZOvoMouseSample), 0, 0x80, 0x80};
    sample_(now, &s);
    if (s.struct_size != sizeof(DAZOvoMouseSample) || s.active > 1 || s.rx > 255 || s.ry > 255) {
        drop();
        return;
    }
    if (s.active) {
        rx = static_cast<unsigned char>(s.rx);
        ry = static_cast<unsigned char>(s.ry);
    }
}

bool LocalMousePolicy::wheel(uint64_t t_event, uint64_t t_now, double dx, double dy) {
    if (!captured_ || !allowed()) return false;
    // Bad wheel values are refused without ending the capture, unlike bad motion.
    if (!std::isfinite(dx) || !std::isfinite(dy) || std::fabs(dx) > 1e6 || std::fabs(dy) > 1e6 || (dx == 0 && dy == 0))
        return false;
    if (!valid_time(t_event, t_now)) return false;
    send(5, t_event, dx, dy);
    return true;
}

}  // namespace psx
