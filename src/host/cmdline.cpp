/*
 * Walks the argument words and turns them into an options record, a netplay record and a few
 * globals for headless, hidden-window and replay runs. BIOS, game, disc and memory card paths go
 * through take_path_argument, which may use up several words and keeps the text in the caller's
 * TakenValues, so that vector must outlive the options record pointing into it. Words that match
 * no host option are offered to the capture parser before the netplay options and a bare BIOS word
 * are tried. The environment switch and the capture request are applied after the loop, on top of
 * what the words chose.
 */
#include "host/cmdline.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "host/capture.h"
#include "platform/env.h"
#include "platform/printable_text.h"

extern "C" {
int g_main_argc = 0;
char** g_main_argv = nullptr;
int g_headless = 0;
// Set only together with g_headless, so a test of g_headless alone covers both headless modes.
int g_headless_opengl = 0;
int g_hidden_window = 0;
}

namespace CorvantixV4 {

// The replay texts are copies, so unlike the pointers in StartOptions they depend on neither argv
// nor the value store.
std::string g_replay_cli_path;
std::string g_replay_cli_verdict;
bool g_replay_cli_fast = false;

// Only the first character is looked at: "0" and "0x1" are off, while "no" and "off" are on.
bool env_flag_on(const char* name) {
    const char* v = std::getenv(name);
    return v && *v && *v != '0';
}

// Rebuilds a path that the shell split at its blanks. With "/games/My", "Game.cue", "extra" and
// only "/games/My Game.cue" on disk, the second word gives the match, *i stops there and "extra"
// is left for the option loop.
const char* take_path_argument(int argc, char** argv, int* i, TakenValues& store) {
    const int first = *i + 1;
    if (first >= argc) return nullptr;
    std::string joined;
    int best_end = -1;
    std::string best;
    for (int k = first; k < argc; ++k) {
        // The first word is exempt, so a value may itself begin with "--". A single dash does not
        // end the run, which lets a name such as "Game - Disc.cue" be joined.
        if (k > first && std::strncmp(argv[k], "--", 2) == 0) break;
        if (k > first) joined += ' ';
        joined += argv[k];
        // The error_code overload makes a failed lookup count as "does not exist" instead of
        // throwing out of the parser.
        std::error_code ec;
        // The search goes on after a hit, because a longer run of words may name an existing path
        // too and must win.
        if (std::filesystem::exists(std::filesystem::path(joined), ec)) {
            best_end = k;
            best = joined;
        }
    }
    // Nothing on disk matched. The first word is used as it stands, so a path that does not exist
    // yet can still be given, and the words after it go back to the option loop.
    if (best_end < 0) {
        best_end = first;
        best = argv[first];
    }
    *i = best_end;
    // Short strings keep their characters inside the string object, so a reallocation of the store
    // would leave earlier c_str() pointers dangling. Each call adds one string and uses at least
    // one word, hence a reserve of argc entries is enough.
    store.push_back(best);
    return store.back().c_str();
}

namespace {

// Options that take the next word as their value (the capture options too): a "--help" after one
// of them is its value, not a request.
const char* const kValued[] = {"--replay", "--replay-verdict", "--bios", "--game", "--disc",
                               "--debug-port", "--memcard-dir", "--renderer", "--window-title",
                               "--netplay-query", "--net-slot", "--net-input-player", "--net-bind",
                               "--net-peer", "--net-delay", "--net-session-id"};
// Kept apart from kValued because parse_command_line reports a missing value only for that list; a
// capture option at the end of the line goes to psx_capture_parse_arg instead. The help scan needs
// both lists.
const char* const kCaptureValued[] = {"--capture-out", "--capture-size", "--capture-from", "--capture-to",
                                      "--capture-every", "--capture-format", "--capture-wav", "--input-script",
                                      "--load-state", "--exit-at-frame"};

bool takes_value(const char* a) {
    for (const char* v : kValued)
        if (std::strcmp(a, v) == 0) return true;
    for (const char* v : kCaptureValued)
        if (std::strcmp(a, v) == 0) return true;
    return false;
}

// Nothing ties this text to the option loop: a new option has to be added here, in the loop and,
// if it takes a value, in kValued by hand.
constexpr const char kHelp[] =
    "Usage: corvantix [options] [bios-image]\n"
    "\n"
    "Without options the launcher opens first; PLAY starts the game with its choices.\n"
    "\n"
    "Game and files:\n"
    "  --disc <image>            disc image to play (.cue, .chd, .iso, .bin)\n"
    "  --bios <image>            BIOS image (a bare word names it too); only this build's BIOS is used\n"
    "  --game <game.toml>        game configuration file\n"
    "  --memcard-dir <folder>    folder of the memory cards\n"
    "  --replay <file>           play a replay back\n"
    "  --replay-verdict <file>   write the replay's verdict to this file\n"
    "  --replay-fast             play the replay back without pacing\n"
    "\n"
    "Launcher and window:\n"
    "  --launcher                open the launcher even when it would be skipped\n"
    "  --no-launcher             start the game directly with the saved settings\n"
    "  --launcher-disc-check     print the launcher's verdict on --disc and exit\n"
    "  --game-mode, --no-game-mode   force the full-screen game mode on or off\n"
    "  --renderer <software|opengl|vulkan>   drawing back end\n"
    "  --window-title <text>     title of the game window\n"
    "  --hidden-window           run in a hidden window\n"
    "  --headless                run without a window (software drawing)\n"
    "  --headless-opengl         run without a visible window on a hidden OpenGL context\n"
    "  --debug-port <port>       port of the debug server\n"
    "\n"
    "Capture and scripted runs:\n"
    "  --capture-out <dir>       write the frames shown to this folder\n"
    "  --capture-size <WxH>      size of the written frames\n"
    "  --capture-from <frame>    first frame written\n"
    "  --capture-to <frame>      last frame written\n"
    "  --capture-every <n>       write every n-th frame\n"
    "  --capture-format <fmt>    picture format of the written frames\n"
    "  --capture-wav <file>      record the sound to a WAV file\n"
    "  --input-script <file>     press the pad's buttons from a script\n"
    "  --load-state <file>       start from a save state\n"
    "  --exit-at-frame <frame>   end the run at this frame\n"
    "\n"
    "Netplay (recorded only: this build has no netplay library):\n"
    "  --netplay, --net-slot <n>, --net-input-player <n>, --net-bind <addr>, --net-peer <addr>,\n"
    "  --net-delay <frames>, --net-session-id <n>, --netplay-query <text>\n"
    "\n"
    "Tools:\n"
    "  --audit-mod-plugins <folder>...   check mod packages' plugins and exit\n"
    "  --setup-selfcheck         print the code-generation set-up report and exit\n"
    "  -h, --help                show this list and exit\n"
    "\n"
    "Keys, settings and environment switches: see README.md.\n";

// Takes the array by reference so that sizeof gives 64 and not the size of a pointer. Longer text
// is cut to 63 characters and the result is terminated either way.
void copy63(char (&dst)[64], const char* src) {
    std::snprintf(dst, sizeof dst, "%s", src);
}

}  // namespace

bool command_line_asks_help(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (!argv[i]) break;
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return true;
        if (takes_value(argv[i])) ++i;
    }
    return false;
}

const char* command_line_help_text() { return kHelp; }

// Each branch leaves i on the last word it used, and the loop's increment moves on from there. A
// repeated option overwrites the earlier one, except that usage_error keeps the first fault.
// window_title points straight into argv, so argv has to outlive opt as well.
void parse_command_line(int argc, char** argv, StartOptions& opt, NetplayOptions& net, TakenValues& store) {
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        const bool has_value = i + 1 < argc;
        auto is = [&](const char* name) { return std::strcmp(a, name) == 0; };
        // An option that takes a value but ends the line would otherwise be passed over and the
        // run would go on with something the user did not ask for (a capture that never ends,
        // a default BIOS): the start ends instead.
        if (!has_value) {
            bool valued = false;
            for (const char* v : kValued) valued = valued || is(v);
            if (valued) {
                if (opt.usage_error.empty()) opt.usage_error = std::string(a) + " needs a value";
                std::fprintf(stderr, "corvantix: %s needs a value\n", a);
                // Without this the option would fail its has_value test below and fall through to
                // the capture parser.
                continue;
            }
        }
        if (is("--replay") && has_value) {
            // Taken as one word, without the joining used for --bios or --disc, so a replay path
            // with blanks must be quoted.
            g_replay_cli_path = argv[++i];
        } else if (is("--replay-verdict") && has_value) {
            g_replay_cli_verdict = argv[++i];
        } else if (is("--replay-fast")) {
            g_replay_cli_fast = true;
        } else if (is("--bios") && has_value) {
            // No ++i here: take_path_argument has already moved i to the last word of the path.
            opt.bios_path = take_path_argument(argc, argv, &i, store);
            opt.bios_given = true;
        } else if (is("--game") && has_value) {
            opt.game_config_path = take_path_argument(argc, argv, &i, store);
        } else if (is("--disc") && has_value) {
            opt.disc_path = take_path_argument(argc, argv, &i, store);
        } else if (is("--debug-port") && has_value) {
            // A port is a whole number from 1 to 65535: "4370x" or 99999999999 taken as some
            // other port would put the server where its user does not look.
            const char* v = argv[++i];
            if (const auto port = cvx::platform::parse_whole_number(v, 1, 65535)) {
                opt.debug_port = static_cast<int>(*port);
            } else {
                // The rejected text is cut to 64 characters and made printable before it is
                // echoed. debug_port keeps its earlier value.
                const std::string why = "--debug-port takes a port from 1 to 65535, not \"" +
                                        cvx::platform::printable_text(std::string_view(v).substr(0, 64)) + "\"";
                if (opt.usage_error.empty()) opt.usage_error = why;
                std::fprintf(stderr, "corvantix: %s\n", why.c_str());
            }
        } else if (is("--memcard-dir") && has_value) {
            opt.memcard_dir = take_path_argument(argc, argv, &i, store);
        } else if (is("--renderer") && has_value) {
            const char* v = argv[++i];
            if (std::strcmp(v, "software") == 0) opt.renderer_request = 0;
            else if (std::strcmp(v, "opengl") == 0) opt.renderer_request = 1;
            else if (std::strcmp(v, "vulkan") == 0) opt.renderer_request = 2;
        } else if (is("--window-title") && has_value) {
            opt.window_title = argv[++i];
        } else if (is("--netplay-query") && has_value) {
            ++i;
            opt.launcher_forced = true;
        } else if (is("--launcher-disc-check")) {
            opt.launcher_disc_check = true;
        } else if (is("--launcher")) {
            ::setenv("TESSIL_LAUNCHER_PREGAME", "1", 1);
            opt.launcher_forced = true;
        } else if (is("--no-launcher")) {
            // Forcing and suppressing are separate flags and both can end up set; this loop does
            // not decide between them.
            opt.launcher_suppressed = true;
        } else if (is("--game-mode")) {
            opt.game_mode_override = 1;
        } else if (is("--no-game-mode")) {
            opt.game_mode_override = 0;
        } else if (is("--headless-opengl")) {
            g_headless = 1;
            g_headless_opengl = 1;
            opt.launcher_suppressed = true;
        } else if (is("--headless")) {
            g_headless = 1;
            opt.launcher_suppressed = true;
        } else if (is("--hidden-window")) {
            g_hidden_window = 1;
            opt.launcher_suppressed = true;
        } else if (psx_capture_parse_arg(argc, argv, &i) != 0) {
            // Taken by the headless capture, which leaves the index past its value: step back
            // one so the loop's increment lands on the next word.
            --i;
        } else if (is("--netplay")) {
            net.enabled = true;
        } else if (is("--net-slot") && has_value) {
            net.slot = std::atoi(argv[++i]);
            // Any one netplay option marks netplay as enabled, so --netplay itself is not needed
            // beside the others.
            net.enabled = true;
        } else if (is("--net-input-player") && has_value) {
            net.input_player = std::atoi(argv[++i]);
            net.enabled = true;
        } else if (is("--net-bind") && has_value) {
            copy63(net.bind, argv[++i]);
            net.bind_given = true;
            net.enabled = true;
        } else if (is("--net-peer") && has_value) {
            copy63(net.peer, argv[++i]);
            net.peer_given = true;
            net.enabled = true;
        } else if (is("--net-delay") && has_value) {
            net.delay = std::atoi(argv[++i]);
            net.enabled = true;
        } else if (is("--net-session-id") && has_value) {
            // The session id is 64 bits wide, which atoi could not hold.
            net.session_id = std::strtoull(argv[++i], nullptr, 10);
            net.enabled = true;
        } else if (a[0] != '-') {
            // Only the first bare word can name the BIOS, and only if --bios has not come before
            // it. A later --bios still replaces a bare word.
            if (!opt.bios_given) {
                store.push_back(a);
                opt.bios_path = store.back().c_str();
                opt.bios_given = true;
            } else {
                std::fprintf(stderr, "corvantix: ignoring unexpected positional argument after BIOS selection: %s\n", a);
            }
        }
        // any other word beginning with "-" is passed over
    }
    // Asked once after the loop, and only fills in a fault when no earlier one was recorded.
    if (psx_capture_arg_refused() && opt.usage_error.empty())
        opt.usage_error = "a capture option was refused (see the message above)";
    // The variable can only add headless mode: setting it to "0" does not undo --headless.
    if (env_flag_on("PSX_HEADLESS")) {
        g_headless = 1;
        opt.launcher_suppressed = true;
    }
    if (psx_capture_requested()) {
        g_hidden_window = 1;
        // -1 means that no renderer was asked for. An explicit choice stays, including software,
        // which is 0.
        if (opt.renderer_request == -1) opt.renderer_request = 1;
        opt.launcher_suppressed = true;
    }
}

}  // namespace CorvantixV4
