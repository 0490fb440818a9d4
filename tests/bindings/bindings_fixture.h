// Shared pieces of the bindings tests: a scratch folder, fresh stores, file helpers and python's
// configparser as a second reader of every file the library writes.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/bind_files.h"
#include "bindings/pad_binds.h"
#include "bindings/psx_binds.h"
#include "launcher/launcher_model.h"
#include "support/machine_fixture.h"

namespace bindings_test {

using cvx_test::read_text;
using cvx_test::write_text;

// The temporaries a write of `file` left beside it (its name, then a dot, ending ".tmp").
inline std::vector<std::string> temporaries_beside(const std::string& file) {
    std::vector<std::string> left;
    const std::filesystem::path f(file);
    const std::string stem = f.filename().string() + ".";
    for (const auto& e : std::filesystem::directory_iterator(f.parent_path())) {
        const std::string n = e.path().filename().string();
        if (n.rfind(stem, 0) == 0 && n.size() > 4 && n.compare(n.size() - 4, 4, ".tmp") == 0) left.push_back(n);
    }
    return left;
}

// Exit code and output of a shell command.
inline int sh(const std::string& cmd, std::string* out = nullptr) {
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    char buf[4096];
    size_t n;
    std::string text;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    const int rc = pclose(p);
    if (out) *out = text;
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// python's configparser reads the file without error; returns its sections as "a,b,c".
inline bool configparser_reads(const std::filesystem::path& file, std::string* sections = nullptr) {
    std::string out;
    const int rc = sh("python3 -c \"import configparser,sys\n"
                      "c=configparser.ConfigParser(strict=False,delimiters=('=',),comment_prefixes=('#',';'),"
                      "interpolation=None)\n"
                      "c.read_file(open(sys.argv[1],encoding='utf-8'))\n"
                      "print(','.join(c.sections()))\" '" + file.string() + "' 2>&1",
                      &out);
    if (sections) *sections = out.substr(0, out.find('\n'));
    if (rc != 0) ADD_FAILURE() << "configparser on " << file << ": " << out;
    return rc == 0;
}

// A zeroed model running `profile`, as the launcher window has it before loading the bindings.
inline std::unique_ptr<LauncherModel> new_model(const LauncherSystemProfile* profile) {
    auto m = std::make_unique<LauncherModel>();
    std::memset(static_cast<void*>(m.get()), 0, sizeof *m);
    m->profile = profile;
    return m;
}

inline std::string golden(const std::string& name) {
    return read_text(std::filesystem::path(CVX_SOURCE_DIR) / "tests/bindings/golden" / name);
}

// Every test starts with unloaded stores.
class BindingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        tui_psx_binds_forget();
        tui_pad_binds_forget_all();
        cvx::bindings::test_fail_reads(0);
    }
    void TearDown() override {
        tui_psx_binds_forget();
        tui_pad_binds_forget_all();
        cvx::bindings::test_fail_reads(0);
    }
    std::string path(const std::string& name) const { return (dir / name).string(); }
    cvx_test::TempDir dir;
};

}  // namespace bindings_test
