/* Save management on a memory card through the kernel's file functions, as save menus do:
 * two saves made, one renamed, one deleted (the listing and a new open no longer find it), the
 * deleted one undeleted, and the refusals: a rename onto a name in use, a delete of a save that
 * is not there, an undelete of a name in use again. */
#include "nk_card_files.h"

NK_KFN(k_printf, 0xA0, 0x3F)
NK_KFN(k_open, 0xB0, 0x32)
NK_KFN(k_close, 0xB0, 0x36)
NK_KFN(k_format, 0xB0, 0x41)
NK_KFN(k_firstfile, 0xB0, 0x42)
NK_KFN(k_nextfile, 0xB0, 0x43)
NK_KFN(k_rename, 0xB0, 0x44)
NK_KFN(k_delete, 0xB0, 0x45)
NK_KFN(k_undelete, 0xB0, 0x46)
NK_KFN(k_InitCARD, 0xB0, 0x4A)
NK_KFN(k_bu_init, 0xA0, 0x70)
NK_START

int k_rename(const char* from, const char* to);
int k_delete(const char* name);
int k_undelete(const char* name);

static void list(const char* what) {
    struct DirEntry d;
    k_printf("%s:", what);
    for (struct DirEntry* e = k_firstfile("bu00:*", &d); e; e = k_nextfile(&d)) k_printf(" %s/%d", d.name, d.size / 8192);
    k_printf("\n");
}

int main(void) {
    k_InitCARD(0);
    k_bu_init();
    k_format("bu00:");
    k_close(k_open("bu00:FIRST", (2u << 16) | 0x200u | 3u));
    k_close(k_open("bu00:SECOND", (1u << 16) | 0x200u | 3u));
    list("made");
    k_printf("rename %d taken %d\n", k_rename("bu00:FIRST", "bu00:RENAMED"), k_rename("bu00:SECOND", "bu00:RENAMED"));
    k_printf("delete %d again %d\n", k_delete("bu00:RENAMED"), k_delete("bu00:RENAMED"));
    list("deleted");
    k_printf("open deleted %d\n", k_open("bu00:RENAMED", 3));
    k_printf("undelete %d\n", k_undelete("bu00:RENAMED"));
    list("undeleted");
    k_delete("bu00:SECOND");
    k_close(k_open("bu00:SECOND", (1u << 16) | 0x200u | 3u));
    k_printf("undelete in use %d\n", k_undelete("bu00:SECOND"));
    list("end");
    return 0;
}
