// Widescreen, field-of-view and dome settings read by the perspective transformation.
#include <functional>
#include <cmath>
#include "config/toml_read.h"
#include <cstdio>
#include <stdexcept>
#include <string>

#include <toml.hpp>

#include "gte/gte_controls.h"
#include "gte/gte_internal.h"

namespace Corvantix::GTE {

namespace {

// Keeps projection settings in globals, with setters that fall back to a ratio of 1/1 when given
// unusable proportions. Two gauges collect data beside them: ws_note_depth keeps depth totals that
// a read clears, and dome_probe_note counts distant vertices by calling address while the probe is
// on. The configuration readers stand apart from these globals: they parse text and return a
// field-of-view factor, which the caller has to apply.
int32_t s_ws_sz_min = 0x7FFFFFFF, s_ws_sz_max = 0, s_ws_sz_n = 0, s_ws_sz_far = 0;

struct DomeProbeEntry {
    uint32_t site;
    uint32_t count;
    uint32_t max_sz;
};
int32_t s_dome_probe_thr = 4000;
// A count of 0 marks a free entry.
DomeProbeEntry s_dome_probe[48];

int64_t gcd(int64_t a, int64_t b) {
    while (b) {
        const int64_t t = a % b;
        a = b;
        b = t;
    }
    return a;
}

}  // namespace

namespace detail {

int s_dome_probe_on = 0;
int64_t s_ws_xnum = 1, s_ws_xden = 1;
int64_t s_h_scale_num = 1, s_h_scale_den = 1;
int s_ws_suppress = 0;
int32_t s_ws_far_threshold = 900;
int s_ws_dome_on = 0;
int64_t s_ws_dome_num = 1, s_ws_dome_den = 1;
uint32_t s_ws_dome_call_sites[32];
int s_ws_dome_call_sites_n = 0;

void ws_note_depth(uint32_t sz3) {
    const int32_t z = static_cast<int32_t>(sz3);
    if (z < s_ws_sz_min) s_ws_sz_min = z;
    if (z > s_ws_sz_max) s_ws_sz_max = z;
    ++s_ws_sz_n;
    // A depth equal to the threshold already counts as far.
    if (z >= s_ws_far_threshold) ++s_ws_sz_far;
}

void dome_probe_note(uint32_t sz3) {
    if (!s_dome_probe_on || static_cast<int64_t>(sz3) < s_dome_probe_thr) return;
    DomeProbeEntry* hit = nullptr;
    DomeProbeEntry* free_entry = nullptr;
    for (DomeProbeEntry& e : s_dome_probe) {
        // The count test keeps a cleared entry, whose site is 0, from passing as a match.
        if (e.count != 0 && e.site == s_gte_caller_ra) {
            hit = &e;
            break;
        }
        if (e.count == 0 && !free_entry) free_entry = &e;
    }
    DomeProbeEntry* e = hit ? hit : free_entry;
    // Once all 48 entries belong to other addresses, a new address goes uncounted; existing
    // entries are not evicted.
    if (!e) return;
    e->site = s_gte_caller_ra;
    ++e->count;
    if (e->max_sz < sz3) e->max_sz = sz3;
}

}  // namespace detail

}  // namespace Corvantix::GTE

using namespace Corvantix::GTE;
using namespace Corvantix::GTE::detail;

extern "C" {

void gte_set_display_aspect(int num, int den) {
    if (num <= 0 || den <= 0) {
        s_ws_xnum = s_ws_xden = 1;
        return;
    }
    // The scale is 4:3 divided by the display's ratio. For 16:9 that is 36/48, reduced to 3/4; for
    // 4:3 it is 1/1. The 64-bit products cannot overflow for any int input.
    const int64_t a = 4 * int64_t{den}, b = 3 * int64_t{num}, g = gcd(a, b);
    s_ws_xnum = a / g;
    s_ws_xden = b / g;
}

void gte_set_fov_scale(int num, int den) {
    if (num <= 0 || den <= 0) {
        s_h_scale_num = s_h_scale_den = 1;
        return;
    }
    s_h_scale_num = num;
    s_h_scale_den = den;
}

int gte_ws_set_suppress(int on) {
    s_ws_suppress = on ? 1 : 0;
    return s_ws_suppress;
}

void gte_ws_set_far_threshold(int threshold) { s_ws_far_threshold = threshold; }
int gte_ws_get_far_threshold(void) { return s_ws_far_threshold; }

void gte_ws_get_sz_stats(int32_t* min, int32_t* max, int32_t* count, int32_t* far_count) {
    // With nothing counted the minimum still holds its starting value 0x7FFFFFFF, so 0 is reported
    // instead.
    if (min) *min = s_ws_sz_n ? s_ws_sz_min : 0;
    if (max) *max = s_ws_sz_max;
    if (count) *count = s_ws_sz_n;
    if (far_count) *far_count = s_ws_sz_far;
    // The reset happens even when all pointers are null. The high starting minimum lets the first
    // depth replace it.
    s_ws_sz_min = 0x7FFFFFFF;
    s_ws_sz_max = s_ws_sz_n = s_ws_sz_far = 0;
}

void gte_ws_set_dome_expand(int on, int num, int den) {
    s_ws_dome_on = on ? 1 : 0;
    // 32-bit products, as the setting has always been computed.
    const int32_t wide = static_cast<int32_t>(static_cast<uint32_t>(num) * 3u);
    const int32_t tall = static_cast<int32_t>(static_cast<uint32_t>(den) * 4u);
    // Expansion applies only to displays wider than 4:3. 16:9 gives 48/36, the inverse of the
    // horizontal scale for that display; 4:3 gives 36/36 and stays at 1/1.
    if (den > 0 && tall < wide) {
        s_ws_dome_num = wide;
        s_ws_dome_den = tall;
    } else {
        s_ws_dome_num = s_ws_dome_den = 1;
    }
}

void gte_ws_configure_dome_sites(const uint32_t* sites, int count) {
    int n = count < 0 ? 0 : (count > 32 ? 32 : count);
    if (!sites) n = 0;
    // Dropping the top three bits makes the mirrored addresses of one routine equal: 0x80012340
    // and 0xA0012340 both become 0x00012340.
    for (int i = 0; i < n; ++i) s_ws_dome_call_sites[i] = sites[i] & 0x1FFFFFFFu;
    s_ws_dome_call_sites_n = n;
}

void gte_dome_probe(int on, int threshold) {
    if (on) {
        s_dome_probe_on = 1;
        // Switching on discards earlier results, even if the probe was already running. Switching
        // off keeps them, so they can still be dumped.
        for (DomeProbeEntry& e : s_dome_probe) e = DomeProbeEntry{0, 0, 0};
    } else {
        s_dome_probe_on = 0;
    }
    // A threshold of 0 or less leaves the previous one in force.
    if (threshold > 0) s_dome_probe_thr = threshold;
}

// Used entries are packed to the front of the caller's arrays, and the return value is the number
// of rows filled. A null array is skipped, so a caller can ask for some columns only; the probe's
// data stays as it was.
int gte_dome_probe_dump(int32_t* sites, int32_t* counts, int32_t* max_sz, int capacity) {
    if (capacity < 1) return 0;
    int n = 0;
    for (const DomeProbeEntry& e : s_dome_probe) {
        if (n >= capacity) break;
        if (e.count == 0) continue;
        if (sites) sites[n] = static_cast<int32_t>(e.site);
        if (counts) counts[n] = static_cast<int32_t>(e.count);
        if (max_sz) max_sz[n] = static_cast<int32_t>(e.max_sz);
        ++n;
    }
    return n;
}

}  // extern "C"

namespace {

// [video] fov_scale of a parsed configuration, by the rule every reader shares. With `why` the
// reason a value is ignored goes there instead of to the error stream.
double projection_scale_of(const std::function<toml::value()>& parse, std::string* why = nullptr) {
    try {
        // Parsing happens inside the try, so a syntax error ends in the same 1.0 as a bad value.
        const toml::value root = parse();
        // A missing table or key is normal and returns 1.0 without a message, while a wrong type
        // throws and is reported.
        if (!root.is_table() || !root.contains("video")) return 1.0;
        const toml::value& video = root.as_table().at("video");
        if (!video.is_table()) throw std::runtime_error("[video] must be a table");
        if (!video.contains("fov_scale")) return 1.0;
        const toml::value& v = video.as_table().at("fov_scale");
        double s;
        // Integers are accepted too, so fov_scale = 2 means 2.0.
        if (v.is_floating()) s = v.as_floating();
        else if (v.is_integer()) s = static_cast<double>(v.as_integer());
        else throw std::runtime_error("must be a number");
        // NaN and infinities fail the first test; 0 is refused and 8.0 is still accepted.
        if (!std::isfinite(s) || !(s > 0.0) || s > 8.0) throw std::runtime_error("must be > 0 and <= 8");
        return s;
    } catch (const std::exception& e) {
        if (why) *why = e.what();
        else std::fprintf(stderr, "corvantix: [video] fov_scale ignored (%s); using 1.0 (faithful)\n", e.what());
        return 1.0;
    }
}

}  // namespace

extern "C" {

double psx_projection_scale_from_config(const char* text, size_t length, const char* name) {
    return projection_scale_of([&] {
        // Thrown inside the callable, this reaches the shared handler and yields 1.0; the null
        // pointer never gets to the std::string constructor.
        if (!text) throw std::runtime_error("no configuration text");
        return CorvantixV4::toml_parse_text(std::string(text, length), name ? name : "");
    });
}

}  // extern "C"

double psx_projection_scale_checked(const char* text, size_t length, const char* name, std::string* why) {
    // Cleared first so that a reason from an earlier call cannot be taken for this one's.
    if (why) why->clear();
    return projection_scale_of(
        [&] {
            if (!text) throw std::runtime_error("no configuration text");
            return CorvantixV4::toml_parse_text(std::string(text, length), name ? name : "");
        },
        why);
}

