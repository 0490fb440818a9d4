/*
 * Turns configuration text and paths into the forms the program stores, keeping nothing between
 * calls. Resolution text is tried against the preset table first and read as plain digits only
 * when no word matches; the C entry point adds a null check and hands over to the same reader. Bad
 * hexadecimal text is reported by throwing, a bad resolution by returning false. The path
 * functions ask the file system through error codes, so a failed query falls back to the path
 * given or counts as a missing file.
 */
#include "config/game_config_values.h"

#include <cctype>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

// Multipliers are stored as -(100 + n), so "4x" is -104, which keeps them apart from the positive
// line counts and from -1 and -2. Ids must stay lower case, because the parser folds only its
// input. The rows must fill PSX_IR_PRESET_COUNT exactly: a row left out would leave a null id for
// the parser to read.
extern "C" const PsxIrPreset k_psx_ir_presets[PSX_IR_PRESET_COUNT] = {
    {"1x", "1x (Native)", -101}, {"2x", "2x", -102},   {"3x", "3x", -103},   {"4x", "4x", -104},
    {"5x", "5x", -105},          {"6x", "6x", -106},   {"7x", "7x", -107},   {"8x", "8x", -108},
    {"9x", "9x", -109},          {"10x", "10x", -110}, {"11x", "11x", -111}, {"12x", "12x", -112},
    {"13x", "13x", -113},        {"14x", "14x", -114}, {"15x", "15x", -115}, {"16x", "16x", -116},
    {"17x", "17x", -117},        {"18x", "18x", -118}, {"19x", "19x", -119}, {"20x", "20x", -120},
    {"21x", "21x", -121},        {"22x", "22x", -122}, {"23x", "23x", -123}, {"24x", "24x", -124},
    {"25x", "25x", -125},        {"26x", "26x", -126}, {"27x", "27x", -127}, {"28x", "28x", -128},
    {"29x", "29x", -129},        {"30x", "30x", -130}, {"31x", "31x", -131}, {"32x", "32x", -132},
    {"native", "Native", 1},     {"720p", "720p", 720}, {"1080p", "1080p", 1080},
    {"1440p", "1440p", 1440},    {"4k", "4K", 2160},   {"5k", "5K", 2880},   {"8k", "8K", 4320},
    {"display", "Match display", -1}, {"auto", "Auto", -2},
};

namespace CorvantixV4 {

// "4K" folds to "4k" and gives 2160; "1440" matches no word and is read as digits, giving 1440.
bool psx_ir_parse_text(std::string_view text, int* out) {
    if (text.empty() || out == nullptr) return false;
    for (const PsxIrPreset& p : k_psx_ir_presets) {
        std::string_view id(p.id);
        if (id.size() != text.size()) continue;
        bool same = true;
        for (size_t i = 0; i < id.size() && same; ++i) {
            char c = text[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            same = (c == id[i]);
        }
        if (same) {
            *out = p.code;
            return true;
        }
    }
    // Testing the limit after each digit means value never passes 86409, so a text of any length
    // cannot overflow the int.
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
        if (value > 8640) return false;
    }
    // 1 is the code of "native" and is reached by that word only; the digit "1" is refused.
    if (value < 2) return false;
    *out = value;
    return true;
}

uint32_t parse_hex(const std::string& text, const std::string& field) {
    // Read like strtoul(base 16) with a 32-bit unsigned long. A minus sign is refused: a
    // negated address ("-4" read as 0xFFFFFFFC) is never what a configuration meant.
    auto fail = [&](const char* reason) -> uint32_t {
        throw std::runtime_error("config field '" + field + "': expected hex string, got '" + text +
                                 "' (" + reason + ")");
    };
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i < text.size() && text[i] == '+') ++i;
    else if (i < text.size() && text[i] == '-') return fail("stoul");
    auto is_hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    // "0x" counts as a prefix only when a digit follows; "0xg" reads as 0, as strtoul does.
    if (i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
        is_hex(text[i + 2]))
        i += 2;
    // A bare "0x" passes here: its "0" is read as the number and reading stops at the "x", giving
    // 0.
    if (i >= text.size() || !is_hex(text[i])) return fail("stoul");
    uint64_t value = 0;
    for (; i < text.size() && is_hex(text[i]); ++i) {
        char c = text[i];
        unsigned d = (c >= '0' && c <= '9') ? unsigned(c - '0')
                     : (c >= 'a' && c <= 'f') ? unsigned(c - 'a' + 10) : unsigned(c - 'A' + 10);
        value = value * 16 + d;
        // Checked per digit, so the 64-bit value cannot wrap; "100000000" fails at its ninth
        // digit, while leading zeros cost nothing.
        if (value > 0xFFFFFFFFull) return fail("stoul");
    }
    return static_cast<uint32_t>(value);
}

// Compares the whole first component, so a folder named "..data" is not taken for a step upwards.
static bool begins_with_parent(const fs::path& rel) {
    return !rel.empty() && *rel.begin() == "..";
}

fs::path relative_to_folder(const fs::path& path, const fs::path& folder, const fs::path& parent_limit) {
    if (path.empty() || folder.empty() || !path.is_absolute()) return path;
    std::error_code ec;
    // Both sides are canonicalised, or a symbolic link could make a file inside the folder look
    // outside. The weak form accepts a file that does not exist yet.
    fs::path cp = fs::weakly_canonical(path, ec);
    if (ec) return path;
    fs::path cf = fs::weakly_canonical(folder, ec);
    if (ec) return path;
    fs::path rel = cp.lexically_relative(cf);
    if (!rel.empty() && !rel.is_absolute() && !begins_with_parent(rel)) return rel;
    if (rel.empty() || !begins_with_parent(rel) || parent_limit.empty()) return path;
    fs::path cl = fs::weakly_canonical(parent_limit, ec);
    if (ec) return path;
    // With folder /g/cfg and limit /g, /g/iso/a.bin becomes "../iso/a.bin". /other/a.bin also
    // begins with ".." but lies outside /g, so the check against the limit returns it unchanged.
    if (cl != cf.parent_path()) return path;
    fs::path rel_limit = cp.lexically_relative(cl);
    if (rel_limit.empty() || rel_limit.is_absolute() || begins_with_parent(rel_limit)) return path;
    return rel;
}

fs::path config_absolute(const fs::path& p) {
    const std::string& s = p.native();
    auto sep = [](char c) { return c == '/' || c == '\\'; };
    if (s.size() > 2 && sep(s[0]) && sep(s[1]) && !sep(s[2])) return p;
    if (p.has_root_name() && p.has_root_directory()) return p;
    std::error_code ec;
    fs::path abs = fs::absolute(p, ec);
    return ec ? p : abs;
}

static bool exists_quiet(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

fs::path find_project_root(const fs::path& config_path) {
    // Made absolute first, since a bare "game.toml" has an empty parent path and nothing to walk
    // up from.
    const fs::path folder = config_absolute(config_path).parent_path();
    if (exists_quiet(folder / "licenses" / "corvantix-LICENSE")) return folder;
    fs::path c = folder;
    // Looks at the folder itself and at most seven ancestors; the file system root is its own
    // parent and ends the walk early.
    for (int walked = 0; walked < 8; ++walked) {
        if (exists_quiet(c / ".gitignore") || exists_quiet(c / ".git") || exists_quiet(c / "CMakeLists.txt"))
            return c;
        fs::path parent = c.parent_path();
        if (parent == c) break;
        c = parent;
    }
    return folder;
}

// Removes one suffix only: "a.exe.bin" gives "a.exe", and ".bin" alone gives an empty stem.
std::string derive_out_stem(const std::string& name) {
    if (name.size() >= 4) {
        std::string tail = name.substr(name.size() - 4);
        for (char& ch : tail) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (tail == ".bin" || tail == ".exe") return name.substr(0, name.size() - 4);
    }
    return name;
}

}  // namespace CorvantixV4

extern "C" bool psx_ir_parse(const char* text, int* out) {
    if (text == nullptr) return false;
    return CorvantixV4::psx_ir_parse_text(std::string_view(text), out);
}
