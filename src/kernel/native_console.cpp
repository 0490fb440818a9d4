// The native kernel's console output (printf, puts, putchar, putc, write to descriptor 1), its
// GPU functions (A0:46 to A0:4E) and LoadExec (A0:51).
//
// printf never hands guest text to the host formatter: each conversion is parsed here and the
// host format is assembled from fixed pieces and the validated flag characters only.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dma/dma.h"
#include "machine/dirty_ram.h"
#include "machine/memory.h"
#include "kernel/native_bios_boot.h"
#include "kernel/native_bios_internal.h"
#include "kernel/native_bios_services.h"
#include "kernel/native_kernel_events.h"
#include "machine/psx_cycles.h"
#include "machine/psx_icache.h"
#include "kernel/mod_disc_files.h"

namespace {

inline uint32_t& reg(CPUState* c, int r) { return c->gpr[r]; }

constexpr int64_t kMaxWidth = 0x800000;
// The most one printf call may print (and so hold in host memory); beyond it the call fails.
constexpr int64_t kMaxOutput = 0x100000;
constexpr uint32_t kGp0 = 0x1F801810u, kGp1 = 0x1F801814u;
constexpr uint32_t kCh2Madr = 0x1F8010A0u, kCh2Bcr = 0x1F8010A4u, kCh2Chcr = 0x1F8010A8u;
constexpr uint32_t kDpcr = 0x1F8010F0u, kDicr = 0x1F8010F4u;

void emit(const std::string& s) {
    if (!s.empty()) std::fwrite(s.data(), 1, s.size(), stdout);
    std::fflush(stdout);
}

// The %s body: appends to out; returns the characters produced or -1.
int64_t format_string(CPUState* cpu, uint32_t addr, int64_t width, int64_t precision, bool left, std::string* out) {
    std::string text;
    if (addr == 0) {
        text = "<NULL>";
        if (precision >= 0 && precision <= 5) text.resize(static_cast<size_t>(precision));
    } else {
        if (!nk_in_ram(addr, 1)) return -1;
        const uint32_t room = g_psx_ram_size - nk_ram_offset(addr);
        bool ended = false;
        for (uint32_t i = 0; precision < 0 || i < precision; ++i) {
            if (i >= room) return -1;  // ran off the end of RAM without a terminator
            const uint32_t c = nk_rd8(cpu, addr + i);
            if (c == 0) {
                ended = true;
                break;
            }
            text.push_back(static_cast<char>(c));
        }
        (void)ended;
    }
    const int64_t len = static_cast<int64_t>(text.size());
    const int64_t pad = width > len ? width - len : 0;
    if (!left) out->append(static_cast<size_t>(pad), ' ');
    out->append(text);
    if (left) out->append(static_cast<size_t>(pad), ' ');
    return len + pad;
}

// Reads a decimal number; false on a 32-bit overflow.
bool read_digits(CPUState* cpu, uint32_t* pos, int64_t* value) {
    uint64_t v = 0;
    uint32_t c;
    while ((c = nk_rd8(cpu, *pos)) >= '0' && c <= '9') {
        v = v * 10 + (c - '0');
        if (v > 0xFFFFFFFFull) return false;
        ++*pos;
    }
    *value = static_cast<int64_t>(v);
    return true;
}

int32_t printf_to(CPUState* cpu, std::string* out) {
    const uint32_t fmt = reg(cpu, NK_A0);
    if (!nk_in_ram(fmt, 1)) return -1;
    // The whole format must end before the end of RAM.
    const uint32_t room = g_psx_ram_size - nk_ram_offset(fmt);
    uint32_t flen = 0;
    while (nk_rd8(cpu, fmt + flen) != 0)
        if (++flen >= room) return -1;
    const uint32_t fend = fmt + flen;

    uint32_t argi = 1;
    auto next_arg = [&]() -> uint32_t {
        const uint32_t i = argi++;
        if (i <= 3) return reg(cpu, NK_A0 + static_cast<int>(i));
        return nk_rd32(cpu, reg(cpu, NK_SP) + 4 * i);
    };
    int64_t total = 0;
    uint32_t p = fmt;
    while (p < fend) {
        const uint32_t c = nk_rd8(cpu, p++);
        if (c != '%') {
            out->push_back(static_cast<char>(c));
            ++total;
        } else if (nk_rd8(cpu, p) == '%') {
            ++p;
            out->push_back('%');
            ++total;
        } else {
            std::string flags;
            bool left = false;
            for (;;) {
                const uint32_t f = nk_rd8(cpu, p);
                if (f != '-' && f != '+' && f != ' ' && f != '#' && f != '0') break;
                if (flags.size() == 7) return -1;
                flags.push_back(static_cast<char>(f));
                if (f == '-') left = true;
                ++p;
            }
            int64_t width = 0, precision = -1;
            if (nk_rd8(cpu, p) == '*') {
                ++p;
                const uint32_t w = next_arg();
                if (w == 0x80000000u) return -1;
                const int32_t sw = static_cast<int32_t>(w);
                if (sw < 0) {
                    left = true;
                    flags.push_back('-');
                }
                width = sw < 0 ? -static_cast<int64_t>(sw) : sw;
            } else if (!read_digits(cpu, &p, &width)) {
                return -1;
            }
            // The console's printf also takes flags after the width ("%2-d" is "%-2d").
            for (;;) {
                const uint32_t f = nk_rd8(cpu, p);
                if (f != '-' && f != '+' && f != ' ' && f != '#') break;
                if (flags.size() == 7) return -1;
                flags.push_back(static_cast<char>(f));
                if (f == '-') left = true;
                ++p;
            }
            if (nk_rd8(cpu, p) == '.') {
                ++p;
                if (nk_rd8(cpu, p) == '*') {
                    ++p;
                    const int32_t sp = static_cast<int32_t>(next_arg());
                    precision = sp < 0 ? -1 : sp;
                } else if (!read_digits(cpu, &p, &precision)) {
                    return -1;
                }
            }
            if (width > kMaxWidth || precision > kMaxWidth) return -1;
            // Refused before any padding is built: one call's output stays within kMaxOutput.
            if (static_cast<int64_t>(out->size()) + width > kMaxOutput) return -1;
            int bits = 32;
            if (nk_rd8(cpu, p) == 'h') {
                ++p;
                bits = 16;
                if (nk_rd8(cpu, p) == 'h') {
                    ++p;
                    bits = 8;
                }
            } else if (nk_rd8(cpu, p) == 'l') {
                ++p;
            }
            const uint32_t conv = nk_rd8(cpu, p++);
            if (conv == 's') {
                const int64_t n = format_string(cpu, next_arg(), width, precision, left, out);
                if (n < 0) return -1;
                total += n;
            } else {
                if (!std::strchr("diuoxXcp", static_cast<int>(conv)) || conv == 0) return -1;
                if (static_cast<int64_t>(out->size()) + precision > kMaxOutput) return -1;
                const uint32_t raw = next_arg();
                std::string hostfmt = "%" + flags;
                long long value;
                char conv_out = static_cast<char>(conv);
                bool use_precision = precision >= 0;
                if (conv == 'c') {
                    value = raw & 0xFFu;
                    use_precision = false;
                    hostfmt += "*c";
                } else {
                    if (conv == 'd' || conv == 'i') {
                        value = bits == 8 ? static_cast<int8_t>(raw) : bits == 16 ? static_cast<int16_t>(raw)
                                                                                  : static_cast<int32_t>(raw);
                    } else {
                        value = bits == 8 ? (raw & 0xFFu) : bits == 16 ? (raw & 0xFFFFu) : raw;
                    }
                    if (conv == 'p') {
                        conv_out = 'x';
                        hostfmt += "0";
                        if (width == 0) width = 8;
                    }
                    hostfmt += use_precision ? "*.*ll" : "*ll";
                    hostfmt.push_back(conv_out);
                }
                const int w = static_cast<int>(width), pr = static_cast<int>(precision);
                std::vector<char> buf(static_cast<size_t>(width + (precision > 0 ? precision : 0) + 64));
                int n;
                if (conv == 'c')
                    n = std::snprintf(buf.data(), buf.size(), hostfmt.c_str(), w, static_cast<int>(value));
                else if (use_precision)
                    n = std::snprintf(buf.data(), buf.size(), hostfmt.c_str(), w, pr, value);
                else
                    n = std::snprintf(buf.data(), buf.size(), hostfmt.c_str(), w, value);
                if (n < 0 || static_cast<size_t>(n) >= buf.size()) return -1;
                out->append(buf.data(), static_cast<size_t>(n));
                total += n;
            }
        }
        if (total > kMaxOutput) return -1;
    }
    return static_cast<int32_t>(total);
}

// ---- GPU ----

uint32_t gpustat(CPUState* cpu) { return nk_rd32(cpu, kGp1); }

bool image_args(CPUState* cpu, uint32_t* words, uint32_t* src) {
    const uint64_t w = reg(cpu, NK_A2), h = reg(cpu, NK_A3);
    const uint64_t n = w * h / 2;
    *src = nk_rd32(cpu, reg(cpu, NK_SP) + 16);
    if (n > 0x3FFFFFFFu) return false;
    *words = static_cast<uint32_t>(n);
    return nk_in_ram(*src, 4 * *words) != 0;
}

void image_header(CPUState* cpu) {
    const uint32_t x = reg(cpu, NK_A0), y = reg(cpu, NK_A1), w = reg(cpu, NK_A2), h = reg(cpu, NK_A3);
    nk_wr32(cpu, kGp0, 0xA0000000u);
    nk_wr32(cpu, kGp0, (y << 16) | (x & 0xFFFFu));
    nk_wr32(cpu, kGp0, (h << 16) | (w & 0xFFFFu));
}

// ---- LoadExec ----

// KUSEG, KSEG0 or KSEG1, in RAM for the span, and above the kernel's first 64 KiB.
bool user_span(uint32_t addr, uint32_t len) {
    const bool seg = (addr >> 29) == 5u || (addr & 0x60000000u) == 0;
    return seg && nk_in_ram(addr, len) && nk_ram_offset(addr) >= 0x10000u;
}

uint32_t le32(const std::vector<uint8_t>& b, size_t off) {
    return static_cast<uint32_t>(b[off]) | (static_cast<uint32_t>(b[off + 1]) << 8) |
           (static_cast<uint32_t>(b[off + 2]) << 16) | (static_cast<uint32_t>(b[off + 3]) << 24);
}

// "cdrom:\DIR\FILE.EXE;1" -> "DIR/FILE.EXE"; empty when refused.
std::string exec_path(CPUState* cpu, uint32_t addr) {
    std::string name;
    if (!nk_in_ram(addr, 1)) return {};
    const uint32_t room = g_psx_ram_size - nk_ram_offset(addr);
    for (uint32_t i = 0;; ++i) {
        if (i >= room || i > 255) return {};
        const uint32_t c = nk_rd8(cpu, addr + i);
        if (c == 0) break;
        name.push_back(static_cast<char>(c));
    }
    if (name.size() <= 6 || name.size() > 255) return {};
    for (size_t i = 0; i < 5; ++i)
        if ((name[i] | 0x20) != "cdrom"[i]) return {};
    if (name[5] != ':') return {};
    size_t i = 6;
    while (i < name.size() && (name[i] == '\\' || name[i] == '/')) ++i;
    std::string path = name.substr(i);
    if (path.empty()) return {};
    for (char& c : path)
        if (c == '\\') c = '/';
    const size_t semi = path.find(';');
    if (semi != std::string::npos) {
        if (path.compare(semi, std::string::npos, ";1") != 0) return {};
        path.resize(semi);
    }
    if (path.empty()) return {};
    // Walking out of the disc's root is never a file the guest can mean.
    size_t start = 0;
    for (;;) {
        const size_t slash = path.find('/', start);
        const std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part == "." || part == ".." || part.empty()) return {};
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return path;
}

}  // namespace

int nk_console_string(CPUState* cpu, uint32_t addr, int64_t width, int64_t precision, int left) {
    std::string out;
    const int64_t n = format_string(cpu, addr, width, precision, left != 0, &out);
    if (n < 0) return -1;
    emit(out);
    return static_cast<int>(n);
}

int nk_console_printf(CPUState* cpu) {
    std::string out;
    const int32_t n = printf_to(cpu, &out);
    if (n < 0) return -1;
    emit(out);
    return n;
}

int nk_service_console(CPUState* cpu, uint32_t vector, uint32_t fn) {
    uint32_t& v0 = reg(cpu, NK_V0);
    const uint32_t a0 = reg(cpu, NK_A0);
    if (vector == 0xA0 && fn == 0x3F) {
        const int n = nk_console_printf(cpu);
        if (n < 0) return 0;
        v0 = static_cast<uint32_t>(n);
    } else if ((vector == 0xA0 && fn == 0x03) || (vector == 0xB0 && fn == 0x35)) {
        const uint32_t buf = reg(cpu, NK_A1), len = reg(cpu, NK_A2);
        if (a0 != 1 || (len != 0 && !nk_in_ram(buf, len))) return 0;
        uint32_t done = 0;
        bool error = false;
        char piece[256];
        while (done < len) {
            const uint32_t n = len - done < 256 ? len - done : 256;
            for (uint32_t i = 0; i < n; ++i) piece[i] = static_cast<char>(nk_rd8(cpu, buf + done + i));
            const size_t w = std::fwrite(piece, 1, n, stdout);
            done += static_cast<uint32_t>(w);
            if (w < n) {
                error = true;
                break;
            }
        }
        std::fflush(stdout);
        v0 = (done == 0 && error && std::ferror(stdout)) ? 0xFFFFFFFFu : done;
    } else if ((vector == 0xB0 && (fn == 0x3B || fn == 0x3D)) || (vector == 0xA0 && (fn == 0x09 || fn == 0x3C))) {
        // putc(ch, fd) and putchar(ch), in both tables
        if ((fn == 0x3B || fn == 0x09) && reg(cpu, NK_A1) != 1) return 0;
        std::fputc(static_cast<int>(a0 & 0xFFu), stdout);
        std::fflush(stdout);
    } else if ((vector == 0xB0 && fn == 0x3F) || (vector == 0xA0 && fn == 0x3E)) {  // puts
        if (nk_console_string(cpu, a0, 0, -1, 0) < 0) return 0;
    } else if ((vector == 0xA0 && (fn == 0x08 || fn == 0x3B)) || (vector == 0xB0 && (fn == 0x3A || fn == 0x3C))) {
        // getc(fd) and getchar(). The console's text input has nothing to read: the retail
        // console has no keyboard on it, and input from outside the guest would make replays
        // and netplay peers diverge. No character: -1, as at the end of a file.
        v0 = 0xFFFFFFFFu;
    } else if ((vector == 0xA0 && fn == 0x3D) || (vector == 0xB0 && fn == 0x3E)) {
        // gets(buffer): the line ends at once (no input, see getc); the buffer, an empty string.
        if (!nk_in_ram(a0, 1)) return 0;
        nk_wr8(cpu, a0, 0);
        v0 = a0;
    } else {
        return 0;
    }
    nk_charge(32);
    return 1;
}

int nk_gpu_sync(CPUState* cpu) {
    uint32_t stat = gpustat(cpu);
    if ((stat & 0x60000000u) == 0) return (stat >> 28) & 1u;
    while (nk_rd32(cpu, kCh2Chcr) & 0x01000000u) {
        const uint32_t c = dma_cycles_to_internal_event(1u << 3);
        if (c == 0xFFFFFFFFu) return 0;
        psx_advance_cycles(c ? c : 1);
    }
    stat = gpustat(cpu);
    if (!(stat & (1u << 26))) return 0;
    nk_wr32(cpu, kGp1, 0x04000000u);
    return 1;
}

int nk_service_gpu(CPUState* cpu, uint32_t fn) {
    const uint32_t a0 = reg(cpu, NK_A0), a1 = reg(cpu, NK_A1);
    uint32_t& v0 = reg(cpu, NK_V0);
    switch (fn) {
    case 0x46: {
        uint32_t words, src;
        if (!image_args(cpu, &words, &src) || !(gpustat(cpu) & (1u << 26))) return 0;
        image_header(cpu);
        for (uint32_t i = 0; i < words; ++i) nk_wr32(cpu, kGp0, nk_rd32(cpu, src + 4 * i));
        break;
    }
    case 0x47: {
        uint32_t words, src;
        if (!image_args(cpu, &words, &src) || !nk_gpu_sync(cpu)) return 0;
        image_header(cpu);
        nk_wr32(cpu, kGp1, 0x04000002u);
        nk_wr32(cpu, kDpcr, nk_rd32(cpu, kDpcr) | 0x800u);
        nk_wr32(cpu, kCh2Madr, src);
        nk_wr32(cpu, kCh2Bcr, (((reg(cpu, NK_A2) * reg(cpu, NK_A3)) >> 5) << 16) | 0x10u);
        nk_wr32(cpu, kCh2Chcr, 0x01000201u);
        break;
    }
    case 0x48: nk_wr32(cpu, kGp1, a0); break;
    case 0x49:
        nk_gpu_sync(cpu);
        nk_wr32(cpu, kGp0, a0);
        v0 = 0;
        break;
    case 0x4A:
        if (nk_gpu_sync(cpu) != 1 || a1 > 0x3FFFFFFFu || !nk_in_ram(a0, 4 * a1)) return 0;
        for (uint32_t i = 0; i < a1; ++i) nk_wr32(cpu, kGp0, nk_rd32(cpu, a0 + 4 * i));
        break;
    case 0x4B:
        nk_gpu_sync(cpu);
        nk_wr32(cpu, kGp1, 0x04000002u);
        nk_wr32(cpu, kDicr, 0);
        nk_wr32(cpu, kDpcr, nk_rd32(cpu, kDpcr) | 0x800u);
        nk_wr32(cpu, kCh2Madr, a0);
        nk_wr32(cpu, kCh2Bcr, 0);
        nk_wr32(cpu, kCh2Chcr, 0x01000401u);
        break;
    case 0x4C:
        nk_wr32(cpu, kCh2Chcr, 0x401u);
        nk_wr32(cpu, kGp1, 0x04000000u);
        nk_wr32(cpu, kGp1, 0x02000000u);
        nk_wr32(cpu, kGp1, 0x01000000u);
        break;
    case 0x4D: v0 = gpustat(cpu); break;
    case 0x4E:
        nk_gpu_sync(cpu);
        v0 = 0;
        break;
    default: return 0;
    }
    nk_charge(32);
    return 1;
}

namespace {

// A PS-X EXE from the disc: the file and the header words LoadExec, Load and Exec use.
struct DiscExe {
    std::vector<uint8_t> file;
    uint32_t pc = 0, gp = 0, text = 0, text_size = 0, bss = 0, bss_size = 0;
};

// Reads and checks the executable named at `name` ("cdrom:\\..."): false when the name is
// refused, the file is missing or its header does not describe a program RAM can hold.
bool read_disc_exe(CPUState* cpu, uint32_t name, DiscExe* e) {
    const std::string path = exec_path(cpu, name);
    if (path.empty()) return false;
    uint32_t size = 0;
    if (!psx_mod_read_disc_file(path.c_str(), nullptr, 0, &size)) return false;
    if (size < 2048 || size - 2048 > g_psx_ram_size) return false;
    e->file.resize(size);
    uint32_t got = 0;
    if (!psx_mod_read_disc_file(path.c_str(), e->file.data(), size, &got) || got != size) return false;
    if (std::memcmp(e->file.data(), "PS-X EXE", 8) != 0) return false;
    e->pc = le32(e->file, 0x10);
    e->gp = le32(e->file, 0x14);
    e->text = le32(e->file, 0x18);
    e->text_size = le32(e->file, 0x1C);
    e->bss = le32(e->file, 0x28);
    e->bss_size = le32(e->file, 0x2C);
    if ((e->pc & 3u) || (e->text & 3u) || e->text_size <= 3 || e->text_size > size - 2048) return false;
    if (!user_span(e->text, e->text_size) || !user_span(e->pc, 4)) return false;
    const uint32_t pc_off = nk_ram_offset(e->pc), text_off = nk_ram_offset(e->text);
    if (pc_off < text_off || pc_off - text_off > e->text_size - 4) return false;
    return e->bss_size == 0 || user_span(e->bss, e->bss_size);
}

// The program's text copied to its place: code now, as if a DMA had brought it in.
void place_disc_exe(CPUState* cpu, const DiscExe& e) {
    uint32_t i = 0;
    for (; e.text_size - i >= 4; i += 4) nk_wr32(cpu, e.text + i, le32(e.file, 2048 + i));
    for (; i < e.text_size; ++i) nk_wr8(cpu, e.text + i, e.file[2048 + i]);
    dirty_ram_executable_loaded(e.text, e.text_size);
    psx_icache_reset();
}

// The stack top LoadExec and Exec give the program (0: keep the caller's), or false when it
// cannot be one.
bool program_stack(uint32_t base, uint32_t size, uint32_t* stack) {
    *stack = 0;
    if (base == 0) return true;
    if (size > 0xFFFFFFFFu - base) return false;
    *stack = base + size;
    return (*stack & 3u) == 0 && *stack >= 4 && user_span(*stack - 4, 4);
}

// The executable header the console's Load and LoadTest hand back: the file's words from 10h
// (pc0, gp0, text, data, bss and stack address and size), 3Ch bytes with Exec's save area.
constexpr uint32_t kExecHeaderBytes = 0x3Cu;
constexpr uint32_t kExecSaved = 0x28u;  // ra, sp, fp, gp, s0 kept while the program runs

bool write_exec_header(CPUState* cpu, uint32_t buf, const DiscExe& e) {
    if ((buf & 3u) || !nk_in_ram(buf, kExecHeaderBytes)) return false;
    for (uint32_t i = 0; i < kExecSaved; i += 4) nk_wr32(cpu, buf + i, le32(e.file, 0x10 + i));
    for (uint32_t i = kExecSaved; i < kExecHeaderBytes; i += 4) nk_wr32(cpu, buf + i, 0);
    return true;
}

}  // namespace

int nk_service_loadexec(CPUState* cpu) {
    DiscExe e;
    if (!read_disc_exe(cpu, reg(cpu, NK_A0), &e)) return 0;
    const uint32_t base = reg(cpu, NK_A1);
    uint32_t stack;
    if (!program_stack(base, reg(cpu, NK_A2), &stack)) return 0;
    place_disc_exe(cpu, e);
    nk_fill_bytes(cpu, e.bss, 0, e.bss_size);
    reg(cpu, NK_A0) = 1;
    reg(cpu, NK_A1) = 0;
    reg(cpu, NK_GP) = e.gp;
    if (base != 0) reg(cpu, NK_SP) = reg(cpu, NK_FP) = stack;
    reg(cpu, NK_RA) = PSX_NATIVE_PROGRAM_RETURN;
    cpu->cop0[PSX_COP0_SR] |= 0x401u;
    cpu->pc = e.pc;
    nk_charge(100);
    return 2;
}

int nk_service_load(CPUState* cpu, uint32_t fn) {
    const uint32_t name = reg(cpu, NK_A0), buf = reg(cpu, NK_A1);
    uint32_t& v0 = reg(cpu, NK_V0);
    // The name and the header buffer must be the program's memory; a file that is missing or
    // no executable is the console's error answer, 0.
    if (!nk_in_ram(name, 1) || (buf & 3u) || !nk_in_ram(buf, kExecHeaderBytes)) return 0;
    DiscExe e;
    if (!read_disc_exe(cpu, name, &e)) {
        v0 = 0;
        nk_charge(100);
        return 1;
    }
    write_exec_header(cpu, buf, e);
    if (fn == 0x41) {  // LoadTest: the header only, and the entry point
        v0 = e.pc;
    } else {  // Load
        place_disc_exe(cpu, e);
        v0 = 1;
    }
    nk_charge(100);
    return 1;
}

int nk_service_exec(CPUState* cpu) {
    const uint32_t h = reg(cpu, NK_A0);
    if ((h & 3u) || !nk_in_ram(h, kExecHeaderBytes)) return 0;
    const uint32_t pc = nk_rd32(cpu, h), gp = nk_rd32(cpu, h + 4);
    const uint32_t bss = nk_rd32(cpu, h + 0x18), bss_size = nk_rd32(cpu, h + 0x1C);
    uint32_t stack;
    if ((pc & 3u) || !user_span(pc, 4) || (bss_size != 0 && !user_span(bss, bss_size)) ||
        !program_stack(nk_rd32(cpu, h + 0x20), nk_rd32(cpu, h + 0x24), &stack))
        return 0;
    // The caller's registers wait in the header while the program runs, and come back after.
    const int kept[5] = {NK_RA, NK_SP, NK_FP, NK_GP, NK_S0};
    for (int i = 0; i < 5; ++i) nk_wr32(cpu, h + kExecSaved + 4u * i, reg(cpu, kept[i]));
    nk_fill_bytes(cpu, bss, 0, bss_size);
    reg(cpu, NK_GP) = gp;
    if (stack != 0) reg(cpu, NK_SP) = reg(cpu, NK_FP) = stack;
    // a0 and a1 stay the two parameters the program receives.
    reg(cpu, NK_A0) = reg(cpu, NK_A1);
    reg(cpu, NK_A1) = reg(cpu, NK_A2);
    reg(cpu, NK_RA) = PSX_NK_CALLBACK_STOP;
    nk_charge(100);
    psx_native_call_guest(cpu, pc, PSX_NK_CALLBACK_STOP);
    for (int i = 0; i < 5; ++i) reg(cpu, kept[i]) = nk_rd32(cpu, h + kExecSaved + 4u * i);
    reg(cpu, NK_V0) = 1;
    return 1;
}
