/* Self-relaunch: the program replaces itself with a fresh instance of the same executable, with
 * its original arguments plus extra ones (the in-game menu goes back to the launcher this way,
 * or restarts into the game with the mounted disc). The command-line quoting functions render an
 * argument list as one Windows-style command line, a form the launcher and diagnostics show as
 * text. */
#ifndef CVX_HOST_RELAUNCH_H
#define CVX_HOST_RELAUNCH_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Writes the quoted form of one argument into buf (at most size - 1 characters and a NUL;
 * nothing when size is 0) and returns the full length of the quoted form, whether or not it
 * fitted. A null buf only measures; a null arg counts as empty. */
size_t psx_win_cmdline_quote(const char* arg, char* buf, size_t size);

/* A newly allocated command line: every argument quoted, separated by single spaces; "" when
 * argc <= 0; null when memory runs out. The caller frees it. */
char* psx_win_cmdline_join(int argc, char** argv);

/* Replaces this process with a new image of its own executable, given the process's original
 * arguments (argc/argv only when those cannot be read) followed by the extra ones. Output
 * streams are flushed first; descriptors do not pass to the new image, so locks this process
 * holds are released and the new image takes them again. Returns only when the relaunch was
 * not possible, with the system error number (never 0). A negative extra_count or a null extra
 * counts as no extra arguments. */
int psx_relaunch_self_with(int argc, char** argv, char** extra, int extra_count);
int psx_relaunch_self(int argc, char** argv);

/* Tests: the executable the relaunch starts instead of the running one (null restores it). */
void psx_relaunch_testing_set_target(const char* path);

#ifdef __cplusplus
}
#endif

#endif
