/*
 * Supplies the tests with scratch files, process helpers and a machine in a known state.
 * boot_memory writes a patterned BIOS image and starts the memory from it; boot_interpreter builds
 * on that and also clears what the interpreter keeps in globals between runs. A guest program is
 * loaded by load_guest_exe and then placed by place_guest_exe, which must follow the boot because
 * it writes into the RAM and CPU record the boot sets up. The scoped helpers change process-wide
 * state and put it back in their destructors.
 */
#include "support/machine_fixture.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "support/program_run.h"
#include "core/fntrace.h"
#include "core/interp/interp.h"
#include "core/interp/interp_fast.h"
#include "machine/load_delay_slot.h"
#include "machine/interp_evidence.h"
#include "core/interp_iface.h"
#include "machine/dirty_ram.h"
#include "machine/interrupt_diag.h"
#include "machine/interrupts.h"
#include "machine/memory.h"
#include "machine/overlay_watch.h"
#include "machine/psx_cycles.h"
#include "machine/psx_icache.h"
#include "platform/process.h"

namespace cvx_test {

TempDir::TempDir() : path_(private_root("cvx_test_")) {}

// The error_code form keeps a failed removal from throwing out of the destructor.
TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

// Only the soft limit is lowered. The hard limit stays, so the destructor can raise the soft one
// again without privileges. SIGXFSZ has to be ignored because its default action ends the process
// before a write could report an error.
FileSizeLimit::FileSizeLimit(unsigned long long bytes) {
    rlimit r{};
    ::getrlimit(RLIMIT_FSIZE, &r);
    old_soft_ = r.rlim_cur;
    r.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &r);
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
}

FileSizeLimit::~FileSizeLimit() {
    rlimit r{};
    ::getrlimit(RLIMIT_FSIZE, &r);
    r.rlim_cur = old_soft_;
    ::setrlimit(RLIMIT_FSIZE, &r);
    std::signal(SIGXFSZ, old_handler_);
}

StreamCapture::StreamCapture(int fd) : fd_(fd) {
    int ends[2];
    if (::pipe(ends) != 0) throw std::runtime_error("StreamCapture: pipe failed");
    // Text still buffered from before belongs to the old target, so it is flushed before the
    // descriptor is redirected.
    std::fflush(nullptr);
    saved_ = ::dup(fd_);
    ::dup2(ends[1], fd_);
    ::close(ends[1]);
    read_end_ = ends[0];
    // A pipe holds a limited amount, so without a thread emptying it a large output would block
    // the writer, which is this same process.
    reader_ = new std::thread([this] {
        char buf[4096];
        for (;;) {
            const ssize_t n = ::read(read_end_, buf, sizeof buf);
            if (n > 0) {
                got_.append(buf, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                break;
            }
        }
    });
}

std::string StreamCapture::text() {
    // The destructor calls text() too; the flag keeps the descriptors from being closed and the
    // thread from being joined twice.
    if (done_) return got_;
    done_ = true;
    // Flushed while the descriptor still leads into the pipe, so that buffered output is captured
    // and not sent to the restored target.
    std::fflush(nullptr);
    // Putting the saved descriptor back closes the pipe's last write end: the reader sees the end.
    ::dup2(saved_, fd_);
    ::close(saved_);
    auto* t = static_cast<std::thread*>(reader_);
    // The reader appends to got_ without a lock, so the string may be read only after the join.
    t->join();
    delete t;
    reader_ = nullptr;
    ::close(read_end_);
    return got_;
}

StreamCapture::~StreamCapture() { text(); }

// The child must be waited for: an unreaped one stays as a zombie, and its id would still exist.
// _exit ends it without running the exit handlers or flushing the buffers it copied from the
// parent.
long dead_pid() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

bool process_running(long pid) {
    if (pid <= 0 || ::kill(static_cast<pid_t>(pid), 0) != 0) return false;
    const std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
    // The name field of the stat line is in parentheses and may itself hold spaces or a ')', so
    // the last ')' is searched for. The state letter comes two characters later: in "12 (a) b) S
    // 1" that is S.
    const size_t paren = stat.rfind(')');
    return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] != 'Z';
}

void write_file(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!f) throw std::runtime_error("cannot write " + p.string());
}

std::vector<uint8_t> read_file(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    if (!f) throw std::runtime_error("cannot read " + p.string());
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

std::string read_text(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void write_text(const std::filesystem::path& p, const std::string& text) {
    std::ofstream f(p, std::ios::binary);
    f << text;
}

std::vector<uint8_t> boot_memory(uint32_t seed) {
    std::vector<uint8_t> image(PSX_BIOS_BYTES);
    // Each word holds its own index plus the seed, so a word read back tells where it came from:
    // with seed 0x100, the word at byte offset 8 is 0x102.
    for (uint32_t i = 0; i < PSX_BIOS_BYTES / 4; ++i) {
        const uint32_t w = seed + i;
        std::memcpy(&image[i * 4], &w, 4);
    }
    TempDir dir;
    const auto path = dir / "bios.bin";
    write_file(path, image);
    psx_ram_reset_size_request();
    memory_init(path.c_str());
    psx_cycles_reset_for_boot();
    // The default code layout: a program an earlier test booted set its own.
    g_text_image_lo = 0x10000u;
    g_overlay_region_floor = 0x98000u;
    g_dirty_ram_layout_set = 0;
    ++g_dirty_ram_answer_gen;
    return image;
}

// boot_memory has to come first, as it sets up the memory and guest time; the rest then clears
// state held outside RAM.
void boot_interpreter(CPUState* cpu) {
    boot_memory();
    psx_cpu_state_init(cpu);
    dirty_ram_ld_delay_discard();
    psx_icache_reset();
    psx_interp_fast_flush();
    std::memset(g_dirty_ram_pc_table, 0, sizeof(DirtyRamPcEntry) * DIRTY_RAM_PC_TABLE_SIZE);
    fntrace_disp_tail_settle();  // nothing a step of the last test owes is written later
    std::memset(g_disp_tail, 0, sizeof g_disp_tail);
    g_disp_tail_seq = 0;
    std::memset(g_dirty_ram_dispatch_pc_bitmap, 0, sizeof g_dirty_ram_dispatch_pc_bitmap);
    std::memset(g_dirty_ram_dispatch_seg_bitmap, 0, sizeof g_dirty_ram_dispatch_seg_bitmap);
    psx_code_write_gen_move();  // as every clearing of the executed-code evidence does
    interrupts_init();
    dirty_ram_irq_ambient_resync_after_restore();
    s_fast_maintenance = 0;
}

// Copied with memcpy, so the offset needs no alignment. The caller makes sure that four bytes are
// there.
static uint32_t le32(const std::vector<uint8_t>& b, size_t off) {
    uint32_t v;
    std::memcpy(&v, &b[off], 4);
    return v;
}

GuestExe load_guest_exe(const std::string& name) {
    const auto bytes = read_file(std::filesystem::path(CVX_GUEST_DIR) / (name + ".exe"));
    // The size is checked first, because the magic and the header fields read below lie within the
    // first 2048 bytes.
    if (bytes.size() < 2048 || std::memcmp(bytes.data(), "PS-X EXE", 8) != 0)
        throw std::runtime_error(name + ": not a PS-X EXE");
    GuestExe exe;
    exe.pc = le32(bytes, 0x10);
    exe.gp = le32(bytes, 0x14);
    exe.text_addr = le32(bytes, 0x18);
    exe.text_size = le32(bytes, 0x1C);
    exe.sp = le32(bytes, 0x30);
    if (bytes.size() < 2048u + exe.text_size) throw std::runtime_error(name + ": truncated");
    // The text starts right after the 2048-byte header; file bytes beyond text_size are left out.
    exe.text.assign(bytes.begin() + 2048, bytes.begin() + 2048 + exe.text_size);
    return exe;
}

void place_guest_exe(const GuestExe& exe, CPUState* cpu) {
    // Goes word by word, so text_size must be a multiple of 4: the last le32 reads four full
    // bytes. Registers 28 and 29 set below are the MIPS $gp and $sp.
    for (uint32_t i = 0; i < exe.text_size; i += 4) psx_host_write_word(exe.text_addr + i, le32(exe.text, i));
    cpu->pc = exe.pc;
    cpu->gpr[28] = exe.gp;
    cpu->gpr[29] = exe.sp;
}

// Standard error is captured only when the command redirects it. The result is -1 when the shell
// could not be started or did not exit normally. The output is read to its end before pclose
// waits, so a command with much output cannot stall on a full pipe.
int run_command(const std::string& cmd, std::string* out) {
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return -1;
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    const int status = ::pclose(p);
    if (out) *out = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int run_in_fresh_process(const std::string& filter, const std::string& env, std::string* out) {
    cvx::platform::ProcessOptions opt;
    opt.timeout_ms = 60000;
    if (!env.empty()) opt.environment = {env};
    std::string text;
    const auto r = cvx::platform::run_process(
        {"/proc/self/exe", "--gtest_also_run_disabled_tests", "--gtest_filter=" + filter},
        [&](const char* p, size_t n) { text.append(p, n); }, opt);
    if (out) *out = text;
    if (r.exit_code != 0) return r.exit_code;
    // An exit code of 0 is not enough, since a filter that matches no test also gives it. The
    // summary must say "1 test."; "0 tests." or "2 tests." does not match, and the answer is then
    // 1.
    return text.find("[  PASSED  ] 1 test.") != std::string::npos ? 0 : 1;
}

}  // namespace cvx_test
