/*
 * Resolves a path or an open descriptor through cvx::platform and, for C callers, copies the
 * result into their buffer or returns 0.
 */
#include "overlay/overlay_path_canon.h"

#include <cstring>

#include "platform/trusted_file.h"

namespace {
int copy_out(const std::string& s, char* out, uint32_t size) {
    // A four-character path needs a size of at least 5; one that does not fit is refused whole,
    // not cut.
    if (!out || size < 2 || s.size() + 1 > size) return 0;
    std::memcpy(out, s.c_str(), s.size() + 1);
    return 1;
}
}  // namespace

bool overlay_path_canonical(const std::string& path, std::string* out) {
    return cvx::platform::canonical_path(path, out);
}

extern "C" {

int overlay_path_canonicalize(const char* path, char* out, uint32_t out_size) {
    std::string c;
    if (!path || !*path || !cvx::platform::canonical_path(path, &c)) return 0;
    return copy_out(c, out, out_size);
}

int overlay_path_canonicalize_handle(int fd, char* out, uint32_t out_size) {
    std::string c;
    if (fd < 0 || !cvx::platform::canonical_path_of_fd(fd, &c)) return 0;
    return copy_out(c, out, out_size);
}

}  // extern "C"
