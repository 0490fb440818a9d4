#include "debug/overlay_work_cmds.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>
#include <string_view>

#include "debug/debug_request.h"
#include "debug/debug_server.h"
#include "debug/dump_path.h"
#include "machine/memory.h"
#include "machine/overlay_watch.h"
#include "overlay/autocompile.h"
#include "overlay/data_shards.h"
#include "overlay/overlay_capture.h"
#include "overlay/overlay_loader.h"
#include "base/hash_crc32.h"

extern "C" {

void handle_overlay_capture_dump(int id, const char*) {
    overlay_capture_write_json();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"capture_entries\":%d}\n", id,
                          static_cast<int>(overlay_capture_count()));
}

void handle_autocompile_run(int id, const char*) {
    const auto* provider = static_cast<const CodeProviderOps*>(code_provider_active());
    const int started = provider && provider->request ? provider->request() : 0;
    char name[64] = "";
    if (provider && provider->name) json_escape_string(name, sizeof name, provider->name);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"started\":%d,\"backend\":\"%s\"}\n", id, started, name);
}

void handle_data_shards(int id, const char* line) {
    const int enable = json_get_int(line, "enable", -1);
    if (enable == 0 || enable == 1) ds_set_enabled(enable);
    char stats[1024];
    if (ds_stats_json(stats, sizeof stats) < 0) stats[0] = '\0';
    // A statistics text cut by its buffer would not parse; the reply then carries none.
    const bool whole = std::string_view(stats).size() < sizeof stats - 1;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true%s%s}", id, whole && stats[0] ? "," : "", whole ? stats : "");
}

// RAM pages count as written when their write generation has moved: the bus moves it for every
// store to a page the overlay loader watches (and for every page after a machine-state load).
void handle_overlay_dump(int id, const char* line) {
    uint32_t lo = 0x98000;
    json_get_phys_addr(line, "lo", &lo);  // no address ("zz"): refused by name by the server
    // The folder whole: cut, its files would land in another one.
    std::string dir;
    if (!json_get_string(line, "dir", &dir) || dir.empty()) dir = "overlays";
    // Refuse a folder outside the dump folder before scanning: otherwise every region file would
    // be skipped one by one and the reply would look like a clean scan with nothing dirty.
    if (debug_dump_check_dir(dir.c_str()) != 0) {
        debug_server_send_error(id, DEBUG_DUMP_REFUSED);
        return;
    }

    const uint32_t pages = std::min<uint32_t>(g_psx_ram_size >> 12, 2048);
    std::string out = "{\"id\":" + std::to_string(id) + ",\"ok\":true,\"regions\":[";
    const char* sep = "";
    for (uint32_t p = lo >> 12; p < pages;) {
        if (overlay_page_gen[p] == 0) {
            ++p;
            continue;
        }
        const uint32_t first = p;
        while (p < pages && overlay_page_gen[p] != 0) ++p;
        const uint32_t addr = first << 12, size = (p - first) << 12;
        const uint32_t crc = crc32_compute(g_psx_ram + addr, size);
        char name[16];
        std::snprintf(name, sizeof name, "%08X.bin", crc);
        const std::string path = dir + "/" + name;
        if (debug_dump_write_file(path.c_str(), nullptr,
                                  std::string_view(reinterpret_cast<const char*>(g_psx_ram + addr), size)) != 0)
            continue;  // a file that cannot be written (or a refused folder) is skipped
        char entry[128];
        std::snprintf(entry, sizeof entry, "%s{\"addr\":\"0x%08X\",\"size\":%u,\"crc32\":\"0x%08X\",\"file\":\"%s\"}", sep,
                      addr, size, crc, name);
        if (out.size() + std::strlen(entry) + 4 > 65536) break;
        out += entry;
        sep = ",";
    }
    out += "]}\n";
    debug_server_send_line(out.c_str());
}

}  // extern "C"
