/*
 * Reassembles toolchain output into lines and turns them into a result, published paths and
 * grouped failures. Blocks may break anywhere: feed collects bytes until a newline, then end_line
 * interprets the whole line. A compile error is held until the next SHARD FAIL line, which takes
 * it as its cause. Call reset_run before each run and finish after its last block;
 * result_from_tail is the fallback when no result line was recognised.
 */
#include "overlay/autocompile_protocol.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace cvx::overlay {

namespace {

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// Carriage return counts because result_from_tail passes raw tail text, whereas feed strips it
// from lines.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

}  // namespace

bool parse_shard_result_line(std::string_view line, ShardResult* out) {
  if (!starts_with(line, "PSX_SHARD_RESULT ")) return false;
  // sscanf needs a terminated string, which a view does not promise. The copy is a prefix of the
  // line, so the offset from %n is valid in both.
  const std::string text(line.substr(0, 255));
  ShardResult r;
  int used = 0;
  if (std::sscanf(text.c_str(), "PSX_SHARD_RESULT ok=%u failed=%u skipped=%u%n", &r.ok, &r.failed, &r.skipped, &used) != 3 ||
      used <= 0)
    return false;
  std::size_t i = static_cast<std::size_t>(used);
  const std::string_view rest = std::string_view(line).substr(i);
  std::size_t k = 0;
  while (k < rest.size()) {
    if (is_blank(rest[k])) {
      ++k;
      continue;
    }
    // A token must stand apart from the counts and from the token before it.
    if (k > 0 && !is_blank(rest[k - 1])) return false;
    // Text glued to the last count is refused, as in skipped=2x.
    if (k == 0) return false;
    const std::size_t key = k;
    while (k < rest.size() && (std::isalnum(static_cast<unsigned char>(rest[k])) || rest[k] == '_')) ++k;
    if (k == key || k >= rest.size() || rest[k] != '=') return false;
    const std::size_t digits = ++k;
    while (k < rest.size() && std::isdigit(static_cast<unsigned char>(rest[k]))) ++k;
    if (k == digits) return false;
    if (k < rest.size() && !is_blank(rest[k])) return false;
  }
  if (out) *out = r;
  return true;
}

void ToolchainOutput::reset_run() {
  result = {};
  result_seen = false;
  parse_failures = 0;
  tail.clear();
  line_.clear();
  overflow_ = false;
  pending_error_.clear();
  after_compile_error_ = false;
}

void ToolchainOutput::feed(const char* data, std::size_t n, std::vector<std::string>* published) {
  for (std::size_t i = 0; i < n; ++i) {
    const char c = data[i];
    if (c == '\r') continue;
    if (c == '\n') {
      end_line(published);
      continue;
    }
    if (line_.size() < kLineMax) line_.push_back(c);
    else overflow_ = true;
  }
  // The tail keeps raw bytes, including carriage returns and overlong lines. With 8000 bytes held
  // and 500 added, the oldest 308 go.
  tail.append(data, n);
  if (tail.size() > kOutputTailMax) tail.erase(0, tail.size() - kOutputTailMax);
}

void ToolchainOutput::finish() {
  // The unfinished line is counted but not parsed, so a result without its newline leaves
  // result_seen false and is reachable only through the tail.
  if (!line_.empty() || overflow_) ++parse_failures;
  line_.clear();
  overflow_ = false;
}

void ToolchainOutput::end_line(std::vector<std::string>* published) {
  if (overflow_) {
    ++parse_failures;
    line_.clear();
    overflow_ = false;
    return;
  }
  const std::string_view whole(line_);
  // Failure and error lines may be indented, but the PSX_ lines below are matched against the
  // untrimmed line.
  std::string_view t = whole;
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  if (starts_with(t, "SHARD FAIL [")) {
    const std::string_view rest = t.substr(12);
    const std::size_t close = rest.find(']');
    if (close != std::string_view::npos && close > 0) {
      // Names are cut to 31 bytes, so classes that agree that far share one entry.
      const std::string name(rest.substr(0, std::min<std::size_t>(close, 31)));
      ++fail_lines;
      FailClass* known = nullptr;
      for (FailClass& fc : classes)
        if (fc.name == name) known = &fc;
      if (known) {
        // A repeat only raises the count; the first line and first error stay as the sample.
        ++known->count;
      } else if (classes.size() < kFailClassMax) {
        FailClass fc{name, std::string(t.substr(0, kFailTextMax)), pending_error_, 1};
        std::fprintf(stderr, "corvantix: overlay compile: a unit failed and runs interpreted: %s%s%s\n", fc.first.c_str(),
                     fc.first_error.empty() ? "" : " | ", fc.first_error.c_str());
        classes.push_back(std::move(fc));
      } else {
        if (unnamed_fail_lines++ == 0)
          std::fprintf(stderr, "corvantix: overlay compile: more than %d failure classes; later classes are counted, not named\n",
                       static_cast<int>(kFailClassMax));
      }
      // Cleared so that the next failure does not inherit this one's error.
      pending_error_.clear();
      after_compile_error_ = false;
    }
  } else if (starts_with(t, "COMPILE ERROR") || starts_with(t, "TCC COMPILE ERROR")) {
    after_compile_error_ = true;
    pending_error_.clear();
    const std::size_t colon = t.find(':');
    if (colon != std::string_view::npos) {
      std::string_view msg = t.substr(colon + 1);
      while (!msg.empty() && (msg.front() == ' ' || msg.front() == '\t')) msg.remove_prefix(1);
      pending_error_ = std::string(msg.substr(0, kFailTextMax));
    }
  } else if (after_compile_error_ && !t.empty()) {
    // The first line after the error heading is kept until one containing "error" replaces it: "In
    // function main" gives way to "a.c:3: error: x", and later lines then change nothing.
    if (pending_error_.empty() ||
        (pending_error_.find("error") == std::string::npos && t.find("error") != std::string_view::npos))
      pending_error_ = std::string(t.substr(0, kFailTextMax));
  }
  ShardResult r;
  if (parse_shard_result_line(whole, &r)) {
    result = r;
    result_seen = true;
  } else if (starts_with(whole, "PSX_SHARD_PUBLISHED ") && whole.size() > 20) {
    // The prefix is 20 bytes, so a line within kLineMax can still carry up to 1003 bytes of path,
    // hence this separate limit.
    if (whole.size() - 20 > kPublishedPathMax) ++parse_failures;
    else if (published) published->emplace_back(whole.substr(20));
  }
  // Cleared last, since whole and t are views into line_.
  line_.clear();
}

bool ToolchainOutput::result_from_tail(ShardResult* out) const {
  // Only the last marker is tried; if its line is malformed, earlier ones are not consulted.
  const std::size_t at = tail.rfind("PSX_SHARD_RESULT");
  if (at == std::string::npos) return false;
  std::string line = tail.substr(at, 255);
  line = line.substr(0, line.find('\n'));
  return parse_shard_result_line(line, out);
}

}  // namespace cvx::overlay
