/* The kernel's memory-card file calls the card programs share: their prototypes and the
 * directory entry firstfile/nextfile fill in. Each program still defines the call stubs it
 * uses (NK_KFN) before NK_START. */
#pragma once
#include "nk_kcall.h"

int k_printf(const char* fmt, ...);
int k_open(const char* name, u32 mode);
int k_close(int fd);
int k_format(const char* name);
struct DirEntry {
    char name[20];
    u32 attr;
    u32 size;
    u32 next;
    u32 head;
    u32 sys;
};
struct DirEntry* k_firstfile(const char* pattern, struct DirEntry* d);
struct DirEntry* k_nextfile(struct DirEntry* d);
int k_InitCARD(int pads);
int k_bu_init(void);
