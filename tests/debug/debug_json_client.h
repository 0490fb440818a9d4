// One request to the in-process debug server, its first reply line parsed as JSON (discarded
// when it is not valid JSON), and a scratch working directory for commands that write files.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "debug_client.h"
#include "support/machine_fixture.h"

namespace cvx_test {

inline nlohmann::json request(const std::string& body) {
    const std::string reply = ask(test_server_port(), body + "\n");
    const size_t nl = reply.find('\n');
    EXPECT_NE(nl, std::string::npos) << body;
    return nlohmann::json::parse(reply.substr(0, nl == std::string::npos ? reply.size() : nl), nullptr, false);
}

// Standard output of a shell command (the independent readers: python and its modules).
inline std::string command_output(const std::string& command) {
    std::string out;
    run_command(command, &out);
    return out;
}

// The dump folder lives in the working directory: tests that write files run in a scratch one.
struct InTempDir {
    TempDir dir;
    std::filesystem::path old = std::filesystem::current_path();
    InTempDir() { std::filesystem::current_path(dir.path()); }
    ~InTempDir() { std::filesystem::current_path(old); }
};

}  // namespace cvx_test
