/* Program-set lock: the programs of one multi-disc set share a saves folder and its memory
 * cards, so only one of them may run from a folder at a time. The lock is an exclusive advisory
 * lock on ".program-set.lock" in the folder (the program's one lock, platform/lock_file.h),
 * held until the process ends. */
#ifndef CVX_HOST_PROGRAM_LOCK_H
#define CVX_HOST_PROGRAM_LOCK_H

#ifdef __cplusplus
extern "C" {
#endif

/* 1 held by this process, 0 another process holds it, -1 no folder, path too long or the file
 * could not be opened. */
int psx_program_set_lock_acquire(const char* folder);

#ifdef __cplusplus
}
#endif

#endif
