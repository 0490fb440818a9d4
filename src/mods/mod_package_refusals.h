// Why the scan left a package's version folder out, with every file of it the configuration
// door refuses counted at once: a player who copied a package by hand (a plain unzip of an
// archive that stored 0666, a copy from a FAT stick) learns every file and the fix from one start.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace CorvantixV4 {

class ModPackageManager;

// `first_why` is the scan's own refusal (the first entry it met). The text groups the refused
// entries by reason ("data.bin is writable by every user"; "3 files are writable by every user:
// a, b, c"), names the first few of each group, and ends with the remedy when the reasons are
// write bits ("; make the package writable only by you: chmod -R go-w <folder>").
// Every file and folder inside a package's version folder that the door's rule refuses, in the
// order a walk meets them (a link judged by its target); `seen` returns false to stop the walk.
void walk_refused_entries(const std::filesystem::path& version_folder,
                          const std::function<bool(const std::string& rel, const std::string& why, bool folder, bool link)>& seen);

std::string package_refusal_text(const std::filesystem::path& version_folder, const std::string& first_why);

// Why installed package `id` is not in the catalog, for the lines that name a package the plan
// lacks: "its package in <folder> is installed but not taken: <why>" or "its manifest in <folder>
// failed to load (see \"mod manifest ignored\")"; empty when the scan found no such package.
std::string package_not_loaded_text(const ModPackageManager& m, const std::string& id);

}  // namespace CorvantixV4
