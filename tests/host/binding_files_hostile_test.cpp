// The binding files a windowed start reads (input.ini, keybinds.ini, config.ini's [KeyMap]) and
// the launcher's own readers of them, each given a FIFO, a 4 GiB sparse file and a link to
// /dev/zero: every reader returns at once, names the file it refused and leaves it in place (no
// defaults are written over the player's file).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "bindings/keybinds.h"
#include "bindings/psx_binds.h"
#include "host/input_config.h"
#include "host/keyboard_bindings.h"
#include "osd/host_keymap.h"
#include "support/machine_fixture.h"

namespace fs = std::filesystem;

namespace {

TEST(BindingFilesHostile, EveryReaderRefusesByTypeOrSizeAndKeepsTheFile) {
    struct Reader {
        const char* name;
        const char* file;
        std::function<void(const fs::path& dir)> read;
    };
    const Reader readers[] = {
        {"input.ini (game)", "input.ini", [](const fs::path& d) { load_input_config(d); }},
        {"keybinds.ini (game)", "keybinds.ini", [](const fs::path& d) { psx_keybinds_init((d / "corvantix").c_str()); }},
        {"config.ini [KeyMap] (game)", "config.ini", [](const fs::path& d) { host_keymap_load((d / "config.ini").c_str()); }},
        {"keybinds.ini (launcher)", "keybinds.ini",
         [](const fs::path& d) {
             tessilui_keybinds_init((d / "corvantix").c_str());
             tessilui_keybinds_forget();
         }},
        {"input.ini (launcher)", "input.ini",
         [](const fs::path& d) {
             tui_psx_binds_init((d / "input.ini").c_str());
             tui_psx_binds_forget();
         }},
    };
    const char* const forms[] = {"fifo", "sparse", "device link"};
    for (const Reader& r : readers) {
        for (const std::string form : forms) {
            SCOPED_TRACE(std::string(r.name) + " as a " + form);
            cvx_test::TempDir dir;
            const fs::path file = dir / r.file;
            if (form == "fifo") ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
            if (form == "sparse") {
                cvx_test::write_text(file, "");
                ASSERT_EQ(::truncate(file.c_str(), 4ll << 30), 0);
            }
            if (form == "device link") fs::create_symlink("/dev/zero", file);
            // Each reader runs in a child: the bindings it sets stay out of the other tests, and one
            // that waits on the FIFO is ended by its alarm instead of holding the suite.
            const fs::path log = dir / "stderr.txt";
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                ::alarm(20);
                if (std::FILE* f = std::freopen(log.c_str(), "w", stderr)) (void)f;
                r.read(dir.path());
                std::fflush(stderr);
                ::_exit(0);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the reader waited on the file or failed";
            const std::string said = cvx_test::read_text(log);
            EXPECT_NE(said.find(file.string()), std::string::npos) << said;
            EXPECT_TRUE(said.find("not a regular file") != std::string::npos ||
                        said.find("is 4294967296 bytes, more than the") != std::string::npos)
                << said;
            const fs::file_status st = fs::symlink_status(file);
            EXPECT_EQ(st.type(), form == "fifo"     ? fs::file_type::fifo
                                 : form == "sparse" ? fs::file_type::regular
                                                    : fs::file_type::symlink);
            if (form == "sparse") EXPECT_EQ(fs::file_size(file), 4ull << 30) << "the player's file is kept";
        }
    }
}

}  // namespace
