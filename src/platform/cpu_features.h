#pragma once
// What the processor we run on offers beyond the build's baseline, asked once: code with a
// faster path for such an instruction set picks it at run time, so one build runs everywhere.

namespace cvx::platform {

inline bool cpu_has_ssse3() {
#if defined(__x86_64__) || defined(__i386__)
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
#else
    return false;
#endif
}

}  // namespace cvx::platform
