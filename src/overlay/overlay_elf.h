/* The dynamic symbols a shared object defines, read from its file without loading it: the
 * export walk of a shard library and the cache's ABI preflight. */
#ifndef CVX_OVERLAY_OVERLAY_ELF_H
#define CVX_OVERLAY_OVERLAY_ELF_H

#include <string>
#include <vector>

namespace cvx_overlay {

enum class ElfSymbolsResult { ok, not_shared_object, no_dynamic_symbols };

/* Defined symbols of the dynamic symbol table, in table order. Only a 64-bit little-endian
 * shared object for this machine is read; every offset and size is checked against the file. */
ElfSymbolsResult elf_dynamic_symbols(int fd, std::vector<std::string>* names);
ElfSymbolsResult elf_dynamic_symbols_path(const std::string& path, std::vector<std::string>* names);

}  // namespace cvx_overlay

#endif
