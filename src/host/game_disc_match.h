// Whether a game configuration describes the disc a start boots. One whose game id is a disc
// serial leaves that to the launch's serial check; a disc its `discs` roster lists is described;
// for any other the disc's boot executable must be the one the configuration names (its file name, its bytes when the configuration's `exe` is
// a copy on the host, and its entry PC unless the bytes or a disc digest already prove it), and
// the disc's SHA-256 one of `required_disc_sha256` when the file lists any. A configuration that
// describes another disc must not configure this one: its game id, code layout, text guard and
// entry would all be wrong for it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "config/game_config.h"

namespace CorvantixV4 {

struct GameDiscMatch {
    bool read = false;          // the disc's boot executable was read (else nothing was compared)
    bool matches = true;        // the configuration describes the disc (true when nothing was read)
    bool proven = false;        // the executable's bytes or the disc digest matched
    std::string boot_name;      // the boot executable's file name on the disc ("PSX.EXE")
    uint32_t boot_entry = 0;    // the entry its header gives
    uint32_t config_entry = 0;  // the configuration's entry_pc (the boot executable's when it names none)
    bool entry_from_disc = false;  // the file names no entry_pc: the boot executable's header gives it
    std::string why;            // when it does not match: what differs, in a few words
    // The configuration's entry is another PC than the boot executable's: the game counts as
    // started only when it gets there.
    bool entry_differs() const { return read && config_entry != boot_entry; }
};

GameDiscMatch game_config_matches_disc(const GameConfig& cfg, const std::filesystem::path& disc);

// For a configuration that describes the disc but names no entry_pc (and no host copy of the
// executable gave one): the entry of the disc's boot executable header goes into `cfg`. Answers
// the line that says so ("entry_pc from the boot executable header: 0x80011CC8"), or "" when the
// file's own value stands. The start and game_config_check both take the entry through here.
std::string game_config_take_disc_entry(GameConfig& cfg, const GameDiscMatch& m);

}  // namespace CorvantixV4
