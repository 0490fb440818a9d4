#include "base/atomic_write.h"

#include <cerrno>

#include "platform/atomic_file.h"

namespace psx {
namespace {

bool fail(std::string* error, const char* message) {
  if (error != nullptr) *error = message;
  return false;
}

}  // namespace

namespace {

bool write_through_door(const std::filesystem::path& destination, std::string_view data, std::string* error,
                        bool configuration) {
  if (destination.empty() || !destination.has_filename()) {
    return fail(error, "destination has no filename");
  }
  // A private temporary beside it ("<name>.<pid>.<random>.tmp"), so two processes, or two threads
  // of one, never share one and nothing planted at a guessable name is written through. errno
  // is kept across the clean-up, so a caller can name the system's reason.
  cvx::platform::PrivateTemporary t;
  if (configuration) t.as_configuration();
  std::string why;
  if (!t.create(destination.native(), &why) || !t.write(data, &why)) {
    const int err = errno;
    t.discard();
    errno = err;
    return fail(error, "temporary write failed");
  }
  if (!t.commit(true, &why)) {
    if (why.rfind("kept", 0) == 0) return fail(error, "kept as it is");
    return fail(error, why.rfind("rename", 0) == 0 ? "atomic replace failed" : "temporary write failed");
  }
  return true;
}

}  // namespace

bool atomic_write_file(const std::filesystem::path& destination, std::string_view data, std::string* error) {
  return write_through_door(destination, data, error, false);
}

bool atomic_write_config_file(const std::filesystem::path& destination, std::string_view data, std::string* error) {
  return write_through_door(destination, data, error, true);
}

}  // namespace psx
