/* For writers that open their file by name (the WAV, PNG and census writers of other
 * subsystems): the client path is checked inside the dump folder first, its folders made and the
 * file created, and the name under the working directory handed back. */
#ifndef CVX_DEBUG_DUMP_CLAIM_H
#define CVX_DEBUG_DUMP_CLAIM_H

#include <string>

struct DumpClaim {
    std::string path;      /* "debug_dumps/<client path>" */
    bool created = false;  /* the file did not exist before the claim */
};

/* 0 and the claim; -2 when the path is refused (outside the folder, a link on the way), -1
 * when the file cannot be created. */
int debug_dump_claim(const char* client_path, DumpClaim* out);
/* Removes a file the claim created when the writer then failed. */
void debug_dump_release_failed(const DumpClaim& claim);

#endif
