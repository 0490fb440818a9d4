#include "base/read_pace.h"

extern "C" uint32_t read_pace_ms(const char* text) {
    uint32_t chars = 0;
    if (text)
        for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
            if ((*p & 0xC0) != 0x80) ++chars;  // continuation bytes belong to the character before
    const uint32_t ms = 1000u + 40u * chars;
    return ms < 1500u ? 1500u : ms;
}
