/*
 * Holds the pad state that debug requests inject and hands it to the host through getters. The
 * handlers store pad values in the variables below; the two pad-word getters read them later, and
 * each such read counts down a timed press or a route step. A route is built by appending steps,
 * then started on one port, where it plays ahead of that port's plain word. Both ports share one
 * step list and one position, so a single route plays at a time. Synthetic keys, buttons, mouse
 * events and pauses go straight to the host calls and leave no state here.
 */
#include "debug/debug_input.h"
#include "debug/write_trace.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine/debug_hooks.h"
#include "debug/debug_request.h"
#include "debug/debug_server.h"
#include "host/debug_host_input.h"
#include "host/host_pause.h"
#include "platform/env.h"
#include "platform/sdl_virtual_pad.h"
#include "sio/sio_pad.h"

namespace {

// One stretch of a route: the same pad word is returned for a number of reads, which are host
// frames as long as the host reads once per frame.
struct InputRouteStep {
    uint32_t frames;
    uint16_t buttons;
};

// Appending stops at this count, so the step list needs no allocation.
constexpr uint32_t kRouteMax = 4096;

// A word of -1 means no override, which is why a 16-bit pad word is kept in an int. A frame count
// of 0 beside a valid word means the word is held until it is cleared or replaced.
int s_input_override = -1, s_input_frames = 0;
int s_input_override_p2 = -1, s_input_frames_p2 = 0;
// Index 0 is port 1 and index 1 is port 2; -1 leaves the choice automatic, 0 and 1 force the
// state.
int s_pad_connected_override[2] = {-1, -1};
int s_pad_type_override = -1;
// The flag tells whether the stick bytes count at all. They are kept in the order lx, ly, rx, ry,
// with 128 as the centre.
int s_axis_override = 0;
uint8_t s_axis_st[4] = {128, 128, 128, 128};
int s_trigger_override = 0;
uint8_t s_trigger_lt = 0, s_trigger_rt = 0;
// The host layer is a separate pad with its own buttons, sticks and triggers. It is read through
// debug_server_get_host_pad and does not touch the port 1 word.
int s_host_layer = 0;
uint16_t s_host_buttons = 0xFFFF;
uint8_t s_host_axes[4] = {128, 128, 128, 128};
uint8_t s_host_lt = 0, s_host_rt = 0;
// The steps outlive a finished or stopped route, so the same route can be started again until it
// is cleared.
InputRouteStep s_input_route[kRouteMax];
uint32_t s_input_route_count = 0, s_input_route_index = 0, s_input_route_remaining = 0;
// The active flag is already 1 while the route waits for a savestate or for its start frame;
// frame_word checks the other conditions before it plays a step.
int s_input_route_active = 0, s_input_route_wait_load = 0;
// 0 means no frame to wait for, as every frame count passes that test.
uint64_t s_input_route_start_frame = 0;
uint32_t s_input_route_port = 1;

// A negative value stands for a key missing from the request and yields the caller's default;
// larger values are capped, so 300 becomes 255.
uint8_t axis_value(int v, uint8_t absent) { return v < 0 ? absent : static_cast<uint8_t>(v > 255 ? 255 : v); }

// A request that names no stick value leaves the earlier sticks alone. Naming one sets all four:
// lx 0 on its own gives 0, 128, 128, 128.
void set_sticks(const char* line) {
    const int v[4] = {json_get_int(line, "lx", -1), json_get_int(line, "ly", -1), json_get_int(line, "rx", -1),
                      json_get_int(line, "ry", -1)};
    if (v[0] >= 0 || v[1] >= 0 || v[2] >= 0 || v[3] >= 0) {
        s_axis_override = 1;
        for (int i = 0; i < 4; ++i) s_axis_st[i] = axis_value(v[i], 128);
    }
}

// Rewinds the route without dropping its steps or its port; a caller that wants the list gone must
// also zero the count.
void stop_route() {
    s_input_route_active = 0;
    s_input_route_wait_load = 0;
    s_input_route_index = 0;
    s_input_route_remaining = 0;
}

// Yields the pad word for one read of a port, or -1 for no override, and uses up one frame of
// whatever supplied it. It must therefore be called just once per port and frame, or presses and
// routes run too fast.
int frame_word(uint32_t port, int* word, int* frames) {
    // A playing route wins over the plain word, whose own frame count stands still meanwhile. A
    // route that still waits falls through to the plain word.
    if (s_input_route_active && s_input_route_port == port && s_input_route_index < s_input_route_count &&
        !s_input_route_wait_load && s_frame_count >= s_input_route_start_frame) {
        // Taken before the position moves, because the code below may already step to the next
        // entry or end the route. A step of 2 frames returns its word on two reads, and the second
        // one loads the next step.
        const int result = s_input_route[s_input_route_index].buttons;
        if (s_input_route_remaining) --s_input_route_remaining;
        if (s_input_route_remaining == 0) {
            if (++s_input_route_index < s_input_route_count)
                s_input_route_remaining = s_input_route[s_input_route_index].frames;
            else
                s_input_route_active = 0;
        }
        return result;
    }
    const int result = *word;
    if (result == -1) return -1;
    // With a count of 2, the first read leaves 1 and the second leaves 0 and drops the word, so
    // the third read returns -1. A count of 0 or less is never counted down and holds the word.
    if (*frames > 0 && --*frames == 0) *word = -1;
    return result;
}

// Sends the error reply itself, so a caller that gets false must return without replying again.
bool connected_ok(int id, int connected) {
    if (connected < -1 || connected > 1) {
        debug_server_send_error(id, "connected must be -1 (automatic), 0, or 1");
        return false;
    }
    return true;
}

const char* tf(int v) { return v ? "true" : "false"; }

}  // namespace

extern "C" {

int debug_server_get_input_override(void) { return frame_word(1, &s_input_override, &s_input_frames); }
int debug_server_get_input_override_port2(void) { return frame_word(2, &s_input_override_p2, &s_input_frames_p2); }

// Covers port 1 and the host layer only. A port 1 route counts from the moment it is started, even
// while it waits and supplies no word yet.
int debug_server_input_override_active(void) {
    return s_input_override >= 0 || s_axis_override || s_host_layer ||
                   (s_input_route_active && s_input_route_port == 1)
               ? 1
               : 0;
}

// Returns 0 and leaves the outputs untouched when no host layer is set. Any output pointer may be
// null.
int debug_server_get_host_pad(uint16_t* buttons, uint32_t* axes, uint8_t* lt, uint8_t* rt) {
    if (!s_host_layer) return 0;
    if (buttons) *buttons = s_host_buttons;
    // Packs lx into the lowest byte, then ly, rx and ry. The last byte is widened to unsigned
    // first, since a value of 128 or more shifted by 24 would not fit a signed int. Centred sticks
    // give 0x80808080.
    if (axes)
        *axes = s_host_axes[0] | (s_host_axes[1] << 8) | (s_host_axes[2] << 16) |
                (static_cast<uint32_t>(s_host_axes[3]) << 24);
    if (lt) *lt = s_host_lt;
    if (rt) *rt = s_host_rt;
    return 1;
}

// Uses the same packing as the host pad, lx lowest and ry highest.
int debug_server_get_axis_override(uint32_t* axes) {
    if (!s_axis_override) return 0;
    if (axes)
        *axes = s_axis_st[0] | (s_axis_st[1] << 8) | (s_axis_st[2] << 16) | (static_cast<uint32_t>(s_axis_st[3]) << 24);
    return 1;
}

int debug_server_get_pad_type_override(void) { return s_pad_type_override; }
// The index counts from 0, unlike the port numbers 1 and 2 in requests; an index outside the range
// reads as automatic.
int debug_server_get_pad_connected_override(int index) {
    return index >= 0 && index <= 1 ? s_pad_connected_override[index] : -1;
}
int debug_server_get_trigger_override(int* lt, int* rt) {
    if (!s_trigger_override) return 0;
    if (lt) *lt = s_trigger_lt;
    if (rt) *rt = s_trigger_rt;
    return 1;
}

// Releases a route that was started with after_load, from its first step. The write trace is told
// of the load in either case.
void debug_server_note_savestate_loaded(void) {
    if (s_input_route_active && s_input_route_wait_load && s_input_route_count) {
        s_input_route_wait_load = 0;
        s_input_route_index = 0;
        s_input_route_remaining = s_input_route[0].frames;
        // The route must not depend on the frame counter here, so the start frame is set to the
        // value that passes at once.
        s_input_route_start_frame = 0;
    }
    write_trace_note_savestate_loaded();
}

void debug_input_reset(void) {
    s_input_override = s_input_override_p2 = -1;
    s_input_frames = s_input_frames_p2 = 0;
    s_pad_connected_override[0] = s_pad_connected_override[1] = -1;
    s_pad_type_override = -1;
    s_axis_override = s_trigger_override = s_host_layer = 0;
    std::memset(s_axis_st, 128, 4);
    std::memset(s_host_axes, 128, 4);
    s_host_buttons = 0xFFFF;
    s_trigger_lt = s_trigger_rt = s_host_lt = s_host_rt = 0;
    // stop_route keeps the steps, so the count is zeroed here. The old entries may stay in the
    // array because nothing reads beyond the count.
    s_input_route_count = 0;
    s_input_route_port = 1;
    stop_route();
}

// An unset or empty variable changes nothing, and an invalid one is reported and ignored. A valid
// one forces the pad type on port 1 together with a neutral pad that lasts until it is replaced or
// cleared.
void debug_input_arm_from_env(void) {
    const auto v = cvx::platform::env_get("PSX_DEBUG_INITIAL_PAD_TYPE");
    if (!v || v->empty()) return;
    char* end = nullptr;
    // strtol reports overflow through errno but does not clear it on success, so an older error
    // would otherwise reject a good value.
    errno = 0;
    const long t = std::strtol(v->c_str(), &end, 0);
    // Text after the number is refused through the end pointer, so 1x fails. Base 0 also accepts
    // hex and octal, so 0x2 is type 2.
    if (errno || *end || t < 0 || t > 2) {
        std::fprintf(stderr, "corvantix: invalid PSX_DEBUG_INITIAL_PAD_TYPE='%s' (expected 0, 1, or 2)\n", v->c_str());
        return;
    }
    s_pad_type_override = static_cast<int>(t);
    // A pad word has a 1 bit for each released button, so this one presses nothing; the frame
    // count of 0 keeps it from expiring.
    s_input_override = 0xFFFF;
    s_input_frames = 0;
    s_axis_override = 1;
    std::memset(s_axis_st, 0x80, 4);
    std::printf("corvantix: debug cold-boot pad type=%ld\n", t);
}

// Injects a press that ends by itself, after 2 frames unless the request says otherwise. The
// checks come before the first assignment, so a refused request leaves the old state. Any port
// other than 2 is treated as port 1.
void handle_press(int id, const char* line) {
    const int buttons = json_get_int(line, "buttons", -1), frames = json_get_int(line, "frames", 2);
    const int pad_type = json_get_int(line, "pad_type", -1), connected = json_get_int(line, "connected", -1);
    const int port = json_get_int(line, "port", 1);
    if (!connected_ok(id, connected)) return;
    if (buttons < 0) return debug_server_send_error(id, "missing buttons");
    if (pad_type < -1 || pad_type > 2)
        return debug_server_send_error(id, "pad_type must be -1 (automatic), 0, 1, or 2");
    if (port == 2) {
        s_pad_connected_override[1] = connected;
        s_input_override_p2 = buttons & 0xFFFF;
        s_input_frames_p2 = frames;
    } else {
        // A request without connected or pad_type puts these back to automatic; they do not carry
        // over from an earlier press. They also stay in force when the timed word runs out, until
        // a later request changes them.
        s_pad_connected_override[0] = connected;
        s_pad_type_override = pad_type;
        s_input_override = buttons & 0xFFFF;
        s_input_frames = frames;
        set_sticks(line);
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

// Sets input that stays until it is changed, either on a port or, with layer set to host, on the
// host pad. Unlike a press, buttons is read here with the hex parser.
void handle_set_input(int id, const char* line) {
    const int connected = json_get_int(line, "connected", -1);
    if (!connected_ok(id, connected)) return;
    char layer[16];
    if (json_get_str(line, "layer", layer) && std::strcmp(layer, "host") == 0) {
        uint32_t b = 0xFFFF;
        json_get_hex_u32(line, "buttons", &b);
        s_host_buttons = static_cast<uint16_t>(b);
        const char* keys[4] = {"lx", "ly", "rx", "ry"};
        // Each host request replaces the whole set of axes and triggers: a stick value left out
        // returns to the centre, and a trigger left out returns to 0.
        for (int i = 0; i < 4; ++i) s_host_axes[i] = axis_value(json_get_int(line, keys[i], -1), 128);
        s_host_lt = axis_value(json_get_int(line, "lt", -1), 0);
        s_host_rt = axis_value(json_get_int(line, "rt", -1), 0);
        s_host_layer = 1;
        return debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
    }
    uint32_t word = 0;
    if (!json_get_hex_u32(line, "buttons", &word)) return debug_server_send_error(id, "missing buttons");
    const int pad_type = json_get_int(line, "pad_type", -1);
    if (pad_type < -1 || pad_type > 2)
        return debug_server_send_error(id, "pad_type must be -1 (automatic), 0, 1, or 2");
    if (json_get_int(line, "port", 1) == 2) {
        s_pad_connected_override[1] = connected;
        s_input_override_p2 = static_cast<int>(word & 0xFFFF);
        // Without this, the remaining frames of an earlier press would end the held word.
        s_input_frames_p2 = 0;
    } else {
        s_pad_type_override = pad_type;
        s_pad_connected_override[0] = connected;
        s_input_override = static_cast<int>(word & 0xFFFF);
        s_input_frames = 0;
        set_sticks(line);
        const int lt = json_get_int(line, "lt", -1), rt = json_get_int(line, "rt", -1);
        // Triggers follow the same rule as the sticks: naming neither keeps the earlier values,
        // naming one sets the other to 0.
        if (lt >= 0 || rt >= 0) {
            s_trigger_override = 1;
            s_trigger_lt = axis_value(lt, 0);
            s_trigger_rt = axis_value(rt, 0);
        }
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

// Port 2 clears port 2, no port or 0 clears both, and any other number clears port 1. A route is
// stopped only if its port is among those cleared, and its steps stay available for another start.
void handle_clear_input(int id, const char* line) {
    const int port = json_get_int(line, "port", 0);
    auto clear_p2 = [] {
        if (s_input_route_port == 2) stop_route();
        s_pad_connected_override[1] = -1;
        s_input_override_p2 = -1;
        s_input_frames_p2 = 0;
    };
    auto clear_p1 = [] {
        if (s_input_route_port == 1) stop_route();
        s_input_override = -1;
        s_input_frames = 0;
        s_axis_override = 0;
        s_pad_type_override = -1;
        s_pad_connected_override[0] = -1;
        std::memset(s_axis_st, 0x80, 4);
        // The host layer has no port of its own and goes away together with port 1.
        s_host_layer = 0;
        s_host_buttons = 0xFFFF;
        std::memset(s_host_axes, 0x80, 4);
        s_host_lt = s_host_rt = 0;
    };
    if (port == 2) {
        clear_p2();
    } else if (port == 0) {
        stop_route();
        clear_p2();
        clear_p1();
    } else {
        clear_p1();
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

// Reports what the emulated pads currently hold beside the overrides. It reads the variables
// directly, since going through the pad-word getters would use up a frame of a press or route.
void handle_pad_status(int id, const char*) {
    char slot[2][256];
    for (uint32_t p = 0; p < 2; ++p) {
        uint8_t st[4] = {}, ng[3] = {};
        sio_get_pad_sticks(p, st);
        sio_get_pad_negcon(p, ng);
        const int analog = sio_get_pad_analog(p);
        std::snprintf(slot[p], sizeof slot[p],
                      "{\"buttons\":\"0x%04X\",\"connected\":%s,\"analog\":%s,\"type\":%d,\"sticks\":[%u,%u,%u,%u],"
                      "\"negcon\":[%u,%u,%u],\"mode_locked\":%s}",
                      static_cast<unsigned>(sio_get_pad_buttons_slot(p) & 0xFFFF), tf(sio_get_pad_connected(p)),
                      tf(analog), analog, st[0], st[1], st[2], st[3], ng[0], ng[1], ng[2],
                      tf(sio_get_pad_mode_locked(p)));
    }
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"pad\":\"0x%04X\",\"slot0\":%s,\"slot1\":%s,\"override\":%d,\"override_frames\":%d,"
        "\"override_pad_type\":%d,\"override_p2\":%d,\"override_p2_frames\":%d,\"override_axes\":[%u,%u,%u,%u],"
        "\"override_axes_valid\":%s,\"host_layer\":%s,\"host_buttons\":\"0x%04X\",\"host_axes\":[%u,%u,%u,%u],"
        "\"host_lt\":%u,\"host_rt\":%u}",
        id, static_cast<unsigned>(sio_get_pad_buttons_slot(0) & 0xFFFF), slot[0], slot[1], s_input_override,
        s_input_frames, s_pad_type_override, s_input_override_p2, s_input_frames_p2, s_axis_st[0], s_axis_st[1],
        s_axis_st[2], s_axis_st[3], tf(s_axis_override), tf(s_host_layer), s_host_buttons, s_host_axes[0],
        s_host_axes[1], s_host_axes[2], s_host_axes[3], s_host_lt, s_host_rt);
}

// Adds a step behind the existing ones, including those of a route that has already finished;
// clear the route first to build a new one. The list is closed while a route is active, waiting
// included.
void handle_input_route_append(int id, const char* line) {
    const int frames = json_get_int(line, "frames", -1), buttons = json_get_int(line, "buttons", -1);
    if (s_input_route_active) return debug_server_send_error(id, "input route is active");
    // A step is always returned at least once by frame_word, so a length of 0 could not be
    // honoured.
    if (frames <= 0) return debug_server_send_error(id, "frames must be positive");
    if (buttons < 0 || buttons > 0xFFFF) return debug_server_send_error(id, "buttons must be a 16-bit pad word");
    if (s_input_route_count >= kRouteMax) return debug_server_send_error(id, "input route is full");
    s_input_route[s_input_route_count++] = InputRouteStep{static_cast<uint32_t>(frames), static_cast<uint16_t>(buttons)};
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"steps\":%u}\n", id, s_input_route_count);
}

// Starts the stored steps from the first one, now, at a given frame or after the next savestate
// load. Starting while a route is active restarts it, possibly on the other port.
void handle_input_route_start(int id, const char* line) {
    if (!s_input_route_count) return debug_server_send_error(id, "input route is empty");
    const int port = json_get_int(line, "port", 1);
    if (port != 1 && port != 2) return debug_server_send_error(id, "port must be 1 or 2");
    const int at_frame = json_get_int(line, "at_frame", 0), after_load = json_get_int(line, "after_load", 0);
    if ((after_load != 0 && after_load != 1) || (after_load == 1 && at_frame > 0))
        return debug_server_send_error(id, "after_load must be 0 or 1 and cannot combine with at_frame");
    s_input_route_port = static_cast<uint32_t>(port);
    // The port's plain overrides are dropped, so that they neither show while the route waits nor
    // return when it ends. The host layer is left in place.
    if (port == 2) {
        s_input_override_p2 = -1;
        s_input_frames_p2 = 0;
        s_pad_connected_override[1] = -1;
    } else {
        s_input_override = -1;
        s_input_frames = 0;
        s_axis_override = 0;
        s_pad_type_override = -1;
        s_pad_connected_override[0] = -1;
    }
    s_input_route_index = 0;
    s_input_route_remaining = s_input_route[0].frames;
    uint64_t reply_start = 0;
    // A frame that has been reached already means start now: at_frame 500 in frame 620 starts at
    // once and replies 620, while 700 waits and replies 700.
    if (at_frame > 0 && static_cast<uint64_t>(at_frame) > s_frame_count) {
        s_input_route_wait_load = 0;
        s_input_route_start_frame = static_cast<uint64_t>(at_frame);
        reply_start = s_input_route_start_frame;
    } else {
        s_input_route_start_frame = 0;
        s_input_route_wait_load = after_load == 1;
        // The frame of a future load is not known, so the reply gives 0 for it.
        reply_start = after_load == 1 ? 0 : s_frame_count;
    }
    s_input_route_active = 1;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"steps\":%u,\"port\":%u,\"waiting_for_load\":%s,\"start_frame\":%llu}\n",
                          id, s_input_route_count, s_input_route_port, tf(s_input_route_wait_load),
                          (unsigned long long)reply_start);
}

// Keeps the index, unlike stop_route, so a status request still shows the step where the route was
// stopped. A new start goes back to the first step.
void handle_input_route_stop(int id, const char*) {
    s_input_route_active = s_input_route_wait_load = 0;
    s_input_route_remaining = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void handle_input_route_clear(int id, const char*) {
    stop_route();
    s_input_route_count = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

// A route that ran to its end shows an index equal to its step count: after three steps, active is
// false, index 3 and remaining 0.
void handle_input_route_status(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"active\":%s,\"steps\":%u,\"port\":%u,\"waiting_for_load\":%s,"
                          "\"index\":%u,\"remaining\":%u}\n",
                          id, tf(s_input_route_active), s_input_route_count, s_input_route_port,
                          tf(s_input_route_wait_load), s_input_route_index, s_input_route_remaining);
}

// Why a host_key, host_button or host_mouse request cannot be pushed, or null.
static const char* host_input_refusal(const char* kind, const char* name) {
    // Asked first, because without host input no name could be pushed. A mouse request needs no
    // name and is judged by this test alone.
    if (const char* why = psx_debug_host_input_unavailable()) return why;
    if (!std::strcmp(kind, "key") && !psx_debug_host_key_known(name))
        return "unknown key name (SDL key names: Return, Escape, F7, Left ...)";
    if (!std::strcmp(kind, "button") && !psx_debug_host_button_known(name))
        return "unknown button name (SDL controller names: a, b, x, y, start, back, dpup ...)";
    return nullptr;
}

// Success means that the event was queued, not that the window has handled it.
static void reply_pushed(int id, int ok) {
    if (ok) debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
    else debug_server_send_error(id, "the window's event queue refused the event");
}

void handle_host_key(int id, const char* line) {
    char name[64] = "";
    json_get_str(line, "name", name);
    const int down = json_get_int(line, "down", -1), mod = json_get_int(line, "mod", 0);
    if (const char* why = host_input_refusal("key", name)) return debug_server_send_error(id, why);
    int ok;
    // Without down, the request is a full tap. The release is pushed only if the press was
    // accepted.
    if (down == -1)
        ok = psx_debug_push_host_key(name, 1, mod) && psx_debug_push_host_key(name, 0, mod);
    else
        ok = psx_debug_push_host_key(name, down != 0, mod);
    reply_pushed(id, ok);
}

void handle_host_button(int id, const char* line) {
    char name[64] = "";
    json_get_str(line, "name", name);
    const int down = json_get_int(line, "down", -1);
    if (const char* why = host_input_refusal("button", name)) return debug_server_send_error(id, why);
    int ok;
    if (down == -1)
        ok = psx_debug_push_host_button(name, 1) && psx_debug_push_host_button(name, 0);
    else
        ok = psx_debug_push_host_button(name, down != 0);
    reply_pushed(id, ok);
}

// The test gamepad's state (PSX_TEST_VIRTUAL_GAMEPAD): {"button":"a","down":1} or
// {"axis":"leftx","value":-32768}. Unlike host_button, the state goes through SDL's device, so the
// game reads it as it reads a real controller.
void handle_virtual_pad(int id, const char* line) {
    // Checked apart from the name, so a program started without the test gamepad gets a reply that
    // says how to enable it.
    if (!sdl_virtual_pad_asked())
        return debug_server_send_error(id, "no test gamepad: start the program with PSX_TEST_VIRTUAL_GAMEPAD=1");
    char button[64] = "", axis[64] = "";
    json_get_str(line, "button", button);
    json_get_str(line, "axis", axis);
    int ok = 0;
    // A button takes precedence if both are named. A missing down means pressed, so releasing the
    // button takes a second request with down 0.
    if (button[0]) ok = sdl_virtual_pad_set_button(button, json_get_int(line, "down", 1) != 0);
    else if (axis[0]) ok = sdl_virtual_pad_set_axis(axis, json_get_int(line, "value", 0));
    else return debug_server_send_error(id, "name a button or an axis");
    if (!ok) return debug_server_send_error(id, "unknown name, or the test gamepad is not attached");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void handle_host_mouse(int id, const char* line) {
    if (const char* why = host_input_refusal("mouse", "")) return debug_server_send_error(id, why);
    const int ok = psx_debug_push_host_mouse(static_cast<float>(json_get_int(line, "x", 0)),
                                             static_cast<float>(json_get_int(line, "y", 0)),
                                             json_get_int(line, "wheel", 0));
    reply_pushed(id, ok);
}

// Value 1 pushes a pause and 0 pops one. Any other value, or none, changes nothing and serves to
// read the depth.
void handle_host_pause(int id, const char* line) {
    const int on = json_get_int(line, "on", -1);
    int ok = 1;
    if (on == 1)
        ok = psx_host_pause_push("debug");
    else if (on == 0)
        psx_host_pause_pop();
    debug_server_send_fmt("{\"id\":%d,\"ok\":%s,\"depth\":%d}", id, tf(ok), psx_host_pause_depth());
}

void handle_debug_key(int id, const char* line) {
    const int key = json_get_int(line, "key", -1);
    int code = -1;
    if (key >= 0 && key <= 9) code = '0' + key;
    // The second range maps to the characters b, c and d: 110 - 12 is 98, the code of b.
    if (key >= 110 && key <= 112) code = key - 12;
    if (code < 0)
        return debug_server_send_error(id, key < 0 ? "missing key (debug keys are 0 to 9 and 110 to 112)"
                                                   : "unknown key (debug keys are 0 to 9 and 110 to 112)");
    char text[256] = "";
    const int ok = psx_debug_toggle_key(code, text, sizeof text);
    // Quotes and backslashes become apostrophes before the escaping, so the state text reads the
    // same in both reply fields without escape marks for them.
    for (char* p = text; *p; ++p)
        if (*p == '"' || *p == '\\') *p = '\'';
    char esc[600];
    json_escape_string(esc, sizeof esc, text);
    // A refused toggle says why in the error every refusal carries; its state text is the same.
    if (!ok)
        return debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"state\":\"%s\",\"error\":\"debug key %d: %s\"}", id,
                                     esc, key, esc[0] ? esc : "refused");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"state\":\"%s\"}", id, esc);
}

}  // extern "C"
