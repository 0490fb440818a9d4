/*
 * Turns one TOML profile into a filled BiosProfile. load_bios_config runs in a fixed order: make
 * the path absolute, find the project root from it, parse the text, then read the [program] or
 * [game] table and after it [reriduiler] with its nested blocks. The image, seeds and output paths
 * are resolved against the project root, so that root has to be known before they are read. A bad
 * or missing required value ends the load with an exception, so a caller does not see a
 * half-filled profile.
 */
#include "config/bios_profile.h"
#include "config/toml_read.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <stdexcept>
#include <system_error>

#include <toml.hpp>

#include "config/game_config_values.h"
#include "base/host_paths.h"

namespace CorvantixV4 {

namespace fs = std::filesystem;

namespace {

std::string upper(std::string s) {
    // std::toupper is undefined for negative values other than EOF, so a plain char above 0x7F
    // must go through unsigned char first.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// File name without extension, from after its last '-', upper-cased.
std::string model_token(const fs::path& p) {
    const std::string stem = p.stem().string();
    // "bios-eu-ab12.bin" has the stem "bios-eu-ab12" and gives "AB12"; a stem with no dash, such
    // as "ab12", is used whole and gives the same token.
    const size_t dash = stem.rfind('-');
    return upper(dash == std::string::npos ? stem : stem.substr(dash + 1));
}

bool is_rom_name(const fs::path& p) {
    const std::string ext = upper(p.extension().string());
    return ext == ".BIN" || ext == ".ROM";
}

// The image the path names, or a .bin/.rom of the same model beside it or in the "bios" folder
// beside it (first by name), else the path itself.
fs::path find_image(const fs::path& resolved) {
    std::error_code ec;
    // A directory at this path does not count as the image and falls through to the search, as
    // does a path that does not exist.
    if (fs::exists(resolved, ec) && !fs::is_directory(resolved, ec)) return resolved;
    const std::string token = model_token(resolved);
    // The order matters: the "bios" subfolder is looked at only when the image's own folder has no
    // match.
    for (const fs::path& folder : {resolved.parent_path(), resolved.parent_path() / "bios"}) {
        std::vector<fs::path> found;
        // The error_code forms keep a missing or unreadable folder from throwing: the loop just
        // ends, and matches collected before an error still count.
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            const fs::path& p = it->path();
            // A separate error code, so that trouble with one entry does not end the loop, which
            // tests ec.
            std::error_code fec;
            if (it->is_directory(fec) || !is_rom_name(p)) continue;
            if (model_token(p) == token) found.push_back(p);
        }
        ec.clear();
        // Directory order is unspecified, so taking the smallest path makes the choice repeatable
        // when several files share the token.
        if (!found.empty()) return *std::min_element(found.begin(), found.end());
    }
    // This path may not exist. load_bios_config stores it without a further check, so a successful
    // load does not prove that an image is there.
    return resolved;
}

// The value must be a quoted TOML string such as "0x80010000"; a bare integer makes toml::find
// throw a type error.
uint32_t hex_key(const toml::value& t, const char* key, const std::string& field) {
    return parse_hex(toml::find<std::string>(t, key), field);
}

// Returns null when the key is absent. Only t is checked to be a table, not the value found, so a
// caller that depends on that tests is_table itself. The pointer refers into t and is valid only
// while t lives unchanged.
const toml::value* table_of(const toml::value& t, const char* key) {
    if (!t.is_table() || !t.contains(key)) return nullptr;
    return &t.as_table().at(key);
}

}  // namespace

BiosProfile load_bios_config(const fs::path& file) {
    std::error_code ec;
    const fs::path path = host_absolute(file, ec);
    // When the absolute path could not be formed, the message shows the path as the caller gave
    // it.
    const std::string where = (ec ? file : path).string();
    if (ec || !fs::exists(path, ec)) throw std::runtime_error("config file not found: " + where);

    BiosProfile p;
    p.profile_path = path;
    p.project_root = find_project_root(path);

    // Declared outside the try block because prog, rr and the other table pointers below point
    // into it until the function returns.
    toml::value root;
    try {
        root = CorvantixV4::toml_parse_config_file(path);
    } catch (const toml::syntax_error& e) {
        throw std::runtime_error("TOML syntax error in " + where + ": " + e.what());
    }
    // Tested before any required field, so a settings file passed by mistake gets this explanation
    // and not a complaint about a missing block.
    if (root.contains("runtime"))
        throw std::runtime_error(
            where +
            ": a BIOS profile has no [runtime] block \xE2\x80\x94 it describes an image, not a preference. Runtime "
            "options belong in game.toml / settings.toml. (The BIOS-dependent HLE gating is expressed by "
            "[reriduiler.runtime_exports]: shell_entry_phys enables the boot-skip, deliver_event_ret enables the "
            "kernel-call HLE tier.)");

    // [program] wins when both blocks are present; [game] is then ignored.
    const toml::value* prog = table_of(root, "program");
    if (!prog) prog = table_of(root, "game");
    if (!prog) throw std::runtime_error(where + ": missing [program] (or [game]) block");
    p.name = toml::find<std::string>(*prog, "name");
    if (prog->contains("id")) p.id = toml::find<std::string>(*prog, "id");

    // The text as written is kept because the default out_stem is derived from it further down,
    // not from the file find_image may pick in its place.
    std::string image_text;
    if (prog->contains("rom")) image_text = toml::find<std::string>(*prog, "rom");
    else if (prog->contains("exe")) image_text = toml::find<std::string>(*prog, "exe");
    else throw std::runtime_error(where + ": [program] missing 'rom' or 'exe' field");
    p.image = find_image(host_resolve(p.project_root, fs::path(image_text)));

    p.load_address = hex_key(*prog, "load_address", "program.load_address");
    // Without entry_pc, execution is taken to start at the first loaded address, so load_address
    // has to be read first.
    p.entry_pc = prog->contains("entry_pc") ? hex_key(*prog, "entry_pc", "program.entry_pc") : p.load_address;
    p.text_size = hex_key(*prog, "text_size", "program.text_size");
    if (const toml::value* image = table_of(*prog, "image"); image && image->is_table()) {
        // The digest is only recorded here; it is not compared with the image.
        if (image->contains("sha256")) p.sha256 = toml::find<std::string>(*image, "sha256");
        if (image->contains("redistributable")) p.redistributable = toml::find<bool>(*image, "redistributable");
    }

    const toml::value* rr = table_of(root, "reriduiler");
    if (!rr) throw std::runtime_error(where + ": missing [reriduiler] block");
    // table_of does not promise a table, so the type is tested before contains is called.
    if (!rr->is_table() || !rr->contains("seeds")) throw std::runtime_error(where + ": [reriduiler] missing 'seeds' field");
    p.seeds = host_resolve(p.project_root, fs::path(toml::find<std::string>(*rr, "seeds")));
    p.out_dir = host_resolve(p.project_root,
                             fs::path(rr->contains("out_dir") ? toml::find<std::string>(*rr, "out_dir") : "generated"));
    if (rr->contains("strict")) p.strict = toml::find<bool>(*rr, "strict");
    if (rr->contains("out_stem")) {
        p.out_stem = toml::find<std::string>(*rr, "out_stem");
    } else {
        const fs::path name = fs::path(image_text).filename();
        // A path that ends in a separator has no file name, and out_stem then stays empty.
        if (!name.empty()) p.out_stem = derive_out_stem(name.string());
    }

    if (rr->contains("bios_vectors")) {
        for (const auto& v : toml::find(*rr, "bios_vectors").as_array()) {
            BiosVector bv;
            bv.ram_addr = hex_key(v, "ram_addr", "bios_vectors.ram_addr");
            // index_reg and table_count are plain TOML integers, unlike the addresses around them,
            // which are hex strings.
            bv.index_reg = static_cast<uint32_t>(toml::find<int64_t>(v, "index_reg"));
            bv.table_rom_addr = hex_key(v, "table_rom_addr", "bios_vectors.table_rom_addr");
            bv.table_count = static_cast<uint32_t>(toml::find<int64_t>(v, "table_count"));
            if (v.contains("table_ram_addr")) bv.table_ram_addr = hex_key(v, "table_ram_addr", "bios_vectors.table_ram_addr");
            p.vectors.push_back(bv);
        }
    }
    if (rr->contains("bios_aliases")) {
        for (const auto& v : toml::find(*rr, "bios_aliases").as_array())
            p.aliases.push_back({hex_key(v, "ram_addr", "bios_aliases.ram_addr"),
                                 hex_key(v, "target_key", "bios_aliases.target_key")});
    }
    if (const toml::value* am = table_of(*rr, "address_model")) {
        // The mask is checked but not stored. It keeps the low 29 bits, so 0x9FC00000 becomes
        // 0x1FC00000; leaving the key out is accepted, any other value is refused.
        if (am->contains("normalize_mask") &&
            hex_key(*am, "normalize_mask", "address_model.normalize_mask") != 0x1FFFFFFFu)
            throw std::runtime_error(where + ": address_model.normalize_mask must be 0x1FFFFFFF");
        if (am->contains("copy")) {
            for (const auto& v : toml::find(*am, "copy").as_array()) {
                AddressCopyRange c;
                c.name = toml::find<std::string>(v, "name");
                c.rom_lo = hex_key(v, "rom_lo", "address_model.copy.rom_lo");
                c.rom_hi = hex_key(v, "rom_hi", "address_model.copy.rom_hi");
                c.ram_lo = hex_key(v, "ram_lo", "address_model.copy.ram_lo");
                c.runtime_base = hex_key(v, "runtime_base", "address_model.copy.runtime_base");
                const std::string key = toml::find<std::string>(v, "dispatch_key");
                // The match is exact and case-sensitive, so "RAM" is refused. After this test a
                // false dispatch_by_ram can only mean "rom".
                if (key != "ram" && key != "rom")
                    throw std::runtime_error(where + ": address_model.copy '" + c.name +
                                             "': dispatch_key must be \"ram\" or \"rom\", got '" + key + "'");
                c.dispatch_by_ram = key == "ram";
                if (v.contains("kernel_bless")) c.kernel_bless = toml::find<bool>(v, "kernel_bless");
                p.copies.push_back(std::move(c));
            }
        }
    }
    if (rr->contains("install_slots")) {
        for (const auto& v : toml::find(*rr, "install_slots").as_array()) {
            InstallSlot s;
            s.ram_addr = hex_key(v, "ram_addr", "install_slots.ram_addr");
            // A hex string too: "0x20" stores 32. Without the key the slot keeps the default of
            // 16.
            if (v.contains("len")) s.len = hex_key(v, "len", "install_slots.len");
            // An absent resume leaves 0, the same as writing "jalr".
            if (v.contains("resume")) {
                const std::string r = toml::find<std::string>(v, "resume");
                if (r == "jalr") s.resume = 0;
                else if (r == "fallthrough") s.resume = 1;
                else if (r == "none") s.resume = 2;
                else {
                    // Slots have no name, so the message identifies one by its address: "0x",
                    // eight digits and the terminator take 11 of the 16 bytes.
                    char addr[16];
                    std::snprintf(addr, sizeof addr, "0x%08X", s.ram_addr);
                    throw std::runtime_error(where + ": install_slots " + addr +
                                             ": resume must be \"jalr\", \"fallthrough\" or \"none\", got '" + r + "'");
                }
            }
            p.install_slots.push_back(s);
        }
    }
    // Each export is optional on its own. Zero stands for none, so writing "0x0" equals leaving
    // the key out.
    if (const toml::value* ex = table_of(*rr, "runtime_exports")) {
        if (ex->contains("shell_entry_phys"))
            p.shell_entry_phys = hex_key(*ex, "shell_entry_phys", "runtime_exports.shell_entry_phys");
        if (ex->contains("deliver_event_ret"))
            p.deliver_event_ret = hex_key(*ex, "deliver_event_ret", "runtime_exports.deliver_event_ret");
    }
    return p;
}

}  // namespace CorvantixV4
