#include "config/settings_legacy_migration.h"
#include "config/toml_read.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include <toml.hpp>

#include "config/settings_catalogue.h"
#include "platform/atomic_file.h"

namespace CorvantixV4 {

namespace {

LegacySelectionReader g_reader;

const std::string kDefault = "default";

std::string option(const LegacyFeatureSelection& f, const char* id, const std::string& fallback = kDefault) {
    const auto it = f.options.find(id);
    return it == f.options.end() ? fallback : it->second;
}

bool whole_number(const std::string& text, long* out) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0' || errno == ERANGE) return false;
    *out = v;
    return true;
}

std::string percent_text(long n) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%f", static_cast<double>(n) / 100.0);
    return buf;
}

class Migration {
public:
    explicit Migration(toml::value& root) : root_(root) {}
    int added = 0;

    void propose(const std::string& id, const std::string& value) {
        // "default" was the old packages' word for "no choice made"; the resolution choice list
        // happens to contain it too, but carrying it over would record a choice nobody made.
        if (value == kDefault) return;
        const PlayerSettingSpec* row = find_player_setting(id);
        if (!row || !player_setting_valid(*row, value)) return;
        auto& top = root_.as_table();
        auto sec = top.find(row->section);
        if (sec != top.end() && !sec->second.is_table()) return;
        if (sec == top.end()) sec = top.emplace(row->section, toml::table{}).first;
        auto& table = sec->second.as_table();
        if (table.count(row->key)) return;  // the player's own value wins
        switch (row->kind) {
        case kSettingSwitch: table[row->key] = toml::value(value == "true"); break;
        case kSettingWholeNumber:
            table[row->key] = toml::value(static_cast<toml::integer>(std::strtod(value.c_str(), nullptr)));
            break;
        case kSettingNumber: table[row->key] = toml::value(std::strtod(value.c_str(), nullptr)); break;
        default: table[row->key] = toml::value(value); break;
        }
        ++added;
    }

private:
    toml::value& root_;
};

// The feature selection of package P / feature F, or one made from the package's own values
// when it saved no per-feature selections.
std::optional<LegacyFeatureSelection> lookup(const LegacySelections& sel, const char* package, const char* feature) {
    const auto p = sel.find(package);
    if (p == sel.end()) return std::nullopt;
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

void migrate(const LegacySelections& sel, Migration& m, bool* found_any) {
    auto feature = [&](const char* package, const char* id) {
        auto f = lookup(sel, package, id);
        if (f) *found_any = true;
        if (f && !f->enabled.has_value()) f.reset();
        return f;
    };

    if (auto f = feature("psx.enhancement.internal-resolution", "internal-resolution")) {
        if (*f->enabled) {
            m.propose("video.internal_resolution", option(*f, "resolution", "4x"));
            m.propose("video.dynamic_resolution_min", option(*f, "minimum"));
            m.propose("video.supersample", option(*f, "supersample"));
            const std::string dyn = option(*f, "dynamic_resolution");
            if (dyn == "on") m.propose("video.dynamic_resolution", "true");
            else if (dyn == "off") m.propose("video.dynamic_resolution", "false");
        } else {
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
        m.propose("video.dithering", dither == "native" ? "on" : dither);
    }
    if (auto f = feature("psx.enhancement.enhanced-audio", "enhanced-audio"); f && *f->enabled)
        m.propose("audio.spu_hq", "true");
    if (auto f = feature("psx.enhancement.pgxp", "pgxp"); f && *f->enabled) {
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
            if (r != f->resources.end()) m.propose("video.post_shader", r->second);
        }
    }
}

}  // namespace

void set_legacy_selection_reader(LegacySelectionReader reader) { g_reader = std::move(reader); }

bool preserve_legacy_player_settings(const std::filesystem::path& settings_path, std::string* error) {
    try {
        toml::value root = toml::table{};
        std::error_code ec;
        if (std::filesystem::exists(settings_path, ec)) {
            const auto u8 = settings_path.u8string();
            try {
                root = CorvantixV4::toml_parse_settings_file(settings_path);
            } catch (const toml::exception&) {
                throw;
            } catch (const CorvantixV4::TomlUntrusted&) {
                // Another user's file is neither migrated nor rewritten; the reader says why.
                return true;
            } catch (const std::runtime_error& e) {
                // A file refused unread (its size or type): the message names it.
                throw std::runtime_error(settings_path.string() + ": " + e.what());
            }
        }
        if (ec) throw std::runtime_error("cannot read " + settings_path.string() + ": " + ec.message());
        const auto& top = root.as_table();
        const auto mark = top.find("legacy_builtin_settings_migrated");
        if (mark != top.end() && mark->second.is_boolean() && mark->second.as_boolean()) return true;

        LegacySelections selections;
        if (g_reader) {
            std::string message;
            if (!g_reader(settings_path.parent_path() / "mods", &selections, &message)) {
                if (error) *error = message;
                return false;
            }
        }
        if (selections.empty()) return true;

        Migration m(root);
        bool found_any = false;
        migrate(selections, m, &found_any);
        if (!found_any && m.added == 0) return true;
        root.as_table()["legacy_builtin_settings_migrated"] = toml::value(true);

        std::ostringstream out;
        out << root;
        cvx::platform::PrivateTemporary tmp;
        tmp.as_configuration(/*read_it=*/true);  // read through the door just above
        std::string why;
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
