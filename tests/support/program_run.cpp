#include "support/program_run.h"

#include <cstdlib>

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

}  // namespace cvx_test
