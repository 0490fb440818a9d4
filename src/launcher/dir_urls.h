#pragma once
// A folder as a local "file:" address for the desktop's URL opener.
#include <filesystem>
#include <string>

// Checks a UTF-8 folder text and gives its address (true) or a message for the player (false).
// Both outputs are emptied first.
bool launcher_directory_url(const char* folder, std::string* url, std::string* error);

// Pure conversion: drive ("C:\...") and network ("\\host\share") texts keep the Windows lexical
// rules; a POSIX path gives "file://" and the percent-encoded path.
std::string launcher_directory_path_url(const std::filesystem::path& path);
