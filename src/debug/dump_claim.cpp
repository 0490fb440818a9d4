#include "debug/dump_claim.h"

#include <fcntl.h>
#include <unistd.h>

#include "debug/dump_path.h"

int debug_dump_claim(const char* client_path, DumpClaim* out) {
    if (!client_path || !out) return -2;
    bool created = false;
    int fd = debug_dump_open(client_path, nullptr, O_WRONLY | O_CREAT | O_EXCL);
    if (fd >= 0) {
        created = true;
    } else if (fd == -1) {
        // Already there (or not creatable): it must still be a plain file reached without links.
        fd = debug_dump_open(client_path, nullptr, O_WRONLY | O_NONBLOCK);
    }
    if (fd < 0) return fd;
    ::close(fd);
    out->path = std::string(DEBUG_DUMP_FOLDER) + "/" + client_path;
    out->created = created;
    return 0;
}

void debug_dump_release_failed(const DumpClaim& claim) {
    if (claim.created) ::unlink(claim.path.c_str());
}
