#include "platform/dynlib.h"

#include <dlfcn.h>

#include "platform/trusted_file.h"

namespace cvx::platform {

LibraryHandle dynlib_open(const char* file_name, std::string* error) {
  if (file_name == nullptr || file_name[0] == '\0') {
    if (error != nullptr) *error = "no library name";
    return nullptr;
  }
  // RTLD_LOCAL: the library's symbols must not start satisfying lookups of libraries loaded
  // later, which would make the process's behaviour depend on load order.
  LibraryHandle handle = ::dlopen(file_name, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr && error != nullptr) {
    const char* message = ::dlerror();
    *error = message != nullptr ? message : "dlopen failed";
  }
  return handle;
}

LibraryHandle dynlib_open_descriptor(int fd, std::string* error) {
  if (fd < 0) {
    if (error != nullptr) *error = "no library";
    return nullptr;
  }
  return dynlib_open(descriptor_path(fd).c_str(), error);
}

void* dynlib_symbol(LibraryHandle library, const char* name) {
  if (library == nullptr || name == nullptr) return nullptr;
  return ::dlsym(library, name);
}

void dynlib_close(LibraryHandle library) {
  if (library != nullptr) ::dlclose(library);
}

}  // namespace cvx::platform
