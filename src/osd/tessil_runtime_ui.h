/* The in-game settings menu's model: sections, folders and items derived from the items' page
 * paths, navigation by abstract input codes and by pointer, a status line with a two-press
 * confirmation, a toast, and a software ARGB8888 renderer. The model owns no setting values:
 * every read, write and action goes through the host's callbacks, so one model serves any host.
 * One thread at a time; the object has no lock of its own. */
#ifndef CVX_OSD_TESSIL_RUNTIME_UI_H
#define CVX_OSD_TESSIL_RUNTIME_UI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum TessilRuntimeUiKind {
    TESSIL_RUNTIME_UI_TOGGLE = 0,
    TESSIL_RUNTIME_UI_RANGE = 1,
    TESSIL_RUNTIME_UI_CHOICE = 2,
    TESSIL_RUNTIME_UI_ACTION = 3,
    TESSIL_RUNTIME_UI_TEXT = 4
} TessilRuntimeUiKind;

typedef enum TessilRuntimeUiInput {
    TESSIL_RUNTIME_UI_INPUT_MENU = 0,
    TESSIL_RUNTIME_UI_INPUT_BACK = 1,
    TESSIL_RUNTIME_UI_INPUT_UP = 2,
    TESSIL_RUNTIME_UI_INPUT_DOWN = 3,
    TESSIL_RUNTIME_UI_INPUT_LEFT = 4,
    TESSIL_RUNTIME_UI_INPUT_RIGHT = 5,
    TESSIL_RUNTIME_UI_INPUT_ACCEPT = 6
} TessilRuntimeUiInput;

enum {
    TESSIL_RUNTIME_UI_FLAG_TOUCH = 1u,        /* flags bit 0 */
    TESSIL_RUNTIME_UI_NAV_SKIP_DISABLED = 1u, /* nav_flags bit 0 */
    TESSIL_RUNTIME_UI_MAX_DEPTH = 8,
    TESSIL_RUNTIME_UI_PATH_SIZE = 192,
    TESSIL_RUNTIME_UI_STATUS_SIZE = 320, /* a refused disc's reason under its sentence fits whole */
    TESSIL_RUNTIME_UI_EDIT_SIZE = 128,
    TESSIL_RUNTIME_UI_TOAST_TITLE_SIZE = 96,
    TESSIL_RUNTIME_UI_TOAST_BODY_SIZE = 320,
    TESSIL_RUNTIME_UI_ROW_TEXT_SIZE = 96
};

/* Caller-owned; the model only reads it. */
typedef struct TessilRuntimeUiItem {
    const char* id;          /* dotted identifier the callbacks switch on; may be null */
    const char* page;        /* "Section" or "Section/Folder/..."; null or empty is "Settings" */
    const char* label;       /* row caption; null shows empty */
    const char* description; /* footer hint while selected; null or empty: the generic hint */
    int32_t kind;            /* TessilRuntimeUiKind; anything else acts as a range */
    int32_t min, max, step;
    const char* const* labels; /* captions of a choice, or null */
    size_t label_count;
    const int32_t* values; /* value of each caption, or null (caption i is min + i) */
} TessilRuntimeUiItem;

/* Caller-owned; copied whole into the object at creation. Every callback may be null. */
typedef struct TessilRuntimeUiDesc {
    const char* title;
    const char* subtitle; /* may point at a buffer the host rewrites */
    const TessilRuntimeUiItem* items; /* must outlive the object */
    size_t item_count;
    void* user;
    int (*get_value)(void* user, const TessilRuntimeUiItem* item, int* out);
    int (*set_value)(void* user, const TessilRuntimeUiItem* item, int value);
    int (*activate)(void* user, const TessilRuntimeUiItem* item);
    int (*is_enabled)(void* user, const TessilRuntimeUiItem* item);
    void (*changed)(void* user);
    void (*visibility)(void* user, int open);
    int (*get_text)(void* user, const TessilRuntimeUiItem* item, char* buf, size_t size);
    int (*set_text)(void* user, const TessilRuntimeUiItem* item, const char* text);
    const char* theme_id;
    const char* accept_label;
    const char* back_label;
    uint32_t flags;
    uint32_t nav_flags;
} TessilRuntimeUiDesc;

typedef struct TessilRuntimeUi {
    TessilRuntimeUiDesc desc;
    char** sections;
    size_t section_count;
    size_t section;
    size_t row;
    int open;
    int in_section;
    int pointer_down;
    int pointer_target;
    size_t pointer_row;
    char path[TESSIL_RUNTIME_UI_PATH_SIZE];
    int depth;
    size_t row_stack[TESSIL_RUNTIME_UI_MAX_DEPTH];
    int status_ttl; /* 60ths of a second, counted down once per host frame */
    float status_carry;
    char status[TESSIL_RUNTIME_UI_STATUS_SIZE];
    /* Owned by the standard pages (null otherwise); freed on destroy. */
    TessilRuntimeUiItem* owned_items;
    const char** owned_labels;
    int32_t* owned_values;
    const char** confirm_prompts; /* parallel to desc.items; non-null entries need two presses */
    const TessilRuntimeUiItem* pending_confirm;
    const TessilRuntimeUiItem* text_entry;
    char edit_text[TESSIL_RUNTIME_UI_EDIT_SIZE];
    float backdrop_dim;
    float panel_opacity;
    char toast_title[TESSIL_RUNTIME_UI_TOAST_TITLE_SIZE];
    char toast_body[TESSIL_RUNTIME_UI_TOAST_BODY_SIZE];
    /* Host frame number of the last tick, so that several ticks within one frame count once. */
    uint32_t status_frame;
    int status_frame_seen;
} TessilRuntimeUi;

typedef struct TessilRuntimeUiRow {
    const TessilRuntimeUiItem* item; /* null for a section or folder row */
    char label[TESSIL_RUNTIME_UI_ROW_TEXT_SIZE];
    char value[TESSIL_RUNTIME_UI_ROW_TEXT_SIZE];
    int enabled;
} TessilRuntimeUiRow;

TessilRuntimeUi* tessil_runtime_ui_create(const TessilRuntimeUiDesc* desc);
void tessil_runtime_ui_destroy(TessilRuntimeUi* ui);
int tessil_runtime_ui_is_open(const TessilRuntimeUi* ui);
void tessil_runtime_ui_open(TessilRuntimeUi* ui);
void tessil_runtime_ui_close(TessilRuntimeUi* ui);
void tessil_runtime_ui_enter_section(TessilRuntimeUi* ui, size_t index);
int tessil_runtime_ui_open_section(TessilRuntimeUi* ui, const char* name);
void tessil_runtime_ui_leave_section(TessilRuntimeUi* ui);
size_t tessil_runtime_ui_section_item_count(const TessilRuntimeUi* ui, size_t section);
const TessilRuntimeUiItem* tessil_runtime_ui_section_item(const TessilRuntimeUi* ui, size_t section, size_t k);
size_t tessil_runtime_ui_page_entry_count(const TessilRuntimeUi* ui);
const TessilRuntimeUiItem* tessil_runtime_ui_page_entry(const TessilRuntimeUi* ui, size_t row, char* name, size_t size);
int tessil_runtime_ui_enter_folder(TessilRuntimeUi* ui, size_t row);
int tessil_runtime_ui_leave_folder(TessilRuntimeUi* ui);
void tessil_runtime_ui_page_title(const TessilRuntimeUi* ui, char* out, size_t size);
int tessil_runtime_ui_item_enabled(const TessilRuntimeUi* ui, const TessilRuntimeUiItem* item);
int tessil_runtime_ui_current_value(const TessilRuntimeUi* ui, const TessilRuntimeUiItem* item, int* out);
void tessil_runtime_ui_current_text(const TessilRuntimeUi* ui, const TessilRuntimeUiItem* item, char* buf, size_t size);
int tessil_runtime_ui_commit_text(TessilRuntimeUi* ui, const TessilRuntimeUiItem* item, const char* text);
int tessil_runtime_ui_wants_text_input(const TessilRuntimeUi* ui);
void tessil_runtime_ui_adjust_current(TessilRuntimeUi* ui, int delta, int accept, int repeat);
void tessil_runtime_ui_set_status(TessilRuntimeUi* ui, const char* text);
int tessil_runtime_ui_confirm(TessilRuntimeUi* ui, const TessilRuntimeUiItem* item, const char* prompt);
void tessil_runtime_ui_set_toast(TessilRuntimeUi* ui, const char* title, const char* body);
int tessil_runtime_ui_toast_visible(const TessilRuntimeUi* ui);
void tessil_runtime_ui_set_backdrop(TessilRuntimeUi* ui, float dim, float opacity);
int tessil_runtime_ui_handle_input(TessilRuntimeUi* ui, int code, int pressed, int repeat);
size_t tessil_runtime_ui_view_row_count(const TessilRuntimeUi* ui);
size_t tessil_runtime_ui_view_selected_row(const TessilRuntimeUi* ui);
int tessil_runtime_ui_view_row(const TessilRuntimeUi* ui, size_t index, TessilRuntimeUiRow* out);

/* Counts the status lifetime down once per host frame. `host_frame` is the host's frame counter
 * (any wrapping 32-bit count, compared by signed difference): the lifetime drops by the frames
 * passed since the previous tick, so drawing the menu several times in one frame, or not at all,
 * does not change how long a status or a pending confirmation lives. The first tick only
 * records the frame. */
void tessil_runtime_ui_frame_tick(TessilRuntimeUi* ui, uint32_t host_frame);

/* Geometry shared by the software renderer and the pointer input. */
typedef struct TessilRuntimeUiRect {
    int32_t x, y, w, h;
} TessilRuntimeUiRect;

typedef struct TessilRuntimeUiLayout {
    int32_t scale;
    int32_t pad;
    int32_t touch;
    int32_t header_extra;
    int32_t list_top;
    int32_t list_bottom;
    int32_t row_height;
    int32_t visible_rows;
    int32_t panel_x, panel_y, panel_w, panel_h;
    TessilRuntimeUiRect buttons[4]; /* Back, Up, Down, Close */
    uint64_t row_count;
    uint64_t first_row;
    int32_t status_lines; /* lines the shown status takes, 0 without one */
} TessilRuntimeUiLayout;

TessilRuntimeUiLayout* runtime_layout(TessilRuntimeUiLayout* out, const TessilRuntimeUi* ui, int width, int height);
/* phase 1 press, 0 release, negative cancel. */
int tessil_runtime_ui_handle_pointer(TessilRuntimeUi* ui, int width, int height, int x, int y, int phase);

/* Draws the menu and/or the toast into width x height pixels 0xAARRGGBB, rows stride bytes
 * apart. Draws nothing unless the buffer is set, the size positive, stride >= 4 * width and a
 * whole number of pixels. Drawing changes nothing in the model. */
void tessil_runtime_ui_render_argb8888(TessilRuntimeUi* ui, uint32_t* pixels, int width, int height, int stride);
/* How many characters the renderer has drawn so far without a glyph of their own (shown as the
 * question mark): a menu whose every text it can draw leaves it unchanged. */
uint64_t tessil_runtime_ui_fallback_glyphs(void);
/* 1 when the renderer's font has a glyph for every character of `text` (lower case drawn as
 * upper case). */
int tessil_runtime_ui_font_draws(const char* text);

#ifdef __cplusplus
}
#endif

#endif
