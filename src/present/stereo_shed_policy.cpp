// The stereo shed policy (present/stereo_shed_policy.h).
#include "present/stereo_shed_policy.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/env.h"

namespace {

// A clock that went back counts as no time passed instead of wrapping to a huge value.
uint64_t since(uint64_t now, uint64_t then) { return now >= then ? now - then : 0; }

// strtod/strtol over the whole text; a text that does not parse counts as 0.
double env_double(const std::string& v) {
    char* end = nullptr;
    const double d = std::strtod(v.c_str(), &end);
    // Text after the number is ignored, so "40ms" gives 40.
    return end == v.c_str() ? 0.0 : d;
}

long long env_c_int(const std::string& v) {
    char* end = nullptr;
    // Base 0 follows the C prefixes: "0x10" is 16 and "010" is 8.
    const long long n = std::strtoll(v.c_str(), &end, 0);
    return end == v.c_str() ? 0 : n;
}

}  // namespace

extern "C" {

void stereo_shed_policy_init(StereoShedPolicy* p) {
    if (!p) return;
    // The budget starts at 0, so once a pair with a positive cost is noted the policy sheds until
    // a budget is set.
    std::memset(p, 0, sizeof *p);
    p->enabled = 1;
    p->probe_ms = 250.0;
    p->max_streak = 8;
    p->hysteresis = 0.9;
}

void stereo_shed_policy_configure_from_env(StereoShedPolicy* p) {
    if (!p) return;
    using cvx::platform::env_get;
    // Only the first character counts: an empty text or one starting with 0 disables, anything
    // else enables.
    if (auto v = env_get("PSX_STEREO_SHED")) p->enabled = (v->empty() || (*v)[0] == '0') ? 0u : 1u;
    if (auto v = env_get("PSX_STEREO_SHED_PROBE_MS")) {
        const double d = env_double(*v);
        // Limits the value to 10 to 5000. Text that does not parse becomes 0 and so ends at 10,
        // not at the default.
        p->probe_ms = (std::isnan(d) || d < 10.0) ? 10.0 : (d > 5000.0 ? 5000.0 : d);
    }
    if (auto v = env_get("PSX_STEREO_SHED_MAX_STREAK")) {
        const long long n = env_c_int(*v);
        p->max_streak = n <= 0 ? 1 : (n > 240 ? 240 : static_cast<int32_t>(n));
    }
    if (auto v = env_get("PSX_STEREO_SHED_HYSTERESIS")) {
        const double d = env_double(*v);
        p->hysteresis = (std::isnan(d) || d < 0.5) ? 0.5 : (d > 1.0 ? 1.0 : d);
    }
}

void stereo_shed_policy_set_budget(StereoShedPolicy* p, double ms) {
    if (!p) return;
    p->budget_ms = ms > 0.0 ? ms : 0.0;  // NaN fails the comparison
}

void stereo_shed_policy_reset(StereoShedPolicy* p) {
    if (!p) return;
    p->avg_ms = 0.0;
    p->shedding = 0;
    p->probe_pending = 0;
    p->streak = 0;
    p->streak_start_ms = 0;
    // With the count at 0 the next pair replaces the average instead of being blended into it.
    p->pairs_noted = 0;
}

// Returns 1 to skip the pair. With budget 10, average 12 and max_streak 8, eight calls shed and
// the ninth lets a probe pair through, unless probe_ms runs out first.
int stereo_shed_policy_should_shed(StereoShedPolicy* p, uint64_t now) {
    if (!p || !p->enabled) return 0;
    uint32_t count = 0;
    uint64_t elapsed = 0;
    if (p->avg_ms > p->budget_ms) {
        if (!p->shedding) {
            p->shedding = 1;
            p->streak_start_ms = now;
        } else {
            count = p->streak;
            elapsed = since(now, p->streak_start_ms);
        }
    } else {
        // Also reached with a NaN on either side: no streak starts on a value that says nothing.
        if (p->avg_ms < p->budget_ms * p->hysteresis) {
            p->shedding = 0;
            p->streak = 0;
            return 0;
        }
        if (!p->shedding) return 0;
        count = p->streak;
        elapsed = since(now, p->streak_start_ms);
    }
    const uint64_t probe = static_cast<uint64_t>(p->probe_ms);
    if (static_cast<int64_t>(count) < p->max_streak && elapsed < probe) {
        p->streak = count + 1;
        return 1;
    }
    // Shedding stays on while the probe is out; stereo_shed_policy_note_pair decides from its cost
    // whether the streak goes on.
    p->probe_pending = 1;
    p->streak = 0;
    p->streak_start_ms = now;
    return 0;
}

void stereo_shed_policy_note_pair(StereoShedPolicy* p, double pair_ms, uint64_t now, int ok) {
    if (!p) return;
    const double t = pair_ms < 0.0 ? 0.0 : pair_ms;
    if (p->probe_pending) {
        // The probe's cost replaces the average, since shed frames brought no new samples and the
        // old value is out of date.
        p->avg_ms = t;
        p->probe_pending = 0;
        if (t <= p->budget_ms) {
            p->shedding = 0;
            p->streak = 0;
        }
    } else {
        // A new pair weighs a tenth: average 10 and a pair of 20 give 11. A pair that was not ok
        // still counts here but does not renew the good-pair time.
        p->avg_ms = p->pairs_noted == 0 ? t : 0.1 * t + 0.9 * p->avg_ms;
    }
    p->pairs_noted += 1;
    if (ok) {
        p->last_good_ms = now;
        p->have_good = 1;
    }
}

uint32_t stereo_shed_policy_streak_sheds(const StereoShedPolicy* p) { return p ? p->streak : 0; }

uint32_t stereo_shed_policy_streak_ms(const StereoShedPolicy* p, uint64_t now) {
    if (!p || !p->shedding) return 0;
    const uint64_t d = since(now, p->streak_start_ms);
    // Saturates instead of wrapping when the streak exceeds 32 bits.
    return d > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(d);
}

double stereo_shed_policy_avg_ms(const StereoShedPolicy* p) { return p ? p->avg_ms : 0.0; }

uint64_t stereo_shed_policy_pair_age_ms(const StereoShedPolicy* p, uint64_t now) {
    // 0 stands both for no good pair yet and for one noted at this very moment.
    if (!p || !p->have_good) return 0;
    return since(now, p->last_good_ms);
}

}  // extern "C"
