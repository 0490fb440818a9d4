/*
 * Loads the option list from a TOML file and builds the path of the file that holds an option
 * set's values. The loader checks entries as it reads them and throws at the first bad one, so a
 * caller gets the complete list or none. The path builder touches no file and reports refusal
 * through its return value and message.
 */
#include "config/game_options.h"
#include "platform/regular_file.h"
#include "config/toml_read.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>

#include <toml.hpp>

#include "config/game_config_values.h"
#include "config/mod_interp_hooks.h"

namespace CorvantixV4 {

std::vector<GameOption> load_game_options(const std::filesystem::path& path) {
    std::vector<GameOption> out;
    if (path.empty()) return out;
    std::error_code ec;
    // A missing file means no options, and so does a file without an "option" key; neither is an
    // error.
    if (!std::filesystem::exists(path, ec) || ec) return out;
    const toml::value root = CorvantixV4::toml_parse_config_file(path);
    if (!root.is_table() || !root.contains("option")) return out;
    const auto& entries = toml::find(root, "option").as_array();
    for (const auto& e : entries) {
        GameOption o;
        // The name is read first because the later messages quote it.
        o.name = toml::find<std::string>(e, "name");
        o.addr = parse_hex(toml::find<std::string>(e, "addr"), "game_options [[option]] '" + o.name + "' addr");
        const int64_t size = toml::find<int64_t>(e, "size");
        // Tested while still 64 bits wide: 4294967297 would narrow to 1 and pass.
        if (size != 1 && size != 2)
            throw std::runtime_error("game_options [[option]] '" + o.name + "' size must be 1 or 2: " +
                                     std::to_string(size));
        o.size = static_cast<uint32_t>(size);
        if (e.contains("init_store_pc"))
            o.init_store_pc =
                parse_hex(toml::find<std::string>(e, "init_store_pc"), "game_options '" + o.name + "' init_store_pc");
        // "max" is what switches the range on. An absent min counts as 0, so max = 3 gives 0..3,
        // and a negative max needs its own min.
        if (e.contains("max")) {
            o.has_range = true;
            o.max = toml::find<int64_t>(e, "max");
            o.min = e.contains("min") ? toml::find<int64_t>(e, "min") : 0;
            if (o.max < o.min)
                throw std::runtime_error("game_options '" + o.name + "' max (" + std::to_string(o.max) + ") < min (" +
                                         std::to_string(o.min) + ")");
        }
        out.push_back(std::move(o));
    }
    return out;
}

bool game_options_file_path(const std::filesystem::path& folder, const std::string& id,
                            std::filesystem::path* out, std::string* error) {
    const std::string stem = id.empty() ? std::string("game") : id;
    // The explicit length 4 keeps the NUL in the set of refused characters; a plain C string would
    // end before it. ".." is refused anywhere, even in "a..b".
    if (stem.find_first_of(std::string("/\\:\0", 4)) != std::string::npos || stem.find("..") != std::string::npos) {
        if (error) *error = "game id '" + stem + "' cannot name an options file (path separators and '..' are not allowed)";
        return false;
    }
    if (out) *out = folder / (stem + ".options");
    return true;
}

}  // namespace CorvantixV4
