// Stands in for a committed mod plan (no plugins, no options) for tests of what plugins read:
// option values and feature queries answer only while the runtime has a committed plan.
#pragma once

#include "mods/mod_runtime_state.h"

namespace cvx_test {

struct CommittedPlan {
    CommittedPlan() : was_initialized(CorvantixV4::mod_runtime_state().initialized) {
        CorvantixV4::RuntimeMods& s = CorvantixV4::mod_runtime_state();
        s.initialized = true;
        s.committed = CorvantixV4::ModResolution();
        s.committed.ok = true;
    }
    ~CommittedPlan() {
        CorvantixV4::RuntimeMods& s = CorvantixV4::mod_runtime_state();
        s.committed = CorvantixV4::ModResolution();
        s.initialized = was_initialized;
    }
    CommittedPlan(const CommittedPlan&) = delete;
    CommittedPlan& operator=(const CommittedPlan&) = delete;
    bool was_initialized;
};

}  // namespace cvx_test
