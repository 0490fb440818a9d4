// How textured primitives are grouped into draw passes: the "HLE" policy.
#include "gl/gl_renderer.h"

extern "C" {

/* Mask checking and subtractive blending need the per-mode passes (a mode-2 subtract cannot be
 * expressed through the dual-source factor); everything else shares class 4, one pass with the
 * factor per texel. */
uint64_t gl_batch_classify(int semi, int mask_check, int bank_batchable) {
    auto pack = [](int cls, int alone) {
        return static_cast<uint64_t>(static_cast<uint32_t>(cls)) | (static_cast<uint64_t>(alone ? 1u : 0u) << 32);
    };
    if (mask_check || semi == 2) {
        if (semi < 0) return pack(-1, 0);
        return pack(semi, bank_batchable == 0);
    }
    return pack(4, 0);
}

const char* gl_batch_policy_name(void) { return "HLE"; }
}
