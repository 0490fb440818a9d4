#include "support/program_run.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fs = std::filesystem;

namespace cvx_test {

std::string program_exe() {
    const char* e = std::getenv("CORVANTIX_EXE");
    return e && *e ? e : CVX_BINARY_DIR "/src/corvantix";
}

std::string shell_quote(const fs::path& p) { return "'" + p.string() + "'"; }

fs::path install_program(const fs::path& dir) {
    fs::create_directories(dir);
    fs::copy_file(program_exe(), dir / "corvantix", fs::copy_options::overwrite_existing);
    fs::permissions(dir / "corvantix", fs::perms::owner_all, fs::perm_options::add);
    return dir / "corvantix";
}

bool contains(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

fs::path slot_file_in(const fs::path& dir, int slot, const std::string& ext) {
    char tail[32];
    if (slot < 0) std::snprintf(tail, sizeof tail, "_quick.%s", ext.c_str());
    else std::snprintf(tail, sizeof tail, "_slot%02d.%s", slot, ext.c_str());
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind("state_", 0) == 0 && name.size() > std::strlen(tail) &&
            name.compare(name.size() - std::strlen(tail), std::string::npos, tail) == 0)
            return it->path();
    }
    return {};
}

}  // namespace cvx_test
