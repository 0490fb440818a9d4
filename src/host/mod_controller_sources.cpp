// Mod controller sources, mod pad transforms and the per-port resolver.
#include "host/mod_controller_sources.h"

#include <cstdio>

// Lets mods supply a controller's input and rewrite finished pad frames on ports 0 and 1.
// pad_ext_resolve() builds one port's pad through the PadExtOps callbacks: a source merged with
// the local device, or the local device alone, then the transform, then the mouse on port 0.
// Registrations live in s_src and s_xf, and taking an active one away leaves a release flag that
// yields one neutral answer, with no button pressed. Source samples are cached until
// mod_controller_source_begin_frame(), which has to run once per frame for fresh input.
static_assert(sizeof(DAZOvoControllerState) == 28, "controller state size is checked by mods");
static_assert(sizeof(DAZOvoPadFrame) == 44, "pad frame size is checked by mods");
static_assert(sizeof(DAZOvoPadOutput) == 40, "pad output size is checked by mods");

namespace {

constexpr uint32_t kStateSize = 28;
constexpr uint32_t kXfSize = 24;
constexpr uint32_t kOutSize = 40;
constexpr uint32_t kFrameSize = 44;
constexpr uint32_t kFromSourceFlag = 8;

struct SourcePort {
    DAZOvoControllerSourceFn source = nullptr;
    uint8_t connected = 0;
    // Set when a source was taken away; the next sample pays it with one neutral state.
    uint8_t release = 0;
    DAZOvoControllerState cache{};
    uint8_t cache_valid = 0;
    uint8_t cache_released = 0;
    uint32_t bad_count = 0;
};

struct TransformPort {
    DAZOvoPadTransform xf{};
    uint8_t active = 0;
    uint8_t release = 0;
    uint32_t bad_count = 0;
};

SourcePort s_src[2];
TransformPort s_xf[2];

DAZOvoControllerState neutral_state() { return {kStateSize, 0xFFFF, 128, 128, 128, 128, 1}; }

bool state_valid(const DAZOvoControllerState& st) {
    return st.struct_size == kStateSize && st.buttons <= 0xFFFF && st.lx <= 255 && st.ly <= 255 &&
           st.rx <= 255 && st.ry <= 255 && st.analog <= 1;
}

// First and every 600th occurrence.
bool report_due(uint32_t count) { return count % 600 == 1; }

DAZOvoPadOutput neutral_output(uint32_t type) { return {kOutSize, 0xFFFF, type, 128, 128, 128, 128, 0, 0, 0}; }

bool output_valid(const DAZOvoPadOutput& o, uint32_t allowed) {
    // The type <= 3 test comes before the shift that uses it. With allowed 0x6, type 2 gives 0x6
    // >> 2 = 1 and passes, while type 3 gives 0 and fails.
    return o.struct_size == kOutSize && o.buttons <= 0xFFFF && o.type <= 3 && ((allowed >> o.type) & 1u) &&
           o.lx <= 255 && o.ly <= 255 && o.rx <= 255 && o.ry <= 255 && o.negcon_i <= 255 &&
           o.negcon_ii <= 255 && o.negcon_l <= 255;
}

uint8_t b8(uint32_t v) { return static_cast<uint8_t>(v); }

void set_neutral_axes(PsxNetPad* pad) {
    if (pad->kind == 3) {
        // In type 3, axis 0 rests in the middle, while the other three carry the negcon levels,
        // which rest at 0.
        pad->axes[0] = 0x80;
        pad->axes[1] = pad->axes[2] = pad->axes[3] = 0;
    } else {
        for (uint8_t& a : pad->axes) a = 0x80;
    }
}

}  // namespace

extern "C" {

int psx_mod_set_controller_source(unsigned port, DAZOvoControllerSourceFn source) {
    if (port > 1) return 0;
    SourcePort& p = s_src[port];
    // Removing a source owes a release; replacing it with another does not, and a new source
    // cancels an unpaid one.
    if (p.source && !source) p.release = 1;
    if (source) p.release = 0;
    p.source = source;
    p.connected = source != nullptr;
    // Drops a sample already taken, so the next one asks the new source even within the same
    // frame.
    p.cache_valid = 0;
    p.cache_released = 0;
    p.bad_count = 0;
    return 1;
}

int psx_mod_set_controller_source_connected(unsigned port, unsigned connected) {
    if (port > 1 || !s_src[port].source || connected > 1) return 0;
    s_src[port].connected = static_cast<uint8_t>(connected);
    return 1;
}

int mod_controller_source_connected(unsigned port) {
    return port <= 1 && s_src[port].source && s_src[port].connected;
}

int mod_controller_source_present(unsigned port) { return port <= 1 && s_src[port].source != nullptr; }

void mod_controller_source_reset(void) {
    for (SourcePort& p : s_src) {
        // Read before the wipe below; a release still unpaid from an earlier removal is carried
        // over too.
        const uint8_t owed = p.source ? 1 : p.release;
        p = SourcePort{};
        p.release = owed;
    }
}

void mod_controller_source_begin_frame(void) {
    for (SourcePort& p : s_src) p.cache_valid = 0;
}

int mod_controller_source_sample(unsigned port, DAZOvoControllerState* state, int* released) {
    if (released) *released = 0;
    if (!state || port > 1) return 0;
    SourcePort& p = s_src[port];
    // Later readers in the frame get the same state and released flag, and the source is called
    // once.
    if (p.cache_valid) {
        *state = p.cache;
        if (released) *released = p.cache_released;
        return 1;
    }
    DAZOvoControllerState out = neutral_state();
    int rel = 0;
    if (p.release) {
        p.release = 0;
        rel = 1;
    } else if (!p.source) {
        return 0;
    } else {
        DAZOvoControllerState got = neutral_state();
        // A source that returns 0 still yields a neutral state and a result of 1, so the port
        // still counts as sourced.
        if (p.source(port, &got)) {
            if (state_valid(got)) {
                out = got;
                // A digital state cannot carry stick positions, whatever the mod left in them.
                if (!out.analog) out.lx = out.ly = out.rx = out.ry = 128;
            } else {
                ++p.bad_count;
                if (report_due(p.bad_count))
                    std::fprintf(stderr,
                                 "corvantix: mod controller source (player %u) returned an invalid state "
                                 "(struct_size %u, expected %u; buttons 0x%x lx %u ly %u rx %u ry %u analog %u); "
                                 "delivering neutral (%u so far)\n",
                                 port, got.struct_size, kStateSize, got.buttons, got.lx, got.ly, got.rx, got.ry,
                                 got.analog, p.bad_count);
            }
        }
    }
    p.cache = out;
    p.cache_released = static_cast<uint8_t>(rel);
    p.cache_valid = 1;
    *state = out;
    if (released) *released = rel;
    return 1;
}

int psx_mod_set_pad_transform(unsigned port, const DAZOvoPadTransform* xf) {
    if (port > 1) return 0;
    TransformPort& p = s_xf[port];
    if (!xf) {
        if (p.active) p.release = 1;
        p.active = 0;
        p.xf = DAZOvoPadTransform{};
        return 1;
    }
    // allowed_types from 1 to 15 is a non-empty set of types 0 to 3, and the initial type must be
    // in it: 0x6 with type 1 gives 0x6 >> 1 = 3, whose low bit is set.
    const bool ok = xf->struct_size == kXfSize && xf->callback && xf->allowed_types >= 1 &&
                    xf->allowed_types <= 15 && xf->initial_type <= 3 && ((xf->allowed_types >> xf->initial_type) & 1u);
    if (!ok) {
        std::fprintf(stderr,
                     "corvantix: mod pad transform (player %u) rejected: struct_size %u (expected %u), callback %s, "
                     "allowed_types 0x%x, initial_type %u\n",
                     port, xf->struct_size, kXfSize, xf->callback ? "set" : "NULL", xf->allowed_types, xf->initial_type);
        // A rejected registration leaves the port's earlier transform in place.
        return 0;
    }
    p.xf = *xf;
    p.active = 1;
    p.release = 0;
    p.bad_count = 0;
    return 1;
}

void mod_pad_transform_reset(void) {
    for (TransformPort& p : s_xf) {
        const uint8_t owed = p.active ? 1 : p.release;
        p = TransformPort{};
        p.release = owed;
    }
}

// A pad frame as a transform reads it, and a transform's answer written back into the pad.
static DAZOvoPadOutput transform_input(const PsxNetPad& pad) {
    return DAZOvoPadOutput{kOutSize, pad.buttons, pad.kind, pad.axes[0], pad.axes[1], pad.axes[2], pad.axes[3], 0, 0, 0};
}

static DAZOvoPadFrame transform_frame(int port, const PsxNetPad& pad) {
    return DAZOvoPadFrame{kFrameSize, static_cast<uint32_t>(port), pad.buttons,
                          {pad.axes[0], pad.axes[1], pad.axes[2], pad.axes[3]}, pad.kind, 0, 0, 0};
}

static void apply_transform_output(const DAZOvoPadOutput& out, bool guard, PsxNetPad* pad) {
    pad->kind = b8(out.type);
    // Under the guard the transform's type still applies, but its buttons and axes are replaced by
    // neutral ones.
    if (guard) {
        pad->buttons = 0xFFFF;
        set_neutral_axes(pad);
    } else {
        pad->buttons = static_cast<uint16_t>(out.buttons);
        if (out.type == 1 || out.type == 2) {
            pad->axes[0] = b8(out.lx), pad->axes[1] = b8(out.ly);
            pad->axes[2] = b8(out.rx), pad->axes[3] = b8(out.ry);
        } else if (out.type == 3) {
            // The negcon fields land in axis order L, I, II, unlike the struct's order I, II, L.
            pad->axes[0] = b8(out.lx), pad->axes[1] = b8(out.negcon_l);
            pad->axes[2] = b8(out.negcon_i), pad->axes[3] = b8(out.negcon_ii);
        } else {
            for (uint8_t& a : pad->axes) a = 0x80;
        }
    }
}

int mod_pad_transform_apply(unsigned port, PsxNetPad* pad) {
    if (!pad || port > 1) return 0;
    const DAZOvoPadOutput input = transform_input(*pad);
    const DAZOvoPadFrame frame = transform_frame(static_cast<int>(port), *pad);
    DAZOvoPadOutput out = input;
    if (!mod_pad_transform_run(port, &frame, &input, &out)) return 0;
    apply_transform_output(out, false, pad);
    return 1;
}

unsigned mod_pad_transform_initial_type(unsigned port) {
    return port <= 1 && s_xf[port].active ? s_xf[port].xf.initial_type : 0xFFFFFFFFu;
}

int mod_pad_transform_run(unsigned port, const DAZOvoPadFrame* frame, const DAZOvoPadOutput* input,
                          DAZOvoPadOutput* out) {
    if (port > 1 || !frame || !out) return 0;
    TransformPort& p = s_xf[port];
    // The frame that pays the release is neutral in the frame's own type, and the transform counts
    // as having answered.
    if (p.release && !p.active) {
        p.release = 0;
        *out = neutral_output(frame->type);
        return 1;
    }
    if (!p.active) return 0;
    // The callback writes to this copy, so a bad or half-finished answer does not reach out.
    DAZOvoPadOutput work = input ? *input
                                 : DAZOvoPadOutput{kOutSize, frame->buttons, frame->type, frame->axes[0],
                                                   frame->axes[1], frame->axes[2], frame->axes[3], 0, 0, 0};
    const DAZOvoPadOutput prefilled = work;
    // Zero means no change: whatever the callback wrote is discarded, the prefilled values go out
    // and the result is still 1.
    if (!p.xf.callback(frame, &work, &p.xf, port)) {
        *out = prefilled;
        return 1;
    }
    if (output_valid(work, p.xf.allowed_types)) {
        *out = work;
        return 1;
    }
    ++p.bad_count;
    // Bad answers 1, 601, 1201 and so on are printed, so a callback that keeps failing does not
    // flood stderr.
    if (report_due(p.bad_count))
        std::fprintf(stderr,
                     "corvantix: mod pad transform (player %u) returned an invalid frame (struct_size %u, type %u, "
                     "buttons 0x%x); delivering neutral (%u so far)\n",
                     port, work.struct_size, work.type, work.buttons, p.bad_count);
    *out = neutral_output(frame->type);
    return 1;
}

int pad_ext_resolve(const PadExtOps* ops, int port, PsxNetPad* pad) {
    if (!ops || !pad || port < 0 || port > 1) return 0;
    void* user = ops->user;
    // Read once, so one resolve uses the same guard value throughout.
    const int guard = ops->guard_active ? ops->guard_active(user) : 0;
    bool from_source = false;
    DAZOvoControllerState state{};
    int released = 0;
    if (ops->source_sample && ops->source_sample(user, port, &state, &released)) {
        // The release frame belongs to source_release alone: local device, transform and mouse
        // folding are skipped.
        if (released) {
            if (ops->source_release) ops->source_release(user, port, pad);
            if (port == 0 && ops->mouse_reset) ops->mouse_reset(user);
            return 1;
        }
        PsxNetPad local{0xFFFF, {0x80, 0x80, 0x80, 0x80}, 0, 0};
        const int have_local = ops->capture_local ? ops->capture_local(user, port, &local, guard) : 0;
        // A button pressed on either the source or the local device counts.
        pad->buttons = static_cast<uint16_t>(have_local ? (state.buttons & local.buttons) : state.buttons);
        // Carries the combined buttons to source_resolve, while the sticks come from the source
        // alone.
        DAZOvoControllerState merged = state;
        merged.buttons = pad->buttons;
        if (ops->source_resolve) ops->source_resolve(user, port, &merged, guard, pad);
        from_source = true;
    } else {
        if (!ops->capture_local || !ops->capture_local(user, port, pad, guard)) {
            if (port == 0 && ops->mouse_reset) ops->mouse_reset(user);
            return 0;
        }
    }
    if (ops->pad_transform) {
        const DAZOvoPadOutput input = transform_input(*pad);
        DAZOvoPadFrame frame = transform_frame(port, *pad);
        // A digital pad has its sticks centred, so the transform is shown the host pad's own
        // values where there are any. They go into frame alone; input keeps the resolved pad.
        if (pad->kind == 0 && !from_source && !guard && ops->host_pad) {
            uint16_t hb = 0xFFFF;
            uint8_t ha[4] = {0x80, 0x80, 0x80, 0x80};
            if (ops->host_pad(user, port, &hb, ha) == 1) {
                frame.buttons = hb;
                for (int i = 0; i < 4; ++i) frame.axes[i] = ha[i];
            }
        }
        if (ops->host_extras) ops->host_extras(user, port, &frame.flags, &frame.extra1, &frame.extra2);
        // Added after host_extras, which may write flags itself.
        if (from_source) frame.flags |= kFromSourceFlag;
        DAZOvoPadOutput out = input;
        const int answered = ops->pad_transform(user, port, &frame, &input, &out);
        if (answered) apply_transform_output(out, guard != 0, pad);
    }
    if (port == 0) {
        // Type 3 uses axes 2 and 3 for negcon levels, so the mouse must not write a right stick
        // there.
        if (guard || pad->kind == 3) {
            if (ops->mouse_reset) ops->mouse_reset(user);
        } else if (ops->mouse_fold) {
            // Comes after the transform, so the mouse acts on the right stick the transform left.
            ops->mouse_fold(user, pad->valid, pad->kind, pad->buttons, &pad->axes[2], &pad->axes[3]);
        }
    }
    return 1;
}

int pad_ext_live(const PadExtLiveGates* gates) {
    if (!gates) return 0;
    // A single raised flag is enough to close input; null gates count as closed too.
    for (uint32_t f : gates->flag)
        if (f) return 0;
    return 1;
}

void psx_netplay_normalize_pad(PsxNetPad* pad) {
    if (!pad) return;
    pad->valid = 1;
    if (pad->kind > 3) pad->kind = 0;
    if (pad->kind == 0) {
        for (uint8_t& a : pad->axes) a = 0x80;
        return;
    }
    // For type 3 just axis 0 has a centre; the others rest at 0 and need no dead zone.
    const int n = pad->kind == 3 ? 1 : 4;
    // The dead zone is 128 plus or minus 23: 105 and 151 become 128, while 104 and 152 pass
    // unchanged.
    for (int i = 0; i < n; ++i)
        if (pad->axes[i] >= 105 && pad->axes[i] <= 151) pad->axes[i] = 128;
}

}  // extern "C"
