// Replay files are shared between players. Two shapes of input: raw bytes read as a replay
// (bit 0 of the first byte set), or patches (offset, byte) applied to a valid replay written by
// this build, so the fuzzer reaches every entry rule and the records. The reader must refuse
// cleanly or read within bounds; the code-log grammar gets the same bytes.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "state/replay_code_text.h"
#include "state/replay_file.h"

namespace {

std::vector<uint8_t> valid_replay() {
    ReplayIdentity id{};
    std::snprintf(id.build, sizeof id.build, "%s", "0123456789abcdef0123456789abcdef01234567");
    std::snprintf(id.serial, sizeof id.serial, "%s", "TKQZ-60519");
    std::snprintf(id.bios, sizeof id.bios, "%s", "openbios");
    std::snprintf(id.boot_mode, sizeof id.boot_mode, "%s", "hle");
    id.digest_kind = 1;
    std::vector<ReplayFrameInput> frames(90, ReplayFrameInput{0xFFFF, {0x80, 0x80, 0x80, 0x80}});
    frames[40].buttons = 0xBFFF;
    ReplayCheckpoint end{};
    end.frame = 90;
    const ReplayStateDigest digests[2] = {{0, 1, 2, 3, 4}, {60, 5, 6, 7, 8}};
    const uint32_t thumb[4] = {1, 2, 3, 4};
    ReplayFileContents c;
    c.identity = &id;
    c.frames = frames.data();
    c.frame_count = 90;
    c.end_checkpoint = &end;
    c.power_on = 1;
    c.card_mask = 0;
    c.cards = reinterpret_cast<const uint8_t*>(thumb);
    c.settings = "cd_speed=1\n";
    c.product = "platform=linux-x64\n";
    c.code_set = "count=0\n";
    c.code_log = "0 A -\n0 K -\n3 C -\n";
    c.digests = digests;
    c.digest_count = 2;
    c.thumbnail = thumb;
    c.thumbnail_width = 2;
    c.thumbnail_height = 2;
    c.name = "seed";
    std::vector<uint8_t> out;
    std::FILE* f = std::tmpfile();
    if (!f || replay_file_write(f, &c)) return out;
    out.resize(static_cast<size_t>(std::ftell(f)));
    std::rewind(f);
    if (std::fread(out.data(), 1, out.size(), f) != out.size()) out.clear();
    std::fclose(f);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<uint8_t> base = valid_replay();
    static std::vector<ReplayStep> steps(REPLAY_MAX_STEPS);
    if (size == 0) return 0;
    std::vector<uint8_t> input;
    if (data[0] & 1) {
        input.assign(data + 1, data + size);
    } else {
        input = base;
        for (size_t i = 1; i + 3 <= size && !input.empty(); i += 3) {
            const size_t at = (static_cast<size_t>(data[i]) | (static_cast<size_t>(data[i + 1]) << 8)) % input.size();
            input[at] = data[i + 2];
        }
    }
    if (input.empty()) return 0;
    std::FILE* f = fmemopen(input.data(), input.size(), "rb");
    if (!f) return 0;
    static ReplayFileInfo info;
    replay_file_read(f, &info, steps.data(), REPLAY_MAX_STEPS);
    std::fclose(f);
    replay_code_log_parse(std::string(reinterpret_cast<const char*>(input.data()), input.size()), 1000, nullptr);
    return 0;
}
