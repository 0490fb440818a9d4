// The HD texture session: opening, replacing, reloading and closing a pack folder; routing VRAM
// events to the packs; the residency blob; handing replacements to the renderer.
#include "hd/gpu_hd_textures.h"
#include "hd/texture_pack_install.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <list>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "gpu/ext/gl_renderer_hooks.h"
#include "hd/duck_texture_pack.h"
#include "hd/hd_texture_composition.h"
#include "hd/hd_texture_decode_cache.h"
#include "hd/hd_texture_pack.h"
#include "hd/hd_texture_pack_internal.h"
#include "platform/printable_text.h"
#include "platform/writable_folder.h"

namespace fs = std::filesystem;

namespace {

// The printed summary writes 512u on its own, so a change here needs the same change there.
constexpr uint64_t kPreloadCap = 536870912;  // 512 MiB for both packs together
constexpr size_t kVramWords = 1024 * 512;

// One opened pack folder. hd is null when the folder did not open as that kind of pack; duck is
// created for every session that gets installed, and acquire turns to it only when hd is null.
struct Session {
    std::string root;
    HdTexturePack* hd = nullptr;
    DuckTexturePack* duck = nullptr;
    bool replacements = false;
    bool dumps = false;
    bool dump_error = false;
    // True between a begin_copy that the duck pack accepted and its end_copy. A full reset clears
    // it, which turns the later end_copy into a no-op.
    bool copy_pending = false;
    cvx::hd::CompositionCache compositions;
    std::string last_error;
    std::list<std::string> diag_pool;  // pointers handed out stay valid while the session lives
    // Upload rectangles in pack_rect form, one list per pack. full_reset leaves them alone,
    // because restage resets first and then replays them.
    std::vector<uint64_t> restage;
    std::vector<uint64_t> duck_restage;
    GpuHdTexturesDiag counters{};
    // Also runs for a session that configure abandons halfway, when either pointer may still be
    // null.
    ~Session() {
        hd_texture_pack_destroy(hd);
        duck_texture_pack_destroy(duck);
    }
};

// Freed at exit without calling into the renderer.
std::unique_ptr<Session> s_session;
// Borrowed, not owned, and independent of the session: it stays set when a pack is closed or
// replaced. copy_rect reads it unchecked, so callers test it first.
const uint16_t* s_vram = nullptr;
bool s_dumps_suppressed = false;
// Rises on shutdown and on each successful configure. Images carry it next to their key, so an
// entry cached from an earlier pack cannot be taken for one of the current pack with the same key.
uint64_t s_generation = 1;

// Answers for the active and dump queries while no session is open; an open session overrides
// them.
int s_test_active = 0, s_test_dump = 0;
gpu_hd_hook_listener_fn s_listener = nullptr;

// The public entry points call this before their own session checks, so a listener sees events
// even with no pack open. The args array lives on the caller's stack and is valid only during the
// call.
void notify(GpuHdHookCall call, const int* args, int count, const GpuUvBounds* bounds = nullptr) {
    if (s_listener) s_listener(call, args, count, bounds);
}

void write_error(char* error, size_t size, const std::string& text) {
    if (error && size) std::snprintf(error, size, "%s", text.c_str());
}

// Sixteen bits per field, x lowest and h highest: x=64, y=256, w=16, h=32 packs to
// 0x0020001001000040. Equal rectangles give equal numbers, which remember_upload relies on to find
// repeats.
uint64_t pack_rect(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    return uint64_t(x) | uint64_t(y) << 16 | uint64_t(w) << 32 | uint64_t(h) << 48;
}

// Copies into a tightly packed buffer of w*h words, wrapping at the VRAM edges: x=1020 with w=8
// reads columns 1020 to 1023 and then 0 to 3.
void copy_rect(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint16_t* out) {
    for (uint32_t i = 0; i < h; ++i)
        for (uint32_t j = 0; j < w; ++j) out[size_t(i) * w + j] = s_vram[((y + i) & 511) * 1024 + ((x + j) & 1023)];
}

// Forgets everything derived from VRAM contents, in the renderer cache as well as in both packs.
// It is the fallback wherever an event cannot be followed exactly, since stale tracking could put
// a replacement on the wrong picture.
void full_reset(Session& s) {
    gl_renderer_clear_hd_texture_cache();
    s.compositions.clear();
    s.copy_pending = false;
    hd_texture_pack_reset_tracking(s.hd);
    duck_texture_pack_reset_tracking(s.duck);
}

bool is_hashes_ini_folder(const std::string& root) { return hd_texture_folder_is_hashes_ini_pack(root.c_str()) != 0; }

// The two packs share one budget and the duck pack spends first: if it takes 200 MiB, the other
// may use 312 MiB.
void preload(Session& s) {
    const auto start = std::chrono::steady_clock::now();
    HdTexturePreloadStats duck{}, hd{};
    const int r1 = duck_texture_pack_preload(s.duck, kPreloadCap, 4, &duck);
    // Starting at 1 makes an absent hd pack count as complete in the suffix below.
    int r2 = 1;
    // The comparison keeps the unsigned subtraction from wrapping to a huge budget should the
    // first pack report more than the cap.
    if (s.hd) r2 = hd_texture_pack_preload(s.hd, duck.bytes > kPreloadCap ? 0 : kPreloadCap - duck.bytes, 4, &hd);
    const long long ms =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count() / 1000000;
    if (duck.images + hd.images > 0 || r1 < 0 || r2 < 0) {
        // An error from either pack wins over the other results, and "complete" needs a 1 from
        // both.
        const char* suffix = (r1 < 0 || r2 < 0) ? " (preload error)" : (r1 == 1 && r2 == 1 ? " (complete)" : " (partial)");
        std::printf(
            "corvantix: texture pack: preloaded %d/%d images (%.1f MiB) in %lld ms%s; %d over the %u MiB preload cap, "
            "%d failed (%d worker errors); the rest decode on demand\n",
            duck.preloaded + hd.preloaded, duck.images + hd.images, double(duck.bytes + hd.bytes) / 1048576.0, ms,
            suffix, duck.over_cap + hd.over_cap, 512u, duck.failed + hd.failed, duck.worker_errors + hd.worker_errors);
    }
}

// The draw as the packs see it, or false when it cannot be asked about.
bool build_query(uint16_t texpage, uint16_t clut_x, uint16_t clut_y, const int32_t* uv, uint32_t window,
                 HdTextureDrawQuery* q) {
    // Bits 7 and 8 give the colour depth: 0 is 4-bit, 1 is 8-bit and 2 is 15-bit. The value 3 is
    // refused.
    const int mode = (texpage >> 7) & 3;
    if (!s_vram || !uv || mode == 3) return false;
    const int32_t u0 = uv[0], v0 = uv[1], u1 = uv[2], v1 = uv[3];
    // The bounds are inclusive and ordered u0, v0, u1, v1. gpu_hd_textures_observe_draw passes -1
    // for missing bounds, which ends here.
    if (u0 < 0 || v0 < 0 || u1 > 255 || v1 > 255 || u0 > u1 || v0 > v1) return false;
    // Four 5-bit fields: mask x, mask y, offset x, offset y, each in steps of 8 texels.
    const uint32_t mx = window & 31, my = (window >> 5) & 31, ox = (window >> 10) & 31, oy = (window >> 15) & 31;
    int umin = 255, umax = 0, vmin = 255, vmax = 0;
    // Each coordinate goes through the window, not just the two ends, because masking can fold the
    // range. With mx=4, ox=0 and u from 16 to 40, the values 16 to 31 stay and 32 to 40 become 0
    // to 8, so the true range is 0 to 31 although the ends map to 16 and 8.
    for (int u = u0; u <= u1; ++u) {
        const int w = int((uint32_t(u) & ~(mx * 8)) | ((ox & mx) * 8));
        umin = std::min(umin, w);
        umax = std::max(umax, w);
    }
    for (int v = v0; v <= v1; ++v) {
        const int w = int((uint32_t(v) & ~(my * 8)) | ((oy & my) * 8));
        vmin = std::min(vmin, w);
        vmax = std::max(vmax, w);
    }
    *q = HdTextureDrawQuery{};
    // Pages lie 64 words apart across and 256 lines apart down. A texpage of 0x95 gives page_x
    // 320, page_y 256 and mode 1.
    q->page_x = uint16_t((texpage & 15) * 64);
    q->page_y = (texpage & 16) ? 256 : 0;
    q->mode = uint8_t(mode);
    q->u_min = uint8_t(umin);
    q->u_max = uint8_t(umax);
    q->v_min = uint8_t(vmin);
    q->v_max = uint8_t(vmax);
    q->clut_x = clut_x;
    q->clut_y = clut_y;
    q->vram = s_vram;
    q->vram_words = kVramWords;
    return true;
}

// The first failure latches dump_error, so a full disk, say, is reported once and not retried on
// each draw. Switching dumps over successfully, or opening a new session, clears it.
void dump_offer(Session& s, const HdTextureDrawQuery& q, int semi) {
    if (!s.dumps || s.dump_error || s_dumps_suppressed) return;
    char text[256] = {};
    if (duck_texture_pack_dump_draw(s.duck, &q, semi, text, sizeof text) < 0) {
        s.dump_error = true;
        s.last_error = text;
    }
}

// The Hashes.ini keys of the draws seen since a tool first asked for them, in the order first
// seen. Off until asked: working a key out costs a coverage walk and a CLUT hash per draw.
struct DrawKeyRecord {
    // crc, clut_key and mode together identify a record. The size is kept from the first draw
    // seen.
    uint32_t crc = 0, clut_key = 0;
    uint8_t mode = 0, exact = 0, index = 0;
    uint16_t width = 0, height = 0;
    uint64_t draws = 0;
};
// Bounds both the memory and the linear search that note_draw_key makes for each draw.
constexpr size_t kDrawKeyLimit = 256;
// Once set it stays set; clearing the list does not disarm it.
bool s_draw_keys_armed = false;
std::vector<DrawKeyRecord> s_draw_keys;
uint64_t s_draw_keys_dropped = 0;

void note_draw_key(const Session& s, const HdTextureDrawQuery& q) {
    if (!s_draw_keys_armed || !s.hd) return;
    HdTextureDrawKey k;
    if (hd_texture_pack_draw_key(s.hd, &q, &k) != 1) return;
    for (DrawKeyRecord& r : s_draw_keys)
        if (r.crc == k.crc && r.clut_key == k.clut_key && r.mode == k.mode) {
            ++r.draws;
            // Refreshed on each draw, so the record shows what the pack answered most recently.
            r.exact = k.exact_entry;
            r.index = k.index_entry;
            return;
        }
    if (s_draw_keys.size() >= kDrawKeyLimit) {
        // Counts draws, not distinct keys: an unlisted key drawn ten times while the list is full
        // adds ten.
        ++s_draw_keys_dropped;
        return;
    }
    s_draw_keys.push_back({k.crc, k.clut_key, k.mode, k.exact_entry, k.index_entry, k.upload_width, k.upload_height, 1});
}

// Keeps the pixels behind a GpuHdTextureImage alive until gpu_hd_textures_release_image. At most
// one member is filled. The shared composition lets an image outlast a clearing of the composition
// cache.
struct Holder {
    HdTexturePixels hd{};
    DuckTexturePixels duck{};
    std::shared_ptr<cvx::hd::Composition> composition;
};

// Returns 1 only with an owner set, which the caller must hand to gpu_hd_textures_release_image.
// On 0 the image is left blank and there is nothing to release.
int acquire(uint16_t texpage, uint16_t clut_x, uint16_t clut_y, const int32_t* uv, uint32_t window, int semi,
            GpuHdTextureImage* out, bool cache_shortcut) {
    if (!out) return 0;
    *out = GpuHdTextureImage{};
    if (!s_session) return 0;
    Session& s = *s_session;
    ++s.counters.draw_queries;
    HdTextureDrawQuery q;
    if (!build_query(texpage, clut_x, clut_y, uv, window, &q)) return 0;
    // Dumping and key recording come before the replacements test, so both also work in a session
    // that only dumps.
    dump_offer(s, q, semi);
    note_draw_key(s, q);
    if (!s.replacements) return 0;
    Holder* holder = nullptr;
    if (s.hd) {
        HdTextureMatch m;
        // When an hd pack is open it decides alone; a miss here does not fall through to the duck
        // pack.
        if (hd_texture_pack_match(s.hd, &q, &m) != 1) return 0;
        holder = new (std::nothrow) Holder;
        if (!holder) return 0;
        ++s.counters.matched_draws;
        // The request goes first, so an image that is not decoded yet is at least asked for. If
        // the acquire then fails, the draw counts as matched but not ready and gets no
        // replacement.
        hd_texture_pack_request_decode(s.hd, m.crc, m.clut_key);
        if (hd_texture_pack_acquire_decoded(s.hd, m.crc, m.clut_key, &holder->hd) != 1) {
            delete holder;
            return 0;
        }
        // Texels per 16-bit VRAM word: 4, 2 or 1 for modes 0, 1 and 2. An upload 64 words wide is
        // therefore 128 texels wide in mode 1.
        const int32_t texels = 4 >> q.mode;
        out->pixels = holder->hd.pixels;
        out->width = holder->hd.width;
        out->height = holder->hd.height;
        out->stride = holder->hd.stride;
        out->source_width = int32_t(m.upload_width) * texels;
        out->source_height = m.upload_height;
        // The u coordinate at which the upload's first column would lie. origin_x counts words, so
        // the remainder of u_min within its word is added back: mode 0, u_min 10 and origin_x 3
        // give 10 - (12 + 2) = -4. Negative results are normal when the draw starts inside the
        // upload.
        out->u_origin = int32_t(q.u_min) - (int32_t(m.origin_x) * texels + int32_t(q.u_min) % texels);
        out->v_origin = int32_t(q.v_min) - int32_t(m.origin_y);
        out->key = uint64_t(m.crc) << 32 | m.clut_key;
        // An image matched through its index entry, without a particular CLUT, gets its own kind.
        out->kind = m.clut_key == HD_TEXTURE_CLUT_INDEX ? 5 : 1;
    } else {
        DuckTextureMatch parts[64] = {};
        int count = 0;
        if (duck_texture_pack_match_parts(s.duck, &q, semi, parts, 64, &count) != 1 || count <= 0) return 0;
        holder = new (std::nothrow) Holder;
        if (!holder) return 0;
        ++s.counters.matched_draws;
        const DuckTextureMatch& p = parts[0];
        // True when a single part covers the whole range and can be used directly. q.u_max is
        // inclusive, hence the strict comparison: a part at 0 with width 64 covers u_max 63 but
        // not 64. Everything else is assembled by compose.
        const bool whole = count == 1 && p.part_u <= q.u_min && p.part_v <= q.v_min && p.part_u + p.part_w > q.u_max &&
                           p.part_v + p.part_h > q.v_max;
        if (!whole) {
            auto c = cvx::hd::compose(s.compositions, s.duck, q, parts, count, s.counters);
            if (!c) {
                delete holder;
                return 0;
            }
            holder->composition = std::move(c);
            const cvx::hd::Composition& comp = *holder->composition;
            out->pixels = comp.pixels.data();
            out->width = comp.width;
            out->height = comp.height;
            out->stride = comp.width * 4;
            // A composition covers just the range of this draw, so its origin is the range's
            // corner: u from 16 to 79 gives a source width of 64.
            out->u_origin = q.u_min;
            out->v_origin = q.v_min;
            out->source_width = int32_t(q.u_max) - q.u_min + 1;
            out->source_height = int32_t(q.v_max) - q.v_min + 1;
            out->key = comp.key;
            out->kind = 4;
            out->owner = holder;
            out->generation = s_generation;
            ++s.counters.ready_draws;
            return 1;
        }
        uint32_t w = 0, h = 0;
        // When the renderer already holds this entry for this generation, no decode is requested
        // and pixels stays null. The caller then has to find the texture by key and generation;
        // the holder is empty but still needs releasing.
        if (cache_shortcut && gl_renderer_hd_texture_cached(p.entry_id, s_generation, &w, &h)) {
            out->width = w;
            out->height = h;
            out->stride = w * 4;
        } else {
            duck_texture_pack_request_decode(s.duck, p.entry_id);
            if (duck_texture_pack_acquire_decoded(s.duck, p.entry_id, &holder->duck) != 1) {
                delete holder;
                return 0;
            }
            out->pixels = holder->duck.pixels;
            out->width = holder->duck.width;
            out->height = holder->duck.height;
            out->stride = holder->duck.stride;
        }
        out->u_origin = p.origin_u;
        out->v_origin = p.origin_v;
        out->source_width = p.width;
        out->source_height = p.height;
        out->key = p.entry_id;
        out->kind = p.key.semi_transparent ? 3 : 2;
    }
    // Ownership of the holder passes to the caller here; nothing after this point can fail.
    out->owner = holder;
    out->generation = s_generation;
    ++s.counters.ready_draws;
    return 1;
}

}  // namespace

extern "C" {

void gpu_hd_textures_testing_configure(int active, int dump, gpu_hd_hook_listener_fn listener) {
    s_test_active = active;
    s_test_dump = dump;
    s_listener = listener;
}

// A session with both replacements and dumps off is open but not active.
int gpu_hd_textures_active(void) {
    if (!s_session) return s_test_active;
    return s_session->replacements || s_session->dumps;
}
int gpu_hd_textures_dump_enabled(void) { return s_session ? s_session->dumps : s_test_dump; }
int gpu_hd_textures_replacements_enabled(void) { return s_session ? s_session->replacements : 0; }
uint64_t gpu_hd_textures_generation(void) { return s_generation; }
// Holds back dump_offer only. The session's own dumps flag, and what the queries report, stay as
// they are.
void gpu_hd_textures_suppress_dumps(int flag) { s_dumps_suppressed = flag != 0; }

// The renderer lets go of its textures before the packs are destroyed. Moving the session out
// first means s_session is already null while its destructor runs.
void gpu_hd_textures_shutdown(void) {
    gl_renderer_set_hd_texture_mode(0);
    gl_renderer_clear_hd_texture_cache();
    std::unique_ptr<Session> old = std::move(s_session);
    old.reset();
    ++s_generation;
}

// Builds the new session to one side and installs it only after each step has succeeded. A failure
// returns 0 and leaves the old session open, though its renderer cache may have been emptied and
// its dumps flushed by then.
int gpu_hd_textures_configure(const char* root, int replacements, int dumps, char* error, size_t error_size) {
    if (error && error_size) error[0] = '\0';
    if (!root || !*root) {
        // An empty root with both features off is a request to close the pack, and succeeds.
        if (replacements || dumps) {
            write_error(error, error_size, "Select an external texture-pack directory.");
            return 0;
        }
        gpu_hd_textures_shutdown();
        return 1;
    }
    try {
        auto fresh = std::make_unique<Session>();
        fresh->root = root;
        fresh->replacements = replacements != 0;
        fresh->dumps = dumps != 0;
        const bool hashes_ini = is_hashes_ini_folder(fresh->root);
        if (hashes_ini) {
            // A Hashes.ini pack that holds no image yet opens as an empty pack, as an empty
            // replacements/ folder does: the install check already said it is skipped.
            int no_image = 0;
            if (!hd_texture_pack_create_checked(root, &fresh->hd, error, error_size, &no_image)) {
                if (!no_image) return 0;
                if (error && error_size) error[0] = '\0';
            }
        } else {
            char ignored[256];
            // The result and message are dropped on purpose: for a folder of this kind, a null hd
            // is a valid outcome and the duck pack takes over.
            hd_texture_pack_create(root, &fresh->hd, ignored, sizeof ignored);
        }
        if (!fresh->hd && !hashes_ini) {
            fs::path folder(fresh->root);
            // Choosing the inner folder works too: for pack/replacements the step up makes dumps
            // its sibling, not its child.
            if (folder.filename() == "replacements") folder = folder.parent_path();
            cvx::platform::make_player_folders((folder / "replacements").string());
            cvx::platform::make_player_folders((folder / "dumps").string());
        }
        if (!duck_texture_pack_create(root, &fresh->duck, error, error_size)) return 0;
        // Runs while the old session is still installed, so during a reload the images of both can
        // be in memory together.
        if (fresh->replacements) preload(*fresh);

        if (s_session) {
            Session& old = *s_session;
            gl_renderer_clear_hd_texture_cache();
            char text[256] = {};
            // Queued dumps belong to the old pack and would be lost with it, so a failed flush
            // stops the change of pack.
            if (duck_texture_pack_flush_dumps(old.duck, text, sizeof text) < 0) {
                old.last_error = text;
                write_error(error, error_size, text);
                return 0;
            }
            // Only a reopening of the same folder inherits tracking. Without it, textures already
            // in VRAM would go unmatched until the game uploaded them again. A session with both
            // features off has nothing worth inheriting.
            if ((old.replacements || old.dumps) && old.root == fresh->root) {
                if (!duck_texture_pack_copy_tracking(fresh->duck, old.duck)) {
                    write_error(error, error_size, "Could not preserve texture-upload tracking during reload.");
                    return 0;
                }
                if (old.hd && fresh->hd) {
                    uint8_t* blob = nullptr;
                    uint64_t length = 0;
                    if (!hd_texture_pack_tracking_state_save(old.hd, &blob, &length)) {
                        write_error(error, error_size, "Could not save Beetle texture-upload tracking during reload.");
                        return 0;
                    }
                    const int ok = hd_texture_pack_tracking_state_load(fresh->hd, blob, length);
                    // Freed before the result is tested, so the failure path does not leak it.
                    std::free(blob);
                    if (!ok) {
                        write_error(error, error_size, "Could not restore Beetle texture-upload tracking during reload.");
                        return 0;
                    }
                    fresh->restage = old.restage;
                }
            }
        }
        gl_renderer_set_hd_texture_mode(fresh->replacements || fresh->dumps);
        gl_renderer_clear_hd_texture_cache();
        // The old session is destroyed by this assignment, after the renderer cache has been
        // cleared.
        s_session = std::move(fresh);
        ++s_generation;

        Session& s = *s_session;
        DuckTexturePackInfo di;
        duck_texture_pack_get_info(s.duck, &di);
        // The counts come from the pack that answers draws: the hd pack if there is one, else the
        // duck pack.
        size_t shown = di.entries, ambiguous = di.duplicates;
        if (s.hd) {
            HdTexturePackInfo hi;
            hd_texture_pack_get_info(s.hd, &hi);
            shown = hi.replacements;
            ambiguous = hi.ambiguous;
        }
        std::printf("corvantix: texture pack '%s': %zu replacements, %zu ambiguous, %zu ignored\n",
                    cvx::platform::printable_text(s.root).c_str(),
                    shown, ambiguous, size_t(di.notes));
        if (di.message && *di.message) std::fprintf(stderr, "corvantix: texture pack: %s\n", di.message);
        return 1;
    } catch (const std::exception& e) {
        write_error(error, error_size, e.what());
        return 0;
    }
}

int gpu_hd_textures_reload(char* error, size_t error_size) {
    if (!s_session) {
        write_error(error, error_size, "No texture-pack session is active.");
        return 0;
    }
    // A copy, because configure destroys the session that owns the original string.
    const std::string root = s_session->root;
    return gpu_hd_textures_configure(root.c_str(), s_session->replacements, s_session->dumps, error, error_size);
}

void gpu_hd_textures_set_dump_enabled(int on) {
    if (!s_session || s_session->dumps == (on != 0)) return;
    Session& s = *s_session;
    // The render thread uses the same session, so it is brought to a stop point before the state
    // changes.
    gl_renderer_render_thread_sync("hd_set_dump");
    int mode;
    if (on) {
        // With replacements off the session was inactive until now, so tracking starts afresh.
        // With them on, the existing tracking is kept.
        if (!s.replacements) full_reset(s);
        mode = 1;
    } else {
        char text[256] = {};
        // If the flush fails, dumping stays switched on with the error latched, and the renderer
        // mode is not touched.
        if (duck_texture_pack_flush_dumps(s.duck, text, sizeof text) < 0) {
            s.last_error = text;
            s.dump_error = true;
            return;
        }
        // The renderer still needs its texture mode if replacements remain in use.
        mode = s.replacements;
    }
    gl_renderer_set_hd_texture_mode(mode);
    s.dumps = on != 0;
    s.dump_error = false;
}

// The strings handed out belong to the session and must not be used after it is replaced or shut
// down.
void gpu_hd_textures_get_diag(GpuHdTexturesDiag* out) {
    if (!out) return;
    *out = GpuHdTexturesDiag{};
    if (!s_session) {
        out->root = "";
        out->diagnostic = "";
        return;
    }
    gl_renderer_render_thread_sync("hd_diag");
    Session& s = *s_session;
    *out = s.counters;
    out->root = s.root.c_str();
    out->replacements = s.replacements;
    out->active = s.replacements || s.dumps;
    // Reports 0 after a write error even though the session's dumps flag is still set.
    out->dump = s.dumps && !s.dump_error;
    out->format = s.hd ? 1 : 2;
    DuckTexturePackInfo di;
    duck_texture_pack_get_info(s.duck, &di);
    out->dumped_textures = di.dumps_queued;
    out->pending_dump_sources = di.pending_sources;
    out->decoded_images = di.decoded;
    out->decode_evictions = di.evicted;
    out->decoded_bytes = di.decoded_bytes;
    if (s.hd) {
        HdTexturePackInfo hi;
        hd_texture_pack_get_info(s.hd, &hi);
        out->replacement_count = hi.replacements;
    } else {
        out->replacement_count = di.entries;
    }
    std::string text = di.message ? di.message : "";
    if (!s.last_error.empty()) text += (text.empty() ? "" : "; ") + s.last_error;
    const std::string decode = s.hd ? cvx::hd::decode_cache_error(s.hd->decode) : std::string(di.decode_error);
    if (!decode.empty()) text += (text.empty() ? "" : "; ") + decode;
    // Stored only when the text differs from the last one, so repeated polling does not grow the
    // list. A std::list keeps its elements in place when more are added, which keeps earlier
    // pointers valid.
    if (s.diag_pool.empty() || s.diag_pool.back() != text) s.diag_pool.push_back(text);
    out->diagnostic = s.diag_pool.back().c_str();
}

void gpu_hd_textures_set_vram(const uint16_t* vram) {
    notify(GPU_HD_CALL_SET_VRAM, nullptr, 0);
    s_vram = vram;
    if (s_session) full_reset(*s_session);
}

// Changes the pointer alone, keeping all tracking and telling no listener, unlike
// gpu_hd_textures_set_vram.
void gpu_hd_textures_bind_vram(const uint16_t* vram) { s_vram = vram; }

void gpu_hd_textures_reset_tracking(void) {
    if (s_session) full_reset(*s_session);
}

// The upload rectangles a restage after a state load tracks again: the newest, without repeats,
// at most 256 of them and 512K texels together.
static void remember_upload(std::vector<uint64_t>& list, uint64_t packed) {
    // A rectangle already listed keeps its place; uploading it again does not move it to the
    // newest end.
    for (uint64_t e : list)
        if (e == packed) return;
    list.push_back(packed);
    // Summed again after each removal, with w in bits 32 to 47 and h above. The limit of 524288
    // equals the whole VRAM, 1024 by 512.
    const auto texels = [&] {
        uint64_t sum = 0;
        for (uint64_t e : list) sum += ((e >> 32) & 0xFFFF) * (e >> 48);
        return sum;
    };
    while (list.size() > 1 && (list.size() > 256 || texels() > 524288)) list.erase(list.begin());
}

static void overwrite(int x, int y, int w, int h) {
    if (!s_session || w < 1 || h < 1) return;
    Session& s = *s_session;
    // A rectangle larger than VRAM cannot be followed, so everything is forgotten. Otherwise the
    // masks below wrap the position: x=-1 becomes 1023.
    if (w > 1024 || h > 512) {
        full_reset(s);
        return;
    }
    hd_texture_pack_invalidate(s.hd, uint32_t(x) & 1023, uint32_t(y) & 511, uint32_t(w), uint32_t(h));
    duck_texture_pack_invalidate(s.duck, uint32_t(x) & 1023, uint32_t(y) & 511, uint32_t(w), uint32_t(h));
}

void gpu_hd_textures_invalidate(int x, int y, int w, int h) {
    const int a[4] = {x, y, w, h};
    notify(GPU_HD_CALL_INVALIDATE, a, 4);
    overwrite(x, y, w, h);
}

// Drops what was tracked under the rectangle before new words arrive; gpu_hd_textures_track_upload
// registers the new contents afterwards.
void gpu_hd_textures_begin_upload(int x, int y, int w, int h) {
    const int a[4] = {x, y, w, h};
    notify(GPU_HD_CALL_BEGIN_UPLOAD, a, 4);
    overwrite(x, y, w, h);
}

// Must run once the words are in VRAM, because both packs are given the contents read from there.
void gpu_hd_textures_track_upload(int x, int y, int w, int h) {
    const int a[4] = {x, y, w, h};
    notify(GPU_HD_CALL_TRACK_UPLOAD, a, 4);
    if (!s_session || !s_vram || w < 1 || w > 1024 || h < 1 || h > 512) return;
    Session& s = *s_session;
    if (w == 1024 && h == 512) {
        full_reset(s);
        return;
    }
    const uint32_t ux = uint32_t(x) & 1023, uy = uint32_t(y) & 511;
    std::unique_ptr<uint16_t[]> words(new (std::nothrow) uint16_t[size_t(w) * size_t(h)]);
    // Without the copy the upload cannot be identified, and keeping the old tracking would
    // describe words that are gone.
    if (!words) {
        full_reset(s);
        return;
    }
    copy_rect(uint32_t(x), uint32_t(y), uint32_t(w), uint32_t(h), words.get());
    uint32_t key = 0;
    hd_texture_pack_track_upload(s.hd, ux, uy, uint32_t(w), uint32_t(h), words.get(), size_t(w) * size_t(h), &key);
    const uint64_t packed = pack_rect(ux, uy, uint32_t(w), uint32_t(h));
    if (duck_texture_pack_track_upload(s.duck, ux, uy, uint32_t(w), uint32_t(h), s_vram, kVramWords) > 0)
        remember_upload(s.duck_restage, packed);
    // Only uploads that the pack has a texture for are remembered, which keeps the short list for
    // rectangles worth replaying.
    if (!s.hd || !hd_texture_pack_has_texture(s.hd, key)) return;
    remember_upload(s.restage, packed);
}

// Opens a pair closed by gpu_hd_textures_end_copy, with the VRAM move between the two. The hd pack
// just forgets the destination; the duck pack may carry its tracking across.
void gpu_hd_textures_begin_copy(int src_x, int src_y, int dst_x, int dst_y, int w, int h) {
    const int a[6] = {src_x, src_y, dst_x, dst_y, w, h};
    notify(GPU_HD_CALL_BEGIN_COPY, a, 6);
    if (!s_session || !s_vram) return;
    Session& s = *s_session;
    // Forgets an earlier copy that was never ended, before any early return.
    s.copy_pending = false;
    if (w < 1 || w > 1024 || h < 1 || h > 512) {
        full_reset(s);
        return;
    }
    const uint32_t dx = uint32_t(dst_x) & 1023, dy = uint32_t(dst_y) & 511;
    hd_texture_pack_invalidate(s.hd, dx, dy, uint32_t(w), uint32_t(h));
    const int r = duck_texture_pack_begin_copy(s.duck, uint32_t(src_x) & 1023, uint32_t(src_y) & 511, dx, dy,
                                               uint32_t(w), uint32_t(h), s_vram, kVramWords);
    s.copy_pending = r > 0;
    // A copy the duck pack did not take on is treated as a plain overwrite of the destination.
    if (r <= 0) duck_texture_pack_invalidate(s.duck, dx, dy, uint32_t(w), uint32_t(h));
}

void gpu_hd_textures_end_copy(void) {
    notify(GPU_HD_CALL_END_COPY, nullptr, 0);
    if (!s_session || !s_session->copy_pending) return;
    s_session->copy_pending = false;
    // By now the destination has changed, so a failure to finish leaves the tracking unreliable
    // and all of it is dropped.
    if (duck_texture_pack_end_copy(s_session->duck, s_vram, kVramWords) < 0) full_reset(*s_session);
}

void gpu_hd_textures_restage(void) {
    if (!s_session) return;
    Session& s = *s_session;
    full_reset(s);
    // A game that uploads its textures once would lose the second format's replacements for the
    // rest of the run: the places its recent uploads went are tracked again over the restored
    // VRAM, as if the game had uploaded what the state holds there.
    if (s_vram)
        for (uint64_t e : s.duck_restage)
            duck_texture_pack_track_upload(s.duck, e & 0xFFFF, (e >> 16) & 0xFFFF, (e >> 32) & 0xFFFF,
                                           uint32_t(e >> 48), s_vram, kVramWords);
    if (!s.hd || !s_vram) return;
    std::vector<uint16_t> words;
    for (uint64_t e : s.restage) {
        const uint32_t x = e & 0xFFFF, y = (e >> 16) & 0xFFFF, w = (e >> 32) & 0xFFFF, h = uint32_t(e >> 48);
        words.resize(size_t(w) * h);
        copy_rect(x, y, w, h, words.data());
        // The restored VRAM may hold other words than the original upload did, so the contents are
        // hashed again and tracked only if the pack knows them.
        const uint32_t key = hd_texture_crc32_words_le(words.data(), words.size());
        if (hd_texture_pack_has_texture(s.hd, key))
            hd_texture_pack_track_upload(s.hd, x, y, w, h, words.data(), words.size(), nullptr);
    }
}

int gpu_hd_textures_debug_uploads_at(int32_t x, int32_t y, char* text, size_t size) {
    if (text && size) text[0] = '\0';
    if (!s_session) return 0;
    return hd_texture_pack_debug_uploads_at(s_session->hd, uint32_t(x), uint32_t(y), text, size);
}

// Writes comma-separated JSON objects and returns how many, or -1 without an hd pack. The first
// call arms the recording and so normally finds nothing; was_armed lets the caller tell that from
// a list that is truly empty.
int gpu_hd_textures_debug_draw_keys(int clear, char* text, size_t size, int* was_armed, uint64_t* dropped) {
    if (text && size) text[0] = '\0';
    if (was_armed) *was_armed = s_draw_keys_armed ? 1 : 0;
    if (dropped) *dropped = 0;
    if (!s_session || !s_session->hd) return -1;
    gl_renderer_render_thread_sync("hd_draw_keys");
    s_draw_keys_armed = true;
    if (dropped) *dropped = s_draw_keys_dropped;
    int n = 0;
    size_t used = 0;
    for (const DrawKeyRecord& r : s_draw_keys) {
        if (!text || used >= size) break;
        char index_file[40] = "";
        // Offered for the 4-bit and 8-bit modes only, since 15-bit texels use no CLUT.
        if (r.mode != 2) std::snprintf(index_file, sizeof index_file, ",\"index_file\":\"%08x-index.png\"", r.crc);
        const int w = std::snprintf(text + used, size - used,
                                    "%s{\"key\":\"%08x-%08x\",\"file\":\"%08x-%08x.png\"%s,\"bits\":%d,"
                                    "\"upload\":[%u,%u],\"draws\":%llu,\"in_pack\":\"%s\"}",
                                    n ? "," : "", r.crc, r.clut_key, r.crc, r.clut_key, index_file,
                                    r.mode == 0 ? 4 : (r.mode == 1 ? 8 : 15), unsigned(r.width), unsigned(r.height),
                                    static_cast<unsigned long long>(r.draws),
                                    r.exact ? "exact" : (r.index ? "index" : "none"));
        // A record that does not fit is cut off again, so the text always ends after a whole
        // object and the count matches it.
        if (w < 0 || size_t(w) >= size - used) {
            text[used] = '\0';
            break;
        }
        used += size_t(w);
        ++n;
    }
    if (clear) {
        s_draw_keys.clear();
        s_draw_keys_dropped = 0;
    }
    return n;
}

// On success the caller owns the blob and frees it with std::free. On failure whichever outputs
// were given are set to null and zero.
int gpu_hd_textures_residency_save(uint8_t** blob, uint64_t* length) {
    if (!blob) {
        if (length) *length = 0;
        return 0;
    }
    *blob = nullptr;
    if (!length) return 0;
    *length = 0;
    if (!s_session || !s_session->hd || !s_vram) return 0;
    uint8_t* state = nullptr;
    uint64_t state_length = 0;
    if (!hd_texture_pack_tracking_state_save(s_session->hd, &state, &state_length)) return 0;
    uint8_t* out = static_cast<uint8_t*>(std::malloc(state_length + 16));
    if (!out) {
        std::free(state);
        return 0;
    }
    // The VRAM checksum and pack identity tie the state to the exact conditions under which it
    // holds. The first word is only a placeholder, overwritten by the tag below.
    const uint32_t header[4] = {0, 2, hd_texture_crc32_words_le(s_vram, kVramWords),
                                hd_texture_pack_identity(s_session->hd)};
    std::memcpy(out, header, sizeof header);
    std::memcpy(out, "PHDR", 4);
    std::memcpy(out + 16, state, state_length);
    std::free(state);
    *blob = out;
    *length = state_length + 16;
    return 1;
}

// VRAM must already hold the restored contents, or the checksum test rejects the blob. The checks
// run before the load, so a blob they refuse leaves the current tracking untouched.
int gpu_hd_textures_residency_load(const uint8_t* blob, uint64_t length) {
    if (!blob || length < 16) return 0;
    if (!s_session || !s_session->hd || !s_vram) return 0;
    uint32_t header[4];
    std::memcpy(header, blob, sizeof header);
    if (std::memcmp(blob, "PHDR", 4) != 0 || header[1] != 2) return 0;
    if (header[3] != hd_texture_pack_identity(s_session->hd)) return 0;
    if (header[2] != hd_texture_crc32_words_le(s_vram, kVramWords)) return 0;
    if (!hd_texture_pack_tracking_state_check(blob + 16, length - 16)) return 0;
    return hd_texture_pack_tracking_state_load(s_session->hd, blob + 16, length - 16);
}

// Offers a draw for dumping only: it looks up no replacement and records no draw key.
void gpu_hd_textures_observe_draw(uint16_t texpage, uint16_t clut_x, uint16_t clut_y, const GpuUvBounds* bounds,
                                  uint32_t texture_window, int semi) {
    const int a[5] = {texpage, clut_x, clut_y, static_cast<int>(texture_window), semi};
    notify(GPU_HD_CALL_OBSERVE, a, 5, bounds);
    if (!s_session || !s_session->dumps || s_session->dump_error) return;
    const int32_t uv[4] = {bounds ? bounds->u_min : -1, bounds ? bounds->v_min : -1, bounds ? bounds->u_max : -1,
                           bounds ? bounds->v_max : -1};
    HdTextureDrawQuery q;
    if (!build_query(texpage, clut_x, clut_y, uv, texture_window, &q)) return;
    ++s_session->counters.draw_queries;
    dump_offer(*s_session, q, semi);
}

// Allows the cache shortcut, so a successful image may have null pixels when the renderer already
// holds the texture.
int gpu_hd_textures_acquire_gl_draw(uint16_t texpage, uint16_t clut_x, uint16_t clut_y, const int32_t* uv,
                                    uint32_t texture_window, int semi, GpuHdTextureImage* out) {
    return acquire(texpage, clut_x, clut_y, uv, texture_window, semi, out, true);
}

// Does not take the cache shortcut, for callers that need the pixels themselves.
int gpu_hd_textures_acquire_draw(uint16_t texpage, uint16_t clut_x, uint16_t clut_y, const int32_t* uv,
                                 uint32_t texture_window, int semi, GpuHdTextureImage* out) {
    return acquire(texpage, clut_x, clut_y, uv, texture_window, semi, out, false);
}

// Needed once for each successful acquire. The image is blanked at the end, so a second call finds
// no owner and frees nothing twice.
void gpu_hd_textures_release_image(GpuHdTextureImage* image) {
    if (!image) return;
    if (Holder* h = static_cast<Holder*>(image->owner)) {
        hd_texture_pixels_release(&h->hd);
        duck_texture_pixels_release(&h->duck);
        delete h;
    }
    *image = GpuHdTextureImage{};
}

void gpu_hd_textures_note_applied(void) {
    if (s_session) ++s_session->counters.applied_draws;
}

void gpu_hd_textures_note_gl_cache(int evicted) {
    if (!s_session) return;
    if (evicted) ++s_session->counters.gl_evictions;
    else ++s_session->counters.gl_uploads;
}

}  // extern "C"
