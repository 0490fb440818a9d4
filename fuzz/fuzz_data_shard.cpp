// A ".dss" data shard file is read back from the shard cache: any bytes must end in a parsed
// shard or a refusal, never a crash or a huge allocation.
#include <cstddef>
#include <cstdint>
#include <string>

#include "overlay/data_shards.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    cvx::overlay::DataShardRecord shard;
    std::string error;
    if (cvx::overlay::ds_parse(data, size, &shard, &error)) (void)cvx::overlay::ds_serialize(shard);
    return 0;
}
