/* Data shards: a recording of what one call of a guest function read and wrote, replayed
 * instead of running the call when its arguments and input bytes match again. Stored one per
 * ".dss" file (magic "PDS1") under the shard cache. Off until switched on; the entry and return
 * hooks have no caller in this program yet. */
#ifndef CVX_OVERLAY_DATA_SHARDS_H
#define CVX_OVERLAY_DATA_SHARDS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#include <string>
#include <vector>
extern "C" {
#endif

struct CPUState;

void ds_init(const char* cache_dir, const char* cache_name);
void ds_set_enabled(int on);
int ds_stats_json(char* out, size_t size);
int psx_datashard_enter(struct CPUState* cpu, uint32_t key);
void psx_datashard_ret(struct CPUState* cpu);
void ds_note_mmio(void);
void ds_note_thread_switch(void);
/* Forgets every shard, recording and statistic: for tests only. */
void ds_reset_for_tests(void);

#ifdef __cplusplus
}

namespace cvx::overlay {

/* Offsets: RAM below 0x800000, the scratchpad at 0x800000 + 0..0x3FF. */
constexpr uint32_t kDsSpace = 0x800400u;

struct DsRange {
  uint32_t offset, length;
};

struct DataShardRecord {
  uint32_t key = 0;
  uint32_t args[4] = {};
  uint32_t crc = 0;
  std::vector<DsRange> read_ranges, write_ranges;
  std::vector<uint8_t> read_bytes, write_bytes;
  uint32_t regs[19] = {};  // r1..r15, r24, r25, hi, lo
  uint64_t cycles = 0;
  uint32_t replays = 0;
};

std::vector<uint8_t> ds_serialize(const DataShardRecord& shard);
/* A ".dss" file's bytes as a shard. Refused (false, with the reason) unless the magic is "PDS1",
 * every count fits the file, every range lies below 0x800400 and the range lengths add up to the
 * byte lengths; nothing is allocated before those checks. */
bool ds_parse(const uint8_t* data, size_t size, DataShardRecord* out, std::string* error);

}  // namespace cvx::overlay
#endif

#endif
