// Media preparation: content a package cannot ship, made by a registered media preparer from
// media the player owns (input resources) into output resources the manifest verifies; and the
// donor media loader (PS1 discs, raw Mode-2 discs, N64 ROMs, plain files) with its size and
// SHA-256 checks. The system registers no preparer: packages naming one fail to prepare unless
// something (a test) registers it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "mods/mod_package.h"

namespace PS1 {
class ISOReader;
}

namespace CorvantixV4 {

using ModPrepareProgress = std::function<bool(float fraction, const std::string& text)>;

struct ModPrepareContext {
    const ModPackage* package = nullptr;
    std::string feature;
    std::filesystem::path disc;
    std::filesystem::path imports;
    std::filesystem::path base;
    std::map<std::string, std::filesystem::path> inputs;
    ModPrepareProgress progress;
};

// A loaded psx-mode2 donor: consecutive 2,336-byte sectors (subheader and payload) from sector 0.
struct ModMode2Disc {
    const uint8_t* data = nullptr;
    size_t size = 0;
    bool find(const std::string& path, uint32_t* start, uint32_t* length) const;
    bool read(const std::string& path, std::vector<uint8_t>* out) const;
};

// One 2048-byte user sector of a donor disc; throws std::runtime_error with the reason.
void read_disc_sector(PS1::ISOReader& reader, uint32_t sector, uint8_t* out);

// The imports folder for prepared media: $XDG_DATA_HOME/corvantix/imports, else
// ~/.local/share/corvantix/imports (empty without either). Preparation makes it with mode 0700
// before the first preparer runs and refuses it when it belongs to someone else or others may
// write it.
std::filesystem::path mod_imports_folder();
bool ensure_private_folder(const std::filesystem::path& folder, std::string* error);
// The disc's content SHA-256, timed as "disc_hash" and counted as "startup.disc_hash".
bool measured_disc_digest(const std::filesystem::path& disc, std::string* digest, std::string* error);

// What the runtime's commit runs before resolving: ModPackageManager::prepare_resources for the
// running game with the imports folder and the current progress callable, measuring the disc
// first when `measure` is set and it was not measured for this path.
bool prepare_resources(const std::filesystem::path& disc, std::string* error, bool measure);
// The progress callable of this thread's preparation (empty: none); the launcher installs one.
ModPrepareProgress& active_prepare_progress();
// Calls the active progress callable; false with "Preparation canceled." when it declines.
bool preparation_continues(float fraction, const std::string& text, std::string* error);

}  // namespace CorvantixV4
