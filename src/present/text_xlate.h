/* Game text translation. Known source strings (Shift-JIS bytes in guest RAM) are recognised by
 * their exact bytes at guest function entries and replaced with translated text written into free
 * guest stack space; resident messages, glyph labels, message separators and font pictures in
 * VRAM are overwritten in place once their source bytes or pixels are seen. The tables are TOML
 * files in a "translations" folder beside the program, read in file-name order (a later file
 * wins a conflict). Unseen guest strings can be captured for translators (PSX_XLATE_CAPTURE=1). */
#ifndef CVX_PRESENT_TEXT_XLATE_H
#define CVX_PRESENT_TEXT_XLATE_H

#include <stddef.h>
#include <stdint.h>

#include "machine/cpu_state.h"
#include "core/text_xlate_hooks.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Start-up: the program's install folder (its "translations" folder is read) and the player's
 * language; PSX_LANG overrides the language. */
void text_xlate_init(const char* folder, const char* language);
void text_xlate_set_language(const char* language);
/* After every CPU-to-VRAM transfer (the destination rectangle). */
void text_xlate_vram_upload(int x, int y, int w, int h);
/* The debug report for `sub` ("stats" when null): a JSON text; returns its length. */
int text_xlate_debug_json(const char* sub, char* buf, int size);

#ifdef __cplusplus
}

#include <atomic>
#include <string>
#include <vector>

namespace cvx::xlate {
std::vector<uint8_t> hex_to_bytes(const std::string& text);
std::vector<uint16_t> hex_to_halfwords(const std::string& text);
uint64_t source_hash(const uint8_t* bytes, size_t length);
bool sj_capture_worthy(const uint8_t* bytes, size_t length);
void sj_transcode(const std::string& text, std::vector<uint8_t>& out);
/* Tests: forgets the cached environment switches and every table and capture record. */
void testing_reset();
}  // namespace cvx::xlate
#endif

#endif
