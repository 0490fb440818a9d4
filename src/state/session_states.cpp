#include "state/session_states.h"

#include <cstdio>
#include <cstdlib>

#include "config/settings_host_enh.h"
#include "machine/bios_registry.h"
#include "disc/disc_change_services.h"
#include "machine/host_polls.h"
#include "platform/clock.h"
#include "state/rewind.h"
#include "state/rewind_overlay.h"
#include "state/savestate.h"

bool psx_state_session_start(const SessionStatesSetup& s) {
    savestate_reset_configuration();
    savestate_set_disc_scope(s.disc);
    savestate_set_disc_roster(s.disc_roster.data(), static_cast<int>(s.disc_roster.size()));
    savestate_set_cross_disc(1);
    // The built-in kernel image's word sum tells its old unscoped slot files apart.
    const PsxBiosImage* builtin = OpenBIOS_psx_bios_backend.image;
    savestate_configure(s.states_root.c_str(), s.bios_checksum, s.entry_pc, s.retail_bios ? "scph1001" : "openbios",
                        builtin ? builtin->image_wordsum : 0);
    // No content scope until the host hands over the committed mod plan's (after this call).
    savestate_set_content_scope(nullptr);

    PsxHostEnhRequests enh{};
    psx_host_enh_requests(&enh);
    psx_rewind_set_enabled(enh.rewind == 1);
    if (enh.rewind_depth > 0) psx_rewind_set_depth(static_cast<unsigned>(enh.rewind_depth));
    if (enh.rewind_interval > 0) psx_rewind_set_interval(static_cast<unsigned>(enh.rewind_interval));
    psx_rewind_configure(s.bios_checksum, s.entry_pc);

    // The state a run starts from (--load-state, PSX_LOAD_SLOT) is staged by start-up right after
    // this configuration.
    return true;
}

void psx_state_session_end() {
    psx_rewind_shutdown();
    cancel_pending_states();
}

void psx_state_session_frame(uint64_t frame) {
    psx_rewind_note_frame();
    psx_rewind_present_tick(cvx::platform::monotonic_ns() / 1000000u);
    static int s_hook = -1;
    static unsigned long long s_at = 0;
    static int s_slot = 0;
    if (s_hook < 0) {
        const char* v = std::getenv("CORVANTIX_TEST_SAVE_AT");
        s_hook = v && std::sscanf(v, "%llu:%d", &s_at, &s_slot) == 2 ? 1 : 0;
    }
    if (s_hook == 1 && frame == s_at) savestate_request_save(s_slot);
}
