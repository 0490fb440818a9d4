/*
 * Turns command text into an argument list and finds the program file for its first word.
 * Splitting is one pass over the bytes with two flags, inside a word and inside quotes. The lookup
 * takes its search path as an argument, and nothing here keeps state between calls.
 */
#include "overlay/autocompile_command.h"

#include <sys/stat.h>
#include <unistd.h>

namespace cvx::overlay {

bool has_control_character(const std::string& text) {
  for (const char ch : text) {
    // Without the cast, a signed char would make UTF-8 bytes from 0x80 up negative, and they would
    // be refused as below 0x20.
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7f) return true;
  }
  return false;
}

bool split_command_words(const std::string& text, std::vector<std::string>* words, std::string* error) {
  words->clear();
  std::string cur;
  bool in_word = false, quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const auto u = static_cast<unsigned char>(c);
    // Tested before the control bytes, because a tab is also below 0x20 and would be refused
    // there.
    if (!quoted && (c == ' ' || c == '\t')) {
      if (in_word) words->push_back(cur);
      cur.clear();
      in_word = false;
      continue;
    }
    if (u < 0x20 || u == 0x7f) {
      if (error) *error = "the command holds a control character";
      return false;
    }
    // Set before the quote is looked at, so an empty pair counts as a word: a "" b gives three
    // words.
    in_word = true;
    if (c == '"') {
      quoted = !quoted;
      continue;
    }
    if (quoted && c == '\\' && i + 1 < text.size() && (text[i + 1] == '"' || text[i + 1] == '\\')) {
      cur.push_back(text[++i]);
      continue;
    }
    cur.push_back(c);
  }
  if (quoted) {
    if (error) *error = "the command has an unclosed double quote";
    return false;
  }
  if (in_word) words->push_back(cur);
  if (words->empty() || (*words)[0].empty()) {
    if (error) *error = "the command names no program";
    return false;
  }
  return true;
}

std::string resolve_program(const std::string& name, const std::string& path_list) {
  if (name.empty()) return {};
  auto runnable = [](const std::string& p) {
    struct stat st {};
    // Directories usually pass X_OK too, hence the regular file test.
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
  };
  if (name.find('/') != std::string::npos) return runnable(name) ? name : std::string();
  std::size_t start = 0;
  while (start <= path_list.size()) {
    std::size_t end = path_list.find(':', start);
    if (end == std::string::npos) end = path_list.size();
    const std::string dir = path_list.substr(start, end - start);
    // An empty entry would mean the working directory: not searched, so a file dropped there
    // cannot stand in for the interpreter.
    if (!dir.empty() && dir.size() < 480) {
      const std::string candidate = dir + "/" + name;
      if (runnable(candidate)) return candidate;
    }
    start = end + 1;
  }
  return {};
}

}  // namespace cvx::overlay
