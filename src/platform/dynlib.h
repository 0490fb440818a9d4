#pragma once
// Run-time loading of shared libraries (dlopen). Used where a library is optional: the caller
// binds what it finds and falls back to its own code when anything is missing.

#include <string>

namespace cvx::platform {

using LibraryHandle = void*;

// Loads a library by file name with every symbol resolved at once (RTLD_NOW), so a library that
// cannot be completed fails here instead of at a later call. A name without a slash is searched
// only in the dynamic linker's configured places (LD_LIBRARY_PATH, the library cache, the system
// folders), not beside the executable. Returns null on failure
// and, when `error` is given, the loader's message.
LibraryHandle dynlib_open(const char* file_name, std::string* error = nullptr);

// Loads the library open at `fd` (a descriptor the configuration door judged) through
// descriptor_path, so what is loaded is the very file that was judged, not whatever its name
// names by now.
LibraryHandle dynlib_open_descriptor(int fd, std::string* error = nullptr);

// The address of an exported symbol, or null when the library does not export it.
void* dynlib_symbol(LibraryHandle library, const char* name);

// Drops one reference to the library; null is ignored.
void dynlib_close(LibraryHandle library);

// Reads a symbol as a function pointer of the given type.
template <typename Fn>
Fn dynlib_function(LibraryHandle library, const char* name) {
  return reinterpret_cast<Fn>(dynlib_symbol(library, name));
}

}  // namespace cvx::platform
