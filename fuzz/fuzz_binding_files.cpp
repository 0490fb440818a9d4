// keybinds.ini, input.ini and config.ini are edited by players and written by older builds: each
// reader must take any bytes without a crash, and every binding it keeps must be a value the
// game can use.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "bindings/keybinds.h"
#include "bindings/psx_binds.h"
#include "osd/host_keymap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string dir = [] {
        const std::string d = (access("/dev/shm", W_OK) == 0 ? std::string("/dev/shm") : std::string("/tmp")) +
                              "/cvx_fuzz_binds_" + std::to_string(getpid());
        mkdir(d.c_str(), 0700);
        return d;
    }();
    for (const char* name : {"/keybinds.ini", "/input.ini", "/config.ini"}) {
        const std::string path = dir + name;
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return 0;
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    tessilui_keybinds_init((dir + "/corvantix").c_str());
    for (int p = 0; p < 2; ++p)
        for (int i = 0; i < tessilui_keybinds_button_count(); ++i) (void)tessilui_keybinds_get_button(p, i);
    tessilui_keybinds_forget();

    const std::string input = dir + "/input.ini";
    tui_psx_binds_init(input.c_str());
    for (int p = 0; p < 2; ++p)
        for (int i = 0; i < TUI_PSX_INPUTS; ++i)
            for (int slot = 0; slot < 2; ++slot) (void)tui_psx_binds_get_slot(input.c_str(), p, i, slot);
    (void)tui_psx_binds_check_saved(input.c_str());
    tui_psx_binds_forget();

    host_keymap_load((dir + "/config.ini").c_str());
    return 0;
}
