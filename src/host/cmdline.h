// The program entry's command line: the options record, the path-valued argument reader and
// the option loop. Environment switches that belong to the command line are applied here too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The BIOS image used when nothing names another (relative to the executable's folder). One
// spelling on a case-sensitive file system.
#define PSX_DEFAULT_BIOS_PATH "bios/openbios.bin"

extern "C" {
extern int g_main_argc;
extern char** g_main_argv;
extern int g_headless;
extern int g_headless_opengl;
extern int g_hidden_window;
}

namespace CorvantixV4 {

struct StartOptions {
    const char* bios_path = PSX_DEFAULT_BIOS_PATH;
    bool bios_given = false;
    const char* game_config_path = nullptr;
    const char* disc_path = nullptr;
    const char* memcard_dir = nullptr;
    int renderer_request = -1;  // -1 none, 0 software, 1 opengl, 2 vulkan
    int debug_port = -1;
    int game_mode_override = -1;
    const char* window_title = nullptr;
    bool launcher_forced = false;
    bool launcher_suppressed = false;
    bool launcher_disc_check = false;
    // The first command-line fault (an option without its value, a refused capture value);
    // start-up ends with a non-zero status when it is not empty.
    std::string usage_error;
};

// The netplay options as the command line gives them; this build has no netplay library, so
// they are only recorded.
struct NetplayOptions {
    bool enabled = false;
    int slot = 0;
    int input_player = 0;
    int delay = 0;
    uint64_t session_id = 0;
    char bind[64] = {};
    char peer[64] = {};
    bool bind_given = false, peer_given = false;  // named on the command line, even empty
};

// The texts path-valued options point into. Reserved for argc entries before parsing so it
// never reallocates and the pointers stay valid for the run.
using TakenValues = std::vector<std::string>;

extern std::string g_replay_cli_path;
extern std::string g_replay_cli_verdict;
extern bool g_replay_cli_fast;

// Reads a path value starting at argv[*i + 1]: words joined with single blanks while the next
// word does not begin with "--"; the longest joined run naming an existing file or folder wins,
// else the next word alone. Leaves *i at the last word used. Null when no word follows.
const char* take_path_argument(int argc, char** argv, int* i, TakenValues& store);

// The option loop (from argv[1]), then PSX_HEADLESS and the capture request. Faults are written
// to standard error as they are met and the first is kept in `opt.usage_error`.
void parse_command_line(int argc, char** argv, StartOptions& opt, NetplayOptions& net, TakenValues& store);

// Whether the command line asks for the option list: "--help" or "-h" as a word of its own, not as
// the value of an option that takes one.
bool command_line_asks_help(int argc, char** argv);
// The option list `--help` prints.
const char* command_line_help_text();

// A switch is on when set, not empty and not beginning with "0".
bool env_flag_on(const char* name);

}  // namespace CorvantixV4
