// How a disc's save-state slot files are named: with the identity of the disc's boot file (a
// homebrew disc, or a configuration whose game id is no disc serial or names no entry PC) or by
// the configured entry PC alone. The session names its slots so; the launcher's START FROM list
// offers only the files so named for the disc on the dashboard.
#pragma once

#include <cstdint>
#include <string>

#include "host/session.h"

namespace CorvantixV4 {

struct SlotDiscNames {
    uint32_t disc_tag = 0;    // the identity after "_id"; 0 when the names carry none
    uint32_t content_id = 0;  // the entry PC part; 0 when it is the booted executable's (not known before boot)
};

// `boot_identity`: psx_disc_boot_identity of the disc (empty when it has none).
SlotDiscNames slot_disc_names(const SessionSetup& s, const std::string& boot_identity);

}  // namespace CorvantixV4
