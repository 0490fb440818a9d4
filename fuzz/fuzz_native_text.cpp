// Native-text catalogues are files translators hand out: any bytes must load or be refused with
// an error text, never crash or throw. Whatever loads is also laid out in glyphs.
#include <cstdint>
#include <map>
#include <string>

#include "present/native_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string content(reinterpret_cast<const char*>(data), size);
    CorvantixV4::NativeTextCatalog catalog;
    std::string error;
    if (!catalog.load(content, "", error)) return 0;
    std::map<uint32_t, uint16_t> glyphs;
    for (uint32_t c = 0x20; c < 0x7F; ++c) glyphs[c] = static_cast<uint16_t>(c);
    CorvantixV4::NativeTextLayout layout;
    layout.line_width = 16;
    layout.lines_per_page = 3;
    std::vector<uint16_t> out;
    for (const char* id : {"a", "b"})
        if (const CorvantixV4::NativeTextEntry* e = catalog.find(id))
            (void)CorvantixV4::native_text_encode(e->translation, glyphs, layout, out, error);
    return 0;
}
