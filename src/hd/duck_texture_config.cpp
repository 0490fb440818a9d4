// config.yaml of the second pack format: a line reader over a fixed subset (top-level options and
// one Aliases block). A general YAML parser would accept shapes packs of this format never use and
// could not name what it skipped; this reader notes every line it does not take.
#include <cstdio>
#include <system_error>

#include "hd/duck_texture_pack_internal.h"
#include "platform/regular_file.h"

namespace fs = std::filesystem;

namespace cvx::hd::duck {

namespace {

// Reads config.yaml from the pack's root into the pack's options and alias entries. Each line is
// trimmed and split at its first colon; a top-level key goes to option(), while an indented one
// under Aliases is parsed as a replacement name and its path is checked before add_entry. A line
// that is refused leaves a note and the reader goes on with the next, so one bad line does not
// cost the rest. A missing file leaves the pack as it was, without a note.
constexpr uint64_t kConfigLimit = 1048576;
constexpr size_t kLineLimit = 4096;
constexpr uint64_t kMiB = 1048576;
// This is 64 MiB, the ceiling for both byte budgets set below.
constexpr uint64_t kBudgetLimit = 0x4000000;

std::string trim(const std::string& t) {
    const char* ws = " \t\r\n";
    const size_t a = t.find_first_not_of(ws);
    if (a == std::string::npos) return {};
    return t.substr(a, t.find_last_not_of(ws) - a + 1);
}

std::string unquote(const std::string& text) {
    const std::string t = trim(text);
    // Quotes are stripped only when both ends match, and then the inside is kept as it is: 'a #b'
    // stays a #b. Unquoted text is cut at the first space followed by a hash sign, so 5 # note
    // becomes 5.
    if (t.size() >= 2 && ((t.front() == '\'' && t.back() == '\'') || (t.front() == '"' && t.back() == '"')))
        return t.substr(1, t.size() - 2);
    const size_t c = t.find(" #");
    if (c != std::string::npos) return trim(t.substr(0, c));
    return t;
}

bool alias_path_lexically_safe(const std::string& v) {
    if (v.empty() || v[0] == '/' || v[0] == '\\') return false;
    if (v.size() >= 2 && v[1] == ':' && ((v[0] >= 'A' && v[0] <= 'Z') || (v[0] >= 'a' && v[0] <= 'z'))) return false;
    size_t start = 0;
    for (;;) {
        // Both separators split, and whole components are compared: a/../b.png is refused, while
        // a..b.png passes.
        const size_t sep = v.find_first_of("/\\", start);
        if (v.substr(start, sep == std::string::npos ? std::string::npos : sep - start) == "..") return false;
        if (sep == std::string::npos) break;
        start = sep + 1;
    }
    return image_extension(v);
}

// The loader follows links below replacements, so a lexically clean alias could still leave the
// folder through one; the resolved target must stay under the resolved folder.
bool resolves_inside(const fs::path& folder, const fs::path& full) {
    // canonical needs the path to exist, so a target that cannot be resolved counts as outside.
    std::error_code ec;
    const fs::path base = fs::canonical(folder, ec);
    if (ec) return false;
    const fs::path target = fs::canonical(full, ec);
    if (ec) return false;
    // Comparing component by component keeps a sibling such as /p/rep2/x.png from matching the
    // base /p/rep, which a plain string prefix would allow.
    auto b = base.begin();
    auto t = target.begin();
    for (; b != base.end(); ++b, ++t)
        if (t == target.end() || *b != *t) return false;
    // The target must lie strictly below the folder; the folder itself is refused.
    return t != target.end();
}

// Pairs a key with the config field it fills, so another 16-bit option needs just a row in the
// table.
struct Option16 {
    const char* key;
    uint16_t DuckTexturePackConfig::*field;
};
struct OptionFlag {
    const char* key;
    uint8_t DuckTexturePackConfig::*field;
};

const Option16 kOptions16[] = {
    {"MaxVRAMWriteSplits", &DuckTexturePackConfig::max_vram_write_splits},
    {"MaxVRAMWriteCoalesceWidth", &DuckTexturePackConfig::max_vram_write_coalesce_width},
    {"MaxVRAMWriteCoalesceHeight", &DuckTexturePackConfig::max_vram_write_coalesce_height},
    {"DumpTextureWidthThreshold", &DuckTexturePackConfig::dump_texture_width_threshold},
    {"DumpTextureHeightThreshold", &DuckTexturePackConfig::dump_texture_height_threshold},
    {"DumpVRAMWriteWidthThreshold", &DuckTexturePackConfig::dump_vram_write_width_threshold},
    {"DumpVRAMWriteHeightThreshold", &DuckTexturePackConfig::dump_vram_write_height_threshold},
};
const OptionFlag kFlags[] = {
    {"DumpTexturePages", &DuckTexturePackConfig::dump_texture_pages},
    {"DumpFullTexturePages", &DuckTexturePackConfig::dump_full_texture_pages},
    {"DumpTextureForceAlphaChannel", &DuckTexturePackConfig::dump_texture_force_alpha_channel},
    {"DumpVRAMWriteForceAlphaChannel", &DuckTexturePackConfig::dump_vram_write_force_alpha_channel},
    {"DumpC16Textures", &DuckTexturePackConfig::dump_c16_textures},
    {"ReducePaletteRange", &DuckTexturePackConfig::reduce_palette_range},
    {"ConvertCopiesToWrites", &DuckTexturePackConfig::convert_copies_to_writes},
    {"ReplacementScaleLinearFilter", &DuckTexturePackConfig::replacement_scale_linear_filter},
};

void option(DuckTexturePack& pack, const std::string& key, const std::string& value) {
    for (const Option16& o : kOptions16)
        if (key == o.key) {
            uint16_t v = 0;
            // Signs, spaces inside, an empty value and numbers above 65535 are refused, and the
            // field then keeps its earlier value.
            if (number16(value, v))
                pack.config.*o.field = v;
            else
                note(pack, "invalid config.yaml integer: " + key);
            return;
        }
    for (const OptionFlag& o : kFlags)
        if (key == o.key) {
            // Only the value is folded to lower case; keys must match exactly.
            std::string v = value;
            for (char& c : v)
                if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
            if (v == "true" || v == "1" || v == "yes" || v == "on")
                pack.config.*o.field = 1;
            else if (v == "false" || v == "0" || v == "no" || v == "off")
                pack.config.*o.field = 0;
            else
                note(pack, "invalid config.yaml boolean: " + key);
            return;
        }
    if (key == "MaxHashCacheEntries" || key == "MaxHashCacheVRAMUsageMB" || key == "MaxReplacementCacheVRAMUsage") {
        uint32_t v = 0;
        if (!number32(value, v)) {
            note(pack, "invalid config.yaml cache limit: " + key);
        } else if (key == "MaxHashCacheEntries") {
            // A larger request is lowered without a note: 5000 becomes 4096.
            pack.hash_cache_capacity = v < 4096 ? v : 4096;
        } else {
            // The product is formed in 64 bits, so even the largest 32-bit count cannot wrap
            // before it is clamped. A value of 100 gives 64 MiB.
            const uint64_t bytes = std::min<uint64_t>(uint64_t(v) * kMiB, kBudgetLimit);
            if (key == "MaxHashCacheVRAMUsageMB") {
                pack.snapshot_budget = bytes;
            } else {
                // The budget is part of the worker's state, so it is set under the worker's mutex;
                // the fields of pack itself are written without it.
                std::lock_guard<std::mutex> lock(pack.worker.mutex);
                pack.worker.budget = bytes;
            }
        }
        return;
    }
    note(pack, "unsupported config.yaml option: " + key);
}

}  // namespace

void read_config(DuckTexturePack& pack) {
    const fs::path file = fixed_name(fs::path(pack.root), "config.yaml");
    std::error_code ec;
    if (!fs::exists(fs::status(file, ec)) || ec) return;
    const uintmax_t size = fs::file_size(file, ec);
    if (ec || size > kConfigLimit) {
        note(pack, "config.yaml exceeds 1 MiB");
        return;
    }
    std::string text;
    if (std::FILE* f = cvx::platform::open_regular_file(file.string())) {
        text.resize(size_t(size));
        text.resize(std::fread(text.data(), 1, text.size(), f));
        // A file that grew since its size was read is still read only up to the bound.
        std::fclose(f);
    }
    std::vector<std::string> lines;
    for (size_t start = 0; start < text.size();) {
        size_t nl = text.find('\n', start);
        if (nl == std::string::npos) nl = text.size();
        std::string line = text.substr(start, nl - start);
        // Drops the CR of a CRLF ending, so that it does not count towards the line limit.
        if (!line.empty() && line.back() == '\r' && nl < text.size()) line.pop_back();
        lines.push_back(std::move(line));
        start = nl + 1;
    }
    // True from the Aliases key up to the next top-level key. Blank lines, comments and refused
    // lines without a colon do not end the block.
    bool aliases = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& raw = lines[i];
        const std::string t = trim(raw);
        if (t.empty() || t[0] == '#') continue;
        // The raw length is measured, indentation included.
        if (raw.size() > kLineLimit) {
            note(pack, "oversized config.yaml line");
            continue;
        }
        const size_t colon = t.find(':');
        if (colon == std::string::npos) {
            note(pack, "unsupported config.yaml syntax");
            continue;
        }
        const std::string key = unquote(t.substr(0, colon));
        std::string value = unquote(t.substr(colon + 1));
        // Nesting is judged on the raw line, since trimming has removed the indentation from t.
        if (raw[0] == ' ' || raw[0] == '\t') {
            if (!aliases) {
                note(pack, "unsupported nested config.yaml option: " + key);
                continue;
            }
            DuckTextureKey k{};
            if (!duck_texture_parse_name(key.c_str(), &k)) {
                note(pack, "invalid alias key");
                continue;
            }
            // These are YAML block scalar markers: the path stands on the following line, which is
            // consumed here so that it is not read as another entry.
            if (value == "|" || value == "|-" || value == ">" || value == ">-") {
                if (i + 1 >= lines.size()) {
                    note(pack, "unsupported alias block");
                    continue;
                }
                const std::string& next = lines[++i];
                const size_t first = next.find_first_not_of(" \t");
                // The path needs at least four columns of indentation. A blank line passes this
                // test and is refused below as an empty path.
                if (first != std::string::npos && first <= 3) {
                    note(pack, "unsupported alias block");
                    continue;
                }
                // Block text is trimmed but not unquoted, so quotes and hash signs in it belong to
                // the path.
                value = trim(next);
            }
            if (!valid_utf8(value) || !alias_path_lexically_safe(value)) {
                note(pack, "unsupported alias path");
                continue;
            }
            const fs::path full = pack.replacements_dir / fs::path(value);
            if (!fs::is_regular_file(fs::status(full, ec)) || ec) {
                note(pack, "alias target missing");
                continue;
            }
            if (!resolves_inside(pack.replacements_dir, full)) {
                note(pack, "unsupported alias path");
                continue;
            }
            // A name the pack already has wins over the alias, without a note. The lookup uses the
            // canonical stem, so a key whose hash is written in lower-case hex still matches.
            if (pack.names.count(stem(k))) continue;
            add_entry(pack, k, full.string());
            continue;
        }
        if (key == "Aliases") {
            // Whatever follows the colon on this line is ignored.
            aliases = true;
            continue;
        }
        aliases = false;
        option(pack, key, value);
    }
}

}  // namespace cvx::hd::duck
