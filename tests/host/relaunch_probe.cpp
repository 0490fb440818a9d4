// A small program for the relaunch test. First image: takes the program-set lock of the folder
// given as argv[2] and relaunches itself with "--second". Second image: writes its arguments,
// NUL-separated, to argv[1] and then the lock result ("lock=1" when it obtained it) after them.
// With CVX_RELAUNCH_UNAVAILABLE set the relaunch target does not exist: the call must return and
// this image carries on ("carried on" on standard output, status 0).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/program_lock.h"
#include "host/relaunch.h"

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const bool second = std::strcmp(argv[argc - 1], "--second") == 0;
    if (!second) {
        if (psx_program_set_lock_acquire(argv[2]) != 1) return 3;
        if (std::getenv("CVX_RELAUNCH_UNAVAILABLE")) psx_relaunch_testing_set_target("/nonexistent/relaunch-target");
        char extra0[] = "--second";
        char* extra[] = {extra0};
        const int err = psx_relaunch_self_with(argc, argv, extra, 1);
        std::printf("carried on (%s)\n", std::strerror(err));
        return 0;
    }
    std::FILE* f = std::fopen(argv[1], "wb");
    if (!f) return 4;
    for (int i = 0; i < argc; ++i) std::fwrite(argv[i], 1, std::strlen(argv[i]) + 1, f);
    const int lock = psx_program_set_lock_acquire(argv[2]);
    std::fprintf(f, "lock=%d", lock);
    std::fclose(f);
    return 0;
}
