/*
 * Lists the symbols a shared library exports by parsing its ELF file directly, so none of its code
 * runs. The path version opens the file and hands the descriptor to the parser, which goes from
 * the file header to the section headers, then to the dynamic symbol section and the string table
 * linked to it. Each read passes through one bounds-checked helper.
 */
#include "overlay/overlay_elf.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace cvx_overlay {
namespace {

// Reads the whole block or fails. Comparing size with file_size - off, after off itself is
// checked, avoids a sum that could overflow. The loop handles short reads.
bool read_at(int fd, uint64_t off, void* out, uint64_t size, uint64_t file_size) {
    if (off > file_size || size > file_size - off) return false;
    uint8_t* p = static_cast<uint8_t*>(out);
    while (size > 0) {
        const ssize_t n = ::pread(fd, p, size, static_cast<off_t>(off));
        if (n <= 0) return false;
        p += n;
        off += static_cast<uint64_t>(n);
        size -= static_cast<uint64_t>(n);
    }
    return true;
}

#if defined(__x86_64__)
constexpr uint16_t kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr uint16_t kMachine = EM_AARCH64;
#else
// On other processors no real library matches, so each one is refused.
constexpr uint16_t kMachine = EM_NONE;
#endif

}  // namespace

ElfSymbolsResult elf_dynamic_symbols(int fd, std::vector<std::string>* names) {
    names->clear();
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return ElfSymbolsResult::not_shared_object;
    const uint64_t fsize = static_cast<uint64_t>(st.st_size);
    Elf64_Ehdr eh;
    if (!read_at(fd, 0, &eh, sizeof eh, fsize) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 ||
        eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_ident[EI_DATA] != ELFDATA2LSB || eh.e_type != ET_DYN ||
        eh.e_machine != kMachine || eh.e_shentsize != sizeof(Elf64_Shdr) || eh.e_shnum == 0 || eh.e_shnum > 4096)
        return ElfSymbolsResult::not_shared_object;
    std::vector<Elf64_Shdr> sh(eh.e_shnum);
    if (!read_at(fd, eh.e_shoff, sh.data(), sizeof(Elf64_Shdr) * sh.size(), fsize))
        return ElfSymbolsResult::not_shared_object;
    for (const Elf64_Shdr& s : sh) {
        if (s.sh_type != SHT_DYNSYM) continue;
        if (s.sh_entsize != sizeof(Elf64_Sym) || s.sh_link >= sh.size()) return ElfSymbolsResult::no_dynamic_symbols;
        const Elf64_Shdr& strs = sh[s.sh_link];
        if (strs.sh_type != SHT_STRTAB || strs.sh_size > (64u << 20) || s.sh_size > (64u << 20))
            return ElfSymbolsResult::no_dynamic_symbols;
        // Both sizes were limited to 64 MiB above, so a damaged header cannot demand a huge
        // allocation.
        std::vector<char> str(strs.sh_size);
        std::vector<Elf64_Sym> syms(s.sh_size / sizeof(Elf64_Sym));
        if (!read_at(fd, strs.sh_offset, str.data(), str.size(), fsize) ||
            !read_at(fd, s.sh_offset, syms.data(), syms.size() * sizeof(Elf64_Sym), fsize))
            return ElfSymbolsResult::no_dynamic_symbols;
        for (const Elf64_Sym& y : syms) {
            // Undefined symbols are imports, not exports; the name offset must lie inside the
            // string table.
            if (y.st_shndx == SHN_UNDEF || y.st_name == 0 || y.st_name >= str.size()) continue;
            const unsigned bind = ELF64_ST_BIND(y.st_info);
            if (bind != STB_GLOBAL && bind != STB_WEAK) continue;
            const char* nm = str.data() + y.st_name;
            const size_t max = str.size() - y.st_name;
            const size_t len = strnlen(nm, max);
            if (len == max) continue;  // unterminated name
            names->emplace_back(nm, len);
        }
        return ElfSymbolsResult::ok;
    }
    return ElfSymbolsResult::no_dynamic_symbols;
}

ElfSymbolsResult elf_dynamic_symbols_path(const std::string& path, std::vector<std::string>* names) {
    // O_NOFOLLOW refuses a symbolic link as the last path component, and O_NONBLOCK keeps the open
    // from hanging on a FIFO, which the regular-file test then rejects.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return ElfSymbolsResult::not_shared_object;
    const ElfSymbolsResult r = elf_dynamic_symbols(fd, names);
    ::close(fd);
    return r;
}

}  // namespace cvx_overlay
