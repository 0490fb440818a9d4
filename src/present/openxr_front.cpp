// The OpenXR front end's least form: no runtime is compiled into this edition.
#include "present/openxr_front.h"

#include <cstdio>
#include <cstring>

extern "C" {

void psx_openxr_stats(PsxOpenXrStats* out) {
    if (!out) return;
    std::memset(out, 0, sizeof *out);
    std::snprintf(out->stage, sizeof out->stage, "not_compiled");
}

void psx_openxr_input_snapshot(PsxOpenXrInput* out) {
    if (out) std::memset(out, 0, sizeof *out);
}

int psx_openxr_set_enabled(int on) { return on ? 0 : 1; }

void psx_openxr_recenter(void) {}

}  // extern "C"
