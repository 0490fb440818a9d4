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
};

// A failure that ends pack creation with its text.
struct CreateError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace cvx::hd::duck

struct DuckTexturePack {
    std::string root;
    std::string notes;
    std::string message;
    std::filesystem::path replacements_dir;
    std::filesystem::path dumps_dir;
    std::vector<cvx::hd::duck::Entry> entries;
    std::unordered_map<uint64_t, std::vector<uint32_t>> upload_index[3];
    std::unordered_map<uint64_t, cvx::hd::duck::PageGroup> page_index[3];
    std::unordered_map<std::string, uint32_t> names;
    DuckTexturePackConfig config{};
    uint64_t snapshot_bytes = 0;
    uint64_t dumps_queued = 0;
    uint64_t snapshot_budget = 0x4000000;
    uint64_t hash_cache_capacity = 256;
    uint64_t revision = 1;
    std::string runtime_error;
    uint64_t notes_count = 0;
    uint64_t duplicates = 0;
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

// Worker side.
void worker_stop(DuckTexturePack& pack);
// Hands one finished dump to the worker (waits for room: fewer than 8 queued and 32 MiB).
void queue_dump(DuckTexturePack& pack, Dump dump);
// Waits until every queued dump is written; the last dump failure's text, empty when none.
std::string flush_dumps(DuckTexturePack& pack);
// Writes one dump: exclusive temporary, PNG, no-replace publish. Throws the failure text.
void write_dump(const Dump& dump);

}  // namespace cvx::hd::duck
