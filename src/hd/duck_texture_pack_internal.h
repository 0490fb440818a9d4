// The second pack format's record, shared by its loader, config.yaml reader and worker.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "hd/duck_texture_key.h"
#include "hd/duck_texture_pack.h"

namespace cvx::hd::duck {

constexpr size_t kEntryLimit = 262144;
constexpr size_t kNotesKeep = 2047;

struct Entry {
    DuckTextureKey key{};
    std::string path;
    bool ambiguous = false;
};

struct PageGroup {
    uint32_t offset_x = 0, offset_y = 0, width = 0, height = 0;
    std::unordered_map<uint64_t, std::vector<uint32_t>> by_hash;
};

struct Image {
    std::vector<uint8_t> pixels;
    uint32_t width = 0;
    uint32_t height = 0;
};

struct Decode {
    int32_t state = 0;  // 0 queued, 1 decoding, 2 ready, 3 failed
    std::string path;
    std::shared_ptr<Image> image;
    uint64_t last_use = 0;
    bool pinned = false;
};

struct Dump {
    std::filesystem::path target;
    std::shared_ptr<Image> image;
};

struct Worker {
    std::mutex mutex;
    std::condition_variable wake;
    std::unordered_map<uint64_t, Decode> items;
    std::deque<uint64_t> decode_queue;
    std::deque<Dump> dump_queue;
    std::thread thread;
    uint64_t budget = 0x4000000;
    uint64_t used = 0;
    uint64_t dump_bytes = 0;
    uint64_t clock = 0;
    uint64_t decoded = 0;
    uint64_t evicted = 0;
    uint64_t pinned_count = 0;
    bool stop = false;
    bool busy = false;
    std::string dump_error;
    // The first replacement that could not be decoded ("path: reason"); later failures only
    // count, so the log and the diagnostic name one file instead of flooding.
    std::string decode_error;
};

// Records a replacement that failed to decode: the first one is logged and kept for the
// pack's diagnostic. The caller holds the worker's mutex.
void note_decode_failure(Worker& w, const std::string& path, const std::string& reason);

// A failure that ends pack creation with its text.
struct Rect {
    uint32_t x = 0, y = 0, w = 0, h = 0;
};

inline bool overlaps(const Rect& a, const Rect& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h && a.w && a.h && b.w && b.h;
}

// One region of one source as draws used it with one palette, for dumping.
struct PaletteRecord {
    Rect rect;  // relative to the source's top-left corner
    uint16_t palette[256] = {};
    uint64_t palette_hash = 0;
    uint16_t palette_count = 0;
    uint16_t clut_x = 0, clut_y = 0;
    uint16_t page_x = 0, page_y = 0;
    uint8_t mode = 0;
    bool semi = false;
};

// A private copy of the words an upload (or copy) left in VRAM, with their hash.
struct Source {
    Rect rect;
    uint64_t hash = 0;
    std::vector<uint16_t> words;
    std::vector<PaletteRecord> records;
    DuckTexturePack* owner = nullptr;
    uint8_t kind = 0;
    bool used = false;     // a draw overlapped it: never coalesced any more
    bool pending = false;
};

struct Upload {
    std::shared_ptr<Source> source;
    Rect rect;  // where the source's content still stands
    int32_t splits = 0;
};

struct PageSource {
    std::shared_ptr<Source> source;
    uint8_t mode = 0;
    uint16_t clut_x = 0, clut_y = 0;
};

// Names already queued for dumping (at most 8192, oldest forgotten first); shared with the pack that
// replaces this one for the same folder, so a reload does not dump them again.
struct DumpHistory {
    std::unordered_set<std::string> stems;
    std::deque<std::string> stem_order;
};

struct PendingCopy {
    Rect source_rect;
    Rect upload_rect;
    int32_t splits = 0;
};

struct HashCacheEntry {
    Rect rect;
    uint64_t hash = 0;
    const uint16_t* vram = nullptr;
};

struct MatchCache {
    uint16_t page_x = 0, page_y = 0;
    uint8_t mode = 0, u_min = 0, u_max = 0, v_min = 0, v_max = 0;
    uint16_t clut_x = 0, clut_y = 0;
    const uint16_t* vram = nullptr;
    uint64_t vram_words = 0;
    int32_t semi = 0;
    int32_t result = 0;
    std::vector<DuckTextureMatch> parts;
};

struct CreateError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace cvx::hd::duck

struct DuckTexturePack {
    std::string root;
    std::string notes;
    std::string message;
    std::string decode_error;  // get_info's copy of the worker's
    std::filesystem::path replacements_dir;
    std::filesystem::path dumps_dir;
    std::vector<cvx::hd::duck::Entry> entries;
    std::unordered_map<uint64_t, std::vector<uint32_t>> upload_index[3];
    std::unordered_map<uint64_t, cvx::hd::duck::PageGroup> page_index[3];
    std::unordered_map<std::string, uint32_t> names;
    std::vector<cvx::hd::duck::Upload> uploads;
    std::vector<cvx::hd::duck::PageSource> page_sources;
    std::deque<std::shared_ptr<cvx::hd::duck::Source>> sources;
    std::vector<cvx::hd::duck::PendingCopy> pending_copies;
    cvx::hd::duck::Rect copy_rect;
    bool copy_active = false;
    std::vector<cvx::hd::duck::HashCacheEntry> hash_cache;
    std::deque<cvx::hd::duck::MatchCache> match_cache;
    std::shared_ptr<cvx::hd::duck::DumpHistory> dump_history = std::make_shared<cvx::hd::duck::DumpHistory>();
    DuckTexturePackConfig config{};
    uint64_t snapshot_bytes = 0;
    uint64_t palette_records = 0;
    uint64_t dumps_queued = 0;
    uint64_t snapshot_budget = 0x4000000;
    uint64_t hash_cache_capacity = 256;
    uint64_t revision = 1;
    std::string runtime_error;
    uint64_t notes_count = 0;
    uint64_t duplicates = 0;
    bool page_budget_noted = false;
    int32_t dump_draws = 0;
    int64_t next_checkpoint = 0;
    cvx::hd::duck::Worker worker;
};

namespace cvx::hd::duck {

void note(DuckTexturePack& pack, const std::string& text);
// Adds an entry for a valid key; throws CreateError at the entry limit.
void add_entry(DuckTexturePack& pack, const DuckTextureKey& key, const std::string& path);
// Reads root/config.yaml into the pack's options and aliases (after the files became entries).
void read_config(DuckTexturePack& pack);
// Exact name first, then a case-insensitive match of that one name among folder's entries.
std::filesystem::path fixed_name(const std::filesystem::path& folder, const char* name);

// Tracking side.
std::shared_ptr<Source> capture_source(DuckTexturePack& pack, const Rect& r, const uint16_t* vram, uint8_t kind);
void retire_unused(DuckTexturePack& pack);
// Converts a source's used regions to images and queues them; false when some could not be.
bool finalize_source(DuckTexturePack& pack, Source& source, bool keep);
bool query_rect(const HdTextureDrawQuery* q, Rect& r);
int64_t steady_ns();

// Worker side.
void worker_stop(DuckTexturePack& pack);
// Hands one finished dump to the worker (waits for room: fewer than 8 queued and 32 MiB). false,
// with the worker's failure text copied to the pack's error, when an earlier dump failed.
bool queue_dump(DuckTexturePack& pack, Dump dump);
// Waits until every queued dump is written; the last dump failure's text, empty when none.
std::string wait_dumps(DuckTexturePack& pack);
// Writes one dump: exclusive temporary, PNG, no-replace publish. Throws the failure text.
void write_dump(const Dump& dump);

}  // namespace cvx::hd::duck
