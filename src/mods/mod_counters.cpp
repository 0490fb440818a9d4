#include "mods/mod_counters.h"

#include <string>
#include <utility>
#include <vector>

namespace {

constexpr size_t kMaxCounters = 128;

struct Counter {
    std::string name;
    int64_t total;
};

std::vector<Counter>& counters() {
    static std::vector<Counter> list;
    return list;
}
int64_t g_overflow = 0;

Counter* find(const char* name) {
    for (Counter& c : counters())
        if (c.name == name) return &c;
    return nullptr;
}

}  // namespace

namespace CorvantixV4 {
void mod_counters_reset() {
    counters().clear();
    g_overflow = 0;
}
}  // namespace CorvantixV4

extern "C" void psx_mod_counter_add(const char* name, int64_t delta) {
    if (!name) return;
    if (Counter* c = find(name)) {
        c->total += delta;
    } else if (counters().size() < kMaxCounters) {
        counters().push_back({name, delta});
    } else {
        g_overflow += delta;
    }
}

extern "C" int64_t psx_mod_counter_value(const char* name) {
    const Counter* c = name ? find(name) : nullptr;
    return c ? c->total : 0;
}

extern "C" int64_t psx_mod_counter_overflow(void) { return g_overflow; }
