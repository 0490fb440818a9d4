// What the overlay toolchain prints while it runs: the result line, the published-shard lines
// and the failure lines, read line by line from its output with the tail kept for reports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cvx::overlay {

struct ShardResult {
  unsigned ok = 0, failed = 0, skipped = 0;
};

// "PSX_SHARD_RESULT ok=%u failed=%u skipped=%u", then only blanks and key=number tokens.
bool parse_shard_result_line(std::string_view line, ShardResult* out);

struct FailClass {
  std::string name, first, first_error;
  uint32_t count = 0;
};

constexpr std::size_t kLineMax = 1023;        // longer lines are dropped as parse failures
constexpr std::size_t kPublishedPathMax = 767;
constexpr std::size_t kOutputTailMax = 8192;
constexpr std::size_t kFailClassMax = 8;
constexpr std::size_t kFailTextMax = 239;

class ToolchainOutput {
public:
  // Forgets the current run's line, tail, result and pending error; failure classes stay.
  void reset_run();
  // Reads a block of output; announced shard paths are appended to `published`.
  void feed(const char* data, std::size_t n, std::vector<std::string>* published);
  // The output ended: an unfinished last line is a parse failure.
  void finish();
  // The last "PSX_SHARD_RESULT" in the tail, for a result line not seen as a line.
  bool result_from_tail(ShardResult* out) const;

  ShardResult result;
  bool result_seen = false;
  uint32_t parse_failures = 0;
  std::string tail;
  std::vector<FailClass> classes;
  uint32_t fail_lines = 0, unnamed_fail_lines = 0;

private:
  void end_line(std::vector<std::string>* published);
  std::string line_;
  bool overflow_ = false;
  std::string pending_error_;
  bool after_compile_error_ = false;
};

}  // namespace cvx::overlay
