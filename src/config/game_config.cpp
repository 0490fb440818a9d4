/*
 * Turns a game's TOML configuration, from disk or from text in memory, into one GameConfig. The
 * path is made absolute, the project root is found from it, the TOML is parsed within key and
 * table limits, and a fixed series of block readers then fills the config. The readers share the
 * config being built, so later ones rely on paths, lists and flags set by earlier ones. While they
 * run, a scope object records which keys they ask for. After the last reader that record is
 * compared with the file's own keys, and unknown ones become lines in ignored_values instead of
 * errors. Contradictory or malformed settings go to fail.
 */
#include "config/game_config.h"
#include "config/toml_read.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "config/game_config_keys.h"
#include "config/game_config_read.h"
#include "config/ps1_exe_parser.h"
#include "config/widescreen_config.h"
#include "base/host_paths.h"
#include "config/translated_code.h"

namespace fs = std::filesystem;

namespace CorvantixV4 {

using namespace gcread;

namespace {

// The cast to unsigned char matters: tolower is undefined for a negative value other than EOF,
// which a byte above 0x7F gives where char is signed.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// An absent key gives an empty list, while a key that is present with an empty array is refused,
// so an empty result means that no hashes were demanded. Each entry must be 64 hex digits, that is
// 32 bytes, and is stored in lower case so that later comparisons need not care how the author
// typed it.
std::vector<std::string> hash_list(const toml::value& game, const char* key) {
    std::vector<std::string> out;
    const toml::value* v = lookup(game, key);
    if (!v) return out;
    const auto& arr = array(*v);
    if (arr.empty()) fail(std::string("game.") + key + " must not be empty");
    for (const toml::value& e : arr) {
        std::string s = str(e);
        bool ok = s.size() == 64 &&
                  std::all_of(s.begin(), s.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
        if (!ok) fail(std::string("game.") + key + " requires 64 hexadecimal characters per hash");
        out.push_back(lower(s));
    }
    return out;
}

// Needs cfg.project_root to be set already, since the executable and disc paths are resolved
// against it. [game] wins over [program] when a file has both.
void read_game(const toml::value& root, const std::string& where, GameConfig& cfg) {
    const toml::value* g = lookup(root, "game");
    if (!g) g = lookup(root, "program");
    if (!g) fail(where + ": missing [game] (or [program]) block");

    cfg.name = str(at(*g, "name"));
    if (const toml::value* v = lookup(*g, "id")) cfg.id = str(*v);
    if (const toml::value* v = lookup(*g, "region")) {
        // The region labels the disc where the disc itself names none; any other text is no region.
        const std::string r = str(*v);
        // The upper-case copy makes "ntsc-u" match "NTSC-U", while r keeps the author's spelling
        // for the message. An unknown region is noted and dropped; it does not stop the load.
        std::string u = r;
        for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (u == "NTSC-U" || u == "NTSC-J" || u == "PAL") cfg.region = u;
        else cfg.ignored_values.push_back("[game] region: \"" + r + "\" is not NTSC-U, NTSC-J or PAL; ignored");
    }
    static const char* const kGameKeys[] = {"name", "id", "region", "players", "exe", "rom", "load_address",
                                            "entry_pc", "text_size", "stack_base", "discs", "disc", "disc_serials",
                                            "program_discs", "disc_crc", "disc_sha1", "required_disc_sha256",
                                            "required_disc_fps", "image"};
    // Every key of the table is known, also those read only when another is absent (rom, image).
    for (const char* k : kGameKeys) note_asked(*g, k);
    if (const toml::value* v = lookup(*g, "players")) cfg.players = static_cast<int32_t>(integer(*v));

    // "exe" wins over "rom", and one of them must be present. The text is resolved against the
    // project root before the header is looked at below.
    std::string exe_text;
    if (const toml::value* v = lookup(*g, "exe")) exe_text = str(*v);
    else if (const toml::value* r = lookup(*g, "rom")) exe_text = str(*r);
    else fail(where + ": [game] missing 'exe' or 'rom' field");
    cfg.exe = host_resolve(cfg.project_root, fs::path(exe_text));

    // The optional keeps "not given" apart from zero: load_address = 0 counts as given and stops
    // the header's value from being used.
    auto opt_hex = [&](const char* key) -> std::optional<uint32_t> {
        const toml::value* v = lookup(*g, key);
        if (!v) return std::nullopt;
        return hex(*v, std::string("game.") + key);
    };
    std::optional<uint32_t> load = opt_hex("load_address");
    std::optional<uint32_t> entry = opt_hex("entry_pc");
    std::optional<uint32_t> text = opt_hex("text_size");
    std::optional<uint32_t> stack = opt_hex("stack_base");

    std::optional<Corvantix::PS1Executable> detected;
    std::string exe_error;
    // One missing field of the four is enough to have the executable parsed; with all four given
    // it is not parsed here, so it need not be readable at this point. Values from the file still
    // win over the header, field by field.
    if (!load || !entry || !text || !stack) {
        detected = Corvantix::PS1ExeParser::parse_file(cfg.exe, exe_error);
    }
    // Why the header could not stand in for a missing field: the executable and its refusal.
    const auto undetected = [&](const char* field) {
        // Builds the reason in three ways: without parser text it says the executable was not
        // read, text that already names the path is used as it is, and other text gets the path
        // put in front so the user can tell which file was tried.
        const std::string exe = cfg.exe.string();
        const std::string why = exe_error.empty() ? exe + ": not read"
                                : exe_error.find(exe) != std::string::npos ? exe_error
                                                                            : exe + ": " + exe_error;
        fail(std::string("game.toml: missing '") + field + "' in [game] and could not auto-detect from EXE header (" +
             why + ")");
    };
    if (load) cfg.load_address = *load;
    else if (detected) cfg.load_address = detected->header.load_address;
    else undetected("load_address");
    // These two flags record where entry_pc came from. Both are false in the third case below,
    // where the header could not be parsed either and the load address serves as the entry point;
    // a missing entry is therefore no error, unlike a missing load address or text size.
    cfg.entry_pc_given = entry.has_value();
    cfg.entry_pc_from_exe = !entry && detected;
    if (entry) cfg.entry_pc = *entry;
    else if (detected) cfg.entry_pc = detected->header.entry_pc;
    else cfg.entry_pc = cfg.load_address;
    if (text) cfg.text_size = *text;
    else if (detected) {
        // Rounds the header's size up to a whole 4 KiB: 0x12345 becomes 0x13000, and 0x12000 stays
        // as it is. The sum is done in 64 bits so that adding 0xFFF cannot overflow before the
        // mask.
        uint64_t t = detected->header.code_size;
        t = (t + 0xFFFu) & ~uint64_t(0xFFFu);
        cfg.text_size = static_cast<uint32_t>(t);  // a size past 0xFFFFF000 wraps; the parser refuses those
    } else undetected("text_size");
    // A zero stack base in the header counts as not stated. The fallback lies 16 bytes below
    // 0x80200000, the end of the console's 2 MiB of main RAM as seen through KSEG0.
    if (stack) cfg.stack_base = *stack;
    else if (detected && detected->header.stack_base != 0) cfg.stack_base = detected->header.stack_base;
    else cfg.stack_base = 0x801FFFF0u;

    // "discs" takes precedence even when its array is empty; "disc" is then not looked at. The
    // order of the list matters, because program_discs refers to it by position.
    if (const toml::value* v = lookup(*g, "discs")) {
        for (const toml::value& e : array(*v)) cfg.discs.push_back(host_resolve(cfg.project_root, fs::path(str(e))));
    } else if (const toml::value* d = lookup(*g, "disc")) {
        cfg.discs.push_back(host_resolve(cfg.project_root, fs::path(str(*d))));
    }
    if (const toml::value* v = lookup(*g, "disc_serials"))
        for (const toml::value& e : array(*v)) cfg.disc_serials.push_back(str(e));
    // Must run after the disc list is complete, since positions are checked against its length.
    // With two discs, [2, 1] is accepted, while 0, 3 and a repeated 1 are refused.
    if (const toml::value* v = lookup(*g, "program_discs")) {
        std::vector<int64_t> seen;
        const int64_t count = static_cast<int64_t>(cfg.discs.size());
        for (const toml::value& e : array(*v)) {
            int64_t p = integer(e);
            // The range check is made on the 64-bit value, so the narrowing to int32_t below
            // cannot turn an oversized number into a valid position.
            if (p < 1 || p > count || std::find(seen.begin(), seen.end(), p) != seen.end())
                fail("[game] program_discs must list distinct 1-based positions in [game] discs; got " + dec(p) +
                     " with " + dec(count) + " disc(s)");
            seen.push_back(p);
            cfg.program_discs.push_back(static_cast<int32_t>(p));
        }
    }
    // Zero is a possible CRC, so a separate flag tells whether one was given.
    if (std::optional<uint32_t> crc = opt_hex("disc_crc")) {
        cfg.has_disc_crc = true;
        cfg.disc_crc = *crc;
    }
    if (const toml::value* v = lookup(*g, "disc_sha1")) cfg.disc_sha1 = lower(str(*v));
    cfg.required_disc_sha256 = hash_list(*g, "required_disc_sha256");
    cfg.required_disc_fps = hash_list(*g, "required_disc_fps");
}

// An absent block leaves the defaults untouched. The viewport keys depend on one another, so
// local_viewport has to be read before the checks that ask whether it is set.
void read_netplay(const toml::value& root, GameConfig& cfg) {
    const toml::value* n = lookup(root, "netplay");
    if (!n) return;
    if (const toml::value* v = lookup(*n, "content_negotiation")) cfg.netplay_content_negotiation = boolean(*v);
    if (const toml::value* v = lookup(*n, "require_cue")) cfg.netplay_require_cue = boolean(*v);
    if (const toml::value* v = lookup(*n, "required_tracks")) cfg.netplay_required_tracks = static_cast<int32_t>(integer(*v));
    // The flag keeps a given value of 0 apart from a key that was left out.
    if (const toml::value* v = lookup(*n, "required_leadout_lba")) {
        cfg.netplay_required_leadout_lba = static_cast<uint32_t>(integer(*v));
        cfg.netplay_has_required_leadout_lba = true;
    }
    if (const toml::value* v = lookup(*n, "required_disc_fp")) cfg.netplay_required_disc_fp = lower(str(*v));
    if (const toml::value* v = lookup(*n, "required_disc_fps"))
        for (const toml::value& e : array(*v)) cfg.netplay_required_disc_fps.push_back(lower(str(e)));
    if (const toml::value* v = lookup(*n, "local_viewport")) {
        cfg.local_viewport = lower(str(*v));
        // An empty string passes and counts as not set in the checks further down.
        if (!cfg.local_viewport.empty() && cfg.local_viewport != "vertical_split")
            fail("[netplay] local_viewport must be \"vertical_split\", got '" + cfg.local_viewport + "'");
    }
    if (const toml::value* v = lookup(*n, "local_viewport_aspect")) {
        cfg.local_viewport_aspect = lower(str(*v));
        const std::string& a = cfg.local_viewport_aspect;
        // An empty aspect is accepted without a viewport; any other value must be one of the four
        // names and needs local_viewport.
        if (!a.empty()) {
            if (a != "16:9" && a != "21:9" && a != "fixed" && a != "adaptive")
                fail("[netplay] local_viewport_aspect must be \"16:9\", \"21:9\", \"fixed\", or \"adaptive\", got '" + a +
                     "'");
            if (cfg.local_viewport.empty()) fail("[netplay] local_viewport_aspect requires local_viewport");
        }
    }
    if (const toml::value* v = lookup(*n, "local_viewport_width_sites"))
        cfg.local_viewport_width_sites = hex_list(*v, "netplay.local_viewport_width_sites");
    if (const toml::value* v = lookup(*n, "local_viewport_renderer")) {
        cfg.local_viewport_renderer = lower(str(*v));
        const std::string& r = cfg.local_viewport_renderer;
        // Unlike the two keys above, an empty string is refused here: once the key is present it
        // must name a renderer.
        if (r != "native_wide" && r != "projection")
            fail("[netplay] local_viewport_renderer must be \"native_wide\" or \"projection\", got '" + r + "'");
        if (cfg.local_viewport.empty()) fail("[netplay] local_viewport_renderer requires local_viewport");
    }
    if (!cfg.local_viewport_width_sites.empty()) {
        if (cfg.local_viewport_renderer != "projection") fail("[netplay] local_viewport_width_sites requires projection renderer");
        if (cfg.local_viewport_width_sites.size() > 16) fail("[netplay] local_viewport_width_sites supports at most 16 sites");
        std::set<uint32_t> seen;
        for (uint32_t a : cfg.local_viewport_width_sites) {
            // The low two bits of the mask demand word alignment, and bits 23 to 28 must be clear,
            // which keeps the offset below 8 MiB. The top three bits are left out so segment
            // aliases pass: 0x80012344 is accepted, 0x80012346 is misaligned, and the scratchpad
            // at 0x1F800000 is refused.
            if (a & 0x1F800003u) fail("[netplay] local_viewport_width_sites requires aligned main RAM addresses");
            // Duplicates are looked for by physical address, so 0x80010000 and 0x00010000 count as
            // the same site although their texts differ.
            if (!seen.insert(physical(a)).second) fail("[netplay] duplicate local_viewport_width_sites address");
        }
    }
    const toml::value* addr = lookup(*n, "local_viewport_state_addr");
    const toml::value* values = lookup(*n, "local_viewport_state_values");
    // True when exactly one of the two keys is present. Past this check a non-null addr implies a
    // non-null values, which is why values is dereferenced below without a test of its own.
    if ((addr == nullptr) != (values == nullptr))
        fail("[netplay] local_viewport_state_addr and local_viewport_state_values must be set together");
    if (addr) {
        if (cfg.local_viewport.empty()) fail("[netplay] local_viewport_state_addr requires local_viewport");
        cfg.local_viewport_state_addr = hex(*addr, "netplay.local_viewport_state_addr");
        cfg.local_viewport_state_values = hex_list(*values, "netplay.local_viewport_state_values");
        if (cfg.local_viewport_state_values.empty()) fail("[netplay] local_viewport_state_values must not be empty");
    }
}

// The block describes what the translator was told about the game's code. A build that links
// no translated code has nothing it could describe, so there a configuration may leave it out
// (a homebrew disc's game.toml, for one).
bool reriduiler_block_needed() { return k_psx_game_dispatch_count != 0; }

// Runs after read_game, which it needs for exe_text to be known to exist. A missing block is
// swapped for an empty table, so the same lookups below run in both cases and yield the defaults;
// "seeds" is demanded when the block was really written.
void read_reriduiler_first(const toml::value& root, const std::string& where, const std::string& exe_text,
                           GameConfig& cfg) {
    static const toml::value absent{toml::table{}};
    const toml::value* r = lookup(root, "reriduiler");
    if (!r && reriduiler_block_needed()) fail(where + ": missing [reriduiler] block");
    // Without the block every value keeps the default an empty block gives, seeds none.
    const bool given = r != nullptr;
    if (!given) r = &absent;
    const toml::value* seeds = lookup(*r, "seeds");
    if (given && !seeds) fail(where + ": [reriduiler] missing 'seeds' field");
    if (seeds) cfg.seeds = host_resolve(cfg.project_root, fs::path(str(*seeds)));
    if (const toml::value* v = lookup(*r, "bios_thunks")) cfg.bios_thunks = host_resolve(cfg.project_root, fs::path(str(*v)));
    if (const toml::value* v = lookup(*r, "bios_config")) cfg.bios_config = host_resolve(cfg.project_root, fs::path(str(*v)));
    const toml::value* out_dir = lookup(*r, "out_dir");
    // The default directory goes through the same resolving as a given one, so "generated" also
    // ends up relative to the project root.
    cfg.out_dir = host_resolve(cfg.project_root, fs::path(out_dir ? str(*out_dir) : std::string("generated")));
    if (const toml::value* v = lookup(*r, "strict")) cfg.strict = boolean(*v);
    if (const toml::value* v = lookup(*r, "discovery")) cfg.discovery = str(*v);
    // Checked even when the key is absent, so the default in GameConfig has to be one of these two
    // names as well.
    if (cfg.discovery != "whole-image" && cfg.discovery != "reachable")
        fail(where + ": [reriduiler].discovery must be 'whole-image' or 'reachable'");
    // The stem comes from the last component of the path as written in the file: for
    // "disc/MAIN.EXE" the helper receives "MAIN.EXE".
    if (const toml::value* v = lookup(*r, "out_stem")) cfg.out_stem = str(*v);
    else cfg.out_stem = derive_out_stem(fs::path(exe_text).filename().string());

    if (const toml::value* v = lookup(*r, "patch")) {
        // Two sets because a patch must be unique in two ways: by its id, and by the word of
        // memory it changes.
        std::set<std::string> ids;
        std::set<uint32_t> phys;
        for (const toml::value& e : array(*v)) {
            ReriduilerPatch p;
            p.id = str(at(e, "id"));
            p.address = hex(at(e, "address"), "reriduiler.patch.address");
            p.expected = hex(at(e, "expected"), "reriduiler.patch.expected");
            p.replacement = hex(at(e, "replacement"), "reriduiler.patch.replacement");
            if (const toml::value* note = lookup(e, "note")) p.note = str(*note);
            if (p.id.empty()) fail("reriduiler.patch.id must not be empty");
            // MIPS instructions are four bytes long and aligned, so an address such as 0x80010006
            // (low bits 2) cannot be the start of one.
            if (p.address & 3u)
                fail(where + ": reriduiler patch '" + p.id + "' address 0x" + hex8(p.address) + " is not instruction-aligned");
            if (!ids.insert(p.id).second) fail(where + ": duplicate [[reriduiler.patch]] id '" + p.id + "'");
            // 0x80010000 and 0xA0010000 share physical address 0x00010000; accepting both would
            // leave two patches competing for one instruction.
            if (!phys.insert(physical(p.address)).second)
                fail(where + ": duplicate [[reriduiler.patch]] physical address 0x" + hex8(physical(p.address)) +
                     " (KUSEG/KSEG aliases are one site)");
            // The move comes last because the messages above still need p.id.
            cfg.patches.push_back(std::move(p));
        }
    }
}

// Absence is no error here; whether the block is required was settled by read_reriduiler_first.
void read_reriduiler_second(const toml::value& root, GameConfig& cfg) {
    const toml::value* r = lookup(root, "reriduiler");
    if (!r) return;
    if (const toml::value* v = lookup(*r, "mod_instruction_sites")) {
        for (const toml::value& e : array(*v)) {
            uint32_t a = hex(e, "reriduiler.mod_instruction_sites");
            // The mask ignores the top three bits, so the upper bound is needed as well:
            // 0xC0001000 passes the mask but lies in KSEG2, which is not a view of main RAM.
            if (a > 0xBFFFFFFFu || (a & 0x1F800003u)) fail("mod instruction site must be aligned main RAM");
            cfg.mod_instruction_sites.push_back(a);
        }
    }
    if (const toml::value* v = lookup(*r, "mod_function_entry_funcs"))
        cfg.mod_function_entry_funcs = hex_list(*v, "reriduiler.mod_function_entry_funcs");
    if (const toml::value* v = lookup(*r, "hot_funcs")) cfg.hot_funcs = hex_list(*v, "reriduiler.hot_funcs");
    if (const toml::value* v = lookup(*r, "load_charge_batch")) cfg.load_charge_batch = boolean(*v);
    if (const toml::value* v = lookup(*r, "load_charge_batch_funcs"))
        cfg.load_charge_batch_funcs = hex_list(*v, "reriduiler.load_charge_batch_funcs");
    // Needs hot_funcs to be read already. An explicitly empty list is treated like a missing one,
    // and if hot_funcs is empty too the list stays empty with batching still switched on.
    if (cfg.load_charge_batch && cfg.load_charge_batch_funcs.empty()) cfg.load_charge_batch_funcs = cfg.hot_funcs;
}

// The five addresses describe one routine together, so a partial set is an error. With none of
// them the function returns early and the event_horizon keys are not read into the config.
void read_load_accel(const toml::value& root, const std::string& where, GameConfig& cfg) {
    const toml::value* la = lookup(root, "load_accel");
    const toml::value* vq = la ? lookup(*la, "vsync_query") : nullptr;
    if (!vq) return;
    static const char* const keys[5] = {"func", "counter_addr", "gpustat_ptr_addr", "timer1_ptr_addr", "timer1_cache_addr"};
    int present = 0;
    for (const char* k : keys) present += has(*vq, k) ? 1 : 0;
    if (present != 0 && present != 5)
        fail(where + ": [load_accel.vsync_query] func, counter_addr, gpustat_ptr_addr, timer1_ptr_addr, and "
                     "timer1_cache_addr must be set together");
    if (present == 0) return;
    // Runs parallel to keys: entry i receives the value of keys[i]. Adding or reordering a key
    // means changing both arrays, the count of 5 and the message above.
    uint32_t* members[5] = {&cfg.vsync_query_func, &cfg.vsync_query_counter_addr, &cfg.vsync_query_gpustat_ptr_addr,
                            &cfg.vsync_query_timer1_ptr_addr, &cfg.vsync_query_timer1_cache_addr};
    // All five keys were counted as present, so the lookup result is dereferenced without a null
    // check.
    for (int i = 0; i < 5; ++i)
        *members[i] = hex(*lookup(*vq, keys[i]), std::string("load_accel.vsync_query.") + keys[i]);
    if (const toml::value* v = lookup(*vq, "event_horizon_sites"))
        cfg.event_horizon_sites = hex_list(*v, "load_accel.vsync_query.event_horizon_sites");
    if (const toml::value* v = lookup(*vq, "event_horizon_extra_sites"))
        cfg.event_horizon_extra_sites = hex_list(*v, "load_accel.vsync_query.event_horizon_extra_sites");
    if (const toml::value* v = lookup(*vq, "event_horizon_any")) cfg.event_horizon_any = boolean(*v);
}

// Uses plain ASCII ranges instead of isalpha, whose answer depends on the locale. "in_menu"
// passes, while "2d", "a-b" and the empty string fail; C keywords are not filtered out.
bool is_c_identifier(const std::string& s) {
    if (s.empty()) return false;
    auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    if (!alpha(s[0])) return false;
    return std::all_of(s.begin(), s.end(), [&](char c) { return alpha(c) || (c >= '0' && c <= '9'); });
}

void read_geometry_frames(const toml::value& root, GameConfig& cfg) {
    const toml::value* r = lookup(root, "reriduiler");
    if (!r) return;
    if (const toml::value* v = lookup(*r, "geometry_control_frames")) {
        // The table's own order is lost in parsing; the file order decides which of two keys
        // naming one address is kept, so walk the entries in source order.
        note_open_table(*v);  // its keys are addresses
        // Holds pointers into the parsed table rather than copies, so they are good for as long as
        // the document stays in place.
        std::vector<std::pair<const std::string*, const toml::value*>> entries;
        for (const auto& kv : v->as_table()) entries.emplace_back(&kv.first, &kv.second);
        std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
            auto la = a.second->location(), lb = b.second->location();
            // The column breaks ties because an inline table can hold several entries on one line.
            if (la.line() != lb.line()) return la.line() < lb.line();
            return la.column() < lb.column();
        });
        for (const auto& [key, value] : entries) {
            uint32_t addr = parse_hex(*key, "reriduiler.geometry_control_frames");
            std::string guard = str(*value);
            if ((addr & 3u) || !is_c_identifier(guard))
                fail("geometry_control_frames requires aligned entries and C guard identifiers");
            // emplace leaves an existing entry alone, so with the sorted walk the earliest key in
            // the file wins for a repeated address.
            cfg.geometry_control_frames.emplace(addr, guard);
        }
    }
    if (const toml::value* v = lookup(*r, "geometry_scratch_frames")) {
        for (const toml::value& e : array(*v)) {
            uint32_t addr = parse_hex(str(e), "reriduiler.geometry_scratch_frames");
            // The match is on the address value as parsed, without folding aliases: a guard at
            // 0x80010000 does not cover 0x00010000. The control frames must therefore be filled
            // first, and without them every scratch entry is refused.
            if (!cfg.geometry_control_frames.count(addr))
                fail("geometry_scratch_frames requires an exact geometry_control_frames guard");
            cfg.geometry_scratch_frames.insert(addr);
        }
    }
}

// The keys of a table in the order the file gives them.
std::vector<std::pair<const std::string*, const toml::value*>> in_file_order(const toml::value& t) {
    // The pointers refer into t, so t must outlive the result and must not be changed while it is
    // in use.
    std::vector<std::pair<const std::string*, const toml::value*>> entries;
    for (const auto& kv : t.as_table()) entries.emplace_back(&kv.first, &kv.second);
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        auto la = a.second->location(), lb = b.second->location();
        if (la.line() != lb.line()) return la.line() < lb.line();
        return la.column() < lb.column();
    });
    return entries;
}

// Edits between two names (insertions, deletions, changes), for the "did you mean" of a typo.
size_t edits(const std::string& a, const std::string& b) {
    // Edit distance with a single row: row[j] is the cost of turning the part of a handled so far
    // into the first j letters of b. Before the first letter that is j insertions.
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        // diag keeps the upper-left cell, which the single row would otherwise have overwritten by
        // the time it is needed. A missing letter costs 1 ("idle_skp" to "idle_skip"), and two
        // swapped letters cost 2.
        size_t diag = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] == b[j - 1] ? 0u : 1u)});
            diag = up;
        }
    }
    return row[b.size()];
}

// "did you mean idle_skip? known keys: a, b, c" for an unknown `key` among `known`.
std::string known_text(const std::string& key, const std::vector<std::string>& known, const char* what) {
    std::string near;
    size_t best = 3;  // at most two edits, and fewer than the name has letters
    for (const std::string& k : known) {
        const size_t d = edits(key, k);
        // The strict comparison keeps the first of equally near names. The second condition stops
        // short keys from matching anything: "ab" is two edits from "cd", but 2 is not less than
        // its length.
        if (d < best && d < key.size()) {
            best = d;
            near = k;
        }
    }
    std::string out = near.empty() ? std::string() : "did you mean " + near + "? ";
    out += std::string(what) + ": ";
    for (size_t i = 0; i < known.size(); ++i) out += (i ? ", " : "") + known[i];
    if (known.empty()) out += "none";
    return out;
}

// One line into `out` for every key of table `t` (named `name`, "" for the file's top level) and
// of the tables below it that no reader asked for: the program ignores them, and a misspelt key
// would otherwise leave its setting at the default without a word.
void report_unasked(const toml::value& t, const std::string& name, const AskedKeys& asked,
                    std::vector<std::string>& out) {
    // Elements of plain arrays arrive here too and are dropped because they are not tables. A
    // table marked open has free-form keys, so neither it nor what lies below it is checked.
    if (!t.is_table() || asked.open.count(&t)) return;
    // The keys of the one table of every reader's keys, and what the readers asked of this
    // table while the file was read (deeper tables are known only by that).
    std::vector<std::string> known = game_toml_keys_of(name);
    if (auto it = asked.by_table.find(&t); it != asked.by_table.end())
        known.insert(known.end(), it->second.begin(), it->second.end());
    // The binary search below needs sorted names, and removing repeats keeps a key that came from
    // both sources from being listed twice in the message.
    std::sort(known.begin(), known.end());
    known.erase(std::unique(known.begin(), known.end()), known.end());
    size_t unknown = 0;
    for (const auto& [key, value] : in_file_order(t)) {
        // Elements of an array of tables share the array's dotted name, so each
        // [[reriduiler.patch]] entry is reported as "reriduiler.patch".
        const std::string child = name.empty() ? *key : name + "." + *key;
        if (std::binary_search(known.begin(), known.end(), *key)) {
            if (value->is_table()) {
                report_unasked(*value, child, asked, out);
            } else if (value->is_array()) {
                for (const toml::value& e : value->as_array()) report_unasked(e, child, asked, out);
            }
            continue;
        }
        // Keeps counting but stops writing after 16 lines for this table: 20 unknown keys give 16
        // lines and a closing "4 more". An unknown key is not descended into, so its contents
        // cause no further lines.
        if (++unknown > 16) continue;
        if (name.empty())
            out.push_back("[" + *key + "]: not a table of this file; ignored (" + known_text(*key, known, "known tables") + ")");
        else
            out.push_back("[" + name + "] " + *key + ": not a key of this table; ignored (" +
                          known_text(*key, known, "known keys") + ")");
    }
    if (unknown > 16)
        out.push_back((name.empty() ? std::string("the top level: ") : "[" + name + "] ") + std::to_string(unknown - 16) +
                      " more unknown keys ignored");
}

// The asked keys of `t` (named `name`) and of the tables below it, by table name.
void name_asked_keys(const toml::value& t, const std::string& name, const AskedKeys& asked,
                     std::vector<std::pair<std::string, std::string>>& out) {
    // May add the same pair repeatedly, for instance once for each element of an array of tables,
    // and follows the parsed table's own order; the caller sorts and removes repeats.
    if (!t.is_table()) return;
    if (auto it = asked.by_table.find(&t); it != asked.by_table.end())
        for (const std::string& key : it->second) out.emplace_back(name, key);
    for (const auto& [key, value] : t.as_table()) {
        const std::string child = name.empty() ? key : name + "." + key;
        if (value.is_table()) name_asked_keys(value, child, asked, out);
        else if (value.is_array())
            for (const toml::value& e : value.as_array()) name_asked_keys(e, child, asked, out);
    }
}

// Notes what the readers ask for while it lives.
struct AskedKeysScope {
    // The scope points t_asked_keys at its own record and puts the earlier pointer back on
    // destruction, also when a reader throws. That keeps the pointer from dangling after a failed
    // load and lets one scope nest inside another.
    AskedKeys keys;
    AskedKeys* before;
    AskedKeysScope() : before(t_asked_keys) { t_asked_keys = &keys; }
    ~AskedKeysScope() { t_asked_keys = before; }
};

}  // namespace

namespace {

// With text given, the file need not exist, but path still determines the project root and the
// name used in messages. Without it the file is read from disk. keys_asked, when not null,
// receives the recorded keys once everything has been read.
GameConfig read_game_config(const fs::path& path, const std::string* text,
                            std::vector<std::pair<std::string, std::string>>* keys_asked = nullptr) {
    GameConfig cfg;
    cfg.config_path = config_absolute(path);
    const std::string where = cfg.config_path.string();
    if (!text) {
        std::error_code ec;
        // The error_code overload reports a failed query through the returned type instead of
        // throwing, so a missing file gets the plain message below rather than a filesystem
        // exception.
        fs::file_status st = fs::status(cfg.config_path, ec);
        if (st.type() == fs::file_type::not_found || st.type() == fs::file_type::none)
            fail("game config not found: " + where);
    }
    // Must precede the readers, which resolve their relative paths against it.
    cfg.project_root = find_project_root(cfg.config_path);

    toml::value root;
    // Syntax errors are reworded to carry the path; other exceptions from parsing pass through
    // unchanged.
    try {
        root = text ? toml_parse_bounded_text(*text, cfg.config_path, kGameConfigMaxKeys, kGameConfigMaxTables,
                                              "a game configuration")
                    : toml_parse_bounded_file(cfg.config_path, kGameConfigMaxKeys, kGameConfigMaxTables,
                                              "a game configuration");
    } catch (const toml::syntax_error& e) {
        fail("TOML syntax error in " + where + ": " + e.what());
    }

    // The record is keyed by the address of each table, so from here until the reports below root
    // must not be moved, copied over or modified. The scope starts after parsing and covers the
    // readers that follow.
    AskedKeysScope asked;
    read_game(root, where, cfg);
    read_netplay(root, cfg);
    std::string exe_text;
    // Repeats the lookup order of read_game to get the path text as written, because cfg.exe
    // already holds the resolved path.
    if (const toml::value* g = lookup(root, "game") ? lookup(root, "game") : lookup(root, "program")) {
        if (const toml::value* v = lookup(*g, "exe")) exe_text = str(*v);
        else if (const toml::value* rom = lookup(*g, "rom")) exe_text = str(*rom);
    }
    read_reriduiler_first(root, where, exe_text, cfg);
    if (const toml::value* video = lookup(root, "video"))
        if (const toml::value* v = lookup(*video, "offer_vulkan")) cfg.offer_vulkan = boolean(*v);
    if (const toml::value* ds = lookup(root, "data_shards"))
        if (const toml::value* v = lookup(*ds, "funcs")) cfg.data_shard_funcs = hex_list(*v, "data_shards.funcs");
    read_reriduiler_second(root, cfg);
    read_load_accel(root, where, cfg);
    read_widescreen_config(root, where, cfg);
    cfg.runtime = parse_runtime_block(root, cfg.project_root);
    cfg.draw_distance_clamps = parse_draw_distance_clamps(root, where);
    read_geometry_frames(root, cfg);
    // An outright error, whereas an ordinary unknown table would merely be listed as ignored.
    if (has(root, "quality"))
        fail(where + ": [quality.*] graphics presets are no longer supported; delete the [quality] tables (the title's "
                     "[video] keys are its only look, and players adjust it through the built-in CRT Filter and Image "
                     "Filtering mods, docs/config_schema.md)");
    cfg.mod_immediate_sites = parse_mod_immediate_sites(root, where);
    // Has to follow the last reader: a key asked for later would not yet be in the record and
    // could be reported as unknown.
    report_unasked(root, std::string(), asked.keys, cfg.ignored_values);
    if (keys_asked) name_asked_keys(root, std::string(), asked.keys, *keys_asked);
    return cfg;
}

}  // namespace

GameConfig load_game_config(const fs::path& path) { return read_game_config(path, nullptr); }

GameConfig load_game_config_text(const fs::path& path, const std::string& text) { return read_game_config(path, &text); }

// Runs a full load of the text and discards the config, so it fails wherever loading would. Each
// pair is a dotted table name, empty for the top level, and a key; what comes back depends on the
// text, since tables that are not in it contribute nothing.
std::vector<std::pair<std::string, std::string>> game_config_keys_asked(const fs::path& path, const std::string& text) {
    std::vector<std::pair<std::string, std::string>> keys;
    read_game_config(path, &text, &keys);
    std::sort(keys.begin(), keys.end());
    // unique removes adjacent repeats, so the sort must come first; two patch tables that both
    // yield ("reriduiler.patch", "id") leave one pair.
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

}  // namespace CorvantixV4
