// The user's post-effect preset in a renderer without a post chain (gl/gl_debug_knobs.h): the
// preset is parsed with the preset language's own loader so its result can be reported, then
// freed, since nothing would run it.
#include <cstdio>
#include <cstring>
#include <string>

#include "gl/gl_debug_knobs.h"
#include "present/post_preset.h"

namespace {
char s_user_path[1024];
char s_user_status[192];

// Quote and backslash get a backslash; bytes below 0x20 become \u00XX.
void append_escaped(std::string* out, const char* text) {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        if (*p == '"' || *p == '\\') {
            *out += '\\';
            *out += static_cast<char>(*p);
        } else if (*p < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", *p);
            *out += esc;
        } else {
            *out += static_cast<char>(*p);
        }
    }
}
}  // namespace

extern "C" {

void gl_renderer_set_post_shader(const char* path) {
    std::snprintf(s_user_path, sizeof s_user_path, "%s", path ? path : "");
    s_user_status[0] = '\0';
    if (!s_user_path[0]) return;
    PfxChain chain;
    char message[256] = {0};
    if (pfx_chain_load_file(s_user_path, &chain, message, sizeof message)) {
        std::snprintf(s_user_status, sizeof s_user_status, "parsed: %d passes (not applied: no post chain)",
                      chain.pass_count);
        pfx_chain_free(&chain);
    } else {
        std::snprintf(s_user_status, sizeof s_user_status, "not loaded: %s", message);
    }
}

int gl_renderer_post_shader_loaded(void) { return 0; }

int gl_renderer_post_shader_debug(char* buffer, size_t capacity) {
    if (!buffer || capacity == 0) return 0;
    std::string text = "\"path\":\"";
    append_escaped(&text, s_user_path);
    text += "\",\"status\":\"";
    append_escaped(&text, s_user_status);
    text += "\",\"uniforms\":{}";
    if (text.size() + 1 > capacity) {
        buffer[0] = '\0';
        return 0;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<int>(text.size());
}

}  // extern "C"
