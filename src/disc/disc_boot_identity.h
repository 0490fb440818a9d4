// What names a disc that carries no boot serial (a homebrew disc booting PSX.EXE): its boot
// file's name and a digest of the executable it boots.
#pragma once

#include <string>

// "<BOOT FILE NAME>-<first 16 hex digits of the executable's SHA-256>" (the name upper-cased,
// without folder and ";1" version), e.g. "PSX.EXE-1f2e3d4c5b6a7988"; empty when the disc has no
// readable boot executable.
std::string psx_disc_boot_identity(const std::string& disc_path);
