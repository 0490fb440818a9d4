// Translation tables are written by fans: any bytes as a table must load (its entries kept or
// the file skipped with its name) without a crash, whatever the language.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "present/text_xlate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string dir = [] {
        const std::string d = (access("/dev/shm", W_OK) == 0 ? std::string("/dev/shm") : std::string("/tmp")) +
                              "/cvx_fuzz_xlate_" + std::to_string(getpid());
        mkdir(d.c_str(), 0700);
        mkdir((d + "/translations").c_str(), 0700);
        return d;
    }();
    std::FILE* f = std::fopen((dir + "/translations/table.toml").c_str(), "wb");
    if (!f) return 0;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    text_xlate_init(dir.c_str(), size && (data[0] & 1) ? "en" : "jp");
    char report[4096];
    (void)text_xlate_debug_json(nullptr, report, sizeof report);
    return 0;
}
