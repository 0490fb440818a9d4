/* The disc under the committed mod plan: the stock image (or the derived disc) with the plan's
 * disc writes and overlays applied sector by sector, files that plugins replaced, sectors they
 * appended past the image's end and the CD audio tracks they added. The drive sees it through
 * the plan view of disc/disc_reader_c.h once the host enabled it for the session; the file reads
 * for plugins and the kernel's executable loader always see it. Main thread only. */
#ifndef CVX_MODS_MOD_DISC_VIEW_H
#define CVX_MODS_MOD_DISC_VIEW_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The session's disc is final: the drive reads the disc under the plan from now on. */
void mod_runtime_enable_disc_patches(void);
void mod_runtime_patch_disc_sector(uint32_t lba, int raw, uint8_t* buffer, uint32_t length);
uint32_t mod_runtime_disc_extent_start(void);
uint32_t mod_runtime_disc_sector_count(uint32_t stock_count);
int mod_runtime_read_disc_extent(uint32_t lba, int raw, uint8_t* buffer, uint32_t capacity);
int mod_runtime_cdda_track_count(void);
uint32_t mod_runtime_cdda_track_start(int index);
/* 1: copied; 2: read the stock image at *source_lba; 0: not an appended audio sector. */
int mod_runtime_read_cdda_sector(uint32_t lba, uint8_t* buffer, uint32_t capacity, uint32_t* source_lba);

/* During plugin activation only. */
int psx_mod_replace_disc_file(const char* path, const uint8_t* data, uint32_t size, uint32_t* lba);
unsigned psx_mod_append_disc_extent(const char* resource_id, uint64_t offset, uint32_t sector_count, uint32_t* lba);
typedef struct PsxModCddaTrackSpec {
    const char* resource_id; /* null: copy disc track `disc_track` from the stock image */
    uint64_t offset;
    uint32_t sector_count;
    uint32_t disc_track;
} PsxModCddaTrackSpec;
int psx_mod_append_cdda_tracks(const PsxModCddaTrackSpec* specs, uint32_t count, uint32_t* starts, uint32_t* counts);

int psx_mod_disc_file_extent(const char* path, uint32_t* lba, uint32_t* size);
/* The 1-based roster index of the disc in the drive; 0 when no resolver is installed. */
int psx_mod_mounted_disc(void);
void mod_runtime_set_mounted_disc_resolver(const char* (*path)(void), int (*index)(void));

#ifdef __cplusplus
}

#include <filesystem>
#include <string>
#include <vector>

namespace PS1 {
class ISOReader;
}

namespace CorvantixV4 {
struct RuntimeMods;
/* CD-ROM EDC (reflected 0xD8018001, initial 0, no final inversion). */
uint32_t cd_edc(const uint8_t* data, size_t length);
/* The image the guest's disc is read from (resolver, derived disc, stock disc). */
std::filesystem::path mounted_disc_path();
/* One 2048-byte user sector as the guest sees it; false when unreadable or the disc side of the
 * plan was rejected. */
bool read_effective_user_sector(PS1::ISOReader& reader, uint32_t lba, uint8_t* out);
/* An ISO 9660 lookup on the effective disc ("/" or "\\" separated, any case, ";1" optional). */
bool find_effective_file(PS1::ISOReader& reader, const std::string& path, uint32_t* lba, uint32_t* size,
                         bool* is_directory, uint64_t* record_offset);
/* The same two over a view `s` of a plan other than the committed one (modplan-dump's: the
 * plan's writes and overlays over the image it gives to the reader): one sector patcher for the
 * program and the tool. */
bool read_user_sector_of(RuntimeMods& s, PS1::ISOReader& reader, uint32_t lba, uint8_t* out);
bool find_file_of(RuntimeMods& s, PS1::ISOReader& reader, const std::string& path, uint32_t* lba, uint32_t* size,
                  bool* is_directory, uint64_t* record_offset);
/* A whole file of `image` as view `s` shows it, as psx_mod_read_disc_image_file reads one. */
int mod_view_read_disc_image_file(RuntimeMods& s, const char* image, const char* path, uint8_t* buffer,
                                  uint32_t capacity, uint32_t* size);
bool mod_runtime_read_disc_file_sectors(const std::string& path, uint64_t max_size, std::vector<uint8_t>* bytes,
                                        uint32_t* lba, uint32_t* size, std::string* error);
// While one is entered on a thread, the mod reads of the mounted disc on that thread (file
// extents and file contents) share one open reader instead of opening the image per call; it is
// reopened when the mounted path changes and closed when the last session on the thread ends.
class ModDiscReadSession {
public:
    ModDiscReadSession();
    ~ModDiscReadSession();
    ModDiscReadSession(const ModDiscReadSession&) = delete;
    ModDiscReadSession& operator=(const ModDiscReadSession&) = delete;
};
// The reader for `disc` on this thread: the session's (opened on first use) inside a session,
// else `scratch` freshly opened. Null when the image cannot be opened.
PS1::ISOReader* mod_disc_read_reader(const std::filesystem::path& disc, PS1::ISOReader& scratch);
// How many times these reads opened a disc image in this process (a measure for tests).
uint64_t mod_disc_read_opens();

}  // namespace CorvantixV4
#endif

#endif
