/*
 * Finds the executable under test, copies it into a private folder and locates the state files a
 * run leaves. program_as_built takes a folder from private_root, fills it through install_program
 * and holds the result in a function-level static, so later calls in the process reuse one copy.
 * private_root relies on strays_above to turn down a base that has configuration files in it or
 * above it. A failed copy of the executable throws, while the searches collect errors in a code
 * and pass over what they cannot read.
 */
#include "support/program_run.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <stdlib.h>

namespace fs = std::filesystem;

namespace cvx_test {

std::string program_exe() {
    const char* e = std::getenv("CORVANTIX_EXE");
    return e && *e ? e : CVX_BINARY_DIR "/src/corvantix";
}

std::string shell_quote(const fs::path& p) { return "'" + p.string() + "'"; }

fs::path install_program(const fs::path& dir) {
    fs::create_directories(dir);
    const fs::path exe = program_exe();
    fs::copy_file(exe, dir / "corvantix", fs::copy_options::overwrite_existing);
    fs::permissions(dir / "corvantix", fs::perms::owner_all, fs::perm_options::add);
    // Not the whole of mods/: a run of build/src/corvantix in place writes its mods/state.toml there.
    for (const char* beside : {"assets", "mods/bundled"}) {
        std::error_code ec;
        if (fs::is_directory(exe.parent_path() / beside, ec)) {
            // For mods/bundled the folder dir/mods has to exist first, because fs::copy creates
            // only the last folder of its target.
            fs::create_directories((dir / beside).parent_path());
            fs::copy(exe.parent_path() / beside, dir / beside,
                     fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        }
    }
    fs::remove(dir / "assets" / ".made");  // the build's stamp, not a file the program has
    return dir / "corvantix";
}

namespace {
// The folder of program_as_built's copy, removed when the test process ends.
struct BuiltCopy {
    fs::path root, exe;
    BuiltCopy() : root(private_root("cvx_built_")) {
        exe = install_program(root / "bin");
        const fs::path config = fs::path(program_exe()).parent_path() / "game.toml";
        std::error_code ec;
        if (fs::is_regular_file(config, ec)) fs::copy_file(config, root / "bin" / "game.toml", ec);
    }
    ~BuiltCopy() {
        // The error code keeps remove_all from throwing; an exception leaving a destructor would
        // end the process.
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};
}  // namespace

std::string program_as_built() {
    static const BuiltCopy copy;
    return copy.exe.string();
}

// The nearest folder comes first in the result, so front() names the closest file. symlink_status
// does not follow links, so a dangling link counts as found too.
std::vector<fs::path> strays_above(const fs::path& folder) {
    std::vector<fs::path> found;
    std::error_code ec;
    fs::path d = fs::absolute(folder, ec);
    if (ec) d = folder;
    for (;;) {
        for (const char* name : {"game.toml", "settings.toml"})
            if (fs::symlink_status(d / name, ec).type() != fs::file_type::not_found && !ec) found.push_back(d / name);
        // The root folder is its own parent, and a relative path runs out into an empty one;
        // either ends the walk.
        const fs::path up = d.parent_path();
        if (up.empty() || up == d) return found;
        d = up;
    }
}

fs::path private_root(const std::string& prefix) {
    std::vector<fs::path> bases;
    if (const char* r = std::getenv("CVX_TEST_ROOT"); r && *r) bases.emplace_back(r);
    bases.emplace_back(fs::path(CVX_BINARY_DIR) / "test-roots");
    std::error_code ec;
    if (fs::path t = fs::temp_directory_path(ec); !ec) bases.push_back(t);
    std::string refused;
    for (const fs::path& base : bases) {
        fs::create_directories(base, ec);
        // This test decides, not the outcome of create_directories, so a base that already exists
        // is accepted.
        if (!fs::is_directory(base, ec)) {
            refused += " " + base.string() + " (cannot be made);";
            continue;
        }
        const std::vector<fs::path> strays = strays_above(base);
        if (!strays.empty()) {
            refused += " " + base.string() + " (above it: " + strays.front().string() + ");";
            continue;
        }
        // mkdtemp overwrites the six X's in place, so it needs a writable string and the finished
        // name is read back from it.
        std::string templ = (base / (prefix + "XXXXXX")).string();
        if (::mkdtemp(templ.data())) return fs::path(templ);
        refused += " " + base.string() + " (" + std::strerror(errno) + ");";
    }
    throw std::runtime_error("no private folder for the program:" + refused);
}

bool contains(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

// Slot 3 with extension pst matches a name that starts with "state_" and ends in "_slot03.pst"; a
// negative slot looks for "_quick.pst". A folder that cannot be opened gives the empty path. If
// several names match, the unspecified directory order decides.
fs::path slot_file_in(const fs::path& dir, int slot, const std::string& ext) {
    char tail[32];
    if (slot < 0) std::snprintf(tail, sizeof tail, "_quick.%s", ext.c_str());
    else std::snprintf(tail, sizeof tail, "_slot%02d.%s", slot, ext.c_str());
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // The length is tested before the subtraction, which would wrap around for a name shorter
        // than the tail.
        if (name.rfind("state_", 0) == 0 && name.size() > std::strlen(tail) &&
            name.compare(name.size() - std::strlen(tail), std::string::npos, tail) == 0)
            return it->path();
    }
    return {};
}

}  // namespace cvx_test
