// Save-state slot files: folder layout, names and scoping (BIOS family, mod content, disc), the
// queries the menus use, thumbnails, and the one-time move of old unscoped files. Every file
// written here replaces its target atomically: a failed write keeps the previous save.
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "gpu/gpu.h"
#include "platform/atomic_file.h"
#include "platform/writable_folder.h"
#include "platform/regular_file.h"
#include "platform/stale_leftovers.h"
#include "state/boot_state.h"
#include "disc/disc_change_services.h"
#include "machine/host_polls.h"
#include "state/savestate.h"
#include "state/savestate_internal.h"

namespace {

int s_configured = 0;
// Whole paths: a root cut to fit a buffer would make a folder above the install.
std::string s_root;
char s_bios_token[32];
std::string s_dir;
uint32_t s_bios_checksum = 0;
uint32_t s_entry_pc = 0;
uint32_t s_boot_entry = 0;  // the booted executable's own entry (0: not known)
uint32_t s_openbios_wordsum = 0;
bool s_dir_made_at_start = false;  // savestate_configure made s_dir, and no save has landed in it yet
int s_content_scope_valid = 1;
char s_content_token[80];
char s_disc_id_token[24];  // "_id" + 8 hex digits, or empty
int s_disc_number = 0;
int s_disc_roster[8];
int s_disc_roster_count = 0;
int s_cross_disc_off = 0;
std::string s_saves_folder;

// The longest path the system opens (PATH_MAX); a longer one is refused where it is made, never cut.
constexpr size_t kPathMax = 4096;
constexpr int kThumbPixels = SAVESTATE_THUMB_W * SAVESTATE_THUMB_H;

bool file_nonempty(const char* path, int64_t* mtime = nullptr) {
    struct stat st;
    if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return false;
    if (mtime) *mtime = static_cast<int64_t>(st.st_mtime);
    return true;
}

void strip_trailing_separators(std::string* p) {
    while (p->size() > 1 && (p->back() == '/' || p->back() == '\\')) p->pop_back();
}

// Creates every prefix of the folder, then the folder; existing folders are fine. 0755 whatever
// the umask: the player's saves are never left in a folder every account may write.
void ensure_dir(const char* path) {
    if (!path || !*path) return;
    std::string folder = path;
    strip_trailing_separators(&folder);
    cvx::platform::make_player_folders(folder);
}

bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// "state_" + 1..8 hex digits + "_slot" + two digits + ".pst": the unscoped names of old builds.
bool legacy_slot_name(const char* n) {
    if (std::strncmp(n, "state_", 6) != 0) return false;
    const char* p = n + 6;
    int hex = 0;
    while (is_hex(p[hex])) ++hex;
    if (hex < 1 || hex > 8) return false;
    p += hex;
    if (std::strncmp(p, "_slot", 5) != 0) return false;
    p += 5;
    if (!std::isdigit(static_cast<unsigned char>(p[0])) || !std::isdigit(static_cast<unsigned char>(p[1]))) return false;
    return std::strcmp(p + 2, ".pst") == 0;
}

// The names the "%s/state_*.pst" listing of old builds matched.
bool state_pst_name(const char* n) {
    const size_t len = std::strlen(n);
    return len >= 10 && std::strncmp(n, "state_", 6) == 0 && std::strcmp(n + len - 4, ".pst") == 0;
}

void write_marker(int moved, int skipped) {
    char text[128];
    const std::string marker = s_root + "/.pst_bios_isolated";
    const char* path = marker.c_str();
    const int n = std::snprintf(text, sizeof text, "corvantix-pst-bios-isolated-v1\nmoved=%d\nskipped=%d\n", moved, skipped);
    // Without the marker the next start looks through the folder again, which costs nothing kept;
    // a folder the start already said keeps nothing needs no line of its own.
    std::string err;
    if (!cvx::platform::atomic_replace_file(path, std::string(path) + ".tmp", std::string_view(text, static_cast<size_t>(n)),
                                            &err) &&
        !cvx::platform::unkept_folder_holds(path))
        std::fprintf(stderr, "savestate: write '%s' failed: %s\n", path, err.c_str());
}

void migrate_legacy_pst_by_bios() {
    if (s_root.empty()) return;
    const std::string marker_path = s_root + "/.pst_bios_isolated";
    const char* marker = marker_path.c_str();
    // The marker's temporaries a killed start left; a copy starting beside this one keeps its own.
    cvx::platform::remove_stale_leftovers(s_root, ".pst_bios_isolated.", ".tmp", cvx::platform::kStaleTemporarySeconds);
    struct stat st;
    if (::stat(marker, &st) == 0) return;
    ensure_dir(s_root.c_str());
    int moved = 0, skipped = 0;
    DIR* d = ::opendir(s_root.c_str());
    if (d) {
        while (dirent* e = ::readdir(d)) {
            if (!state_pst_name(e->d_name) || !legacy_slot_name(e->d_name)) continue;
            const std::string from = std::string(s_root) + "/" + e->d_name;
            if (::stat(from.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
            const char* family = "scph1001";
            if (FILE* f = cvx::platform::open_regular_file(from)) {
                uint32_t w[3];
                if (std::fread(w, 1, 12, f) == 12 && w[0] == BOOT_STATE_MAGIC &&
                    (w[1] == BOOT_STATE_VERSION || w[1] == BOOT_STATE_VERSION_MODS) && s_openbios_wordsum != 0 &&
                    w[2] == s_openbios_wordsum)
                    family = "openbios";
                std::fclose(f);
            }
            const std::string sub = std::string(s_root) + "/" + family;
            ensure_dir(sub.c_str());
            const std::string to = sub + "/" + e->d_name;
            // Never overwrite a file already in the family folder.
            if (::stat(to.c_str(), &st) != 0 && std::rename(from.c_str(), to.c_str()) == 0)
                ++moved;
            else
                ++skipped;
        }
        ::closedir(d);
    }
    write_marker(moved, skipped);
    if (moved > 0 || skipped > 0) {
        std::printf("corvantix: savestate BIOS isolate — migrated %d legacy .pst (skipped %d) under %s\n", moved,
                    skipped, s_root.c_str());
        std::fflush(stdout);
    }
}

void note_unscoped_legacy_states() {
    if (!s_dir[0]) return;
    DIR* d = ::opendir(s_dir.c_str());
    if (!d) return;
    int count = 0;
    while (dirent* e = ::readdir(d)) {
        if (!state_pst_name(e->d_name)) continue;
        const char* p = e->d_name + 6;
        while (is_hex(*p)) ++p;
        if (std::strncmp(p, "_disc", 5) != 0) ++count;
    }
    ::closedir(d);
    if (count > 0) {
        std::printf("corvantix: %d savestate(s) in %s predate per-disc naming and are not listed; nothing in them says "
                    "which disc they were taken on, so rename with the disc token to use one.\n",
                    count, s_dir.c_str());
        std::fflush(stdout);
    }
}

// The PC in a slot file's name. Slots named for the disc's identity take the booted executable's
// own entry, so one disc's slots keep their names whatever entry a game.toml configures;
// others keep the configured entry their names always carried.
uint32_t name_pc() { return s_disc_id_token[0] && s_boot_entry ? s_boot_entry : s_entry_pc; }

// Slot files of this disc named for the configured entry (by builds that named identity slots
// so) take the names of the disc's own entry, so the same slots show with and without game.toml;
// a file whose new name is taken stays as it is, and the log says both.
void adopt_configured_entry_names() {
    if (!s_disc_id_token[0] || !s_boot_entry || s_boot_entry == s_entry_pc || !s_dir[0]) return;
    char old_prefix[64], new_prefix[64];
    std::snprintf(old_prefix, sizeof old_prefix, "state_%08X%s", s_entry_pc, s_disc_id_token);
    std::snprintf(new_prefix, sizeof new_prefix, "state_%08X%s", s_boot_entry, s_disc_id_token);
    const size_t n = std::strlen(old_prefix);
    DIR* d = ::opendir(s_dir.c_str());
    if (!d) return;
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        auto ends = [&](const char* ext) {
            const size_t k = std::strlen(ext);
            return name.size() > k && name.compare(name.size() - k, k, ext) == 0;
        };
        const bool ours = name.compare(0, n, old_prefix) == 0 && name.size() > n && name[n] == '_';
        if (ours && (ends(".pst") || ends(".thumb") || ends(".hdres"))) names.push_back(name);
    }
    ::closedir(d);
    int moved = 0, kept = 0;
    for (const std::string& name : names) {
        const std::string from = std::string(s_dir) + "/" + name;
        const std::string to = std::string(s_dir) + "/" + new_prefix + name.substr(n);
        struct stat st;
        const bool is_state = name.compare(name.size() - 4, 4, ".pst") == 0;
        if (::stat(to.c_str(), &st) == 0 || std::rename(from.c_str(), to.c_str()) != 0) {
            if (is_state) {
                ++kept;
                std::printf("corvantix: %s keeps its name: %s exists (the same slot saved with and without game.toml)\n",
                            from.c_str(), to.c_str());
            }
            continue;
        }
        if (is_state) ++moved;
    }
    if (moved > 0)
        std::printf("corvantix: %d save state(s) of this disc named for the configured entry PC %08X now go by the "
                    "disc's own entry %08X (%s_...), so its slots are the same with and without game.toml\n",
                    moved, s_entry_pc, s_boot_entry, new_prefix);
    if (moved > 0 || kept > 0) std::fflush(stdout);
}

bool slot_path_for(int slot, int disc, const char* ext, char* buf, size_t size) {
    if (buf && size) buf[0] = '\0';
    return savestate_slot_file_path(slot, disc, ext, buf, size) != 0;
}

// A thumbnail file: "PSTH", width, height, the pixels, and (written with its blob) "PSTB" and the
// blob's tag, so a thumbnail is shown only beside the blob it was taken with.
constexpr size_t kThumbFileBytes = 12 + kThumbPixels * 4;
constexpr uint32_t kThumbMagic = SAVESTATE_THUMB_MAGIC, kThumbTagMagic = 0x42545350u;

std::string thumb_file(uint32_t tag, bool tagged) {
    std::string file(kThumbFileBytes + (tagged ? 8 : 0), '\0');
    const uint32_t head[3] = {kThumbMagic, SAVESTATE_THUMB_W, SAVESTATE_THUMB_H};
    std::memcpy(file.data(), head, 12);
    savestate_sample_display(reinterpret_cast<uint32_t*>(file.data() + 12), 0xFF000000u);
    if (tagged) {
        const uint32_t tail[2] = {kThumbTagMagic, tag};
        std::memcpy(file.data() + kThumbFileBytes, tail, 8);
    }
    return file;
}

// A blob file's tag: its last four bytes (the CRC-32 of a checked blob).
bool blob_tag(const char* path, uint32_t* tag) {
    FILE* f = cvx::platform::open_regular_file(path);
    if (!f) return false;
    const bool ok = std::fseek(f, -4, SEEK_END) == 0 && std::fread(tag, 1, 4, f) == 4;
    std::fclose(f);
    return ok;
}

// Reads a thumbnail file; false when it is malformed or names a blob other than `pst`'s.
bool read_thumb_file(const char* path, const char* pst, uint32_t* pixels) {
    std::string why;
    FILE* f = cvx::platform::open_regular_file(path, &why);
    if (!f) {
        // A FIFO or device under the thumbnail's name is said once per path, not every frame the
        // menu shows the slot.
        static std::string s_said;
        if (errno == EINVAL && s_said != path) {
            s_said = path;
            std::fprintf(stderr, "savestate: thumbnail %s\n", why.c_str());
        }
        return false;
    }
    uint32_t head[3];
    bool ok = std::fread(head, 1, 12, f) == 12 && head[0] == kThumbMagic && head[1] == SAVESTATE_THUMB_W &&
              head[2] == SAVESTATE_THUMB_H;
    ok = ok && std::fread(pixels, 4, kThumbPixels, f) == static_cast<size_t>(kThumbPixels);
    uint32_t tail[2];
    if (ok && std::fread(tail, 1, 8, f) == 8 && tail[0] == kThumbTagMagic) {
        uint32_t tag = 0;
        ok = blob_tag(pst, &tag) && tag == tail[1];
    }
    std::fclose(f);
    return ok;
}

// Finishes a save a kill interrupted between its two renames: a thumbnail left under a
// temporary name that names the blob in place becomes the slot's thumbnail; any other is removed.
void settle_thumb(const char* pst, const char* thumb, const std::string& tmp) {
    struct stat st;
    if (::lstat(tmp.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    std::vector<uint32_t> px(kThumbPixels);
    if (read_thumb_file(tmp.c_str(), pst, px.data()) && cvx::platform::replace_file_synced(tmp, thumb, nullptr)) return;
    cvx::platform::remove_file(tmp);
}

// Whether a temporary is older than the longest save: one whose owner is unknown is taken only then.
bool older_than_the_longest_save(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return false;
    return std::time(nullptr) - st.st_mtime >= cvx::platform::kStaleTemporarySeconds;
}

// At configuration: temporaries of saves that never completed are removed, thumbnails whose
// blob did complete are moved into place. Another copy saving into the folder at this moment
// keeps its temporaries: they carry its process id.
void sweep_slot_temporaries(const char* dir) {
    DIR* d = dir && *dir ? ::opendir(dir) : nullptr;
    if (!d) return;
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (n.rfind("state_", 0) == 0 && n.size() > 4 && n.compare(n.size() - 4, 4, ".tmp") == 0) names.push_back(n);
    }
    ::closedir(d);
    for (const std::string& n : names) {
        const std::string path = std::string(dir) + "/" + n;
        // "<slot file>.<pid>.<random>.tmp", or the "<slot file>.tmp" of older versions.
        std::string stem;
        long pid = 0;
        const bool private_name = cvx::platform::parse_private_temporary(n, &stem, &pid);
        if (!private_name) stem = n.substr(0, n.size() - 4);
        const std::string target = std::string(dir) + "/" + stem;
        // A copy still saving keeps its temporaries whatever their age.
        if (cvx::platform::temporary_owner_running(n)) continue;
        if (target.size() > 6 && target.compare(target.size() - 6, 6, ".thumb") == 0) {
            // A finished thumbnail of a process that is gone is settled at once: its blob is
            // whole or was never put in place, and the tag tells which.
            if (!private_name && !older_than_the_longest_save(path)) continue;
            const std::string pst = target.substr(0, target.size() - 6) + ".pst";
            settle_thumb(pst.c_str(), target.c_str(), path);
        } else if (target.size() > 4 && target.compare(target.size() - 4, 4, ".pst") == 0) {
            if (!older_than_the_longest_save(path)) continue;
            std::fprintf(stderr, "savestate: removing %s, left by a save that did not complete\n", path.c_str());
            cvx::platform::remove_file(path);
        }
    }
}

}  // namespace

bool savestate_read_file(const char* path, size_t max, std::vector<uint8_t>& out, std::string* why) {
    out.clear();
    if (!path) return false;
    std::string error;
    const auto r = cvx::platform::read_bounded_bytes(path, max, &out, &error, "a save state");
    if (r == cvx::platform::BoundedRead::kOk && out.empty()) error = std::string(path) + ": is empty";
    if (why) *why = error;
    return r == cvx::platform::BoundedRead::kOk && !out.empty();
}

// Shared with the request module.
uint32_t savestate_bios_checksum_value() { return s_bios_checksum; }
uint32_t savestate_entry_pc_value() { return s_entry_pc; }
bool savestate_is_configured() { return s_configured != 0; }
bool savestate_content_scope_ok() { return s_content_scope_valid != 0; }
int savestate_roster_index(int disc) {
    for (int i = 0; i < s_disc_roster_count; ++i)
        if (s_disc_roster[i] == disc) return i + 1;
    return 0;
}

extern "C" {

void savestate_set_saves_folder(const char* path) { s_saves_folder = path ? path : ""; }
const char* savestate_saves_folder(void) { return s_saves_folder.empty() ? nullptr : s_saves_folder.c_str(); }

int savestate_write_file_atomic(const char* path, const void* data, size_t length) {
    if (!path) return 0;
    const std::string dest(path);
    std::string err;
    if (cvx::platform::atomic_replace_file(dest, dest + ".tmp",
                                           std::string_view(static_cast<const char*>(data), length), &err))
        return 1;
    std::fprintf(stderr, "savestate: write '%s' failed: %s\n", path, err.c_str());
    return 0;
}

void savestate_configure(const char* root, uint32_t bios_checksum, uint32_t entry_pc, const char* bios_token,
                         uint32_t openbios_wordsum) {
    s_configured = 1;
    s_bios_checksum = bios_checksum;
    s_entry_pc = entry_pc;
    s_openbios_wordsum = openbios_wordsum;
    s_root.clear();
    s_dir.clear();
    s_bios_token[0] = '\0';
    s_dir_made_at_start = false;
    if (!root || !*root) return;
    if (!bios_token || !*bios_token) {
        s_dir = root;
        strip_trailing_separators(&s_dir);
        ensure_dir(s_dir.c_str());
        sweep_slot_temporaries(s_dir.c_str());
        return;
    }
    s_root = root;
    strip_trailing_separators(&s_root);
    std::snprintf(s_bios_token, sizeof s_bios_token, "%s", bios_token);
    migrate_legacy_pst_by_bios();
    s_dir = s_root + "/" + s_bios_token;
    // A BIOS folder this start makes is taken away again, while still empty, when the first save
    // into it fails (a full disk): a save that failed leaves no folder behind.
    struct stat st {};
    s_dir_made_at_start = ::lstat(s_dir.c_str(), &st) != 0;
    ensure_dir(s_dir.c_str());
    sweep_slot_temporaries(s_dir.c_str());
    if (s_disc_number > 0) note_unscoped_legacy_states();
}

void savestate_reset_configuration(void) {
    cancel_pending_states();
    savestate_set_title_blocked(0);
    s_configured = 0;
    s_root.clear();
    s_dir.clear();
    s_bios_token[0] = s_content_token[0] = s_disc_id_token[0] = '\0';
    s_dir_made_at_start = false;
    boot_state_set_disc_identity(0);
    s_bios_checksum = s_entry_pc = s_openbios_wordsum = s_boot_entry = 0;
    s_content_scope_valid = 1;
    s_disc_number = 0;
    s_disc_roster_count = 0;
    s_cross_disc_off = 0;
}

const char* savestate_dir(void) { return s_dir.c_str(); }
const char* savestate_root_dir(void) { return s_root.c_str(); }
const char* savestate_bios_token(void) { return s_bios_token; }
uint32_t savestate_openbios_wordsum(void) { return s_openbios_wordsum; }

void savestate_get_integrity(uint32_t* bios_checksum, uint32_t* entry_pc) {
    if (bios_checksum) *bios_checksum = s_bios_checksum;
    if (entry_pc) *entry_pc = s_entry_pc;
}

int savestate_set_content_scope(const char* hex) {
    int valid = 1;
    char token[80] = "";
    if (hex && *hex) {
        valid = std::strlen(hex) == 64;
        for (const char* p = hex; valid && *p; ++p)
            valid = (*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'f');
        if (valid) std::snprintf(token, sizeof token, "_mods_%s", hex);
    }
    if (valid != s_content_scope_valid || std::strcmp(token, s_content_token) != 0) {
        s_content_scope_valid = valid;
        std::snprintf(s_content_token, sizeof s_content_token, "%s", token);
        cancel_pending_states();
    }
    return valid;
}

void savestate_set_disc_identity(uint32_t tag) {
    char token[24] = "";
    if (tag) std::snprintf(token, sizeof token, "_id%08x", tag);
    // The same identity goes inside every state file saved from now on, so a renamed or copied
    // file is still known as this disc's.
    boot_state_set_disc_identity(tag);
    if (std::strcmp(token, s_disc_id_token) != 0) {
        std::snprintf(s_disc_id_token, sizeof s_disc_id_token, "%s", token);
        cancel_pending_states();
        adopt_configured_entry_names();
    }
}

void savestate_set_boot_entry(uint32_t pc) {
    if (pc == s_boot_entry) return;
    s_boot_entry = pc;
    cancel_pending_states();
}

const char* savestate_disc_identity_token(void) { return s_disc_id_token; }

const char* savestate_file_disc_refusal(const char* path) {
    if (!path) return nullptr;
    const char* slash = std::strrchr(path, '/');
    const char* name = slash ? slash + 1 : path;
    // "state_" + entry PC + "_id" + 8 hex digits: a slot file named for its disc.
    if (std::strncmp(name, "state_", 6) != 0 || std::strlen(name) < 25 || std::strncmp(name + 14, "_id", 3) != 0)
        return nullptr;
    for (int i = 0; i < 8; ++i)
        if (!is_hex(name[6 + i]) || !is_hex(name[17 + i])) return nullptr;
    char hex[9];
    std::memcpy(hex, name + 17, 8);
    hex[8] = '\0';
    static char why[160];
    // Named or carried inside, the identity is held to the same rule.
    return boot_state_disc_identity_refusal(static_cast<uint32_t>(std::strtoul(hex, nullptr, 16)),
                                            boot_state_disc_identity(), why, sizeof why);
}

void savestate_set_disc_scope(int n) { s_disc_number = n < 0 ? 0 : n; }
int savestate_disc_scope(void) { return s_disc_number; }
int savestate_get_disc_scope(void) { return s_disc_number; }

void savestate_set_disc_roster(const int* list, int n) {
    s_disc_roster_count = 0;
    for (int i = 0; list && i < n && s_disc_roster_count < 8; ++i)
        if (list[i] > 0) s_disc_roster[s_disc_roster_count++] = list[i];
}

void savestate_set_cross_disc(int allow) { s_cross_disc_off = allow ? 0 : 1; }

int savestate_slot_file_path(int slot, int disc, const char* ext, char* buf, size_t size) {
    if (buf && size) buf[0] = '\0';
    if (!buf || !size || !s_configured || !s_content_scope_valid || slot < 0 || slot > SAVESTATE_QUICK_SLOT || !ext)
        return 0;
    char disc_token[24] = "";
    if (disc > 0) std::snprintf(disc_token, sizeof disc_token, "_disc%d", disc);
    const char* sep = s_dir[0] ? "/" : "";
    int n;
    if (slot == SAVESTATE_QUICK_SLOT)
        n = std::snprintf(buf, size, "%s%sstate_%08X%s%s%s_quick.%s", s_dir.c_str(), sep, name_pc(), s_disc_id_token,
                          disc_token, s_content_token, ext);
    else
        n = std::snprintf(buf, size, "%s%sstate_%08X%s%s%s_slot%02d.%s", s_dir.c_str(), sep, name_pc(), s_disc_id_token,
                          disc_token, s_content_token, slot, ext);
    if (n < 0 || static_cast<size_t>(n) >= size) {
        buf[0] = '\0';
        return 0;
    }
    return 1;
}

int savestate_slot_path(int slot, char* buffer, size_t size) {
    return savestate_slot_file_path(slot, s_disc_number, "pst", buffer, size);
}

int savestate_slot_disc(int slot) {
    if (s_disc_number == 0) return 0;
    char path[kPathMax];
    if (slot_path_for(slot, s_disc_number, "pst", path, sizeof path) && file_nonempty(path)) return s_disc_number;
    if (s_cross_disc_off || psx_netplay_active() || s_disc_roster_count == 0 || slot > SAVESTATE_QUICK_SLOT) return 0;
    int best = 0;
    int64_t best_time = 0;
    for (int i = 0; i < s_disc_roster_count; ++i) {
        const int d = s_disc_roster[i];
        if (d == s_disc_number) continue;
        int64_t t = 0;
        if (slot_path_for(slot, d, "pst", path, sizeof path) && file_nonempty(path, &t) && (best == 0 || t > best_time)) {
            best = d;
            best_time = t;
        }
    }
    return best;
}

static int shown_disc(int slot) {
    const int d = savestate_slot_disc(slot);
    return d ? d : s_disc_number;
}

int savestate_slot_exists(int slot) {
    char path[kPathMax];
    return slot_path_for(slot, shown_disc(slot), "pst", path, sizeof path) && file_nonempty(path) ? 1 : 0;
}

int savestate_slot_mtime(int slot, int64_t* time) {
    if (time) *time = 0;
    char path[kPathMax];
    int64_t t = 0;
    if (!slot_path_for(slot, shown_disc(slot), "pst", path, sizeof path) || !file_nonempty(path, &t)) return 0;
    if (time) *time = t;
    return 1;
}

int savestate_slot_taken(int slot, int64_t* time) {
    if (time) *time = 0;
    char path[kPathMax];
    struct stat st;
    if (!slot_path_for(slot, shown_disc(slot), "pst", path, sizeof path) || ::stat(path, &st) != 0) return 0;
    if (S_ISREG(st.st_mode) && st.st_size <= 0) return 0;
    if (time) *time = static_cast<int64_t>(st.st_mtime);
    return 1;
}

int savestate_read_slot(int slot, uint8_t** data, size_t* length) {
    if (data) *data = nullptr;
    if (length) *length = 0;
    char path[kPathMax];
    std::vector<uint8_t> bytes;
    if (!data || !length || !savestate_slot_path(slot, path, sizeof path) ||
        !savestate_read_file(path, 16u * 1024u * 1024u, bytes))
        return 0;
    auto* buf = static_cast<uint8_t*>(std::malloc(bytes.size()));
    if (!buf) return 0;
    std::memcpy(buf, bytes.data(), bytes.size());
    *data = buf;
    *length = bytes.size();
    return 1;
}

int savestate_write_slot(int slot, const uint8_t* data, size_t length) {
    if (!data || length == 0) return 0;
    char path[kPathMax];
    if (!savestate_slot_path(slot, path, sizeof path)) {
        std::fprintf(stderr, "savestate: write_slot=%d failed (not configured / bad slot) dir='%s' configured=%d\n", slot,
                     s_dir.c_str(), s_configured);
        return 0;
    }
    ensure_dir(s_dir.c_str());
    return savestate_write_file_atomic(path, data, length);
}

namespace {
// The slot's state file as shown (its disc's), or "" with "missing" / "not_configured".
std::string shown_slot_bytes(int slot, char* reasons, size_t size) {
    if (reasons && size) reasons[0] = '\0';
    std::string bytes;
    if (!s_configured) {
        if (reasons && size) std::snprintf(reasons, size, "not_configured");
        return bytes;
    }
    char path[kPathMax];
    FILE* f = slot_path_for(slot, shown_disc(slot), "pst", path, sizeof path) ? cvx::platform::open_regular_file(path)
                                                                             : nullptr;
    if (!f && errno == EINVAL && reasons && size) {
        std::snprintf(reasons, size, "not_a_regular_file");
        return bytes;
    }
    if (f) {
        char buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && bytes.size() <= BOOT_STATE_MAX_BYTES) bytes.append(buf, n);
        std::fclose(f);
    }
    if (bytes.empty() && reasons && size) std::snprintf(reasons, size, "missing");
    return bytes;
}
}  // namespace

int savestate_slot_compatible(int slot, char* reasons, size_t size) {
    const std::string bytes = shown_slot_bytes(slot, reasons, size);
    if (bytes.empty()) return 0;
    return boot_state_check_buffer(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), s_bios_checksum,
                                   s_entry_pc, reasons, size);
}

int savestate_slot_verify(int slot, char* reasons, size_t size) {
    const std::string bytes = shown_slot_bytes(slot, reasons, size);
    if (bytes.empty()) return 0;
    return boot_state_verify_buffer(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), s_bios_checksum,
                                    s_entry_pc, reasons, size);
}

void savestate_sample_display(uint32_t* px, uint32_t disabled_pixel) {
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    const unsigned w = info.width > 0 ? static_cast<unsigned>(info.width) : 320u;
    const unsigned h = info.height > 0 ? static_cast<unsigned>(info.height) : 240u;
    for (int r = 0; r < SAVESTATE_THUMB_H; ++r)
        for (int c = 0; c < SAVESTATE_THUMB_W; ++c)
            px[r * SAVESTATE_THUMB_W + c] =
                info.disabled ? disabled_pixel
                              : (gpu_display_pixel_argb(&info, (c * w) >> 7, (r * h) / SAVESTATE_THUMB_H) | 0xFF000000u);
}

int savestate_capture_thumb(int slot) {
    char path[kPathMax];
    if (!savestate_slot_path(slot, path, sizeof path)) return 0;
    std::strcpy(std::strrchr(path, '.') + 1, "thumb");
    return savestate_write_file_atomic(path, thumb_file(0, false).data(), kThumbFileBytes);
}

namespace {
// Makes `folder` and its missing parents; 0, or the errno of the step that failed. The folders
// it made, deepest first, go into `made` (when given).
int make_folders(const std::string& folder, std::vector<std::string>* made = nullptr) {
    std::vector<std::string> missing;
    struct stat st {};
    for (std::string f = folder; !f.empty() && f != "/" && ::lstat(f.c_str(), &st) != 0 && errno == ENOENT;) {
        missing.push_back(f);
        const size_t slash = f.find_last_of('/');
        f = slash == std::string::npos ? std::string() : f.substr(0, slash);
    }
    std::error_code ec;
    cvx::platform::make_player_folders(folder, ec);
    if (made)
        for (const std::string& f : missing)
            if (::lstat(f.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) made->push_back(f);
    return ec.value();
}

// The folders a save made for its file: taken away again when the save fails, so that a failed
// save (a full disk) leaves nothing behind. Only empty ones go; declared before the temporaries,
// so that they are gone first.
struct FoldersMadeForSave {
    std::vector<std::string> made;  // deepest first
    std::string start_made;         // the BIOS folder the start made, still empty: last
    bool keep = false;
    FoldersMadeForSave() = default;
    FoldersMadeForSave(const FoldersMadeForSave&) = delete;
    FoldersMadeForSave& operator=(const FoldersMadeForSave&) = delete;
    ~FoldersMadeForSave() {
        if (keep) return;
        for (const std::string& f : made) ::rmdir(f.c_str());
        if (!start_made.empty()) ::rmdir(start_made.c_str());
    }
};

char s_commit_error[160] = "";
char s_commit_detail[kPathMax + 160] = "";

// Notes why the save failed; `err` is the errno of the failed call (0: none).
int commit_failed(const char* reason, const std::string& path, const char* call, int err) {
    std::snprintf(s_commit_error, sizeof s_commit_error, "%s", reason);
    std::snprintf(s_commit_detail, sizeof s_commit_detail, "%s %s%s%s", call, path.c_str(), err ? ": " : "",
                  err ? std::strerror(err) : "");
    return 0;
}
}  // namespace

const char* savestate_io_reason(int err) {
    switch (err) {
        case ENOSPC:
        case EDQUOT: return "the disk is full";
        case EACCES:
        case EPERM: return "permission denied: the saves folder cannot be written";
        case EROFS: return "the saves folder is on a read-only file system";
        case EISDIR: return "its file is not a regular file";
        case ENOENT:
        case ENOTDIR: return "the saves folder does not exist";
        case EIO: return "the disk could not be written (input/output error)";
        case EFBIG: return "the file is too large for the file-size limit (ulimit -f)";
        default: return "the file could not be written";
    }
}

const char* savestate_commit_error(void) { return s_commit_error; }
const char* savestate_commit_error_detail(void) { return s_commit_detail; }

int savestate_commit_slot(int slot, boot_state_file_writer_fn writer, void* user) {
    s_commit_error[0] = s_commit_detail[0] = '\0';
    char pst[kPathMax], thumb[kPathMax];
    if (!writer || !savestate_slot_path(slot, pst, sizeof pst))
        return commit_failed("save states are unavailable for this session", "", "slot path", 0);
    // Something else under the slot's name (a folder, a device, a pipe) is never replaced; a
    // symbolic link is replaced by the new file, as the rename always did.
    struct stat st {};
    if (::lstat(pst, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
        const char* what = S_ISDIR(st.st_mode)                          ? "a folder"
                           : S_ISFIFO(st.st_mode)                       ? "a pipe"
                           : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? "a device"
                                                                        : "not a regular file";
        commit_failed("its file is not a regular file", pst, "found", 0);
        std::snprintf(s_commit_detail, sizeof s_commit_detail, "%s is %s", pst, what);
        return 0;
    }
    std::snprintf(thumb, sizeof thumb, "%s", pst);
    std::strcpy(std::strrchr(thumb, '.') + 1, "thumb");
    // 1. The blob, complete and synced under a temporary name of this process alone, so a
    // second copy saving the same slot at the same moment writes its own and the last whole
    // save wins; nothing planted at a guessable name is opened.
    FoldersMadeForSave folders;
    if (s_dir_made_at_start) folders.start_made = s_dir;
    cvx::platform::PrivateTemporary pst_tmp, thumb_tmp;
    errno = 0;
    bool created = pst_tmp.create(pst);
    if (!created && errno == ENOENT) {
        // The saves folder is missing (it could not be made at the start, or was removed since):
        // made now, or the reason it cannot be made (a read-only file system, say) is the one
        // the player hears, not "does not exist".
        const std::string pst_path(pst);
        const size_t slash = pst_path.find_last_of('/');
        const std::string folder = slash == std::string::npos ? std::string() : pst_path.substr(0, slash);
        const int made = folder.empty() ? ENOENT : make_folders(folder, &folders.made);
        if (made != 0) return commit_failed(savestate_io_reason(made), folder, "create folder", made);
        errno = 0;
        created = pst_tmp.create(pst);
    }
    FILE* f = created ? pst_tmp.stream() : nullptr;
    if (!f) {
        const int err = errno ? errno : EIO;
        return commit_failed(savestate_io_reason(err), std::string(pst) + ".tmp", "open", err);
    }
    errno = 0;
    bool ok = writer(f, user) != 0;
    int err = ok ? 0 : (std::ferror(f) ? errno : 0);
    const char* step = "write";
    if (!ok && !err) {
        const std::string where = pst_tmp.path();
        pst_tmp.discard();
        return commit_failed("the machine state could not be captured", where, "write", 0);
    }
    if (ok) {
        std::string why;
        errno = 0;
        if (!pst_tmp.finish(true, &why)) {
            ok = false;
            err = errno;
            step = why.rfind("fsync", 0) == 0 ? "sync" : "close";
        }
    }
    uint32_t tag = 0;
    if (!ok) {
        const std::string where = pst_tmp.path().empty() ? std::string(pst) + ".tmp" : pst_tmp.path();
        pst_tmp.discard();
        return commit_failed(savestate_io_reason(err), where, step, err);
    }
    if (!blob_tag(pst_tmp.path().c_str(), &tag)) {
        const std::string where = pst_tmp.path();
        pst_tmp.discard();
        return commit_failed("the written file could not be read back", where, "read back", 0);
    }
    // 2. Its thumbnail, naming that blob by its tag, synced under its temporary name.
    const std::string t = thumb_file(tag, true);
    const bool have_thumb = thumb_tmp.create(thumb) && thumb_tmp.write(t) && thumb_tmp.finish(true);
    if (!have_thumb) thumb_tmp.discard();
    // 3. The blob takes its place: the save is made. The thumbnail follows; a kill between the
    // two leaves the new thumbnail under its temporary name, which the next start recognises by
    // its tag and moves into place. An old thumbnail names another blob and is not shown.
    errno = 0;
    if (!pst_tmp.commit(true)) {
        const int rerr = errno;
        thumb_tmp.discard();
        return commit_failed(savestate_io_reason(rerr), pst, "replace", rerr);
    }
    folders.keep = true;
    s_dir_made_at_start = false;
    if (!have_thumb || !thumb_tmp.commit(true)) {
        thumb_tmp.discard();
        cvx::platform::remove_file(thumb);
    }
    return 1;
}

int savestate_read_thumb(int slot, uint32_t* pixels, int width, int height) {
    if (!pixels || width != SAVESTATE_THUMB_W || height != SAVESTATE_THUMB_H) return 0;
    char pst[kPathMax], path[kPathMax];
    const int disc = shown_disc(slot);
    if (!slot_path_for(slot, disc, "pst", pst, sizeof pst) || !slot_path_for(slot, disc, "thumb", path, sizeof path))
        return 0;
    return read_thumb_file(path, pst, pixels) ? 1 : 0;
}

}  // extern "C"
