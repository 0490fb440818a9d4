/*
 * Answers the two report queries with fixed empty JSON, echoing the requested frame range and
 * count in the events report.
 */
#include "mods/mod_resident_status.h"

#include <cstdio>

extern "C" {

int psx_resident_status_json(char* buf, size_t size) {
    if (!buf) return 0;
    const int n = std::snprintf(buf, size, "[]");
    // snprintf returns the full length without the zero, so "[]" needs size 3.
    return n >= 0 && static_cast<size_t>(n) < size;
}

int psx_resident_events_json(char* buf, size_t size, int64_t frame_lo, int64_t frame_hi, int count) {
    if (!buf) return 0;
    const int n = std::snprintf(buf, size, "{\"total\":0,\"frame_lo\":%lld,\"frame_hi\":%lld,\"count\":%d,\"events\":[]}",
                                static_cast<long long>(frame_lo), static_cast<long long>(frame_hi), count);
    return n >= 0 && static_cast<size_t>(n) < size;
}

}  // extern "C"
