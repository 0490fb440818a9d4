#include "host/slot_disc_names.h"

#include "base/hash_crc32.h"
#include "disc/disc_roster.h"

namespace CorvantixV4 {

SlotDiscNames slot_disc_names(const SessionSetup& s, const std::string& boot_identity) {
    SlotDiscNames n;
    // Two discs starting at the same PC keep apart by their boot file's identity; a serial game
    // with its entry configured is told apart by its configuration.
    if ((s.entry_pc == 0 || disc_serial_of_game_id(s.game_id).empty()) && !boot_identity.empty()) {
        n.disc_tag = crc32_compute(boot_identity.data(), boot_identity.size());
        return n;
    }
    n.content_id = s.entry_pc;
    return n;
}

}  // namespace CorvantixV4
