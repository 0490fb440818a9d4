// discinfo: prints a disc image's table of contents, root directory and boot executable.
#include <cstdio>

#include "disc/disc_summary.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: discinfo <disc image (.cue, .chd, .iso, .img)>\n");
        return 2;
    }
    return disc_print_summary(argv[1], stdout) ? 0 : 1;
}
