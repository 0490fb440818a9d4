// Warm read routes: known Setloc sequences of one load, served at the route's own rate.
#include <cstdio>
#include <cstring>

#include "disc/cdrom.h"
#include "disc/cdrom_internal.h"

namespace {

// Follows the guest's Setloc targets through registered sequences and gives the sector period to
// use while one matches. A seek to a route's arm address arms it, the next differing target must
// be the route's first key to activate it, and each further key moves it on; any other target
// drops back to normal timing. The timing code asks warm_active and warm_period and reports waits
// back. All state is static and shared, with at most one route active at a time.
struct WarmRoute {
    int32_t arm_lba;
    int32_t keys[64];
    int32_t key_count;
    int32_t rate;
};

WarmRoute s_warm_routes[16];
int s_warm_routes_count = 0;
int s_configured = 0, s_enabled = 0, s_armed = 0, s_active = 0;
// s_next is the index of the key expected next, and s_last_lba the target last accepted.
int32_t s_armed_lba = -1, s_active_index = -1, s_next = 0, s_last_lba = -1;
uint64_t s_matches = 0, s_mismatches = 0, s_sectors = 0, s_waits = 0, s_wait_cycles = 0;

// Only the progress is dropped; the routes stay registered and can arm again.
void mismatch() {
    ++s_mismatches;
    cdrom_detail::warm_disarm();
}

}  // namespace

namespace cdrom_detail {

bool warm_active() { return s_active != 0; }

int32_t warm_rate() {
    if (!s_active || s_active_index < 0 || s_active_index >= s_warm_routes_count) return 0;
    return s_warm_routes[s_active_index].rate;
}

int32_t warm_period() {
    const int32_t rate = warm_rate();
    if (rate <= 0) return kFrameBase / 32;
    // The rate is sectors per kFrameBase cycles, so a rate of 8 gives an eighth of it, never less
    // than kShortest.
    const int32_t p = kFrameBase / rate;
    return p < kShortest ? kShortest : p;
}

// Clears the progress only. Routes, the enable switch and the counters survive, which is what sets
// it apart from warm_reset_all.
void warm_disarm() {
    s_armed = 0;
    s_armed_lba = -1;
    s_active = 0;
    s_active_index = -1;
    s_next = 0;
    s_last_lba = -1;
}

void warm_reset_all() {
    warm_disarm();
    s_warm_routes_count = 0;
    s_configured = 0;
    s_enabled = 0;
    s_matches = s_mismatches = s_sectors = s_waits = s_wait_cycles = 0;
}

void warm_note_sector() { ++s_sectors; }

void warm_note_wait(uint32_t cycles) {
    ++s_waits;
    s_wait_cycles += cycles;
}

void warm_on_setloc(int32_t target) {
    if (!s_configured || !s_enabled || s_warm_routes_count == 0) return;
    for (int i = 0; i < s_warm_routes_count; ++i) {
        // Arm addresses are checked before anything else, so such a seek restarts matching even in
        // the middle of an active route, and no mismatch is counted.
        if (s_warm_routes[i].arm_lba == target) {
            s_armed = 1;
            s_armed_lba = target;
            s_active = 0;
            s_active_index = -1;
            s_next = 0;
            s_last_lba = target;
            return;
        }
    }
    if (s_active) {
        if (s_active_index < 0 || s_active_index >= s_warm_routes_count) {
            if (target != s_last_lba) mismatch();
            return;
        }
        // A repeated Setloc to the same place is not a step and must not count as a mismatch.
        if (target == s_last_lba) return;
        const WarmRoute& r = s_warm_routes[s_active_index];
        // With arm address 100 and keys 200 and 300, target 100 arms, 200 activates with s_next at
        // 1 and 300 raises it to 2. A following 400 finds no key left and ends the route as a
        // mismatch.
        if (s_next < r.key_count && target == r.keys[s_next]) {
            s_last_lba = target;
            ++s_next;
            return;
        }
        mismatch();
        return;
    }
    if (s_armed) {
        for (int i = 0; i < s_warm_routes_count; ++i) {
            const WarmRoute& r = s_warm_routes[i];
            // Routes may share an arm address; the first key then decides, and the earliest
            // registered match wins.
            if (r.arm_lba == s_armed_lba && r.keys[0] == target) {
                s_active_index = i;
                ++s_matches;
                s_armed = 0;
                s_armed_lba = -1;
                s_active = 1;
                s_next = 1;
                s_last_lba = target;
                return;
            }
        }
        // A wrong first target disarms at once, so the arm address has to be sought again.
        ++s_mismatches;
        s_armed = 0;
        s_armed_lba = -1;
    }
}

}  // namespace cdrom_detail

extern "C" {

// Bad arguments or a full table are ignored without a report. The keys are copied, the rate is
// held to 1 to 4096, and a successful registration switches warm routes on and drops any match in
// progress.
void cdrom_register_warm_route(int32_t arm_lba, const int32_t* keys, int key_count, int rate) {
    if (key_count < 1 || key_count > 64 || !keys || arm_lba < 0 || s_warm_routes_count >= 16) return;
    WarmRoute& r = s_warm_routes[s_warm_routes_count++];
    std::memset(&r, 0, sizeof r);
    r.arm_lba = arm_lba;
    std::memcpy(r.keys, keys, sizeof(int32_t) * static_cast<size_t>(key_count));
    r.key_count = key_count;
    r.rate = rate < 1 ? 1 : (rate > 4096 ? 4096 : rate);
    s_configured = 1;
    s_enabled = 1;
    cdrom_detail::warm_disarm();
}

// Disabling abandons an active route at once; after enabling, matching starts at the next arm
// address.
int cdrom_warm_route_set_enabled(int enabled) {
    s_enabled = enabled ? 1 : 0;
    if (!s_enabled) cdrom_detail::warm_disarm();
    return s_enabled;
}

int cdrom_warm_route_stats_json(char* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    const WarmRoute* r = nullptr;
    // With no active route the first registered one is described instead, while active_route says
    // -1.
    if (s_active && s_active_index >= 0 && s_active_index < s_warm_routes_count) r = &s_warm_routes[s_active_index];
    else if (s_warm_routes_count > 0) r = &s_warm_routes[0];
    // Writes the members without enclosing braces. The result is the full text length, so a value
    // of size or more means the buffer cut it short.
    return std::snprintf(buffer, static_cast<size_t>(size),
                         "\"configured\":%d,\"enabled\":%d,\"armed\":%d,\"active\":%d,\"routes\":%d,\"active_route\":%d,"
                         "\"arm_lba\":%d,\"route_entries\":%d,\"next_entry\":%d,\"rate\":%d,\"matches\":%llu,"
                         "\"mismatches\":%llu,\"sectors\":%llu,\"consumer_waits\":%llu,\"consumer_wait_cycles\":%llu",
                         s_configured, s_enabled, s_armed, s_active, s_warm_routes_count, s_active ? s_active_index : -1,
                         r ? r->arm_lba : -1, r ? r->key_count : 0, s_next, r ? r->rate : 0,
                         static_cast<unsigned long long>(s_matches), static_cast<unsigned long long>(s_mismatches),
                         static_cast<unsigned long long>(s_sectors), static_cast<unsigned long long>(s_waits),
                         static_cast<unsigned long long>(s_wait_cycles));
}

}  // extern "C"
