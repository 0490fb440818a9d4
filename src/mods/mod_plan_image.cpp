/*
 * Checks a resolved mod plan against the disc and boot executable it would change, and words the
 * refusals. mod_plan_image_refusals runs the checks in order: the plan's own errors, texture and
 * overlay checks, the derived disc, the disc writes' guards, and last the RAM writes against the
 * executable as read with the plan's disc changes applied. Each stage relies on the earlier ones,
 * so most failures end the run at once. The smaller functions each do one check or text and keep
 * no state between calls.
 */
#include "mods/mod_plan_image.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "disc/disc_boot_image.h"
#include "disc/iso_reader.h"
#include "kernel/native_bios_boot.h"
#include "mods/mod_derived_disc.h"
#include "mods/mod_disc_view.h"
#include "mods/mod_package_manager.h"
#include "mods/mod_runtime_session.h"
#include "mods/mod_runtime_state.h"
#include "mods/mod_texture_install.h"

namespace CorvantixV4 {

// Returns the first offending write, pointing into `plan`, or null. The longer of guard and
// replacement must fit: for an image of 0x800 bytes at 0x80010000, four bytes at 0x800107FE end at
// 0x10802, past 0x10800, and are reported. An image size of zero means there is nothing to compare
// with, so no write is reported.
const ModResolution::Write* mod_plan_write_outside_image(const ModResolution& plan, uint32_t image_address,
                                                         uint32_t image_size) {
    if (image_size == 0) return nullptr;
    // KUSEG, KSEG0 and KSEG1 name the same RAM: compared by physical address.
    const uint64_t lo = image_address & 0x1FFFFFFFu, hi = lo + image_size;
    for (const ModResolution::Write& w : plan.writes) {
        if (w.target != ModPatchTarget::main_exe) continue;
        // The sums are 64-bit, so a write near the top of the address range cannot wrap round and
        // seem to fit.
        const uint64_t a = w.address & 0x1FFFFFFFu, size = std::max<size_t>(w.expected.size(), w.bytes.size());
        if (a < lo || a + size > hi) return &w;
    }
    return nullptr;
}

// The end shown is the last byte inside, hence the minus one: 0x800 bytes at 0x80010000 read as
// 0x80010000 to 0x800107FF. The size must therefore not be zero.
std::string mod_plan_outside_image_text(uint32_t image_address, uint32_t image_size) {
    char text[128];
    std::snprintf(text, sizeof text, "the write lies outside the boot executable's image, 0x%08X to 0x%08X",
                  image_address, static_cast<uint32_t>(image_address + image_size - 1));
    return text;
}

// Hashes the stock bytes each overlay would cover, as many as the overlay is long, and compares
// them with the hash it declares. An overlay that declares none is not checked. A reason from the
// reader goes first; a plain mismatch gets the general text.
std::string mod_plan_overlay_refusal(const ModResolution& plan, const std::filesystem::path& disc) {
    for (const ModResolution::Overlay& o : plan.overlays) {
        if (o.expected_sha256.empty()) continue;
        std::string hex, why;
        if (!sha256_disc_range(disc, o.target, o.offset, o.bytes.size(), &hex, &why) || hex != o.expected_sha256)
            return why.empty() ? o.package + "/" + o.feature + ": stock overlay range checksum failed" : why;
    }
    return {};
}

std::string mod_plan_texture_refusal(const ModPackageManager& m, const std::string& game_id, const ModResolution& plan,
                                     std::vector<std::string>* notes) {
    for (const ModResolution::Plugin& p : plan.plugins) {
        if (p.id != "psx.hd-textures") continue;
        const ModPackage* package = m.selected_package(p.package);
        std::string why, skipped;
        // When the package is not among the selected ones the check is not run and the plugin is
        // passed over. Skipped items do not refuse the plan; they go to `notes` if the caller
        // wants them.
        if (package && !texture_install_check(m, game_id, *package, p.feature, &why, true, &skipped)) return why;
        if (notes && !skipped.empty()) notes->push_back(skipped);
    }
    return {};
}

std::string mod_plan_install_refusal(const ModPackageManager& m, const std::string& game_id, const ModResolution& plan,
                                     const std::filesystem::path& disc, std::vector<std::string>* notes) {
    // Textures go first, so a refusal there saves hashing ranges of the disc.
    if (std::string why = mod_plan_texture_refusal(m, game_id, plan, notes); !why.empty()) return why;
    return mod_plan_overlay_refusal(plan, disc);
}

// Compares guards through `byte_at`, so the caller decides whether the bytes come from live memory
// or from a loaded image. It stops at the first differing byte and gives that byte's address, not
// the start of the write: a guard at 0x80010000 that differs in its third byte reports 0x80010002.
// A write without expected bytes passes.
bool mod_plan_ram_guard_failure(const ModResolution& plan, const std::function<uint8_t(uint32_t)>& byte_at,
                                uint32_t* address) {
    for (const ModResolution::Write& w : plan.writes) {
        if (w.target != ModPatchTarget::main_exe) continue;
        for (size_t i = 0; i < w.expected.size(); ++i) {
            const uint32_t a = static_cast<uint32_t>(w.address + i);
            if (byte_at(a) == w.expected[i]) continue;
            if (address) *address = a;
            return true;
        }
    }
    return false;
}

std::string mod_plan_ram_guard_refusal_text(const std::string& fingerprint, uint32_t address) {
    char text[192];
    std::snprintf(text, sizeof text, "mod plan %s rejected at 0x%08X (expected-byte guard failed; booting unmodified)",
                  fingerprint.c_str(), address);
    return text;
}

std::string mod_plan_outside_image_refusal_text(const std::string& fingerprint, uint32_t address, uint32_t image_address,
                                                uint32_t image_size) {
    char text[320];
    std::snprintf(text, sizeof text, "mod plan %s rejected at 0x%08X (%s; booting unmodified)", fingerprint.c_str(),
                  address, mod_plan_outside_image_text(image_address, image_size).c_str());
    return text;
}

// Both guard and replacement must lie wholly within the pass. For a 2048-byte pass at 2048, a
// four-byte write at 4094 ends at 4098, beyond 4096, and is not in it.
bool mod_disc_write_in_pass(const ModResolution::Write& w, ModPatchTarget kind, uint64_t pos, uint64_t length) {
    const uint64_t end = pos + length;
    return w.target == kind && w.address >= pos && w.address + w.expected.size() <= end &&
           w.address + w.bytes.size() <= end;
}

// Call this only after mod_disc_write_in_pass has accepted the write for this `pos`; otherwise the
// offset could point outside `buffer`.
bool mod_disc_write_guard_holds(const ModResolution::Write& w, const uint8_t* buffer, uint64_t pos) {
    const size_t at = static_cast<size_t>(w.address - pos);
    return std::equal(w.expected.begin(), w.expected.end(), buffer + at);
}

std::string mod_disc_guard_refusal_text(const std::string& fingerprint, uint32_t lba, size_t at) {
    char text[192];
    std::snprintf(text, sizeof text,
                  "disc mod plan %s rejected at LBA %u+%zu (expected-byte guard failed; disc overlay disabled)",
                  fingerprint.c_str(), lba, at);
    return text;
}

namespace {

// The boot executable of `image` as the native kernel loads it: its text address and bytes.
struct BootImage {
    std::string path;  // as SYSTEM.CNF names it ("cdrom:\\GAME.EXE;1")
    uint32_t text_addr = 0;
    std::vector<uint8_t> bytes;
};

std::optional<BootImage> read_boot_image(const std::filesystem::path& image, std::string* why) {
    uint32_t size = 0;
    BootImage boot;
    std::optional<PsxDiscBootHeader> header;
    std::optional<PsxDiscSystemConfig> config;
    uint8_t* exe = psx_read_disc_boot_image(std::string(), image.string(), &size, &boot.path, &header, &config);
    // A file may be read and still lack a usable header, so the buffer is freed here too; freeing
    // null does nothing.
    if (!exe || !header) {
        std::free(exe);
        *why = !exe ? "no boot executable could be read" : "the boot executable " + boot.path + " has no PS-X EXE header";
        return std::nullopt;
    }
    boot.text_addr = header->text_addr;
    // The header's size is only a claim: the smaller of the two keeps the copy within what was
    // read and leaves out anything after the text.
    boot.bytes.assign(exe, exe + std::min(size, header->text_size));
    std::free(exe);
    return boot;
}

// The boot file (SYSTEM.CNF or the executable `boot_path`) sector `lba` of `reader` belongs to,
// as the start names it; empty for any other sector.
std::string boot_file_of_sector(PS1::ISOReader& reader, const std::string& boot_path, uint32_t lba) {
    std::string exe = boot_path;
    // Turns the boot path into a name for the disc lookup: "cdrom:\GAME.EXE;1" loses its device,
    // then its version, then has slashes turned and leading ones removed, leaving "GAME.EXE".
    if (const size_t colon = exe.find(':'); colon != std::string::npos) exe = exe.substr(colon + 1);
    if (const size_t version = exe.find(';'); version != std::string::npos) exe = exe.substr(0, version);
    for (char& c : exe)
        if (c == '\\') c = '/';
    while (!exe.empty() && exe.front() == '/') exe.erase(exe.begin());
    for (const std::string& file : {std::string("SYSTEM.CNF"), exe}) {
        PS1::ISOFileEntry e;
        if (file.empty() || !reader.FindFile(file, &e)) continue;
        // Rounds up to whole sectors, so 2049 bytes take two; an empty file still counts as one.
        const uint32_t sectors = std::max<uint32_t>(1, (e.size + 2047) / 2048);
        // The first comparison must come before the subtraction, which is unsigned and would wrap
        // for a sector ahead of the file.
        if (lba >= e.lba && lba - e.lba < sectors)
            return psx_native_boot_file_label(file == "SYSTEM.CNF" ? file : boot_path);
    }
    return {};
}

}  // namespace

// Reads the sector under each disc write from the image as it stands, without the plan's other
// changes. Writes that cannot be checked, because the image does not open, the sector cannot be
// read or the write crosses a sector end, are left out, so an empty list does not prove that all
// guards hold.
std::vector<DiscGuardFailure> mod_plan_disc_guard_failures(const ModResolution& plan, const std::filesystem::path& image) {
    std::vector<DiscGuardFailure> failures;
    bool any = false;
    for (const ModResolution::Write& w : plan.writes) any = any || w.target != ModPatchTarget::main_exe;
    if (!any || image.empty()) return failures;
    std::string boot_why;
    // Needed only to name boot files. If it cannot be read the guards are still checked, but the
    // failures carry an empty boot_file and the caller will not treat them as stopping the start.
    const std::optional<BootImage> boot = read_boot_image(image, &boot_why);
    PS1::ISOReader reader;
    bool raw_sectors = false;
    const bool has_geometry = PS1::ISOReader::FirstFileIsRaw(image.string(), &raw_sectors);
    if (!reader.Open(image.string())) return failures;
    for (size_t i = 0; i < plan.writes.size(); ++i) {
        const ModResolution::Write& w = plan.writes[i];
        if (w.target == ModPatchTarget::main_exe) continue;
        const bool raw = w.target == ModPatchTarget::disc_raw;
        // Raw-sector changes reach nothing on an image that holds 2048-byte sectors only.
        if (raw && (!has_geometry || !raw_sectors)) continue;
        // Raw addresses count whole 2352-byte sectors, user addresses only their 2048 data bytes.
        // Raw address 37656 is thus sector 16, which starts at 37632, at offset 24.
        const uint64_t size = raw ? 2352 : 2048;
        const uint32_t lba = static_cast<uint32_t>(w.address / size);
        const uint64_t pos = static_cast<uint64_t>(lba) * size;
        if (!mod_disc_write_in_pass(w, w.target, pos, size)) continue;
        // Sized for the larger, raw kind, so one buffer serves both reads.
        uint8_t sector[2352] = {0};
        if (!(raw ? reader.ReadRawSector(lba, sector) : reader.ReadSector(lba, sector))) continue;
        if (mod_disc_write_guard_holds(w, sector, pos)) continue;
        failures.push_back({i, lba, static_cast<size_t>(w.address - pos),
                            boot ? boot_file_of_sector(reader, boot->path, lba) : std::string()});
    }
    return failures;
}

// Counts all the failures but gives the place of the first only, which is the first in plan order.
// An empty list gives an empty text.
std::string mod_plan_unlanded_disc_writes_text(const std::string& fingerprint, const std::vector<DiscGuardFailure>& f) {
    if (f.empty()) return {};
    char text[320];
    std::snprintf(text, sizeof text,
                  "%zu disc %s whose expected bytes the disc does not hold, so %s (the first at LBA %u+%zu: when "
                  "the game reads that sector, disc mod plan %s is rejected there and its disc side turns off)",
                  f.size(), f.size() == 1 ? "write" : "writes", f.size() == 1 ? "it never lands" : "they never land",
                  f.front().lba, f.front().at, fingerprint.c_str());
    return text;
}

// An empty result means no check refused the plan, not that each check could run: what could not
// be checked goes to `notes`, and disc writes that will not land go to `not_applied`. Either
// pointer may be null.
std::vector<std::string> mod_plan_image_refusals(const ModPackageManager& m, const std::string& game_id,
                                                 const ModResolution& plan, const std::filesystem::path& disc,
                                                 std::vector<std::string>* notes, std::vector<std::string>* not_applied) {
    if (!plan.ok) return plan.errors;
    if (const std::string why = mod_plan_install_refusal(m, game_id, plan, disc, notes); !why.empty()) return {why};
    std::vector<std::string> refusals;
    // The guest boots the derived disc the plan builds: the start's checks before it decodes,
    // and its guards are held to that image once it is in the cache.
    std::filesystem::path image = disc;
    if (!plan.derived_discs.empty()) {
        std::filesystem::path cached;
        if (const std::string why = derived_disc_precheck(m, plan, disc, &cached); !why.empty()) return {why};
        // An empty path with no reason means the derived disc is not in the cache yet. With no
        // image to hold the guards against, the run ends here with a note and no refusal.
        if (cached.empty()) {
            if (notes)
                notes->push_back("the plan's derived disc is not built yet: the program decodes it at its first start "
                                 "and only that decode shows whether the image has the declared output_size and "
                                 "output_sha256 (not checked here), nor are its disc and RAM guards");
            return refusals;
        }
        image = cached;
    }

    // Disc writes whose guard the image does not hold: one in a sector of SYSTEM.CNF or of the
    // boot executable stops the start; any other never lands.
    const std::vector<DiscGuardFailure> failures = mod_plan_disc_guard_failures(plan, image);
    // The first failure in a boot file settles the matter: it adds the guard text and the boot
    // text, and leaves later failures and the RAM checks aside.
    for (const DiscGuardFailure& f : failures) {
        if (f.boot_file.empty()) continue;
        refusals.push_back(mod_disc_guard_refusal_text(plan.fingerprint, f.lba, f.at));
        refusals.push_back(psx_native_boot_plan_rejected_text(f.boot_file));
        return refusals;
    }
    // Reached only when no failure lies in a boot file, so all of those counted here are writes
    // that do not land.
    if (not_applied && !failures.empty())
        not_applied->push_back(mod_plan_unlanded_disc_writes_text(plan.fingerprint, failures));

    // Without writes to the executable there is nothing left to check, which saves building the
    // view and reading the file again.
    bool has_ram_writes = false;
    for (const ModResolution::Write& w : plan.writes) has_ram_writes = has_ram_writes || w.target == ModPatchTarget::main_exe;
    if (!has_ram_writes) return refusals;
    // The executable as the guest loads it: read from the disc under the plan, with the plan's
    // disc writes and overlays applied by the program's own sector patcher.
    RuntimeMods view;
    view.committed = plan;
    view.initialized = true;
    view.view_only = true;
    // Has to come after the plan is stored in the view, or the maps would not reflect its disc
    // changes.
    rebuild_sector_maps(view);
    const std::string image_text = image.string();
    // Holds `view` and `image_text` by reference, so both must outlive the read below.
    const PsxDiscFileRead read = [&view, &image_text](const char* path, uint8_t* buffer, uint32_t capacity,
                                                      uint32_t* got) {
        return mod_view_read_disc_image_file(view, image_text.c_str(), path, buffer, capacity, got);
    };
    uint32_t size = 0;
    std::string boot_path, header_why;
    std::optional<PsxDiscBootHeader> header;
    std::optional<PsxDiscSystemConfig> config;
    uint8_t* exe = psx_read_disc_boot_image_through(read, std::string(), &size, &boot_path, &header, &config, &header_why);
    // An unreadable executable is noted rather than refused: the RAM writes are then unchecked,
    // not proven wrong.
    if (!exe || !header) {
        std::free(exe);
        if (notes)
            notes->push_back(image.string() + ": " +
                             (!exe ? std::string("no boot executable could be read")
                                   : "the boot executable " + boot_path + " " +
                                         (header_why.empty() ? std::string("has no PS-X EXE header") : header_why)) +
                             ", so the plan's RAM writes cannot be checked");
        return refusals;
    }
    BootImage boot;
    boot.path = boot_path;
    boot.text_addr = header->text_addr;
    boot.bytes.assign(exe, exe + std::min(size, header->text_size));
    std::free(exe);
    const uint32_t text_size = static_cast<uint32_t>(boot.bytes.size());
    // Comes before the guard check, because the byte reader below answers zero outside the image
    // and a guard of zeros there would seem to hold.
    if (const ModResolution::Write* w = mod_plan_write_outside_image(plan, boot.text_addr, text_size)) {
        refusals.push_back(mod_plan_outside_image_refusal_text(plan.fingerprint, static_cast<uint32_t>(w->address),
                                                               boot.text_addr, text_size));
        return refusals;
    }
    const uint32_t base = boot.text_addr & 0x1FFFFFFFu;
    uint32_t at = 0;
    if (mod_plan_ram_guard_failure(
            plan,
            [&boot, base](uint32_t a) {
                // An address below the image wraps to a huge unsigned offset, so the one
                // comparison below covers both ends: with base 0x10000, address 0x8000FFFF gives
                // 0xFFFFFFFF and reads as zero.
                const uint32_t offset = (a & 0x1FFFFFFFu) - base;
                return offset < boot.bytes.size() ? boot.bytes[offset] : uint8_t{0};
            },
            &at))
        refusals.push_back(mod_plan_ram_guard_refusal_text(plan.fingerprint, at));
    return refusals;
}

}  // namespace CorvantixV4
