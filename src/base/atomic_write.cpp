#include "base/atomic_write.h"

#include <cerrno>

#include "platform/atomic_file.h"
#include "platform/process_info.h"

namespace psx {
namespace {

bool fail(std::string* error, const char* message) {
  if (error != nullptr) *error = message;
  return false;
}

}  // namespace

bool atomic_write_file(const std::filesystem::path& destination, std::string_view data,
                       std::string* error) {
  if (destination.empty() || !destination.has_filename()) {
    return fail(error, "destination has no filename");
  }
  const std::string target = destination.native();
  const std::string temporary =
      target + "." + std::to_string(cvx::platform::current_process_id()) + ".tmp";

  // errno is kept across the clean-up, so a caller can name the system's reason.
  if (!cvx::platform::write_file_synced(temporary, data, nullptr)) {
    const int err = errno;
    cvx::platform::remove_file(temporary);
    errno = err;
    return fail(error, "temporary write failed");
  }
  if (!cvx::platform::replace_file_synced(temporary, target, nullptr)) {
    const int err = errno;
    cvx::platform::remove_file(temporary);
    errno = err;
    return fail(error, "atomic replace failed");
  }
  return true;
}

}  // namespace psx
