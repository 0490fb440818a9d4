// Every text file the built program reads at a headless start, replaced in turn by a FIFO (an open
// for reading would wait for a writer for ever), a 4 GiB sparse file (reading it whole would take
// gigabytes) and a symbolic link to /dev/zero (endless): each start ends promptly, stays small,
// and says which file it refused.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/machine_fixture.h"
#include "support/program_run.h"

namespace fs = std::filesystem;

namespace {

const fs::path kDemo = fs::path(CVX_BINARY_DIR) / "demo" / "demo.iso";

enum class Form { kFifo, kSparse, kDeviceLink };

void make_hostile(const fs::path& p, Form form) {
    fs::create_directories(p.parent_path());
    switch (form) {
    case Form::kFifo: ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0) << p; break;
    case Form::kSparse: ASSERT_EQ(::truncate((cvx_test::write_text(p, ""), p.c_str()), 4ll << 30), 0) << p; break;
    case Form::kDeviceLink: fs::create_symlink("/dev/zero", p); break;
    }
}

TEST(HostileFilesProgram, EachReaderRefusesSpecialAndHugeFilesByName) {
    ASSERT_TRUE(fs::exists(kDemo));
    struct Reader {
        const char* file;  // relative to the program's folder ("../" for files given on the command line)
        const char* args;  // after --no-launcher --headless
    };
    const Reader readers[] = {
        {"settings.toml", "--disc DEMO"},
        {"game.toml", "--disc DEMO"},
        {"disc.cfg", ""},
        {"mods/state.toml", "--disc DEMO"},
        {"mods/installed/p/1.0.0/manifest.toml", "--disc DEMO"},
        {"translations/table.toml", "--disc DEMO"},
        {"../sheet.cue", "--disc FILE"},
        {"../bios.bin", "--disc DEMO --bios FILE"},
    };
    const struct {
        Form form;
        const char* name;
    } forms[] = {{Form::kFifo, "FIFO"}, {Form::kSparse, "4 GiB sparse file"}, {Form::kDeviceLink, "link to /dev/zero"}};
    for (const Reader& r : readers) {
        for (const auto& f : forms) {
            SCOPED_TRACE(std::string(r.file) + " as a " + f.name);
            cvx_test::TempDir dir;
            const fs::path exe = cvx_test::install_program(dir / "bin");
            const fs::path file = (dir / "bin" / r.file).lexically_normal();
            make_hostile(file, f.form);
            std::string args = r.args;
            for (const auto& [word, value] : {std::pair<std::string, std::string>{"DEMO", kDemo.string()},
                                              std::pair<std::string, std::string>{"FILE", file.string()}})
                if (const size_t at = args.find(word); at != std::string::npos) args.replace(at, word.size(), value);
            std::string out;
            const int status = cvx_test::run_command(
                "cd " + cvx_test::shell_quote(dir.path()) + " && timeout 30 " +
                    cvx_test::shell_quote(exe) + " --no-launcher --headless --exit-at-frame 3 " + args + " 2>&1",
                &out);
            EXPECT_NE(status, 124) << "the start waited on the file\n" << out;
            // The largest child any run so far has had: one start that read the file whole shows.
            rusage children{};
            ::getrusage(RUSAGE_CHILDREN, &children);
            EXPECT_LT(children.ru_maxrss, 400 * 1024) << out;
            EXPECT_NE(out.find(file.filename().string()), std::string::npos) << "the refusal names the file\n" << out;
            EXPECT_TRUE(out.find("not a regular file") != std::string::npos || out.find("4294967296 bytes") != std::string::npos)
                << "refused by its type or its size\n" << out;
        }
    }
}

}  // namespace
