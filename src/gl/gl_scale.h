/* The internal scale the GPU's limits and the memory budget allow, worked out before any
 * surface is made. */
#ifndef CVX_GL_GL_SCALE_H
#define CVX_GL_GL_SCALE_H

#include <stdint.h>

/* Reasons a scale was lowered (bit set). */
enum { GL_CLAMP_TEXTURE_LIMIT = 1, GL_CLAMP_MEMORY_BUDGET = 2, GL_CLAMP_CEILING = 4 };

typedef struct GlScaleChoice {
    int full_scale;   /* scale of the full-VRAM surface */
    int reason;       /* GL_CLAMP_* bits */
    int window_scale; /* scale the displayed area could take in a high-resolution window; 0: none */
    int use_window;   /* 1 when the window would be used */
} GlScaleChoice;

/* PSX_GL_VRAM_BUDGET_MB as bytes: unset, empty, a non-digit or an overlong value give the default
 * of 2048 MiB; "0" means no budget. */
uint64_t gl_parse_vram_budget(const char* text);
/* `max_dim` 0 = unknown, `budget` 0 = unlimited; `hires_env` is PSX_GL_HIRES_WINDOW (null: unset). */
GlScaleChoice gl_choose_scale(int requested, int max_dim, uint64_t budget, const char* hires_env);
/* Prints the line that says the high-resolution window takes `requested` (start-up and live). */
void gl_note_window_choice(int requested, const GlScaleChoice& choice, int max_dim, uint64_t budget);
/* The clamp message's reason words ("texture limit memory budget ..."), for `reason`. */
const char* gl_clamp_reason_words(int reason, char* buffer, int size);

#endif
