#pragma once
// One memory card's content as the card manager shows it. Plain values: copies copy everything.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace cardview {

struct Save {
  std::string file_name;      // the save's file name on the card ("PS1 file: %s")
  std::string title;          // for display
  std::string region;         // "Region: %s"
  std::string game_id;        // "Game ID: %s"
  std::string raw_title_sjis; // as stored on the card, Shift-JIS, unchanged
  std::uint64_t size = 0;     // bytes
  std::vector<std::int32_t> blocks;  // card blocks in chain order
  std::vector<std::uint8_t> icon_frames;  // 1,024 bytes per frame: 16 x 16 x 32-bit colour
};

struct Card {
  std::vector<Save> saves;
  std::vector<std::string> notes;
  std::vector<std::string> notes_more;
  std::uint8_t block_use[15] = {};  // byte i non-zero: data block i + 1 in use
  std::int32_t free_blocks = 0;
  bool valid_card = false;
  bool valid_structure = false;
};

struct View {
  std::filesystem::path path;
  bool read_only = false;
  Card card;
  std::string unavailable;
  std::int32_t selected = -1;
  std::uint64_t draft_revision = 0;
  bool loaded = false;
  bool unsaved = false;
  bool ready = false;  // with loaded and unsaved, required before "Save Card" is offered
};

// The path's text in UTF-8; a path whose bytes are not valid UTF-8 throws
// std::filesystem::filesystem_error (illegal byte sequence).
std::string utf8_bytes(const std::filesystem::path& path);

}  // namespace cardview
