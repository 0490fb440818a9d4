// Whole debug request lines through the server's command path, as a local tool sends them: the
// lookup of the command, every handler's key reading and reply writing. The machine is booted
// once with a blank BIOS image; files the handlers write land in a scratch folder. A reply must
// stay one terminated text of the length the server would send.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "machine/cpu_state.h"
#include "debug/debug_server.h"
#include "debug/debug_session.h"
#include "machine/memory.h"
#include "machine/psx_cycles.h"

namespace {

CPUState s_cpu;
char s_dir[] = "/tmp/cvx_fuzz_cmd_XXXXXX";

void remove_scratch() {
    std::error_code ec;
    std::filesystem::remove_all(s_dir, ec);
}

bool boot() {
    if (!mkdtemp(s_dir) || chdir(s_dir) != 0) return false;
    std::atexit(remove_scratch);
    const std::vector<uint8_t> bios(PSX_BIOS_BYTES, 0);
    psx_ram_reset_size_request();
    memory_init_image(bios.data(), bios.size());
    psx_cycles_reset_for_boot();
    psx_cpu_state_init(&s_cpu);
    debug_server_set_cpu(&s_cpu);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool booted = boot();
    if (!booted) return 0;
    // The server hands over one line without its line feed, at most 8,191 bytes.
    size_t n = 0;
    while (n < size && n < 8191 && data[n] != '\n') ++n;
    const std::string line(reinterpret_cast<const char*>(data), n);
    const char* reply = nullptr;
    const size_t len = debug_server_run_line_for_test(line.c_str(), &reply);
    if (!reply || std::strlen(reply) != len) std::abort();
    return 0;
}
