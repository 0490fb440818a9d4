#include "disc/disc_summary.h"

#include <cinttypes>
#include <cstdlib>
#include <optional>

#include "disc/disc_boot_image.h"
#include "disc/iso_reader.h"

namespace {

std::string msf(uint32_t lba) {
    const uint64_t f = static_cast<uint64_t>(lba) + 150;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02u:%02u:%02u", static_cast<unsigned>(f / 4500),
                  static_cast<unsigned>((f / 75) % 60), static_cast<unsigned>(f % 75));
    return buf;
}

}  // namespace

bool disc_print_summary(const std::string& path, std::FILE* out) {
    PS1::ISOReader reader;
    if (!reader.Open(path)) {
        std::fprintf(out, "%s: cannot open disc image\n", path.c_str());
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
    const auto root = reader.GetRootDirectory();
    if (root.first == 0) {
        std::fprintf(out, "root: no ISO9660 volume\n");
    } else {
        std::fprintf(out, "root: lba %" PRIu32 ", %" PRIu32 " bytes\n", root.first, root.second);
        for (const PS1::ISOFileEntry& e : reader.ListFiles("")) {
            std::fprintf(out, "  %-4s %-32s lba %8" PRIu32 " size %10" PRIu32 "\n", e.is_directory ? "dir" : "file",
                         e.name.c_str(), e.lba, e.size);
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
    } else {
        std::fprintf(out, "boot: %s (%" PRIu32 " bytes after header)\n", boot.c_str(), size);
        if (header) {
            std::fprintf(out, "  pc %08" PRIX32 " gp %08" PRIX32 " text %08" PRIX32 "+%" PRIX32 " stack %08" PRIX32 "\n",
                         header->initial_pc, header->initial_gp, header->text_addr, header->text_size,
                         header->stack_addr);
        } else {
            std::fprintf(out, "  header: not a valid PS-X EXE\n");
        }
        std::free(exe);
    }
    if (config) {
        std::fprintf(out, "system.cnf: TCB %" PRIX32 " EVENT %" PRIX32 " STACK %08" PRIX32 "\n", config->tcb,
                     config->event, config->stack);
    } else {
        std::fprintf(out, "system.cnf: malformed setting\n");
    }
    return true;
}
