#include "host/bios_resolve.h"

#include <cctype>
#include <system_error>

#include "host/host_paths.h"

namespace fs = std::filesystem;

namespace CorvantixV4 {

std::string bios_model_token(const fs::path& p) {
    std::string stem = p.stem().string();
    const size_t dash = stem.rfind('-');
    if (dash != std::string::npos) stem = stem.substr(dash + 1);
    for (char& c : stem)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return stem;
}

namespace {

fs::path scan_folder(const fs::path& folder, const std::string& token) {
    std::error_code ec;
    if (folder.empty() || token.empty() || !fs::is_directory(folder, ec)) return {};
    fs::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code ec2;
        const fs::file_status st = it->symlink_status(ec2);
        bool regular = st.type() == fs::file_type::regular;
        if (st.type() == fs::file_type::symlink || st.type() == fs::file_type::unknown) regular = it->is_regular_file(ec2);
        if (!regular) continue;
        std::string ext = it->path().extension().string();
        for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (ext != ".bin" && ext != ".rom") continue;
        if (bios_model_token(it->path()) == token) return it->path();
    }
    return {};
}

}  // namespace

fs::path resolve_bios_rom(const fs::path& p) {
    if (p.empty()) return p;
    std::error_code ec;
    const fs::file_status st = fs::status(p, ec);
    if (!ec && fs::exists(st) && !fs::is_directory(st)) return p;
    const std::string token = bios_model_token(p);
    const fs::path parent = p.parent_path();
    if (!parent.empty()) {
        fs::path m = scan_folder(parent, token);
        if (!m.empty()) return m;
    }
    fs::path m = scan_folder(parent.empty() ? fs::path("bios") : parent / "bios", token);
    if (!m.empty()) return m;
    return p;
}

bool bios_image_usable(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec) && fs::file_size(p, ec) == 512u * 1024u && !ec;
}

fs::path resolve_bios_for_runtime(const fs::path& configured, const char* argv0) {
    if (configured.empty()) return {};
    std::error_code ec;
    fs::path found = resolve_bios_rom(configured);
    if (fs::is_regular_file(found, ec)) return found;
    if (!host_path_is_absolute(configured) && argv0 && *argv0) {
        std::error_code abs_ec;
        fs::path dir = host_absolute(fs::path(argv0), abs_ec).parent_path();
        while (!abs_ec && !dir.empty()) {
            found = resolve_bios_rom(dir / configured);
            if (fs::is_regular_file(found, ec)) return found;
            const fs::path up = dir.parent_path();
            if (up == dir) break;
            dir = up;
        }
    }
    return {};
}

}  // namespace CorvantixV4
