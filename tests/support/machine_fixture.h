// Shared test helpers: a freshly booted machine (BIOS image of zeros or of a pattern), guest
// programs built by the cross tools, and small process helpers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "machine/cpu_state.h"

namespace cvx_test {

// A unique scratch directory of the test's own (private_root: nothing above it configures the
// program), removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// While it lives, writes of this process that would make a file larger than `bytes` fail with
// EFBIG (SIGXFSZ ignored): a write failing part-way, as on a full disk, which root cannot be
// stopped by folder permissions from meeting.
class FileSizeLimit {
public:
    explicit FileSizeLimit(unsigned long long bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    unsigned long long old_soft_ = 0;
    void (*old_handler_)(int) = nullptr;
};

// Captures what this process writes to one descriptor (stdout or stderr) through a pipe that a
// thread drains, until text() is called. Use it instead of GoogleTest's capture, which writes
// into a temporary file, while a FileSizeLimit is on: the limit cuts that file too, and the
// line a test looks for is lost when the code under test writes more than the limit.
class StreamCapture {
public:
    explicit StreamCapture(int fd);
    ~StreamCapture();
    StreamCapture(const StreamCapture&) = delete;
    StreamCapture& operator=(const StreamCapture&) = delete;
    // Puts the descriptor back and gives everything written to it meanwhile; once only.
    std::string text();

private:
    int fd_ = -1, saved_ = -1, read_end_ = -1;
    void* reader_ = nullptr;  // std::thread, kept out of this widely included header
    std::string got_;
    bool done_ = false;
};

// A process id no process has now: a child that has exited and been reaped.
long dead_pid();
// Whether `pid` names a process that still runs: not gone, and not a zombie left to a parent
// (a killed child of another process counts as ended once it is a zombie).
bool process_running(long pid);

void write_file(const std::filesystem::path& p, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> read_file(const std::filesystem::path& p);
// A whole file as text ("" when it cannot be read), and text written as the file's bytes.
std::string read_text(const std::filesystem::path& p);
void write_text(const std::filesystem::path& p, const std::string& text);

// Writes a 512 KiB BIOS image whose word i is `seed + i` and boots the memory with it
// (2 MiB RAM, guest time reset). Returns the image bytes.
std::vector<uint8_t> boot_memory(uint32_t seed = 0);

// boot_memory, then the CPU record and everything the interpreter's dispatches leave behind
// cleared: the load-delay slot, instruction-cache tags, pre-decoded runs, the PC table, the
// function-entry trace tail, the dispatch bitmaps, the interrupt state, and the entry poll's and
// quiet checks' counts at phase 0 (two runs from here meet their polls at the same dispatches).
void boot_interpreter(CPUState* cpu);

// A PS-X EXE built from tests/guest/<name>.{S,c}.
struct GuestExe {
    uint32_t pc = 0, gp = 0, text_addr = 0, text_size = 0, sp = 0;
    std::vector<uint8_t> text;
};
GuestExe load_guest_exe(const std::string& name);
// Copies the EXE's text into RAM through host stores and points the CPU at its entry.
void place_guest_exe(const GuestExe& exe, CPUState* cpu);

// Runs a shell command; returns its exit status and fills `out` with its standard output.
int run_command(const std::string& cmd, std::string* out = nullptr);

// Runs the tests `filter` names (disabled ones included) in a fresh process of this test binary
// with `env` ("NAME=value", or empty for none) added, for settings a module reads once per
// process or state it keeps for the process. Answers 0 when
// exactly one test ran and passed; `out` receives its output.
int run_in_fresh_process(const std::string& filter, const std::string& env, std::string* out);

}  // namespace cvx_test
