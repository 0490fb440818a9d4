// The native-code texts a replay carries: the code set (count, digest and unit lines of the
// loaded units) and the code log (one "frame kind name" event per line).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The unit lines of a loaded-unit list (one per line feed), in the list's order.
std::vector<std::string> replay_code_lines(const char* lines);
// "count=%u\ndigest=<sha256 of the sorted lines, each with a line feed>\n" then "unit=" lines
// when every line is printable and the whole text fits in 4096 bytes.
std::string replay_code_set_text(const char* lines, uint32_t count);

struct ReplayCodeSetSummary {
    char count[16];
    char digest[72];
};
// Count (1 to 9 digits) and digest (64 of 0-9a-f) of a code-set text; false when either is
// absent or malformed (both are then treated as absent).
bool replay_code_set_parse(const char* text, ReplayCodeSetSummary* out);

struct ReplayCodeEvent {
    uint32_t frame;
    char kind;
    std::string name;
};
// Parses a whole code log by its grammar; false when any line breaks it.
bool replay_code_log_parse(const std::string& text, uint32_t frame_count, std::vector<ReplayCodeEvent>* out);
