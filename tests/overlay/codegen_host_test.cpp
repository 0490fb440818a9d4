// The code-generation host: finding the project and the toolchain pack on temporary trees, the
// set-up self-check report (from the program itself, read back by python's json), the pack's
// readiness with a fake pack whose clang compiles through gcc, and the relaunch to a shell-script
// "executable" through a double of the launcher's path query.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "overlay/codegen_host.h"
#include "support/machine_fixture.h"
#include "support/program_run.h"

namespace fs = std::filesystem;

namespace {

// The file with its folders made first.
void put(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    cvx_test::write_text(p, text);
}

// The mode set at the end lets the host run the file as a program: the fake cmake, clang and lld,
// and the relaunch product, are shell scripts started by path.
void script(const fs::path& p, const std::string& body) {
    fs::create_directories(p.parent_path());
    put(p, "#!/bin/sh\n" + body);
    ::chmod(p.c_str(), 0755);
}

// A project tree: game.toml and the command-line script, optionally the generated sources.
void make_project(const fs::path& root, bool sources) {
    // The host takes a folder for a project only when both this file and the command-line script
    // are there; ProjectRootSearch makes a folder with the first alone and sees it passed over.
    put(root / "game.toml", "[runtime]\noverlay_cache = true\n");
    put(root / "corvantix" / "corvantix_cli.py", "");
    if (sources) {
        put(root / "generated" / "TKQZ_605.19_dispatch.c", "");
        put(root / "corvantix" / "generated" / "OpenBIOS_full.c", "");
        // This file has content where the other two are empty: it names a backend symbol, so a
        // project made with sources holds a definition to look for as well as the file itself.
        put(root / "corvantix" / "generated" / "OpenBIOS_dispatch.c",
                             "int x;\nconst void* OpenBIOS_psx_bios_backend;\n");
    }
}

// The host keeps state for the whole process and also depends on the environment, the current
// folder and two overrides, so the fixture puts all of these into a known state around a test.
// Without that, a root found by one test could answer for the next.
class CodegenHost : public ::testing::Test {
protected:
    void SetUp() override {
        codegen_host_reset_for_tests();
        // A developer's own settings could point the searches at a real project or toolchain pack,
        // and the results would then depend on the machine.
        for (const char* v : {"KO_BRISKO_WENDO_TESSIL_PROJECT_ROOT", "HALVORN_TOOLCHAIN_DIR", "CORVANTIX_TOOLCHAIN_DIR",
                              "TOOLCHAIN_DIR", "QRV_TOOLCHAIN_DIR", "HALVORN_TOOLCHAIN_CACHE", "HALVORN_DATA_HOME",
                              "HALVORN_TOOLCHAIN_MIN_VERSION", "CMAKE"})
            ::unsetenv(v);
        // Taken before a test moves the process into its temporary tree, since the current folder
        // is shared by everything in the process.
        saved_cwd = fs::current_path();
        // The searches never reach the build tree through the executable's folder.
        codegen_host_set_exe_path_for_tests((dir.path() / "nowhere" / "exe").c_str());
        ::setenv("XDG_DATA_HOME", (dir.path() / "xdg").c_str(), 1);
    }
    void TearDown() override {
        // Leaving the temporary tree comes first: the member that owns it is destroyed after this
        // method, and the process should not be standing inside it by then.
        fs::current_path(saved_cwd);
        codegen_host_set_exe_path_for_tests(nullptr);
        codegen_host_set_relaunch_source_for_tests(nullptr);
        codegen_host_reset_for_tests();
        ::unsetenv("XDG_DATA_HOME");
        ::unsetenv("HALVORN_TOOLCHAIN_DIR");
    }
    // Runs the self-check within this process and returns its text, with its status through the
    // pointer. Tests that need the real program's output and exit status start it as a child
    // instead.
    std::string report(const CodegenHostConfig* config, int* code) {
        FILE* f = std::tmpfile();
        *code = codegen_selfcheck_report(config, f);
        // Besides going back to the start, this is the positioning call that C demands between
        // writing to a stream and reading from it.
        std::rewind(f);
        std::string out;
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
        // Closing also deletes the file, as tmpfile gives one without a lasting name.
        std::fclose(f);
        return out;
    }
    cvx_test::TempDir dir;
    fs::path saved_cwd;
};

TEST_F(CodegenHost, PathHelpers) {
    using cvx::overlay::codegen_joined;
    using cvx::overlay::codegen_parent_of;
    // The cases fix rules that differ from the usual dirname: a backslash separates as a slash
    // does, and "/a" gives "." rather than "/". A separator at the end is dropped first, so
    // "/a/b/" gives "/a", and a doubled one counts once, so "a//b" gives "a".
    struct Case {
        const char* in;
        const char* dirname;
    };
    for (const Case& c : {Case{"file", "."}, Case{"C:\\Games", "C:"}, Case{"/a/b/", "/a"}, Case{"/a", "."},
                          Case{"a//b", "a"}})
        EXPECT_EQ(codegen_parent_of(c.in), c.dirname) << c.in;
    EXPECT_EQ(codegen_joined("a/", "b"), "a/b");
    EXPECT_EQ(codegen_joined("", "b"), "b");
    // The folder has 3001 bytes and the joined path 3003, so a result cut to a fixed buffer would
    // show as a difference.
    const std::string deep = "/" + std::string(3000, 'x');
    EXPECT_EQ(codegen_joined(deep, "d"), deep + "/d") << "held whole";
    // The length is passed because an entry is a piece of a longer list and has no terminator of
    // its own. Case and a slash at the end are ignored, so the 9 bytes of "/Opt/Bin/" match; the
    // next check shows that a mere prefix does not.
    EXPECT_EQ(path_entry_is("/Opt/Bin/", 9, "/opt/bin"), 1);
    EXPECT_EQ(path_entry_is("/opt/bin", 8, "/opt/bi"), 0);
}

TEST_F(CodegenHost, ProjectRootSearch) {
    const fs::path root = dir.path() / "proj";
    make_project(root, false);
    // The variable's folder must pass the test itself; without the script it is passed over.
    const fs::path half = dir.path() / "half";
    put(half / "game.toml", "");
    ::setenv("KO_BRISKO_WENDO_TESSIL_PROJECT_ROOT", half.c_str(), 1);
    fs::path deep = root;
    // Builds d0/d1/.../d8, which puts the project nine parents above; the d9 made below it is the
    // tenth level, one more than the search climbs.
    for (int i = 0; i < 9; ++i) deep /= "d" + std::to_string(i);
    fs::create_directories(deep / "d9");
    fs::current_path(deep);
    // The 1 means that a root was found and lacks its generated sources. With no root the same
    // call gives 0, as the ten-level case shows, so 0 alone does not prove that the sources are
    // there; the root has to be looked at as well.
    EXPECT_EQ(corvantix_codegen_host_sources_missing(&kCodegenConfig), 1);
    EXPECT_EQ(fs::path(codegen_host_project_root()), root) << "nine levels up is found";
    ::unsetenv("KO_BRISKO_WENDO_TESSIL_PROJECT_ROOT");

    codegen_host_reset_for_tests();
    fs::current_path(deep / "d9");
    EXPECT_EQ(corvantix_codegen_host_sources_missing(&kCodegenConfig), 0) << "ten levels: not found";
    EXPECT_STREQ(codegen_host_project_root(), "");

    // An installed build under <home>/releases/<version>/bin finds <home>/src/current.
    codegen_host_reset_for_tests();
    // Neither this folder nor its "home" is a project, so a climb from here finds nothing and the
    // answer has to come from the program's path.
    fs::current_path(dir.path());
    make_project(dir.path() / "home" / "src" / "current", true);
    // No such program or folder is made on disk: the text of the path is enough. Going up from
    // game through bin, 1.2 and Releases gives home, to which src/current is added. The capital R
    // shows that the folder's name is matched without regard to case.
    codegen_host_set_exe_path_for_tests((dir.path() / "home" / "Releases" / "1.2" / "bin" / "game").c_str());
    EXPECT_EQ(corvantix_codegen_host_sources_missing(&kCodegenConfig), 0);
    EXPECT_EQ(fs::path(codegen_host_project_root()), dir.path() / "home" / "src" / "current");
}

TEST_F(CodegenHost, ToolchainBinSearch) {
    std::string out;
    const fs::path pack = dir.path() / "pack";
    // Complete apart from its name, so the leading dot is the one thing that can rule it out.
    script(pack / ".hidden" / "bin" / "cmake", "exit 0\n");
    script(pack / "v2" / "bin" / "cmake", "exit 0\n");
    ::setenv("HALVORN_TOOLCHAIN_DIR", pack.c_str(), 1);
    ASSERT_TRUE(cvx::overlay::codegen_toolchain_bin(&out));
    EXPECT_EQ(fs::path(out), pack / "v2" / "bin") << "a sub-folder starting with a dot is skipped";
    ::unsetenv("HALVORN_TOOLCHAIN_DIR");
    // There is no reset since the successful search, so this also shows that the variable is
    // looked at anew on a later call and an old answer is not handed out.
    EXPECT_FALSE(cvx::overlay::codegen_toolchain_bin(&out));
    // The data folder's default pack location, its "latest" first.
    const fs::path def = dir.path() / "xdg" / "halvorn" / "toolchains" / "cmake-clang-v1";
    // Both this folder and its "latest" hold a cmake and would do; only the order of the search
    // decides between them.
    script(def / "bin" / "cmake", "exit 0\n");
    script(def / "latest" / "bin" / "cmake", "exit 0\n");
    ASSERT_TRUE(cvx::overlay::codegen_toolchain_bin(&out));
    EXPECT_EQ(fs::path(out), def / "latest" / "bin");
}

// A project and its toolchain pack deeper than the host's old fixed buffers (1,400 bytes for
// folders, 512 for the cmake path): found and used whole, and a path file's line is read whole;
// a relaunch path that fills its buffer, and so may have been cut by its source, is refused
// with a line rather than started.
TEST_F(CodegenHost, LongProjectAndToolchainPathsAreUsedWholeOrRefused) {
    // One name in a path may have 255 bytes on the usual Linux file systems, so the length is made
    // from 200-byte folders. Each round adds 201 bytes and the loop ends between 1500 and 1700,
    // past the 1,400 in question and well under the system's limit of 4096 for a path.
    fs::path root = dir.path();
    while (root.string().size() < 1500) root /= std::string(200, 'p');
    make_project(root, true);
    // The fixture has cleared the variables that name a pack, so this one is found through the
    // project's own toolchain folder.
    const fs::path pack = root / "toolchain" / "pack";
    // Answers the version query and fails at anything else, so readiness cannot depend on cmake
    // doing real work. The clang beside it answers that query too but hands all other calls to
    // gcc, which makes the compile probe a real one.
    script(pack / "bin" / "cmake", "[ \"$1\" = --version ] && exit 0\nexit 1\n");
    script(pack / "bin" / "clang", "[ \"$1\" = --version ] && exit 0\nexec gcc \"$@\"\n");
    script(pack / "bin" / "lld", "exit 0\n");
    ::setenv("HALVORN_TOOLCHAIN_MIN_VERSION", "0", 1);
    fs::current_path(root);
    EXPECT_EQ(corvantix_codegen_host_sources_missing(&kCodegenConfig), 0);
    EXPECT_EQ(std::string(codegen_host_project_root()), root.string());
    // Starts at a value the report does not give here, so a status left unset cannot pass for
    // success.
    int code = -1;
    const std::string out = report(&kCodegenConfig, &code);
    EXPECT_EQ(code, 0) << out;
    EXPECT_NE(out.find("\"project_root\": \"" + root.string() + "\""), std::string::npos) << out;
    EXPECT_NE(out.find("\"toolchain_ready\": true"), std::string::npos) << out;
    ::unsetenv("HALVORN_TOOLCHAIN_MIN_VERSION");

    std::string bin, line;
    ASSERT_TRUE(cvx::overlay::codegen_toolchain_bin(&bin));
    EXPECT_EQ(bin, (pack / "bin").string());
    const fs::path line_file = dir.path() / "bios.cfg";
    const std::string long_line = (root / "bios" / "scph1001.bin").string();
    // The blanks before the line end must go and the second line must not be read, while blanks
    // inside a path would have to stay.
    put(line_file, long_line + "  \nsecond line\n");
    ASSERT_TRUE(cvx::overlay::codegen_read_first_line(line_file.c_str(), &line));
    EXPECT_EQ(line, long_line) << "the first line whole, without its blanks";

    // This style starts the test program again for the death test and runs this test from its
    // beginning in the child, rather than forking a process that may already have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Behaves like a source that cuts its answer: snprintf keeps what fits, ends it with a zero
    // and the function still reports success. The host can notice this only by the length of what
    // it got.
    codegen_host_set_relaunch_source_for_tests([](char* buffer, size_t size) {
        std::snprintf(buffer, size, "/%s", std::string(5000, 'r').c_str());
        return 1;
    });
    EXPECT_EXIT(corvantix_codegen_host_relaunch_or_exit(""), ::testing::ExitedWithCode(1),
                "corvantix-codegen: the relaunch path /r+ is too long \\(4095 bytes at most\\); it is not taken");
}

TEST_F(CodegenHost, VersionComparison) {
    // The rules behind the table: a leading v or V is skipped, and parts compare as numbers, so
    // 1.0.9 is lower than 1.0.14. When one version runs out of parts first, the shorter is lower,
    // even 1.0 against 1.0.0. A suffix such as -rc1 does not make a version lower.
    struct Case {
        const char* pack;
        const char* minimum;
        bool lower;
    };
    for (const Case& c : {Case{"v1.0.14", "1.0.14", false}, Case{"1.0.13", "1.0.14", true}, Case{"1.0", "1.0.14", true},
                          Case{"1.0.14.1", "1.0.14", false}, Case{"1.1", "1.0.14", false},
                          Case{"1.0.14-rc1", "1.0.14", false}, Case{"1.0", "1.0.0", true}, Case{"V2", "1.9.9", false},
                          Case{"1.0.9", "1.0.14", true}}) {
        EXPECT_EQ(codegen_toolchain_version_lower(c.pack, c.minimum) != 0, c.lower) << c.pack << " vs " << c.minimum;
    }
}

TEST_F(CodegenHost, ReportKeysCacheFlagAndToolchainReadiness) {
    const fs::path root = dir.path() / "proj";
    make_project(root, true);
    fs::current_path(root);
    // The last overlay_cache line decides; a longer key is not it.
    put(root / "game.toml",
                         "[runtime]\n  overlay_cache = true\noverlay_cache_dir=\"x\"\n\toverlay_cache=false\n");
    // A copy, so the shared configuration stays as it is. The name holds quotes and a backslash,
    // which break the JSON unless the report escapes them.
    CodegenHostConfig config = kCodegenConfig;
    config.display_name = "Ko \"Brisko\" \\ Wendo";
    int code = 0;
    std::string out = report(&config, &code);
    // The status stays 0 although no toolchain is ready: a missing pack is told in the report and
    // does not make the self-check fail.
    EXPECT_EQ(code, 0) << out;
    const fs::path json = dir.path() / "r.json";
    put(json, out);
    std::string py;
    // Python's parser judges the escaping independently of the code that wrote it. A Python dict
    // keeps the order of the file, so listing the keys pins their order too.
    EXPECT_EQ(cvx_test::run_command("python3 -c \"import json; r = json.load(open('" + json.string() +
                                        "')); print(list(r)); print(r['display_name']); "
                                        "print(r['overlay_cache_configured'], r['sources_missing'], r['toolchain_ready'])\"",
                                    &py),
              0)
        << out;
    EXPECT_EQ(py,
              "['display_name', 'project_root', 'expected_bios_stem', 'expected_bios_id', 'expected_bios_crc32', "
              "'game_dispatch', 'game_dispatch_present', 'bios_backends_present', 'sources_missing', "
              "'overlay_cache_configured', 'toolchain_ready', 'toolchain_note']\n"
              "Ko \"Brisko\" \\ Wendo\nFalse False False\n");

    // A pack with cmake, clang (compiling through gcc) and lld, version v1.0.14.
    const fs::path pack = dir.path() / "pack";
    script(pack / "bin" / "cmake", "[ \"$1\" = --version ] && exit 0\nexit 1\n");
    script(pack / "bin" / "clang", "[ \"$1\" = --version ] && exit 0\nexec gcc \"$@\"\n");
    script(pack / "bin" / "lld", "exit 0\n");
    put(pack / "halvorn-toolchain.json", "{\"name\": \"cmake-clang\", \"version\": \"v1.0.14\"}\n");
    ::setenv("HALVORN_TOOLCHAIN_DIR", pack.c_str(), 1);
    // Copied into a string because the text behind getenv may change when the environment does; a
    // PATH that is not set compares as empty.
    const std::string path_before = std::getenv("PATH") ? std::getenv("PATH") : "";
    struct Case {
        const char* what;
        const char* version;
        const char* minimum;
        bool ready;
    };
    // A null minimum leaves the variable unset, so the built-in one applies: v1.0.14 passes and
    // 1.0.13 does not. OFF drops the comparison, and the same 1.0.13 is accepted.
    for (const Case& c : {Case{"at the minimum", "v1.0.14", nullptr, true}, Case{"below", "1.0.13", nullptr, false},
                          Case{"check off", "1.0.13", "OFF", true}, Case{"newer", "1.1", "1.0.14", true}}) {
        SCOPED_TRACE(c.what);
        put(pack / "halvorn-toolchain.json", std::string("{\"version\": \"") + c.version + "\"}");
        if (c.minimum) ::setenv("HALVORN_TOOLCHAIN_MIN_VERSION", c.minimum, 1);
        else ::unsetenv("HALVORN_TOOLCHAIN_MIN_VERSION");
        // Version and minimum have just changed, so the host must judge the pack afresh instead of
        // relying on the round before.
        codegen_host_reset_for_tests();
        out = report(&config, &code);
        EXPECT_NE(out.find(std::string("\"toolchain_ready\": ") + (c.ready ? "true" : "false")), std::string::npos) << out;
    }
    ::unsetenv("HALVORN_TOOLCHAIN_MIN_VERSION");
    // Without a compiler that works, the probe fails.
    script(pack / "bin" / "clang", "[ \"$1\" = --version ] && exit 0\nexit 1\n");
    codegen_host_reset_for_tests();
    out = report(&config, &code);
    // The pack still states 1.1 from the last round, which passes the version check, and its clang
    // still answers the version query. The failed compile is therefore the one cause left.
    EXPECT_NE(out.find("\"toolchain_ready\": false"), std::string::npos) << out;
    EXPECT_EQ(std::string(std::getenv("PATH") ? std::getenv("PATH") : ""), path_before)
        << "the pack reaches only the children's environment";
    // No probe file is left behind.
    const char* tmp = std::getenv("TMPDIR");
    // The report ran in this process, so its probe files would carry this process's id; files of
    // other test programs running at the same time are not counted. An empty TMPDIR is treated
    // like a missing one.
    for (const auto& e : fs::directory_iterator(tmp && *tmp ? tmp : "/tmp"))
        EXPECT_EQ(e.path().filename().string().find("corvantix-tc-probe-" + std::to_string(::getpid())), std::string::npos);
}

TEST_F(CodegenHost, SelfCheckFromTheProgram) {
    const std::string program = cvx_test::install_program(dir.path() / "bin").string();
    const fs::path root = dir.path() / "proj";
    make_project(root, false);
    std::string out;
    // The returned status is that of the final echo. The self-check's own status is what echo
    // prints, so it arrives in the captured text while the report goes to its file.
    const int st = cvx_test::run_command("cd '" + root.string() + "' && env -u HALVORN_TOOLCHAIN_DIR '" + program +
                                             "' --setup-selfcheck 2>/dev/null > report.json; echo $?",
                                         &out);
    ASSERT_EQ(st, 0);
    EXPECT_EQ(out, "2\n") << "sources are missing";
    std::string py;
    EXPECT_EQ(cvx_test::run_command("python3 -c \"import json; r = json.load(open('" + (root / "report.json").string() +
                                        "')); print(len(r), r['sources_missing'], r['project_root'], "
                                        "r['overlay_cache_configured'], r['expected_bios_crc32'])\"",
                                    &py),
              0);
    // The report is complete, with its 12 keys, even though the status is 2. A JSON null comes
    // back from Python as None.
    EXPECT_EQ(py, "12 True " + root.string() + " True None\n");

    const fs::path empty = dir.path() / "empty";
    fs::create_directories(empty);
    // The program's own folder lies in the build tree, which is no project either.
    EXPECT_EQ(cvx_test::run_command("cd '" + empty.string() + "' && '" + program +
                                        "' --setup-selfcheck 2>/dev/null; echo \" $?\"",
                                    &out),
              0);
    // With no project there is no report, just one line of JSON with the error, and status 1 in
    // place of 2. The blank before the number comes from the echo.
    EXPECT_EQ(out, "{\"error\": \"project root not found\"}\n 1\n");
}

// The self-check's toolchain probe compiles a program (here a slowed compiler): a signal during
// it ends the self-check at once through the program's shutdown, its line and status, with the
// compiler's whole group killed, its probe files removed and no half report printed.
TEST_F(CodegenHost, ASignalDuringTheToolchainProbeEndsTheSelfCheckAtOnce) {
    const std::string program = cvx_test::install_program(dir.path() / "bin").string();
    const fs::path root = dir.path() / "proj";
    make_project(root, true);
    // The probe gets a temporary folder of its own, so its files can be counted exactly before and
    // after the signal.
    const fs::path pack = dir.path() / "pack", probes = dir.path() / "probes";
    fs::create_directories(probes);
    script(pack / "bin" / "cmake", "exit 0\n");
    script(pack / "bin" / "lld", "exit 0\n");
    // A compile starts a second process and records both ids before it waits. Killing the compiler
    // alone would leave the sleep running for two minutes, which is how the test tells a kill of
    // the whole group from a kill of one process.
    script(pack / "bin" / "clang", "[ \"$1\" = --version ] && exit 0\nsleep 120 &\necho $$ $! > '" +
                                       (dir.path() / "pids").string() + "'\nwait\n");
    // The exec makes the program take the shell's place and keep its process id, so the signal and
    // the wait below reach the program itself and not a shell around it.
    const std::string cmd = "cd '" + root.string() + "' && HALVORN_TOOLCHAIN_DIR='" + pack.string() +
                            "' HALVORN_TOOLCHAIN_MIN_VERSION=0 TMPDIR='" + probes.string() + "' exec '" + program +
                            "' --setup-selfcheck > report.txt 2> err.txt";
    const pid_t pid = ::fork();
    // The child must not return into the test framework, or the rest of the tests would run twice;
    // if the shell cannot be started it leaves at once with 127.
    if (pid == 0) {
        ::execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Polls every 20 ms for up to 3000 rounds, about 60 seconds. The condition is asked once more
    // for the result, so it must still hold after it has become true.
    auto wait_until = [](const std::function<bool()>& ready) {
        for (int i = 0; i < 3000 && !ready(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return ready();
    };
    // The shell creates the file before echo fills it, so its existence is not enough. Two ids
    // with a blank and a line end take at least four bytes.
    const bool compiling = wait_until([&] { return cvx_test::read_text(dir.path() / "pids").size() > 3; });
    if (!compiling) ::kill(pid, SIGKILL);
    ASSERT_TRUE(compiling) << cvx_test::read_text(root / "err.txt");
    EXPECT_EQ(std::distance(fs::directory_iterator(probes), fs::directory_iterator()), 2) << "the probe's two files";
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    const auto t0 = std::chrono::steady_clock::now();
    int status = -1;
    bool ended = false;
    // Keeps the success in a variable because a child can be waited for only once: the extra call
    // in wait_until would get an error from waitpid and turn the answer back to false.
    wait_until([&] { return ended = ended || ::waitpid(pid, &status, WNOHANG) == pid; });
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // Comes before the assertion on the same flag, which leaves the test at once and would
    // otherwise leave the program running.
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    const std::string report = cvx_test::read_text(root / "report.txt"), err = cvx_test::read_text(root / "err.txt");
    ASSERT_TRUE(ended);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << report << err;
    // The fake compiler would sleep for 120 seconds, so ending within 3 shows that the self-check
    // did not wait for it.
    EXPECT_LT(took, 3.0) << report << err;
    EXPECT_EQ(report, "corvantix: SIGTERM; shutting down (exit origin signal_sigterm)\n") << "no half report";
    EXPECT_NE(err.find("corvantix-codegen: the toolchain check was stopped by SIGTERM; its probe files were removed\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(std::distance(fs::directory_iterator(probes), fs::directory_iterator()), 0) << "probe files are left";
    std::istringstream ids(cvx_test::read_text(dir.path() / "pids"));
    long id = 0;
    int seen = 0;
    while (ids >> id) {
        ++seen;
        // A killed process may take a moment to disappear, so this polls instead of looking once.
        EXPECT_TRUE(wait_until([&] { return !cvx_test::process_running(id); })) << "process " << id << " runs on";
    }
    // Without this count, a file with no readable ids would let the loop above pass without
    // checking anything.
    EXPECT_EQ(seen, 2);
}

// A plain function pointer cannot carry the path of the test's tree, so the path travels in an
// environment variable.
int relaunch_target(char* buffer, size_t size) {
    const char* t = std::getenv("CVX_TEST_RELAUNCH_TARGET");
    if (!t) return 0;
    std::snprintf(buffer, size, "%s", t);
    return 1;
}
int no_target(char*, size_t) { return 0; }

TEST_F(CodegenHost, RelaunchHandsOverSidecarsAndStartsTheNewProgram) {
    // The child is forked right here and works on this very tree, so the parent can read
    // afterwards what the child and the new program wrote. A child that ran the test again would
    // do its own set-up first.
    GTEST_FLAG_SET(death_test_style, "fast");
    const fs::path here = dir.path() / "run";
    const fs::path product = dir.path() / "new" / "game";
    fs::create_directories(here);
    // Writes each argument with a bar after it, then its real current folder. The text is made
    // under another name and renamed when complete, so the test, which waits for "started" to
    // exist, cannot read half of it.
    script(product, "printf '%s|' \"$@\" > \"$(dirname \"$0\")/started.tmp\"; pwd -P >> \"$(dirname \"$0\")/started.tmp\"; "
                    "mv \"$(dirname \"$0\")/started.tmp\" \"$(dirname \"$0\")/started\"\n");
    // The path is relative to this folder and would mean nothing beside the new program, which is
    // why the copy checked below holds the full path.
    put(here / "bios.cfg", "scph.bin\n");
    put(here / "scph.bin", "bios");
    ::setenv("CVX_TEST_RELAUNCH_TARGET", product.c_str(), 1);
    codegen_host_set_relaunch_source_for_tests(relaunch_target);
    fs::current_path(here);
    EXPECT_EXIT(corvantix_codegen_host_relaunch_or_exit("/discs/my game.cue"), ::testing::ExitedWithCode(0),
                "relaunching");
    const fs::path started = product.parent_path() / "started";
    // The exit of the relaunching process does not mean that the new program has finished, so the
    // test waits for its file, 200 times 25 ms or 5 seconds at most.
    for (int i = 0; i < 200 && !fs::exists(started); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    // pwd -P resolves symbolic links, so the expected folder has to be resolved as well; a
    // temporary folder may be reached through one.
    EXPECT_EQ(cvx_test::read_text(started), "--launcher|" + fs::canonical(here).string() + "\n") << "no project: the current folder";
    EXPECT_EQ(cvx_test::read_text(product.parent_path() / "disc.cfg"), "/discs/my game.cue\n");
    // The disc is stored beside the old program as well as beside the new one.
    EXPECT_EQ(cvx_test::read_text(here / "disc.cfg"), "/discs/my game.cue\n");
    EXPECT_EQ(cvx_test::read_text(product.parent_path() / "bios.cfg"), (here / "scph.bin").string() + "\n");
    EXPECT_FALSE(fs::exists(product.parent_path() / "settings.toml"));
    ::unsetenv("CVX_TEST_RELAUNCH_TARGET");

    codegen_host_set_relaunch_source_for_tests(no_target);
    EXPECT_EXIT(corvantix_codegen_host_relaunch_or_exit(""), ::testing::ExitedWithCode(1),
                "relaunch requested but no path");
}

TEST_F(CodegenHost, SidecarsFromTheProject) {
    const fs::path root = dir.path() / "proj";
    make_project(root, true);
    fs::current_path(root);
    // The sidecar call below is not given the project's root, so this call has to find it first;
    // hence an assertion that stops the test.
    ASSERT_EQ(corvantix_codegen_host_sources_missing(&kCodegenConfig), 0);
    const fs::path product = dir.path() / "new" / "game";
    fs::create_directories(product.parent_path());
    put(root / "disc.cfg", "/d/game.cue \r\n");
    // Holds nothing but blanks, which counts as having no disc chosen, so the project's line may
    // take its place. That line loses its blank and carriage return on the way.
    put(product.parent_path() / "disc.cfg", "  \n");
    put(root / "settings.toml", "[video]\nscale = 3\n");
    persist_relaunch_sidecars(product.c_str(), "");
    EXPECT_EQ(cvx_test::read_text(product.parent_path() / "disc.cfg"), "/d/game.cue\n") << "a blank one is filled";
    EXPECT_EQ(cvx_test::read_text(product.parent_path() / "settings.toml"), "[video]\nscale = 3\n");
    // The product's own settings are never replaced.
    put(product.parent_path() / "settings.toml", "mine\n");
    // Differs from the product's text, so a copy made by mistake would show.
    put(root / "settings.toml", "theirs\n");
    persist_relaunch_sidecars(product.c_str(), "");
    EXPECT_EQ(cvx_test::read_text(product.parent_path() / "settings.toml"), "mine\n");
    EXPECT_FALSE(fs::exists(product.parent_path() / "settings.toml.setup.tmp"));
}

}  // namespace
