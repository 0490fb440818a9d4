/*
 * Moves choices saved by older packages into the player's settings file and marks it so that this
 * happens once. preserve_legacy_player_settings parses the file, stops if the mark is set, and
 * fetches the selections through g_reader. migrate translates them into setting ids and text, and
 * Migration::propose adds those that are valid and absent, both to the parsed document and to a
 * list of lines. with_migrated_lines puts those lines into the player's own text, which is used
 * only if it parses to the same document. The result is then published through a temporary file.
 */
#include "config/settings_legacy_migration.h"
#include "config/toml_read.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <vector>

#include <toml.hpp>

#include "config/settings_catalogue.h"
#include "platform/atomic_file.h"
#include "platform/config_door.h"
#include "platform/regular_file.h"
#include "config/user_settings.h"

namespace CorvantixV4 {

namespace {

// Set through set_legacy_selection_reader before the migration runs. While it is empty no
// selections are found and the settings file is left alone.
LegacySelectionReader g_reader;

// Doubles as the answer for an absent option, so propose drops absent and undecided options alike.
const std::string kDefault = "default";

std::string option(const LegacyFeatureSelection& f, const char* id, const std::string& fallback = kDefault) {
    const auto it = f.options.find(id);
    return it == f.options.end() ? fallback : it->second;
}

// The whole text must be a number: "50%" fails, as do empty text and a value outside long. A sign
// passes, so callers check the range themselves.
bool whole_number(const std::string& text, long* out) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0' || errno == ERANGE) return false;
    *out = v;
    return true;
}

// 35 gives "0.350000". For a number setting the extra zeros do not reach the file, because propose
// converts the text to a double and shortest_number writes 0.35.
std::string percent_text(long n) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%f", static_cast<double>(n) / 100.0);
    return buf;
}

// The shortest text that reads back as `v` (0.35, not 0.34999999999999998), as a TOML float.
std::string shortest_number(double v) {
    char buf[64];
    // 17 significant digits are enough to read back any finite double, so the loop ends with a
    // faithful text there at the latest.
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(buf, sizeof buf, "%.*g", digits, v);
        if (std::strtod(buf, nullptr) == v) break;
    }
    std::string t = buf;
    // A bare 1 would read back as a TOML integer and no longer match the float in the document, so
    // it becomes 1.0. The e covers exponents such as 1e+20, the n covers nan and inf.
    if (t.find_first_of(".eEn") == std::string::npos) t += ".0";
    return t;
}

// Records each migrated value twice, in the parsed document and as a line of text. Both must carry
// the same value and type, because the caller parses the text and compares it with the document.
// The document is held by reference and must outlive this object.
class Migration {
public:
    explicit Migration(toml::value& root) : root_(root) {}
    int added = 0;
    // Each value added, as its line will read: section, key, TOML value text.
    struct Line {
        std::string section, key, text;
    };
    std::vector<Line> lines;

    void propose(const std::string& id, const std::string& value) {
        // "default" was the old packages' word for "no choice made"; the resolution choice list
        // happens to contain it too, but carrying it over would record a choice nobody made.
        if (value == kDefault) return;
        const PlayerSettingSpec* row = find_player_setting(id);
        // A value the catalogue does not know or accept is dropped without an error, so one bad
        // choice does not stop the rest.
        if (!row || !player_setting_valid(*row, value)) return;
        auto& top = root_.as_table();
        auto sec = top.find(row->section);
        // A plain value under the section's name, such as video = 1, is the player's own and
        // cannot take entries.
        if (sec != top.end() && !sec->second.is_table()) return;
        // Created only once the value has passed its checks. A new section cannot already hold the
        // key, so the return below never leaves an empty one behind.
        if (sec == top.end()) sec = top.emplace(row->section, toml::table{}).first;
        auto& table = sec->second.as_table();
        if (table.count(row->key)) return;  // the player's own value wins
        std::string text;
        switch (row->kind) {
        case kSettingSwitch:
            table[row->key] = toml::value(value == "true");
            text = value == "true" ? "true" : "false";
            break;
        case kSettingWholeNumber: {
            const auto n = static_cast<toml::integer>(std::strtod(value.c_str(), nullptr));
            table[row->key] = toml::value(n);
            text = std::to_string(n);
            break;
        }
        case kSettingNumber: {
            const double d = std::strtod(value.c_str(), nullptr);
            table[row->key] = toml::value(d);
            text = shortest_number(d);
            break;
        }
        // Free text, choices and the resolution floor are stored as strings; the quoted form must
        // read back as the same string.
        default:
            table[row->key] = toml::value(value);
            text = toml_quote(value);
            break;
        }
        lines.push_back({row->section, row->key, text});
        ++added;
    }

private:
    toml::value& root_;
};

std::string trimmed(const std::string& t) {
    size_t a = 0, b = t.size();
    while (a < b && (t[a] == ' ' || t[a] == '\t' || t[a] == '\r')) ++a;
    while (b > a && (t[b - 1] == ' ' || t[b - 1] == '\t' || t[b - 1] == '\r')) --b;
    return t.substr(a, b - a);
}

// The player's file with the migrated lines put in: the mark above the first table, each value
// at the top of its section (a section the file lacks is added at the end). Every line the player
// wrote, comments included, stays as it was.
std::string with_migrated_lines(const std::string& text, const std::vector<Migration::Line>& lines) {
    std::vector<std::string> rows;
    // A carriage return stays in its row and is written back with it. A last line without a
    // newline gains one.
    for (size_t pos = 0; pos < text.size();) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        rows.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    std::map<std::string, std::vector<std::string>> by_section;
    // The map sorts by name, so this keeps the sections in the sequence in which they were first
    // proposed.
    std::vector<std::string> order;
    for (const auto& l : lines) {
        if (!by_section.count(l.section)) order.push_back(l.section);
        by_section[l.section].push_back(l.key + " = " + l.text);
    }
    std::string out;
    bool mark_done = false;
    for (const std::string& row : rows) {
        const std::string t = trimmed(row);
        // A row that starts with a bracket is taken for a table header without parsing, so a row
        // inside a multi-line array can match too. The caller's comparison of the parsed result is
        // what catches a misplaced insertion.
        if (!t.empty() && t[0] == '[') {
            // A key written after a header would belong to that table, so the mark has to come
            // before the first one.
            if (!mark_done) out += "legacy_builtin_settings_migrated = true\n\n";
            mark_done = true;
            out += row + "\n";
            const size_t close = t.find(']');
            // "[ video ] # mine" gives video. A double bracket opens an array of tables and yields
            // an empty name, so nothing is inserted below it.
            const std::string name = t.size() > 1 && t[1] != '[' && close != std::string::npos
                                         ? trimmed(t.substr(1, close - 1))
                                         : std::string();
            if (const auto it = by_section.find(name); !name.empty() && it != by_section.end()) {
                for (const std::string& line : it->second) out += line + "\n";
                // Erased so that the loop at the end adds only the sections that had no header in
                // the text.
                by_section.erase(it);
            }
            continue;
        }
        out += row + "\n";
    }
    // No header was met, so the end of the text is still top level and can take the mark.
    if (!mark_done) out += (out.empty() ? "" : "\n") + std::string("legacy_builtin_settings_migrated = true\n");
    for (const std::string& section : order) {
        const auto it = by_section.find(section);
        if (it == by_section.end()) continue;
        out += "\n[" + section + "]\n";
        for (const std::string& line : it->second) out += line + "\n";
    }
    return out;
}

// The feature selection of package P / feature F, or one made from the package's own values
// when it saved no per-feature selections.
std::optional<LegacyFeatureSelection> lookup(const LegacySelections& sel, const char* package, const char* feature) {
    const auto p = sel.find(package);
    if (p == sel.end()) return std::nullopt;
    // Once a package has per-feature entries they alone count: a feature missing among them is no
    // selection, even if the package has values of its own.
    if (!p->second.features.empty()) {
        const auto f = p->second.features.find(feature);
        if (f == p->second.features.end()) return std::nullopt;
        return f->second;
    }
    if (!p->second.enabled && p->second.options.empty()) return std::nullopt;
    LegacyFeatureSelection made;
    made.enabled = p->second.enabled;
    made.options = p->second.options;
    return made;
}

// Each block maps one feature's old option names and words to setting ids. Most disabled features
// propose nothing; internal resolution and rewind are the two that write down their off state.
void migrate(const LegacySelections& sel, Migration& m, bool* found_any) {
    auto feature = [&](const char* package, const char* id) {
        auto f = lookup(sel, package, id);
        // Set before the enabled check, so a selection without an enabled value is not translated
        // but still leads to the mark being written.
        if (f) *found_any = true;
        if (f && !f->enabled.has_value()) f.reset();
        return f;
    };

    if (auto f = feature("psx.enhancement.internal-resolution", "internal-resolution")) {
        if (*f->enabled) {
            // With no saved choice 4x is proposed, while a saved "default" is dropped by propose
            // and leaves no entry.
            m.propose("video.internal_resolution", option(*f, "resolution", "4x"));
            m.propose("video.dynamic_resolution_min", option(*f, "minimum"));
            m.propose("video.supersample", option(*f, "supersample"));
            const std::string dyn = option(*f, "dynamic_resolution");
            if (dyn == "on") m.propose("video.dynamic_resolution", "true");
            else if (dyn == "off") m.propose("video.dynamic_resolution", "false");
        } else {
            // Off has to be spelled out, because the host record starts at 4x when no resolution
            // is given.
            m.propose("video.internal_resolution", "1x");
            m.propose("video.dynamic_resolution", "false");
            m.propose("video.supersample", "1");
        }
    }
    if (auto f = feature("psx.enhancement.crt-filter", "crt-filter"); f && *f->enabled) {
        m.propose("video.crt_filter", option(*f, "screen_model"));
        const std::string sl = option(*f, "scanlines");
        if (sl == "on") m.propose("video.scanlines", "true");
        else if (sl == "off") m.propose("video.scanlines", "false");
        // 50 stands in when no strength was saved. Text that is not a whole number from 1 to 100
        // proposes nothing.
        long n;
        if (whole_number(option(*f, "scanline_strength", "50"), &n) && n >= 1 && n <= 100)
            m.propose("video.scanline_strength", percent_text(n));
    }
    if (auto f = feature("psx.enhancement.image-filtering", "image-filtering"); f && *f->enabled) {
        const std::string smoothing = option(*f, "smoothing");
        if (smoothing == "smooth") m.propose("video.antialiasing", "true");
        else if (smoothing == "sharp") m.propose("video.antialiasing", "false");
        m.propose("video.texture_filtering", option(*f, "texture_filtering"));
        m.propose("video.fmv_filter", option(*f, "fmv_filtering"));
        const std::string dither = option(*f, "dithering");
        // The setting's word for native is "on"; psx_host_enh_player_set turns it back into
        // native.
        m.propose("video.dithering", dither == "native" ? "on" : dither);
    }
    if (auto f = feature("psx.enhancement.enhanced-audio", "enhanced-audio"); f && *f->enabled)
        m.propose("audio.spu_hq", "true");
    if (auto f = feature("psx.enhancement.pgxp", "pgxp"); f && *f->enabled) {
        // Enabled with no saved options gives geometry and perspective on, CPU mode and culling
        // off.
        m.propose("video.geometry_correction", option(*f, "geometry", "true"));
        m.propose("video.perspective_texturing", option(*f, "perspective", "true"));
        m.propose("video.pgxp_cpu_mode", option(*f, "cpu_mode", "false"));
        m.propose("video.pgxp_culling", option(*f, "culling", "false"));
    }
    if (auto f = feature("psx.feature.rewind", "rewind")) {
        if (*f->enabled) {
            m.propose("video.rewind", "true");
            m.propose("video.rewind_depth", option(*f, "buffer", "50"));
            m.propose("video.rewind_interval", option(*f, "interval", "15"));
        } else {
            m.propose("video.rewind", "false");
        }
    }
    if (auto f = feature("psx.enhancement.post-processing", "post-processing"); f && *f->enabled) {
        m.propose("video.antialiasing_mode", option(*f, "antialiasing"));
        // The old switch and percentage become one number: off is 0, and on with 25 is 0.25.
        // Strengths up to 200 are taken, which gives 2.0.
        const std::string bloom = option(*f, "bloom");
        if (bloom == "off") {
            m.propose("video.bloom", "0");
        } else if (bloom == "on") {
            long n;
            if (whole_number(option(*f, "bloom_strength", "25"), &n) && n >= 1 && n <= 200)
                m.propose("video.bloom", percent_text(n));
        }
        const std::string shader = option(*f, "shader");
        if (shader == "off") {
            m.propose("video.post_shader", "");
        } else if (shader == "on") {
            const auto r = f->resources.find("shader");
            // On without a saved path proposes nothing.
            if (r != f->resources.end()) m.propose("video.post_shader", r->second);
        }
    }
}

}  // namespace

void set_legacy_selection_reader(LegacySelectionReader reader) { g_reader = std::move(reader); }

// Returns true when the migration is done or there is nothing to do, and false on failure, with
// the reason in error unless that is null. Standard exceptions thrown inside are turned into that
// false result.
bool preserve_legacy_player_settings(const std::filesystem::path& settings_path, std::string* error) {
    try {
        toml::value root = toml::table{};
        std::error_code ec;
        if (std::filesystem::exists(settings_path, ec)) {
            const auto u8 = settings_path.u8string();
            try {
                root = CorvantixV4::toml_parse_settings_file(settings_path);
            } catch (const toml::exception&) {
                // Passed on unchanged to the outer handler, so a syntax error keeps its own
                // message without the path prefix added below.
                throw;
            } catch (const CorvantixV4::TomlUntrusted&) {
                // Another user's file is neither migrated nor rewritten; the reader says why.
                return true;
            } catch (const std::runtime_error& e) {
                // A file refused unread (its size or type): the message names it.
                throw std::runtime_error(settings_path.string() + ": " + e.what());
            }
        }
        // exists reports a missing file as false without an error, so this is for a path whose
        // state could not be determined. Going on would treat the player's file as empty.
        if (ec) throw std::runtime_error("cannot read " + settings_path.string() + ": " + ec.message());
        const auto& top = root.as_table();
        const auto mark = top.find("legacy_builtin_settings_migrated");
        // Only a boolean true stops here; false or another type lets the migration run.
        if (mark != top.end() && mark->second.is_boolean() && mark->second.as_boolean()) return true;

        LegacySelections selections;
        if (g_reader) {
            std::string message;
            // A failed read returns without writing the mark, so a later call tries again.
            if (!g_reader(settings_path.parent_path() / "mods", &selections, &message)) {
                if (error) *error = message;
                return false;
            }
        }
        // No mark is written here either, so selections that turn up later are still carried over.
        if (selections.empty()) return true;

        Migration m(root);
        bool found_any = false;
        migrate(selections, m, &found_any);
        // A selection that was found but added nothing still goes on to write the mark.
        if (!found_any && m.added == 0) return true;
        // Must be in the document before the comparison below, since with_migrated_lines writes
        // the mark into the text as well.
        root.as_table()["legacy_builtin_settings_migrated"] = toml::value(true);

        // The player's own text with the new lines: it must read as the merged document, else the
        // document is written whole (a section the player wrote as dotted keys or inline).
        std::ostringstream out;
        {
            std::string text;
            if (std::filesystem::exists(settings_path, ec)) {
                const cvx::platform::ConfigFile old = cvx::platform::read_config_file(
                    settings_path.string(), cvx::platform::text_file_limit(cvx::platform::TextFileKind::kToml));
                // If the read fails, text stays empty. A merge that lacks the player's entries
                // then differs from root and is discarded.
                if (old.status == cvx::platform::ConfigOpen::kOk) text = old.text;
            }
            std::string merged = with_migrated_lines(text, m.lines);
            try {
                // A file that already holds the mark as false also ends in the fallback: the
                // inserted line makes a duplicate key, which TOML forbids.
                if (!(CorvantixV4::toml_parse_text(merged, settings_path.string()) == root)) merged.clear();
            } catch (const std::exception&) {
                merged.clear();
            }
            if (merged.empty()) out << root;
            else out << merged;
        }
        cvx::platform::PrivateTemporary tmp;
        tmp.as_configuration(/*read_it=*/true);  // read through the door just above
        std::string why;
        // The chain stops at the first step that fails, so commit is reached only after the
        // temporary has been created, written and finished.
        if (!out || !tmp.create(settings_path.native(), &why, settings_path.native() + ".legacy") ||
            !tmp.write(out.str(), &why) || !tmp.finish(true, &why))
            throw std::runtime_error("cannot write preserved player settings");
        if (!tmp.commit(true, &why))
            throw std::runtime_error("cannot publish preserved player settings (" + why + ")");
        return true;
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return false;
    }
}

}  // namespace CorvantixV4
