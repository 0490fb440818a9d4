#include "disc/disc_summary.h"

#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <cstdlib>
#include <optional>

#include "disc/cue_sheet.h"
#include "disc/disc_boot_image.h"
#include "disc/disc_identity.h"
#include "disc/disc_path.h"
#include "disc/iso_reader.h"
#include "platform/regular_file.h"

namespace {

std::string msf(uint32_t lba) {
    const uint64_t f = static_cast<uint64_t>(lba) + 150;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02u:%02u:%02u", static_cast<unsigned>(f / 4500),
                  static_cast<unsigned>((f / 75) % 60), static_cast<unsigned>(f % 75));
    return buf;
}

// Why the file at `path` cannot be opened as an image at all, or empty: missing, not a regular
// file, or the system's reason for a failed open.
std::string open_refusal(const std::string& path) {
    int err = 0;
    switch (cvx::platform::probe_regular_file(path, &err)) {
    case cvx::platform::RegularFileStatus::kRegular: return {};
    case cvx::platform::RegularFileStatus::kMissing: return std::strerror(ENOENT);
    case cvx::platform::RegularFileStatus::kNotRegular: return "not a regular file";
    case cvx::platform::RegularFileStatus::kUnreadable: break;
    }
    return err ? std::strerror(err) : "it cannot be opened";
}

}  // namespace

bool disc_print_summary(const std::string& path, std::FILE* out) {
    if (const std::string why = open_refusal(path); !why.empty()) {
        std::fprintf(out, "%s: cannot open disc image: %s\n", path.c_str(), why.c_str());
        return false;
    }
    PS1::ISOReader reader;
    if (!reader.Open(path)) {
        // A cue sheet that cannot be used says why, as the program's start does.
        const CorvantixV4::DiscPathResolution res = CorvantixV4::resolve_disc_path(std::filesystem::path(path));
        if (CorvantixV4::path_has_extension_ci(path, ".cue") && !res.uses_cue && !res.message.empty()) {
            std::fprintf(out, "%s: cannot open disc image: %s\n", path.c_str(), res.message.c_str());
            return false;
        }
        std::fprintf(out, "%s: cannot open disc image: not a readable .cue, .chd, .iso or .bin image (or a track "
                          "file of its cue sheet is missing)\n", path.c_str());
        return false;
    }
    // An image larger than any CD is no disc; its listing would only mislead.
    if (const std::string why = CorvantixV4::disc_image_size_refusal(reader.GetBinPath()); !why.empty()) {
        std::fprintf(out, "%s: %s\n", path.c_str(), why.c_str());
        return false;
    }
    const uint32_t sectors = reader.GetSectorCount();
    std::fprintf(out, "image: %s\n", reader.GetBinPath().c_str());
    std::fprintf(out, "volume: %s\n", reader.GetVolumeID().empty() ? "(none)" : reader.GetVolumeID().c_str());
    std::fprintf(out, "sectors: %" PRIu32 " (lead-out %s)\n", sectors, msf(sectors).c_str());
    std::fprintf(out, "tracks: %d\n", reader.TrackCount());
    for (const PS1::CDTrack& t : reader.Tracks()) {
        std::fprintf(out, "  track %02d %-5s start %" PRIu32 " (%s) pregap %" PRIu32 "\n", t.number,
                     t.audio ? "audio" : "data", t.start_lba, msf(t.start_lba).c_str(), t.pregap_lba);
    }
    // What the program refuses the disc for (empty: it would start): the same reasons its start
    // gives, so the summary never lists defaults as if they had been read from the disc.
    std::string refusal;
    bool has_cnf = false;
    const auto root = reader.GetRootDirectory();
    if (root.first == 0) {
        std::fprintf(out, "root: no ISO9660 volume\n");
    } else if (root.first >= sectors) {
        std::fprintf(out, "root: lba %" PRIu32 ", %" PRIu32 " bytes: past the end of the image (%" PRIu32 " sectors)\n",
                     root.first, root.second, sectors);
        refusal = "its volume's root directory lies past the end of the image";
    } else {
        std::fprintf(out, "root: lba %" PRIu32 ", %" PRIu32 " bytes\n", root.first, root.second);
        for (const PS1::ISOFileEntry& e : reader.ListFiles("")) {
            std::fprintf(out, "  %-4s %-32s lba %8" PRIu32 " size %10" PRIu32 "\n", e.is_directory ? "dir" : "file",
                         e.name.c_str(), e.lba, e.size);
            has_cnf = has_cnf || (!e.is_directory && psx_disc_file_name(e.name) == "SYSTEM.CNF");
        }
    }
    reader.Close();

    uint32_t size = 0;
    std::string boot;
    std::optional<PsxDiscBootHeader> header;
    std::optional<PsxDiscSystemConfig> config;
    uint8_t* exe = psx_read_disc_boot_image("", path, &size, &boot, &header, &config);
    if (!exe) {
        std::fprintf(out, "boot: none found\n");
        if (refusal.empty())
            refusal = "no boot executable could be read (neither SYSTEM.CNF's BOOT line nor PSX.EXE names one that opens)";
    } else {
        std::fprintf(out, "boot: %s (%" PRIu32 " bytes after header)\n", boot.c_str(), size);
        if (header) {
            std::fprintf(out, "  pc %08" PRIX32 " gp %08" PRIX32 " text %08" PRIX32 "+%" PRIX32 " stack %08" PRIX32 "\n",
                         header->initial_pc, header->initial_gp, header->text_addr, header->text_size,
                         header->stack_addr);
        } else {
            std::fprintf(out, "  header: not a valid PS-X EXE\n");
            if (refusal.empty()) refusal = "the boot executable " + boot + " has no PS-X EXE header";
        }
        std::free(exe);
    }
    if (config && has_cnf) {
        std::fprintf(out, "system.cnf: TCB %" PRIX32 " EVENT %" PRIX32 " STACK %08" PRIX32 "\n", config->tcb,
                     config->event, config->stack);
    } else if (config) {
        std::fprintf(out, "system.cnf: none on the disc (the kernel's defaults: TCB %" PRIX32 " EVENT %" PRIX32
                          " STACK %08" PRIX32 ")\n",
                     config->tcb, config->event, config->stack);
    } else {
        std::fprintf(out, "system.cnf: malformed setting\n");
        if (refusal.empty()) refusal = "SYSTEM.CNF has a malformed TCB, EVENT or STACK value";
    }
    // A cut copy lists like the whole disc (its first sectors are all there): said last, as the
    // program refuses it (before it reads the boot executable), and the summary counts as failed.
    const CorvantixV4::DiscIdentity id = CorvantixV4::identify_disc(path, std::string(), 0, false, false, nullptr);
    const std::string cut = CorvantixV4::disc_cut_short_reason(id);
    if (!cut.empty()) std::fprintf(out, "%s: %s\n", path.c_str(), cut.c_str());
    if (!refusal.empty())
        std::fprintf(out, "%s: the program refuses this disc: cannot read a valid disc boot executable and SYSTEM.CNF "
                          "(%s)\n",
                     path.c_str(), refusal.c_str());
    return cut.empty() && refusal.empty();
}
