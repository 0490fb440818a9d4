/*
 * Finds the BIOS a session starts with and activates the backend that belongs to it.
 * resolve_bios_for_runtime leads: it notes the executable's folder, turns a requested or
 * remembered path into a file, and has validate_bios_for_launch match that file by size and CRC32
 * or build a module for it. Failing that, it uses the built-in BIOS or asks the player. The
 * folder, the OpenBIOS permission and the picker's game name are file-level state, so the setters
 * must run before that function to affect it.
 */
#include "host/bios_resolve.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <vector>
#include <system_error>

#include "host/cmdline.h"
#include "base/host_paths.h"
#include "host/runtime_files.h"
#include "host/start_refusal.h"
#include "core/bios_module.h"
#include "platform/regular_file.h"
#include "base/hash_crc32.h"

namespace fs = std::filesystem;

namespace CorvantixV4 {

// Reduces a file name to the part after its last dash, in ASCII capitals, so that differently
// prefixed copies compare equal: us-scph5501.bin gives SCPH5501. A dash inside the model counts
// too, so SCPH-5501.bin gives 5501.
std::string bios_model_token(const fs::path& p) {
    std::string stem = p.stem().string();
    const size_t dash = stem.rfind('-');
    if (dash != std::string::npos) stem = stem.substr(dash + 1);
    for (char& c : stem)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return stem;
}

namespace {

// Returns the first .bin or .rom file in the folder whose token matches, or an empty path.
// Directory order is unspecified, so with several matches any of them may be returned.
fs::path scan_folder(const fs::path& folder, const std::string& token) {
    std::error_code ec;
    if (folder.empty() || token.empty() || !fs::is_directory(folder, ec)) return {};
    fs::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code ec2;
        const fs::file_status st = it->symlink_status(ec2);
        bool regular = st.type() == fs::file_type::regular;
        // A link, or an entry whose type the file system does not report, is judged by what it
        // leads to, so a linked image counts.
        if (st.type() == fs::file_type::symlink || st.type() == fs::file_type::unknown) regular = it->is_regular_file(ec2);
        if (!regular) continue;
        std::string ext = it->path().extension().string();
        // The cast keeps bytes above 127 from reaching tolower as negative values, which is
        // undefined.
        for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (ext != ".bin" && ext != ".rom") continue;
        if (bios_model_token(it->path()) == token) return it->path();
    }
    return {};
}

}  // namespace

// Returns an existing file as given, otherwise a file with the same token beside it, then one in a
// bios folder below that. When nothing matches, the argument comes back unchanged, so callers
// recognise a find by comparing the result with what they passed in.
fs::path resolve_bios_rom(const fs::path& p) {
    if (p.empty()) return p;
    std::error_code ec;
    const fs::file_status st = fs::status(p, ec);
    if (!ec && fs::exists(st) && !fs::is_directory(st)) return p;
    const std::string token = bios_model_token(p);
    const fs::path parent = p.parent_path();
    if (!parent.empty()) {
        fs::path m = scan_folder(parent, token);
        if (!m.empty()) return m;
    }
    // A bare file name has no parent, so only the bios folder under the working directory is
    // searched for it.
    fs::path m = scan_folder(parent.empty() ? fs::path("bios") : parent / "bios", token);
    if (!m.empty()) return m;
    return p;
}

// The sizes here also raise the read limit in largest_bios_image. 524288 bytes is the 512 KB shown
// to the player.
const KnownBiosImage psx_known_bios_images[4] = {{"SCPH1001", "SCPH-1001", 0x37157331u, 524288u},
                                                 {"SCPH5500", "SCPH-5500", 0xFF3EEB8Cu, 524288u},
                                                 {"SCPH5501", "SCPH-5501", 0x8D8CB7E4u, 524288u},
                                                 {"SCPH5552", "SCPH-5552", 0xD786F0B9u, 524288u}};

namespace {

// Empty until resolve_bios_for_runtime sets it, and module_support answers no until then.
std::string s_bios_exe_dir;
const std::string s_bundled_bios_rel = "bios/openbios.bin";
bool s_openbios_allowed = true;
std::string s_picker_game_name = "Corvantix";
// Lets a caller tell the empty path of a built-in BIOS that needs no file from the empty path of a
// failure.
bool s_builtin_without_image = false;

// True for whatever the path leads to, folders and devices included. A failed query counts as
// absent.
bool entry_exists(const fs::path& p) {
    std::error_code ec;
    const fs::file_status st = fs::status(p, ec);
    return !ec && st.type() != fs::file_type::not_found && st.type() != fs::file_type::none;
}

fs::path absolute_or(const fs::path& p) {
    std::error_code ec;
    const fs::path a = host_absolute(p, ec);
    return ec ? p : a;
}

bool module_support() { return !s_bios_exe_dir.empty() && psx_bios_module_supported(s_bios_exe_dir.c_str()) != 0; }

// Which backend a session falls back to when no retail image is chosen.
bool builtin_has_no_image(const PsxBiosBackend* b) { return b && b->image && b->image->crc32 == 0; }

// Has three outcomes: the path of the bundled image once its backend is active, an empty path with
// s_builtin_without_image set, or an empty path after a warning.
fs::path builtin_image(const char* argv0) {
    s_builtin_without_image = false;
    const PsxBiosBackend* b = psx_bios_bundled();
    const fs::path p = resolve_bios_path(s_bundled_bios_rel.empty() ? nullptr : s_bundled_bios_rel.c_str(), argv0);
    // The file must match the bundled backend itself. Another known image lying at that path is
    // not taken in its place.
    if (b && !p.empty() && entry_exists(p) && bios_backend_for_file(p, nullptr, nullptr) == b && psx_bios_activate(b) == 1)
        return p;
    if (builtin_has_no_image(b) && psx_bios_activate(b) == 1) {
        // No translated image is linked, so there is no file to match: the native kernel boots
        // the disc with an empty ROM.
        s_builtin_without_image = true;
        return {};
    }
    const std::string name = b && b->image && b->image->image_id ? b->image->image_id : "OPENBIOS";
    const std::string text = "This build ships its own BIOS (" + name +
                             "), but the bundled image is missing or does not match.\n\nExpected next to the "
                             "executable:\n" +
                             (s_bundled_bios_rel.empty() ? std::string("(default path)") : s_bundled_bios_rel) +
                             "\n\nReinstall or rebuild.";
    launcher_warning("Bundled BIOS Missing", text.c_str());
    return {};
}

}  // namespace

// Tries the path as given, then by model token, then in the folders from the executable upwards,
// and last under corvantix-v4. If all of that fails it returns the request itself, so a result
// that is not empty may still name nothing and callers check that it exists.
fs::path resolve_bios_path(const char* requested, const char* argv0) {
    if (!requested || !*requested) return {};
    const fs::path req(requested);
    if (entry_exists(req)) return absolute_or(req);
    const fs::path m = resolve_bios_rom(req);
    if (m != req) return absolute_or(m);
    // An absolute path names one place, so the searches relative to the executable do not apply to
    // it.
    if (host_path_is_absolute(req)) return req;
    const fs::path exe_dir = exe_dir_from_argv(argv0);
    if (const fs::path d = find_upward(exe_dir, req); !d.empty()) return d / req;
    // Repeats the token search at each level. For bios/SCPH1001.BIN and a program in /opt/game/bin
    // it looks in /opt/game/bin/bios, then /opt/game/bios, and so on. The root is its own parent,
    // which ends the loop.
    for (fs::path f = absolute_or(exe_dir);;) {
        const fs::path mm = resolve_bios_rom(f / req);
        if (mm != f / req && entry_exists(mm)) return mm;
        const fs::path up = f.parent_path();
        if (up.empty() || up == f) break;
        f = up;
    }
    if (const fs::path d = find_upward(exe_dir, fs::path("corvantix-v4") / req); !d.empty())
        return d / "corvantix-v4" / req;
    return req;
}

namespace {

// The largest image any registered backend or buildable module takes: no file larger than this
// can be a BIOS of this build, so none is read.
uint64_t largest_bios_image() {
    uint64_t most = 0;
    // Bounded by the table size as well as the count, so a count above the maximum cannot index
    // past the table.
    for (uint32_t i = 0; i < psx_bios_registry_count && i < PSX_BIOS_REGISTRY_MAX; ++i)
        if (const PsxBiosBackend* b = psx_bios_registry[i]; b && b->image) most = std::max<uint64_t>(most, b->image->size);
    for (const KnownBiosImage& k : psx_known_bios_images) most = std::max<uint64_t>(most, k.size);
    return most;
}

// What a BIOS path names, asked without opening it (a FIFO would block the start).
enum class BiosFileKind { kMissing, kNotRegular, kRegular };
BiosFileKind bios_file_kind(const fs::path& file, uint64_t* size) {
    struct stat st {};
    // stat follows links, so a link to an image is regular. Any failure of the call is reported as
    // missing, and *size is written only for a regular file.
    if (::stat(file.c_str(), &st) != 0) return BiosFileKind::kMissing;
    if (!S_ISREG(st.st_mode)) return BiosFileKind::kNotRegular;
    *size = static_cast<uint64_t>(st.st_size);
    return BiosFileKind::kRegular;
}

}  // namespace

// Identifies a file by its content, never its name. The outputs are filled as far as the check
// gets: the size once the file is known to be regular, the CRC only after a complete read. Callers
// therefore set both to 0 first.
const PsxBiosBackend* bios_backend_for_file(const fs::path& file, uint32_t* out_crc, uint64_t* out_size) {
    uint64_t size = 0;
    if (bios_file_kind(file, &size) != BiosFileKind::kRegular) return nullptr;
    if (out_size) *out_size = size;
    if (size < 1) return nullptr;
    // Sized first: a file larger than every image this build takes is not read at all.
    const uint64_t most = largest_bios_image();
    if (size > most) return nullptr;
    std::string bytes;
    // The byte count must equal the size asked for above, so a file that changes between the two
    // steps is refused.
    if (cvx::platform::read_bounded_file(file.string(), most, &bytes) != cvx::platform::BoundedRead::kOk ||
        bytes.size() != size)
        return nullptr;
    const uint32_t crc = crc32_compute(bytes.data(), size);
    if (out_crc) *out_crc = crc;
    for (uint32_t i = 0; i < psx_bios_registry_count && i < PSX_BIOS_REGISTRY_MAX; ++i) {
        const PsxBiosBackend* b = psx_bios_registry[i];
        if (!b || !b->image) continue;
        // Size and CRC must both agree, because the compiled code fits one exact image.
        if (b->image->size == size && b->image->crc32 == crc) return b;
    }
    return nullptr;
}

// Builds the list shown to the player, such as "SCPH1001 (512 KB)". Bundled images are left out,
// since the player does not have to supply them.
std::string bios_accepted_images() {
    std::string text;
    for (uint32_t i = 0; i < psx_bios_registry_count && i < PSX_BIOS_REGISTRY_MAX; ++i) {
        const PsxBiosBackend* b = psx_bios_registry[i];
        if (!b || !b->image || b->image->bundled) continue;
        if (!text.empty()) text += ", ";
        text += std::string(b->name ? b->name : "") + " (" + std::to_string(b->image->size / 1024) + " KB)";
    }
    if (module_support()) {
        for (const KnownBiosImage& k : psx_known_bios_images) {
            // Skips a model the registry part already named, found by searching the text. The
            // spelling in both tables has to agree for this to work.
            if (text.find(k.model) != std::string::npos) continue;
            if (!text.empty()) text += ", ";
            text += std::string(k.model) + " (" + std::to_string(k.size / 1024) + " KB, built on first use)";
        }
    }
    return text.empty() ? "(this build ships its own BIOS)" : text;
}

// True means that a backend is now active, not merely that the file is acceptable. A registered
// backend is tried first, then a module for a known image. The other paths warn the player and
// return false.
bool validate_bios_for_launch(const fs::path& file) {
    uint32_t crc = 0;
    uint64_t size = 0;
    if (const PsxBiosBackend* b = bios_backend_for_file(file, &crc, &size)) return psx_bios_activate(b) == 1;
    // The module interface takes a 32-bit size, so a larger one is ruled out before the cast could
    // wrap it onto a known size.
    const char* model = size <= UINT32_MAX ? psx_bios_module_known_id(crc, static_cast<uint32_t>(size)) : nullptr;
    if (module_support() && model) {
        const std::string text_path = file.string();
        // The notice appears only when a compile is about to happen; a cached module loads without
        // it.
        if (!psx_bios_module_is_cached(text_path.c_str(), s_bios_exe_dir.c_str())) {
            const std::string notice = std::string(model) +
                                       " is not part of this build, so it will be compiled from your own image now. "
                                       "This happens once and can take a minute; the game starts when it finishes.";
            std::fprintf(stderr, "%s: %s\n", "Preparing your BIOS", notice.c_str());
            // No message boxes in this build: the error stream carries the notice.
        }
        char err[256] = {};
        if (const PsxBiosBackend* b =
                psx_bios_module_acquire(text_path.c_str(), s_bios_exe_dir.c_str(), 1, err, sizeof err))
            return psx_bios_activate(b) == 1;
        // The whole failure (it names paths), not the cut copy in err.
        const std::string text = std::string("Could not build a backend for this BIOS: ") +
                                 psx_bios_module_last_failure() +
                                 "\n\nSee the log beside the executable. Clear the BIOS field to play on the bundled "
                                 "OpenBIOS.";
        launcher_warning("BIOS Not Prepared", text.c_str());
        return false;
    }
    // A known retail image whose module cannot be built because the toolchain beside the
    // program was refused: that is why it is not taken, said before the mismatch.
    std::string refused;
    if (model && !s_bios_exe_dir.empty()) refused = psx_bios_module_support_refusal(s_bios_exe_dir.c_str());
    uint64_t stat_size = 0;
    // The lookup above returns null for several reasons, so the file is asked again to choose the
    // fitting message.
    const BiosFileKind kind = bios_file_kind(file, &stat_size);
    if (kind == BiosFileKind::kNotRegular) {
        const std::string text = "That BIOS is not a regular file (a folder, FIFO, socket or device), so it was not "
                                 "read.\n\nFile: " + file.string() + "\n\nChoose the BIOS image file itself.";
        launcher_warning("BIOS Mismatch", text.c_str());
        return false;
    }
    // Built whole: the text names the file, and a path is never cut to fit a buffer.
    char crc_text[16];
    std::snprintf(crc_text, sizeof crc_text, "%08X", crc);
    std::string text;
    // Such a file was never read, so this text gives its size but no CRC.
    if (kind == BiosFileKind::kRegular && stat_size > largest_bios_image()) {
        text = "That BIOS (" + std::to_string(static_cast<unsigned long long>(stat_size)) +
               " bytes) is not an image this build was compiled from: no BIOS image is that large, so it was not "
               "read.\n\nFile: " + file.string() + "\n\nThis build accepts: " + bios_accepted_images();
    } else {
        text = "That BIOS (" + std::to_string(static_cast<unsigned long long>(size)) + " bytes, CRC32 " + crc_text +
               ") is not an image this build was compiled from.\n\nFile: " + file.string() +
               "\n\nThis build accepts: " + bios_accepted_images() +
               "\n\nThe compiled-in code would execute against mismatched data and crash.";
    }
    if (!refused.empty()) text += "\n\n" + refused;
    launcher_warning("BIOS Mismatch", text.c_str());
    return false;
}

// Returns the path of the image whose backend is active. An empty path means either a built-in
// BIOS without an image, which bios_runtime_builtin_without_image confirms, or that no BIOS was
// obtained.
fs::path resolve_bios_for_runtime(const char* requested, const char* argv0, bool use_requested) {
    s_builtin_without_image = false;
    const PsxBiosBackend* builtin = psx_bios_bundled();
    // Must come before module_support below and before any validation, since both read this
    // folder.
    s_bios_exe_dir = exe_dir_from_argv(argv0).string();
    const bool fallback = builtin && s_openbios_allowed;
    // Also true when no built-in BIOS may be used, because the player's own image is then the only
    // choice.
    const bool retail = psx_bios_has_selectable() || module_support() || !fallback;

    fs::path candidate;
    if (use_requested && requested && *requested) {
        candidate = resolve_bios_path(requested, argv0);
    } else if (retail) {
        candidate = read_cached_path(argv0, "bios.cfg");
        // A remembered file that has since gone is treated as no choice at all and raises no
        // warning.
        if (!candidate.empty() && !entry_exists(candidate)) candidate.clear();
    }
    // With only the built-in backend the choice needs no file; a file the player named is still
    // checked, so a wrong one is reported (with its size and CRC) rather than silently unused.
    if (!candidate.empty() && entry_exists(candidate)) {
        if (validate_bios_for_launch(candidate)) return candidate;
        // A refused file has already been reported, so the session goes on with the built-in BIOS.
        // Without one it ends here and the picker is not opened.
        if (fallback) return builtin_image(argv0);
        return {};
    }
    // retail is true whenever fallback is false, so the code below runs only when no built-in BIOS
    // can stand in.
    if (!retail || fallback) return builtin_image(argv0);

    const std::string accepted = bios_accepted_images();
    const std::string explain = s_picker_game_name +
                                " requires a PlayStation BIOS.\n\nStep 1 of 2 — PlayStation BIOS\n\nIn the next window, "
                                "select your PlayStation BIOS dump. This build requires the exact image it was "
                                "compiled from: " +
                                accepted + ". Usually named " + psx_expected_bios_label() +
                                " and exactly 512 KB. Dump from your own console or otherwise legally obtain it.\n\n"
                                "(This is NOT the game disc — that is asked for next.)";
    std::fprintf(stderr, "%s: %s\n", (s_picker_game_name + " — PlayStation BIOS needed").c_str(), explain.c_str());
    const std::string title = s_picker_game_name + " — Step 1 of 2: select PlayStation BIOS (" + accepted + ")";
    // Asks again after each refused file and ends when the picker yields none. Only a validated
    // choice is remembered for the next start.
    for (;;) {
        fs::path picked;
        if (!pick_runtime_file(title.c_str(), "--bios", &picked)) return {};
        if (validate_bios_for_launch(picked)) {
            write_cached_path(argv0, "bios.cfg", picked);
            return picked;
        }
    }
}

bool bios_runtime_builtin_without_image() { return s_builtin_without_image; }

fs::path discover_retail_bios_near(const char*) { return {}; }

const char* psx_expected_bios_label() {
    static char label[16] = "";
    // Static, so the returned pointer stays valid after the call.
    if (!label[0]) std::snprintf(label, sizeof label, "%s", ".BIN");
    return label;
}

void bios_set_openbios_allowed(bool allowed) { s_openbios_allowed = allowed; }
// An empty name restores the default, so the picker texts do not begin with a blank.
void bios_set_picker_game_name(const std::string& name) {
    s_picker_game_name = name.empty() ? std::string("Corvantix") : name;
}

}  // namespace CorvantixV4
