#include "overlay/data_shards.h"
#include "platform/atomic_file.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "machine/cpu_state.h"
#include "machine/ram_store_switches.h"
#include "machine/slow_features.h"
#include "machine/dirty_ram.h"
#include "machine/memory.h"
#include "machine/psx_cycles.h"
#include "machine/traps.h"
#include "overlay/overlay_callbacks.h"
#include "machine/overlay_hooks.h"
#include "base/hash_crc32.h"
#include "platform/writable_folder.h"

using cvx::overlay::DataShardRecord;
using cvx::overlay::DsRange;
using cvx::overlay::kDsSpace;

namespace {

constexpr std::size_t kHeader = 124;
constexpr uint32_t kBudget = 4194304;
constexpr std::size_t kMaxLoadedKeys = 256;
constexpr uint32_t kPage = 4096;
constexpr uint32_t kPages = (kDsSpace + kPage - 1) / kPage;  // 2048 RAM pages and the scratchpad's

enum Poison { kMmio, kDma, kThread, kBudgetKind, kStale };

struct Stats {
  uint64_t enters = 0, replays = 0, armed = 0, finished = 0, poisoned = 0, verify_fail = 0, bytes_replayed = 0,
           cycles_credited = 0;
  uint32_t last_key = 0, last_poison_key = 0, shards = 0;
  uint32_t poison[5] = {};
};

struct Recorder {
  bool enabled = false;
  bool poisoned = false;
  uint32_t key = 0, sp = 0, ra = 0, args[4] = {};
  CPUState* cpu = nullptr;
  uint64_t start_cycle = 0;
  std::unique_ptr<uint8_t[]> read_flag, write_flag, first_value;
  std::vector<uint32_t> touched;
  std::array<bool, kPages> page_touched{};
  uint32_t bytes_touched = 0;
  std::string dir;
  std::array<std::vector<std::unique_ptr<DataShardRecord>>, 64> buckets;
  std::vector<uint32_t> loaded_keys;
  Stats stats;
};

Recorder* r = new Recorder;  // lives for the process

// -1: device or expansion region (poisons), -2: BIOS ROM (ignored), else the offset.
int64_t map_address(uint32_t a) {
  const uint32_t p = a & 0x1FFFFFFFu;
  if ((a & 0x1F800000u) == 0) return p & g_psx_ram_mask;
  if (p >= 0x1F800000u && p <= 0x1F8003FFu) return p - 0x1F000000u;
  if (p >= 0x1FC00000u) return -2;
  return -1;
}

uint8_t byte_at(uint32_t off) {
  if (off >= 0x800000u) return g_psx_scratchpad ? g_psx_scratchpad[off - 0x800000u] : 0;
  return g_psx_ram ? g_psx_ram[off] : 0;
}

void poison(Poison kind) {
  if (!g_ds_recording || r->poisoned) return;
  r->poisoned = true;
  ++r->stats.poisoned;
  ++r->stats.poison[kind];
  r->stats.last_poison_key = r->key;
}

bool touch(uint32_t off) {
  const uint32_t page = off / kPage;
  if (!r->page_touched[page]) {
    r->page_touched[page] = true;
    r->touched.push_back(page);
  }
  if (++r->bytes_touched > kBudget) {
    poison(kBudgetKind);
    return false;
  }
  return true;
}

// A read marks bytes neither written nor read yet and keeps their value; a write marks bytes
// not written yet. The BIOS ROM is ignored, a device region poisons.
void note_access(uint32_t addr, uint32_t width, bool write) {
  if (!g_ds_recording || r->poisoned) return;
  const int64_t m = map_address(addr);
  if (m == -2) return;
  if (m < 0) return poison(kMmio);
  for (uint32_t i = 0; i < width; ++i) {
    const uint32_t off = static_cast<uint32_t>(m) + i;
    if (off >= kDsSpace) break;
    if (r->write_flag[off] || (!write && r->read_flag[off])) continue;
    if (write) {
      r->write_flag[off] = 1;
    } else {
      r->read_flag[off] = 1;
      r->first_value[off] = byte_at(off);
    }
    if (!touch(off)) return;
  }
}

void clear_touched() {
  for (const uint32_t page : r->touched) {
    const uint32_t start = page * kPage, end = std::min(start + kPage, kDsSpace);
    std::memset(r->read_flag.get() + start, 0, end - start);
    std::memset(r->write_flag.get() + start, 0, end - start);
    r->page_touched[page] = false;
  }
  r->touched.clear();
  r->bytes_touched = 0;
  r->poisoned = false;
}

// Maximal runs of flagged bytes over the touched pages in ascending order.
std::vector<DsRange> runs(const uint8_t* flags) {
  std::vector<DsRange> out;
  for (const uint32_t page : r->touched) {
    const uint32_t start = page * kPage, end = std::min(start + kPage, kDsSpace);
    for (uint32_t o = start; o < end; ++o) {
      if (!flags[o]) continue;
      if (!out.empty() && out.back().offset + out.back().length == o) ++out.back().length;
      else out.push_back({o, 1});
    }
  }
  return out;
}

template <typename T>
void put(std::vector<uint8_t>* out, T v) {
  for (std::size_t i = 0; i < sizeof(T); ++i) out->push_back(static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i)));
}

template <typename T>
T get(const uint8_t* p) {
  uint64_t v = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
  return static_cast<T>(v);
}

void store(const DataShardRecord& s) {
  if (r->dir.empty()) return;
  char name[32];
  std::snprintf(name, sizeof name, "/%08X_%08X.dss", s.key, s.crc);
  const std::vector<uint8_t> bytes = cvx::overlay::ds_serialize(s);
  // A cache: a lost write costs a recompute, so no sync; a reader never sees half a shard.
  (void)cvx::platform::replace_file_contents(
      r->dir + name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), nullptr, false);
}

void index_shard(std::unique_ptr<DataShardRecord> s) {
  auto& bucket = r->buckets[(s->key / 4) & 63];
  bucket.insert(bucket.begin(), std::move(s));
  ++r->stats.shards;
}

void load_key(uint32_t key) {
  if (std::find(r->loaded_keys.begin(), r->loaded_keys.end(), key) != r->loaded_keys.end()) return;
  // Past the limit nothing more is loaded: re-reading a key's files at every entry would cost
  // a folder scan per call and index the same shards again.
  if (r->loaded_keys.size() >= kMaxLoadedKeys) return;
  r->loaded_keys.push_back(key);
  if (r->dir.empty()) return;
  char prefix[16];
  std::snprintf(prefix, sizeof prefix, "%08X_", key);
  DIR* d = ::opendir(r->dir.c_str());
  if (!d) return;
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name.size() < 13 || name.compare(0, 9, prefix) != 0 || name.compare(name.size() - 4, 4, ".dss") != 0) continue;
    std::ifstream in(r->dir + "/" + name, std::ios::binary);
    if (!in) continue;
    // A shard holds at most 2 x 0x800400 bytes and its ranges: larger files are not read.
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0 || size > static_cast<std::streamoff>(4 * kDsSpace + 16 * kDsSpace)) continue;
    in.seekg(0);
    std::vector<uint8_t> bytes(static_cast<std::size_t>(size));
    if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) continue;
    auto s = std::make_unique<DataShardRecord>();
    std::string error;
    if (!cvx::overlay::ds_parse(bytes.data(), bytes.size(), s.get(), &error) || s->key != key) continue;
    index_shard(std::move(s));
  }
  ::closedir(d);
}

}  // namespace

namespace cvx::overlay {

std::vector<uint8_t> ds_serialize(const DataShardRecord& s) {
  std::vector<uint8_t> out = {'P', 'D', 'S', '1'};
  put<uint32_t>(&out, s.key);
  put<uint64_t>(&out, s.cycles);
  put<uint32_t>(&out, static_cast<uint32_t>(s.read_ranges.size()));
  put<uint32_t>(&out, static_cast<uint32_t>(s.write_ranges.size()));
  put<uint32_t>(&out, static_cast<uint32_t>(s.read_bytes.size()));
  put<uint32_t>(&out, static_cast<uint32_t>(s.write_bytes.size()));
  for (const uint32_t a : s.args) put<uint32_t>(&out, a);
  for (const uint32_t v : s.regs) put<uint32_t>(&out, v);
  for (const DsRange& rg : s.read_ranges) put<uint32_t>(&out, rg.offset), put<uint32_t>(&out, rg.length);
  out.insert(out.end(), s.read_bytes.begin(), s.read_bytes.end());
  for (const DsRange& rg : s.write_ranges) put<uint32_t>(&out, rg.offset), put<uint32_t>(&out, rg.length);
  out.insert(out.end(), s.write_bytes.begin(), s.write_bytes.end());
  return out;
}

bool ds_parse(const uint8_t* data, std::size_t size, DataShardRecord* out, std::string* error) {
  auto fail = [error](const char* why) {
    if (error) *error = why;
    return false;
  };
  if (size < kHeader) return fail("shorter than its header");
  if (std::memcmp(data, "PDS1", 4) != 0) return fail("not a data shard (magic)");
  const uint64_t nr = get<uint32_t>(data + 16), nw = get<uint32_t>(data + 20);
  const uint64_t rb = get<uint32_t>(data + 24), wb = get<uint32_t>(data + 28);
  // Every count within the file before anything is allocated (64-bit sums cannot overflow).
  if (kHeader + 8 * nr + rb + 8 * nw + wb != size) return fail("counts disagree with the file size");
  auto ranges = [&](const uint8_t* p, uint64_t n, uint64_t bytes, std::vector<DsRange>* v) {
    uint64_t sum = 0;
    for (uint64_t i = 0; i < n; ++i) {
      const uint32_t off = get<uint32_t>(p + 8 * i), len = get<uint32_t>(p + 8 * i + 4);
      if (off >= kDsSpace || len > kDsSpace - off) return false;
      sum += len;
    }
    if (sum != bytes) return false;
    v->resize(n);
    for (uint64_t i = 0; i < n; ++i) (*v)[i] = {get<uint32_t>(p + 8 * i), get<uint32_t>(p + 8 * i + 4)};
    return true;
  };
  DataShardRecord s;
  s.key = get<uint32_t>(data + 4);
  s.cycles = get<uint64_t>(data + 8);
  for (int i = 0; i < 4; ++i) s.args[i] = get<uint32_t>(data + 32 + 4 * i);
  for (int i = 0; i < 19; ++i) s.regs[i] = get<uint32_t>(data + 48 + 4 * i);
  const uint8_t* p = data + kHeader;
  if (!ranges(p, nr, rb, &s.read_ranges)) return fail("a read range lies outside memory or disagrees with the bytes");
  p += 8 * nr;
  s.read_bytes.assign(p, p + rb);
  p += rb;
  if (!ranges(p, nw, wb, &s.write_ranges)) return fail("a write range lies outside memory or disagrees with the bytes");
  p += 8 * nw;
  s.write_bytes.assign(p, p + wb);
  s.crc = crc32_compute(s.read_bytes.data(), s.read_bytes.size());
  *out = std::move(s);
  return true;
}

}  // namespace cvx::overlay

extern "C" {

int32_t g_ds_recording = 0;

// The recording flag, with its bits in the interpreter's and the RAM store's kept words.
static void set_recording(int32_t on) {
  g_ds_recording = on;
  psx_slow_feature_set(PSX_SLOW_RECORDING, g_ds_recording);
  psx_ram_store_switch_set(PSX_RSS_RECORDING, g_ds_recording);
}

void ds_init(const char* cache_dir, const char* cache_name) {
  if (!cache_dir || !cache_name || !*cache_dir || !*cache_name) return;
  const std::string dir = std::string(cache_dir) + "/" + cache_name + "/datashards";
  if (dir.size() > 1099) return;
  r->dir = dir;
  cvx::platform::make_player_folders(dir);
}

void ds_set_enabled(int on) { r->enabled = on != 0; }

void ds_note_read(uint32_t addr, uint32_t width) { note_access(addr, width, false); }
void ds_note_write(uint32_t addr, uint32_t width) { note_access(addr, width, true); }

void ds_note_dma_write(void) { poison(kDma); }
void ds_note_thread_switch(void) { poison(kThread); }
void ds_note_mmio(void) { poison(kMmio); }

int psx_datashard_enter(CPUState* cpu, uint32_t key) {
  if (!r->enabled || !cpu) return 0;
  ++r->stats.enters;
  r->stats.last_key = key;
  if (g_ds_recording) {
    if (cpu != r->cpu || key == r->key) poison(kStale);
    return 0;
  }
  load_key(key);
  for (const auto& s : r->buckets[(key / 4) & 63]) {
    if (s->key != key || !std::equal(std::begin(s->args), std::end(s->args), cpu->gpr + 4)) continue;
    bool same = true;
    std::size_t at = 0;
    for (const DsRange& rg : s->read_ranges) {
      for (uint32_t i = 0; i < rg.length && same; ++i) same = byte_at(rg.offset + i) == s->read_bytes[at + i];
      at += rg.length;
      if (!same) break;
    }
    if (!same) {
      ++r->stats.verify_fail;
      continue;
    }
    ++r->stats.replays;
    ++s->replays;
    at = 0;
    for (const DsRange& rg : s->write_ranges) {
      const bool ram = rg.offset < 0x800000u;
      const uint32_t base = ram ? 0x80000000u + rg.offset : 0x1F800000u + (rg.offset - 0x800000u);
      for (uint32_t i = 0; i < rg.length; ++i) psx_write_byte(base + i, s->write_bytes[at + i]);
      if (ram) dirty_ram_mark_executable_range(rg.offset, rg.length);
      at += rg.length;
    }
    for (int i = 0; i < 15; ++i) cpu->gpr[1 + i] = s->regs[i];
    cpu->gpr[24] = s->regs[15];
    cpu->gpr[25] = s->regs[16];
    cpu->hi = s->regs[17];
    cpu->lo = s->regs[18];
    r->stats.bytes_replayed += s->write_bytes.size();
    for (uint64_t left = s->cycles; left > 0;) {
      const uint32_t step = static_cast<uint32_t>(std::min<uint64_t>(left, 2048));
      overlay_cpu_charge(step);
      psx_check_interrupts_at(cpu, cpu->gpr[31]);
      left -= step;
    }
    r->stats.cycles_credited += s->cycles;
    cpu->pc = cpu->gpr[31];
    return 1;
  }
  if (!r->read_flag) {
    r->read_flag.reset(new (std::nothrow) uint8_t[kDsSpace]());
    r->write_flag.reset(new (std::nothrow) uint8_t[kDsSpace]());
    r->first_value.reset(new (std::nothrow) uint8_t[kDsSpace]());
    if (!r->read_flag || !r->write_flag || !r->first_value) {
      r->read_flag.reset();
      return 0;
    }
  }
  clear_touched();
  r->key = key;
  r->cpu = cpu;
  r->sp = cpu->gpr[29];
  r->ra = cpu->gpr[31];
  for (int i = 0; i < 4; ++i) r->args[i] = cpu->gpr[4 + i];
  r->start_cycle = psx_cycle_count;
  ++r->stats.armed;
  set_recording(1);
  return 0;
}

void psx_datashard_ret(CPUState* cpu) {
  if (!g_ds_recording || cpu != r->cpu || cpu->gpr[29] != r->sp || cpu->gpr[31] != r->ra) return;
  set_recording(0);
  if (!r->poisoned) {
    std::sort(r->touched.begin(), r->touched.end());
    auto s = std::make_unique<DataShardRecord>();
    s->key = r->key;
    std::copy(std::begin(r->args), std::end(r->args), s->args);
    s->read_ranges = runs(r->read_flag.get());
    for (const DsRange& rg : s->read_ranges)
      s->read_bytes.insert(s->read_bytes.end(), r->first_value.get() + rg.offset, r->first_value.get() + rg.offset + rg.length);
    s->write_ranges = runs(r->write_flag.get());
    for (const DsRange& rg : s->write_ranges)
      for (uint32_t i = 0; i < rg.length; ++i) s->write_bytes.push_back(byte_at(rg.offset + i));
    s->crc = crc32_compute(s->read_bytes.data(), s->read_bytes.size());
    for (int i = 0; i < 15; ++i) s->regs[i] = cpu->gpr[1 + i];
    s->regs[15] = cpu->gpr[24];
    s->regs[16] = cpu->gpr[25];
    s->regs[17] = cpu->hi;
    s->regs[18] = cpu->lo;
    s->cycles = psx_cycle_count - r->start_cycle;
    ++r->stats.finished;
    store(*s);
    index_shard(std::move(s));
  }
  clear_touched();
}

int ds_stats_json(char* out, size_t size) {
  const Stats& s = r->stats;
  return std::snprintf(
      out, size,
      "\"enabled\":%d,\"enters\":%llu,\"replays\":%llu,\"captures_armed\":%llu,\"captures_ok\":%llu,"
      "\"captures_poisoned\":%llu,\"verify_fail\":%llu,\"shards\":%u,\"bytes_replayed\":%llu,\"cyc_credited\":%llu,"
      "\"recording\":%d,\"last_key\":\"0x%08X\",\"last_poison_key\":\"0x%08X\",\"poison_mmio\":%u,\"poison_dma\":%u,"
      "\"poison_thread\":%u,\"poison_budget\":%u,\"poison_stale\":%u",
      r->enabled ? 1 : 0, (unsigned long long)s.enters, (unsigned long long)s.replays, (unsigned long long)s.armed,
      (unsigned long long)s.finished, (unsigned long long)s.poisoned, (unsigned long long)s.verify_fail, s.shards,
      (unsigned long long)s.bytes_replayed, (unsigned long long)s.cycles_credited, g_ds_recording ? 1 : 0, s.last_key,
      s.last_poison_key, s.poison[kMmio], s.poison[kDma], s.poison[kThread], s.poison[kBudgetKind], s.poison[kStale]);
}

void ds_reset_for_tests(void) {
  set_recording(0);
  Recorder* old = r;
  r = new Recorder;
  delete old;
}

}  // extern "C"
