/*
 * Keeps a fixed table of counters, filled in order of first use and searched linearly, and a fixed
 * table of commands looked up by name. Adding to a counter also stamps it with the current vblank
 * count, and a snapshot copies the table out. Only the command table takes a lock; the counters
 * are read and written without one.
 */
#include "mods/mod_counters.h"

#include <cstring>
#include <mutex>

#include "mods/mod_dispatch_hooks.h"

namespace {

struct Counter {
    const char* name;
    uint64_t total;
    uint64_t vblank;
};

Counter g_mod_counters[PSX_MOD_COUNTER_MAX];
int g_mod_counter_count = 0;
uint64_t g_mod_counter_overflow = 0;

struct Command {
    char name[PSX_MOD_COMMAND_NAME_MAX];
    psx_mod_command_fn handler;
};

struct CommandRegistry {
    std::mutex mutex;
    Command commands[PSX_MOD_COMMAND_MAX];
    int count = 0;
};

// Built on first call, so the registry exists even when another file's static initialiser
// registers a command.
CommandRegistry& mod_command_registry() {
    static CommandRegistry registry;
    return registry;
}

}  // namespace

extern "C" {

// A negative delta works through unsigned wrap-around: a total of 5 plus -2 becomes 3.
void psx_mod_counter_add(const char* name, int64_t delta) {
    if (!name || !*name) return;
    for (int i = 0; i < g_mod_counter_count; ++i) {
        Counter& c = g_mod_counters[i];
        // The pointer test spares the string comparison when a caller passes the same literal
        // again.
        if (c.name == name || std::strcmp(c.name, name) == 0) {
            c.total += static_cast<uint64_t>(delta);
            c.vblank = g_mod_vblanks;
            return;
        }
    }
    if (g_mod_counter_count >= PSX_MOD_COUNTER_MAX) {
        g_mod_counter_overflow += static_cast<uint64_t>(delta);
        return;
    }
    g_mod_counters[g_mod_counter_count++] = {name, static_cast<uint64_t>(delta), g_mod_vblanks};
}

// With 10 counters and a capacity of 4, four are copied and 10 is returned. A capacity of zero or
// less copies nothing, and any output pointer may be null.
int psx_mod_counters_snapshot(const char** names, uint64_t* totals, uint64_t* vblanks, int capacity,
                              uint64_t* overflow) {
    const int n = capacity < g_mod_counter_count ? (capacity > 0 ? capacity : 0) : g_mod_counter_count;
    for (int i = 0; i < n; ++i) {
        if (names) names[i] = g_mod_counters[i].name;
        if (totals) totals[i] = g_mod_counters[i].total;
        if (vblanks) vblanks[i] = g_mod_counters[i].vblank;
    }
    if (overflow) *overflow = g_mod_counter_overflow;
    return g_mod_counter_count;
}

int psx_mod_register_command(const char* name, psx_mod_command_fn handler) {
    if (!name || !*name || !handler || std::strlen(name) >= PSX_MOD_COMMAND_NAME_MAX) return 0;
    CommandRegistry& r = mod_command_registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (int i = 0; i < r.count; ++i)
        if (std::strcmp(r.commands[i].name, name) == 0) {
            r.commands[i].handler = handler;
            return 1;
        }
    if (r.count >= PSX_MOD_COMMAND_MAX) return 0;
    Command& c = r.commands[r.count++];
    // Fits because longer names were refused above: 63 characters plus the NUL fill the array.
    std::strcpy(c.name, name);
    c.handler = handler;
    return 1;
}

int psx_mod_run_command(const char* name, const char* args, char* out, int out_size) {
    if (!out || out_size <= 0) return -1;
    psx_mod_command_fn handler = nullptr;
    {
        CommandRegistry& r = mod_command_registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        if (name)
            for (int i = 0; i < r.count; ++i)
                if (std::strcmp(r.commands[i].name, name) == 0) handler = r.commands[i].handler;
    }
    out[0] = 0;
    if (!handler) return -1;
    // The mutex is not recursive, so a handler that registers or runs a command would deadlock if
    // it were still held.
    const int result = handler(args ? args : "", out, out_size);  // outside the lock
    out[out_size - 1] = 0;
    return result;
}

void psx_mod_counters_reset_for_tests(void) {
    g_mod_counter_count = 0;
    g_mod_counter_overflow = 0;
    CommandRegistry& r = mod_command_registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.count = 0;
}

}  // extern "C"
