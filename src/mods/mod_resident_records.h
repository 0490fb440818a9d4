// The status records of resident pack preparations, one per (title, format), shown by the
// status report.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "mods/mod_resident_internal.h"

namespace CorvantixV4::resident {

struct Record {
    std::string title, format, state, error, path;
    std::unique_ptr<PSXResidentPack> pack;
    double ms = 0;
};

// In creation order; records live for the process.
std::vector<std::unique_ptr<Record>>& records();

}  // namespace CorvantixV4::resident
