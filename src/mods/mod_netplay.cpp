/*
 * Holds one netplay profile for the whole process, with the choices a session makes beside it, and
 * turns both into values that peers can compare. Registration checks the profile's texts as
 * groups, so later code can test a single pointer to know that a group is there. The setters then
 * store aspect, loading and options identity, which the content identity hashes with SHA-256 and
 * the session id partly folds into 32 bits. With no profile registered, both pass the caller's
 * base through, and the support queries answer as for the vanilla game.
 */
#include "mods/mod_netplay.h"

#include <cstring>

#include "base/hash_sha256.h"

namespace {

const DAZOvoNetplayProfile* title_profile = nullptr;
int profile_aspect = 0;
bool profile_active = false;
int profile_loading = 0;
// Written through hex64_or_empty or cleared to the empty text, so a refused text leaves the
// earlier identity in place. The 65th byte is the terminating zero.
char options_identity[65] = {};
DAZOvoHostProfilesFn vanilla_host_profiles = nullptr;

bool given(const char* s) { return s != nullptr; }
bool filled(const char* s) { return s && *s; }

// 64 hexadecimal digits, written lower-cased into `out` (65 bytes). The empty text passes too.
bool hex64_or_empty(const char* text, char* out) {
    const size_t n = std::strlen(text);
    if (n == 0) {
        out[0] = '\0';
        return true;
    }
    if (n != 64) return false;
    // The digits gather here and reach `out` only after all 64 have passed, so a bad digit late in
    // the text cannot leave `out` half written.
    char tmp[65];
    for (size_t i = 0; i < 64; ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
        tmp[i] = c;
    }
    tmp[64] = '\0';
    std::memcpy(out, tmp, 65);
    return true;
}

// A text with its terminating zero; null is hashed as the empty text.
void absorb(PsxSha256Ctx* ctx, const char* text) {
    const char* t = text ? text : "";
    // The zero is hashed as a separator: "ab" then "c" gives other bytes than "a" then "bc".
    psx_sha256_update(ctx, t, std::strlen(t) + 1);
}

// 32-bit FNV-1a: xor in a byte, then multiply, wrapping modulo 2^32. Reading through unsigned char
// keeps bytes above 127 from being sign-extended. The empty text gives the start value.
uint32_t fnv1a(const char* text) {
    uint32_t h = 0x811C9DC5u;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) h = (h ^ *p) * 16777619u;
    return h;
}

}  // namespace

extern "C" {

// The first valid profile stays. Registering the same pointer again answers 1, another pointer 0.
// Only the pointer is kept, so the checks below hold only while the caller leaves the struct
// unchanged.
int psx_mod_register_netplay_profile(const DAZOvoNetplayProfile* p) {
    if (!p || !filled(p->package) || !filled(p->version) || std::strlen(p->version) >= 64 || p->aspects > 7)
        return 0;
    // Null means "not given"; an empty text is refused, so that the two can't be confused later.
    if (given(p->renderer_plugin) && !*p->renderer_plugin) return 0;
    if (given(p->settings_package) != given(p->settings_feature)) return 0;
    if (given(p->settings_package) && (!*p->settings_package || !*p->settings_feature)) return 0;
    if (given(p->settings_option) != given(p->settings_value)) return 0;
    // An option with its value needs both a renderer plugin and a settings package, since the
    // content identity hashes them together.
    if (given(p->settings_option) && (!*p->settings_option || !*p->settings_value || !p->renderer_plugin ||
                                      !p->settings_package))
        return 0;
    // The three loading texts come together or not at all, and never beside a settings package.
    if (given(p->loading_package)) {
        if (!*p->loading_package || !filled(p->loading_feature) || !filled(p->loading_plugin) || p->settings_package)
            return 0;
    } else if (given(p->loading_feature) || given(p->loading_plugin)) {
        return 0;
    }
    if (title_profile) return title_profile == p ? 1 : 0;
    title_profile = p;
    // The starting aspect is the lowest one offered, or 0 when the mask is empty: mask 6 (bits 1
    // and 2) gives 1, mask 4 gives 2, mask 5 gives 0.
    profile_aspect = (p->aspects == 0 || (p->aspects & 1u)) ? 0 : ((p->aspects & 2u) ? 1 : 2);
    return 1;
}

const DAZOvoNetplayProfile* psx_mod_netplay_profile(void) { return title_profile; }

int psx_mod_register_vanilla_host_profiles(DAZOvoHostProfilesFn function) {
    if (!function) return 0;
    if (!vanilla_host_profiles) {
        vanilla_host_profiles = function;
        return 1;
    }
    return vanilla_host_profiles == function ? 1 : 0;
}

DAZOvoHostProfilesFn psx_mod_netplay_host_profiles(void) {
    // A registered title profile takes the place of the vanilla function even when its own
    // host_profiles is null.
    return title_profile ? title_profile->host_profiles : vanilla_host_profiles;
}

const char* psx_mod_netplay_version(const char* fallback) { return title_profile ? title_profile->version : fallback; }

int psx_mod_netplay_rollback_supported(void) { return !title_profile || title_profile->rollback != 0 ? 1 : 0; }

int psx_mod_netplay_savestates_supported(void) {
    // Save states are refused only while the profile is active; the rollback answer above does not
    // depend on that.
    return (profile_active && title_profile && title_profile->savestates == 0) ? 0 : 1;
}

// Switching on without a registered profile leaves the flag false.
void psx_mod_netplay_set_active(int on) { profile_active = on && title_profile; }
int psx_mod_netplay_is_active(void) { return profile_active ? 1 : 0; }

int psx_mod_netplay_set_aspect(int aspect) {
    // The range check comes before the shift, which a negative count would make undefined. Mask 5
    // accepts 0 and 2 and refuses 1; an empty mask refuses even 0.
    if (aspect < 0 || aspect > 2 || !title_profile || !(title_profile->aspects & (1u << aspect))) return 0;
    profile_aspect = aspect;
    return 1;
}

int psx_mod_netplay_aspect(void) { return profile_aspect; }

void psx_mod_netplay_set_loading(int on) { profile_loading = on ? 1 : 0; }
int psx_mod_netplay_loading(void) { return profile_loading; }

int psx_mod_netplay_set_options_identity(const char* text) {
    if (!text) return 0;
    // Clearing works without a profile; storing a real identity needs one with a settings package
    // or a loading plugin.
    if (!*text) {
        options_identity[0] = '\0';
        return 1;
    }
    if (!title_profile || !(title_profile->settings_package || title_profile->loading_plugin)) return 0;
    return hex64_or_empty(text, options_identity) ? 1 : 0;
}

// Without a profile the result is the lower-cased base, possibly empty; with one it is the hash in
// hex. The order and form of the absorbed parts are part of the result, so changing either makes
// peers with the same setup disagree.
int psx_mod_netplay_content_identity(const char* base, char* out) {
    if (!out) return 0;
    char base_text[65];
    if (!hex64_or_empty(base ? base : "", base_text)) return 0;
    const DAZOvoNetplayProfile* p = title_profile;
    if (!p) {
        std::memcpy(out, base_text, std::strlen(base_text) + 1);
        return 1;
    }
    PsxSha256Ctx ctx;
    psx_sha256_init(&ctx);
    absorb(&ctx, "psx-trusted-netplay-profile-v1");
    absorb(&ctx, base_text);
    absorb(&ctx, p->package);
    absorb(&ctx, p->version);
    const int chosen = p->aspects != 0 ? profile_aspect : 0;
    // The switches are reduced to 0 or 1, so a rollback value of 1 and one of 5 hash alike.
    const uint8_t flags[6] = {static_cast<uint8_t>(p->aspects & 0xFFu), static_cast<uint8_t>(chosen),
                              static_cast<uint8_t>(p->rollback != 0), static_cast<uint8_t>(p->savestates != 0),
                              static_cast<uint8_t>(p->identity_flag != 0), static_cast<uint8_t>(p->texture_banks != 0)};
    psx_sha256_update(&ctx, flags, sizeof flags);
    // Aspect 0 hashes an empty text here, so the renderer plugin counts only once another aspect
    // is chosen.
    absorb(&ctx, chosen != 0 ? p->renderer_plugin : "");
    if (p->settings_package) {
        absorb(&ctx, p->settings_package);
        absorb(&ctx, p->settings_feature);
        absorb(&ctx, options_identity);
        absorb(&ctx, p->renderer_plugin);
        absorb(&ctx, p->settings_option);
        absorb(&ctx, p->settings_value);
    }
    if (p->loading_plugin) {
        const uint8_t loading = profile_loading ? 1 : 0;
        psx_sha256_update(&ctx, &loading, 1);
        absorb(&ctx, p->loading_package);
        absorb(&ctx, p->loading_feature);
        absorb(&ctx, p->loading_plugin);
        absorb(&ctx, options_identity);
    }
    uint8_t digest[32];
    psx_sha256_final(&ctx, digest);
    psx_sha256_to_hex(digest, out);
    return 1;
}

uint32_t psx_mod_netplay_session_id(uint32_t base) {
    const DAZOvoNetplayProfile* p = title_profile;
    if (!p) return base;
    uint32_t h = fnv1a(p->version);
    // Aspect 0 still changes the hash through the multiplication, so a profile with aspects
    // differs from one without.
    if (p->aspects != 0) h = (h ^ static_cast<uint32_t>(profile_aspect)) * 16777619u;
    if (p->loading_plugin) h = (h ^ static_cast<uint32_t>(profile_loading)) * 16777619u;
    return base ^ h;
}

int psx_mod_netplay_has_state_digest(void) {
    return (profile_active && title_profile && title_profile->state_digest) ? 1 : 0;
}

// A digest function may itself return 0, so ask psx_mod_netplay_has_state_digest to tell that from
// having none.
uint32_t psx_mod_netplay_state_digest(void) {
    return psx_mod_netplay_has_state_digest() ? title_profile->state_digest() : 0;
}

int psx_mod_netplay_requires_texture_banks(void) { return title_profile && title_profile->texture_banks != 0; }

int psx_mod_netplay_renderer_allowed(int kind) {
    if (!title_profile) return 1;
    return (title_profile->texture_banks == 0 || kind == 1) ? 1 : 0;
}

int psx_mod_netplay_loading_feature(const char* package, const char* feature) {
    const DAZOvoNetplayProfile* p = title_profile;
    if (!p || !p->loading_package || !package || !feature) return 0;
    // loading_feature needs no null check, because registration demands it beside loading_package.
    return (std::strcmp(package, p->loading_package) == 0 && std::strcmp(feature, p->loading_feature) == 0) ? 1 : 0;
}

}  // extern "C"

namespace CorvantixV4 {

void mod_netplay_reset_for_tests() {
    title_profile = nullptr;
    profile_aspect = 0;
    profile_active = false;
    profile_loading = 0;
    options_identity[0] = '\0';
    vanilla_host_profiles = nullptr;
}

const char* mod_netplay_options_identity() { return options_identity; }

}  // namespace CorvantixV4
