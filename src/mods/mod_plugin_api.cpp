/*
 * Guards and forwards the calls plugins make into guest memory, the mod runtime, HD textures and
 * the widescreen layer. Nearly every query depends on the shared runtime state: the committed plan
 * says what exists, and its current plugin says whose package and feature are meant, so the
 * "current" calls fail when no plugin is running. Memory calls first ask whether a host-output run
 * is open, because such a run must not change the simulation. A disc-request provider is accepted
 * only while its plugin activates, and later runs with that plugin made current again.
 */
#include "mods/mod_plugin_api.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/fntrace.h"
#include "gpu/ext/widescreen_plugin_ops.h"
#include "gpu/gpu.h"
#include "hd/gpu_hd_textures.h"
#include "machine/dirty_ram.h"
#include "machine/memory.h"
#include "machine/mod_memory.h"
#include "mods/mod_dispatch_hooks.h"
#include "mods/mod_guest_services.h"
#include "machine/mod_hooks.h"
#include "mods/mod_runtime_state.h"
#include "machine/host_polls.h"

using namespace CorvantixV4;

namespace {

// The provider and its owner are set and cleared together. The owner is a borrowed pointer to the
// plugin that was current at registration, so it must not outlive that plugin's record.
psx_mod_disc_request_fn g_disc_request_provider = nullptr;
const ModResolution::Plugin* g_disc_request_owner = nullptr;

// A write that must not reach the shared simulation: inside a host-output run, or from a
// host-output plugin of a netplay plan running outside its CPU copy.
bool write_dropped() {
    // Outside such a run, all three conditions below must hold: a host-output plugin of a plan
    // without netplay still writes.
    if (psx_mod_host_output_scope()) return true;
    const RuntimeMods& s = mod_runtime_state();
    return s.netplay_plan && s.current_plugin && s.current_plugin->host_output;
}

// A plan that was resolved but is not ok counts as no plan, so callers answer failure instead of
// reading its plugins or resources.
bool plan_ready() {
    const RuntimeMods& s = mod_runtime_state();
    return s.initialized && s.committed.ok;
}

// Copies a text with its NUL when it is non-empty and fits; the buffer was cleared already.
int copy_out(const std::string& value, char* buffer, size_t size) {
    // Never truncates: "abc" needs a size of 4, and with 3 the answer is 0. An empty value also
    // answers 0, so a caller cannot tell it from a missing one.
    if (value.empty() || size < value.size() + 1) return 0;
    std::memcpy(buffer, value.c_str(), value.size() + 1);
    return 1;
}

// Accepts a null buffer or a zero size, so callers can clear before they check their arguments.
void clear(char* buffer, size_t size) {
    if (buffer && size > 0) buffer[0] = 0;
}

// The first committed resource of the running plugin's package and feature with this id.
const ModResolution::Resource* current_resource(const char* id, bool loaded) {
    // With `loaded` set, a resource without media is passed over, which lets the caller
    // dereference media unchecked. The answer points into the committed plan and is valid only
    // while that resource list stays unchanged.
    const RuntimeMods& s = mod_runtime_state();
    if (!id || !*id || !plan_ready() || !s.current_plugin) return nullptr;
    for (const ModResolution::Resource& r : s.committed.resources)
        if (r.package == s.current_plugin->package && r.feature == s.current_plugin->feature && r.id == id &&
            (!loaded || r.media))
            return &r;
    return nullptr;
}

}  // namespace

extern "C" {

// Reads pick their path by the host-output scope alone. Unlike writes, they do not look at the
// netplay plan or the running plugin.
uint8_t psx_mod_read_byte(uint32_t a) { return psx_mod_host_output_scope() ? ho_peek_byte(a) : psx_read_byte(a); }
uint16_t psx_mod_read_half(uint32_t a) { return psx_mod_host_output_scope() ? ho_peek_half(a) : psx_read_half(a); }
uint32_t psx_mod_read_word(uint32_t a) { return psx_mod_host_output_scope() ? ho_peek_word(a) : psx_read_word(a); }

// The plugin gets no sign of a dropped write, here or in the wider forms below.
void psx_mod_write_byte(uint32_t a, uint8_t v) {
    if (!write_dropped()) psx_host_write_byte(a, v);
}
void psx_mod_write_half(uint32_t a, uint16_t v) {
    if (!write_dropped()) psx_host_write_half(a, v);
}
void psx_mod_write_word(uint32_t a, uint32_t v) {
    if (!write_dropped()) psx_host_write_word(a, v);
}

void psx_mod_write_code_word(uint32_t a, uint32_t word) {
    if (write_dropped()) return;
    psx_host_write_word(a, word);
    // The mask removes the segment bits, so 0x80010000 and 0xA0010000 both mark the 4 bytes at
    // physical 0x00010000. A dropped write returns before this point, so no range is marked for a
    // word that was not stored.
    dirty_ram_mark_executable_range(a & 0x1FFFFFFFu, 4);
}

// Here 0 means no memory, so a plugin must test for it before using the address. The same holds
// for the DMA variant below.
uint32_t psx_mod_alloc_guest_memory(uint32_t length, uint32_t alignment) {
    return psx_mod_host_output_scope() ? 0 : psx_mod_memory_alloc(length, alignment);
}

uint32_t psx_mod_alloc_gpu_dma_memory(uint32_t length, uint32_t alignment) {
    return psx_mod_host_output_scope() ? 0 : psx_mod_gpu_dma_memory_alloc(length, alignment);
}

// Null clears the provider at any time, whoever calls. Setting one needs an ok plan, a plugin that
// is being activated and no netplay; a refused call leaves the previous provider in place, and an
// accepted one replaces it.
void psx_mod_set_disc_request_provider(psx_mod_disc_request_fn provider) {
    if (!provider) {
        g_disc_request_provider = nullptr;
        g_disc_request_owner = nullptr;
        return;
    }
    const RuntimeMods& s = mod_runtime_state();
    if (!plan_ready() || !s.activating || !s.current_plugin || s.netplay_plan || psx_netplay_active()) return;
    g_disc_request_provider = provider;
    g_disc_request_owner = s.current_plugin;
}

int mod_runtime_disc_request(void* request) {
    if (!request) return 0;
    uint32_t zero = 0;
    // Clears the first 32-bit field before the other checks, so a caller that gets 0 from them
    // does not read a stale value there. The copy makes no demand on the record's type or
    // alignment.
    std::memcpy(request, &zero, sizeof zero);
    const RuntimeMods& s = mod_runtime_state();
    // Netplay and the plan are tested again because either may have changed since the provider was
    // registered.
    if (!g_disc_request_provider || !plan_ready() || s.netplay_plan || psx_netplay_active() ||
        !fntrace_is_game_started())
        return 0;
    FunctionEntryContext saved;
    // The current plugin and hook state are about to be overwritten, so they are saved first and
    // put back on both ways out.
    mod_runtime_function_entry_context_save(&saved);
    RuntimeMods& w = mod_runtime_state();
    // Makes the owner current, so option and resource queries made by the provider resolve to its
    // own package and feature.
    w.current_plugin = g_disc_request_owner;
    w.hook_cpu = nullptr;
    w.finish_requested = false;
    int r;
    try {
        r = g_disc_request_provider(request);
    } catch (...) {
        // Without this restore, an exception would leave the provider's owner current for whatever
        // runs next.
        mod_runtime_function_entry_context_restore(&saved);
        throw;
    }
    mod_runtime_function_entry_context_restore(&saved);
    return r;
}

int psx_mod_game_started(void) { return fntrace_is_game_started() ? 1 : 0; }

int psx_mod_display_width(void) {
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    return info.width;
}

int psx_mod_display_height(void) {
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    return info.height;
}

// Asks the manager's selection and needs only an initialized runtime, so it can answer 1 while the
// plan is not ok. psx_mod_feature_active instead looks for a plugin of the feature in the
// committed plan.
int psx_mod_feature_selected(const char* package_id, const char* feature_id) {
    if (!package_id || !feature_id || !mod_runtime_state().initialized) return 0;
    return mod_runtime_state().manager.feature_enabled(package_id, feature_id) ? 1 : 0;
}

int psx_mod_feature_active(const char* package_id, const char* feature_id) {
    if (!package_id || !feature_id || !plan_ready()) return 0;
    for (const ModResolution::Plugin& p : mod_runtime_state().committed.plugins)
        if (p.package == package_id && p.feature == feature_id) return 1;
    return 0;
}

int psx_mod_option_value(const char* package_id, const char* feature_id, const char* key, char* buffer, size_t size) {
    clear(buffer, size);
    if (!package_id || !feature_id || !key || !buffer || size == 0 || !plan_ready()) return 0;
    std::string live;
    // A live value takes precedence over the committed one. If it is empty or does not fit, the
    // answer is 0; the committed value is not tried in its place.
    if (mod_live_option(package_id, feature_id, key, &live)) return copy_out(live, buffer, size);
    const RuntimeMods& s = mod_runtime_state();
    return copy_out(s.manager.feature_option_value(s.committed, package_id, feature_id, key), buffer, size);
}

int psx_mod_current_option_value(const char* key, char* buffer, size_t size) {
    clear(buffer, size);
    const ModResolution::Plugin* p = mod_runtime_state().current_plugin;
    if (!p) return 0;
    return psx_mod_option_value(p->package.c_str(), p->feature.c_str(), key, buffer, size);
}

int psx_mod_current_resource_path(const char* resource_id, char* buffer, size_t size) {
    clear(buffer, size);
    if (!buffer || size == 0) return 0;
    // Passing false accepts a resource whose media is not loaded, since only its path is needed.
    const ModResolution::Resource* r = current_resource(resource_id, false);
    return r ? copy_out(r->path.string(), buffer, size) : 0;
}

// Hands out a pointer into the resource's own media without copying. The plugin must not free it
// or keep it beyond the life of the plan.
int psx_mod_current_resource_bytes(const char* resource_id, const uint8_t** data, size_t* size) {
    if (data) *data = nullptr;
    if (size) *size = 0;
    if (!data || !size) return 0;
    const ModResolution::Resource* r = current_resource(resource_id, true);
    if (!r) return 0;
    *data = r->media->data();
    *size = r->media->size();
    return 1;
}

namespace {
// Affects only the wording of the line printed when a pack opens; the pack is configured the same
// way with either value.
int s_hd_replacements_drawn = 1;
}  // namespace

void psx_mod_set_hd_replacements_drawn(int drawn) { s_hd_replacements_drawn = drawn ? 1 : 0; }

int psx_mod_set_hd_texture_pack(const char* resource_id, int replacements, int dumping) {
    const ModResolution::Resource* r = current_resource(resource_id, false);
    const std::string path = r ? r->path.string() : std::string();
    // The path is empty when the id is null or unknown, no plugin is running or the plan is not
    // ready. A path of 4095 bytes passes and one of 4096 is refused.
    if (path.empty() || path.size() >= 4096) {
        // Names the package; a missing default folder of the package's own was said already.
        const CorvantixV4::RuntimeMods& s = CorvantixV4::mod_runtime_state();
        std::string who, missing;
        if (const CorvantixV4::ModResolution::Plugin* p = s.current_plugin) {
            who = p->package + "/" + p->feature + ": ";
            if (const CorvantixV4::ModPackage* package = s.manager.selected_package(p->package))
                if (const CorvantixV4::ModResource* r =
                        CorvantixV4::find_resource(*package, p->feature, resource_id ? resource_id : "");
                    r && !r->default_path.empty() && !package->root.empty())
                    missing = (package->root / r->default_path).lexically_normal().string();
        }
        // A default folder the package does not ship was said when the plan was checked.
        if (!path.empty())
            std::fprintf(stderr, "corvantix: HD textures: %sthe pack folder %s is too long (4095 bytes at most); it is "
                                 "not taken\n",
                         who.c_str(), path.c_str());
        else if (missing.empty())
            std::fprintf(stderr, "corvantix: HD textures: %sno pack folder is selected; the feature runs without "
                                 "replacements (choose a pack folder in the Mods view)\n",
                         who.c_str());
        return 0;
    }
    // Room for a message naming the pack folder (any path the system opens) and a file in it.
    char message[12288] = {0};
    if (!gpu_hd_textures_configure(path.c_str(), replacements ? 1 : 0, dumping ? 1 : 0, message, sizeof message)) {
        std::fprintf(stderr, "corvantix: HD textures: %s\n", message);
        return 0;
    }
    // The pack opens either way (its dumps are written), but a session the software renderer
    // draws shows none of its replacements: the player is told, not "replacements on".
    const char* shown = !replacements                ? "off"
                        : s_hd_replacements_drawn ? "on"
                                                  : "not drawn: the software renderer draws no replacements (the "
                                                    "OpenGL renderer does: a window, or --headless-opengl)";
    // Replacements switched off by the caller read "off" here whichever renderer is used; the
    // renderer matters only when they were asked for.
    std::printf("corvantix: HD textures: %s (replacements %s, dumping %s)\n", path.c_str(), shown,
                dumping ? "on" : "off");
    return 1;
}

int psx_mod_set_hd_texture_dump(int on) {
    GpuHdTexturesDiag diag{};
    gpu_hd_textures_get_diag(&diag);
    // A null root is taken as no open pack, and the dump switch is then left untouched.
    if (!diag.root) return 0;
    gpu_hd_textures_set_dump_enabled(on ? 1 : 0);
    return 1;
}

int psx_mod_reload_hd_texture_pack(void) {
    char message[12288] = {0};
    const int r = gpu_hd_textures_reload(message, sizeof message);
    // A nonzero answer goes back unchanged; only 0 is treated as failure and prints the message.
    if (r) return r;
    std::fprintf(stderr, "corvantix: HD textures: %s\n", message);
    return 0;
}

int32_t psx_mod_widescreen_x_margin(void) { return psx_ws_x_margin(); }
int32_t psx_mod_widescreen_view_x_margin(void) { return gpu_ws_configured_x_reveal(); }
void psx_mod_set_widescreen_view_anchor(int on, int32_t anchor) { gpu_ws_set_manual_view_anchor(on, anchor); }
void psx_mod_tag_hud_primitive(uint32_t packet, int32_t value) { gpu_ws_tag_hud_primitive(packet, value); }
// The tag and anchor calls reach different widescreen functions despite their similar names, so
// they are not interchangeable.
void psx_mod_anchor_hud_primitive(uint32_t packet, int32_t value) { gpu_ws_tag_hud_prim(packet, value); }
void psx_mod_anchor_hud_primitive_projected(uint32_t packet, int32_t value) {
    gpu_ws_tag_hud_prim_projected(packet, value);
}
void psx_mod_tag_world_primitive(uint32_t packet, int32_t value) { gpu_ws_tag_world_primitive(packet, value); }
void psx_mod_tag_screen_mask_quad(uint32_t packet) { gpu_ws_tag_screen_mask_quad(packet); }
void psx_mod_tag_reveal_edge_quad(uint32_t packet, uint32_t edges) { gpu_ws_tag_reveal_edge_quad(packet, edges); }
void psx_mod_tag_radial_screen_mask_quad(uint32_t packet, float value) {
    gpu_ws_tag_radial_screen_mask_quad(packet, value);
}
void psx_mod_tag_feedback_rect(uint32_t packet) { gpu_ws_tag_feedback_rect(packet); }
int psx_mod_set_gte_sxy_tracking(int on) { return gpu_ws_set_gte_sxy_tracking(on); }
int psx_mod_gte_sxy_recent(int32_t x, int32_t y) { return gpu_ws_gte_sxy_recent(x, y); }
void psx_mod_set_adaptive_backdrop_preload(int on) { gpu_ws_set_adaptive_backdrop_preload(on); }

}  // extern "C"
