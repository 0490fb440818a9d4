// A shard's ".ranges" manifest is outside input: any bytes must end in a parsed manifest or a
// rejection, never a crash.
#include <cstddef>
#include <cstdint>

#include "overlay/overlay_manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    cvx_overlay::ParsedManifest m;
    if (cvx_overlay::parse_manifest_text(reinterpret_cast<const char*>(data), size, &m)) {
        for (const OverlayManifestFunction& f : m.functions) (void)man_structurally_valid(&f);
    }
    return 0;
}
