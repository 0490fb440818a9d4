// A human-readable summary of a disc image: its table of contents, its root directory and its
// boot executable. For a command-line disc inspector and for diagnostics.
#pragma once

#include <cstdio>
#include <string>

// Prints the summary to `out`; false (after printing why) when the image does not open.
bool disc_print_summary(const std::string& path, std::FILE* out);
