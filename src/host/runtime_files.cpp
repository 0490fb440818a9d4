/*
 * Locates the files a start needs, reads and rewrites the small text files that steer it, and
 * prepares the guard on the game's code. exe_dir_from_argv is the anchor: sidecars, relative names
 * and upward searches begin at the folder it gives. Game configurations pass through
 * take_candidate, which turns the config door's outcomes into "stop here" or "look further".
 * arm_text_image_guard then picks the local executable or the disc's as reference image. Failures
 * come back as empty paths, false or a fallback value, so callers test the result.
 */
#include "host/runtime_files.h"
#include "base/atomic_write.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <system_error>

#include "core/game_dispatch.h"
#include "disc/disc_boot_image.h"
#include "host/cmdline.h"
#include "base/host_paths.h"
#include "machine/dirty_ram.h"
#include "platform/config_door.h"
#include "platform/env.h"
#include "platform/process_info.h"
#include "platform/regular_file.h"
#include "platform/trusted_file.h"

namespace fs = std::filesystem;

namespace CorvantixV4 {

namespace {

// The running program's path as the kernel reports it; the buffer size matches what the other
// platform allows, and a longer path is treated as unavailable rather than cut.
constexpr std::size_t kModulePathCapacity = 1040;

// Any status but ok gives an empty path, which exe_dir_from_argv and program_config_name read as
// "unknown" and answer with their next source.
fs::path module_path() {
    const cvx::platform::ExecutablePath e = cvx::platform::executable_path(kModulePathCapacity);
    if (e.status != cvx::platform::ExecutablePathStatus::ok || e.path.empty()) return {};
    return fs::path(e.path);
}

// The path is made absolute first because a bare name such as "game" has an empty parent. An error
// gives an empty path, so the caller moves on.
fs::path parent_of_absolute(const fs::path& p) {
    std::error_code ec;
    const fs::path a = host_absolute(p, ec);
    return ec ? fs::path() : a.parent_path();
}

// fs::status follows links, so a link to nothing counts as absent. The type none means the query
// itself failed, and that counts as absent too.
bool entry_exists(const fs::path& p) {
    std::error_code ec;
    const fs::file_status st = fs::status(p, ec);
    return st.type() != fs::file_type::not_found && st.type() != fs::file_type::none;
}

// For files already found: when the absolute form cannot be made, the given path is still usable
// and is kept.
fs::path absolute_or_self(const fs::path& p) {
    std::error_code ec;
    const fs::path a = host_absolute(p, ec);
    return ec ? p : a;
}

}  // namespace

// Each source is tried only while dir is still empty. The closing "." matters to sidecar_cfg_path,
// which appends a name without testing the folder.
fs::path exe_dir_from_argv(const char* argv0) {
    fs::path dir;
    if (const fs::path m = module_path(); !m.empty()) dir = m.parent_path();
    if (dir.empty()) {
        if (auto app = cvx::platform::env_get("APPIMAGE"); app && !app->empty()) dir = parent_of_absolute(*app);
    }
    if (dir.empty() && argv0 && *argv0) dir = parent_of_absolute(argv0);
    return dir.empty() ? fs::path(".") : dir;
}

std::string game_config_name_of_program(const fs::path& program) { return program.stem().string(); }

// An empty result is allowed: find_game_config_from then skips the program's own file and looks
// for game.toml alone.
std::string program_config_name(const char* argv0) {
    if (const fs::path m = module_path(); !m.empty()) return game_config_name_of_program(m);
    if (!argv0 || !*argv0) return {};
    const fs::path a(argv0);
    return a.extension() == ".exe" ? a.stem().string() : a.filename().string();
}

fs::path find_upward(const fs::path& start, const fs::path& name) {
    std::error_code ec;
    fs::path dir = host_absolute(start, ec);
    // A successful current_path clears ec, so the test after it sees only a failure of this
    // fallback.
    if (ec) dir = fs::current_path(ec);
    if (ec) return {};
    if (!fs::is_directory(dir, ec)) dir = dir.parent_path();
    for (;;) {
        if (entry_exists(dir / name)) return dir;
        // The parent of a root is the root itself, and a relative path runs out to empty; either
        // ends the walk, which would otherwise never stop. From /a/b the folders tried are /a/b,
        // /a and /.
        const fs::path up = dir.parent_path();
        if (up.empty() || up == dir) return {};
        dir = up;
    }
}

fs::path resolve_existing_runtime_path(const char* name, const char* argv0) {
    if (!name || !*name) return {};
    const fs::path n(name);
    if (host_path_is_absolute(n)) return entry_exists(n) ? absolute_or_self(n) : fs::path();
    const fs::path dir = exe_dir_from_argv(argv0);
    if (entry_exists(dir / n)) return absolute_or_self(dir / n);
    // find_upward answers with the folder, not the file, so the name is joined on again below.
    const fs::path found = find_upward(dir, n);
    return found.empty() ? fs::path() : absolute_or_self(found / n);
}

namespace {

// Unlike entry_exists this does not follow links, so a link to nothing still goes to the door for
// its verdict instead of being passed over here.
bool entry_or_link_exists(const fs::path& p) {
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(p, ec);
    return st.type() != fs::file_type::not_found && st.type() != fs::file_type::none;
}

// One candidate through the door: true when the search ends at it (taken, or there but not
// readable, which the loader reports); a refused one is named in `refused`.
bool take_candidate(const fs::path& candidate, std::vector<std::string>* refused, TakenConfig* taken) {
    if (!entry_or_link_exists(candidate)) return false;
    cvx::platform::ConfigFile f = cvx::platform::read_config_file(
        candidate.string(), cvx::platform::text_file_limit(cvx::platform::TextFileKind::kToml));
    switch (f.status) {
    case cvx::platform::ConfigOpen::kMissing: return false;
    case cvx::platform::ConfigOpen::kRefused:
        if (refused) refused->push_back(candidate.string() + " (" + f.why + ")");
        return false;
    case cvx::platform::ConfigOpen::kOk:
        if (taken) taken->text.swap(f.text);
        break;
    // A file that is there but unreadable ends the search with its reason, so a configuration
    // further up does not quietly take its place.
    case cvx::platform::ConfigOpen::kFailed:
        if (taken) taken->failure = f.why;
        break;
    }
    return true;
}

}  // namespace

fs::path find_trusted_config_upward(const fs::path& folder, const fs::path& name, std::vector<std::string>* refused,
                                    TakenConfig* taken) {
    std::error_code ec;
    fs::path dir = host_absolute(folder, ec);
    // There is no fallback to the working folder here, unlike in find_upward: a folder that cannot
    // be made absolute ends the search.
    if (ec) return {};
    for (;;) {
        const fs::path candidate = (dir / name).lexically_normal();
        // The path checked is the very path returned. taken->path stays untouched in the searches;
        // only take_config_file fills it.
        if (take_candidate(candidate, refused, taken)) return candidate;
        const fs::path up = dir.parent_path();
        if (up.empty() || up == dir) return {};
        dir = up;
    }
}

// For "mygame" in /opt/g the order is /opt/g/mygame.game.toml, /opt/g/game.toml, /opt/game.toml,
// /game.toml. A refused file lets the search go on; an unreadable one ends it.
fs::path find_game_config_from(const fs::path& program_dir, const std::string& program_name,
                               std::vector<std::string>* refused, TakenConfig* taken) {
    if (!program_name.empty()) {
        const fs::path own = absolute_or_self(program_dir / (program_name + ".game.toml"));
        if (take_candidate(own, refused, taken)) return own;
    }
    return find_trusted_config_upward(program_dir, "game.toml", refused, taken);
}

TakenConfig take_config_file(const fs::path& path, std::vector<std::string>* refused) {
    TakenConfig t;
    // The path is also set for a file that could not be read, so callers must look at failure
    // before they use the text.
    if (take_candidate(path, refused, &t)) t.path = path;
    return t;
}

bool read_config_text(const fs::path& path, cvx::platform::TextFileKind kind, std::string* text) {
    cvx::platform::ConfigFile f = cvx::platform::read_config_file(path.string(), cvx::platform::text_file_limit(kind));
    switch (f.status) {
    case cvx::platform::ConfigOpen::kOk: text->swap(f.text); return true;
    case cvx::platform::ConfigOpen::kMissing: break;
    case cvx::platform::ConfigOpen::kRefused: cvx::platform::say_config_refused(path.string(), f.why); break;
    case cvx::platform::ConfigOpen::kFailed:
        std::fprintf(stderr, "corvantix: %s: %s\n", path.string().c_str(), f.why.c_str());
        break;
    }
    // Every false answer leaves the text empty, so nothing from an earlier read survives in the
    // caller's string.
    text->clear();
    return false;
}

fs::path sidecar_cfg_path(const char* argv0, const char* name) { return exe_dir_from_argv(argv0) / (name ? name : ""); }

fs::path anchor_on_exe_dir(const char* argv0, const fs::path& path) {
    if (path.empty() || host_path_is_absolute(path)) return path;
    try {
        // Resolving may throw a filesystem error; the plain join in the handler still gives the
        // caller a path under the folder.
        return host_resolve(exe_dir_from_argv(argv0), path);
    } catch (const fs::filesystem_error&) {
        return exe_dir_from_argv(argv0) / path;
    }
}

fs::path anchor_card_path(const char* argv0, const fs::path& path) {
    if (path.empty() || host_path_is_absolute(path)) return path;
    // The normalising works on the text alone, so "cards/../a.mcd" loses its detour even when no
    // such file exists yet.
    return anchor_on_exe_dir(argv0, path).lexically_normal();
}

fs::path read_cached_path(const char* argv0, const char* name) {
    std::string text;
    if (!read_config_text(sidecar_cfg_path(argv0, name), cvx::platform::TextFileKind::kPathFile, &text)) return {};
    // Without a line end find gives npos and substr takes the whole text. The loop after it drops
    // the '\r' left by a "\r\n" ending.
    std::string line = text.substr(0, text.find('\n'));
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (line.empty()) return {};
    return anchor_on_exe_dir(argv0, fs::path(line));
}

void write_cached_path(const char* argv0, const char* name, const fs::path& path) {
    // The sidecar is the player's file: it is replaced in one move (never truncated in place),
    // so an interrupted write leaves the previous path intact. An empty path empties the file.
    const fs::path dir = exe_dir_from_argv(argv0);
    fs::path stored = path;
    // A path inside the folder is stored relative, and read_cached_path anchors it there again, so
    // it still resolves after the whole folder has moved.
    if (host_path_is_absolute(path) && !dir.empty()) {
        std::error_code ec1, ec2;
        // Both sides have their links resolved before they are compared, and weakly_canonical
        // accepts a path whose last parts do not exist.
        const fs::path cp = fs::weakly_canonical(path, ec1);
        const fs::path cd = fs::weakly_canonical(dir, ec2);
        if (!ec1 && !ec2) {
            const fs::path rel = cp.lexically_relative(cd);
            // With the folder /opt/g, /opt/g/discs/a.cue is stored as discs/a.cue, while
            // /opt/other/a.cue becomes ../other/a.cue, begins with ".." and is kept as given.
            if (!rel.empty() && !rel.is_absolute() && rel.begin()->string() != "..") stored = rel;
        }
    }
    std::string text = stored.string();
    for (char& c : text)
        if (c == '\\') c = '/';
    if (!text.empty()) text += '\n';
    // A sidecar the start did not take is kept by the write door (said once); the path lasts for
    // the run, given to this run's later readers of the sidecar.
    (void)psx::atomic_write_config_file(dir / (name ? name : ""), text, nullptr);
}

bool pick_runtime_file(const char* title, const char* option, fs::path* out) {
    (void)out;
    std::fprintf(stderr,
                 "corvantix: headless — cannot prompt for '%s'.\n  Supply it on the command line:  %s <path>   (or "
                 "set it in game.toml).\n",
                 title ? title : "", option ? option : "");
    std::fflush(stderr);
    return false;
}

bool start_is_interactive(bool launcher_requested, bool launcher_off, bool skip_reason) {
    if (g_headless || g_hidden_window) return false;
    if (launcher_requested) return true;
    if (launcher_off) return false;
    return !cvx::platform::env_get("PSX_NO_LAUNCHER").has_value() && !skip_reason;
}

std::string trim_copy(const std::string& text) {
    // The second loop stops at b, so text of blanks alone gives an empty string. The casts are
    // needed because isspace is undefined for negative char values.
    size_t b = 0, e = text.size();
    while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
    return text.substr(b, e - b);
}

uint32_t env_uint_or(const char* name, uint32_t fallback) {
    const auto v = cvx::platform::env_get(name);
    if (!v || v->empty()) return fallback;
    // Out-of-range or malformed text keeps the default rather than becoming a wrapped address.
    return cvx::platform::parse_u32(*v, cvx::platform::NumberNotation::c_notation).value_or(fallback);
}

std::string region_label_from_serial(const std::string& serial) {
    if (serial.size() <= 2) return {};
    // "slus_012.34" is cut to "slus", raised to "SLUS" and labelled "(USA)". Only "LSP" is matched
    // on three letters.
    std::string up = serial.substr(0, 4);
    for (char& c : up) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (up == "SCUS" || up == "SLUS" || up.compare(0, 3, "LSP") == 0) return "(USA)";
    if (up == "SCES" || up == "SLES") return "(Europe)";
    if (up == "SCPS" || up == "SLPS" || up == "SLPM") return "(Japan)";
    return {};
}

namespace {

void note_text_source_image(const uint8_t* image, uint32_t phys, uint32_t length, const char* label) {
    uint32_t count = 0, base = 0, size = 0;
    const uint32_t* crcs = psx_game_source_page_crc32(&count, &base, &size);
    // Without recorded page checksums there is nothing to compare with, and no message is printed.
    if (!crcs || count == 0) return;
    uint32_t first = 0;
    const int differ = dirty_ram_text_note_source_image(image, phys, length, crcs, count, base, size, &first);
    // Setting the top bit prints the page as a KSEG0 address: 0x00010000 appears as 0x80010000.
    if (differ > 0)
        std::printf("corvantix: text image guard: %u page(s) of the %s differ from the executable this build was "
                    "generated from (first 0x%08X); code on those pages runs from RAM\n",
                    static_cast<unsigned>(differ), label, first | 0x80000000u);
}

}  // namespace

void arm_text_image_guard(const fs::path& local_exe, uint32_t load_address, const std::string& disc_path) {
    uint32_t disc_len = 0;
    std::string boot_name;
    // Read even when a local executable gets registered, because the comparison prefers the
    // mounted disc's image. The buffer must end up either freed or with the guard.
    uint8_t* disc_image = disc_path.empty()
                              ? nullptr
                              : psx_read_disc_boot_image(local_exe.string(), disc_path, &disc_len, &boot_name, nullptr,
                                                         nullptr);
    // Dropping the top three bits gives the physical address: 0x80010000 becomes 0x00010000.
    const uint32_t phys = load_address & 0x1FFFFFFFu;
    if (!local_exe.empty()) {
        // Only a regular file is opened: a FIFO under the name would hold the start.
        std::ifstream in;
        if (cvx::platform::probe_regular_file(local_exe.string()) == cvx::platform::RegularFileStatus::kRegular)
            in.open(local_exe, std::ios::binary | std::ios::ate);
        // Opened at its end, the stream's position is the file size. A stream that was not opened
        // gives -1 and a failed open 0, and both fail the next test.
        const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : 0;
        // The first 2048 bytes are the executable's header and are left out: a file of 67584 bytes
        // gives 65536 bytes of text. The upper bound also keeps the cast below from cutting the
        // length.
        if (size > 2048 && size - 2048 <= static_cast<std::streamoff>(kPsxDiscBootMaxBytes)) {
            const uint32_t len = static_cast<uint32_t>(size - 2048);
            uint8_t* buf = static_cast<uint8_t*>(std::malloc(len));
            in.seekg(2048);
            if (buf && in.read(reinterpret_cast<char*>(buf), len)) {
                dirty_ram_register_text_image(phys, buf, len);  // the guard keeps it for the session
                std::printf("corvantix: text image guard armed (0x%08X..0x%08X, local EXE)\n", load_address,
                            load_address + len);
                if (disc_image)
                    note_text_source_image(disc_image, phys, disc_len, "mounted disc's boot executable");
                else
                    note_text_source_image(buf, phys, len, "local boot executable");
                // The guard holds buf here, so the disc's image served only for the comparison and
                // is released.
                std::free(disc_image);
                return;
            }
            // A failed allocation or a short read lands here and falls through to the disc's
            // image.
            std::free(buf);
        }
    }
    if (disc_image) {
        // On this path the guard gets the disc's image itself, so it must not be freed afterwards.
        dirty_ram_register_text_image(phys, disc_image, disc_len);
        std::printf("corvantix: text image guard armed (0x%08X..0x%08X, disc %s)\n", load_address,
                    load_address + disc_len, boot_name.c_str());
        note_text_source_image(disc_image, phys, disc_len, "mounted disc's boot executable");
        return;
    }
    std::printf("corvantix: WARNING: text image guard NOT armed (no local EXE, no disc boot EXE) — no statically "
                "compiled game function will run; the game's own code is interpreted\n");
}

}  // namespace CorvantixV4
