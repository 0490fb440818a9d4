/* Which C compiler the "gcc" compile tier uses (a portable toolchain folder's own compiler, or
 * one from a verified shared compiler store) and which tier is in force. Both are decided once
 * by the start-up overlay worker; the code provider resolves the tier again with the same
 * inputs. */
#ifndef CVX_OVERLAY_OVERLAY_BACKEND_H
#define CVX_OVERLAY_OVERLAY_BACKEND_H

#ifdef __cplusplus
extern "C" {
#endif

typedef enum OverlayBackend {
  OVERLAY_BACKEND_AUTO = 0,
  OVERLAY_BACKEND_GCC = 1,
  OVERLAY_BACKEND_TCC = 3,
  OVERLAY_BACKEND_AUTO_NO_GCC = 4,
} OverlayBackend;

/* "auto", "gcc", "tcc" or "auto-no-gcc"; "auto" for any value not in the table. */
const char* overlay_backend_name(int backend);
/* The tier from the preference (null or empty: auto), PSX_OVERLAY_BACKEND and whether a gcc-tier
 * compiler exists; always OVERLAY_BACKEND_GCC or OVERLAY_BACKEND_TCC. Remembered as active. */
int overlay_backend_resolve(const char* preference, int gcc_available);
/* The last resolved tier; OVERLAY_BACKEND_AUTO before the first resolution. */
int overlay_backend_active(void);

#ifdef __cplusplus
}

#include <filesystem>
#include <string>

namespace cvx::overlay {
// The gcc tier's compiler file: for a portable toolchain folder, the configured compiler (relative to
// the folder unless absolute) when it names a regular file, else empty. For a folder that names
// a shared compiler store ("compiler-store.sha256"), the configured path itself once the store has
// been verified file by file; a store that fails throws std::runtime_error with
// "shared overlay compiler unavailable or corrupt: <path>; ...".
std::filesystem::path resolve_overlay_compiler_path(const std::filesystem::path& toolchain_folder,
                                                    const std::string& configured_compiler);
// Tests: forgets the held store lock so a fresh process is modelled.
void overlay_compiler_store_reset_for_tests();
// Whether the store lock is held, and the path it was taken on.
bool overlay_compiler_store_locked(std::string* lock_path);
}  // namespace cvx::overlay
#endif

#endif
