#include "mods/mod_plan_image.h"

#include <algorithm>
#include <cstdio>

#include "mods/mod_runtime_session.h"

namespace CorvantixV4 {

const ModResolution::Write* mod_plan_write_outside_image(const ModResolution& plan, uint32_t image_address,
                                                         uint32_t image_size) {
    if (image_size == 0) return nullptr;
    // KUSEG, KSEG0 and KSEG1 name the same RAM: compared by physical address.
    const uint64_t lo = image_address & 0x1FFFFFFFu, hi = lo + image_size;
    for (const ModResolution::Write& w : plan.writes) {
        if (w.target != ModPatchTarget::main_exe) continue;
        const uint64_t a = w.address & 0x1FFFFFFFu, size = std::max<size_t>(w.expected.size(), w.bytes.size());
        if (a < lo || a + size > hi) return &w;
    }
    return nullptr;
}

std::string mod_plan_outside_image_text(uint32_t image_address, uint32_t image_size) {
    char text[128];
    std::snprintf(text, sizeof text, "the write lies outside the boot executable's image, 0x%08X to 0x%08X",
                  image_address, static_cast<uint32_t>(image_address + image_size - 1));
    return text;
}

std::string mod_plan_overlay_refusal(const ModResolution& plan, const std::filesystem::path& disc) {
    for (const ModResolution::Overlay& o : plan.overlays) {
        if (o.expected_sha256.empty()) continue;
        std::string hex, why;
        if (!sha256_disc_range(disc, o.target, o.offset, o.bytes.size(), &hex, &why) || hex != o.expected_sha256)
            return why.empty() ? o.package + "/" + o.feature + ": stock overlay range checksum failed" : why;
    }
    return {};
}

}  // namespace CorvantixV4
